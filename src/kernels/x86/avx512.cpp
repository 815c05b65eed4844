// The AVX-512BW bulk kernel: a group of four lines in one 512-bit register.
#include "kernels/x86/x86_kernels.h"

#ifdef VST_X86_WIDE

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

#include "kernels/x86/wide.h"

namespace {

VST_TARGET_AVX512 VST_INLINE __m512i avx512_four_lines(const char *behind, const uint32_t *e)
{
	const auto *p0 = reinterpret_cast<const __m128i *>(behind + e[0]);
	const auto *p1 = reinterpret_cast<const __m128i *>(behind + e[1]);
	const auto *p2 = reinterpret_cast<const __m128i *>(behind + e[2]);
	const auto *p3 = reinterpret_cast<const __m128i *>(behind + e[3]);
	// Two halves side by side, then joined: two inserts deep, not three.
	const __m256i lo = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(p0)),
	    _mm_loadu_si128(p1), 1);
	const __m256i hi = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(p2)),
	    _mm_loadu_si128(p3), 1);
	// The masked form: see avx512_convert.
	return _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(lo), hi, 1);
}

// Line i's value is dword 4 i; dword 1 is line 0's high half, 0 when
// line 0 is taken.
constexpr slot_plan avx512_slots = make_slot_plan(0, 4, 8, 12, 1);

// Made once a call, outside the loops.
struct avx512_constants {
	__m512i reverse;
	__m512i newline;
	__m512i zero_char;
	__m512i ten;
	__m512i minus;
	__m512i cr;
	__m512i tens;
	__m512i hundreds;
	__m512i ones_and_e8;
	__m512i e4_and_none;
	__m512i int_max;
	__m512i one;
};

VST_TARGET_AVX512 VST_INLINE avx512_constants avx512_make_constants()
{
	avx512_constants c{};
	c.reverse = _mm512_set4_epi32(0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F);
	c.newline = _mm512_set1_epi8('\n');
	c.zero_char = _mm512_set1_epi8('0');
	c.ten = _mm512_set1_epi8(10);
	c.minus = _mm512_set1_epi8('-');
	c.cr = _mm512_set1_epi8('\r');
	c.tens = _mm512_set1_epi16(0x0A01);
	c.hundreds = _mm512_set1_epi32(0x00640001);
	c.ones_and_e8 = _mm512_set_epi64(100000000, 1, 100000000, 1, 100000000, 1, 100000000, 1);
	c.e4_and_none = _mm512_set_epi64(0, 10000, 0, 10000, 0, 10000, 0, 10000);
	c.int_max = _mm512_set1_epi64(INT32_MAX);
	c.one = _mm512_set1_epi64(1);
	return c;
}

// The four lines whose newlines are at behind + e[i] + 16.
template <reading_rule R>
VST_TARGET_AVX512 VST_INLINE line_group avx512_convert(const char *behind, const uint32_t *e,
    const avx512_constants &c)
{
	const __m512i r = _mm512_shuffle_epi8(avx512_four_lines(behind, e), c.reverse);
	const __m512i d = _mm512_sub_epi8(r, c.zero_char);
	lane_masks lm{};
	lm.newline = _mm512_cmpeq_epi8_mask(r, c.newline);
	lm.digit = _mm512_cmplt_epu8_mask(d, c.ten);
	lm.minus = _mm512_cmpeq_epi8_mask(r, c.minus);
	lm.cr = _mm512_cmpeq_epi8_mask(r, c.cr);
	const lane_verdict v = judge_lanes(lm);

	__m512i x = _mm512_maskz_mov_epi8(v.digits, d);
	// A line that ends in CR has its last digit in byte 1. A file has CRs
	// on every line or on none: the branch holds.
	if (__builtin_expect(v.cr != 0, 0))
		x = _mm512_mask_mov_epi8(x, v.cr * 0xFFFF, _mm512_bsrli_epi128(x, 1));
	// Pairs of digits, then fours: dwords 0 to 3 of a lane hold its
	// digits 0-3, 4-7, 8-11 and 12-15 (none in a line taken), which two multiplies
	// weigh by 1, 10^4, 10^8 and 0 in 64 bits; the lane's two quadwords
	// added make its magnitude. Masked forms with every bit set: GCC 12
	// takes the unmasked ones' undefined pass-through for uninitialized.
	const __m512i fours = _mm512_madd_epi16(_mm512_maddubs_epi16(x, c.tens), c.hundreds);
	const __m512i even = _mm512_maskz_mul_epu32(0xFF, fours, c.ones_and_e8);
	const __m512i odd = _mm512_maskz_mul_epu32(0xFF, _mm512_maskz_srli_epi64(0xFF, fours, 32),
	    c.e4_and_none);
	const __m512i halves = _mm512_add_epi64(even, odd);
	__m512i magnitude = _mm512_add_epi64(halves, _mm512_maskz_shuffle_epi32(0xFFFF, halves,
	    _MM_PERM_BADC));
	// Every processor with AVX-512 has a fast pext and pdep (unlike some
	// with AVX2 only). Bit i: line i is negative.
	const auto signs = static_cast<unsigned>(_pext_u64(v.minus, lane_bit15));
	// Past INT32_MAX, or 2^31 for a negative line, in either quadword of
	// the line's lane: both hold its magnitude.
	const auto negative_quads = static_cast<__mmask8>(_pdep_u32(signs, 0x55) * 3);
	const __m512i bound = _mm512_mask_add_epi64(c.int_max, negative_quads, c.int_max, c.one);
	const auto over = static_cast<unsigned>(_mm512_cmpgt_epu64_mask(magnitude, bound));
	const uint64_t too_big = _pdep_u64(_pext_u32(over, 0x55), lane_bit0);
	const auto negative = static_cast<__mmask16>(_pdep_u32(signs, 0x1111));
	magnitude = _mm512_mask_sub_epi32(magnitude, negative, _mm512_setzero_si512(), magnitude);

	line_group g{};
	g.bad = v.bad | too_big;
	g.eleven = R == rule_unit ? static_cast<unsigned>(_pext_u64(v.line, lane_bit10)) : 0;
	const __m512i from = _mm512_castsi256_si512(
	    _mm256_load_si256(reinterpret_cast<const __m256i *>(avx512_slots.from[g.eleven])));
	g.out = _mm512_maskz_extracti64x4_epi64(0xF, _mm512_maskz_permutexvar_epi32(0xFFFF, from, magnitude), 0);
	return g;
}

