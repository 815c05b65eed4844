// The exact reads: what every list file means, read by read, under either
// reading rule (rule/reading_rule.h). The bulk kernels and the parts only
// ever take shortcuts that give the same entries as these reads.
#pragma once

#include <cstddef>

#include "kernels/bulk_kernels.h"
#include "loader/int_list.h"
#include "rule/parse_int.h"
#include "rule/reading_rule.h"

// How a load reads: its rule, and the bulk kernel that takes the common
// lines.
struct reader {
	reading_rule rule;
	const bulk_kernel *bulk;
};

// Parses the complete reads at the front of [buf, buf + len) and returns the
// number of bytes used: when the list fills, exactly up to the end of its
// last read. buf must start a read; line_start says whether it also starts
// a line, which only the caller can know: under the unit rule a window may
// begin inside a line, where a read of the line before it stopped. The bulk
// kernel is asked only at a line's start, and never for a line with fewer
// bytes in front of it in buf than the kernel reads there. Unless at_eof, a
// trailing read that may still grow (no newline, and under the unit rule
// fewer than read_unit bytes) is left for the next call.
std::size_t parse_reads(int_list *list, const char *buf, std::size_t len, bool line_start,
    bool at_eof, const reader *how, load_status *status);

// Under the whole-line rule, a line that a window's end cuts: what atoi has
// made of it so far. The header is always read this way, from the file's
// first byte, so that a byte order mark split between two windows is still
// seen.
struct line_carry {
	bool active;        // a line is open
	uint8_t bom;        // bytes of utf8_bom seen at the file's start; 3: past it
	atoi_state number;
};

// Opens the file's first line in carry, the header.
void carry_header(line_carry *carry);

// Opens a line in carry with the bytes [buf, buf + len), which hold no
// newline.
void carry_open(line_carry *carry, const char *buf, std::size_t len);

// Goes on with the open line in carry over [buf, buf + len): returns the
// bytes used, up to and including the newline that ends the line, whose
// read is then stored; all of them when none does, the line still open
// unless at_eof ends it there.
std::size_t carry_line(int_list *list, line_carry *carry, const char *buf, std::size_t len,
    bool at_eof, load_status *status);
