// Bit masks over small fixed blocks of bytes or entries: the loader finds
// newlines and digits with them, the scans find the target. Every x86-64 has
// SSE2, so that is the floor there and nothing wider is assumed; elsewhere
// plain loops give the same bits, and the tests hold both to each other.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Bit i is set when p[i] == c, for i in [0, 64).
inline uint64_t byte_mask64_plain(const char *p, char c)
{
	uint64_t mask = 0;
	for (unsigned i = 0; i < 64; i++)
		mask |= uint64_t{p[i] == c} << i;
	return mask;
}

// Bit i is set when p[i] is a decimal digit, for i in [0, 16).
inline uint32_t digit_mask16_plain(const char *p)
{
	uint32_t mask = 0;
	for (unsigned i = 0; i < 16; i++)
		mask |= uint32_t{p[i] >= '0' && p[i] <= '9'} << i;
	return mask;
}

// The value of the last k digits (k <= 10) before end.
inline uint64_t digits_value_plain(const char *end, std::size_t k)
{
	uint64_t v = 0;
	for (const char *p = end - k; p < end; p++)
		v = v * 10 + static_cast<uint64_t>(*p - '0');
	return v;
}

// Bit i is set when v[i] == target, for i in [0, 16).
inline uint32_t match_mask16_plain(const int32_t *v, int32_t target)
{
	uint32_t mask = 0;
	for (unsigned i = 0; i < 16; i++)
		mask |= uint32_t{v[i] == target} << i;
	return mask;
}

#if defined(__SSE2__)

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

inline uint32_t match_mask16(const int32_t *v, int32_t target)
{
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
}

#else

inline uint64_t byte_mask64(const char *p, char c) { return byte_mask64_plain(p, c); }
inline uint32_t digit_mask16(const char *p) { return digit_mask16_plain(p); }
inline uint64_t digits_value(const char *end, std::size_t k) { return digits_value_plain(end, k); }
inline uint32_t match_mask16(const int32_t *v, int32_t target)
{
	return match_mask16_plain(v, target);
}

#endif
