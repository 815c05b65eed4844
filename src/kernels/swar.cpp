// The word kernel: a line at a time, 64-bit words at a time, in portable
// C++. The choice wherever no SIMD kernel is.
//
// Words are loaded little-endian on every processor (one byte-reversing
// load on a big-endian one), so that byte i of a word is always the i-th
// byte in memory and the tests below read the same either way. Each test is
// exact over the whole word: no borrow or carry crosses from one byte into
// the next where it could change a verdict.
//
// For a line that starts at s, with 16 bytes readable from there:
//
//   1. Two words give the newline: its offset e is the first zero byte of
//      the words xor "\n\n\n...". No newline within 13 bytes: too long.
//   2. The digits end at e, or at e - 1 before a '\r', and start after an
//      optional '-': r of them, 1 to 10.
//   3. The 16 bytes that end with the last digit come in as two words, the
//      bytes before the first digit masked off (a table by r), and every
//      byte kept must be a digit.
//   4. The low word's eight digits convert with three multiplies, the high
//      word's at most two by hand, and the magnitude is checked against the
//      int32 range for its sign.
//
// Every step is the same whatever the line's length: the only branches are
// the line's verdict and the loop's bounds.
#include "kernels/bulk_kernels.h"
#include "kernels/portable.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint64_t ones = 0x0101010101010101;
constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7F;
constexpr uint64_t high_nibbles = 0xF0F0F0F0F0F0F0F0;

inline uint64_t load_le64(const char *p)
{
	uint64_t v = 0;
	std::memcpy(&v, p, sizeof v);
	if constexpr (std::endian::native == std::endian::big)
		v = __builtin_bswap64(v);
	return v;
}

// In the processor's own order, for finding a byte: no reversal needed.
inline uint64_t load64(const char *p)
{
	uint64_t v = 0;
	std::memcpy(&v, p, sizeof v);
	return v;
}

// The index in memory of the first byte that zero_bytes marked in a word
// loaded in the processor's own order, 7 when none is: the lowest one on
// a little-endian processor, the highest on a big-endian one. The mark put
// on the last byte keeps the count defined.
inline std::size_t first_marked(uint64_t x)
{
	if constexpr (std::endian::native == std::endian::big) {
		return static_cast<std::size_t>(std::countl_zero(x | 1)) >> 3;
	} else {
		x |= uint64_t{1} << 63;
#if defined(__riscv) && !defined(__riscv_zbb)
		// No instruction counts zeros there (the base instruction set has
		// none): the lowest mark, alone, times a word whose byte k holds
		// 7 - k leaves its byte's index in the top byte.
		return static_cast<std::size_t>((((x & (0 - x)) >> 7) * 0x0001020304050607) >> 56);
#else
		return static_cast<std::size_t>(std::countr_zero(x)) >> 3;
#endif
	}
}

// 0x80 in every byte of x that is 0, and nothing else.
[[maybe_unused]] inline uint64_t zero_bytes(uint64_t x, uint64_t low7s = low7)
{
	return ~(((x & low7s) + low7s) | x | low7s);
}

// 0x80 in the first byte of x (loaded in the processor's own order) that
// is 0, if any: exactly, and maybe in bytes after it. On a little-endian
// processor the shorter test does: its borrow runs only towards the bytes
// after the first zero. On a big-endian one it runs towards the bytes
// before it, so the exact test is needed there.
inline uint64_t first_zero_byte(uint64_t x, uint64_t low7s)
{
	if constexpr (std::endian::native == std::endian::big)
		return zero_bytes(x, low7s);
	else
		return (x - ones) & ~x & ~low7s;
}

// Bytes of the low and the high word that hold a line's r digits: the top
// min(r, 8) bytes of the low word, the top r - 8 of the high one. Entries
// past 10 are never used: such lines are not common.
struct digit_masks {
	uint64_t low[16];
	uint64_t high[16];
};

// The top n bytes of a word set, n from 0 to 8.
constexpr uint64_t top_bytes(unsigned n)
{
	return n >= 8 ? ~uint64_t{0} : ~(~uint64_t{0} >> (8 * n));
}

constexpr digit_masks make_digit_masks()
{
	digit_masks m{};
	for (unsigned r = 0; r < 16; r++) {
		m.low[r] = top_bytes(r < 8 ? r : 8);
		m.high[r] = top_bytes(r > 8 ? r - 8 : 0);
	}
	return m;
}

constexpr digit_masks masks = make_digit_masks();

// Digits as their values, d = (bytes ^ "000...") & keep, are 0 to 9 in
// every byte and stay below 16 once 6 is added: any other byte has a high
// nibble one way or the other. A carry out of a byte only leaves one that
// has already failed. Nonzero when some byte of either word is no digit.
inline uint64_t not_digits(uint64_t a, uint64_t b, uint64_t sixes)
{
	return (a | (a + sixes) | b | (b + sixes)) & high_nibbles;
}

// A constant the compiler must take as it is, made once before the loop.
// GCC for s390x builds a 64-bit constant anew from two halves at every use
// and turns a multiply by one into a chain of shifts and adds: both run
// longer, in instructions, than a register holding it.
inline uint64_t kept(uint64_t c)
{
#if defined(__s390x__)
	__asm__("" : "+r"(c));
#endif
	return c;
}

// Eight digits, the first in byte 0, each 0 to 9 (leading zeros for
// fewer): their value, in three multiplies.
inline uint32_t eight_digits(uint64_t x)
{
	x = (x * kept(10 * 256 + 1)) >> 8;
	x = ((x & 0x00FF00FF00FF00FF) * kept(100 * 65536 + 1)) >> 16;
	return static_cast<uint32_t>(((x & 0x0000FFFF0000FFFF) * (10000 * (uint64_t{1} << 32) + 1)) >> 32);
}

