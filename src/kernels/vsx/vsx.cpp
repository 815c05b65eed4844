// The VSX bulk kernel: lines found 64 bytes at a time, then converted four
// at a time, as the NEON kernel does, in the instructions POWER8 has.
//
// Byte i of a register below is byte i as vperm counts them: the most
// significant first. Constants are written in that order, and the few
// instructions whose intrinsics GCC adjusts for a little-endian processor
// (vperm, vpermxor, the shifts by a register, the merges and packs) are
// written out as they are.
//
// Text comes in with lxvd2x alone: byte k of memory lands in register byte
// k ^ 7, each doubleword reversed. Wherever bytes are picked, the index
// says so, which saves the swap that a load in memory order costs.
//
// A chunk of up to chunk_blocks blocks is listed first. One vpermxor gives
// each byte a class from its two nibbles at once (digit, newline, minus,
// CR, or a value that stands for any other byte), one vperm the class of
// the byte before it, and a second vperm and a byte shift look the pair
// up: the byte is flagged when it is a newline or when the pair cannot
// occur inside a common line ('-' after anything but a newline, a CR not
// after a digit, a digit after a CR, any other byte...). A flagged byte
// that is not a newline ends a "line" of its own, which the conversion
// then finds bad: so the first bad line found is exactly the first line
// that is not common, and no byte is looked at twice. vbpermq takes the
// flags of 16 bytes at once; four of them make the block's 64-bit mask,
// the first byte in its top bit, and the start of the line after each
// flagged byte goes into an array.
//
// A group of four lines is then converted in one go, each line loaded as
// the 16 bytes from the newline in front of it. Two lookups gather, for
// every line, its first character, its last one and the byte that ends
// it: its sign, whether a CR comes before the end, and whether the end is
// a newline. Two lines share each register of their last eight digits,
// picked by one lookup whose index is the line's last digit less a
// constant, floored at 0 by a saturating subtraction: the bytes before the
// first digit all come from the newline in front of the line, and the
// newline and the minus sign are 0 once '0' is taken away, saturating. The
// two digits before those go, four lines at once, into a third register.
// Then multiplies and multiply-sums make pairs, fours and eights of
// digits, and the two leading digits add 10^8 times their value. Each line
// is checked: 1 to 10 digits, at most INT32_MAX, or 2^31 after a '-', and a
// newline at its end; the checks of a whole chunk are kept as maxima and
// tested once: a chunk with a bad line is undone and taken again one group
// at a time, up to that line.
//
// Runs of one-digit lines, the format's limit, go 32 lines to a block on a
// path of their own, and the last bytes of the buffer, where a block and
// the bytes after it do not fit, line by line through the plain test.
//
// The listing, the conversion of a chunk and the one-digit path are
// functions of their own: GCC keeps every loop's constants for the whole
// of a function, and with all of them at once the conversion's would no
// longer fit the 32 registers vector arithmetic takes its operands from.
#include "kernels/vsx/vsx_kernels.h"

#ifdef VST_VSX_KERNEL

#include <altivec.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/bulk_kernels.h"
#include "kernels/portable.h"

