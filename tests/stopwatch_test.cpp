#include "stopwatch.h"

#include <gtest/gtest.h>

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

TEST(ClockNow, NeverGoesBackward)
{
	clock_reading last = clock_now();
	for (int i = 0; i < 10000; i++) {
		const clock_reading now = clock_now();
		ASSERT_GE(now.usec, 0);
		ASSERT_LT(now.usec, 1000000);
		const clock_reading d = elapsed(last, now);
		ASSERT_GE(d.sec, 0);
		last = now;
	}
}

} // namespace
