// The NEON bulk kernel: lines found 64 bytes at a time, then converted four
// at a time.
//
// A chunk of up to chunk_blocks blocks is listed first. Each block comes in
// with one de-interleaving load, so that byte 4 i + k is lane i of register
// k and the byte before any byte is a lane of a register already there.
// One table lookup gives each byte its class (digit, newline, minus, CR or
// other), a second one looks up each byte's class with the class of the
// byte before it: the byte is flagged when it is a newline or when the
// pair cannot occur inside a common line ('-' after anything but a
// newline, a CR not after a digit, a digit after a CR, any other byte...).
// A flagged byte that is not a newline ends a "line" of its own, which the
// conversion then finds bad: so the first bad line found is exactly the
// first line that is not common, and no byte is looked at twice. The flags
// become a 64-bit mask in four shift-inserts and a narrowing shift, and
// the start of the line after each flagged byte goes into an array.
//
// A group of four lines is then converted in one go, each line loaded as
// the 16 bytes from its first one. One lookup across the four registers
// gathers, for every line, its first character, the byte that ends it and
// its last character: its sign, whether it really ends with a newline, and
// whether a CR comes before that. One lookup per line moves its digits to
// the top of its register, the last one in byte 15, and clears the bytes
// before it; the minus sign becomes 0 once '0' is taken away. The high
// halves of the four registers, two lines to a register, give the last
// eight digits in multiply and pairwise-add steps, and bytes 6 and 7 of
// the four side by side the two digits before those. Each line is then
// checked: 1 to 10 digits, at most INT32_MAX, or 2^31 after a '-', and a
// newline at its end. The checks of a whole chunk are OR-ed and tested
// once: a chunk with a bad line is undone and taken again one group at a
// time, up to that line.
//
// Runs of one-digit lines, the format's limit, go 32 lines to a block on a
// path of their own, and the last bytes of the buffer, where a block and
// the bytes after it do not fit, line by line through the plain test.
#include "kernels/neon/neon_kernels.h"

#ifdef VST_NEON_KERNEL

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/bulk_kernels.h"
#include "kernels/portable.h"

#if defined(__aarch64__)
#include <arm_acle.h>
#endif

// Last: on 32-bit ARM it builds what follows for NEON, and nothing from
// another header may come after it, or a copy of an inline function built
// for NEON could be the one the program keeps.
#include "kernels/neon/neon_compat.h"

