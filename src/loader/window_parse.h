// Parsing one window on several threads: the header read by read, the
// complete lines cut into parts that each thread parses into slots of its
// own, and the reads after the last newline exactly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/bulk_kernels.h"
#include "loader/exact_reads.h"
#include "loader/int_list.h"
#include "system/task_pool.h"

struct window_parser {
	task_pool pool;
	std::size_t part_min;
	reader how;
	// Under the whole-line rule, the line the last window's end cut.
	line_carry carry;
	// Each part's entries before they go into place, kept from one window
	// to the next so that they stay in cache.
	int32_t *scratch[max_threads];
	std::size_t scratch_cap[max_threads];
};

// A parser of threads threads (0: one per usable core), parts of at least
// part_min bytes (0: the default), reading by how; no thread started yet.
void parser_init(window_parser *parser, unsigned threads, std::size_t part_min,
    const reader &how);

// Joins the parser's threads and frees its slots.
void parser_stop(window_parser *parser);

// Parses the window [buf, buf + len), which starts a read (and a line when
// line_start says so), and returns the bytes used, as parse_reads does: when
// the list fills, exactly up to the end of its last read. Under the
// whole-line rule every byte is used: a line that the window's end cuts
// goes on in the next window. mapped: the window is mapped file pages,
// which each part faults in itself.
std::size_t parse_window(window_parser *parser, int_list *list, const char *buf,
    std::size_t len, bool line_start, bool at_eof, bool mapped, load_status *status);

// The offset just past the k-th read (k >= 1) of [buf, buf + len), which
// starts a read and holds at least k of them, found by counting newlines:
// where a list that filled inside these bytes ends.
std::size_t reads_end(reading_rule rule, const char *buf, std::size_t len, std::size_t k);
