#!/usr/bin/env bash
# The whole-line rule on the lists it is there for: vector_search_thread -l
# on a list of values drawn uniformly over the whole signed 32-bit range
# (about a quarter of them are 11-character lines, which the default rule
# misreads), value absent, against ripgrep's rg -Fxn -m1 on the same file
# and value. The targets: at most 2.5 times rg's wall time and 3.5 times its
# CPU time (user + system). For reference, the tool's default rule on the
# same file (it reads every line there too, since the header counts its
# entries, but not as the values they spell) and grep -Fxn -m1. Prints
# median wall and CPU seconds, peak memory and the tool's printed search
# time, then the ratios; exits 0 whatever they are, as this measures and
# does not test.
#
# usage: bench/whole_lines.sh [LINES [ROUNDS]]   (default 100000000 5)
# Needs /usr/bin/time (package time) and ripgrep. The list goes to
# ${TMPDIR:-/tmp} (about 1.1 GB at 100 000 000 lines) and is kept for the
# next run. Before the runs it is put in the page cache as a file read back
# from disk sits there. Each round runs every command once, the tool's -l
# and rg in turn, the first of them alternating from round to round.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh

lines=${1:-100000000}
rounds=${2:-5}
value=12345 # gen_list never writes it
wall_target=2.5
cpu_target=3.5
tmp=${TMPDIR:-/tmp}
list=$tmp/vst-uniform-$lines.txt

[ -x /usr/bin/time ] || { echo "whole_lines: /usr/bin/time is missing (apt-get install time)" >&2; exit 2; }
rg=$(command -v rg || true)
[ -n "$rg" ] || { echo "whole_lines: ripgrep is missing (apt-get install ripgrep)" >&2; exit 2; }
bench_configure
tool=$bench_build/vector_search_thread

if [ ! -s "$list" ]; then
  echo "whole_lines: writing $list"
  "$bench_build/bench/gen_list" --shape uniform "$lines" 1 "$value" >"$list.part"
  mv "$list.part" "$list"
fi
in_page_cache "$list"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# run NAME COMMAND...: one timed run; appends wall microseconds, peak KiB,
# the printed search time in microseconds (or -) and CPU seconds to
# $out/NAME, and keeps the last line the command printed in $out/NAME.last.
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
  tail -n 1 "$out/stdout" >"$out/$name.last"
  echo "$(( (end - start) / 1000 )) $mem ${search:--} $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" >>"$out/$name"
}

for ((r = 1; r <= rounds; r++)); do
  if ((r % 2)); then
    run lines "$tool" -l "$list" "$value"
    run rg "$rg" -Fxn -m1 "$value" "$list"
  else
    run rg "$rg" -Fxn -m1 "$value" "$list"
    run lines "$tool" -l "$list" "$value"
  fi
  run unit "$tool" "$list" "$value"
  run grep grep -Fxn -m1 "$value" "$list"
done

# column NAME N: the median of column N of $out/NAME, or - without runs.
column() {
  if [ -s "$out/$1" ]; then awk -v c="$2" '$c != "-" { print $c }' "$out/$1" | median; else echo -; fi
}

size=$(stat -L -c %s "$list")
echo
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "list: $lines lines uniform over int32, $((size / 1000000)) MB; value $value (absent); $rounds rounds in turn"
printf '%-28s %10s %10s %12s %12s %8s\n' command "wall (s)" "CPU (s)" "peak (MiB)" "search (ms)" answer
for name in lines unit rg grep; do
  wall=$(column "$name" 1) mem=$(column "$name" 2) search=$(column "$name" 3) cpu=$(column "$name" 4)
  eval "${name}_wall=$wall ${name}_cpu=$cpu"
  case $name in
    lines) label="vector_search_thread -l" ;;
    unit) label="vector_search_thread" ;;
    rg) label="rg -Fxn -m1" ;;
    grep) label="grep -Fxn -m1" ;;
  esac
  # rg and grep print nothing when the value is absent.
  answer=$(cat "$out/$name.last")
  printf '%-28s %10.3f %10.3f %12.1f %12s %8s\n' "$label" \
    "$(awk -v w="$wall" 'BEGIN { print w / 1e6 }')" "$cpu" \
    "$(awk -v m="$mem" 'BEGIN { print m / 1024 }')" \
    "$([ "$search" = - ] && echo - || awk -v s="$search" 'BEGIN { printf "%.1f", s / 1000 }')" \
    "${answer:--}"
done
echo
awk -v lw="$lines_wall" -v lc="$lines_cpu" -v uw="$unit_wall" -v uc="$unit_cpu" \
  -v rw="$rg_wall" -v rc="$rg_cpu" -v wt="$wall_target" -v ct="$cpu_target" 'BEGIN {
    w = lw / rw
    wv = w <= wt ? "PASS" : "MISS"
    # rg may take less CPU than /usr/bin/time shows on a small list.
    if (rc > 0) {
      c = sprintf("%.2fx", lc / rc)
      cv = lc / rc <= ct ? "PASS" : "MISS"
      uc = sprintf("%.2fx", uc / rc)
    } else {
      c = "-"
      cv = "-"
      uc = "-"
    }
    printf "vector_search_thread -l / rg: wall %.2fx (target <= %s) %s, CPU %s (target <= %s) %s\n",
      w, wt, wv, c, ct, cv
    printf "vector_search_thread (default rule) / rg, for reference: wall %.2fx, CPU %s\n", uw / rw, uc
  }'
# The same ratios round by round, each of the two runs of a round next to
# the other in time: on a busy machine, steadier than the medians' ratio.
paired() {
  paste -d ' ' "$out/lines" "$out/rg" | awk -v c="$1" -v n=$(($1 + 4)) '$n > 0 { print $c / $n }' | median
}
awk -v w="$(paired 1)" -v c="$(paired 4)" 'BEGIN {
  printf "round by round, median of the ratios: wall %.2fx, CPU %s\n", w, c == "-" ? "-" : sprintf("%.2fx", c)
}'
