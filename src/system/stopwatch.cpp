#include "system/stopwatch.h"

#include <ctime>

clock_reading clock_now()
{
	timespec now{};
	// CLOCK_MONOTONIC cannot fail with a valid timespec on Linux.
	clock_gettime(CLOCK_MONOTONIC, &now);
	return {now.tv_sec, now.tv_nsec / 1000};
}

clock_reading elapsed(clock_reading start, clock_reading end)
{
	clock_reading d{end.sec - start.sec, end.usec - start.usec};
	if (d.usec < 0) {
		d.usec += 1000000;
		d.sec -= 1;
	}
	return d;
}
