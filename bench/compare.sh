#!/usr/bin/env bash
# Whole-process comparison on one large generated list, value absent:
# the tool, the same program written plainly (bench/plain_search.cpp),
# grep -Fxn -m1 and ripgrep's rg -Fxn -m1, run in turn ROUNDS times; prints
# median wall and CPU (user + system) times, peak memory, the printed
# search times and the ratios. Then the same tool and
# plain program on the six-entry example, where start-up is everything.
#
# usage: bench/compare.sh [ENTRIES [ROUNDS]]   (default 100000000 5)
# The list goes to ${TMPDIR:-/tmp}; it is kept for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."

entries=${1:-100000000}
rounds=${2:-5}
value=12345 # gen_list never writes it
tmp=${TMPDIR:-/tmp}
list=$tmp/vst-list-$entries.txt

cmake -B build -DCMAKE_BUILD_TYPE=Release -DVST_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build >/dev/null
tool=build/vector_search_thread
plain=build/bench/plain_search
rg=$(command -v rg || true)
[ -n "$rg" ] || echo "compare: ripgrep is not installed (apt-get install ripgrep): left out"

if [ ! -s "$list" ]; then
  echo "compare: writing $list"
  build/bench/gen_list "$entries" 1 "$value" >"$list.part"
  mv "$list.part" "$list"
fi
cat "$list" >/dev/null # into the page cache, for every command alike

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# run NAME COMMAND...: one timed run; appends wall microseconds, peak KiB,
# the printed search time in microseconds (or -) and CPU seconds to
# $out/NAME.
run() {
  local name=$1
  shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%M %U %S' -o "$out/mem" "$@" >"$out/stdout" || true
  end=$(date +%s%N)
  local search
  search=$(sed -n "s/^Temps d'exécution: \([0-9]*\)s \([0-9]*\)us$/\1 \2/p" "$out/stdout" |
    awk '{ print $1 * 1000000 + $2 }')
  read -r mem user sys < <(tail -n 1 "$out/mem")
  echo "$(( (end - start) / 1000 )) $mem ${search:--} $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" >>"$out/$name"
}

for ((r = 1; r <= rounds; r++)); do
  run tool "$tool" "$list" "$value"
  run plain "$plain" "$list" "$value"
  run grep grep -Fxn -m1 "$value" "$list"
  if [ -n "$rg" ]; then run rg "$rg" -Fxn -m1 "$value" "$list"; fi
done

# median FILE COLUMN
median() {
  awk -v c="$2" '$c != "-" { print $c }' "$1" | sort -n |
    awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

size=$(stat -L -c %s "$list")
echo
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "list: $entries entries, $((size / 1000000)) MB; value $value (absent); $rounds rounds in turn"
printf '%-26s %10s %10s %12s %14s\n' command "wall (s)" "CPU (s)" "peak (MiB)" "search (ms)"
rg_wall=0
for name in tool plain grep rg; do
  [ -s "$out/$name" ] || continue
  case $name in
    tool) label=vector_search_thread ;;
    plain) label=plain_search ;;
    grep) label="grep -Fxn -m1" ;;
    rg) label="rg -Fxn -m1" ;;
  esac
  wall=$(median "$out/$name" 1)
  mem=$(median "$out/$name" 2)
  search=$(median "$out/$name" 3)
  cpu=$(median "$out/$name" 4)
  printf '%-26s %10.3f %10.3f %12.1f %14s\n' "$label" "$(awk -v w="$wall" 'BEGIN { print w / 1e6 }')" \
    "$cpu" "$(awk -v m="$mem" 'BEGIN { print m / 1024 }')" \
    "$([ "$search" = - ] && echo - || awk -v s="$search" 'BEGIN { printf "%.1f", s / 1000 }')"
  eval "${name}_wall=$wall ${name}_mem=$mem ${name}_search=$search ${name}_cpu=$cpu"
done
echo
awk -v t="$tool_wall" -v p="$plain_wall" -v g="$grep_wall" -v r="$rg_wall" -v ts="$tool_search" -v ps="$plain_search" \
  -v tm="$tool_mem" -v n="$entries" 'BEGIN {
    printf "whole process: %.1fx faster than plain_search, %.2fx faster than grep\n", p / t, g / t
    if (r > 0) printf "whole process: %.2fx the time of rg\n", t / r
    printf "printed search time: %.1fx shorter than plain_search\n", ps / ts
    printf "peak memory: %.2f bytes per entry + %.1f MiB\n", 4, (tm * 1024 - 4 * n) / 1048576
  }'

echo
echo "six-entry list (exemples/liste.txt), whole process:"
if command -v hyperfine >/dev/null; then
  hyperfine -N -w 20 -r 300 -i "$tool exemples/liste.txt 5" "$plain exemples/liste.txt 5" 2>/dev/null |
    grep -E 'Benchmark|Time|faster|±'
else
  echo "(hyperfine is not installed: apt-get install hyperfine)"
fi
