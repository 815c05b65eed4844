#include "reference_reading.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// Every read, and where each starts when at is given.
std::vector<int32_t> reads_at(const char *data, std::size_t size, std::vector<std::size_t> *at)
{
	std::vector<int32_t> reads;
	if (size == 0)
		return reads;
	// fmemopen only reads the buffer in mode "r".
	FILE *f = fmemopen(const_cast<char *>(data), size, "r");
	if (f == nullptr)
		std::abort();
	char line[12];
	for (long from = 0; std::fgets(line, sizeof line, f) != nullptr; from = std::ftell(f)) {
		const long v = std::strtol(line, nullptr, 10);
		reads.push_back(static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v));
		if (at != nullptr)
			at->push_back(static_cast<std::size_t>(from));
	}
	if (std::fclose(f) != 0)
		std::abort();
	return reads;
}

} // namespace

std::vector<int32_t> reference_reads(const char *data, std::size_t size)
{
	return reads_at(data, size, nullptr);
}

reference_list reference_read(const char *data, std::size_t size)
{
	std::vector<std::size_t> at;
	const std::vector<int32_t> reads = reads_at(data, size, &at);
	reference_list ref{{}, {}, false};
	if (reads.empty())
		return ref;
	const auto declared = static_cast<std::size_t>(reads[0] < 0 ? 0 : reads[0]);
	const std::size_t entries = reads.size() - 1;
	ref.full = entries >= declared;
	const auto taken = static_cast<std::ptrdiff_t>(ref.full ? declared : entries);
	ref.values.assign(reads.begin() + 1, reads.begin() + 1 + taken);
	ref.at.assign(at.begin() + 1, at.begin() + 1 + taken);
	return ref;
}
