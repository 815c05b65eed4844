#include "system/stopwatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

namespace {

struct span_case {
	clock_reading start, end, want;
};

TEST(Elapsed, BorrowsMicrosecondsFromSeconds)
{
	const span_case cases[] = {
	    {{10, 999990}, {11, 10}, {0, 20}},
	    {{5, 0}, {5, 0}, {0, 0}},
	    {{1, 500000}, {3, 250000}, {1, 750000}},
	    {{0, 999999}, {1, 0}, {0, 1}},
	    {{7, 3}, {9, 999999}, {2, 999996}},
	};
	for (const span_case &c : cases) {
		const clock_reading d = elapsed(c.start, c.end);
		EXPECT_EQ(d.sec, c.want.sec) << c.start.sec << "." << c.start.usec;
		EXPECT_EQ(d.usec, c.want.usec) << c.start.sec << "." << c.start.usec;
	}
}

// The monotonic clock, which no change of the system's time can move back:
// each reading lies between two of it taken around, and a wall clock, which
// counts from 1970, does not.
TEST(ClockNow, ReadsTheMonotonicClock)
{
	for (int i = 0; i < 1000; i++) {
		timespec before{};
		timespec after{};
		ASSERT_EQ(clock_gettime(CLOCK_MONOTONIC, &before), 0);
		const clock_reading now = clock_now();
		ASSERT_EQ(clock_gettime(CLOCK_MONOTONIC, &after), 0);
		const int64_t lo = int64_t{before.tv_sec} * 1000000 + before.tv_nsec / 1000;
		const int64_t hi = int64_t{after.tv_sec} * 1000000 + after.tv_nsec / 1000;
		ASSERT_GE(now.usec, 0);
		ASSERT_LT(now.usec, 1000000);
		const int64_t at = now.sec * 1000000 + now.usec;
		ASSERT_GE(at, lo);
		ASSERT_LE(at, hi);
	}
}

} // namespace
