// Loading a list file: a header line that declares how many entries follow,
// then one entry per line, every read going through the same small unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// A read takes bytes up to and including the next newline, but at most this
// many; what is left of a longer line is taken by the next read.
inline constexpr std::size_t read_unit = 11;

// Large enough that a read(2) call and handing half a chunk to the second
// parsing thread cost little per byte, small enough to keep memory flat.
inline constexpr std::size_t default_chunk_size = std::size_t{4096} * 1024;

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

// atoi's rules over [s, end): leading white space, one optional sign, then
// decimal digits; anything else ends the number, no digits give 0. Values
// outside int32_t saturate instead of overflowing.
int32_t parse_int(const char *s, const char *end);

// Whether the list holds every entry its header declared; nothing past that
// point is ever read.
bool list_full(const int_list *list);

// Parses the complete reads at the front of [buf, buf + len) and returns the
// number of bytes used. Unless at_eof, a trailing read that may still grow
// (no newline, fewer than read_unit bytes) is left for the next call.
std::size_t list_parse(int_list *list, const char *buf, std::size_t len,
    bool at_eof, load_status *status);

// The whole list from one memory buffer.
load_status list_load_buffer(int_list *list, const char *buf, std::size_t len);

// Where the bytes come from: read(2) on a descriptor in the tool; tests and
// fuzzers give their own, to cut the input into odd pieces or to fail on
// cue. read behaves as read(2): bytes got, 0 at the end, -1 on an error
// (errno EINTR: try again). Calls never overlap, though they may come from
// either of the loader's threads.
struct byte_source {
	ssize_t (*read)(void *context, char *to, std::size_t size);
	void *context;
};

// The whole list from a source, read in chunks of chunk_size bytes so that
// pipes work and memory stays flat whatever the input's size.
load_status list_load_source(int_list *list, const byte_source *source,
    std::size_t chunk_size);

// The same from a file descriptor, with read(2).
load_status list_load_fd(int_list *list, int fd, std::size_t chunk_size);

void list_free(int_list *list);
