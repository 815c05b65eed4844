/*
 * Reads the bytes through stdio over an in-memory stream: reads_at turns each fgets or getline
 * chunk into a saturated 32-bit number and notes its start offset, and reference_read treats the
 * first read as the count and keeps at most that many of the rest.
 */
#include "reference_reading.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int32_t saturated(const char *read)
{
	const long v = std::strtol(read, nullptr, 10);
	// Where long is wider than 32 bits, "3000000000" clamps to INT32_MAX; a read with no digits
	// gives 0.
	return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

// Every read, and where each starts when at is given; from a file's start,
// where the whole-line rule skips a byte order mark.
std::vector<int32_t> reads_at(const char *data, std::size_t size, reading_rule rule,
    bool file_start, std::vector<std::size_t> *at)
{
	std::vector<int32_t> reads;
	if (size == 0)
		return reads;
	// fmemopen only reads the buffer in mode "r".
	FILE *f = fmemopen(const_cast<char *>(data), size, "r");
	if (f == nullptr)
		std::abort();
	if (rule == rule_unit) {
		char line[12];
		// With 12 bytes, fgets returns at most 11 characters, so a longer line gives several
		// reads, each starting where ftell left the last.
		for (long from = 0; std::fgets(line, sizeof line, f) != nullptr; from = std::ftell(f)) {
			reads.push_back(saturated(line));
			if (at != nullptr)
				at->push_back(static_cast<std::size_t>(from));
		}
	} else {
		if (file_start && size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0 &&
		    std::fseek(f, 3, SEEK_SET) != 0)
			std::abort();
		char *line = nullptr;
		std::size_t cap = 0;
		for (long from = std::ftell(f); getline(&line, &cap, f) != -1; from = std::ftell(f)) {
			reads.push_back(saturated(line));
			if (at != nullptr)
				at->push_back(static_cast<std::size_t>(from));
		}
		std::free(line);
	}
	if (std::fclose(f) != 0)
		std::abort();
	return reads;
}

} // namespace

std::vector<int32_t> reference_reads(const char *data, std::size_t size, reading_rule rule)
{
	return reads_at(data, size, rule, false, nullptr);
}

reference_list reference_read(const char *data, std::size_t size, reading_rule rule)
{
	std::vector<std::size_t> at;
	const std::vector<int32_t> reads = reads_at(data, size, rule, true, &at);
	reference_list ref{{}, {}, false};
	if (reads.empty())
		return ref;
	// A negative count declares none; a count of 3 with 5 later reads keeps 3, full; with 2 later
	// reads, both are kept, not full.
	const auto declared = static_cast<std::size_t>(reads[0] < 0 ? 0 : reads[0]);
	const std::size_t entries = reads.size() - 1;
	ref.full = entries >= declared;
	const auto taken = static_cast<std::ptrdiff_t>(ref.full ? declared : entries);
	ref.values.assign(reads.begin() + 1, reads.begin() + 1 + taken);
	ref.at.assign(at.begin() + 1, at.begin() + 1 + taken);
	return ref;
}
