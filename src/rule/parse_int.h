// The number atoi makes of a read: the exact reads, every whole line that
// a window cuts in two and the value on the command line all go through
// here.
#pragma once

#include <cstddef>
#include <cstdint>

// atoi's rules over [s, end): leading white space, one optional sign, then
// decimal digits; anything else ends the number, no digits give 0. Values
// outside int32_t saturate instead of overflowing.
int32_t parse_int(const char *s, const char *end);

// The same over bytes that come in pieces: a whole line that the end of a
// window cuts, however long. Zero-initialised, it has seen nothing.
struct atoi_state {
	uint8_t phase; // atoi_blanks, atoi_digits or atoi_done
	bool negative;
	int64_t magnitude; // stops growing past 2^31
};

enum : uint8_t {
	atoi_blanks, // white space so far, or nothing
	atoi_digits, // past the sign, if any: digits go on the number
	atoi_done,   // anything else came: the rest plays no part
};

// Takes [s, end) as the next bytes of the read.
void atoi_feed(atoi_state *state, const char *s, const char *end);

// The read's number, from what has been fed.
int32_t atoi_value(const atoi_state *state);
