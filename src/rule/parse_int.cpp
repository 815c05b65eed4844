#include "rule/parse_int.h"

#include <cstdint>

namespace {

bool is_space(char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

// Once past 2^31 the result saturates whatever follows, so growing stops
// there: no digit string, however long, overflows the accumulator. It must
// be past 2^31, not at 2^31 - 1, or a negative number beyond the range
// would stop one short of INT32_MIN.
constexpr int64_t past_range = int64_t{INT32_MAX} + 1;

} // namespace

void atoi_feed(atoi_state *state, const char *s, const char *end)
{
	if (state->phase == atoi_blanks) {
		while (s < end && is_space(*s))
			s++;
		if (s == end)
			return;
		state->phase = atoi_digits;
		if (*s == '+' || *s == '-') {
			state->negative = *s == '-';
			s++;
		}
	}
	if (state->phase != atoi_digits)
		return;
	int64_t value = state->magnitude;
	for (; s < end && *s >= '0' && *s <= '9'; s++) {
		if (value < past_range)
			value = value * 10 + (*s - '0');
	}
	state->magnitude = value;
	if (s < end)
		state->phase = atoi_done;
}

int32_t atoi_value(const atoi_state *state)
{
	const int64_t value = state->negative ? -state->magnitude : state->magnitude;
	if (value > INT32_MAX)
		return INT32_MAX;
	if (value < INT32_MIN)
		return INT32_MIN;
	return static_cast<int32_t>(value);
}

int32_t parse_int(const char *s, const char *end)
{
	atoi_state state{};
	atoi_feed(&state, s, end);
	return atoi_value(&state);
}
