#include "load_sources.h"

#include "load_parts.h"
#include "reading_rule.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One mapped load at a time owns the SIGBUS guard.
pthread_mutex_t guard_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<uintptr_t> guard_lo{0};
std::atomic<uintptr_t> guard_hi{0};
std::atomic<bool> guard_hit{false};
uintptr_t guard_page = 4096;
struct sigaction guard_previous {};

// A page of the mapping past the file's end: map a page of zeros over it
// and let the access run again. Any other SIGBUS gets the action it had.
void on_sigbus(int /*signal*/, siginfo_t *info, void * /*context*/)
{
	auto *at = static_cast<char *>(info->si_addr);
	const auto addr = reinterpret_cast<uintptr_t>(at);
	if (addr >= guard_lo.load() && addr < guard_hi.load()) {
		char *page = at - (addr & (guard_page - 1));
		const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED;
		// cppcheck-suppress invalidFunctionArg ; an anonymous map takes -1
		void *zeros = mmap(page, guard_page, PROT_READ, flags, -1, 0);
		if (zeros != MAP_FAILED) {
			guard_hit.store(true);
			// cppcheck-suppress memleak ; unmapped with the mapping it lands in
			return;
		}
	}
	sigaction(SIGBUS, &guard_previous, nullptr);
}

bool guard_start(const char *map, std::size_t size)
{
	pthread_mutex_lock(&guard_lock);
	guard_page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
	guard_hit.store(false);
	guard_lo.store(reinterpret_cast<uintptr_t>(map));
	guard_hi.store(reinterpret_cast<uintptr_t>(map) + size);
	struct sigaction sa {};
	sa.sa_sigaction = on_sigbus;
	sa.sa_flags = SA_SIGINFO;
	sigemptyset(&sa.sa_mask);
	if (sigaction(SIGBUS, &sa, &guard_previous) != 0) {
		pthread_mutex_unlock(&guard_lock);
		return false;
	}
	return true;
}

// True when no page went missing.
bool guard_stop()
{
	sigaction(SIGBUS, &guard_previous, nullptr);
	guard_lo.store(0);
	guard_hi.store(0);
	const bool clean = !guard_hit.load();
	pthread_mutex_unlock(&guard_lock);
	return clean;
}

// The list from memory, a window at a time.
load_status load_windows(int_list *list, const char *buf, std::size_t len, part_pool *pool)
{
	const std::size_t window = pool->window * pool->parts;
	load_status status = load_ok;
	std::size_t pos = 0;
	while (pos < len && !list_full(list)) {
		const std::size_t end = len - pos > window ? pos + window : len;
		const std::size_t used = parse_region(list, buf + pos, end - pos, end == len, pool, &status);
		if (status != load_ok || end == len)
			break;
		if (pool->map_hints) {
			// The page cache keeps these pages; the process no
			// longer counts them.
			advise_pages(buf + pos, buf + pos + used, MADV_DONTNEED);
			if (guard_hit.load())
				break;
		}
		pos += used;
	}
	return status;
}

// One read from the source, again when a signal interrupts it: the bytes it
// got, 0 at the end of the input, -1 on an error.
ssize_t read_chunk(const byte_source *source, char *to, std::size_t size)
{
	ssize_t got = 0;
	do
		got = source->read(source->context, to, size);
	while (got < 0 && errno == EINTR);
	return got;
}

ssize_t read_fd(void *context, char *to, std::size_t size)
{
	return read(*static_cast<const int *>(context), to, size);
}

// chunk_size is never 0: list_load_source puts the default in its place.
load_status load_chunks(int_list *list, const byte_source *source, std::size_t chunk_size,
    part_pool *pool)
{
	// Room in front for a read that the end of the chunk before cut in
	// two: always shorter than read_unit.
	auto *buf = static_cast<char *>(std::malloc(read_unit + chunk_size));
	if (buf == nullptr)
		return load_alloc_error;
	std::size_t have = 0;
	load_status status = load_ok;
	for (;;) {
		const ssize_t got = read_chunk(source, buf + have, chunk_size);
		if (got < 0) {
			status = load_read_error;
			break;
		}
		const bool at_eof = got == 0;
		have += static_cast<std::size_t>(got);
		const std::size_t used = parse_region(list, buf, have, at_eof, pool, &status);
		if (status != load_ok || at_eof || list_full(list))
			break;
		std::memmove(buf, buf + used, have - used);
		have -= used;
	}
	std::free(buf);
	return status;
}

} // namespace

load_status list_load_buffer(int_list *list, const char *buf, std::size_t len,
    const load_options *options)
{
	part_pool pool;
	pool_init(&pool, options);
	const load_status status = load_windows(list, buf, len, &pool);
	pool_stop(&pool);
	return status;
}

load_status list_load_mapping(int_list *list, const char *map, std::size_t size,
    const load_options *options)
{
	if (!guard_start(map, size))
		return load_read_error;
	part_pool pool;
	pool_init(&pool, options);
	pool.map_hints = true;
	load_status status = load_windows(list, map, size, &pool);
	pool_stop(&pool);
	if (!guard_stop())
		status = load_read_error;
	return status;
}

load_status list_load_source(int_list *list, const byte_source *source,
    const load_options *options)
{
	const std::size_t chunk = options != nullptr && options->chunk_size != 0
	    ? options->chunk_size : default_chunk_size;
	part_pool pool;
	pool_init(&pool, options);
	const load_status status = load_chunks(list, source, chunk, &pool);
	pool_stop(&pool);
	return status;
}

load_status list_load_fd(int_list *list, int fd, const load_options *options)
{
	load_options o = options != nullptr ? *options : load_options{};
	// Files that claim no size at all (those of /proc) are read.
	struct stat st {};
	const bool sized = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
	if (sized && !o.no_map) {
		const auto size = static_cast<std::size_t>(st.st_size);
		void *map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
		if (map != MAP_FAILED) {
			(void)madvise(map, size, MADV_SEQUENTIAL);
			const load_status status =
			    list_load_mapping(list, static_cast<const char *>(map), size, &o);
			if (munmap(map, size) != 0 && status == load_ok)
				return load_read_error;
			return status;
		}
	}
	// A small file needs no large buffer: one byte more lets the end show.
	if (o.chunk_size == 0)
		o.chunk_size = default_chunk_size;
	if (sized && static_cast<std::size_t>(st.st_size) < o.chunk_size)
		o.chunk_size = static_cast<std::size_t>(st.st_size) + 1;
	const byte_source source{read_fd, &fd};
	return list_load_source(list, &source, &o);
}

void list_free(int_list *list)
{
	std::free(list->values);
	*list = int_list{};
}
