#!/usr/bin/env bash
# Whole-process figures against list size: bench/compare.sh for each size
# from 10 000 entries up to LARGEST, its figures gathered in scaling.dat,
# then performances.png drawn from them with gnuplot (apt-get install
# gnuplot-nox); without gnuplot, the data alone. One run of this script
# gives every figure the README shows.
#
# usage: bench/plot.sh [--refresh] [ROUNDS [LARGEST]]   (default 3 100000000)
# Both files go to build-bench/plot/, so that a trial run leaves the
# repository as it was. --refresh writes the README's own instead,
# bench/results/scaling.dat and docs/performances.png, and takes a full run
# only (LARGEST 100000000 or more), as the README's tables need every size.
# Needs what bench/compare.sh needs, and ripgrep. The lists go to
# ${TMPDIR:-/tmp} and are kept for the next run: up to 100 000 000 entries,
# about 1.1 GB of disk in all. About a minute on two cores, writing the
# lists included.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh

refresh=0
if [ "${1:-}" = --refresh ]; then
  refresh=1
  shift
fi
rounds=${1:-3}
largest=${2:-100000000}
sizes=(10000 100000 1000000 10000000 30000000 100000000)

command -v rg >/dev/null || { echo "plot: ripgrep is missing (apt-get install ripgrep)" >&2; exit 2; }
if [ "$refresh" = 1 ]; then
  [ "$largest" -ge 100000000 ] ||
    { echo "plot: --refresh needs every size, up to 100000000 entries" >&2; exit 2; }
  data=bench/results/scaling.dat
  picture=docs/performances.png
else
  data=$bench_build/plot/scaling.dat
  picture=$bench_build/plot/performances.png
fi
mkdir -p "$(dirname "$data")" "$(dirname "$picture")"
{
  echo "# bench/plot.sh $rounds $largest: bench/compare.sh for each size, $rounds rounds in turn,"
  echo "# medians; value 12345, absent. Machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
  echo "# for each command: wall s, CPU s, peak MiB, printed search ms (- where it prints none);"
  echo "# last, the tool's peak MiB when the list comes through a pipe"
  echo "# entries  megabytes  vector_search_thread(4)  plain_search(4)  grep(4)  rg(4)  pipe(1)"
} >"$data"
for n in "${sizes[@]}"; do
  [ "$n" -le "$largest" ] || continue
  bench/compare.sh "$n" "$rounds" "$data"
done

if ! command -v gnuplot >/dev/null; then
  echo "plot: $data written; gnuplot is missing (apt-get install gnuplot-nox): no picture"
  exit 0
fi
gnuplot <<GNUPLOT
set terminal pngcairo size 900,560 font "DejaVu Sans,11"
set output "$picture"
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
echo "plot: $data and $picture"
