// The AVX2 bulk kernel: a group of four lines in two 256-bit registers,
// two lines in each.
#include "kernels/x86/x86_kernels.h"

#ifdef VST_X86_WIDE

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

#include "kernels/x86/wide.h"

namespace {

// The 16 bytes before each of two newlines, behind + e0 + 16 and behind +
// e1 + 16.
VST_TARGET_AVX2 VST_INLINE __m256i avx2_two_lines(const char *behind, uint32_t e0, uint32_t e1)
{
	const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(behind + e0));
	const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(behind + e1));
	return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

VST_TARGET_AVX2 VST_INLINE uint64_t avx2_mask(__m256i lo, __m256i hi)
{
	return static_cast<uint32_t>(_mm256_movemask_epi8(lo)) |
	    uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(hi))} << 32;
}

// A 64-bit mask back to bytes: 0xFF where the bit is set; half 0 gives
// bits 0 to 31, half 1 bits 32 to 63.
VST_TARGET_AVX2 VST_INLINE __m256i avx2_bytes(__m256i spread, int half)
{
	const __m256i pick = half == 0
	    ? _mm256_setr_epi64x(0, 0x0101010101010101, 0x0202020202020202, 0x0303030303030303)
	    : _mm256_setr_epi64x(0x0404040404040404, 0x0505050505050505, 0x0606060606060606,
	          0x0707070707070707);
	const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201));
	return _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(spread, pick), bit), bit);
}

// Each lane's digits, reversed and one per byte, to its magnitude in both
// of the lane's quadwords: pairs, then fours, so that dwords 0 to 3 hold
// digits 0-3, 4-7, 8-11 and 12-15 (ignored: byte 15 may hold anything);
// two multiplies weigh them by 1, 10^4, 10^8 and 0 in 64 bits, and the
// lane's two quadwords are added.
VST_TARGET_AVX2 VST_INLINE __m256i avx2_magnitude(__m256i digits)
{
	const __m256i fours = _mm256_madd_epi16(_mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x0A01)),
	    _mm256_set1_epi32(0x00640001));
	const __m256i even = _mm256_mul_epu32(fours, _mm256_setr_epi64x(1, 100000000, 1, 100000000));
	const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(fours, 32),
	    _mm256_setr_epi64x(10000, 0, 10000, 0));
	const __m256i halves = _mm256_add_epi64(even, odd);
	return _mm256_add_epi64(halves, _mm256_shuffle_epi32(halves, _MM_SHUFFLE(1, 0, 3, 2)));
}

// Every line's newline position in a block, written 12 at a time whether
// there are that many or not (out has room), so that the usual block needs
// no branch. Returns how many there are. The BMI forms, defined for 0 and
// opaque to the compiler, keep it from branching out once the mask runs
// dry, which costs a misprediction a block.
VST_TARGET_AVX2 VST_INLINE std::size_t newline_positions(uint32_t *out, uint64_t m,
    uint32_t base)
{
	const auto count = static_cast<std::size_t>(_mm_popcnt_u64(m));
	for (std::size_t i = 0; i < 12; i++) {
		out[i] = base + static_cast<uint32_t>(_tzcnt_u64(m));
		m = _blsr_u64(m);
	}
	for (std::size_t i = 12; m != 0; i++) {
		out[i] = base + static_cast<uint32_t>(_tzcnt_u64(m));
		m = _blsr_u64(m);
	}
	return count;
}

// Line i's value is dword {0, 4, 1, 5}[i] once the two halves are
// interleaved; dword 2 is line 0's high half, 0 when line 0 is taken.
constexpr slot_plan avx2_slots = make_slot_plan(0, 4, 1, 5, 2);

