#include "load_parts.h"

#include "reading_rule.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Below this a part costs more to hand over than to parse.
constexpr std::size_t default_part_min = std::size_t{256} * 1024;

// Bytes of file parsed per thread before the window's pages are let go:
// enough to keep every thread busy between hand-overs, small enough that
// the mapped pages add little to the process's memory.
constexpr std::size_t default_window = std::size_t{4} << 20;

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

void *helper_main(void *arg)
{
	const auto *self = static_cast<const part_pool::helper_arg *>(arg);
	part_pool *pool = self->pool;
	unsigned long seen = 0;
	pthread_mutex_lock(&pool->lock);
	for (;;) {
		while (pool->generation == seen && !pool->quit)
			pthread_cond_wait(&pool->posted, &pool->lock);
		if (pool->quit)
			break;
		seen = pool->generation;
		if (self->index >= pool->tasks)
			continue;
		pthread_mutex_unlock(&pool->lock);
		pool->task(pool->arg, self->index);
		pthread_mutex_lock(&pool->lock);
		if (--pool->pending == 0)
			pthread_cond_signal(&pool->done);
	}
	pthread_mutex_unlock(&pool->lock);
	return nullptr;
}

// Starts helpers up to the count wanted; stops trying at the first refusal.
void pool_grow(part_pool *pool, unsigned helpers)
{
	while (pool->started < helpers && !pool->start_failed) {
		part_pool::helper_arg *a = &pool->helper_args[pool->started];
		a->pool = pool;
		a->index = pool->started + 1;
		if (pthread_create(&pool->threads[pool->started], nullptr, helper_main, a) != 0)
			pool->start_failed = true;
		else
			pool->started++;
	}
}

