// The loader's bulk path: one loop over the common lines of a list (see
// rule/reading_rule.h), in several builds, one of which is chosen once, at
// first use. Internal to the loader.
//
//   plain   byte by byte, on every processor: the statement that every
//           other build is held to
//   swar    a 64-bit word at a time, in portable C++, on every processor
//   sse2, avx2, avx512, vbmi2
//           x86-64 (kernels/x86/)
//   neon    aarch64 (kernels/neon/)
//   vsx     little-endian POWER8 and later (kernels/vsx/)
//
// The kernels' own words:
//
//   block   64 bytes of text, one cache line: the unit in which kernels
//           look for newlines.
//   group   Lines a wide kernel converts at once: four for AVX2 and
//           AVX-512BW, each in a lane; sixteen for VBMI2.
//   lane    16 bytes of a vector register, holding one line of a group.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rule/reading_rule.h"

// Whether the line that starts at buf[s] is common. When it is, *end is its
// newline's index and *value its value. Nothing at or past len is read.
// Byte by byte: the plain kernel's test, and the statement every other
// kernel is held to.
bool common_line(const char *buf, std::size_t s, std::size_t len, std::size_t *end,
    int32_t *value);

// Takes the common lines from pos on, where the caller knows a line starts
// and has the kernel's reach_behind readable bytes in front of it: reads
// only bytes in [pos - reach_behind, len). Stores each line's entries (its
// value, then a 0 where the rule says: see zero_after) at values[*n],
// values[*n + 1], ... and advances *n by their number; it never writes at
// or past values[limit], but may write zeros to slots past the last entry
// it stores, below limit, which later entries overwrite. Returns the start
// of the first line it did not take: it may stop at any line start, and
// stops at the first line that is not common, near len and near limit.
using bulk_lines_fn = std::size_t (*)(const char *buf, std::size_t pos, std::size_t len,
    int32_t *values, std::size_t *n, std::size_t limit);

struct bulk_kernel {
	const char *name;
	bulk_lines_fn lines[rule_count]; // one per reading_rule
	bool supported;                  // this processor can run it
	std::size_t reach_behind;        // bytes it reads in front of pos
	bool pays;                       // worth more here than the kernels before it
};

// Every variant compiled into this build: plain first, then swar, then
// this processor family's, narrowest to widest.
const bulk_kernel *bulk_kernel_list(std::size_t *count);

// The widest supported variant that pays, or the one a build names in
// VST_KERNEL where it is supported, chosen on first use. An ordinary function pointer,
// not an ifunc: resolvers run before the sanitizer runtimes are ready.
const bulk_kernel *bulk_kernel_chosen();
