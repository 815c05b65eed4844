// The kernels written in portable C++, the same on every processor and in
// both byte orders: see bulk_kernels.h for their contract.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rule/reading_rule.h"

// Byte by byte, through common_line.
template <reading_rule R>
std::size_t plain_lines(const char *buf, std::size_t pos, std::size_t len, int32_t *values,
    std::size_t *n, std::size_t limit);

// A 64-bit word at a time.
template <reading_rule R>
std::size_t swar_lines(const char *buf, std::size_t pos, std::size_t len, int32_t *values,
    std::size_t *n, std::size_t limit);

// The swar kernel reads up to this many bytes in front of a line.
inline constexpr std::size_t swar_reach_behind = 16;

// Whether the swar kernel beats the plain one here: only where a 64-bit
// load from any address is an instruction or two. ARMv5 has no unaligned
// load at all, and RISC-V's base instruction set leaves them to be slow
// or trapped, so the compiler builds each from eight byte loads: counted
// under qemu, the kernel then runs as many instructions as the plain one
// (riscv64) or 1.6 times as many (armel).
#if (defined(__arm__) && !defined(__ARM_FEATURE_UNALIGNED)) || \
    (defined(__riscv) && !defined(__riscv_misaligned_fast))
inline constexpr bool swar_pays = false;
#else
inline constexpr bool swar_pays = true;
#endif
