// Sixteen entries, one block, compared with the value sought at once: the
// scans' inner step. SSE2 is the floor on x86 (x86-64 always has it); other
// processors get the plain loop, which gives the same bits.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Bit i is set when v[i] == target, for i in [0, 16).
inline uint32_t match_mask16(const int32_t *v, int32_t target)
{
#if defined(__SSE2__)
	const __m128i want = _mm_set1_epi32(target);
	const auto *q = reinterpret_cast<const __m128i *>(v);
	const __m128i m0 = _mm_cmpeq_epi32(_mm_loadu_si128(q), want);
	const __m128i m1 = _mm_cmpeq_epi32(_mm_loadu_si128(q + 1), want);
	const __m128i m2 = _mm_cmpeq_epi32(_mm_loadu_si128(q + 2), want);
	const __m128i m3 = _mm_cmpeq_epi32(_mm_loadu_si128(q + 3), want);
	// Saturating packs keep each all-ones or all-zeros lane, in order,
	// so one byte mask covers the sixteen entries.
	const __m128i packed = _mm_packs_epi16(_mm_packs_epi32(m0, m1), _mm_packs_epi32(m2, m3));
	return static_cast<uint32_t>(_mm_movemask_epi8(packed));
#else
	uint32_t mask = 0;
	for (unsigned i = 0; i < 16; i++)
		mask |= uint32_t{v[i] == target} << i;
	return mask;
#endif
}