namespace {

// Byte classes, small enough that a byte's and its predecessor's fit one
// index: at << 3 | before.
constexpr uint8_t other_class = 0;
constexpr uint8_t digit_class = 1;
constexpr uint8_t newline_class = 2;
constexpr uint8_t minus_class = 3;
constexpr uint8_t cr_class = 4;

// Blocks listed before their lines are converted: enough that the test of
// a chunk's checks costs little per line, few enough that the line starts
// stay in the first-level cache.
constexpr std::size_t chunk_blocks = 8;
// The start of the chunk's first line, then one start after every flagged
// byte.
constexpr std::size_t starts_room = 64 * chunk_blocks + 1;
// A line's 16 bytes reach this far past the chunk's last block.
constexpr std::size_t reach_ahead = 16;

struct neon_tables {
	alignas(16) uint8_t classes[64];
	alignas(16) uint8_t pairs[48];
};

constexpr neon_tables make_tables()
{
	neon_tables t{};
	for (auto &c : t.classes)
		c = other_class;
	t.classes['\n'] = newline_class;
	t.classes['\r'] = cr_class;
	t.classes['-'] = minus_class;
	for (unsigned d = '0'; d <= '9'; d++)
		t.classes[d] = digit_class;
	for (auto &flag : t.pairs)
		flag = 0xFF;
	// The pairs a common line is made of, the byte before first; every
	// newline is flagged too.
	const uint8_t good[][2] = {{newline_class, digit_class}, {newline_class, minus_class},
	    {minus_class, digit_class}, {digit_class, digit_class}, {digit_class, cr_class}};
	for (const uint8_t *pair : good)
		t.pairs[pair[1] << 3 | pair[0]] = 0;
	return t;
}

constexpr neon_tables tables = make_tables();

// Under rule_unit, where four lines' entries go among 8 slots, for each
// combination of lines followed by an entry 0 (bit i: line i): byte
// indices into the register of their values, 0xFF for a 0; then, in byte
// 32, how many entries that makes.
struct slot_table {
	alignas(64) uint8_t rows[16][64];
};

constexpr slot_table make_slot_table()
{
	slot_table t{};
	for (unsigned e = 0; e < 16; e++) {
		unsigned k = 0;
		for (unsigned line = 0; line < 4; line++) {
			for (unsigned b = 0; b < 4; b++)
				t.rows[e][k++] = static_cast<uint8_t>(4 * line + b);
			if ((e >> line) & 1)
				for (unsigned b = 0; b < 4; b++)
					t.rows[e][k++] = 0xFF;
		}
		t.rows[e][32] = static_cast<uint8_t>(k / 4);
		while (k < 32)
			t.rows[e][k++] = 0xFF;
	}
	return t;
}

alignas(64) constexpr slot_table slots = make_slot_table();
constexpr const uint8_t (&slot_rows)[16][64] = slots.rows;

// Bit i: byte i of the block at p is flagged. last holds the classes of
// the block before, in its byte 4 i + 3 lanes; the chunk's first block
// gets newlines there, since a line starts at p.
__attribute__((always_inline)) inline uint64_t flagged_bytes(const uint8_t *p, uint8x16_t *last,
    const uint8x16x4_t &classes, const uint8x16x3_t &pairs)
{
	const uint8x16x4_t v = vld4q_u8(p);
	const uint8x16_t c0 = vqtbl4q_u8(classes, v.val[0]);
	const uint8x16_t c1 = vqtbl4q_u8(classes, v.val[1]);
	const uint8x16_t c2 = vqtbl4q_u8(classes, v.val[2]);
	const uint8x16_t c3 = vqtbl4q_u8(classes, v.val[3]);
	// The byte before byte 4 i is byte 4 i - 1: lane i - 1 of c3.
	const uint8x16_t before0 = vextq_u8(*last, c3, 15);
	*last = c3;
	const uint8x16_t f0 = vqtbl3q_u8(pairs, vsliq_n_u8(before0, c0, 3));
	const uint8x16_t f1 = vqtbl3q_u8(pairs, vsliq_n_u8(c0, c1, 3));
	const uint8x16_t f2 = vqtbl3q_u8(pairs, vsliq_n_u8(c1, c2, 3));
	const uint8x16_t f3 = vqtbl3q_u8(pairs, vsliq_n_u8(c2, c3, 3));
	// The four flags of lane i in its high nibble, byte 4 i at bit 4, and
	// copied to the low one; the narrowing shift then joins two lanes'
	// nibbles into each byte of the mask.
	uint8x16_t z = vsriq_n_u8(vsriq_n_u8(f3, f2, 1), vsriq_n_u8(f1, f0, 1), 2);
	z = vsriq_n_u8(z, z, 4);
	return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(z), 4)), 0);
}

// Lists the flagged bytes of the blocks from p: starts[0] is 0, starts[j]
// the start of the line after the j-th flagged byte, from p. Returns the
// number of flagged bytes.
__attribute__((always_inline)) inline std::size_t list_chunk(const uint8_t *p, std::size_t blocks,
    uint32_t *starts)
{
	const uint8x16x4_t classes = vld1q_u8_x4(tables.classes);
	const uint8x16x3_t pairs = vld1q_u8_x3(tables.pairs);
	uint8x16_t last = vdupq_n_u8(newline_class);
	uint32_t *out = starts;
	*out++ = 0;
	for (std::size_t b = 0; b < blocks; b++) {
		// Reversed, the next flag is the leading one: one clz a line.
		uint64_t r = __rbitll(flagged_bytes(p + 64 * b, &last, classes, pairs));
		const auto after = static_cast<uint32_t>(64 * b + 1);
		while (r != 0) {
			const auto z = static_cast<unsigned>(__builtin_clzll(r));
			*out++ = after + z;
			r &= ~((uint64_t{1} << 63) >> z);
		}
	}
	return static_cast<std::size_t>(out - starts) - 1;
}

