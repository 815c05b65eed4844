// Timing the search: whole seconds and microseconds, as the report prints them.
#pragma once

#include <cstdint>

struct clock_reading {
	int64_t sec;
	int64_t usec;
};

// A monotonic clock, so a step of the wall clock during the search can never
// make the elapsed time negative.
clock_reading clock_now();

// end - start with the microseconds borrowed from the seconds, so that they
// always lie in 0..999999.
clock_reading elapsed(clock_reading start, clock_reading end);
