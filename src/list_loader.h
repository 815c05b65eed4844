// Loading a list file: a header line that declares how many entries follow,
// then one entry per line, every read going through the same small unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

struct int_list {
	int32_t *values;      // heap storage, nullptr until the first entry
	int32_t length;       // entries stored: the part that gets searched
	int32_t declared;     // header's count, negatives taken as 0
	std::size_t capacity; // slots in values
	bool header_seen;
};

enum load_status {
	load_ok,
	load_read_error,
	load_alloc_error,
};

// How a load may spread out. Zeros everywhere choose the defaults.
struct load_options {
	unsigned threads;       // parts parsed at once; 0: one per usable core
	std::size_t chunk_size; // read(2) size for input that cannot be mapped
	bool no_map;            // read regular files too instead of mapping them
	std::size_t part_min;   // smallest stretch worth a thread of its own
	std::size_t window;     // bytes of a mapping or buffer per part between hand-overs
};

// atoi's rules over [s, end): leading white space, one optional sign, then
// decimal digits; anything else ends the number, no digits give 0. Values
// outside int32_t saturate instead of overflowing.
int32_t parse_int(const char *s, const char *end);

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

// The whole list from a source, read in chunks so that pipes work and memory
// stays constant whatever the input's size.
load_status list_load_source(int_list *list, const byte_source *source,
    const load_options *options = nullptr);

// The same from a file descriptor: a regular file is mapped and read a
// window at a time, anything else goes through read(2).
load_status list_load_fd(int_list *list, int fd, const load_options *options = nullptr);

void list_free(int_list *list);