// Four lines converted: their entries, which of them are not common (any
// bit in a lane), and each one's characters less one.
struct group {
	int32x4_t values;
	uint32x4_t bad;
	uint32x4_t chars_less_one;
};

// Line i's lane of the gather: bytes 16 i, 16 i + 1 and 16 i, before its
// characters less one are added to the second and the last; 0xFF in the
// third. A byte pushed below 0 borrows from one that is then still past
// the four registers.
constexpr uint32_t gather_lane(uint32_t i)
{
	return 16 * i + (16 * i + 1) * 0x100 + 0xFF * 0x10000 + 16 * i * 0x1000000;
}

// Keeps a constant in a register of its own: left alone, the compiler
// folds it into each use and makes it again there, every time round.
template <typename T>
__attribute__((always_inline)) inline T opaque(T v)
{
	asm("" : "+w"(v));
	return v;
}

// The group conversion's constants, made once a call.
struct group_constants {
	uint32x4_t spread;    // 0x01000100: a number added to bytes 1 and 3
	uint32x4_t gather;    // gather_lane(i)
	uint8x16_t marks;     // '-', '\n', anything, '\r', four times
	uint8x16_t align;     // byte j: j - 15
	uint8x16_t zero_char;
	uint16x8_t tens;      // 0x0A01: two digits a, b to 10 a + b, in the high byte
	uint16x8_t hundreds;  // (100, 1): two pairs to four digits
	uint32x4_t low16;
	uint32x4_t e4;
	uint32x4_t e8;
	uint32x4_t nine;
	uint32x4_t top_max;   // the two leading digits of a 10-digit line in range: at most 21
	uint32x4_t int_max;
	uint32x4_t row_bits;  // 64, 128, 256, 512: a row of slot_rows
};

__attribute__((always_inline)) inline group_constants make_group_constants()
{
	alignas(16) static constexpr uint32_t gather[4] = {gather_lane(0), gather_lane(1),
	    gather_lane(2), gather_lane(3)};
	alignas(16) static constexpr uint8_t align[16] = {0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
	    0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, 0x00};
	alignas(16) static constexpr uint32_t row_bits[4] = {64, 128, 256, 512};
	group_constants c;
	c.spread = opaque(vdupq_n_u32(0x01000100));
	c.gather = opaque(vld1q_u32(gather));
	c.marks = opaque(vreinterpretq_u8_u32(vdupq_n_u32(0x0D000A2D)));
	c.align = opaque(vld1q_u8(align));
	c.zero_char = opaque(vdupq_n_u8('0'));
	c.tens = opaque(vdupq_n_u16(0x0A01));
	c.hundreds = opaque(vreinterpretq_u16_u32(vdupq_n_u32(0x00010064)));
	c.low16 = opaque(vdupq_n_u32(0xFFFF));
	c.e4 = opaque(vdupq_n_u32(10000));
	c.e8 = opaque(vdupq_n_u32(100000000));
	c.nine = opaque(vdupq_n_u32(9));
	c.top_max = opaque(vdupq_n_u32(21));
	c.int_max = opaque(vdupq_n_u32(INT32_MAX));
	c.row_bits = opaque(vld1q_u32(row_bits));
	return c;
}