// Four one-digit lines in a word: digits in the even bytes, newlines in the
// odd ones. x is the word xor "0\n0\n0\n0\n".
inline bool four_one_digit_lines(uint64_t x)
{
	return ((x & 0xFF00FF00FF00FF00) | ((x | (x + ones * 6)) & high_nibbles)) == 0;
}

// "0\n" four times, as a little-endian word.
constexpr uint64_t one_digit_pattern = 0x0A300A300A300A30;

// Whole words of four one-digit lines from the line start s, while they
// last: a run of them, which the format's limit is made of, goes at two
// bytes a line. Returns where it stopped.
std::size_t one_digit_lines(const char *buf, std::size_t s, std::size_t len, int32_t *values,
    std::size_t *n, std::size_t limit)
{
	std::size_t count = *n;
	while (len - s >= 8 && limit - count >= 4) {
		const uint64_t x = load_le64(buf + s) ^ one_digit_pattern;
		if (!four_one_digit_lines(x))
			break;
		values[count] = static_cast<int32_t>(x & 0xF);
		values[count + 1] = static_cast<int32_t>((x >> 16) & 0xF);
		values[count + 2] = static_cast<int32_t>((x >> 32) & 0xF);
		values[count + 3] = static_cast<int32_t>((x >> 48) & 0xF);
		count += 4;
		s += 8;
	}
	*n = count;
	return s;
}

} // namespace

template <reading_rule R>
std::size_t swar_lines(const char *buf, std::size_t pos, std::size_t len, int32_t *values,
    std::size_t *n, std::size_t limit)
{
	// Pointers, not indices: fewer values live across the loop, which a
	// processor with few registers would otherwise keep on the stack.
	const char *line = buf + pos;
	int32_t *out = values + *n;
	if (len - pos >= 16 && limit - *n >= 2) {
		const char *const last = buf + len - 16;    // 16 bytes readable up to here
		int32_t *const out_last = values + limit - 2; // room for two entries up to here
		const uint64_t newline = kept(ones * '\n');
		const uint64_t low7s = kept(low7);
		const uint64_t sixes = kept(ones * 6);
		do {
			const uint64_t w0 = load64(line);
			const uint64_t n0 = first_zero_byte(w0 ^ newline, low7s);
			const uint64_t n1 = first_zero_byte(load64(line + 8) ^ newline, low7s);
			// 15, too long, when neither word has one. Arithmetic, not a
			// choice: whether a line reaches the second word is as good
			// as random, and a branch on it would be mispredicted all the
			// time.
			const std::size_t in_first = first_marked(n0);
			const std::size_t in_second = 8 + first_marked(n1);
			const std::size_t second = 0 - static_cast<std::size_t>(n0 == 0);
			const std::size_t e = (in_first & ~second) | (in_second & second);
			// line[-1] ends the line before: never a CR.
			const std::size_t cr = line[static_cast<std::ptrdiff_t>(e) - 1] == '\r';
			const unsigned first_byte = std::endian::native == std::endian::big
			    ? static_cast<unsigned>(w0 >> 56) : static_cast<unsigned>(w0 & 0xFF);
			const std::size_t neg = first_byte == '-';
			const std::size_t end = e - cr;
			const std::size_t r = (end - neg) & 15;
			const uint64_t zeros = ones * '0';
			const uint64_t lo = (load_le64(line + end - 8) ^ zeros) & masks.low[r];
			const uint64_t hi = (load_le64(line + end - 16) ^ zeros) & masks.high[r];
			// At most two digits before the last eight, in the high
			// word's top bytes: one multiply makes them a number.
			const uint64_t top = (((hi >> 48) * kept(10 * 256 + 1)) >> 8) & 0xFF;
			const uint64_t magnitude = eight_digits(lo) + top * 100000000;
			// 1 to 10 digits (which also keeps e within common_chars: a
			// '-' and a CR are two more at most), digits all, in range.
			// The sign by arithmetic too: it is as random as the line.
			if (end - neg - 1 >= common_digits || not_digits(lo, hi, sixes) != 0 ||
			    magnitude > uint64_t{INT32_MAX} + neg)
				break;
			const uint32_t sign = 0U - static_cast<uint32_t>(neg);
			out[0] = static_cast<int32_t>((static_cast<uint32_t>(magnitude) ^ sign) - sign);
			out[1] = 0; // the entry 0, when the rule gives one
			out += 1 + zero_after(R, e);
			line += e + 1;
			// A one-digit line may start a run of them.
			if (e == 1) {
				std::size_t count = static_cast<std::size_t>(out - values);
				line = buf + one_digit_lines(buf, static_cast<std::size_t>(line - buf), len,
				    values, &count, limit);
				out = values + count;
			}
		} while (line <= last && out <= out_last);
	}
	// The last lines, too near the end for two words, byte by byte: kept
	// here, as the call to the plain kernel's loop counted 0.55 more
	// instructions per byte on s390x.
	auto s = static_cast<std::size_t>(line - buf);
	std::size_t count = static_cast<std::size_t>(out - values);
	std::size_t e = 0;
	int32_t v = 0;
	while (limit - count >= 2 && common_line(buf, s, len, &e, &v)) {
		values[count] = v;
		values[count + 1] = 0;
		count += 1 + zero_after(R, e - s);
		s = e + 1;
	}
	*n = count;
	return s;
}

template std::size_t swar_lines<rule_unit>(const char *, std::size_t, std::size_t, int32_t *,
    std::size_t *, std::size_t);
template std::size_t swar_lines<rule_lines>(const char *, std::size_t, std::size_t, int32_t *,
    std::size_t *, std::size_t);
