// The plain way to do the tool's two jobs, kept as a yardstick for the
// benchmarks: stdio and atoi for the loading, and scans that load the shared
// cell before every entry.
#pragma once

#include <cstdint>
#include <cstdio>

// fgets into a 12-byte buffer and atoi for every read: the first gives the
// count, storage for that many comes from one malloc, then one entry per
// read until the count or the file ends. Returns nullptr, and *length 0,
// when the file is empty or the storage cannot be had.
int *plain_load(FILE *f, int *length);

// Worker on the lower half, caller on the upper half, the shared cell read
// before every entry: the index found or -1.
int plain_split_search(const int *values, int length, int target);
