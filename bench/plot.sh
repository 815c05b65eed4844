#!/usr/bin/env bash
# Whole-process time against list size for the tool, the plain program,
# grep -Fxn -m1 and ripgrep's rg -Fxn -m1 (value absent), median of ROUNDS runs taken in turn; writes
# bench/results/scaling.dat and draws docs/performances.png with gnuplot
# (apt-get install gnuplot-nox).
#
# usage: bench/plot.sh [ROUNDS]   (default 3)
# The lists go to ${TMPDIR:-/tmp} and are kept for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-3}
value=12345 # gen_list never writes it
tmp=${TMPDIR:-/tmp}
sizes=(10000 100000 1000000 10000000 30000000 100000000)

command -v gnuplot >/dev/null || { echo "plot: gnuplot is missing (apt-get install gnuplot-nox)" >&2; exit 2; }
command -v rg >/dev/null || { echo "plot: ripgrep is missing (apt-get install ripgrep)" >&2; exit 2; }
cmake -B build -DCMAKE_BUILD_TYPE=Release -DVST_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build >/dev/null

# seconds COMMAND...: wall time of one run, in seconds.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null || true
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

mkdir -p bench/results
data=bench/results/scaling.dat
{
  echo "# whole-process wall seconds, median of $rounds runs in turn; value $value absent"
  echo "# machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
  echo "# entries  megabytes  vector_search_thread  plain_search  grep  rg"
} >"$data"
for n in "${sizes[@]}"; do
  list=$tmp/vst-list-$n.txt
  [ -s "$list" ] || build/bench/gen_list "$n" 1 "$value" >"$list"
  cat "$list" >/dev/null
  : >"$tmp/vst-t" ; : >"$tmp/vst-p" ; : >"$tmp/vst-g" ; : >"$tmp/vst-r"
  for ((r = 0; r < rounds; r++)); do
    seconds build/vector_search_thread "$list" "$value" >>"$tmp/vst-t"
    seconds build/bench/plain_search "$list" "$value" >>"$tmp/vst-p"
    seconds grep -Fxn -m1 "$value" "$list" >>"$tmp/vst-g"
    seconds rg -Fxn -m1 "$value" "$list" >>"$tmp/vst-r"
  done
  printf '%d %.1f %s %s %s %s\n' "$n" "$(awk -v b="$(stat -L -c %s "$list")" 'BEGIN { print b / 1e6 }')" \
    "$(median <"$tmp/vst-t")" "$(median <"$tmp/vst-p")" "$(median <"$tmp/vst-g")" \
    "$(median <"$tmp/vst-r")" | tee -a "$data"
done
rm -f "$tmp/vst-t" "$tmp/vst-p" "$tmp/vst-g" "$tmp/vst-r"

gnuplot <<GNUPLOT
set terminal pngcairo size 900,560 font "DejaVu Sans,11"
set output "docs/performances.png"
set title "Temps total selon la taille de la liste (valeur absente, médiane de $rounds)"
set xlabel "entrées de la liste"
set ylabel "temps total (s)"
set logscale xy
set format x "10^{%L}"
set grid
set key top left
plot "$data" using 1:4 with linespoints lw 2 pt 7 title "programme simple (fgets/atoi)", \
     "$data" using 1:5 with linespoints lw 2 pt 5 title "grep -Fxn -m1", \
     "$data" using 1:6 with linespoints lw 2 pt 11 title "rg -Fxn -m1", \
     "$data" using 1:3 with linespoints lw 2 pt 9 title "vector\\\\_search\\\\_thread"
GNUPLOT
echo "plot: $data and docs/performances.png"
