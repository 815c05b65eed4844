// How a list file is read: its two rules, and the few facts that every bulk
// kernel and the exact reads derive from them. Nothing else states them.
//
// A list file is lines, each ended by '\n' (a '\r' alone ends none). Its
// first read is the count of entries, every read after it one entry, parsed
// by atoi's rules and saturated at the int32_t bounds (parse_int.h).
#pragma once

#include <cstddef>
#include <cstdint>

// What a read is.
//
//   rule_unit   The default, and the tool's historical rule: a read is what
//               fgets takes into a 12-byte buffer, bytes up to and including
//               the next newline but at most read_unit of them. What is left
//               of a longer line is the next read, an entry of its own.
//   rule_lines  On request: a read is a whole line, up to its newline,
//               whatever its length. A UTF-8 byte order mark at the very
//               start of the file is skipped.
//
// Used as an index: every kernel has one entry point per rule.
enum reading_rule : unsigned char {
	rule_unit = 0,
	rule_lines = 1,
};
inline constexpr unsigned rule_count = 2;

// The longest read of rule_unit.
inline constexpr std::size_t read_unit = 11;

// The byte order mark that rule_lines skips at the start of a file.
inline constexpr char utf8_bom[3] = {'\xEF', '\xBB', '\xBF'};

// ---- Common lines: what a kernel may take in its fast path.
//
// A common line is an optional '-', 1 to common_digits digits, an optional
// '\r', then '\n', and its magnitude fits an int32_t once signed: at most
// INT32_MAX, or 2^31 after a '-'. It has 1 to common_chars characters
// before its newline. Under both rules its first read is the whole line,
// or its first read_unit characters, and gives the value it spells: atoi
// stops at the '\r' or the newline, and a read that ends after the last
// digit holds them all.
//
// Everything else is left to the exact reads, read by read: a blank line,
// blanks, a '+', a '\r' anywhere but just before the newline, more than ten
// digits, a value beyond the range, any other byte, any longer line, and
// any line a kernel is unsure of.
inline constexpr std::size_t common_digits = 10;
inline constexpr std::size_t common_chars = 12; // '-', ten digits, '\r'

// The largest magnitude a common line may have.
constexpr uint64_t common_magnitude_max(bool negative)
{
	return uint64_t{INT32_MAX} + (negative ? 1 : 0);
}

// A common line's value from its sign and magnitude, without the overflow
// that negating 2^31 as an int32_t would be.
constexpr int32_t common_value(bool negative, uint64_t magnitude)
{
	const auto m = static_cast<uint32_t>(magnitude);
	return static_cast<int32_t>(negative ? 0U - m : m);
}

// ---- The entry 0 after a line.
//
// Under rule_unit, a line of read_unit characters or more before its
// newline has a read of what is left: for a common line (11 or 12
// characters) that is its newline alone, or "\r\n", and gives one entry 0
// right after the line's value. Under rule_lines no line has one.
constexpr std::size_t zero_from(reading_rule rule)
{
	return rule == rule_unit ? read_unit : common_chars + 1;
}

// Whether a common line of chars characters before its newline is followed
// by an entry 0.
constexpr bool zero_after(reading_rule rule, std::size_t chars)
{
	return chars >= zero_from(rule);
}
