// The reading rule, read by read: what every list file means. The bulk
// kernels and the parts only ever take shortcuts that give the same entries
// as these exact reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bulk_kernels.h"
#include "list_loader.h"

// A read takes bytes up to and including the next newline, but at most this
// many; what is left of a longer line is taken by the next read.
inline constexpr std::size_t read_unit = 11;

// atoi's rules over [s, end): leading white space, one optional sign, then
// decimal digits; anything else ends the number, no digits give 0. Values
// outside int32_t saturate instead of overflowing. The value sought on the
// command line is read the same way.
int32_t parse_int(const char *s, const char *end);

// Whether the list holds every entry its header declared; nothing past that
// point is ever read.
bool list_full(const int_list *list);

// Reads the list still needs: none before the header, then what it declared
// less what has come.
std::size_t list_need(const int_list *list);

// Makes room for at least want entries (never more than declared), growing
// geometrically so that a header promising billions costs nothing until the
// entries arrive. False when the storage cannot be had, the list untouched.
bool list_reserve(int_list *list, std::size_t want);

// Parses the complete reads at the front of [buf, buf + len) and returns the
// number of bytes used: when the list fills, exactly up to the end of its
// last read. buf must start a read, not necessarily a line: the bulk kernel
// never takes the line at a buffer's start, whose byte before it cannot see,
// so a buffer that starts inside a line is read exactly to its next newline.
// Unless at_eof, a trailing read that may still grow (no newline, fewer than
// read_unit bytes) is left for the next call.
std::size_t list_parse(int_list *list, const char *buf, std::size_t len, bool at_eof,
    bulk_lines_fn bulk, load_status *status);
