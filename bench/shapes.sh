#!/usr/bin/env bash
# The loader on lists made of one shape of line: the tool as it ships (its
# bulk kernel chosen at start-up) against the same tool held to the plain,
# byte-by-byte kernel (-DVST_KERNEL=plain), under both reading rules, value
# absent, so that every line is loaded and every entry examined. Lines the
# kernels leave to the exact reads must cost the tool no more than the
# plain kernel costs: the target is at most 1.2 times its CPU time, on
# every row.
#
#   int32_min   -2147483648 on every line (11 characters)
#   digits11    11 digits, beyond int32_t
#   chars14     14 characters: a '-' and 13 digits, or 14 digits
#   blank       empty lines
#   min_in_mix  one -2147483648 in every 20 lines of the benchmarks' mix
#   plus        a '+' and 7 digits
#
# usage: bench/shapes.sh [ROUNDS [LINES]]   (default 5 3000000)
# Needs /usr/bin/time (package time). The lists (LINES lines each, plus the
# header, which counts the entries of the default rule so that both rules
# read every line) go to ${TMPDIR:-/tmp}, about 190 MB, and are kept for
# the next run. Before its runs, each is put in the page cache as a file
# read back from disk sits there.
#
# One run takes a few hundredths of a second of CPU, about the resolution
# of /usr/bin/time: a measure is therefore RUNS runs of one build in a row
# under one /usr/bin/time, RUNS chosen for about a second, the same
# for both builds (the shell's loop adds some 0.4 ms of CPU to each run of
# either, against 13 ms for the fastest row). In each of the ROUNDS rounds both builds are measured in
# turn, the first of them alternating from round to round. Prints median
# CPU seconds (user + system) per run and the ratio; exits 0 whatever the
# ratios, as this measures and does not test.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh

rounds=${1:-5}
lines=${2:-3000000}
value=12345 # gen_list never writes it
target=1.2
measure_ns=1000000000 # the wanted length of one measure
tmp=${TMPDIR:-/tmp}
shapes=(int32_min digits11 chars14 blank min_in_mix plus)

[ -x /usr/bin/time ] || { echo "shapes: /usr/bin/time is missing (apt-get install time)" >&2; exit 2; }
echo "shapes: building the default tool in $bench_build and the plain one in $bench_build-plain"
bench_configure
bench_configure_kernel plain
default_tool=$bench_build/vector_search_thread
plain_tool=$bench_build-plain/vector_search_thread

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# wall_ns COMMAND...: one run's wall time in nanoseconds; warns unless the
# tool reports the value absent, which every measure here relies on.
wall_ns() {
  local start end
  start=$(date +%s%N)
  "$@" >"$out/stdout" || true
  end=$(date +%s%N)
  [ "$(tail -n 1 "$out/stdout")" = -1 ] || echo "shapes: $* did not answer -1" >&2
  echo $((end - start))
}

# measure FILE RUNS COMMAND...: appends the CPU seconds (user + system) of
# one run, out of RUNS runs in a row, to FILE.
measure() {
  local file=$1 runs=$2
  shift 2
  /usr/bin/time -f '%U %S' -o "$out/time" \
    sh -c 'n=$1; shift; i=0; while [ "$i" -lt "$n" ]; do "$@" >/dev/null; i=$((i + 1)); done; exit 0' \
    sh "$runs" "$@"
  tail -n 1 "$out/time" | awk -v n="$runs" '{ printf "%.6f\n", ($1 + $2) / n }' >>"$file"
}

for shape in "${shapes[@]}"; do
  list=$tmp/vst-shape-$shape-$lines.txt
  if [ ! -s "$list" ]; then
    echo "shapes: writing $list"
    "$bench_build/bench/gen_list" --shape "$shape" "$lines" 1 "$value" >"$list.part"
    mv "$list.part" "$list"
  fi
  in_page_cache "$list"
  for rule in default lines; do
    flags=()
    [ "$rule" = default ] || flags=(-l)
    # A first run of each, not counted, and the runs a measure needs.
    a=$(wall_ns "$default_tool" "${flags[@]}" "$list" "$value")
    b=$(wall_ns "$plain_tool" "${flags[@]}" "$list" "$value")
    # The faster of the two: a run slowed by a neighbour only ever adds.
    faster=$((a < b ? a : b))
    runs=$(((measure_ns + faster - 1) / faster))
    runs=$((runs < 1 ? 1 : runs > 100 ? 100 : runs))
    echo "$runs" >"$out/$shape-$rule.runs"
    echo "shapes: $shape, rule $rule: $rounds rounds of $runs runs per build"
    for ((r = 1; r <= rounds; r++)); do
      if ((r % 2)); then
        measure "$out/$shape-$rule.default" "$runs" "$default_tool" "${flags[@]}" "$list" "$value"
        measure "$out/$shape-$rule.plain" "$runs" "$plain_tool" "${flags[@]}" "$list" "$value"
      else
        measure "$out/$shape-$rule.plain" "$runs" "$plain_tool" "${flags[@]}" "$list" "$value"
        measure "$out/$shape-$rule.default" "$runs" "$default_tool" "${flags[@]}" "$list" "$value"
      fi
    done
  done
done

echo
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "lists: $lines lines each; value $value (absent); $rounds rounds, builds in turn"
echo "CPU: median user + system seconds per run; target: default / plain <= $target"
printf '%-11s %-8s %6s %12s %12s %8s  %s\n' shape rule runs "default (s)" "plain (s)" ratio target
for shape in "${shapes[@]}"; do
  for rule in default lines; do
    d=$(median <"$out/$shape-$rule.default")
    p=$(median <"$out/$shape-$rule.plain")
    ratio=$(awk -v d="$d" -v p="$p" 'BEGIN { if (p > 0) printf "%.2f", d / p; else print "-" }')
    verdict=$(awk -v r="$ratio" -v t="$target" 'BEGIN { print (r != "-" && r <= t ? "PASS" : "MISS") }')
    printf '%-11s %-8s %6s %12.4f %12.4f %8s  %s\n' "$shape" "$([ "$rule" = default ] && echo default || echo -l)" \
      "$(cat "$out/$shape-$rule.runs")" "$d" "$p" "$ratio" "$verdict"
  done
done
