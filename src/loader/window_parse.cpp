#include "loader/window_parse.h"

#include "loader/exact_reads.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Below this a part costs more to hand over than to parse.
constexpr std::size_t default_part_min = std::size_t{256} * 1024;

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// madvise over the whole pages inside [from, to). Populating them takes one
// call instead of one fault per page, and faults them in on the calling
// thread, so that every part pays for its own. Kernels before 5.14 refuse
// the populate advice; the pages then fault in one by one as they are
// touched, with the same bytes.
void advise_pages(const void *from, const void *to, int advice)
{
	const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
	auto *lo = static_cast<char *>(const_cast<void *>(from));
	auto *hi = static_cast<char *>(const_cast<void *>(to));
	const uintptr_t head = reinterpret_cast<uintptr_t>(lo) & (page - 1);
	if (head != 0)
		lo += page - head;
	hi -= reinterpret_cast<uintptr_t>(hi) & (page - 1);
	if (lo < hi)
		(void)madvise(lo, static_cast<std::size_t>(hi - lo), advice);
}

struct part {
	const char *buf;
	std::size_t len;
	std::size_t reads; // entries it holds
	std::size_t used;  // bytes its reads take: all but when its slots filled
	std::size_t first; // how many entries of the window come before it
	load_status status;
};

struct parts_job {
	window_parser *parser;
	int_list *list;
	std::size_t need; // entries the list still needs
	std::size_t take; // entries the window gives it
	bool line_start;  // the first part starts a line
	bool mapped;
	// Where the first part's entries go, when the storage already holds
	// room for all it can give: it parses straight into place.
	int32_t *first_in_place;
	part parts[max_threads];
};

// Slots for a part's entries: at most what its bytes hold (no read is
// shorter than a byte) and what the list still needs.
int32_t *part_slots(window_parser *parser, unsigned i, std::size_t count)
{
	if (parser->scratch_cap[i] >= count)
		return parser->scratch[i];
	std::free(parser->scratch[i]);
	parser->scratch[i] = nullptr;
	parser->scratch_cap[i] = 0;
	if (count > SIZE_MAX / sizeof(int32_t))
		return nullptr;
	parser->scratch[i] = static_cast<int32_t *>(std::malloc(count * sizeof(int32_t)));
	if (parser->scratch[i] != nullptr)
		parser->scratch_cap[i] = count;
	return parser->scratch[i];
}

// Parses part i's reads, no more than most of them, into its slots: the
// list's own storage for a first part parsed in place, whose room is what
// the storage really has free, or slots of the part's own.
void parse_part(parts_job *job, unsigned i, std::size_t most)
{
	part *p = &job->parts[i];
	const std::size_t count = p->len < most ? p->len : most;
	int_list view{};
	view.fixed = true;
	if (i == 0 && job->first_in_place != nullptr) {
		view.values = job->first_in_place;
		view.capacity = job->list->capacity - static_cast<std::size_t>(job->list->length);
	} else {
		view.values = part_slots(job->parser, i, count);
		view.capacity = count;
	}
	if (view.values == nullptr) {
		p->status = load_alloc_error;
		return;
	}
	view.declared = static_cast<int32_t>(count);
	view.header_seen = true;
	// Every part but the first starts just after a newline.
	const bool line_start = i > 0 || job->line_start;
	p->used = parse_reads(&view, p->buf, p->len, line_start, false, &job->parser->how,
	    &p->status);
	p->reads = static_cast<std::size_t>(view.length);
}

// Where a part's entries go is known only once the parts before it are
// done, so each parses into slots of its own first: they stay in cache from
// one window to the next, and the copy into place is a plain memcpy, far
// cheaper than counting the reads beforehand.
void parse_part_task(void *arg, unsigned i)
{
	auto *job = static_cast<parts_job *>(arg);
	const part *p = &job->parts[i];
	if (job->mapped)
		advise_pages(p->buf, p->buf + p->len, MADV_POPULATE_READ);
	if (i == 0 && job->first_in_place != nullptr) {
		// Its slice of the storage faulted in at once, as the other parts'
		// are before they are copied: a line takes 4 bytes or more in a
		// list of signed 32-bit numbers, so a quarter of its bytes does not
		// reach far past its entries.
		const std::size_t most = p->len / 4 < job->need ? p->len / 4 : job->need;
		advise_pages(job->first_in_place, job->first_in_place + most, MADV_POPULATE_WRITE);
	}
	parse_part(job, i, job->need);
}

