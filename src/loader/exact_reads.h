// The reading rule, read by read: what every list file means. The bulk
// kernels and the parts only ever take shortcuts that give the same entries
// as these exact reads.
#pragma once

#include <cstddef>

#include "kernels/bulk_kernels.h"
#include "loader/int_list.h"

// Parses the complete reads at the front of [buf, buf + len) and returns the
// number of bytes used: when the list fills, exactly up to the end of its
// last read. buf must start a read; line_start says whether it also starts
// a line, which only the caller can know: a window may begin inside a line,
// where a read of the line before it stopped. The bulk kernel is asked only
// at a line's start, and never for a line with fewer bytes in front of it
// in buf than the kernel reads there. Unless at_eof, a trailing read that
// may still grow (no newline, fewer than read_unit bytes) is left for the
// next call.
std::size_t parse_reads(int_list *list, const char *buf, std::size_t len, bool line_start,
    bool at_eof, const bulk_kernel *bulk, load_status *status);
