/*
 * Runs rounds of numbered tasks on helper threads that share one mutex and two condition
 * variables. pool_run posts a round by raising round and broadcasting posted; each helper whose
 * index is below tasks runs its task outside the lock and counts pending down, and the last one
 * signals done. Helpers start lazily in pool_grow and keep their index from round to round.
 */
#include "system/task_pool.h"

#include <sched.h>
#include <unistd.h>

namespace {

void *helper_main(void *arg)
{
	const auto *self = static_cast<const task_helper *>(arg);
	task_pool *pool = self->pool;
	unsigned long seen = 0;
	pthread_mutex_lock(&pool->lock);
	for (;;) {
		// Waiting for round to differ from seen, not for any wakeup, keeps a spurious wakeup from
		// running a round twice.
		while (pool->round == seen && !pool->quit)
			pthread_cond_wait(&pool->posted, &pool->lock);
		if (pool->quit)
			break;
		seen = pool->round;
		// Helpers left over from a larger earlier round skip this one without touching pending:
		// with tasks 3, helpers 3 and up sit it out.
		if (self->index >= pool->tasks)
			continue;
		// Unlocked while the task runs, so the other helpers can take their round at the same
		// time.
		pthread_mutex_unlock(&pool->lock);
		pool->task(pool->arg, self->index);
		pthread_mutex_lock(&pool->lock);
		if (--pool->pending == 0)
			pthread_cond_signal(&pool->done);
	}
	pthread_mutex_unlock(&pool->lock);
	return nullptr;
}

// Starts helpers up to the count wanted; stops trying at the first refusal,
// after which the caller runs what they would have.
void pool_grow(task_pool *pool, unsigned helpers)
{
	while (pool->started < helpers && !pool->start_failed) {
		task_helper *h = &pool->helpers[pool->started];
		h->pool = pool;
		// Helpers are numbered from 1 because task 0 always runs on the caller's thread.
		h->index = pool->started + 1;
		if (pool->start(&pool->threads[pool->started], nullptr, helper_main, h) != 0)
			pool->start_failed = true;
		else
			pool->started++;
	}
}

} // namespace

void pool_init(task_pool *pool, unsigned threads)
{
	long n = threads;
	if (n == 0) {
		cpu_set_t set;
		CPU_ZERO(&set);
		if (sched_getaffinity(0, sizeof set, &set) == 0)
			n = CPU_COUNT(&set);
		else
			n = sysconf(_SC_NPROCESSORS_ONLN);
	}
	if (n < 1)
		n = 1;
	if (n > static_cast<long>(max_threads))
		n = max_threads;
	*pool = task_pool{};
	pool->size = static_cast<unsigned>(n);
	pool->start = pthread_create;
	// With default attributes, neither can fail on Linux.
	(void)pthread_mutex_init(&pool->lock, nullptr);
	(void)pthread_cond_init(&pool->posted, nullptr);
	(void)pthread_cond_init(&pool->done, nullptr);
}

void pool_run(task_pool *pool, unsigned tasks, void (*task)(void *arg, unsigned index),
    void *arg)
{
	if (tasks == 0)
		return;
	// Never more helpers than the pool has room for; tasks past them run
	// here, as those of a helper that could not start do.
	const unsigned wanted = (tasks < pool->size ? tasks : pool->size) - 1;
	pool_grow(pool, wanted);
	// With size 4 and tasks 20, wanted is 3; if all three helpers start, the caller runs task 0
	// and then tasks 4 to 19 itself.
	const unsigned helpers = wanted < pool->started ? wanted : pool->started;
	if (helpers > 0) {
		pthread_mutex_lock(&pool->lock);
		pool->task = task;
		pool->arg = arg;
		pool->tasks = helpers + 1;
		pool->pending = helpers;
		pool->round++;
		pthread_cond_broadcast(&pool->posted);
		pthread_mutex_unlock(&pool->lock);
	}
	task(arg, 0);
	for (unsigned i = helpers + 1; i < tasks; i++)
		task(arg, i);
	if (helpers > 0) {
		pthread_mutex_lock(&pool->lock);
		while (pool->pending > 0)
			pthread_cond_wait(&pool->done, &pool->lock);
		pthread_mutex_unlock(&pool->lock);
	}
}

void pool_stop(task_pool *pool)
{
	if (pool->started > 0) {
		pthread_mutex_lock(&pool->lock);
		pool->quit = true;
		pthread_cond_broadcast(&pool->posted);
		pthread_mutex_unlock(&pool->lock);
		for (unsigned i = 0; i < pool->started; i++)
			pthread_join(pool->threads[i], nullptr);
		pool->started = 0;
	}
	(void)pthread_cond_destroy(&pool->done);
	(void)pthread_cond_destroy(&pool->posted);
	(void)pthread_mutex_destroy(&pool->lock);
}
