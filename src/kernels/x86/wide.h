// What the AVX2 and AVX-512BW bulk kernels share: the lane checks and the
// one driver that lists a few blocks' newlines, then converts their lines a
// group of four at a time. Included only by those two kernels' files, each
// of which inlines the driver under its own target.
#pragma once

#include "kernels/x86/x86_kernels.h"
#include "rule/reading_rule.h"

#ifdef VST_X86_WIDE

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

// Each line's last 16 bytes before its newline go into a lane, reversed, so
// that byte j of a lane is the j-th byte back from the newline; bit j of a
// lane's 16 bits in the masks below is that byte. A line of c characters is
// then bytes 0 to c - 1 of its lane and the newline before it byte c, since
// every line taken follows a newline.

// The newlines of the last, partial block, byte by byte.
VST_INLINE uint64_t tail_newlines(const char *p, std::size_t size)
{
	uint64_t mask = 0;
	for (std::size_t i = 0; i < size; i++)
		mask |= uint64_t{p[i] == '\n'} << i;
	return mask;
}

// Each lane's bytes that are newlines, digits, minus signs and CRs.
struct lane_masks {
	uint64_t newline;
	uint64_t digit;
	uint64_t minus;
	uint64_t cr;
};

struct lane_verdict {
	uint64_t bad;    // any bit in a lane: that line is not common
	uint64_t digits; // the line's digits
	uint64_t minus;  // bit 15 of a lane: the line is negative
	uint64_t line;   // the line's bytes; bit 10 of a lane: 11 characters
	uint64_t cr;     // bit 0 of a lane: the line ends in CR
};

// A block of one-digit lines from a line start: digits at the even bytes,
// newlines at the odd ones.
constexpr uint64_t one_digit_digits = 0x5555555555555555;
constexpr uint64_t one_digit_newlines = 0xAAAAAAAAAAAAAAAA;

constexpr uint64_t lane_bit0 = 0x0001000100010001;
constexpr uint64_t lane_bit10 = 0x0400040004000400;
constexpr uint64_t lane_bit15 = 0x8000800080008000;
constexpr uint64_t lane_below15 = 0x7FFF7FFF7FFF7FFF;
constexpr uint64_t lane_from11 = 0xF800F800F800F800;

VST_INLINE lane_verdict judge_lanes(const lane_masks &m)
{
	// The line is what lies below each lane's lowest newline. A lane with
	// none gets bit 15, which makes it too long and keeps the subtraction
	// from borrowing across lanes.
	const uint64_t stops = m.newline | lane_bit15;
	const uint64_t line = (stops - lane_bit0) & ~stops;
	// A CR may only end the line, a minus only start it, and nothing
	// fits from byte 11 on: the line would be too long.
	// Twelve fit only as a minus, ten digits and a CR: a minus at byte 11
	// where byte 0 is a CR (the digit count rules out the rest).
	const uint64_t starts_minus = m.minus & (m.newline >> 1);
	const uint64_t fits = ((m.digit | starts_minus) & ~lane_from11) | (m.cr & lane_bit0) |
	    (starts_minus & (m.cr & lane_bit0) << 11);
	const uint64_t digits = line & m.digit;
	// Adding 0x7FFF to a lane's 15 low bits carries into bit 15 unless
	// they are all clear.
	const uint64_t no_digit = ~(digits + lane_below15) & lane_bit15;
	// 11 characters that are all digits: byte 0 and byte 10 both digits.
	const uint64_t eleven_digits = digits & (m.digit << 10) & lane_bit10;
	lane_verdict v{};
	v.bad = (line & ~fits) | eleven_digits | no_digit;
	v.digits = digits;
	v.minus = ((line & m.minus) + lane_below15) & lane_bit15;
	v.line = line;
	v.cr = m.cr & lane_bit0;
	return v;
}

// Bit i of the result: bit 16 i + 10 of x, the lanes' 11-character flags
// side by side. One multiply puts each at bit 48 + i, with no carries.
VST_INLINE unsigned eleven_flags(uint64_t x)
{
	constexpr uint64_t gather = (uint64_t{1} << 48) | (uint64_t{1} << 33) |
	    (uint64_t{1} << 18) | (uint64_t{1} << 3);
	return static_cast<unsigned>((((x >> 10) & lane_bit0) * gather) >> 48) & 0xF;
}

// Where four lines' entries go among 8 slots, for each combination of
// 11-character lines: each line's value, then a 0 after an 11-character
// line; the slots after the last entry get 0 too. from[] names the dword of
// the wide register that holds each line's value, or one known to be 0.
struct slot_plan {
	alignas(32) int32_t from[16][8];
	unsigned count[16];
};

constexpr slot_plan make_slot_plan(int32_t l0, int32_t l1, int32_t l2, int32_t l3, int32_t zero)
{
	slot_plan p{};
	const int32_t where[4] = {l0, l1, l2, l3};
	for (unsigned e = 0; e < 16; e++) {
		unsigned k = 0;
		for (unsigned line = 0; line < 4; line++) {
			p.from[e][k++] = where[line];
			if ((e >> line) & 1)
				p.from[e][k++] = zero;
		}
		p.count[e] = k;
		while (k < 8)
			p.from[e][k++] = zero;
	}
	return p;
}

// A group converted: which lines are not common, which have 11
// characters, and the entries in their slots, zeros after.
struct line_group {
	uint64_t bad;    // any bit in lane i: line i is not common
	unsigned eleven; // bit i: line i has 11 characters
	__m256i out;
};