void place_part_task(void *arg, unsigned i)
{
	auto *job = static_cast<parts_job *>(arg);
	const part *p = &job->parts[i];
	if (p->first >= job->take)
		return;
	if (i == 0 && job->first_in_place != nullptr)
		return;
	const std::size_t n = p->reads < job->take - p->first ? p->reads : job->take - p->first;
	int32_t *to = job->list->values + job->list->length + p->first;
	// Each part faults in its own slice of the storage, so the kernel's
	// zeroing of fresh pages is spread over the threads too.
	advise_pages(to, to + n, MADV_POPULATE_WRITE);
	std::memcpy(to, job->parser->scratch[i], n * sizeof(int32_t));
}

// Cuts [buf, buf + len), which ends just after a newline, into parts that
// each end just after one.
unsigned cut_parts(parts_job *job, const char *buf, std::size_t len, unsigned parts)
{
	unsigned n = 0;
	std::size_t from = 0;
	for (unsigned i = 1; i < parts && from < len; i++) {
		std::size_t at = len / parts * i;
		if (at < from)
			at = from;
		const void *nl = std::memchr(buf + at, '\n', len - at);
		const std::size_t to = static_cast<std::size_t>(static_cast<const char *>(nl) - buf) + 1;
		job->parts[n++] = part{buf + from, to - from, 0, 0, 0, load_ok};
		from = to;
	}
	if (from < len)
		job->parts[n++] = part{buf + from, len - from, 0, 0, 0, load_ok};
	return n;
}

// The complete lines of a window, [buf, buf + len) ending just after a
// newline: every part parsed into its slots, a running sum of their counts,
// room for the entries, then each part copied into place. Returns the bytes
// used.
std::size_t parse_parts(window_parser *parser, int_list *list, const char *buf,
    std::size_t len, bool line_start, bool mapped, load_status *status)
{
	std::size_t parts = len / parser->part_min;
	if (parts > parser->pool.size)
		parts = parser->pool.size;
	parts_job job{parser, list, list_need(list), 0, line_start, mapped, nullptr, {}};
	const unsigned n = parts < 2 ? 1 : cut_parts(&job, buf, len, static_cast<unsigned>(parts));
	// One part, or a line so long that one part holds most of the window
	// (its slots would be as large as the window): in place.
	bool in_place = n < 2;
	for (unsigned i = 0; i < n && !in_place; i++)
		in_place = job.parts[i].len > 2 * (len / n) + parser->part_min;
	if (in_place)
		return parse_reads(list, buf, len, line_start, false, &parser->how, status);
	// Storage reserved at once has room for every entry the first part
	// can give: its start in it is known before any part is parsed, and
	// its copy is saved.
	const std::size_t first_most = job.parts[0].len < job.need ? job.parts[0].len : job.need;
	if (list->capacity - static_cast<std::size_t>(list->length) >= first_most)
		job.first_in_place = list->values + list->length;

	pool_run(&parser->pool, n, parse_part_task, &job);
	std::size_t total = 0;
	unsigned last = 0; // the part that holds the last entry taken
	for (unsigned i = 0; i < n; i++) {
		// A part whose slots could not be had (nothing else stops one):
		// the window is parsed in place on this thread, as a single part
		// is, and the list's own storage decides.
		if (job.parts[i].status != load_ok)
			return parse_reads(list, buf, len, line_start, false, &parser->how, status);
		job.parts[i].first = total;
		if (total < job.need)
			last = i;
		total += job.parts[i].reads;
	}
	job.take = total < job.need ? total : job.need;
	if (!list_reserve(list, static_cast<std::size_t>(list->length) + job.take)) {
		*status = load_alloc_error;
		return 0;
	}
	pool_run(&parser->pool, n, place_part_task, &job);
	list->length += static_cast<int32_t>(job.take);
	if (!list_full(list))
		return len;
	// The list filled inside the last part it takes from: where its last
	// read ends is known from that part's parse when it takes every entry
	// the part gave, and found by counting newlines when entries past the
	// count follow.
	const part *p = &job.parts[last];
	const std::size_t from = static_cast<std::size_t>(p->buf - buf);
	const std::size_t reads = job.take - p->first;
	if (reads == p->reads)
		return from + p->used;
	return from + reads_end(parser->how.rule, p->buf, p->len, reads);
}

} // namespace

