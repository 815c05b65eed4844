#include "kernels/bulk_kernels.h"

#include "kernels/x86/x86_kernels.h"
#include "rule/parse_int.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <pthread.h>

// Byte by byte, the same on every processor and byte order: the plain
// kernel's test, and the statement every other kernel is held to.
bool common_line(const char *buf, std::size_t s, std::size_t len, std::size_t *end,
    int32_t *value)
{
	// Twelve characters and the newline at most.
	const std::size_t stop = len - s > read_unit + 1 ? s + read_unit + 2 : len;
	std::size_t e = s;
	while (e < stop && buf[e] != '\n')
		e++;
	if (e == stop)
		return false;
	std::size_t first = s;
	std::size_t last = e;
	const bool negative = first < last && buf[first] == '-';
	if (negative)
		first++;
	if (first < last && buf[last - 1] == '\r')
		last--;
	// Ten digits at most: twelve characters are then a '-', ten digits
	// and a CR, and no more fit.
	if (last - first < 1 || last - first > 10)
		return false;
	uint64_t magnitude = 0;
	for (std::size_t i = first; i < last; i++) {
		const auto digit = static_cast<unsigned>(static_cast<unsigned char>(buf[i])) - '0';
		if (digit > 9)
			return false;
		magnitude = magnitude * 10 + digit;
	}
	if (magnitude > INT32_MAX)
		return false;
	const auto v = static_cast<int32_t>(magnitude);
	*value = negative ? -v : v;
	*end = e;
	return true;
}

namespace {

std::size_t plain_lines(const char *buf, std::size_t pos, std::size_t len,
    int32_t *values, std::size_t *n, std::size_t limit)
{
	std::size_t count = *n;
	std::size_t s = pos;
	std::size_t e = 0;
	int32_t v = 0;
	while (count + 2 <= limit && common_line(buf, s, len, &e, &v)) {
		values[count] = v;
		values[count + 1] = 0; // the newline's own read, when e - s == 11
		count += 1 + (e - s >= read_unit);
		s = e + 1;
	}
	*n = count;
	return s;
}

struct kernel_table {
	bulk_kernel kernels[5];
	std::size_t count;
};

kernel_table make_table()
{
	kernel_table t{};
	t.kernels[t.count++] = {"plain", plain_lines, true, 0};
#ifdef VST_X86_KERNELS
	const x86_features f = x86_detect();
	t.kernels[t.count++] = {"sse2", sse2_lines, true, sse2_reach_behind};
	t.kernels[t.count++] = {"avx2", avx2_lines, f.avx2, wide_reach_behind};
	t.kernels[t.count++] = {"avx512", avx512_lines, f.avx512, wide_reach_behind};
	t.kernels[t.count++] = {"vbmi2", vbmi2_lines, f.vbmi2, 0};
#endif
	return t;
}

const bulk_kernel *choose_kernel(const kernel_table *t)
{
	std::size_t best = 0;
	for (std::size_t i = 1; i < t->count; i++)
		if (t->kernels[i].supported)
			best = i;
#ifdef VST_KERNEL
	// A build made to measure one variant takes it wherever it runs.
	for (std::size_t i = 0; i < t->count; i++)
		if (std::strcmp(t->kernels[i].name, VST_KERNEL) == 0 && t->kernels[i].supported)
			best = i;
#endif
	return &t->kernels[best];
}

// Filled once, by whichever thread asks first. pthread_once rather than a
// function-local static, whose guard would tie the tool to libstdc++.
pthread_once_t table_once = PTHREAD_ONCE_INIT;
kernel_table table;
const bulk_kernel *chosen;

void fill_table()
{
	table = make_table();
	chosen = choose_kernel(&table);
}

} // namespace

const bulk_kernel *bulk_kernel_list(std::size_t *count)
{
	pthread_once(&table_once, fill_table);
	*count = table.count;
	return table.kernels;
}

const bulk_kernel *bulk_kernel_chosen()
{
	pthread_once(&table_once, fill_table);
	return chosen;
}
