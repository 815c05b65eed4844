// The reading rule, read by read: what every list file means. The bulk
// kernels and the parallel parts only ever take shortcuts that give the same
// entries as these exact reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "list_loader.h"

// A read takes bytes up to and including the next newline, but at most this
// many; what is left of a longer line is taken by the next read.
inline constexpr std::size_t read_unit = 11;

// Whether the list holds every entry its header declared; nothing past that
// point is ever read.
bool list_full(const int_list *list);

// Makes room for at least want entries (never more than declared), growing
// geometrically so that a header promising billions costs nothing until the
// entries arrive. False when the storage cannot be had.
bool list_reserve(int_list *list, std::size_t want);

// Parses the complete reads at the front of [buf, buf + len), which starts
// a read, and returns the number of bytes used. Unless at_eof, a trailing
// read that may still grow (no newline, fewer than read_unit bytes) is left
// for the next call. Common lines go through the bulk kernel, the rest
// through exact reads.
std::size_t list_parse(int_list *list, const char *buf, std::size_t len,
    bool at_eof, load_status *status);
