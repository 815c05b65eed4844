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
