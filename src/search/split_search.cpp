#include "search/split_search.h"

#include <bit>

#include "search/match_mask.h"

// Relaxed order is enough everywhere: retour only has to be seen eventually
// to stop a scan early, and the join orders the final store before the
// caller's read of the result.
namespace {

struct alignas(64) cache_line_cell {
	std::atomic<int32_t> value{0};
};

cache_line_cell result_line;

static_assert(sizeof(cache_line_cell) == 64);
// Both scans read retour before every block: a lock would cost more than
// the block. On ARMv5 (armel), where the C++ library promises nothing, GCC
// makes a relaxed load or store a plain one and a swap a call to the
// kernel's cmpxchg helper, which takes no lock.
static_assert(std::atomic<int32_t>::is_always_lock_free ||
    __atomic_always_lock_free(sizeof(int32_t), nullptr));

// Entries per block, one cache line: each scan reads retour once per block
// and compares the block's entries at once. Within a block the worker keeps
// its lowest hit and the caller its highest, which is what an entry-by-entry
// scan would have stored, and a store by one scan stops the other within a
// block.
constexpr int32_t scan_block = 16;

} // namespace

std::atomic<int32_t> &retour = result_line.value;

void *find(void *arg)
{
	// Locals: the compiler cannot keep *range in registers across the
	// atomic loads, and would read it again for every block.
	const search_range range = *static_cast<const search_range *>(arg);
	int32_t i = range.start;
	for (; range.end - i >= scan_block; i += scan_block) {
		if (retour.load(std::memory_order_relaxed) != -1)
			return nullptr;
		const uint32_t hits = match_mask16(range.values + i, range.target);
		if (hits != 0) {
			retour.store(i + std::countr_zero(hits), std::memory_order_relaxed);
			return nullptr;
		}
	}
	for (; i < range.end; i++) {
		if (retour.load(std::memory_order_relaxed) != -1)
			return nullptr;
		if (range.values[i] == range.target) {
			retour.store(i, std::memory_order_relaxed);
			return nullptr;
		}
	}
	return nullptr;
}

void find_backward(const search_range *range, int32_t length)
{
	const int32_t *values = range->values;
	const int32_t target = range->target;
	const int32_t low = range->end;
	int32_t i = length; // one past the next entry to examine
	for (; i - low >= scan_block; i -= scan_block) {
		if (retour.load(std::memory_order_relaxed) != -1)
			return;
		const uint32_t hits = match_mask16(values + i - scan_block, target);
		if (hits != 0) {
			retour.store(i - 1 - std::countl_zero(hits << 16), std::memory_order_relaxed);
			return;
		}
	}
	for (i--; i >= low; i--) {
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
	find_backward(range, length);
	if (!started) {
		find(const_cast<search_range *>(range));
		return true;
	}
	return pthread_join(worker, nullptr) == 0;
}
