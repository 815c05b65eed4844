// Parsing a stretch of the list on several threads at once. Reads restart
// after every newline, so a stretch cut at newlines parses part by part,
// each into slots of its own; a running sum of their counts then gives each
// part the index of its first entry, and all of them copy into place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <pthread.h>

#include "list_loader.h"

// More threads than this only wait on the memory.
inline constexpr unsigned max_parts = 16;

// Helper threads start on the first stretch large enough to split, so a
// small list never starts one. A phase hands every thread one part; the
// caller takes part 0 and any part whose thread could not be started.
struct part_pool {
	unsigned parts; // wanted per stretch, the caller included
	std::size_t part_min;
	std::size_t window; // bytes per part between hand-overs
	unsigned started;
	bool start_failed;
	pthread_t threads[max_parts - 1];
	pthread_mutex_t lock;
	pthread_cond_t posted;
	pthread_cond_t done;
	unsigned long generation;
	unsigned pending;
	bool quit;
	void (*task)(void *arg, unsigned part);
	void *arg;
	unsigned tasks;
	// Each helper's own index, handed over by address.
	struct helper_arg {
		part_pool *pool;
		unsigned index;
	} helper_args[max_parts - 1];
	bool map_hints; // the stretches are mapped file pages: populate them per part
	// Each part's entries before they go into place, kept from one
	// stretch to the next.
	int32_t *scratch[max_parts];
	std::size_t scratch_cap[max_parts];
};

// madvise over the whole pages inside [from, to). Populating them takes one
// call instead of one fault per page, and faults them in on the calling
// thread, so that every part pays for its own.
void advise_pages(const void *from, const void *to, int advice);

// Sets the pool up for a load, with no thread yet: as many parts as the
// options ask, else one per core this process may run on, within
// [1, max_parts].
void pool_init(part_pool *pool, const load_options *options);

// Ends and joins every helper; the pool is unused afterwards.
void pool_stop(part_pool *pool);

// Parses [buf, buf + len), which starts a read, as list_parse does, and
// returns the bytes used; the complete lines are shared out over the pool.
std::size_t parse_region(int_list *list, const char *buf, std::size_t len,
    bool at_eof, part_pool *pool, load_status *status);
