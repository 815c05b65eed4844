#include "reference_reading.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

reference_list reference_read(const char *data, std::size_t size)
{
	reference_list ref{{}, false};
	if (size == 0)
		return ref;
	// fmemopen only reads the buffer in mode "r".
	FILE *f = fmemopen(const_cast<char *>(data), size, "r");
	if (f == nullptr)
		std::abort();
	char line[12];
	long declared = -1;
	while (!ref.full && std::fgets(line, sizeof line, f) != nullptr) {
		long v = std::strtol(line, nullptr, 10);
		v = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v;
		if (declared < 0)
			declared = v < 0 ? 0 : v;
		else
			ref.values.push_back(static_cast<int32_t>(v));
		ref.full = static_cast<long>(ref.values.size()) == declared;
	}
	if (std::fclose(f) != 0)
		std::abort();
	return ref;
}
