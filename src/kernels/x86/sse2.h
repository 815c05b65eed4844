// What the SSE2 line kernel asks of a few bytes at once: where the newlines
// are, which bytes are digits, and what the last digits before a newline
// are worth. On x86-64 SSE2 is the floor; on 32-bit x86 these are built for
// it all the same and run only where start-up found it.
#pragma once

#include "kernels/x86/cpu_x86.h"

#ifdef VST_X86_KERNELS

#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

#if defined(__SSE2__)
#define VST_TARGET_SSE2
#else
#define VST_TARGET_SSE2 __attribute__((target("sse2")))
#endif

// Bit i is set when p[i] == c, for i in [0, 64).
VST_TARGET_SSE2 inline uint64_t byte_mask64(const char *p, char c)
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
VST_TARGET_SSE2 inline uint32_t digit_mask16(const char *p)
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
VST_TARGET_SSE2 inline uint64_t digits_value(const char *end, std::size_t k)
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
	// A store rather than a move to a 64-bit register: 32-bit x86 has none.
	uint64_t both = 0;
	_mm_storel_epi64(reinterpret_cast<__m128i *>(&both), eights);
	return (both & 0xFFFFFFFF) * 100000000 + (both >> 32);
}

#endif
