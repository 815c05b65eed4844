#include "list_loader.h"

#include "block_masks.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// The hot loops are built twice on x86-64: for the baseline every such
// processor runs, and for those of the last decade (AVX2, BMI, POPCNT),
// which the loader picks when the process starts.
#if defined(__x86_64__) && defined(__has_attribute) && !defined(VST_BASELINE_ONLY)
#if __has_attribute(target_clones)
#define VST_ALSO_WIDER __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
#endif
#ifndef VST_ALSO_WIDER
#define VST_ALSO_WIDER
#endif

namespace {

// The first allocation: small lists stay small, and from there the storage
// doubles, so a header that promises billions of entries costs nothing until
// they really arrive. glibc grows large blocks with mremap, without a copy.
constexpr std::size_t first_capacity = 4096;

bool is_space(char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

bool list_grow(int_list *list)
{
	std::size_t want = list->capacity != 0 ? list->capacity * 2 : first_capacity;
	const auto declared = static_cast<std::size_t>(list->declared);
	if (want > declared)
		want = declared;
	if (want <= list->capacity)
		return false; // only reached below the declared count: cannot happen
	void *grown = std::realloc(list->values, want * sizeof(int32_t));
	if (grown == nullptr)
		return false;
	list->values = static_cast<int32_t *>(grown);
	list->capacity = want;
	return true;
}

// Called only while the list is not full: surplus entries never get here.
bool list_store(int_list *list, int32_t value)
{
	if (!list->header_seen) {
		list->header_seen = true;
		list->declared = value < 0 ? 0 : value;
		return true;
	}
	if (static_cast<std::size_t>(list->length) == list->capacity &&
	    !list_grow(list))
		return false;
	list->values[list->length++] = value;
	return true;
}

// Loads reach this far behind a line's start and ahead of a block's end.
constexpr std::size_t reach_behind = 16;
constexpr std::size_t reach_ahead = 16;

// The common line in bulk: an optional minus, 1 to 10 digits, an optional
// CR, a newline, at most 11 characters before the newline. Newlines come 64
// bytes at a time as a bit mask, so finding the next line never waits on the
// one before, and the digits are converted 16 bytes at a time. Such a line is
// one read (two when it has 11 characters: the newline alone is a 0), with
// the value atoi gives it. Anything else stops the run at the start of that
// line, as do the end of the buffer and the end of the storage, and the
// exact reads take over there. Returns where it stopped. A run starts only
// where a line does, so every line in it follows a newline.
VST_ALSO_WIDER
std::size_t parse_common_lines(int_list *list, const char *buf,
    std::size_t pos, std::size_t len)
{
	if (pos < reach_behind)
		return pos;
	int32_t *const values = list->values;
	const auto declared = static_cast<std::size_t>(list->declared);
	const std::size_t limit = declared < list->capacity ? declared : list->capacity;
	auto n = static_cast<std::size_t>(list->length);
	std::size_t s = pos;
	for (std::size_t block = pos; block + 64 + reach_ahead <= len; block += 64) {
		for (uint64_t newlines = byte_mask64(buf + block, '\n'); newlines != 0;
		     newlines &= newlines - 1) {
			const std::size_t e = block + static_cast<std::size_t>(std::countr_zero(newlines));
			const std::size_t chars = e - s;
			if (chars > 11 || n + 2 > limit)
				goto stop;
			const bool neg = buf[s] == '-';
			// s always follows a newline, so an empty line has no CR.
			const bool cr = buf[e - 1] == '\r';
			const std::size_t k = chars - neg - cr;
			const uint32_t want = ((uint32_t{1} << (chars - cr)) - 1) & ~uint32_t{neg};
			if (k == 0 || k > 10 || (digit_mask16(buf + s) & want) != want)
				goto stop;
			const uint64_t magnitude = digits_value(buf + e - cr, k);
			if (magnitude > INT32_MAX)
				goto stop; // saturation, and INT32_MIN itself: rare
			const auto v = static_cast<int32_t>(magnitude);
			// The slot after is written unconditionally: cheaper than a
			// branch that one line in seven mispredicts, and the next
			// entry overwrites it while the line is still in cache.
			values[n] = neg ? -v : v;
			values[n + 1] = 0;
			n += 1 + (chars == 11);
			s = e + 1;
		}
		// Twelve or more characters without a newline: a long line,
		// which only the exact reads split right.
		if (block + 64 - s > 11)
			break;
	}
stop:
	list->length = static_cast<int32_t>(n);
	return s;
}

// Reads in [0, len), which ends just after a newline: a line of c
// characters is 1 + c / 11 reads. Block by block, that is one read per
// newline plus one per line of 11 to 21 characters, which show as runs of
// at least 11 bytes without a newline. Blocks with a longer line are walked
// line by line.
VST_ALSO_WIDER
std::size_t count_reads(const char *buf, std::size_t len)
{
	std::size_t reads = 0;
	std::size_t open = 0; // characters of the line still open at block
	std::size_t block = 0;
	for (; block + 64 <= len; block += 64) {
		const uint64_t newlines = byte_mask64(buf + block, '\n');
		if (newlines == 0) {
			open += 64;
			continue;
		}
		const auto first = static_cast<unsigned>(std::countr_zero(newlines));
		const auto last = static_cast<unsigned>(63 - std::countl_zero(newlines));
		// Bit i: bytes i to i + 10 hold no newline.
		const uint64_t x = ~newlines;
		const uint64_t two = x & (x >> 1);
		const uint64_t four = two & (two >> 2);
		const uint64_t eleven = four & (four >> 4) & (two >> 8) & (x >> 10);
		// Only the lines that start and end inside the block.
		const uint64_t inner = eleven & ~((uint64_t{2} << first) - 1) &
		    ((uint64_t{1} << last) - 1);
		const std::size_t head = open + first;
		if (head < 2 * read_unit && (inner & (inner >> read_unit)) == 0) {
			reads += bit_count(newlines) +
			    (head >= read_unit) +
			    bit_count(inner & ~(inner << 1));
		} else {
			std::size_t line = block - open;
			for (uint64_t m = newlines; m != 0; m &= m - 1) {
				const std::size_t e = block + static_cast<std::size_t>(std::countr_zero(m));
				reads += 1 + (e - line) / read_unit;
				line = e + 1;
			}
		}
		open = 63 - last;
	}
	std::size_t line = block - open;
	for (; block < len; block++) {
		if (buf[block] == '\n') {
			reads += 1 + (block - line) / read_unit;
			line = block + 1;
		}
	}
	return reads;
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

// A second thread that parses the back half of each large chunk while the
// caller parses the front half, then reads the next chunk into the other
// buffer. Lines are independent, so the halves only need to know where the
// back half's entries start: the caller counts the front half's reads,
// which is far cheaper than parsing them.
struct parse_job {
	int_list view; // the back half's entries, a window on the list's storage
	const char *buf;
	std::size_t len;
	bool at_eof;
	int32_t declared; // the list's own count: is there more to read?
	const byte_source *source;
	char *next;       // the other buffer, for the next chunk
	std::size_t chunk_size;
	// Results.
	std::size_t used;
	load_status status;
	bool next_filled;
	std::size_t next_have;
	ssize_t next_got;
};

// A job changes hands under the lock: posted, then done. The helper sleeps
// between jobs; a chunk takes milliseconds, so waking it costs little.
struct parse_helper {
	pthread_t thread;
	pthread_mutex_t lock;
	pthread_cond_t posted_cond;
	pthread_cond_t done_cond;
	bool running;
	bool failed; // could not be started: stay on one thread
	bool posted;
	bool quit;
	parse_job job;
};

// Chunks smaller than this are parsed on one thread: the handover would
// cost more than it saves.
constexpr std::size_t split_min = 4096;

void run_job(parse_job *job)
{
	job->used = list_parse(&job->view, job->buf, job->len, job->at_eof, &job->status);
	job->next_filled = job->status == load_ok && !job->at_eof &&
	    job->view.length < job->declared;
	if (!job->next_filled)
		return;
	// The read the chunk's end cut in two goes first, as in one buffer.
	job->next_have = job->len - job->used;
	std::memcpy(job->next, job->buf + job->used, job->next_have);
	job->next_got = read_chunk(job->source, job->next + job->next_have, job->chunk_size);
}

void *helper_main(void *arg)
{
	auto *h = static_cast<parse_helper *>(arg);
	pthread_mutex_lock(&h->lock);
	for (;;) {
		while (!h->posted && !h->quit)
			pthread_cond_wait(&h->posted_cond, &h->lock);
		if (h->quit)
			break;
		pthread_mutex_unlock(&h->lock);
		run_job(&h->job);
		pthread_mutex_lock(&h->lock);
		h->posted = false;
		pthread_cond_signal(&h->done_cond);
	}
	pthread_mutex_unlock(&h->lock);
	return nullptr;
}

bool helper_start(parse_helper *h)
{
	if (h->running)
		return true;
	if (h->failed)
		return false;
	h->lock = PTHREAD_MUTEX_INITIALIZER;
	h->posted_cond = PTHREAD_COND_INITIALIZER;
	h->done_cond = PTHREAD_COND_INITIALIZER;
	h->running = pthread_create(&h->thread, nullptr, helper_main, h) == 0;
	h->failed = !h->running;
	return h->running;
}

void helper_post(parse_helper *h)
{
	pthread_mutex_lock(&h->lock);
	h->posted = true;
	pthread_cond_signal(&h->posted_cond);
	pthread_mutex_unlock(&h->lock);
}

void helper_wait(parse_helper *h)
{
	pthread_mutex_lock(&h->lock);
	while (h->posted)
		pthread_cond_wait(&h->done_cond, &h->lock);
	pthread_mutex_unlock(&h->lock);
}

void helper_stop(parse_helper *h)
{
	if (!h->running)
		return;
	pthread_mutex_lock(&h->lock);
	h->quit = true;
	pthread_cond_signal(&h->posted_cond);
	pthread_mutex_unlock(&h->lock);
	pthread_join(h->thread, nullptr);
	h->running = false;
}

// Where the front half ends, just after a newline near the middle; 0 when
// the chunk is not worth splitting.
std::size_t split_point(const int_list *list, const char *buf, std::size_t len)
{
	if (len < split_min || !list->header_seen)
		return 0;
	const std::size_t middle = len / 2;
	const void *newline = std::memchr(buf + middle, '\n', len - middle);
	if (newline == nullptr)
		return 0;
	return static_cast<std::size_t>(static_cast<const char *>(newline) - buf) + 1;
}

// The front half here and the back half on the helper, which also reads
// the next chunk. Returns false, having done nothing, when the chunk is
// better parsed on one thread.
bool parse_halves(parse_helper *h, int_list *list, const parse_job *job,
    load_status *status)
{
	const std::size_t split = split_point(list, job->buf, job->len);
	if (split == 0)
		return false;
	const std::size_t front_reads = count_reads(job->buf, split);
	const auto length = static_cast<std::size_t>(list->length);
	const auto declared = static_cast<std::size_t>(list->declared);
	if (length + front_reads >= declared || !helper_start(h))
		return false;

	// Room for every entry the chunk can hold, before either half
	// writes: no byte makes more than one entry, and storage never moves
	// while the two halves fill it.
	std::size_t need = length + front_reads + (job->len - split);
	if (need > declared)
		need = declared;
	while (list->capacity < need) {
		if (!list_grow(list)) {
			*status = load_alloc_error;
			return true;
		}
	}
	const auto front_end = static_cast<int32_t>(length + front_reads);
	h->job = *job;
	h->job.view = *list;
	h->job.view.length = front_end;
	h->job.view.declared = static_cast<int32_t>(need);
	h->job.buf += split;
	h->job.len -= split;
	helper_post(h);

	// The front half ends where the back half's entries begin.
	const int32_t declared_here = list->declared;
	list->declared = front_end;
	// Nothing can fail there: the storage is already large enough.
	load_status front_status = load_ok;
	list_parse(list, job->buf, split, false, &front_status);
	list->declared = declared_here;
	helper_wait(h);
	list->length = h->job.view.length;
	*status = h->job.status;
	return true;
}

} // namespace

int32_t parse_int(const char *s, const char *end)
{
	while (s < end && is_space(*s))
		s++;
	bool negative = false;
	if (s < end && (*s == '+' || *s == '-')) {
		negative = *s == '-';
		s++;
	}
	// Past 2^31 the result is saturated whatever follows, so stop growing
	// there: no digit string, however long, can overflow the accumulator.
	constexpr int64_t past_range = int64_t{INT32_MAX} + 1;
	int64_t value = 0;
	for (; s < end && *s >= '0' && *s <= '9'; s++) {
		if (value < past_range)
			value = value * 10 + (*s - '0');
	}
	if (negative)
		value = -value;
	if (value > INT32_MAX)
		return INT32_MAX;
	if (value < INT32_MIN)
		return INT32_MIN;
	return static_cast<int32_t>(value);
}

bool list_full(const int_list *list)
{
	return list->header_seen && list->length >= list->declared;
}

std::size_t list_parse(int_list *list, const char *buf, std::size_t len,
    bool at_eof, load_status *status)
{
	*status = load_ok;
	std::size_t pos = 0;
	bool mid_line = false;
	while (pos < len && !list_full(list)) {
		// At a line's start the common lines go in bulk; the exact
		// reads below take whatever they leave, one read at a time.
		// The buffer's own start may lie inside a line, but the bulk
		// path never starts there: it needs bytes behind it.
		if (list->header_seen && !mid_line) {
			pos = parse_common_lines(list, buf, pos, len);
			if (pos == len || list_full(list))
				break;
		}
		const std::size_t avail = len - pos;
		const std::size_t span = avail < read_unit ? avail : read_unit;
		const void *newline = std::memchr(buf + pos, '\n', span);
		std::size_t n = span;
		if (newline != nullptr)
			n = static_cast<std::size_t>(
			    static_cast<const char *>(newline) - (buf + pos)) + 1;
		else if (avail < read_unit && !at_eof)
			break; // the rest of this read is still to come
		if (!list_store(list, parse_int(buf + pos, buf + pos + n))) {
			*status = load_alloc_error;
			break;
		}
		mid_line = newline == nullptr;
		pos += n;
	}
	return pos;
}

load_status list_load_buffer(int_list *list, const char *buf, std::size_t len)
{
	load_status status = load_ok;
	list_parse(list, buf, len, true, &status);
	return status;
}

load_status list_load_source(int_list *list, const byte_source *source,
    std::size_t chunk_size)
{
	if (chunk_size == 0)
		chunk_size = 1;
	// Two buffers, so that the next chunk can be read into one while the
	// other is parsed. Each has room in front for a read that the end of
	// the chunk before cut in two: always shorter than read_unit.
	const std::size_t span = read_unit + chunk_size;
	auto *buffers = static_cast<char *>(std::malloc(2 * span));
	if (buffers == nullptr)
		return load_alloc_error;
	char *buf = buffers;
	char *other = buffers + span;
	parse_helper helper{};
	std::size_t have = 0;
	load_status status = load_ok;
	ssize_t got = read_chunk(source, buf, chunk_size);
	for (;;) {
		if (got < 0) {
			status = load_read_error;
			break;
		}
		const bool at_eof = got == 0;
		have += static_cast<std::size_t>(got);
		parse_job job{};
		job.buf = buf;
		job.len = have;
		job.at_eof = at_eof;
		job.declared = list->declared;
		job.source = source;
		job.next = other;
		job.chunk_size = chunk_size;
		if (parse_halves(&helper, list, &job, &status)) {
			if (status != load_ok || at_eof || list_full(list) || !helper.job.next_filled)
				break;
			std::swap(buf, other);
			have = helper.job.next_have;
			got = helper.job.next_got;
			continue;
		}
		const std::size_t used = list_parse(list, buf, have, at_eof, &status);
		if (status != load_ok || at_eof || list_full(list))
			break;
		std::memmove(buf, buf + used, have - used);
		have -= used;
		got = read_chunk(source, buf + have, chunk_size);
	}
	helper_stop(&helper);
	std::free(buffers);
	return status;
}

load_status list_load_fd(int_list *list, int fd, std::size_t chunk_size)
{
	// A small file needs no large buffers: sized to it, they come from the
	// heap instead of a fresh mapping. One byte more lets the end show.
	// Files that claim no size at all (those of /proc) keep the default.
	struct stat st {};
	if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
	    static_cast<std::size_t>(st.st_size) < chunk_size)
		chunk_size = static_cast<std::size_t>(st.st_size) + 1;
	const byte_source source{read_fd, &fd};
	return list_load_source(list, &source, chunk_size);
}

void list_free(int_list *list)
{
	std::free(list->values);
	*list = int_list{};
}
