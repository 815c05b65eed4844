// A few threads that run one round of numbered tasks at a time: the caller
// runs task 0 itself and waits for the rest. Threads start on the first
// round that needs them, so a small input never starts one, and stay until
// the pool stops.
#pragma once

#include <pthread.h>

// More threads than this only wait on the memory.
inline constexpr unsigned max_threads = 16;

struct task_pool;

// What each helper thread knows of itself, handed over by address.
struct task_helper {
	task_pool *pool;
	unsigned index; // the task it runs in each round
};

// Every field belongs to task_pool.cpp.
struct task_pool {
	unsigned size; // threads that share a round, the caller included
	unsigned started;
	bool start_failed;
	pthread_t threads[max_threads - 1];
	task_helper helpers[max_threads - 1];
	pthread_mutex_t lock;
	pthread_cond_t posted;
	pthread_cond_t done;
	unsigned long round; // counts the rounds posted
	unsigned pending;
	bool quit;
	void (*task)(void *arg, unsigned index);
	void *arg;
	unsigned tasks;
};

// A pool of threads threads (0: one per core this process may run on),
// within [1, max_threads]; none started yet.
void pool_init(task_pool *pool, unsigned threads);

// task(arg, i) for every i below tasks (at most the pool's size), each on
// its own thread where one could be started, the rest here; all done on
// return.
void pool_run(task_pool *pool, unsigned tasks, void (*task)(void *arg, unsigned index),
    void *arg);

// Ends and joins every thread.
void pool_stop(task_pool *pool);
