// What the SSE2 line kernel asks of a few bytes at once: where the newlines
// are, which bytes are digits, and what the last digits before a newline
// are worth. x86-64 only, where SSE2 is the floor; every other processor
// takes the plain kernel, which needs none of this.
#pragma once

#if defined(__x86_64__) && defined(__SSE2__)

#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

// Bit i is set when p[i] == c, for i in [0, 64).
inline uint64_t byte_mask64(const char *p, char c)
{
	const __m128i want = _mm_set1_epi8(c);
	uint64_t mask = 0;
	for (std::size_t i = 0; i < 4; i++) {
		const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
		const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want)));
		mask |= uint64_t{bits} << (16 * i);
	}
	return mask;
}

// Bit i is set when p[i] is a decimal digit, for i in [0, 16).
inline uint32_t digit_mask16(const char *p)
{
	// Digits are the bytes that land on 0..9 once '0' is taken away;
	// the unsigned minimum tells those apart without a signed compare.
	const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
	const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
	const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
	return static_cast<uint32_t>(_mm_movemask_epi8(is_digit));
}

// The value of the last k digits (k <= 10) before end, which must have 16
// readable bytes before it: pairs, then fours, then eights in three
// multiply-adds, the 16 bytes at once.
inline uint64_t digits_value(const char *end, std::size_t k)
{
	alignas(16) static constexpr unsigned char keep[11][16] = {
	    {},
	    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF},
	    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF},
	    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF},
	    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
	    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
	    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
	    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
	    {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
	    {0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
	    {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
	};
	__m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(end - 16));
	v = _mm_and_si128(_mm_xor_si128(v, _mm_set1_epi8('0')),
	    _mm_load_si128(reinterpret_cast<const __m128i *>(keep[k])));
	const __m128i pairs = _mm_add_epi16(
	    _mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), _mm_set1_epi16(10)),
	    _mm_srli_epi16(v, 8));
	const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
	const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours),
	    _mm_set1_epi32(0x00012710));
	const auto both = static_cast<uint64_t>(_mm_cvtsi128_si64(eights));
	return (both & 0xFFFFFFFF) * 100000000 + (both >> 32);
}

#endif