template <reading_rule R>
VST_TARGET_AVX2 VST_INLINE line_group avx2_convert(const char *behind, const uint32_t *e)
{
	const __m256i reverse = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
	    1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
	const __m256i newline = _mm256_set1_epi8('\n');
	// Lines 0 and 1 in lo, 2 and 3 in hi, each lane reversed.
	const __m256i lo = _mm256_shuffle_epi8(avx2_two_lines(behind, e[0], e[1]), reverse);
	const __m256i hi = _mm256_shuffle_epi8(avx2_two_lines(behind, e[2], e[3]), reverse);
	const __m256i cr_lo = _mm256_cmpeq_epi8(lo, _mm256_set1_epi8('\r'));
	const __m256i cr_hi = _mm256_cmpeq_epi8(hi, _mm256_set1_epi8('\r'));
	// Digits are the bytes that land on 118..127 once 0x46 is added: the
	// only signed range that needs one compare.
	const __m256i shift = _mm256_set1_epi8(0x46);
	const __m256i floor = _mm256_set1_epi8(0x75);
	lane_masks lm{};
	lm.newline = avx2_mask(_mm256_cmpeq_epi8(lo, newline), _mm256_cmpeq_epi8(hi, newline));
	lm.digit = avx2_mask(_mm256_cmpgt_epi8(_mm256_add_epi8(lo, shift), floor),
	    _mm256_cmpgt_epi8(_mm256_add_epi8(hi, shift), floor));
	lm.minus = avx2_mask(_mm256_cmpeq_epi8(lo, _mm256_set1_epi8('-')),
	    _mm256_cmpeq_epi8(hi, _mm256_set1_epi8('-')));
	lm.cr = avx2_mask(cr_lo, cr_hi);
	const lane_verdict v = judge_lanes(lm);

	// The digits kept, the sign riding in byte 15, which the conversion
	// ignores.
	const __m256i spread = _mm256_set1_epi64x(static_cast<long long>(v.digits | v.minus));
	const __m256i keep_lo = avx2_bytes(spread, 0);
	const __m256i keep_hi = avx2_bytes(spread, 1);
	const __m256i zero_char = _mm256_set1_epi8('0');
	__m256i x_lo = _mm256_and_si256(_mm256_sub_epi8(lo, zero_char), keep_lo);
	__m256i x_hi = _mm256_and_si256(_mm256_sub_epi8(hi, zero_char), keep_hi);
	// A line that ends in CR has its last digit in byte 1. A file has CRs
	// on every line or on none: the branch holds.
	if (__builtin_expect(v.cr != 0, 0)) {
		const __m256i byte0 = _mm256_setzero_si256();
		x_lo = _mm256_blendv_epi8(x_lo, _mm256_bsrli_epi128(x_lo, 1), _mm256_shuffle_epi8(cr_lo, byte0));
		x_hi = _mm256_blendv_epi8(x_hi, _mm256_bsrli_epi128(x_hi, 1), _mm256_shuffle_epi8(cr_hi, byte0));
	}
	__m256i m_lo = avx2_magnitude(x_lo);
	__m256i m_hi = avx2_magnitude(x_hi);
	// All ones in a negative line's lane, which lets its magnitude reach
	// 2^31: INT32_MAX less -1.
	const __m256i byte15 = _mm256_set1_epi8(15);
	const __m256i sign_lo = _mm256_shuffle_epi8(keep_lo, byte15);
	const __m256i sign_hi = _mm256_shuffle_epi8(keep_hi, byte15);
	const __m256i int_max = _mm256_set1_epi64x(INT32_MAX);
	const uint64_t too_big = avx2_mask(_mm256_cmpgt_epi64(m_lo, _mm256_sub_epi64(int_max, sign_lo)),
	    _mm256_cmpgt_epi64(m_hi, _mm256_sub_epi64(int_max, sign_hi)));
	m_lo = _mm256_sub_epi32(_mm256_xor_si256(m_lo, sign_lo), sign_lo);
	m_hi = _mm256_sub_epi32(_mm256_xor_si256(m_hi, sign_hi), sign_hi);

	line_group g{};
	g.bad = v.bad | too_big;
	g.eleven = R == rule_unit ? eleven_flags(v.line) : 0;
	const __m256i from = _mm256_load_si256(reinterpret_cast<const __m256i *>(avx2_slots.from[g.eleven]));
	g.out = _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi32(m_lo, m_hi), from);
	return g;
}

