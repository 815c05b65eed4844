// The reading rules done the plain way, as the reference that tests, the
// fuzzer and the stress run hold the loader to: stdio's fgets with a
// 12-byte buffer (the unit rule) or getline (whole lines, a leading byte
// order mark skipped), strtol on each read saturated to 32 bits, then the
// sound handling of counts (negative: none; surplus ignored; shortfall:
// what came).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rule/reading_rule.h"

// Every read of the bytes as a number, the first one too: the entries that
// a run of lines gives, wherever it starts a read. A byte order mark is
// only skipped at a file's start, which these bytes are not.
std::vector<int32_t> reference_reads(const char *data, std::size_t size,
    reading_rule rule = rule_unit);

struct reference_list {
	std::vector<int32_t> values;
	std::vector<std::size_t> at; // where each entry's read starts
	bool full; // every declared entry came: nothing after them is read
};

// A whole list file: the first read is the count.
reference_list reference_read(const char *data, std::size_t size, reading_rule rule = rule_unit);
