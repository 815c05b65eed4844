// The SSE2 bulk kernel, the x86-64 floor and found at start-up on 32-bit
// x86: one line at a time, its digits converted 16 bytes at once.
#include "kernels/x86/x86_kernels.h"

#ifdef VST_X86_KERNELS

#include <bit>
#include <cstddef>
#include <cstdint>

#include "kernels/bulk_kernels.h"
#include "kernels/x86/sse2.h"

namespace {

// Loads reach this far ahead of a block's end.
constexpr std::size_t sse2_reach_ahead = 16;

// Whole 16-byte blocks of eight one-digit lines from the line start at p,
// while they last: the format's limit is made of them. The digits are the
// low bytes of the block's 16-bit words. Returns where it stopped.
VST_TARGET_SSE2 std::size_t one_digit_lines(const char *buf, std::size_t p, std::size_t len, int32_t *values,
    std::size_t *n, std::size_t limit)
{
	const __m128i zero_char = _mm_set1_epi8('0');
	const __m128i newline = _mm_set1_epi8('\n');
	const __m128i nine = _mm_set1_epi8(9);
	const __m128i low_bytes = _mm_set1_epi16(0xFF);
	std::size_t count = *n;
	while (len - p >= 16 && limit - count >= 8) {
		const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + p));
		const __m128i d = _mm_sub_epi8(raw, zero_char);
		const int newlines = _mm_movemask_epi8(_mm_cmpeq_epi8(raw, newline));
		const int digits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d));
		if (newlines != 0xAAAA || digits != 0x5555)
			break;
		const __m128i words = _mm_and_si128(d, low_bytes);
		const __m128i zero = _mm_setzero_si128();
		_mm_storeu_si128(reinterpret_cast<__m128i *>(values + count), _mm_unpacklo_epi16(words, zero));
		_mm_storeu_si128(reinterpret_cast<__m128i *>(values + count + 4),
		    _mm_unpackhi_epi16(words, zero));
		count += 8;
		p += 16;
	}
	*n = count;
	return p;
}

} // namespace

// Newlines come 64 bytes at a time as a bit mask, so finding the next line
// never waits on the one before.
template <reading_rule R>
VST_TARGET_SSE2 std::size_t sse2_lines(const char *buf, std::size_t pos, std::size_t len,
    int32_t *values, std::size_t *n, std::size_t limit)
{
	pos = one_digit_lines(buf, pos, len, values, n, limit);
	std::size_t count = *n;
	std::size_t s = pos;
	for (std::size_t block = pos; block + 64 + sse2_reach_ahead <= len; block += 64) {
		_mm_prefetch(buf + block + bulk_prefetch_ahead, _MM_HINT_T0);
		for (uint64_t newlines = byte_mask64(buf + block, '\n'); newlines != 0;
		     newlines &= newlines - 1) {
			const std::size_t e = block + static_cast<std::size_t>(std::countr_zero(newlines));
			const std::size_t chars = e - s;
			if (chars > common_chars || count + 2 > limit)
				goto stop;
			const bool neg = buf[s] == '-';
			// s always follows a newline, so an empty line has no CR.
			const bool cr = buf[e - 1] == '\r';
			const std::size_t k = chars - neg - cr;
			const uint32_t want = ((uint32_t{1} << (chars - cr)) - 1) & ~uint32_t{neg};
			if (k == 0 || k > common_digits || (digit_mask16(buf + s) & want) != want)
				goto stop;
			const uint64_t magnitude = digits_value(buf + e - cr, k);
			if (magnitude > common_magnitude_max(neg))
				goto stop; // saturation: rare
			// The slot after is written unconditionally: cheaper than a
			// branch that one line in seven mispredicts, and the next
			// entry overwrites it while the line is still in cache.
			values[count] = common_value(neg, magnitude);
			values[count + 1] = 0;
			count += 1 + zero_after(R, chars);
			s = e + 1;
		}
		// More than a common line's characters without a newline: a long
		// line, which only the exact reads split right.
		if (block + 64 - s > common_chars)
			break;
	}
stop:
	*n = count;
	return s;
}

template std::size_t sse2_lines<rule_unit>(const char *, std::size_t, std::size_t, int32_t *,
    std::size_t *, std::size_t);
template std::size_t sse2_lines<rule_lines>(const char *, std::size_t, std::size_t, int32_t *,
    std::size_t *, std::size_t);


#endif // VST_X86_KERNELS
