#include "split_search.h"

#include <gtest/gtest.h>

#include <cerrno>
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
	find_backward(v.data(), static_cast<int32_t>(v.size()), target);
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

TEST(BlockScan, AStoreByTheOtherScanStopsItBeforeTheNextBlock)
{
	// retour already holds an index: neither scan examines anything,
	// whatever its half holds.
	const std::vector<int32_t> v(100, 3);
	retour.store(42);
	const search_range range{v.data(), 0, 50, 3};
	find(const_cast<search_range *>(&range));
	EXPECT_EQ(retour.load(), 42);
	find_backward(v.data(), 100, 3);
	EXPECT_EQ(retour.load(), 42);
}

TEST(SplitSearch, ExtremeValuesCompareExactly)
{
	const std::vector<int32_t> v = {INT32_MIN, -1, 0, INT32_MAX, 1};
	EXPECT_EQ(search(v, INT32_MIN, pthread_create), 0);
	EXPECT_EQ(search(v, INT32_MAX, pthread_create), 3);
	EXPECT_EQ(search(v, -1, pthread_create), 1);
	EXPECT_EQ(search(v, 2, pthread_create), -1);
}

TEST(Find, ScansItsRangeUpwardToTheFirstHit)
{
	const std::vector<int32_t> v = {4, 9, 5, 9, 9, 1};
	retour.store(-1);
	search_range range{v.data(), 0, 3, 9};
	EXPECT_EQ(find(&range), nullptr);
	EXPECT_EQ(retour.load(), 1);

	retour.store(-1);
	range = {v.data(), 2, 6, 9};
	find(&range);
	EXPECT_EQ(retour.load(), 3);

	retour.store(-1);
	range = {v.data(), 0, 3, 1}; // the 1 lies past end
	find(&range);
	EXPECT_EQ(retour.load(), -1);
}

TEST(Find, StopsAtOnceWhenAnIndexIsAlreadyThere)
{
	const std::vector<int32_t> v = {9, 9, 9, 9};
	retour.store(2);
	search_range range{v.data(), 0, 2, 9};
	find(&range);
	EXPECT_EQ(retour.load(), 2);

	retour.store(0);
	find_backward(v.data(), 4, 9);
	EXPECT_EQ(retour.load(), 0);
}

TEST(FindBackward, ScansTheUpperHalfDownward)
{
	const std::vector<int32_t> v = {9, 9, 9, 9, 8, 9, 9, 1};
	retour.store(-1);
	find_backward(v.data(), 8, 9);
	EXPECT_EQ(retour.load(), 6);

	retour.store(-1);
	find_backward(v.data(), 7, 8); // length 7: examines 6 down to 3
	EXPECT_EQ(retour.load(), 4);

	retour.store(-1);
	find_backward(v.data(), 6, 9); // examines 5, 4 and 3: hit at 5
	EXPECT_EQ(retour.load(), 5);

	retour.store(-1);
	find_backward(v.data(), 3, 4); // examines 2 and 1, never 0
	EXPECT_EQ(retour.load(), -1);

	retour.store(-1);
	find_backward(v.data(), 1, 9); // length 1: the only entry is its own
	EXPECT_EQ(retour.load(), 0);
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