void parser_init(window_parser *parser, unsigned threads, std::size_t part_min,
    const reader &how)
{
	*parser = window_parser{};
	pool_init(&parser->pool, threads);
	parser->part_min = part_min != 0 ? part_min : default_part_min;
	parser->how = how;
}

void parser_stop(window_parser *parser)
{
	pool_stop(&parser->pool);
	for (unsigned i = 0; i < max_threads; i++) {
		std::free(parser->scratch[i]);
		parser->scratch[i] = nullptr;
		parser->scratch_cap[i] = 0;
	}
}

std::size_t parse_window(window_parser *parser, int_list *list, const char *buf,
    std::size_t len, bool line_start, bool at_eof, bool mapped, load_status *status)
{
	*status = load_ok;
	const bool whole_lines = parser->how.rule == rule_lines;
	std::size_t used = 0;
	if (whole_lines) {
		// The header, or the line the last window's end cut, exactly.
		if (!list->header_seen && !parser->carry.active)
			carry_header(&parser->carry);
		if (parser->carry.active) {
			used = carry_line(list, &parser->carry, buf, len, at_eof, status);
			if (*status != load_ok || parser->carry.active || list_full(list))
				return used;
		}
		line_start = true;
	} else if (!list->header_seen) {
		// The header, and whatever is left of its line, read by read.
		const void *nl = std::memchr(buf, '\n', len);
		const std::size_t head = nl != nullptr
		    ? static_cast<std::size_t>(static_cast<const char *>(nl) - buf) + 1 : len;
		used = parse_reads(list, buf, head, line_start, at_eof && head == len, &parser->how,
		    status);
		if (used < head || *status != load_ok || list_full(list))
			return used;
		line_start = true;
	}
	const char *tail = buf + used;
	const void *last = memrchr(tail, '\n', len - used);
	if (last != nullptr) {
		const std::size_t lines =
		    static_cast<std::size_t>(static_cast<const char *>(last) - tail) + 1;
		const std::size_t taken = parse_parts(parser, list, tail, lines, line_start, mapped,
		    status);
		used += taken;
		if (*status != load_ok || list_full(list))
			return used;
		line_start = true;
	}
	// What follows the last newline: under the unit rule, one long line's
	// reads, or the start of a line whose rest is in the next window. Its
	// last read here may stop inside the line; the next window starts
	// there, at a read, which is all the exact reads need. Under the
	// whole-line rule, the start of a line, which the next window goes on
	// with.
	used += parse_reads(list, buf + used, len - used, line_start, at_eof, &parser->how, status);
	if (whole_lines && *status == load_ok && used < len && !list_full(list)) {
		carry_open(&parser->carry, buf + used, len - used);
		used = len;
	}
	return used;
}

std::size_t reads_end(reading_rule rule, const char *buf, std::size_t len, std::size_t k)
{
	std::size_t pos = 0;
	for (;;) {
		const void *nl = std::memchr(buf + pos, '\n', len - pos);
		const std::size_t end =
		    nl != nullptr ? static_cast<std::size_t>(static_cast<const char *>(nl) - buf) + 1 : len;
		// A line's reads under the unit rule: read_unit bytes each, the
		// last one ending with the newline.
		const std::size_t reads = rule == rule_lines ? 1 : (end - pos + read_unit - 1) / read_unit;
		if (k <= reads || end == len)
			return rule == rule_lines || pos + k * read_unit > end ? end : pos + k * read_unit;
		k -= reads;
		pos = end;
	}
}