// Blocks whose newlines are listed before their lines are converted: enough
// to keep the loop over lines busy, few enough that an early stop wastes
// little.
constexpr std::size_t blocks_ahead = 4;
// Positions for blocks_ahead blocks, plus up to 3 left from the groups
// before and the 16 a block may write past its last, some always set: the
// leftovers are copied three at a time.
constexpr std::size_t positions_room = 64 * blocks_ahead + 3 + 16;
// Positions are counted from the call's first line in 32 bits: a call
// looks no further than this.
constexpr std::size_t span_max = std::size_t{1} << 30;

// The entries of a group whose lines are all common: 8 slots written, the
// ones past its entries with zeros, which later entries overwrite.
VST_TARGET_AVX2 inline void store_group(int32_t *to, const line_group &g)
{
	_mm256_storeu_si256(reinterpret_cast<__m256i *>(to), g.out);
}

// A group with a line that is not common: the lines before it are stored,
// exactly, and the start of the first one left is returned (start when it
// is the group's first line).
VST_TARGET_AVX2 inline std::size_t take_group_head(uint64_t bad, const line_group &g,
    const uint32_t *e, std::size_t pos, std::size_t start, int32_t *values, std::size_t *count)
{
	const unsigned good = static_cast<unsigned>(_tzcnt_u64(bad)) / 16;
	const auto slots = static_cast<int>(good + static_cast<unsigned>(_mm_popcnt_u32(g.eleven & ((1U << good) - 1))));
	const __m256i store = _mm256_cmpgt_epi32(_mm256_set1_epi32(slots),
	    _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
	_mm256_maskstore_epi32(values + *count, store, g.out);
	*count += static_cast<std::size_t>(slots);
	return good > 0 ? pos + e[good - 1] + 1 : start;
}

// Where group g's first line starts: after the newline before it, or where
// the first line not taken yet starts.
VST_INLINE std::size_t group_start(const uint32_t *ends, std::size_t g, std::size_t pos,
    std::size_t first)
{
	return g > 0 ? pos + ends[4 * g - 1] + 1 : first;
}

// Lanes past the last real line of a padded group, marked as failing.
constexpr uint64_t past_lines(std::size_t lines)
{
	return lines >= 4 ? 0 : ~uint64_t{0} << (16 * lines);
}

// The one driver of the wide kernels, written once: it lists the newlines
// of a few blocks, then converts their lines a group at a time until a line
// is not common, the storage runs short or the buffer ends. W is a width:
//
//   W::constants          made once a call, outside the loops
//   W::newlines(p, size, base, out, c)
//                         the offsets (base + i) of the newlines in the
//                         block [p, p + size), size <= 64, into out; may
//                         write up to 16 past them; returns their number
//   W::convert<R>(behind, e, c)
//                         the group whose newlines are at behind + e[i] + 16,
//                         its entries by the reading rule R
//   W::slots              where the group's entries go
//
// The driver holds no vector of its own: each width's functions are
// inlined into it where it is instantiated, under that width's target.
template <typename W, reading_rule R>
inline std::size_t wide_lines(const char *buf, std::size_t pos, std::size_t len,
    int32_t *values, std::size_t *n, std::size_t limit)
{
	if (len - pos > span_max)
		len = pos + span_max;
	const typename W::constants c = W::make_constants();
	// Newlines as offsets from pos; the bytes before one start 16 before.
	const char *const behind = buf + pos - 16;
	std::size_t count = *n;
	std::size_t s = pos; // the first line not taken yet
	uint32_t ends[positions_room];
	std::size_t have = 0;
	std::size_t block = pos;
	for (;;) {
		for (std::size_t b = 0; b < blocks_ahead && block < len; b++, block += 64) {
			_mm_prefetch(buf + block + bulk_prefetch_ahead, _MM_HINT_T0);
			const std::size_t size = len - block < 64 ? len - block : 64;
			have += W::newlines(buf + block, size, static_cast<uint32_t>(block - pos),
			    ends + have, c);
		}
		// The three after the last are always set.
		ends[have] = ends[have + 1] = ends[have + 2] = 0;
		const bool last = block >= len;
		const std::size_t groups = last ? (have + 3) / 4 : have / 4;
		// The last lines, fewer than four, make a group padded with
		// copies of the last of them.
		for (std::size_t i = have; i < 4 * groups; i++)
			ends[i] = ends[have - 1];
		std::size_t room = 0; // groups that surely fit, 8 slots each
		for (std::size_t g = 0; g < groups; g++) {
			const uint32_t *e = ends + 4 * g;
			if (g == room) {
				room = g + (count + 8 <= limit ? (limit - count) / 8 : 0);
				if (g == room) {
					s = group_start(ends, g, pos, s);
					goto stop;
				}
			}
			const line_group r = W::template convert<R>(behind, e, c);
			const uint64_t bad = r.bad | past_lines(have - 4 * g);
			if (bad != 0) {
				s = take_group_head(bad, r, e, pos, group_start(ends, g, pos, s), values, &count);
				goto stop;
			}
			// A plain store: a masked one here halves the speed.
			store_group(values + count, r);
			count += W::slots.count[r.eleven];
		}
		if (groups > 0)
			s = pos + ends[4 * groups - 1] + 1;
		if (last)
			break;
		// Up to three lines left over start the next blocks: three are
		// copied whatever their number, without a branch.
		for (std::size_t k = 0; k < 3; k++)
			ends[k] = ends[4 * groups + k];
		have -= 4 * groups;
	}
stop:
	*n = count;
	return s;
}

#endif // VST_X86_WIDE
