#include "search/split_search.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>
#include <random>
#include <set>
#include <vector>

namespace {

int refuse_thread(pthread_t * /*thread*/, const pthread_attr_t * /*attr*/,
    void *(* /*routine*/)(void *), void * /*arg*/)
{
	return EAGAIN;
}

// The answers the rules allow: the lowest hit of the worker's half, the
// highest hit of the other half, or -1 when neither half holds the value.
std::set<int32_t> allowed(const std::vector<int32_t> &v, int32_t target)
{
	const auto length = static_cast<int32_t>(v.size());
	std::set<int32_t> out;
	for (int32_t i = 0; i < length / 2; i++)
		if (v[static_cast<size_t>(i)] == target) {
			out.insert(i);
			break;
		}
	for (int32_t i = length - 1; i >= length / 2; i--)
		if (v[static_cast<size_t>(i)] == target) {
			out.insert(i);
			break;
		}
	if (out.empty())
		out.insert(-1);
	return out;
}

int32_t search(const std::vector<int32_t> &v, int32_t target, thread_start start)
{
	retour.store(-1);
	const auto length = static_cast<int32_t>(v.size());
	const search_range range{v.data(), 0, length / 2, target};
	EXPECT_TRUE(split_search(&range, length, start));
	return retour.load();
}

void expect_allowed(const std::vector<int32_t> &v, int32_t target)
{
	const std::set<int32_t> ok = allowed(v, target);
	SCOPED_TRACE(testing::PrintToString(v));
	EXPECT_TRUE(ok.count(search(v, target, pthread_create)))
	    << "target " << target << " allowed " << testing::PrintToString(ok);
	EXPECT_TRUE(ok.count(search(v, target, refuse_thread)))
	    << "no worker, target " << target;
}

TEST(SplitSearch, EveryLengthEveryPosition)
{
	for (int32_t length = 0; length <= 40; length++) {
		std::vector<int32_t> v(static_cast<size_t>(length));
		for (int32_t i = 0; i < length; i++)
			v[static_cast<size_t>(i)] = i * 3;
		expect_allowed(v, -1); // absent
		for (int32_t i = 0; i < length; i++) {
			// One hit only: there is exactly one right answer.
			EXPECT_EQ(search(v, i * 3, pthread_create), i) << "length " << length;
			EXPECT_EQ(search(v, i * 3, refuse_thread), i) << "length " << length;
		}
	}
}

TEST(SplitSearch, Duplicates)
{
	for (int32_t length = 2; length <= 24; length++) {
		const int32_t half = length / 2;
		for (int32_t a = 0; a < length; a++)
			for (int32_t b = a + 1; b < length; b++) {
				std::vector<int32_t> v(static_cast<size_t>(length), 0);
				v[static_cast<size_t>(a)] = 9;
				v[static_cast<size_t>(b)] = 9;
				expect_allowed(v, 9);
				if (b < half) { // both in the worker's half: the lowest
					EXPECT_EQ(search(v, 9, pthread_create), a);
				}
				if (a >= half) { // both in the other half: the highest
					EXPECT_EQ(search(v, 9, pthread_create), b);
				}
			}
	}
}

// Each scan alone, against the entry-by-entry rule: the worker's answer is
// the lowest hit of its half, the caller's the highest hit of its own. Every
// length up to a few hundred puts hits at every place in a block, in the
// whole blocks and in the entries left over near the middle.
int32_t worker_alone(const std::vector<int32_t> &v, int32_t target)
{
	retour.store(-1);
	const search_range range{v.data(), 0, static_cast<int32_t>(v.size()) / 2, target};
	find(const_cast<search_range *>(&range));
	return retour.load();
}

int32_t caller_alone(const std::vector<int32_t> &v, int32_t target)
{
	retour.store(-1);
	const auto length = static_cast<int32_t>(v.size());
	const search_range range{v.data(), 0, length / 2, target};
	find_backward(&range, length);
	return retour.load();
}

int32_t lowest_below(const std::vector<int32_t> &v, int32_t target, int32_t half)
{
	for (int32_t i = 0; i < half; i++)
		if (v[static_cast<size_t>(i)] == target)
			return i;
	return -1;
}

int32_t highest_from(const std::vector<int32_t> &v, int32_t target, int32_t half)
{
	for (auto i = static_cast<int32_t>(v.size()) - 1; i >= half; i--)
		if (v[static_cast<size_t>(i)] == target)
			return i;
	return -1;
}

TEST(BlockScan, EveryLengthEveryPositionMatchesTheEntryRule)
{
	for (int32_t length = 0; length <= 300; length++) {
		const int32_t half = length / 2;
		std::vector<int32_t> v(static_cast<size_t>(length), 5);
		EXPECT_EQ(worker_alone(v, 7), -1);
		EXPECT_EQ(caller_alone(v, 7), -1);
		for (int32_t p = 0; p < length; p++) {
			v[static_cast<size_t>(p)] = 7;
			ASSERT_EQ(worker_alone(v, 7), p < half ? p : -1) << length << " at " << p;
			ASSERT_EQ(caller_alone(v, 7), p >= half ? p : -1) << length << " at " << p;
			// cppcheck-suppress unreadVariable ; read at the next position
			v[static_cast<size_t>(p)] = 5;
		}
	}
}

TEST(BlockScan, DuplicatesInOneHalfAndInBoth)
{
	std::mt19937 rng(2024);
	for (int32_t length = 2; length <= 300; length++) {
		const int32_t half = length / 2;
		for (int round = 0; round < 30; round++) {
			std::vector<int32_t> v(static_cast<size_t>(length), 0);
			// Two to six hits, often close together so that several
			// share a block; now and then all in one half.
			const auto hits = 2 + rng() % 5;
			const auto base = static_cast<int32_t>(rng() % static_cast<uint32_t>(length));
			for (uint32_t h = 0; h < hits; h++) {
				const auto spread = round % 2 == 0 ? 20U : static_cast<uint32_t>(length);
				const auto at = static_cast<int32_t>(
				    (static_cast<uint32_t>(base) + rng() % spread) % static_cast<uint32_t>(length));
				v[static_cast<size_t>(at)] = -9;
			}
			SCOPED_TRACE(testing::PrintToString(v));
			ASSERT_EQ(worker_alone(v, -9), lowest_below(v, -9, half));
			ASSERT_EQ(caller_alone(v, -9), highest_from(v, -9, half));
			if (round % 10 == 0)
				expect_allowed(v, -9);
		}
	}
}

// Each scan alone over a few entries, one by one: where it stores, or that
// it does not.
struct scan_case {
	const char *what;
	std::vector<int32_t> values;
	int32_t start, end; // the worker's range; the caller's part is end to the last
	int32_t target;
	int32_t before; // retour when the scan starts
	int32_t worker; // retour once find has run
	int32_t caller; // retour once find_backward has run
};

const scan_case scan_cases[] = {
    {"worker: the first hit, upward", {4, 9, 5, 9, 9, 1}, 0, 3, 9, -1, 1, 4},
    {"worker: from a start past 0", {4, 9, 5, 9, 9, 1}, 2, 6, 9, -1, 3, -1},
    {"worker: a hit past its end is not its own", {4, 9, 5, 9, 9, 1}, 0, 3, 1, -1, -1, 5},
    {"caller: the highest hit, downward", {9, 9, 9, 9, 8, 9, 9, 1}, 0, 4, 9, -1, 0, 6},
    {"odd length: the caller has one more", {9, 9, 9, 9, 8, 9, 9}, 0, 3, 8, -1, -1, 4},
    {"length 3, low", {4, 7, 4}, 0, 1, 4, -1, 0, 2},
    {"length 3, middle", {4, 7, 4}, 0, 1, 7, -1, -1, 1},
    {"length 1: the caller's alone", {9}, 0, 0, 9, -1, -1, 0},
    {"length 0", {}, 0, 0, 9, -1, -1, -1},
    {"an index already there: nothing examined", {9, 9, 9, 9}, 0, 2, 9, 2, 2, 2},
    {"extremes: INT32_MIN", {INT32_MIN, -1, 0, INT32_MAX, 1}, 0, 2, INT32_MIN, -1, 0, -1},
    {"extremes: INT32_MAX", {INT32_MIN, -1, 0, INT32_MAX, 1}, 0, 2, INT32_MAX, -1, -1, 3},
    {"extremes: -1", {INT32_MIN, -1, 0, INT32_MAX, 1}, 0, 2, -1, -1, 1, -1},
    {"extremes: absent", {INT32_MIN, -1, 0, INT32_MAX, 1}, 0, 2, 2, -1, -1, -1},
};

TEST(Scans, EachAloneOverAFewEntries)
{
	for (const scan_case &c : scan_cases) {
		SCOPED_TRACE(c.what);
		const search_range range{c.values.data(), c.start, c.end, c.target};
		retour.store(c.before);
		EXPECT_EQ(find(const_cast<search_range *>(&range)), nullptr);
		EXPECT_EQ(retour.load(), c.worker) << "find";
		retour.store(c.before);
		find_backward(&range, static_cast<int32_t>(c.values.size()));
		EXPECT_EQ(retour.load(), c.caller) << "find_backward";
	}
}

// Entries on pages that fault when first read. The first fault plays the
// other scan's store into retour, then lets the read go on; a scan that
// reads retour before each block must stop before its next block, which
// lies on another page, so a second fault means it did not.
struct faulting_pages {
	std::size_t page;
	char *base; // two pages, no access until read
	int faults;
	char *first_fault;
};

faulting_pages *pages_now = nullptr;
constexpr int32_t other_store = 42;

void on_fault(int /*signal*/, siginfo_t *info, void * /*context*/)
{
	faulting_pages *p = pages_now;
	auto *at = static_cast<char *>(info->si_addr);
	if (p == nullptr || at < p->base || at >= p->base + 2 * p->page)
		std::abort();
	if (p->faults++ == 0) {
		p->first_fault = at;
		retour.store(other_store);
	}
	char *page = p->base + (at >= p->base + p->page ? p->page : 0);
	if (mprotect(page, p->page, PROT_READ) != 0)
		std::abort();
}

// Runs scan over entries placed at byte offset `at` into two fresh pages
// that fault; returns how many faults it met.
int faults_during(std::ptrdiff_t at, int32_t count, void (*scan)(const int32_t *, int32_t))
{
	faulting_pages p{static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), nullptr, 0, nullptr};
	// cppcheck-suppress invalidFunctionArg ; an anonymous map takes -1
	void *m = mmap(nullptr, 2 * p.page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (m == MAP_FAILED)
		std::abort();
	p.base = static_cast<char *>(m);
	auto *values = reinterpret_cast<int32_t *>(p.base + at);
	for (int32_t i = 0; i < count; i++)
		values[i] = 1; // the target is never there
	if (mprotect(p.base, 2 * p.page, PROT_NONE) != 0)
		std::abort();
	struct sigaction sa {};
	sa.sa_sigaction = on_fault;
	sa.sa_flags = SA_SIGINFO;
	sigemptyset(&sa.sa_mask);
	struct sigaction before {};
	pages_now = &p;
	if (sigaction(SIGSEGV, &sa, &before) != 0)
		std::abort();
	retour.store(-1);
	scan(values, count);
	if (sigaction(SIGSEGV, &before, nullptr) != 0)
		std::abort();
	pages_now = nullptr;
	munmap(m, 2 * p.page);
	return p.faults;
}

TEST(BlockScan, AStoreByTheOtherScanStopsItBeforeTheNextBlock)
{
	const auto page = static_cast<std::ptrdiff_t>(sysconf(_SC_PAGESIZE));
	// The worker's two blocks: entries 0 to 15 end the first page, 16 to
	// 31 start the second.
	const int worker = faults_during(page - 64, 32, [](const int32_t *v, int32_t n) {
		const search_range range{v, 0, n, 7};
		find(const_cast<search_range *>(&range));
	});
	EXPECT_EQ(worker, 1) << "find read past the block where retour changed";
	EXPECT_EQ(retour.load(), other_store);
	// The caller's, downward: entries 48 to 63 start the second page, 32 to
	// 47 end the first.
	const int caller = faults_during(page - std::ptrdiff_t{48} * 4, 64, [](const int32_t *v, int32_t n) {
		const search_range range{v, 0, n / 2, 7};
		find_backward(&range, n);
	});
	EXPECT_EQ(caller, 1) << "find_backward read past the block where retour changed";
	EXPECT_EQ(retour.load(), other_store);
}

TEST(SplitSearch, ManyRoundsWithTheValueEverywhere)
{
	// Both threads race for the shared cell; run under ThreadSanitizer too.
	std::vector<int32_t> v(4096);
	for (size_t i = 0; i < v.size(); i++)
		v[i] = static_cast<int32_t>(i % 1000);
	for (int32_t round = 0; round < 200; round++) {
		const int32_t target = (round * 37) % 1100; // some absent
		const std::set<int32_t> ok = allowed(v, target);
		EXPECT_TRUE(ok.count(search(v, target, pthread_create))) << target;
	}
}

TEST(SplitSearch, RaceForTheCell)
{
	// The value in both halves, close to where the scans meet, so that
	// both threads often store; in the lower half only; in the upper half
	// only; and absent. Repeated many times under ThreadSanitizer in CI.
	std::vector<int32_t> v(1000, 0);
	v[490] = 1;
	v[510] = 1;
	v[3] = 2;
	v[498] = 2;
	v[997] = 3;
	v[501] = 3;
	for (int round = 0; round < 50; round++) {
		const int32_t both = search(v, 1, pthread_create);
		EXPECT_TRUE(both == 490 || both == 510) << both;
		EXPECT_EQ(search(v, 2, pthread_create), 3);
		EXPECT_EQ(search(v, 3, pthread_create), 997);
		EXPECT_EQ(search(v, 4, pthread_create), -1);
	}
}

} // namespace
