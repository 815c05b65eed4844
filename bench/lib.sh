# Shared by the benchmark scripts (sourced, from the repository's root).
# They build in a folder of their own, so a developer's build keeps its
# options, and print English, like the code.

bench_build=build-bench

# Builds the tool and the yardsticks in $bench_build, Release. VST_KERNEL
# is emptied, so that a kernel once forced there for a trial does not stay
# in the cache: the tool measured is the one that ships.
bench_configure() {
  cmake -B "$bench_build" -DCMAKE_BUILD_TYPE=Release -DVST_BUILD_BENCHMARKS=ON -DVST_KERNEL= >/dev/null
  cmake --build "$bench_build" >/dev/null
}

# bench_configure_kernel KERNEL: the tool alone, Release, its loader held to
# one build of its bulk path (-DVST_KERNEL=KERNEL: plain, sse2, ...), in a
# folder of its own, $bench_build-KERNEL.
bench_configure_kernel() {
  cmake -B "$bench_build-$1" -DCMAKE_BUILD_TYPE=Release -DVST_KERNEL="$1" >/dev/null
  cmake --build "$bench_build-$1" --target vector_search_thread >/dev/null
}

# in_page_cache FILE: leaves FILE in the page cache the way a file a user
# has read from disk sits there: written out, dropped from memory, then
# read back once. A file only just written sits there differently (the
# kernel caches a read back in large folios), and mapping behaves
# differently over the two.
in_page_cache() {
  sync "$1"
  dd if="$1" iflag=nocache count=0 status=none # posix_fadvise(POSIX_FADV_DONTNEED)
  cat "$1" >/dev/null
}

# median: the median of the numbers on standard input, one a line ("-" when
# there is none).
median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