struct avx512_width {
	using constants = avx512_constants;
	static constexpr const slot_plan &slots = avx512_slots;

	VST_TARGET_AVX512 static constants make_constants() { return avx512_make_constants(); }

	VST_TARGET_AVX512 static std::size_t newlines(const char *p, std::size_t size, uint32_t base,
	    uint32_t *out, const constants &c)
	{
		// The last block is loaded masked: the bytes past the end are
		// never touched, not even read.
		const __mmask64 in = size == 64 ? ~__mmask64{0} : (__mmask64{1} << size) - 1;
		const uint64_t m = _mm512_mask_cmpeq_epi8_mask(in, _mm512_maskz_loadu_epi8(in, p),
		    c.newline);
		// Sixteen bytes at a time, each newline's offset packed to the
		// front.
		const __m512i at = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(base)),
		    _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
		std::size_t have = 0;
		for (unsigned q = 0; q < 4; q++) {
			const auto k = static_cast<__mmask16>(m >> (16 * q));
			_mm512_storeu_si512(out + have, _mm512_maskz_compress_epi32(k,
			    _mm512_add_epi32(at, _mm512_set1_epi32(static_cast<int>(16 * q)))));
			have += static_cast<std::size_t>(_mm_popcnt_u32(k));
		}
		return have;
	}

	template <reading_rule R>
	VST_TARGET_AVX512 static line_group convert(const char *behind, const uint32_t *e,
	    const constants &c)
	{
		return avx512_convert<R>(behind, e, c);
	}
};

} // namespace

// Whole blocks of 32 one-digit lines from the line start at p, while they
// last: the format's limit is made of them. The digits are the low bytes
// of the block's 16-bit words. Returns where it stopped.
VST_TARGET_AVX512 std::size_t avx512_one_digit_lines(const char *buf, std::size_t p,
    std::size_t len, int32_t *values, std::size_t *n, std::size_t limit)
{
	const __m512i newline = _mm512_set1_epi8('\n');
	const __m512i zero_char = _mm512_set1_epi8('0');
	const __m512i ten = _mm512_set1_epi8(10);
	std::size_t count = *n;
	while (len - p >= 64 && limit - count >= 32) {
		_mm_prefetch(buf + p + bulk_prefetch_ahead, _MM_HINT_T0);
		const __m512i raw = _mm512_loadu_si512(buf + p);
		const __m512i d = _mm512_sub_epi8(raw, zero_char);
		if (_mm512_cmpeq_epi8_mask(raw, newline) != one_digit_newlines ||
		    _mm512_cmplt_epu8_mask(d, ten) != one_digit_digits)
			break;
		// Masked forms with every bit set: GCC 12 takes the unmasked ones'
		// undefined pass-through for uninitialized.
		const __m256i digits = _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, d);
		_mm512_storeu_si512(values + count,
		    _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm256_castsi256_si128(digits)));
		_mm512_storeu_si512(values + count + 16,
		    _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm256_maskz_extracti32x4_epi32(0xF, digits, 1)));
		count += 32;
		p += 64;
	}
	*n = count;
	return p;
}

template <reading_rule R>
VST_TARGET_AVX512 VST_FLATTEN std::size_t avx512_lines(const char *buf, std::size_t pos,
    std::size_t len, int32_t *values, std::size_t *n, std::size_t limit)
{
	pos = avx512_one_digit_lines(buf, pos, len, values, n, limit);
	return wide_lines<avx512_width, R>(buf, pos, len, values, n, limit);
}

template std::size_t avx512_lines<rule_unit>(const char *, std::size_t, std::size_t, int32_t *,
    std::size_t *, std::size_t);
template std::size_t avx512_lines<rule_lines>(const char *, std::size_t, std::size_t, int32_t *,
    std::size_t *, std::size_t);

#endif // VST_X86_WIDE
