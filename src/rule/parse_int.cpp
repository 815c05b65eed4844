#include "rule/parse_int.h"

#include <cstdint>

namespace {

bool is_space(char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

int32_t parse_int(const char *s, const char *end)
{
	while (s < end && is_space(*s))
		s++;
	bool negative = false;
	if (s < end && (*s == '+' || *s == '-')) {
		negative = *s == '-';
		s++;
	}
	// Once past 2^31 the result saturates whatever follows, so growing
	// stops there: no digit string, however long, overflows the
	// accumulator. It must be past 2^31, not at 2^31 - 1, or a negative
	// number beyond the range would stop one short of INT32_MIN.
	constexpr int64_t past_range = int64_t{INT32_MAX} + 1;
	int64_t value = 0;
	for (; s < end && *s >= '0' && *s <= '9'; s++) {
		if (value < past_range)
			value = value * 10 + (*s - '0');
	}
	if (negative)
		value = -value;
	if (value > INT32_MAX)
		return INT32_MAX;
	if (value < INT32_MIN)
		return INT32_MIN;
	return static_cast<int32_t>(value);
}
