// A few threads that run one round of numbered tasks at a time: the caller
// runs task 0 itself and waits for the rest. Threads start on the first
// round that needs them, so a small input never starts one, and stay until
// the pool stops.
#pragma once

#include <pthread.h>

// More threads than this only wait on the memory.
inline constexpr unsigned max_threads = 16;

struct task_pool;

// How a helper thread is started: pthread_create in the tool; tests give
// one that fails on cue.
using pool_thread_start = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *),
    void *);

// What each helper thread knows of itself, handed over by address.
struct task_helper {
	task_pool *pool;
	unsigned index; // the task it runs in each round
};

// Every field belongs to task_pool.cpp.
struct task_pool {
	unsigned size; // threads that share a round, the caller included
	pool_thread_start start;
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
// within [1, max_threads], started by pthread_create; none started yet.
void pool_init(task_pool *pool, unsigned threads);

// task(arg, i) once for every i below tasks, all done on return: the first
// of them, up to the pool's size, each on a thread of its own where one
// could be started; the rest here, in turn.
void pool_run(task_pool *pool, unsigned tasks, void (*task)(void *arg, unsigned index),
    void *arg);

// Ends and joins every thread, and frees what the pool holds.
void pool_stop(task_pool *pool);
