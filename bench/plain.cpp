/*
 * Holds the stdio loader and the two-thread search that the benchmarks measure against.
 * plain_split_search starts plain_find on the lower half, ascending, while the caller scans the
 * upper half, descending. Both load shared_result before each entry and stop once either side has
 * stored an index there.
 */
#include "plain.h"

#include <atomic>
#include <cstdlib>
#include <pthread.h>

namespace {

// -1 means no hit yet. It is reset at the start of each search, so two searches must not run at
// once.
std::atomic<int> shared_result{-1};

struct plain_range {
	const int *values;
	int start;
	int end;
	int target;
};

void *plain_find(void *arg)
{
	const auto *r = static_cast<const plain_range *>(arg);
	for (int i = r->start; i < r->end; i++) {
		if (shared_result.load(std::memory_order_relaxed) != -1)
			return nullptr;
		if (r->values[i] == r->target) {
			shared_result.store(i, std::memory_order_relaxed);
			return nullptr;
		}
	}
	return nullptr;
}

} // namespace

int *plain_load(FILE *f, int *length)
{
	// fgets keeps at most 11 characters, so "-2147483648\n" leaves its newline to the next read,
	// which atoi turns into 0.
	char line[12];
	*length = 0;
	if (std::fgets(line, sizeof line, f) == nullptr)
		return nullptr;
	const int declared = std::atoi(line);
	auto *values = static_cast<int *>(
	    std::malloc(static_cast<std::size_t>(declared > 0 ? declared : 1) * sizeof(int)));
	if (values == nullptr)
		return nullptr;
	int n = 0;
	while (n < declared && std::fgets(line, sizeof line, f) != nullptr)
		values[n++] = std::atoi(line);
	*length = n;
	return values;
}

int plain_split_search(const int *values, int length, int target)
{
	shared_result.store(-1);
	// With length 5, the worker scans 0 and 1, and the caller scans 4 down to 2.
	plain_range range{values, 0, length / 2, target};
	pthread_t worker;
	const bool started = pthread_create(&worker, nullptr, plain_find, &range) == 0;
	for (int i = length - 1; i >= length / 2; i--) {
		if (shared_result.load(std::memory_order_relaxed) != -1)
			break;
		if (values[i] == target) {
			shared_result.store(i, std::memory_order_relaxed);
			break;
		}
	}
	if (started)
		pthread_join(worker, nullptr);
	else
		plain_find(&range);
	return shared_result.load();
}
