#include "system/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <pthread.h>
#include <vector>

namespace {

// How many times each task ran, and on how many threads in all.
struct tally {
	std::atomic<int> runs[2 * max_threads];
};

void count_run(void *arg, unsigned index)
{
	static_cast<tally *>(arg)->runs[index]++;
}

// Starts threads until the given call, which fails as a system out of
// threads would, and every call after it too.
std::atomic<int> starts_left{0};

int start_until_refused(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *),
    void *arg)
{
	if (starts_left-- <= 0)
		return EAGAIN;
	return pthread_create(thread, attr, routine, arg);
}

struct pool_case {
	unsigned size;  // the pool's threads, the caller's included
	int starts;     // helpers the system lets start
	unsigned tasks; // in each round
};

TEST(TaskPool, EveryTaskRunsOnceWhateverStarts)
{
	const pool_case cases[] = {
	    {1, 0, 1}, {2, 1, 2}, {4, 3, 4}, {max_threads, max_threads, max_threads},
	    // Helpers that could not start: the caller runs their tasks.
	    {2, 0, 2}, {4, 1, 4}, {4, 0, 3}, {max_threads, 5, max_threads},
	    // More tasks than threads: the rest run here, no helper is
	    // asked for past the pool's size.
	    {1, 0, 5}, {3, 2, 2 * max_threads}, {max_threads, max_threads, 2 * max_threads},
	    // No task at all.
	    {4, 3, 0},
	};
	for (const pool_case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.size << " threads, " << c.starts
		                                << " may start, " << c.tasks << " tasks");
		starts_left = c.starts;
		task_pool pool;
		pool_init(&pool, c.size);
		pool.start = start_until_refused;
		for (int round = 0; round < 3; round++) {
			tally t{};
			pool_run(&pool, c.tasks, count_run, &t);
			for (unsigned i = 0; i < 2 * max_threads; i++)
				EXPECT_EQ(t.runs[i].load(), i < c.tasks ? 1 : 0) << "task " << i;
		}
		EXPECT_LE(pool.started, c.size - 1);
		pool_stop(&pool);
		EXPECT_EQ(pool.started, 0U);
	}
}

} // namespace