// Lines 0 to 3 start at text + starts[i], and line i ends just before
// line i + 1 starts.
__attribute__((always_inline)) inline group convert_group(const uint8_t *text,
    const uint32_t *starts, const group_constants &k)
{
	// Characters less one: the newline's offset less one, -1 for an
	// empty line. Every count below is kept that way, so that 9 bounds
	// both the digits and the lines that have an entry 0 after them.
	const uint32x4_t chars_less_one = vsubq_u32(vsubq_u32(vld1q_u32(starts + 1), vld1q_u32(starts)),
	    vdupq_n_u32(2));
	const uint8x16x4_t w = {{vld1q_u8(text + starts[0]), vld1q_u8(text + starts[1]),
	    vld1q_u8(text + starts[2]), vld1q_u8(text + starts[3])}};
	// Line i's lane, from its 16 bytes: byte 0 its first character, byte
	// 1 the byte that ends it, byte 3 its last character. A line too long
	// for its 16 bytes gets bytes of another and fails on its length.
	const uint32x4_t at = vmlaq_u32(k.gather, chars_less_one, k.spread);
	const int32x4_t marks = vreinterpretq_s32_u8(vceqq_u8(vqtbl4q_u8(w, vreinterpretq_u8_u32(at)),
	    k.marks));
	const uint32x4_t cr = vcltzq_s32(marks);
	const uint32x4_t neg = vcltzq_s32(vshlq_n_s32(marks, 24));
	const uint32x4_t no_newline = vcgezq_s32(vshlq_n_s32(marks, 16));
	// Where the last digit is, from the start: before the newline or the
	// CR.
	const uint8x16_t last_digit = vreinterpretq_u8_u32(vaddq_u32(chars_less_one, cr));
	// Byte j of line i's register: its byte j - 15 + last_digit, so that
	// its last digit is byte 15; 0 before its first character.
	const uint8x16_t o0 = vqtbl1q_u8(w.val[0], vaddq_u8(vdupq_laneq_u8(last_digit, 0), k.align));
	const uint8x16_t o1 = vqtbl1q_u8(w.val[1], vaddq_u8(vdupq_laneq_u8(last_digit, 4), k.align));
	const uint8x16_t o2 = vqtbl1q_u8(w.val[2], vaddq_u8(vdupq_laneq_u8(last_digit, 8), k.align));
	const uint8x16_t o3 = vqtbl1q_u8(w.val[3], vaddq_u8(vdupq_laneq_u8(last_digit, 12), k.align));
	// The last eight digits, bytes 8 to 15, two lines to a register. Each
	// 16-bit lane, two digits a and b, times 0x0A01 is 10 a + b in its
	// high byte; then pairs of pairs, then both fours of a line in its
	// 32-bit lane. The minus sign and the bytes before the line are 0
	// once '0' is taken away.
	const uint8x16_t lo01 = vqsubq_u8(vreinterpretq_u8_u64(vzip2q_u64(vreinterpretq_u64_u8(o0),
	                                      vreinterpretq_u64_u8(o1))), k.zero_char);
	const uint8x16_t lo23 = vqsubq_u8(vreinterpretq_u8_u64(vzip2q_u64(vreinterpretq_u64_u8(o2),
	                                      vreinterpretq_u64_u8(o3))), k.zero_char);
	const uint16x8_t pairs01 = vmulq_u16(vshrq_n_u16(vmulq_u16(vreinterpretq_u16_u8(lo01), k.tens), 8),
	    k.hundreds);
	const uint16x8_t pairs23 = vmulq_u16(vshrq_n_u16(vmulq_u16(vreinterpretq_u16_u8(lo23), k.tens), 8),
	    k.hundreds);
	const uint32x4_t fours = vreinterpretq_u32_u16(vpaddq_u16(pairs01, pairs23));
	const uint32x4_t low8 = vmlaq_u32(vshrq_n_u32(fours, 16), vandq_u32(fours, k.low16), k.e4);
	// The two digits before them, bytes 6 and 7 of each line: bytes 4 to 7
	// of the four lines side by side, the pair in the high 16 bits.
	const uint8x16_t high = vqsubq_u8(vreinterpretq_u8_u32(vuzp2q_u32(
	    vreinterpretq_u32_u64(vzip1q_u64(vreinterpretq_u64_u8(o0), vreinterpretq_u64_u8(o1))),
	    vreinterpretq_u32_u64(vzip1q_u64(vreinterpretq_u64_u8(o2), vreinterpretq_u64_u8(o3))))),
	    k.zero_char);
	const uint32x4_t top = vshrq_n_u32(vreinterpretq_u32_u16(vmulq_u16(vreinterpretq_u16_u8(high),
	    k.tens)), 24);
	// Exact when top is at most 21; beyond, the line is out of range.
	const uint32x4_t magnitude = vmlaq_u32(low8, top, k.e8);
	// Digits less one: characters less one, less the minus sign and the
	// CR; from 0 to 9 for 1 to 10 digits.
	uint32x4_t bad = vcgtq_u32(vaddq_u32(vreinterpretq_u32_u8(last_digit), neg), k.nine);
	bad = vorrq_u32(bad, vcgtq_u32(top, k.top_max));
	bad = vorrq_u32(bad, vcgtq_u32(magnitude, vsubq_u32(k.int_max, neg)));
	bad = vorrq_u32(bad, no_newline);
	group g;
	g.values = vreinterpretq_s32_u32(vsubq_u32(veorq_u32(magnitude, neg), neg));
	g.bad = bad;
	g.chars_less_one = chars_less_one;
	return g;
}