struct avx2_width {
	struct constants {};
	static constexpr const slot_plan &slots = avx2_slots;

	static constants make_constants() { return {}; }

	VST_TARGET_AVX2 static std::size_t newlines(const char *p, std::size_t size, uint32_t base,
	    uint32_t *out, const constants & /*c*/)
	{
		uint64_t m = 0;
		if (size == 64) {
			const auto *v = reinterpret_cast<const __m256i *>(p);
			const __m256i newline = _mm256_set1_epi8('\n');
			m = avx2_mask(_mm256_cmpeq_epi8(_mm256_loadu_si256(v), newline),
			    _mm256_cmpeq_epi8(_mm256_loadu_si256(v + 1), newline));
		} else {
			m = tail_newlines(p, size);
		}
		return newline_positions(out, m, base);
	}

	template <reading_rule R>
	VST_TARGET_AVX2 static line_group convert(const char *behind, const uint32_t *e,
	    const constants & /*c*/)
	{
		return avx2_convert<R>(behind, e);
	}
};

// Whole half-blocks of 16 one-digit lines from the line start at p, while
// they last: the format's limit is made of them. Returns where it stopped.
VST_TARGET_AVX2 std::size_t avx2_one_digit_lines(const char *buf, std::size_t p,
    std::size_t len, int32_t *values, std::size_t *n, std::size_t limit)
{
	const __m256i newline = _mm256_set1_epi8('\n');
	const __m256i zero_char = _mm256_set1_epi8('0');
	const __m256i nine = _mm256_set1_epi8(9);
	// Each lane's even bytes, the digits, to its front.
	const __m256i evens = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1,
	    -1, 0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
	std::size_t count = *n;
	while (len - p >= 32 && limit - count >= 16) {
		_mm_prefetch(buf + p + bulk_prefetch_ahead, _MM_HINT_T0);
		const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(buf + p));
		const __m256i d = _mm256_sub_epi8(raw, zero_char);
		const auto newlines = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(raw, newline)));
		const auto digits = static_cast<uint32_t>(_mm256_movemask_epi8(
		    _mm256_cmpeq_epi8(_mm256_min_epu8(d, nine), d)));
		if (newlines != static_cast<uint32_t>(one_digit_newlines) ||
		    digits != static_cast<uint32_t>(one_digit_digits))
			break;
		const __m256i packed = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(d, evens), 0x08);
		_mm256_storeu_si256(reinterpret_cast<__m256i *>(values + count),
		    _mm256_cvtepu8_epi32(_mm256_castsi256_si128(packed)));
		_mm256_storeu_si256(reinterpret_cast<__m256i *>(values + count + 8),
		    _mm256_cvtepu8_epi32(_mm_srli_si128(_mm256_castsi256_si128(packed), 8)));
		count += 16;
		p += 32;
	}
	*n = count;
	return p;
}

} // namespace

template <reading_rule R>
VST_TARGET_AVX2 VST_FLATTEN std::size_t avx2_lines(const char *buf, std::size_t pos,
    std::size_t len, int32_t *values, std::size_t *n, std::size_t limit)
{
	pos = avx2_one_digit_lines(buf, pos, len, values, n, limit);
	return wide_lines<avx2_width, R>(buf, pos, len, values, n, limit);
}

template std::size_t avx2_lines<rule_unit>(const char *, std::size_t, std::size_t, int32_t *,
    std::size_t *, std::size_t);
template std::size_t avx2_lines<rule_lines>(const char *, std::size_t, std::size_t, int32_t *,
    std::size_t *, std::size_t);

#endif // VST_X86_WIDE
