// The loader's fast path: common lines taken in bulk, and the read count of
// a stretch of lines, in one variant per kind of processor, chosen once.
#pragma once

#include <cstddef>
#include <cstdint>

// buf[pos] starts a line (pos == 0 or buf[pos - 1] == '\n'); only bytes in
// [pos - 16, len) are read, and pos is returned untouched when pos < 16.
// Entries go to values[*n] onward, never at or past values[limit]; a
// scratch 0 may land in a slot below limit that a later entry overwrites.
// Returns the start of the first line not taken; *n grows by the entries
// stored (two for an 11-character line: its value, then the 0 of its lone
// newline).
using bulk_lines_fn = std::size_t (*)(const char *buf, std::size_t pos, std::size_t len,
    int32_t *values, std::size_t *n, std::size_t limit);

// Reads in [buf, buf + len), where buf starts a read and len is 0 or
// buf[len - 1] == '\n': a line of c characters is 1 + c / 11 reads.
using count_reads_fn = std::size_t (*)(const char *buf, std::size_t len);

struct bulk_kernel {
	const char *name;
	bulk_lines_fn lines;
	count_reads_fn count;
	bool supported;
};

const bulk_kernel *bulk_kernel_list(std::size_t *count);
const bulk_kernel *bulk_kernel_chosen();
