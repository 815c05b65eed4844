#!/usr/bin/env bash
# The format's limit: 2147483647 one-digit entries (a 4.3 GB file), with 7
# at the worker's last index (1073741822) and 8 at the very last one
# (2147483646), every other entry 1. Times the tool finding each, ROUNDS
# times in turn, beside cat of the same file; prints median wall and CPU
# seconds and the peak memory. Needs about 13 GiB of available memory (the
# list's 8 GiB and the file in the page cache) and 4.3 GB of disk.
#
# usage: bench/limit.sh [ROUNDS]   (default 3)
# The list goes to ${TMPDIR:-/tmp}; it is kept for the next run. Before the
# runs it is put in the page cache as a file read back from disk sits there.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh

rounds=${1:-3}
tmp=${TMPDIR:-/tmp}
list=$tmp/vst-limit.txt
n=2147483647
half=$((n / 2))

available=$(awk '/^MemAvailable:/ { print int($2 / 1048576) }' /proc/meminfo)
if [ "$available" -lt 13 ]; then
  echo "limit: $available GiB of memory available, 13 needed" >&2
  exit 2
fi
[ -x /usr/bin/time ] || { echo "limit: /usr/bin/time is missing (apt-get install time)" >&2; exit 2; }
bench_configure
tool=$bench_build/vector_search_thread

if [ ! -s "$list" ]; then
  echo "limit: writing $list"
  { echo "$n"; yes 1 | head -n $((half - 1)); echo 7
    yes 1 | head -n $((n - half - 1)); echo 8; } >"$list.part"
  mv "$list.part" "$list"
fi
in_page_cache "$list"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# run NAME COMMAND...: appends "wall cpu peak_kib" of one run to $out/NAME
# and keeps the last line the command printed in $out/NAME.last.
run() {
  local name=$1
  shift
  /usr/bin/time -f '%e %U %S %M' -o "$out/time" "$@" >"$out/stdout" || true
  tail -n 1 "$out/stdout" >"$out/$name.last"
  awk '{ print $1, $2 + $3, $4 }' "$out/time" >>"$out/$name"
}

for ((r = 1; r <= rounds; r++)); do
  run last "$tool" "$list" 8
  run worker "$tool" "$list" 7
  run cat sh -c 'exec cat "$0" >/dev/null' "$list"
done

column() { awk -v c="$2" '{ print $c }' "$1" | median; }

echo "list: $n entries, $(( $(stat -L -c %s "$list") / 1000000 )) MB; $rounds rounds in turn"
printf '%-34s %10s %10s %12s %12s\n' command "wall (s)" "CPU (s)" "peak (MiB)" answer
for name in last worker cat; do
  case $name in
    last) label="vector_search_thread ... 8" ;;
    worker) label="vector_search_thread ... 7" ;;
    cat) label="cat" ;;
  esac
  answer=-
  [ "$name" = cat ] || answer=$(cat "$out/$name.last")
  printf '%-34s %10s %10s %12.1f %12s\n' "$label" "$(column "$out/$name" 1)" \
    "$(column "$out/$name" 2)" "$(awk -v m="$(column "$out/$name" 3)" 'BEGIN { print m / 1024 }')" \
    "$answer"
done
