// Parsing one window on several threads: the header read by read, the
// complete lines cut into parts that each thread parses into slots of its
// own, and the reads after the last newline exactly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bulk_kernels.h"
#include "list_loader.h"
#include "task_pool.h"

struct window_parser {
	task_pool pool;
	std::size_t part_min;
	bulk_lines_fn bulk;
	// Each part's entries before they go into place, kept from one window
	// to the next so that they stay in cache.
	int32_t *scratch[max_threads];
	std::size_t scratch_cap[max_threads];
};

// A parser as the options ask (threads, part_min, kernel); no thread yet.
void parser_init(window_parser *parser, const load_options *options);

// Joins the parser's threads and frees its slots.
void parser_stop(window_parser *parser);

// Parses the window [buf, buf + len), which starts a read, and returns the
// bytes used, as list_parse does: when the list fills, exactly up to the end
// of its last read. mapped: the window is mapped file pages, which each part
// faults in itself.
std::size_t parse_window(window_parser *parser, int_list *list, const char *buf,
    std::size_t len, bool at_eof, bool mapped, load_status *status);
