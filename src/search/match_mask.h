// Sixteen entries, one block, compared with the value sought at once: the
// scans' inner step. Written with the compiler's vector types, so that every
// processor with 128-bit vectors (SSE2, NEON, VSX...) compares the block in a
// few instructions and any other does it word by word, from one source and
// without any instruction set's own header.
#pragma once

#include <cstdint>
#include <cstring>

// Bit i is set when v[i] == target, for i in [0, 16).
inline uint32_t match_mask16(const int32_t *v, int32_t target)
{
	// Locals, not a helper that returns one: a vector passed by value
	// changes the ABI where the baseline has no vector unit (i386).
	using v4i32 = int32_t __attribute__((vector_size(16)));
	v4i32 q0;
	v4i32 q1;
	v4i32 q2;
	v4i32 q3;
	std::memcpy(&q0, v, sizeof q0);
	std::memcpy(&q1, v + 4, sizeof q1);
	std::memcpy(&q2, v + 8, sizeof q2);
	std::memcpy(&q3, v + 12, sizeof q3);
	const v4i32 want = {target, target, target, target};
	const v4i32 hits = (q0 == want) | (q1 == want) | (q2 == want) | (q3 == want);
	uint64_t halves[2];
	std::memcpy(halves, &hits, sizeof halves);
	// Nearly every block holds no hit: only the block with one is looked
	// at entry by entry.
	if ((halves[0] | halves[1]) == 0)
		return 0;
	uint32_t mask = 0;
	for (unsigned i = 0; i < 16; i++)
		mask |= uint32_t{v[i] == target} << i;
	return mask;
}