namespace {

using v8 = __vector unsigned char;
using v16 = __vector unsigned short;
using v32 = __vector unsigned int;
using s16 = __vector signed short;
using s32 = __vector signed int;

// ---- Registers in vperm's byte order, and the instructions whose
// intrinsics GCC adjusts for a little-endian processor.

struct bytes16 {
	uint8_t b[16]; // b[0] is the register's byte 0, its most significant
};

__attribute__((always_inline)) inline v8 in_register(const bytes16 &x)
{
	return v8{x.b[15], x.b[14], x.b[13], x.b[12], x.b[11], x.b[10], x.b[9], x.b[8], x.b[7],
	    x.b[6], x.b[5], x.b[4], x.b[3], x.b[2], x.b[1], x.b[0]};
}

__attribute__((always_inline)) inline v8 splat8(uint8_t x)
{
	return v8{x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x};
}

__attribute__((always_inline)) inline v32 splat32(uint32_t w)
{
	return v32{w, w, w, w};
}

// The 16 bytes at an address as the memory operand of an instruction
// written out: a vector, so that GCC forms the address from two registers
// where it can, and one that may be anywhere and alias anything.
using memory16 = v8 __attribute__((may_alias, aligned(1)));

// 16 bytes from p, byte k in register byte k ^ 7.
__attribute__((always_inline)) inline v8 load_swapped(const void *p)
{
	v8 r;
	asm("lxvd2x %x0,%y1" : "=v"(r) : "Z"(*static_cast<const memory16 *>(p)));
	return r;
}

// Four words from p, word i of memory in the register's word i.
__attribute__((always_inline)) inline v32 load_words(const uint32_t *p)
{
	v32 r;
	asm("lxvw4x %x0,%y1" : "=v"(r) : "Z"(*reinterpret_cast<const memory16 *>(p)));
	return r;
}

// Word i of the register to word i of memory at p.
// NOLINTNEXTLINE(readability-non-const-parameter): the instruction writes there
__attribute__((always_inline)) inline void store_words(int32_t *p, v32 v)
{
	asm("stxvw4x %x1,%y0" : "=Z"(*reinterpret_cast<memory16 *>(p)) : "wa"(v));
}

// Byte i: byte index[i] & 31 of a then b.
__attribute__((always_inline)) inline v8 perm(v8 a, v8 b, v8 index)
{
	v8 r;
	asm("vperm %0,%1,%2,%3" : "=v"(r) : "v"(a), "v"(b), "v"(index));
	return r;
}

// Byte i: high[its high nibble] ^ low[its low nibble].
__attribute__((always_inline)) inline v8 nibble_lookup(v8 high, v8 low, v8 x)
{
	v8 r;
	asm("vpermxor %0,%1,%2,%3" : "=v"(r) : "v"(high), "v"(low), "v"(x));
	return r;
}

// Byte i: a's byte i shifted right by by's byte i, mod 8.
__attribute__((always_inline)) inline v8 shift_bytes_right(v8 a, v8 by)
{
	v8 r;
	asm("vsrb %0,%1,%2" : "=v"(r) : "v"(a), "v"(by));
	return r;
}

// Halfwords of a shifted right by by's halfwords, mod 16: logically, or
// arithmetically.
__attribute__((always_inline)) inline v16 shift_halfwords_right(v16 a, v16 by)
{
	v16 r;
	asm("vsrh %0,%1,%2" : "=v"(r) : "v"(a), "v"(by));
	return r;
}

__attribute__((always_inline)) inline v16 shift_halfwords_right_signed(v16 a, v16 by)
{
	v16 r;
	asm("vsrah %0,%1,%2" : "=v"(r) : "v"(a), "v"(by));
	return r;
}

// Words of a shifted right by by's words, mod 32: logically, or
// arithmetically.
__attribute__((always_inline)) inline v32 shift_words_right(v32 a, v32 by)
{
	v32 r;
	asm("vsrw %0,%1,%2" : "=v"(r) : "v"(a), "v"(by));
	return r;
}

__attribute__((always_inline)) inline v32 shift_words_right_signed(v32 a, v32 by)
{
	v32 r;
	asm("vsraw %0,%1,%2" : "=v"(r) : "v"(a), "v"(by));
	return r;
}

// Bytes n to 15 of a, then 0 to n - 1.
template <int n>
__attribute__((always_inline)) inline v8 rotate_bytes(v8 a)
{
	v8 r;
	asm("vsldoi %0,%1,%1,%2" : "=v"(r) : "v"(a), "n"(n));
	return r;
}

// a | ~b.
__attribute__((always_inline)) inline v32 or_not(v32 a, v32 b)
{
	v32 r;
	asm("xxlorc %x0,%x1,%x2" : "=wa"(r) : "wa"(a), "wa"(b));
	return r;
}

// The bits of x that the 16 bytes of index number (0 is the top bit of
// byte 0; 128 and over give 0), index byte 0 first, in bits 15 to 0 of
// the register's first doubleword; the rest is 0.
__attribute__((always_inline)) inline v8 gather_bits(v8 x, v8 index)
{
	v8 r;
	asm("vbpermq %0,%1,%2" : "=v"(r) : "v"(x), "v"(index));
	return r;
}

// The register's first doubleword.
__attribute__((always_inline)) inline uint64_t first_doubleword(v8 x)
{
	uint64_t r;
	asm("mfvsrd %0,%x1" : "=r"(r) : "wa"(x));
	return r;
}

// a's first doubleword, then b's second.
__attribute__((always_inline)) inline v8 first_then_second(v8 a, v8 b)
{
	v8 r;
	asm("xxpermdi %x0,%x1,%x2,1" : "=v"(r) : "v"(a), "v"(b));
	return r;
}

// Words 0 of a and b, then words 1: the first two lanes of a register,
// each twice, when a and b are that register.
__attribute__((always_inline)) inline v8 merge_high_words(v8 a, v8 b)
{
	v8 r;
	asm("xxmrghw %x0,%x1,%x2" : "=v"(r) : "v"(a), "v"(b));
	return r;
}

// Words 2 of a and b, then words 3.
__attribute__((always_inline)) inline v8 merge_low_words(v8 a, v8 b)
{
	v8 r;
	asm("xxmrglw %x0,%x1,%x2" : "=v"(r) : "v"(a), "v"(b));
	return r;
}

// The low halves of a's words, then of b's.
__attribute__((always_inline)) inline v16 pack_words(v32 a, v32 b)
{
	v16 r;
	asm("vpkuwum %0,%1,%2" : "=v"(r) : "v"(a), "v"(b));
	return r;
}

// A value GCC takes for what it is, not for the load or the constant it
// came from: a value it can make again, it counts as free to spill, and
// when registers run short it reloads it inside a loop rather than keep
// it in one of the registers that a call must leave as it found them.
template <typename T>
__attribute__((always_inline)) inline T opaque(T v)
{
	asm volatile("" : "+v"(v));
	return v;
}

// ---- Listing.

// Byte classes, as vpermxor leaves them. Any other byte gets a value
// whose low five bits (all vperm looks at) are none of these four: 0, 5
// to 15, or 16 and over.
constexpr uint8_t digit_class = 1;
constexpr uint8_t newline_class = 2;
constexpr uint8_t minus_class = 3;
constexpr uint8_t cr_class = 4;

// The two nibble tables. The four classes come from the high nibbles 0, 2
// and 3 and the low ones of the digits, '\n' and '\r' (or '-'); any other
// nibble gives bit 4 or bits 5 and 4, so that with either one the value is
// 16 and over, and with both 32 (0 to vperm).
struct nibble_tables {
	bytes16 high;
	bytes16 low;
};

constexpr nibble_tables make_nibble_tables()
{
	nibble_tables t{};
	for (auto &b : t.high.b)
		b = 0x10;
	for (auto &b : t.low.b)
		b = 0x30;
	t.high.b[0x0] = 8;
	t.high.b[0x2] = 15;
	t.high.b[0x3] = 1;
	for (unsigned d = 0; d <= 9; d++)
		t.low.b[d] = 0;
	t.low.b[0xA] = 10; // '\n': 8 ^ 10
	t.low.b[0xD] = 12; // '\r': 8 ^ 12, '-': 15 ^ 12
	return t;
}

constexpr nibble_tables nibbles = make_nibble_tables();

constexpr uint8_t class_of(uint8_t byte)
{
	return static_cast<uint8_t>((nibbles.high.b[byte >> 4] ^ nibbles.low.b[byte & 15]) & 31);
}

constexpr bool classes_hold()
{
	for (unsigned x = 0; x < 256; x++) {
		const auto byte = static_cast<uint8_t>(x);
		const uint8_t want = byte >= '0' && byte <= '9' ? digit_class
		    : byte == '\n'                            ? newline_class
		    : byte == '-'                             ? minus_class
		    : byte == '\r'                            ? cr_class
		                                              : 0;
		const uint8_t c = class_of(byte);
		const bool is_class = c >= digit_class && c <= cr_class;
		if (want != 0 ? c != want : is_class)
			return false;
	}
	return true;
}
static_assert(classes_hold(), "every byte gets its class, and any other byte none of them");

// Bit p of flag_table[c] is set when a byte of class c may not follow one
// of class p: all bits for a newline, which is always flagged, and for
// any other byte. Indices 16 to 31 come from a register of ones.
constexpr bytes16 make_flag_table()
{
	bytes16 t{};
	for (auto &b : t.b)
		b = 0xFF;
	// The pairs a common line is made of, the byte before first.
	const uint8_t before[] = {newline_class, minus_class, digit_class, newline_class, digit_class};
	const uint8_t then[] = {digit_class, digit_class, digit_class, minus_class, cr_class};
	for (unsigned i = 0; i < sizeof before; i++)
		t.b[then[i]] = static_cast<uint8_t>(t.b[then[i]] & ~(1U << before[i]));
	return t;
}

// Register byte p holds memory byte p ^ 7: the byte before it is in
// register byte ((p ^ 7) - 1) ^ 7, or, for memory byte 0, in byte 8 of the
// register before (16 + 8).
constexpr bytes16 make_before_index()
{
	bytes16 t{};
	for (unsigned p = 0; p < 16; p++) {
		const unsigned k = p ^ 7;
		t.b[p] = static_cast<uint8_t>(k == 0 ? 16 + (15 ^ 7) : (k - 1) ^ 7);
	}
	return t;
}

// The flag of memory byte i is bit 0 (bit 7 in vbpermq's count) of
// register byte i ^ 7; index byte i asks for it, so that the mask has
// memory byte 0 in its top bit.
constexpr bytes16 make_flag_bits()
{
	bytes16 t{};
	for (unsigned i = 0; i < 16; i++)
		t.b[i] = static_cast<uint8_t>(8 * (i ^ 7) + 7);
	return t;
}

// The 16 bits of two registers' gather_bits side by side, from byte at
// on; everything else from byte 0 of the first, which is 0.
constexpr bytes16 make_join(unsigned at)
{
	bytes16 t{};
	t.b[at] = 6;
	t.b[at + 1] = 7;
	t.b[at + 2] = 16 + 6;
	t.b[at + 3] = 16 + 7;
	return t;
}

struct list_constants {
	v8 high;
	v8 low;
	v8 flags;
	v8 ones;
	v8 before;
	v8 bits;
	v8 join01;
	v8 join23;
};

__attribute__((always_inline)) inline list_constants make_list_constants()
{
	list_constants c;
	c.high = in_register(nibbles.high);
	c.low = in_register(nibbles.low);
	c.flags = in_register(make_flag_table());
	c.ones = splat8(0xFF);
	c.before = in_register(make_before_index());
	c.bits = in_register(make_flag_bits());
	c.join01 = in_register(make_join(0));
	c.join23 = in_register(make_join(4));
	return c;
}

// Bit 63 - i: byte i of the block at p is flagged. last holds the classes
// of the 16 bytes before, in the register order of a load; the chunk's
// first block gets newlines there, since a line starts at p.
__attribute__((always_inline)) inline uint64_t flagged_bytes(const uint8_t *p, v8 *last,
    const list_constants &k)
{
	v8 f[4];
	for (std::size_t r = 0; r < 4; r++) {
		const v8 c = nibble_lookup(k.high, k.low, load_swapped(p + 16 * r));
		const v8 before = perm(c, *last, k.before);
		*last = c;
		// Bit 0: the class before is not one this byte may follow.
		const v8 flag = shift_bytes_right(perm(k.flags, k.ones, c), before);
		f[r] = gather_bits(flag, k.bits);
	}
	return first_doubleword(perm(f[0], f[1], k.join01) | perm(f[2], f[3], k.join23));
}

// Blocks listed before their lines are converted: enough that the test of
// a chunk's checks, and the constants and saved registers of a chunk's
// conversion, cost little per line, few enough that the line starts stay in
// the first-level cache. A call starts with first_chunk_blocks and doubles
// them after each chunk without a bad line: when a line that is not common
// comes soon, as it does in a list where many are, the loader calls again
// right after it, and a long first chunk would be listed for nothing.
constexpr std::size_t chunk_blocks = 32;
constexpr std::size_t first_chunk_blocks = 8;
// The start of the chunk's first line, then one start after every flagged
// byte.
constexpr std::size_t starts_room = 64 * chunk_blocks + 1;
// A line's 16 bytes reach this far past the chunk's last block.
constexpr std::size_t reach_ahead = 16;

// Lists the flagged bytes of the blocks from p: starts[0] is 0, starts[j]
// the start of the line after the j-th flagged byte, from p. Returns the
// number of flagged bytes.
__attribute__((noinline)) std::size_t list_chunk(const uint8_t *p, std::size_t blocks,
    uint32_t *starts)
{
	// Not const: GCC leaves a const structure in memory.
	list_constants k = make_list_constants();
	v8 last = splat8(newline_class);
	// The last start written: a store that moves the pointer as it goes.
	uint32_t *out = starts;
	*out = 0;
	for (std::size_t b = 0; b < blocks; b++) {
		uint64_t m = flagged_bytes(p + 64 * b, &last, k);
		const auto after = static_cast<uint32_t>(64 * b + 1);
		while (m != 0) {
			const auto z = static_cast<unsigned>(__builtin_clzll(m));
			*++out = after + z;
			m &= ~((uint64_t{1} << 63) >> z);
		}
	}
	return static_cast<std::size_t>(out - starts);
}

// ---- Conversion.

// Line i's lane of the gather, bytes 0 to 3, before d (its characters plus
// one: the distance to the next start) is added to bytes 2 and 3 as 257
// times d in the low halfword: its first character twice (byte 1 of its
// 16, after the newline in front), its last one (byte d - 1) and the byte
// that ends it (byte d), from the first register of the pair for an even
// line, the second for an odd one. The -1 of an even line's byte 2
// borrows only until d is added.
constexpr uint32_t gather_lane(uint32_t i)
{
	const uint32_t h = 16 * (i & 1);
	return ((h + 1) << 24) + ((h + 1) << 16) + (((h - 1) << 8) & 0xFFFF) + h;
}

// The gather compared with '-', '-', '\r', '\n' in each lane.
constexpr bytes16 make_marks()
{
	bytes16 t{};
	for (std::size_t i = 0; i < 4; i++) {
		t.b[4 * i] = '-';
		t.b[4 * i + 1] = '-';
		t.b[4 * i + 2] = '\r';
		t.b[4 * i + 3] = '\n';
	}
	return t;
}

// Every byte of lane i from the low byte of lane i.
constexpr bytes16 make_lane_spread()
{
	bytes16 t{};
	for (unsigned i = 0; i < 16; i++)
		t.b[i] = static_cast<uint8_t>((i & ~3U) + 3);
	return t;
}

// Where a line's last eight digits come from, from dc = d less the CR
// (its last digit is byte dc - 1, after the newline in front): byte t of
// its eight, the last digit in t = 7, is byte dc - (8 - t), or the
// newline at 0 when that is below. Two lines to a register, the even one
// in bytes 0 to 7.
constexpr bytes16 make_low_back()
{
	bytes16 t{};
	for (unsigned i = 0; i < 16; i++)
		t.b[i] = static_cast<uint8_t>(8 - (i & 7));
	return t;
}

// Then the load's order, and the second register of the pair for bytes 8
// to 15: those indices are below 16, so the xor also sets bit 4.
constexpr bytes16 make_low_order()
{
	bytes16 t{};
	for (unsigned i = 0; i < 16; i++)
		t.b[i] = static_cast<uint8_t>(i < 8 ? 7 : 16 + 7);
	return t;
}

// The two digits before the last eight, in bytes 2 and 3 of a line's lane:
// bytes dc - 10 and dc - 9. Bytes 0 and 1 take the newline, which makes
// them 0.
constexpr bytes16 make_top_back()
{
	bytes16 t{};
	for (std::size_t i = 0; i < 4; i++) {
		t.b[4 * i] = 0xFF;
		t.b[4 * i + 1] = 0xFF;
		t.b[4 * i + 2] = 10;
		t.b[4 * i + 3] = 9;
	}
	return t;
}

constexpr bytes16 make_top_order()
{
	bytes16 t{};
	for (unsigned i = 0; i < 16; i++)
		t.b[i] = static_cast<uint8_t>(((i >> 2) & 1) != 0 ? 16 + 7 : 7);
	return t;
}

constexpr bytes16 bytes_of_words(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
	bytes16 t{};
	const uint32_t w[4] = {w0, w1, w2, w3};
	for (unsigned i = 0; i < 4; i++)
		for (unsigned b = 0; b < 4; b++)
			t.b[4 * i + b] = static_cast<uint8_t>(w[i] >> (24 - 8 * b));
	return t;
}

constexpr bytes16 bytes_of_splat(uint32_t w)
{
	return bytes_of_words(w, w, w, w);
}

// The group conversion's constants, loaded once a chunk from a table that
// GCC is not shown (see opaque), in three small structures: GCC keeps a
// structure of more than 16 vectors, or a const one, in memory, and loads
// each member again at every use.
struct gather_constants {
	v16 spread; // (0, 257): d added to bytes 2 and 3
	v16 gather; // gather_lane(i)
	v8 sevens;
	v8 marks;
	v32 ones;   // shifts by 31 (words) and 15 (halfwords); -1 weights
	v32 eleven;
};

struct digit_constants {
	v8 lanes; // make_lane_spread()
	v8 low_back;
	v8 low_order;
	v8 top_back;
	v8 top_order;
	v8 zero_char;
};

struct sum_constants {
	v16 tens;          // -246: 256 a + b to 10 a + b
	v16 eight;         // a halfword's high byte to its low one
	v16 hundreds;      // (100, 0): two pairs to four digits, with the second added
	v16 ten_thousands; // (10000, 1): two fours to eight digits
	v32 e8;
};

// The constants that no splat of an immediate makes, as load_swapped
// takes them.
enum group_row_index : unsigned {
	spread_row,
	gather_row,
	marks_row,
	lanes_row,
	low_back_row,
	low_order_row,
	top_back_row,
	top_order_row,
	zero_char_row,
	tens_row,
	hundreds_row,
	ten_thousands_row,
	e8_row,
	group_row_count,
};

struct group_table {
	alignas(16) uint8_t rows[group_row_count][16];
};

constexpr group_table make_group_table()
{
	bytes16 rows[group_row_count] = {};
	rows[spread_row] = bytes_of_splat(257);
	rows[gather_row] = bytes_of_words(gather_lane(0), gather_lane(1), gather_lane(2), gather_lane(3));
	rows[marks_row] = make_marks();
	rows[lanes_row] = make_lane_spread();
	rows[low_back_row] = make_low_back();
	rows[low_order_row] = make_low_order();
	rows[top_back_row] = make_top_back();
	rows[top_order_row] = make_top_order();
	rows[zero_char_row] = bytes_of_splat(0x30303030);
	rows[tens_row] = bytes_of_splat(0xFF0AFF0A);
	rows[hundreds_row] = bytes_of_splat(0x00640000);
	rows[ten_thousands_row] = bytes_of_splat(0x27100001);
	rows[e8_row] = bytes_of_splat(100000000);
	group_table t{};
	for (unsigned i = 0; i < group_row_count; i++)
		for (unsigned k = 0; k < 16; k++)
			t.rows[i][k] = rows[i].b[k ^ 7];
	return t;
}

alignas(16) constexpr group_table group_rows = make_group_table();

// Row i of the table.
__attribute__((always_inline)) inline v8 group_row(group_row_index i)
{
	return opaque(load_swapped(group_rows.rows[i]));
}

__attribute__((always_inline)) inline void make_group_constants(gather_constants *g,
    digit_constants *d, sum_constants *s)
{
	g->spread = reinterpret_cast<v16>(group_row(spread_row));
	g->gather = reinterpret_cast<v16>(group_row(gather_row));
	g->sevens = opaque(splat8(7));
	g->marks = group_row(marks_row);
	g->ones = opaque(splat32(0xFFFFFFFF));
	g->eleven = opaque(splat32(11));
	d->lanes = group_row(lanes_row);
	d->low_back = group_row(low_back_row);
	d->low_order = group_row(low_order_row);
	d->top_back = group_row(top_back_row);
	d->top_order = group_row(top_order_row);
	d->zero_char = group_row(zero_char_row);
	s->tens = reinterpret_cast<v16>(group_row(tens_row));
	s->eight = opaque(v16{8, 8, 8, 8, 8, 8, 8, 8});
	s->hundreds = reinterpret_cast<v16>(group_row(hundreds_row));
	s->ten_thousands = reinterpret_cast<v16>(group_row(ten_thousands_row));
	s->e8 = reinterpret_cast<v32>(group_row(e8_row));
}

// What a chunk's lines must not exceed, kept over its groups: 10 less the
// digits of each line (1 to 10 digits: at most 9, unsigned), its two
// leading digits of ten as a number (at most 21), and its magnitude less
// one after a '-' (at most INT32_MAX), with the top bit set when the line
// does not end with a newline.
struct checks {
	v32 digits;
	v32 top;
	v32 range;
};

__attribute__((always_inline)) inline checks no_checks()
{
	return {splat32(0), splat32(0), splat32(0)};
}

// Lanes of the lines that the checks find bad.
__attribute__((always_inline)) inline v32 bad_lanes(const checks &c)
{
	return reinterpret_cast<v32>(vec_cmpgt(c.digits, splat32(9))) |
	    reinterpret_cast<v32>(vec_cmpgt(c.top, splat32(21))) |
	    reinterpret_cast<v32>(vec_cmpgt(c.range, splat32(INT32_MAX)));
}

// Four lines converted: their entries, and their characters plus one.
struct group {
	v32 values;
	v32 d;
};

// Lines 0 to 3 start at in_front + 1 + starts[i], and line i ends just
// before line i + 1 starts.
__attribute__((always_inline)) inline group convert_group(const uint8_t *in_front,
    const uint32_t *starts, const gather_constants &kg, const digit_constants &kd,
    const sum_constants &ks, checks *c)
{
	const v32 d = load_words(starts + 1) - load_words(starts);
	const v8 w0 = load_swapped(in_front + starts[0]);
	const v8 w1 = load_swapped(in_front + starts[1]);
	const v8 w2 = load_swapped(in_front + starts[2]);
	const v8 w3 = load_swapped(in_front + starts[3]);
	// Each line's first character, last character and end, compared
	// with '-', '\r', '\n'. A line too long for its 16 bytes gets bytes
	// of another and fails on its length.
	const v8 at = reinterpret_cast<v8>(vec_mladd(reinterpret_cast<v16>(d), kg.spread, kg.gather)) ^
	    kg.sevens;
	const v8 marks = reinterpret_cast<v8>(
	    vec_cmpeq(first_then_second(perm(w0, w1, at), perm(w2, w3, at)), kg.marks));
	// Halfwords of 0xFFFF: a minus sign in the high one, a CR in the low
	// one. dc, d less the CR, in the low halfword. 11 less its two
	// halfwords, summed as signed (d less the CR and the sign: the digits
	// plus one), is 10 less the digits: 0 to 9 for 1 to 10 of them, and
	// over 9, unsigned, for any other number.
	const v16 sign_cr = shift_halfwords_right_signed(reinterpret_cast<v16>(marks),
	    reinterpret_cast<v16>(kg.ones));
	const v16 dc = reinterpret_cast<v16>(d) + sign_cr;
	const v32 digits_left = reinterpret_cast<v32>(vec_msum(reinterpret_cast<s16>(dc),
	    reinterpret_cast<s16>(kg.ones), reinterpret_cast<s32>(kg.eleven)));
	// Only dc's low byte is spread; a line of 256 characters or more is
	// caught by its length.
	const v8 each = perm(reinterpret_cast<v8>(dc), reinterpret_cast<v8>(dc), kd.lanes);
	const v8 low01 = perm(w0, w1, vec_subs(merge_high_words(each, each), kd.low_back) ^ kd.low_order);
	const v8 low23 = perm(w2, w3, vec_subs(merge_low_words(each, each), kd.low_back) ^ kd.low_order);
	const v8 top_at = vec_subs(each, kd.top_back) ^ kd.top_order;
	const v8 top_chars = first_then_second(perm(w0, w1, top_at), perm(w2, w3, top_at));
	// Digits to their values; the newline and the minus sign to 0.
	const v16 l01 = reinterpret_cast<v16>(vec_subs(low01, kd.zero_char));
	const v16 l23 = reinterpret_cast<v16>(vec_subs(low23, kd.zero_char));
	const v16 top_pair = reinterpret_cast<v16>(vec_subs(top_chars, kd.zero_char));
	// Pairs: 256 a + b less 246 a. Fours: 100 times the first pair, plus
	// the word itself, whose low half is the second pair and whose high
	// half the pack drops. Eights: 10000 times the first four and the
	// second, plus 10^8 times the two leading digits, a pair alone in the
	// low half of its word.
	const v16 p01 = vec_mladd(shift_halfwords_right(l01, ks.eight), ks.tens, l01);
	const v16 p23 = vec_mladd(shift_halfwords_right(l23, ks.eight), ks.tens, l23);
	const v32 top = reinterpret_cast<v32>(
	    vec_mladd(shift_halfwords_right(top_pair, ks.eight), ks.tens, top_pair));
	const v32 f01 = vec_msum(p01, ks.hundreds, reinterpret_cast<v32>(p01));
	const v32 f23 = vec_msum(p23, ks.hundreds, reinterpret_cast<v32>(p23));
	// Exact while top is at most 41; beyond 21, the line is out of range.
	const v32 magnitude = vec_msum(pack_words(f01, f23), ks.ten_thousands, top * ks.e8);
	// The sign, as a bit and as a mask of the lane; the newline's mark, in
	// byte 3 of a lane, moved to its top byte.
	const v32 neg_bit = shift_words_right(reinterpret_cast<v32>(marks), kg.ones);
	const v32 neg = shift_words_right_signed(reinterpret_cast<v32>(marks), kg.ones);
	const v32 newline = reinterpret_cast<v32>(rotate_bytes<3>(marks));
	c->digits = vec_max(c->digits, digits_left);
	c->top = vec_max(c->top, top);
	c->range = vec_max(c->range, or_not(vec_subs(magnitude, neg_bit), newline));
	return {(magnitude ^ neg) - neg, d};
}

// Under rule_unit, where four lines' entries go among 8 slots, for each
// combination of lines followed by an entry 0 (bit 3 - i: line i): the
// byte indices of two registers of four words, from the register of
// values, or bytes 0 and 1 of the register of d (which are 0: d is small)
// for a 0, stored so that load_swapped gives them in order; then, in byte
// 32, the bytes that makes.
struct slot_table {
	alignas(64) uint8_t rows[16][64];
};

constexpr slot_table make_slot_table()
{
	slot_table t{};
	for (unsigned e = 0; e < 16; e++) {
		uint8_t want[32] = {};
		unsigned k = 0;
		const uint8_t zero[4] = {16, 17, 16, 17};
		for (unsigned line = 0; line < 4; line++) {
			for (unsigned b = 0; b < 4; b++)
				want[k++] = static_cast<uint8_t>(4 * line + b);
			if ((e >> (3 - line)) & 1)
				for (unsigned b = 0; b < 4; b++)
					want[k++] = zero[b];
		}
		t.rows[e][32] = static_cast<uint8_t>(k);
		while (k < 32) {
			want[k] = zero[k & 3];
			k++;
		}
		for (unsigned i = 0; i < 32; i++)
			t.rows[e][i] = want[(i & ~15U) | ((i & 15) ^ 7)];
	}
	return t;
}

alignas(64) constexpr slot_table slots = make_slot_table();

// vbpermq's index for the top bit of each lane of a register, lane 0 in
// bit 3 of the result.
constexpr bytes16 make_lane_bits()
{
	bytes16 t{};
	for (unsigned i = 0; i < 12; i++)
		t.b[i] = 128;
	for (unsigned i = 0; i < 4; i++)
		t.b[12 + i] = static_cast<uint8_t>(32 * i);
	return t;
}

// Slots a group's store writes.
template <reading_rule R>
constexpr std::size_t group_width = R == rule_unit ? 8 : 4;

// The group's entries at to, zeros in the slots after them up to
// group_width; returns where the next group's go. eleven is 11 in every
// word.
template <reading_rule R>
__attribute__((always_inline)) inline int32_t *store_group(int32_t *to, const group &g,
    v32 eleven)
{
	static_assert(zero_from(rule_unit) == 11 && zero_from(rule_lines) > common_chars);
	if constexpr (R == rule_unit) {
		// A line of 11 characters or more (d of 12) is followed by an
		// entry 0.
		const v8 followed = reinterpret_cast<v8>(vec_cmpgt(g.d, eleven));
		const uint8_t *row =
		    slots.rows[first_doubleword(gather_bits(followed, in_register(make_lane_bits())))];
		const v8 v = reinterpret_cast<v8>(g.values);
		const v8 z = reinterpret_cast<v8>(g.d);
		store_words(to, reinterpret_cast<v32>(perm(v, z, load_swapped(row))));
		store_words(to + 4, reinterpret_cast<v32>(perm(v, z, load_swapped(row + 16))));
		return reinterpret_cast<int32_t *>(reinterpret_cast<char *>(to) + row[32]);
	} else {
		store_words(to, g.values);
		return to + 4;
	}
}

// The groups of a chunk at text, their entries stored from values + count
// on: returns the entries' number, and sets *bad when a line among them is
// not common.
template <reading_rule R>
__attribute__((noinline)) std::size_t convert_chunk(const uint8_t *text, const uint32_t *starts,
    std::size_t groups, int32_t *values, std::size_t count, bool *bad)
{
	gather_constants kg;
	digit_constants kd;
	sum_constants ks;
	make_group_constants(&kg, &kd, &ks);
	const uint8_t *const in_front = text - 1;
	checks c = no_checks();
	int32_t *to = values + count;
	for (std::size_t g = 0; g < groups; g++) {
		const group r = convert_group(in_front, starts + 4 * g, kg, kd, ks, &c);
		to = store_group<R>(to, r, kg.eleven);
	}
	*bad = !vec_all_eq(bad_lanes(c), splat32(0));
	return static_cast<std::size_t>(to - values);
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
__attribute__((noinline, cold)) stop retake_chunk(const uint8_t *text, const uint32_t *starts,
    std::size_t groups, int32_t *values, std::size_t count)
{
	gather_constants kg;
	digit_constants kd;
	sum_constants ks;
	make_group_constants(&kg, &kd, &ks);
	for (std::size_t g = 0; g < groups; g++) {
		const uint32_t *st = starts + 4 * g;
		// One group's checks are its lines' own.
		checks c = no_checks();
		const group r = convert_group(text - 1, st, kg, kd, ks, &c);
		const v32 over = bad_lanes(c);
		if (vec_all_eq(over, splat32(0))) {
			count = static_cast<std::size_t>(store_group<R>(values + count, r, kg.eleven) - values);
			continue;
		}
		alignas(16) int32_t bad[4];
		alignas(16) int32_t v[4];
		store_words(bad, over);
		store_words(v, r.values);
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
// last: once "0\n" is taken from every byte pair, each line's value is
// in its first byte. Returns where they stop.
__attribute__((noinline)) std::size_t one_digit_lines(const uint8_t *text, std::size_t s,
    std::size_t len, int32_t *values, std::size_t *n, std::size_t limit)
{
	// In the load's order: memory byte k, even for a digit, in register
	// byte k ^ 7, odd.
	bytes16 pattern_bytes{};
	bytes16 most_bytes{};
	bytes16 first_bytes{};
	bytes16 second_bytes{};
	for (unsigned p = 0; p < 16; p++) {
		pattern_bytes.b[p] = (p & 1) != 0 ? '0' : '\n';
		// A digit is at most 9 once '0' is taken away; a newline, 0.
		most_bytes.b[p] = (p & 1) != 0 ? 9 : 0;
		// Word j: three zeros (register byte 0, memory byte 7, a
		// newline) and line j's digit, memory byte 2 j.
		first_bytes.b[p] = static_cast<uint8_t>((p & 3) == 3 ? (2 * (p >> 2)) ^ 7 : 0);
		second_bytes.b[p] = static_cast<uint8_t>((p & 3) == 3 ? (2 * (4 + (p >> 2))) ^ 7 : 0);
	}
	const v8 pattern = in_register(pattern_bytes);
	const v8 first = in_register(first_bytes);
	const v8 second = in_register(second_bytes);
	const v8 most = in_register(most_bytes);
	std::size_t count = *n;
	while (len - s >= 64 && limit - count >= 32) {
		const uint8_t *p = text + s;
		const v8 d0 = load_swapped(p) - pattern;
		const v8 d1 = load_swapped(p + 16) - pattern;
		const v8 d2 = load_swapped(p + 32) - pattern;
		const v8 d3 = load_swapped(p + 48) - pattern;
		if (vec_any_gt(vec_max(vec_max(d0, d1), vec_max(d2, d3)), most))
			break;
		int32_t *to = values + count;
		const v8 d[4] = {d0, d1, d2, d3};
		for (std::size_t q = 0; q < 4; q++) {
			store_words(to + 8 * q, reinterpret_cast<v32>(perm(d[q], d[q], first)));
			store_words(to + 8 * q + 4, reinterpret_cast<v32>(perm(d[q], d[q], second)));
		}
		count += 32;
		s += 64;
	}
	*n = count;
	return s;
}

} // namespace

template <reading_rule R>
std::size_t vsx_lines(const char *buf, std::size_t pos, std::size_t len, int32_t *values,
    std::size_t *n, std::size_t limit)
{
	const auto *text = reinterpret_cast<const uint8_t *>(buf);
	constexpr std::size_t width = group_width<R>;
	std::size_t count = *n;
	std::size_t s = pos; // the first line not taken yet
	alignas(16) uint32_t starts[starts_room];
	std::size_t want = first_chunk_blocks;
	for (;;) {
		// A run of one-digit lines starts with two of them.
		if (len - s >= 64 && text[s + 1] == '\n' && text[s + 3] == '\n')
			s = one_digit_lines(text, s, len, values, &count, limit);
		if (len - s < 64 + reach_ahead)
			break;
		// Near limit, a group is taken to fill group_width slots, and no
		// more blocks are listed than hold as many groups of the longest
		// common lines. Under rule_unit most groups fill fewer, 5 or so:
		// the slots they leave go to the next chunks, and only the last
		// few to the line by line test.
		const std::size_t room = (limit - count) / width;
		if (room == 0)
			break;
		const std::size_t fit = (len - s - reach_ahead) / 64;
		const std::size_t room_blocks =
		    room >= chunk_blocks ? chunk_blocks : (room * 4 * (common_chars + 1) + 63) / 64;
		std::size_t blocks = fit < want ? fit : want;
		if (blocks > room_blocks)
			blocks = room_blocks;
		std::size_t groups = list_chunk(text + s, blocks, starts) / 4;
		if (groups > room)
			groups = room;
		if (groups == 0)
			break;
		const std::size_t first = count;
		bool bad = false;
		count = convert_chunk<R>(text + s, starts, groups, values, count, &bad);
		if (bad) {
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
		if (want < chunk_blocks)
			want *= 2;
	}
	// The last lines, too near the end for a block and its windows, and
	// the last entries before limit: the plain kernel's, line by line.
	*n = count;
	return plain_lines<R>(buf, s, len, values, n, limit);
}

template std::size_t vsx_lines<rule_unit>(const char *, std::size_t, std::size_t, int32_t *,
    std::size_t *, std::size_t);
template std::size_t vsx_lines<rule_lines>(const char *, std::size_t, std::size_t, int32_t *,
    std::size_t *, std::size_t);

#endif // VST_VSX_KERNEL