// One phase: task(arg, i) for every i below tasks, all done on return.
void pool_run(part_pool *pool, unsigned tasks, void (*task)(void *, unsigned), void *arg)
{
	pool_grow(pool, tasks - 1);
	const unsigned helpers = tasks - 1 < pool->started ? tasks - 1 : pool->started;
	if (helpers > 0) {
		pthread_mutex_lock(&pool->lock);
		pool->task = task;
		pool->arg = arg;
		pool->tasks = helpers + 1;
		pool->pending = helpers;
		pool->generation++;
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

struct part {
	const char *buf;
	std::size_t len;
	std::size_t reads; // entries it holds
	std::size_t first; // index of its first entry
	load_status status;
};

struct region_job {
	int_list *list;
	part_pool *pool;
	std::size_t need; // entries the stretch fills: fewer when the list fills
	part parts[max_parts];
};

// A part is parsed into scratch slots of its own: where its entries go is
// known only once the parts before it are done. The slots stay in cache
// from one window to the next, and the copy into place is a plain memcpy,
// far cheaper than counting the reads beforehand.
void parse_part(void *arg, unsigned i)
{
	auto *job = static_cast<region_job *>(arg);
	part *p = &job->parts[i];
	part_pool *pool = job->pool;
	p->status = load_ok;
	if (pool->map_hints)
		advise_pages(p->buf, p->buf + p->len, MADV_POPULATE_READ);
	// No read is shorter than a byte.
	if (pool->scratch_cap[i] < p->len) {
		std::free(pool->scratch[i]);
		pool->scratch[i] = static_cast<int32_t *>(std::malloc(p->len * sizeof(int32_t)));
		pool->scratch_cap[i] = pool->scratch[i] != nullptr ? p->len : 0;
		if (pool->scratch[i] == nullptr) {
			p->status = load_alloc_error;
			return;
		}
	}
	int_list view{};
	view.values = pool->scratch[i];
	view.capacity = p->len;
	// No list holds more than INT32_MAX entries, whatever the part holds.
	view.declared = static_cast<int32_t>(p->len < INT32_MAX ? p->len : INT32_MAX);
	view.header_seen = true;
	list_parse(&view, p->buf, p->len, false, &p->status);
	p->reads = static_cast<std::size_t>(view.length);
}

void place_part(void *arg, unsigned i)
{
	auto *job = static_cast<region_job *>(arg);
	const part *p = &job->parts[i];
	if (p->first >= job->need)
		return;
	const std::size_t n = p->reads < job->need - p->first ? p->reads : job->need - p->first;
	int32_t *to = job->list->values + p->first;
	// Each part faults in its own slice of the storage, so the kernel's
	// zeroing of fresh pages is spread over the threads too.
	advise_pages(to, to + n, MADV_POPULATE_WRITE);
	std::memcpy(to, job->pool->scratch[i], n * sizeof(int32_t));
}

// Cuts [buf, buf + len), which ends just after a newline, into parts that
// each end just after one.
unsigned cut_parts(region_job *job, const char *buf, std::size_t len, unsigned parts)
{
	unsigned n = 0;
	std::size_t from = 0;
	for (unsigned i = 1; i < parts && from < len; i++) {
		std::size_t at = len / parts * i;
		if (at < from)
			at = from;
		const void *nl = std::memchr(buf + at, '\n', len - at);
		const std::size_t to = static_cast<std::size_t>(static_cast<const char *>(nl) - buf) + 1;
		job->parts[n++] = part{buf + from, to - from, 0, 0, load_ok};
		from = to;
	}
	if (from < len)
		job->parts[n++] = part{buf + from, len - from, 0, 0, load_ok};
	return n;
}

// The complete lines of a stretch, over the pool: every part parsed into
// its scratch slots, a running sum of their counts, room for the entries,
// then each part copied into place. Returns false when something fails.
bool parse_lines(int_list *list, const char *buf, std::size_t len, part_pool *pool,
    load_status *status)
{
	std::size_t parts = len / pool->part_min;
	if (parts > pool->parts)
		parts = pool->parts;
	region_job job{list, pool, 0, {}};
	const unsigned n = parts < 2 ? 1 : cut_parts(&job, buf, len, static_cast<unsigned>(parts));
	// One part, or a line so long that one part holds most of the
	// stretch (its scratch would be as large as the stretch): in place.
	bool in_place = n < 2;
	for (unsigned i = 0; i < n && !in_place; i++)
		in_place = job.parts[i].len > 2 * (len / n) + pool->part_min;
	if (in_place) {
		list_parse(list, buf, len, false, status);
		return *status == load_ok;
	}
	pool_run(pool, n, parse_part, &job);
	std::size_t total = static_cast<std::size_t>(list->length);
	for (unsigned i = 0; i < n; i++) {
		if (job.parts[i].status != load_ok) {
			*status = job.parts[i].status;
			return false;
		}
		job.parts[i].first = total;
		total += job.parts[i].reads;
	}
	const auto declared = static_cast<std::size_t>(list->declared);
	job.need = total < declared ? total : declared;
	if (!list_reserve(list, job.need)) {
		*status = load_alloc_error;
		return false;
	}
	pool_run(pool, n, place_part, &job);
	list->length = static_cast<int32_t>(job.need);
	return true;
}

} // namespace

void advise_pages(const void *from, const void *to, int advice)
{
	const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
	auto *lo = static_cast<char *>(const_cast<void *>(from));
	auto *hi = static_cast<char *>(const_cast<void *>(to));
	const uintptr_t head = reinterpret_cast<uintptr_t>(lo) & (page - 1);
	if (head != 0)
		lo += page - head;
	hi -= reinterpret_cast<uintptr_t>(hi) & (page - 1);
	// Kernels before 5.14 refuse the populate advice; the pages then
	// fault in one by one as they are touched, with the same bytes.
	if (lo < hi)
		(void)madvise(lo, static_cast<std::size_t>(hi - lo), advice);
}

void pool_init(part_pool *pool, const load_options *options)
{
	long n = options != nullptr ? static_cast<long>(options->threads) : 0;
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
	if (n > static_cast<long>(max_parts))
		n = max_parts;
	*pool = part_pool{};
	pool->parts = static_cast<unsigned>(n);
	pool->part_min = options != nullptr && options->part_min != 0 ? options->part_min
	    : default_part_min;
	pool->window = options != nullptr && options->window != 0 ? options->window
	    : default_window;
	// A window always holds a whole read, so every one makes progress.
	if (pool->window < 2 * read_unit)
		pool->window = 2 * read_unit;
	pool->lock = PTHREAD_MUTEX_INITIALIZER;
	pool->posted = PTHREAD_COND_INITIALIZER;
	pool->done = PTHREAD_COND_INITIALIZER;
}

void pool_stop(part_pool *pool)
{
	for (unsigned i = 0; i < max_parts; i++) {
		std::free(pool->scratch[i]);
		pool->scratch[i] = nullptr;
		pool->scratch_cap[i] = 0;
	}
	if (pool->started == 0)
		return;
	pthread_mutex_lock(&pool->lock);
	pool->quit = true;
	pthread_cond_broadcast(&pool->posted);
	pthread_mutex_unlock(&pool->lock);
	for (unsigned i = 0; i < pool->started; i++)
		pthread_join(pool->threads[i], nullptr);
	pool->started = 0;
}

std::size_t parse_region(int_list *list, const char *buf, std::size_t len,
    bool at_eof, part_pool *pool, load_status *status)
{
	*status = load_ok;
	std::size_t used = 0;
	// The header, and whatever is left of its line, read by read.
	if (!list->header_seen) {
		const void *nl = std::memchr(buf, '\n', len);
		const std::size_t head = nl != nullptr
		    ? static_cast<std::size_t>(static_cast<const char *>(nl) - buf) + 1 : len;
		used = list_parse(list, buf, head, at_eof && head == len, status);
		if (used < head || *status != load_ok || list_full(list))
			return used;
	}
	const char *tail = buf + used;
	const void *last = memrchr(tail, '\n', len - used);
	if (last != nullptr) {
		const std::size_t lines = static_cast<std::size_t>(static_cast<const char *>(last) - tail) + 1;
		if (!parse_lines(list, tail, lines, pool, status) || list_full(list))
			return used + lines;
		used += lines;
	}
	// What follows the last newline: one long line's reads, or the start
	// of a line whose rest is still to come.
	return used + list_parse(list, buf + used, len - used, at_eof, status);
}
