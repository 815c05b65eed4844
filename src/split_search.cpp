#include "split_search.h"

// Relaxed order is enough everywhere: retour only has to be seen eventually
// to stop a scan early, and the join orders the final store before the
// caller's read of the result.
alignas(64) std::atomic<int32_t> retour{0};

static_assert(std::atomic<int32_t>::is_always_lock_free);

void *find(void *arg)
{
	const auto *range = static_cast<const search_range *>(arg);
	for (int32_t i = range->start; i < range->end; i++) {
		if (retour.load(std::memory_order_relaxed) != -1)
			return nullptr;
		if (range->values[i] == range->target) {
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
