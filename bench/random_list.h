// Deterministic list files for benchmarks and stress runs: the same bytes
// for the same arguments on any machine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// splitmix64: tiny, well mixed, and fully defined by its seed, so that
// every machine draws the same numbers.
uint64_t splitmix64(uint64_t *state);

// Writes a list file of count entries to out; returns false when a write
// fails. absent never appears in it, so a search for it scans everything.
//
// The mix is what real lists hold: half the lines have a digit count drawn
// evenly from 1 to 10 and either sign, the other half are uniform over the
// whole signed 32-bit range. Negative 10-digit values make 11-character
// lines, each of which also yields a 0 entry for its lone newline; they are
// counted as two entries so that the header matches the reads and a loader
// reads the whole file.
bool write_random_list(FILE *out, int32_t count, uint64_t seed, int32_t absent);

// The same list as a string.
std::string random_list_text(int32_t count, uint64_t seed, int32_t absent);

// ---- Lists of one line shape, to see how the loader fares on lines its
// bulk kernels take, or leave to the exact reads, all the way through.
enum class line_shape : unsigned char {
	int32_min,  // "-2147483648" on every line: 11 characters, the lowest value
	digits11,   // 11 digits, the first non-zero: beyond int32_t, read saturated
	chars14,    // 14 characters: a '-' and 13 digits, or 14 digits
	blank,      // empty lines
	min_in_mix, // in each run of 20 lines, one "-2147483648", 19 of the mix
	plus,       // a '+' and 7 digits: no kernel takes a sign other than '-'
	uniform,    // uniform over the whole signed 32-bit range
};

struct line_shape_name {
	const char *name;
	line_shape shape;
};

// Every shape with the name the generator and the benchmarks give it.
const line_shape_name *line_shape_names(std::size_t *count);

// The entries the default reading rule (reads of at most 11 characters)
// finds in the lines of such a list: its header announces them, so that
// both rules read the whole file (under the whole-line rule, fewer entries
// than announced come, which the tool takes). Saturated at INT32_MAX. -1
// when the shape cannot leave absent out: every draw holds it.
int64_t shape_list_entries(line_shape shape, int32_t lines, uint64_t seed, int32_t absent);

// Writes a list file of that shape, lines lines after its header, to out.
// No read of it, under either rule, gives absent; a line that would is
// drawn again. Returns false when a write fails or when shape_list_entries
// gives -1 (then nothing is written).
bool write_shape_list(FILE *out, line_shape shape, int32_t lines, uint64_t seed, int32_t absent);

// The same list as a string.
std::string shape_list_text(line_shape shape, int32_t lines, uint64_t seed, int32_t absent);
