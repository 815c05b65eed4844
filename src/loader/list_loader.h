// Loading a list file: a header line that declares how many entries follow,
// then one entry per line, every read by the rule the load is given.
//
// The loader's words, used the same way in its code, tests and benchmarks:
//
//   read    What one read of the rule takes (rule/reading_rule.h): under the
//           unit rule, what one fgets into a 12-byte buffer would take,
//           bytes up to and including the next newline but at most 11 of
//           them; under the whole-line rule, a line. Each read is one
//           number: the header, then one entry each.
//   line    Bytes up to and including a newline. Under the unit rule a line
//           of more than 11 characters is several reads; one of exactly 11
//           is followed by a read of its newline alone.
//   window  The bytes the loader holds in memory at once and parses in one
//           go: a slice of a buffer, a slice of a file mapped on its own, or
//           what read(2) filled. Under the unit rule the next window starts
//           where the last complete read of this one ends, which may be
//           inside a line; under the whole-line rule, where this one ends,
//           a line that it cut going on there.
//   part    A window's share for one thread. Parts are cut just after
//           newlines, where reads restart, so each parses on its own.
//
// The exact reads follow the rule read by read; the bulk kernels (see
// kernels/bulk_kernels.h for their own words) take the common lines much
// faster and only ever give the same entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "loader/int_list.h"
#include "rule/reading_rule.h"

struct bulk_kernel;

// How a load may spread out. Zeros everywhere choose the defaults.
struct load_options {
	reading_rule rule;         // rule_unit unless asked
	unsigned threads;          // parts of a window parsed at once; 0: one per usable core
	std::size_t window;        // bytes per window; 0: 4 MiB per thread
	std::size_t part_min;      // smallest part worth a thread of its own
	bool no_map;               // read regular files too instead of mapping them
	const bulk_kernel *kernel; // the bulk kernel; nullptr: the one chosen at start-up
};

// The whole list from one memory buffer.
load_status list_load_buffer(int_list *list, const char *buf, std::size_t len,
    const load_options *options = nullptr);

// Where the bytes come from when they cannot be mapped: read(2) on a
// descriptor in the tool; tests and fuzzers give their own, to cut the input
// into odd pieces or to fail on cue. read behaves as read(2): bytes got, 0 at
// the end, -1 on an error (errno EINTR: try again).
struct byte_source {
	ssize_t (*read)(void *context, char *to, std::size_t size);
	void *context;
};

// The whole list from a source, a window at a time, so that pipes work and
// memory stays bounded whatever the input's size.
load_status list_load_source(int_list *list, const byte_source *source,
    const load_options *options = nullptr);

// The same from a file descriptor: a regular file is mapped a window at a
// time, anything else goes through read(2). A regular file is read as it
// was when the load began, however it grows meanwhile, mapped or not; one
// cut short while it loads is a read error unless every entry the list
// needed was read before the cut.
load_status list_load_fd(int_list *list, int fd, const load_options *options = nullptr);
