// The VSX build of the bulk kernel (see kernels/bulk_kernels.h), for
// little-endian 64-bit POWER. One entry point per reading rule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rule/reading_rule.h"

// POWER8's vector instructions are ppc64el's baseline: every processor that
// runs the port runs the kernel, and nothing is asked at run time. The
// kernel needs POWER8 itself, not only VSX: it gathers bits (vbpermq),
// looks up two nibbles at once (vpermxor) and multiplies words.
#if defined(__powerpc64__) && defined(__LITTLE_ENDIAN__) && defined(__VSX__) && \
    defined(__POWER8_VECTOR__) && defined(__CRYPTO__)
#define VST_VSX_KERNEL 1

// Each line is read with the newline in front of it, which turns into the
// zeros before its first digit: one byte in front of pos.
inline constexpr std::size_t vsx_reach_behind = 1;

template <reading_rule R>
std::size_t vsx_lines(const char *buf, std::size_t pos, std::size_t len, int32_t *values,
    std::size_t *n, std::size_t limit);

#endif
