// The loader's bulk path in several builds of the same loop: plain C++
// for any processor, then SSE2, AVX2 and AVX-512BW on x86-64, one of
// which is chosen once when first asked for. Internal to the loader.
#pragma once

#include <cstddef>
#include <cstdint>

// How far behind a line's start a line kernel may read.
inline constexpr std::size_t bulk_reach_behind = 16;

// Takes the common lines from pos on: an optional '-', 1 to 10 digits, an
// optional '\r', then '\n', at most 11 characters before the newline, of
// magnitude at most INT32_MAX. Such a line is one read (two when it has 11
// characters: its newline alone is a 0), with the value atoi gives it.
//
// buf[pos] starts a line (pos == 0 or buf[pos - 1] == '\n'). Reads only
// bytes in [pos - bulk_reach_behind, len), and returns pos at once when pos
// is less than that. Stores the entries at values[*n], values[*n + 1], ...
// and advances *n by their number; it never writes at or past
// values[limit], but may write scratch zeros up to 8 slots past the last
// entry it stores, below limit, which later entries overwrite. Returns the
// start of the first line it did not take: it may stop at any line start,
// and stops at the first line that is not common, near len and near limit.
using bulk_lines_fn = std::size_t (*)(const char *buf, std::size_t pos, std::size_t len,
    int32_t *values, std::size_t *n, std::size_t limit);

struct bulk_kernel {
	const char *name; // "plain", "sse2", "avx2", "avx512"
	bulk_lines_fn lines;
	bool supported; // this processor can run it
};

// Every variant compiled into this build, plain first, narrowest to widest.
const bulk_kernel *bulk_kernel_list(std::size_t *count);

// The widest supported variant (SSE2 alone when built with
// VST_BASELINE_ONLY), chosen on first use. An ordinary function pointer, not
// an ifunc: resolvers run before the sanitizer runtimes are ready.
const bulk_kernel *bulk_kernel_chosen();
