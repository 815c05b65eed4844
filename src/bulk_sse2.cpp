// The SSE2 bulk kernel, the x86-64 floor: one line at a time, its digits
// converted 16 bytes at once.
#include "bulk_x86.h"

#ifdef VST_X86_KERNELS

#include <bit>
#include <cstddef>
#include <cstdint>

#include "bulk_kernels.h"
#include "bulk_sse2.h"
#include "parse_int.h"

namespace {

// Loads reach this far ahead of a block's end.
constexpr std::size_t sse2_reach_ahead = 16;

} // namespace

// Newlines come 64 bytes at a time as a bit mask, so finding the next line
// never waits on the one before.
std::size_t sse2_lines(const char *buf, std::size_t pos, std::size_t len,
    int32_t *values, std::size_t *n, std::size_t limit)
{
	std::size_t count = *n;
	std::size_t s = pos;
	for (std::size_t block = pos; block + 64 + sse2_reach_ahead <= len; block += 64) {
		_mm_prefetch(buf + block + bulk_prefetch_ahead, _MM_HINT_T0);
		for (uint64_t newlines = byte_mask64(buf + block, '\n'); newlines != 0;
		     newlines &= newlines - 1) {
			const std::size_t e = block + static_cast<std::size_t>(std::countr_zero(newlines));
			const std::size_t chars = e - s;
			if (chars > read_unit + 1 || count + 2 > limit)
				goto stop;
			const bool neg = buf[s] == '-';
			// s always follows a newline, so an empty line has no CR.
			const bool cr = buf[e - 1] == '\r';
			const std::size_t k = chars - neg - cr;
			const uint32_t want = ((uint32_t{1} << (chars - cr)) - 1) & ~uint32_t{neg};
			if (k == 0 || k > 10 || (digit_mask16(buf + s) & want) != want)
				goto stop;
			const uint64_t magnitude = digits_value(buf + e - cr, k);
			if (magnitude > INT32_MAX)
				goto stop; // saturation, and INT32_MIN itself: rare
			const auto v = static_cast<int32_t>(magnitude);
			// The slot after is written unconditionally: cheaper than a
			// branch that one line in seven mispredicts, and the next
			// entry overwrites it while the line is still in cache.
			values[count] = neg ? -v : v;
			values[count + 1] = 0;
			count += 1 + (chars >= read_unit);
			s = e + 1;
		}
		// Thirteen or more characters without a newline: a long line,
		// which only the exact reads split right.
		if (block + 64 - s > read_unit + 1)
			break;
	}
stop:
	*n = count;
	return s;
}


#endif // VST_X86_KERNELS
