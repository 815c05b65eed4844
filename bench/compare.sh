#!/usr/bin/env bash
# Whole-process comparison on one generated list, value absent (so every
# entry is loaded, then every entry examined): the tool, the same program
# written plainly (bench/plain_search.cpp), grep -Fxn -m1 and ripgrep's
# rg -Fxn -m1, run in turn ROUNDS times; prints median wall and CPU (user +
# system) times, peak memory, the printed search times and the ratios, and
# the tool's peak memory when the list comes through a pipe, which it reads
# without mapping. Then the tool and the plain program on the six-entry
# example, where start-up is everything.
#
# usage: bench/compare.sh [ENTRIES [ROUNDS [DATA]]]   (default 100000000 5)
# Needs /usr/bin/time (package time); ripgrep and hyperfine when present.
# The list goes to ${TMPDIR:-/tmp} and is kept for the next run. Before the
# runs it is put in the page cache as a file read back from disk sits there.
# With DATA, the figures are appended to that file as one line (see the
# header bench/plot.sh writes), and the six-entry part is left out.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh

entries=${1:-100000000}
rounds=${2:-5}
data=${3:-}
value=12345 # gen_list never writes it
tmp=${TMPDIR:-/tmp}
list=$tmp/vst-list-$entries.txt

[ -x /usr/bin/time ] || { echo "compare: /usr/bin/time is missing (apt-get install time)" >&2; exit 2; }
bench_configure
tool=$bench_build/vector_search_thread
plain=$bench_build/bench/plain_search
rg=$(command -v rg || true)
[ -n "$rg" ] || echo "compare: ripgrep is not installed (apt-get install ripgrep): left out"

if [ ! -s "$list" ]; then
  echo "compare: writing $list"
  "$bench_build/bench/gen_list" "$entries" 1 "$value" >"$list.part"
  mv "$list.part" "$list"
fi
in_page_cache "$list"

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
  # For its memory only: time reports the largest process, the tool.
  run pipe sh -c 'cat "$2" | "$0" /dev/stdin "$1"' "$tool" "$value" "$list"
  run plain "$plain" "$list" "$value"
  run grep grep -Fxn -m1 "$value" "$list"
  if [ -n "$rg" ]; then run rg "$rg" -Fxn -m1 "$value" "$list"; fi
done

# column NAME N: the median of column N of $out/NAME, or - without runs.
column() {
  if [ -s "$out/$1" ]; then awk -v c="$2" '$c != "-" { print $c }' "$out/$1" | median; else echo -; fi
}

size=$(stat -L -c %s "$list")
echo
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "list: $entries entries, $((size / 1000000)) MB; value $value (absent); $rounds rounds in turn"
printf '%-26s %10s %10s %12s %14s\n' command "wall (s)" "CPU (s)" "peak (MiB)" "search (ms)"
line="$entries $(awk -v b="$size" 'BEGIN { printf "%.1f", b / 1e6 }')"
for name in tool plain grep rg; do
  wall=$(column "$name" 1) mem=$(column "$name" 2) search=$(column "$name" 3) cpu=$(column "$name" 4)
  eval "${name}_wall=$wall ${name}_mem=$mem ${name}_search=$search"
  if [ "$wall" = - ]; then line="$line - - - -"; continue; fi
  case $name in
    tool) label=vector_search_thread ;;
    plain) label=plain_search ;;
    grep) label="grep -Fxn -m1" ;;
    rg) label="rg -Fxn -m1" ;;
  esac
  wall_s=$(awk -v w="$wall" 'BEGIN { printf "%.3f", w / 1e6 }')
  mem_mib=$(awk -v m="$mem" 'BEGIN { printf "%.1f", m / 1024 }')
  search_ms=$([ "$search" = - ] && echo - || awk -v s="$search" 'BEGIN { printf "%.1f", s / 1000 }')
  printf '%-26s %10s %10.3f %12s %14s\n' "$label" "$wall_s" "$cpu" "$mem_mib" "$search_ms"
  line="$line $wall_s $cpu $mem_mib $search_ms"
done
pipe_mem=$(column pipe 2)
line="$line $(awk -v m="$pipe_mem" 'BEGIN { printf "%.1f", m / 1024 }')"
echo
awk -v t="$tool_wall" -v p="$plain_wall" -v g="$grep_wall" -v r="$rg_wall" -v ts="$tool_search" \
  -v ps="$plain_search" -v tm="$tool_mem" -v pm="$pipe_mem" -v n="$entries" 'BEGIN {
    printf "whole process: %.1fx faster than plain_search, %.2fx faster than grep\n", p / t, g / t
    if (r != "-") printf "whole process: %.2fx the time of rg\n", t / r
    if (ts != "-" && ps != "-" && ts > 0) printf "printed search time: plain_search takes %.1fx the time of this tool\n", ps / ts
    printf "peak memory: 4 bytes per entry + %.1f MiB from the file, + %.1f MiB through a pipe\n",
      (tm * 1024 - 4 * n) / 1048576, (pm * 1024 - 4 * n) / 1048576
  }'

if [ -n "$data" ]; then
  echo "$line" >>"$data"
  exit 0
fi
echo
echo "six-entry list (exemples/liste.txt), whole process:"
if command -v hyperfine >/dev/null; then
  hyperfine -N -w 20 -r 300 -i "$tool exemples/liste.txt 5" "$plain exemples/liste.txt 5" 2>/dev/null |
    grep -E 'Benchmark|Time|Summary| ran$|faster|±'
else
  echo "(hyperfine is not installed: apt-get install hyperfine)"
fi