// Slots a group's store writes.
template <reading_rule R>
constexpr std::size_t group_width = R == rule_unit ? 8 : 4;

// The group's entries at to, zeros in the slots after them up to
// group_width; returns their number.
template <reading_rule R>
__attribute__((always_inline)) inline std::size_t store_group(int32_t *to, const group &g,
    const group_constants &k)
{
	static_assert(zero_from(rule_unit) == 11 && zero_from(rule_lines) > common_chars);
	if constexpr (R == rule_unit) {
		// A line of 11 characters or more is followed by an entry 0.
		const uint32x4_t zeroed = vcgtq_u32(g.chars_less_one, k.nine);
		const uint8_t *row = slot_rows[0] + vaddvq_u32(vandq_u32(zeroed, k.row_bits));
		const uint8x16_t v = vreinterpretq_u8_s32(g.values);
		const uint8x16x2_t at = vld1q_u8_x2(row);
		vst1q_u8_x2(reinterpret_cast<uint8_t *>(to), {{vqtbl1q_u8(v, at.val[0]), vqtbl1q_u8(v, at.val[1])}});
		return row[32];
	} else {
		vst1q_s32(to, g.values);
		return 4;
	}
}

// Where a chunk's conversion stopped: the first line not taken, and the
// entries stored.
struct stop {
	std::size_t at;
	std::size_t count;
};

// The lines of a chunk again, one group at a time, after a bad line showed
// up among them: the groups before the one that holds it, then its lines
// before it. Returns where the first line that is not common starts.
template <reading_rule R>
stop retake_chunk(const uint8_t *text, const uint32_t *starts, std::size_t groups,
    int32_t *values, std::size_t count)
{
	const group_constants k = make_group_constants();
	for (std::size_t g = 0; g < groups; g++) {
		const uint32_t *st = starts + 4 * g;
		const group r = convert_group(text, st, k);
		if (vmaxvq_u32(r.bad) == 0) {
			count += store_group<R>(values + count, r, k);
			continue;
		}
		alignas(16) uint32_t bad[4];
		alignas(16) int32_t v[4];
		vst1q_u32(bad, r.bad);
		vst1q_s32(v, r.values);
		std::size_t i = 0;
		for (; bad[i] == 0; i++) {
			values[count++] = v[i];
			if (zero_after(R, st[i + 1] - st[i] - 1))
				values[count++] = 0;
		}
		return {st[i], count};
	}
	// Not reached: the chunk had a bad line.
	return {starts[4 * groups], count};
}

