// The search from both ends: a worker thread scans the lower half upward
// while the calling thread scans the upper half downward, and the first hit
// stops both.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

// -1 while nothing is found; otherwise the index of an entry equal to the
// target. It is also the stop signal, so each scan reads it before every
// small block of entries.
//
// A reference, not the cell itself: the cell lives inside a struct aligned
// and padded to a cache line of its own (split_search.cpp), so that no
// write to a neighbouring variable ever takes that line away from the two
// scans that read it; a plain std::atomic<int32_t> declared here could not
// promise that. Callers see only the int32_t cell, under its own name.
extern std::atomic<int32_t> &retour;

// What the worker needs, handed over by address.
struct search_range {
	const int32_t *values;
	int32_t start; // first index the worker examines: 0 in the tool
	int32_t end;   // first index it does not: length / 2, where the other half starts
	int32_t target;
};

// The worker: range->start upward to range->end, stopping at its first hit or
// as soon as retour holds an index. Within the block where it stops, it
// stores the lowest matching index.
void *find(void *arg);

// The calling thread's half: length - 1 downward to range->end (length / 2,
// where the worker's half ends), with the same stop rules as find; within a
// block it stores the highest matching index.
void find_backward(const search_range *range, int32_t length);

using thread_start = int (*)(pthread_t *, const pthread_attr_t *,
    void *(*)(void *), void *);

// Runs find on a new thread (through start, pthread_create in the tool) and
// find_backward here, then joins. When no thread can be started, the caller
// scans the worker's half as well, so the answer is the same. Returns false
// only if the join fails, when retour cannot be trusted.
bool split_search(const search_range *range, int32_t length,
    thread_start start);
