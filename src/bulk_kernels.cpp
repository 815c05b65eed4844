/*
 * Scans text in 64-byte blocks through a newline bit mask: lines_sse2 turns common lines into
 * int32 entries until one is not common, and count_sse2 counts reads, 1 + c / 11 for a line of c
 * characters before its newline. The kernel table holds the one SSE2 entry.
 */
#include "bulk_kernels.h"

#include "block_masks.h"

#include <bit>
#include <cstdint>

namespace {

constexpr std::size_t reach_behind = 16;
constexpr std::size_t reach_ahead = 16;
constexpr std::size_t read_unit = 11;

std::size_t lines_sse2(const char *buf, std::size_t pos, std::size_t len,
    int32_t *values, std::size_t *count, std::size_t limit)
{
	// digits_value reads the 16 bytes before a line's end, which can reach 15 bytes before pos.
	if (pos < reach_behind)
		return pos;
	std::size_t n = *count;
	std::size_t s = pos;
	// Stopping 16 bytes short of len keeps the 16-byte loads from s inside the buffer.
	for (std::size_t block = pos; block + 64 + reach_ahead <= len; block += 64) {
		for (uint64_t newlines = byte_mask64(buf + block, '\n'); newlines != 0;
		     newlines &= newlines - 1) {
			const std::size_t e = block + static_cast<std::size_t>(std::countr_zero(newlines));
			const std::size_t chars = e - s;
			if (chars > 11 || n + 2 > limit)
				goto stop;
			const bool neg = buf[s] == '-';
			const bool cr = buf[e - 1] == '\r';
			const std::size_t k = chars - neg - cr;
			const uint32_t want = ((uint32_t{1} << (chars - cr)) - 1) & ~uint32_t{neg};
			if (k == 0 || k > 10 || (digit_mask16(buf + s) & want) != want)
				goto stop;
			const uint64_t magnitude = digits_value(buf + e - cr, k);
			if (magnitude > INT32_MAX)
				goto stop;
			const auto v = static_cast<int32_t>(magnitude);
			values[n] = neg ? -v : v;
			values[n + 1] = 0;
			// An 11-character line such as "-1234567890" takes two slots: its value, then the 0
			// stored above.
			n += 1 + (chars == 11);
			s = e + 1;
		}
		// More than 11 bytes since s without a newline means a long line, so the scan stops at its
		// start.
		if (block + 64 - s > 11)
			break;
	}
stop:
	*count = n;
	return s;
}

std::size_t count_sse2(const char *buf, std::size_t len)
{
	std::size_t reads = 0;
	std::size_t open = 0;
	std::size_t block = 0;
	for (; block + 64 <= len; block += 64) {
		const uint64_t newlines = byte_mask64(buf + block, '\n');
		if (newlines == 0) {
			open += 64;
			continue;
		}
		const auto first = static_cast<unsigned>(std::countr_zero(newlines));
		const auto last = static_cast<unsigned>(63 - std::countl_zero(newlines));
		const uint64_t x = ~newlines;
		const uint64_t two = x & (x >> 1);
		const uint64_t four = two & (two >> 2);
		// Bit i is set when bytes i to i + 10 of the block hold no newline.
		const uint64_t eleven = four & (four >> 4) & (two >> 8) & (x >> 10);
		const uint64_t inner = eleven & ~((uint64_t{2} << first) - 1) &
		    ((uint64_t{1} << last) - 1);
		const std::size_t head = open + first;
		// With no line of 22 or more characters, each line adds at most one read, so whole-block
		// counts replace the per-line loop.
		if (head < 2 * read_unit && (inner & (inner >> read_unit)) == 0) {
			reads += bit_count(newlines) + (head >= read_unit) +
			    bit_count(inner & ~(inner << 1));
		} else {
			std::size_t line = block - open;
			for (uint64_t m = newlines; m != 0; m &= m - 1) {
				const std::size_t e = block + static_cast<std::size_t>(std::countr_zero(m));
				reads += 1 + (e - line) / read_unit;
				line = e + 1;
			}
		}
		// The characters after the block's last newline become the next block's head.
		open = 63 - last;
	}
	std::size_t line = block - open;
	for (; block < len; block++) {
		if (buf[block] == '\n') {
			reads += 1 + (block - line) / read_unit;
			line = block + 1;
		}
	}
	return reads;
}

const bulk_kernel kernels[] = {{"sse2", lines_sse2, count_sse2, true}};

} // namespace

const bulk_kernel *bulk_kernel_list(std::size_t *count)
{
	*count = 1;
	return kernels;
}

const bulk_kernel *bulk_kernel_chosen()
{
	return &kernels[0];
}
