// The NEON build of the bulk kernel (see kernels/bulk_kernels.h), for
// aarch64 and 32-bit ARM. One entry point per reading rule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rule/reading_rule.h"

// Advanced SIMD is part of aarch64. On 32-bit ARM it is an option of
// ARMv7 hard-float processors: the kernel is built there too, and taken
// only where the system says the processor has it.
#if defined(__aarch64__) || (defined(__arm__) && defined(__ARM_PCS_VFP) && __ARM_ARCH >= 7)
#define VST_NEON_KERNEL 1

// Each line is read from its first byte on: nothing in front of pos.
inline constexpr std::size_t neon_reach_behind = 0;

template <reading_rule R>
std::size_t neon_lines(const char *buf, std::size_t pos, std::size_t len, int32_t *values,
    std::size_t *n, std::size_t limit);

// Whether this processor runs the kernel: always on aarch64, on 32-bit ARM
// what the auxiliary vector says.
bool neon_detect();

#endif
