#!/usr/bin/env bash
# Whole-process figures against list size: bench/compare.sh for each size
# from 10 000 entries up to LARGEST, its figures gathered in
# bench/results/scaling.dat, then docs/performances.png drawn from them with
# gnuplot (apt-get install gnuplot-nox). One run of this script gives every
# figure the README shows.
#
# usage: bench/plot.sh [ROUNDS [LARGEST]]   (default 3 100000000)
# Needs what bench/compare.sh needs, and ripgrep. The lists go to
# ${TMPDIR:-/tmp} and are kept for the next run: up to 100 000 000 entries,
# about 1.1 GB of disk in all, and 3 to 5 minutes on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-3}
largest=${2:-100000000}
sizes=(10000 100000 1000000 10000000 30000000 100000000)

command -v gnuplot >/dev/null || { echo "plot: gnuplot is missing (apt-get install gnuplot-nox)" >&2; exit 2; }
command -v rg >/dev/null || { echo "plot: ripgrep is missing (apt-get install ripgrep)" >&2; exit 2; }

mkdir -p bench/results
data=bench/results/scaling.dat
{
  echo "# bench/plot.sh $rounds $largest: bench/compare.sh for each size, $rounds rounds in turn,"
  echo "# medians; value 12345, absent. Machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
  echo "# for each command: wall s, CPU s, peak MiB, printed search ms (- where it prints none)"
  echo "# entries  megabytes  vector_search_thread(4)  plain_search(4)  grep(4)  rg(4)"
} >"$data"
for n in "${sizes[@]}"; do
  [ "$n" -le "$largest" ] || continue
  bench/compare.sh "$n" "$rounds" "$data"
done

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
plot "$data" using 1:7 with linespoints lw 2 pt 7 title "programme simple (fgets/atoi)", \\
     "$data" using 1:11 with linespoints lw 2 pt 5 title "grep -Fxn -m1", \\
     "$data" using 1:15 with linespoints lw 2 pt 11 title "rg -Fxn -m1", \\
     "$data" using 1:3 with linespoints lw 2 pt 9 title "vector\\\\_search\\\\_thread"
GNUPLOT
echo "plot: $data and docs/performances.png"
