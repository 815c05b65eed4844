#include "random_list.h"

#include <cinttypes>
#include <cstdlib>

uint64_t splitmix64(uint64_t *state)
{
	uint64_t z = (*state += 0x9e3779b97f4a7c15ULL);
	z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
	z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
	return z ^ (z >> 31);
}

namespace {

int64_t draw_value(uint64_t *state)
{
	const uint64_t r = splitmix64(state);
	if (r % 2 == 1)
		return static_cast<int32_t>(static_cast<uint32_t>(r >> 32));
	const int digits = static_cast<int>((r >> 8) % 10) + 1;
	int64_t low = 1;
	for (int i = 1; i < digits; i++)
		low *= 10;
	if (digits == 1)
		low = 0;
	int64_t high = digits == 10 ? INT32_MAX : low * 10 - 1;
	if (digits == 1)
		high = 9;
	const auto span = static_cast<uint64_t>(high - low + 1);
	const int64_t magnitude = low + static_cast<int64_t>((r >> 16) % span);
	return (r >> 12) & 1 ? -magnitude : magnitude;
}


} // namespace

bool write_random_list(FILE *out, int32_t count, uint64_t seed, int32_t absent)
{
	uint64_t state = seed;
	if (std::fprintf(out, "%" PRId32 "\n", count) < 0)
		return false;
	for (int32_t entries = 0; entries < count;) {
		const int64_t v = draw_value(&state);
		const bool eleven = v <= -1000000000;
		if (v == absent || (eleven && entries > count - 2))
			continue;
		if (std::fprintf(out, "%" PRId64 "\n", v) < 0)
			return false;
		entries += eleven ? 2 : 1;
	}
	return true;
}

std::string random_list_text(int32_t count, uint64_t seed, int32_t absent)
{
	char *data = nullptr;
	std::size_t size = 0;
	FILE *f = open_memstream(&data, &size);
	if (f == nullptr || !write_random_list(f, count, seed, absent) || std::fclose(f) != 0)
		std::abort();
	std::string text(data, size);
	std::free(data);
	return text;
}
