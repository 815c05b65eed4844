// The plain kernel: the statement of a common line, byte by byte.
#include "kernels/bulk_kernels.h"
#include "kernels/portable.h"

#include <cstddef>
#include <cstdint>

// Reads the line starting at s: on success stores its value and the offset of its newline in *end;
// on failure leaves both untouched.
bool common_line(const char *buf, std::size_t s, std::size_t len, std::size_t *end,
    int32_t *value)
{
	// common_chars characters and the newline at most.
	const std::size_t stop = len - s > common_chars ? s + common_chars + 1 : len;
	std::size_t e = s;
	while (e < stop && buf[e] != '\n')
		e++;
	// No newline among the first common_chars + 1 bytes, or none before len: the line is too long
	// or unfinished.
	if (e == stop)
		return false;
	std::size_t first = s;
	std::size_t last = e;
	const bool negative = first < last && buf[first] == '-';
	if (negative)
		first++;
	// The CR is taken off after the sign, so "-\r" leaves no digits and fails.
	if (first < last && buf[last - 1] == '\r')
		last--;
	if (last - first < 1 || last - first > common_digits)
		return false;
	uint64_t magnitude = 0;
	for (std::size_t i = first; i < last; i++) {
		// Bytes below '0' wrap to large unsigned values, so a single test rejects both sides.
		const auto digit = static_cast<unsigned>(static_cast<unsigned char>(buf[i])) - '0';
		if (digit > 9)
			return false;
		magnitude = magnitude * 10 + digit;
	}
	if (magnitude > common_magnitude_max(negative))
		return false;
	*value = common_value(negative, magnitude);
	*end = e;
	return true;
}

template <reading_rule R>
std::size_t plain_lines(const char *buf, std::size_t pos, std::size_t len, int32_t *values,
    std::size_t *n, std::size_t limit)
{
	std::size_t count = *n;
	std::size_t s = pos;
	std::size_t e = 0;
	int32_t v = 0;
	// Two free slots are needed, since the entry 0 is written even when the rule does not count
	// it.
	while (count + 2 <= limit && common_line(buf, s, len, &e, &v)) {
		values[count] = v;
		values[count + 1] = 0; // the entry 0, when the rule gives one
		count += 1 + zero_after(R, e - s);
		s = e + 1;
	}
	*n = count;
	// Where the first line not taken starts.
	return s;
}

template std::size_t plain_lines<rule_unit>(const char *, std::size_t, std::size_t, int32_t *,
    std::size_t *, std::size_t);
template std::size_t plain_lines<rule_lines>(const char *, std::size_t, std::size_t, int32_t *,
    std::size_t *, std::size_t);
