// The x86 builds of the bulk kernel (see kernels/bulk_kernels.h), each in a
// file of its own: SSE2, the floor every x86-64 has, also found at start-up
// on 32-bit x86; then on x86-64 only, AVX2 and AVX-512BW, which convert a
// group of four lines at once, and AVX-512 VBMI2, sixteen. Each has one
// entry point per reading rule.
#pragma once

#include "kernels/x86/cpu_x86.h"
#include "kernels/x86/sse2.h"
#include "rule/reading_rule.h"

#ifdef VST_X86_KERNELS

#include <cstddef>
#include <cstdint>

// Every file is built for the baseline (SSE2 on x86-64, none on 32-bit
// x86); each function that may use more says which, where it is declared
// and where defined. So every inline function from a header is compiled
// for the baseline everywhere, and the linker can never keep a wide copy
// of one that a baseline caller then runs.
#define VST_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt")))
#define VST_TARGET_AVX512 \
	__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512cd,avx2,bmi,bmi2,popcnt,lzcnt")))
#define VST_TARGET_VBMI2                                                                  \
	__attribute__((target("avx512vbmi,avx512vbmi2,avx512f,avx512bw,avx512vl,avx512dq," \
	                      "avx512cd,avx2,bmi,bmi2,popcnt,lzcnt")))
// Small helpers take on the instructions of the function they land in.
#define VST_INLINE inline __attribute__((always_inline))
// A wide kernel is its width's functions inlined into the one driver.
#define VST_FLATTEN __attribute__((flatten))

// SSE2 converts a line's digits from the 16 bytes that end with them, and
// the wide kernels gather the 16 bytes before each newline: both reach in
// front of the first line they take.
inline constexpr std::size_t sse2_reach_behind = 16;
inline constexpr std::size_t wide_reach_behind = 16;

// How far ahead of the bytes they read the kernels ask for the text: on
// text not in cache yet, the processor's own prefetching falls behind them.
inline constexpr std::size_t bulk_prefetch_ahead = 8192;

template <reading_rule R>
VST_TARGET_SSE2 std::size_t sse2_lines(const char *buf, std::size_t pos, std::size_t len,
    int32_t *values, std::size_t *n, std::size_t limit);

#ifdef VST_X86_WIDE
template <reading_rule R>
VST_TARGET_AVX2 std::size_t avx2_lines(const char *buf, std::size_t pos, std::size_t len, int32_t *values,
    std::size_t *n, std::size_t limit);
template <reading_rule R>
VST_TARGET_AVX512 std::size_t avx512_lines(const char *buf, std::size_t pos, std::size_t len, int32_t *values,
    std::size_t *n, std::size_t limit);
// Whole blocks of 32 one-digit lines from the line start at p, while they
// last; returns where they stop. AVX-512BW, so VBMI2 shares it.
VST_TARGET_AVX512 std::size_t avx512_one_digit_lines(const char *buf, std::size_t p, std::size_t len,
    int32_t *values, std::size_t *n, std::size_t limit);
template <reading_rule R>
VST_TARGET_VBMI2 std::size_t vbmi2_lines(const char *buf, std::size_t pos, std::size_t len, int32_t *values,
    std::size_t *n, std::size_t limit);
#endif // VST_X86_WIDE

#endif // VST_X86_KERNELS