// Whole blocks of 32 one-digit lines from the line start s, while they
// last: once "0\n" is taken from every byte pair, each 16-bit word of a
// block is a line's value. Returns where they stop.
__attribute__((always_inline)) inline std::size_t one_digit_lines(const uint8_t *text,
    std::size_t s, std::size_t len, int32_t *values, std::size_t *n, std::size_t limit)
{
	const uint8x16_t pattern = vreinterpretq_u8_u16(vdupq_n_u16(0x0A30));
	const uint8x16_t most = vreinterpretq_u8_u16(vdupq_n_u16(0x0009));
	std::size_t count = *n;
	while (len - s >= 64 && limit - count >= 32) {
		const uint8x16x4_t raw = vld1q_u8_x4(text + s);
		const uint8x16_t d0 = vsubq_u8(raw.val[0], pattern);
		const uint8x16_t d1 = vsubq_u8(raw.val[1], pattern);
		const uint8x16_t d2 = vsubq_u8(raw.val[2], pattern);
		const uint8x16_t d3 = vsubq_u8(raw.val[3], pattern);
		const uint8x16_t over = vorrq_u8(vorrq_u8(vcgtq_u8(d0, most), vcgtq_u8(d1, most)),
		    vorrq_u8(vcgtq_u8(d2, most), vcgtq_u8(d3, most)));
		if (vmaxvq_u32(vreinterpretq_u32_u8(over)) != 0)
			break;
		int32_t *to = values + count;
		const uint8x16_t d[4] = {d0, d1, d2, d3};
		for (unsigned q = 0; q < 4; q++) {
			const uint16x8_t w = vreinterpretq_u16_u8(d[q]);
			vst1q_s32(to + 8 * q, vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(w))));
			vst1q_s32(to + 8 * q + 4, vreinterpretq_s32_u32(vmovl_high_u16(w)));
		}
		count += 32;
		s += 64;
	}
	*n = count;
	return s;
}

} // namespace

template <reading_rule R>
std::size_t neon_lines(const char *buf, std::size_t pos, std::size_t len, int32_t *values,
    std::size_t *n, std::size_t limit)
{
	const auto *text = reinterpret_cast<const uint8_t *>(buf);
	constexpr std::size_t width = group_width<R>;
	const group_constants k = make_group_constants();
	std::size_t count = *n;
	std::size_t s = pos; // the first line not taken yet
	alignas(16) uint32_t starts[starts_room];
	for (;;) {
		s = one_digit_lines(text, s, len, values, &count, limit);
		if (len - s < 64 + reach_ahead)
			break;
		const std::size_t fit = (len - s - reach_ahead) / 64;
		const std::size_t blocks = fit < chunk_blocks ? fit : chunk_blocks;
		std::size_t groups = list_chunk(text + s, blocks, starts) / 4;
		const std::size_t room = (limit - count) / width;
		const bool short_of_room = groups > room;
		if (short_of_room)
			groups = room;
		if (groups == 0)
			break;
		const std::size_t first = count;
		uint32x4_t bad = vdupq_n_u32(0);
		for (std::size_t g = 0; g < groups; g++) {
			const group r = convert_group(text + s, starts + 4 * g, k);
			bad = vorrq_u32(bad, r.bad);
			count += store_group<R>(values + count, r, k);
		}
		if (vmaxvq_u32(bad) != 0) {
			// Undone: the slots written so far, the last group's from at
			// most count on, hold zeros again, and the chunk's lines are
			// taken exactly, up to the bad one.
			const std::size_t written = limit - count < width ? limit : count + width;
			std::memset(values + first, 0, (written - first) * sizeof *values);
			const stop at = retake_chunk<R>(text + s, starts, groups, values, first);
			*n = at.count;
			return s + at.at;
		}
		s += starts[4 * groups];
		if (short_of_room)
			break;
	}
	// The last lines, too near the end for a block and its windows, and
	// the last entries before limit: the plain kernel's, line by line.
	*n = count;
	return plain_lines<R>(buf, s, len, values, n, limit);
}

template std::size_t neon_lines<rule_unit>(const char *, std::size_t, std::size_t, int32_t *,
    std::size_t *, std::size_t);
template std::size_t neon_lines<rule_lines>(const char *, std::size_t, std::size_t, int32_t *,
    std::size_t *, std::size_t);

#endif // VST_NEON_KERNEL
