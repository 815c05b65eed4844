#include "split_search.h"

// Relaxed order is enough everywhere: retour only has to be seen eventually
// to stop a scan early, and the join orders the final store before the
// caller's read of the result.
namespace {

struct alignas(64) cache_line_cell {
	std::atomic<int32_t> value{0};
};

cache_line_cell result_line;

static_assert(sizeof(cache_line_cell) == 64);
static_assert(std::atomic<int32_t>::is_always_lock_free);

} // namespace

std::atomic<int32_t> &retour = result_line.value;

void *find(void *arg)
{
	// Locals: the compiler cannot keep *range in registers across the
	// atomic loads, and would read it again for every entry.
	const search_range range = *static_cast<const search_range *>(arg);
	for (int32_t i = range.start; i < range.end; i++) {
		if (retour.load(std::memory_order_relaxed) != -1)
			return nullptr;
		if (range.values[i] == range.target) {
			retour.store(i, std::memory_order_relaxed);
			return nullptr;
		}
	}
	return nullptr;
}

void find_backward(const int32_t *values, int32_t length, int32_t target)
{
	for (int32_t i = length - 1; i >= length / 2; i--) {
		if (retour.load(std::memory_order_relaxed) != -1)
			return;
		if (values[i] == target) {
			retour.store(i, std::memory_order_relaxed);
			return;
		}
	}
}

bool split_search(const search_range *range, int32_t length,
    thread_start start)
{
	// The worker only reads *range; the const_cast is pthread's signature.
	pthread_t worker;
	const bool started =
	    start(&worker, nullptr, find, const_cast<search_range *>(range)) == 0;
	find_backward(range->values, length, range->target);
	if (!started) {
		find(const_cast<search_range *>(range));
		return true;
	}
	return pthread_join(worker, nullptr) == 0;
}
