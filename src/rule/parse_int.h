// What one read of a list file is: the reading unit, and the number atoi
// makes of it. The lowest layer of the loader: the exact reads, every bulk
// kernel and the value on the command line all build on these two.
#pragma once

#include <cstddef>
#include <cstdint>

// A read takes bytes up to and including the next newline, but at most this
// many (what fgets leaves room for in 12 bytes); what is left of a longer
// line is taken by the next read.
inline constexpr std::size_t read_unit = 11;

// atoi's rules over [s, end): leading white space, one optional sign, then
// decimal digits; anything else ends the number, no digits give 0. Values
// outside int32_t saturate instead of overflowing.
int32_t parse_int(const char *s, const char *end);
