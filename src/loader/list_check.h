// Checking a list file: what the unit rule reads differently from whole
// lines (rule/reading_rule.h), in one pass over the bytes, a window at a
// time, so that pipes work and memory stays bounded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "loader/int_list.h"
#include "loader/list_loader.h"

// Lines of one kind: how many, and the first one's number (1 for the
// header; 0 when there is none).
struct line_tally {
	uint64_t count;
	uint64_t first;
};

struct list_report {
	line_tally eleven;   // lines of exactly read_unit characters before the newline
	line_tally longer;   // lines of more
	line_tally cr_alone; // '\r' bytes that no '\n' follows: a line end for old Macs
	line_tally beyond;   // lines whose number lies outside int32_t, read whole
	bool bom;            // a UTF-8 byte order mark starts the file
	uint64_t lines;      // every line, the header's and a last one without newline included
	// The count each rule reads from the header, negatives as 0 (0 too
	// without a header), and the entries each list then holds.
	int32_t declared[rule_count];
	uint64_t entries[rule_count];
	bool same;             // both rules give the same list, entry for entry
	uint64_t first_change; // when not: the first index where they differ
};

// The report on the list held in [buf, buf + len). load_alloc_error when
// memory runs out.
load_status check_buffer(const char *buf, std::size_t len, list_report *report);

// The same from a source, as the loader reads one.
load_status check_source(const byte_source *source, list_report *report);

// The same from a file descriptor. A regular file is read as it was when
// the check began.
load_status check_fd(int fd, list_report *report);
