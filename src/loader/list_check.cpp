#include "loader/list_check.h"

#include "rule/parse_int.h"
#include "rule/reading_rule.h"
#include "system/task_pool.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

// One pass, a window at a time. A word-at-a-time scan finds every newline
// and every '\r' that no '\n' follows; each line's length comes from its
// newline, and only a line of ten characters or more can hold a number
// beyond int32_t, so only those are looked into.
//
// Up to the first line of read_unit characters or more, both rules read
// the same reads (and a byte order mark changes the header): from there,
// two exact readers, one per rule, read on and compare their entries until
// one differs or both lists are complete. That is nearly always at once; a
// list whose entries happen to agree all the same (zeros written on eleven
// characters) is read that way to its end, its entries in a queue.

namespace {

constexpr uint64_t ones = 0x0101010101010101;
constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7F;

// 0x80 in every byte of x that is 0, and nothing else.
uint64_t zero_bytes(uint64_t x)
{
	return ~(((x & low7) + low7) | x | low7);
}

uint64_t load_le64(const char *p)
{
	uint64_t v = 0;
	std::memcpy(&v, p, sizeof v);
	if constexpr (std::endian::native == std::endian::big)
		v = __builtin_bswap64(v);
	return v;
}

bool is_space(char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

// ---- Whether a line's number lies beyond int32_t.

// What atoi reads of a line, as far as its range goes: the sign, and the
// first significant digits (past leading zeros), which tell it all. The
// file's first line is read whole after a byte order mark.
struct range_state {
	uint8_t phase; // range_blanks, range_zeros, range_digits, range_done
	bool negative;
	uint8_t digits; // significant digits so far, stopped at eleven
	char first[common_digits];
	uint8_t bom;    // bytes of the mark seen; sizeof utf8_bom: none to skip
};

enum : uint8_t { range_blanks, range_zeros, range_digits, range_done };

range_state range_start(bool first_line)
{
	range_state r{};
	r.bom = first_line ? 0 : sizeof utf8_bom;
	return r;
}

void range_feed(range_state *r, const char *s, const char *end)
{
	while (r->bom < sizeof utf8_bom && s < end) {
		if (*s == utf8_bom[r->bom]) {
			r->bom++;
			s++;
			continue;
		}
		if (r->bom > 0)
			r->phase = range_done;
		r->bom = sizeof utf8_bom;
	}
	if (r->phase == range_blanks) {
		while (s < end && is_space(*s))
			s++;
		if (s == end)
			return;
		r->phase = range_zeros;
		if (*s == '+' || *s == '-')
			r->negative = *s++ == '-';
	}
	if (r->phase == range_zeros) {
		while (s < end && *s == '0')
			s++;
		if (s == end)
			return;
		r->phase = range_digits;
	}
	if (r->phase != range_digits)
		return;
	for (; s < end && *s >= '0' && *s <= '9'; s++) {
		if (r->digits < common_digits)
			r->first[r->digits] = *s;
		if (r->digits <= common_digits)
			r->digits++;
	}
	if (s < end)
		r->phase = range_done;
}

bool range_beyond(const range_state *r)
{
	if (r->digits != common_digits)
		return r->digits > common_digits;
	return std::memcmp(r->first, r->negative ? "2147483648" : "2147483647", common_digits) > 0;
}

// The same for a line the window holds whole; the file's first line goes
// the long way, past its mark.
bool line_beyond(const char *s, const char *end, bool first_line)
{
	if (first_line) {
		range_state r = range_start(true);
		range_feed(&r, s, end);
		return range_beyond(&r);
	}
	// The usual line, a sign and ten digits whose first is 0 or 1: within
	// the range whatever the others are.
	const char *first = s + (*s == '-');
	if (end - first >= static_cast<std::ptrdiff_t>(common_digits) &&
	    (*first == '0' || *first == '1') &&
	    (end - first == static_cast<std::ptrdiff_t>(common_digits) ||
	        static_cast<unsigned>(first[common_digits] - '0') > 9))
		return false;
	while (s < end && is_space(*s))
		s++;
	bool negative = false;
	if (s < end && (*s == '+' || *s == '-'))
		negative = *s++ == '-';
	while (s < end && *s == '0')
		s++;
	uint64_t value = 0;
	const char *digits = s;
	for (; s < end && *s >= '0' && *s <= '9' && s - digits <= static_cast<std::ptrdiff_t>(common_digits); s++)
		value = value * 10 + static_cast<uint64_t>(*s - '0');
	return value > common_magnitude_max(negative);
}

// ---- The two rules' entries, compared.

// Entries of the rule ahead of the other, not compared yet.
struct entry_queue {
	int32_t *values;
	std::size_t head;
	std::size_t size;
	std::size_t cap;
};

struct comparison {
	bool started;
	bool decided;
	bool same;
	uint64_t first_change;
	bool header[rule_count];
	int32_t declared[rule_count];
	uint64_t taken[rule_count]; // entries within the count so far
	entry_queue waiting;        // those of the rule ahead
	bool failed;                // the queue could not grow
};

bool queue_push(entry_queue *q, int32_t v)
{
	if (q->head + q->size == q->cap) {
		if (q->head > 0) {
			std::memmove(q->values, q->values + q->head, q->size * sizeof(int32_t));
			q->head = 0;
		}
		if (q->size == q->cap) {
			const std::size_t cap = q->cap == 0 ? 1024 : 2 * q->cap;
			if (cap > SIZE_MAX / sizeof(int32_t))
				return false;
			void *p = std::realloc(q->values, cap * sizeof(int32_t));
			if (p == nullptr)
				return false;
			q->values = static_cast<int32_t *>(p);
			q->cap = cap;
		}
	}
	q->values[q->head + q->size++] = v;
	return true;
}

void decide(comparison *c, bool same, uint64_t first_change)
{
	c->decided = true;
	c->same = same;
	c->first_change = first_change;
}

// Both lists are complete once each holds its count: they are the same
// when every pair so far agreed and neither has more.
void decide_if_complete(comparison *c)
{
	const bool complete = c->header[rule_unit] && c->header[rule_lines] &&
	    c->taken[rule_unit] == static_cast<uint64_t>(c->declared[rule_unit]) &&
	    c->taken[rule_lines] == static_cast<uint64_t>(c->declared[rule_lines]);
	if (complete && !c->decided) {
		const uint64_t both = c->taken[rule_unit] < c->taken[rule_lines] ? c->taken[rule_unit]
		                                                                  : c->taken[rule_lines];
		decide(c, c->taken[rule_unit] == c->taken[rule_lines], both);
	}
}

// One read of a rule: the header, then an entry while the count allows.
void emit(comparison *c, reading_rule rule, int32_t value)
{
	if (c->decided)
		return;
	if (!c->header[rule]) {
		c->header[rule] = true;
		c->declared[rule] = value < 0 ? 0 : value;
		decide_if_complete(c);
		return;
	}
	if (c->taken[rule] >= static_cast<uint64_t>(c->declared[rule]))
		return;
	const auto other = static_cast<reading_rule>(1 - rule);
	const uint64_t index = c->taken[rule]++;
	if (index < c->taken[other]) {
		// The other rule is ahead: its entry at this index waits.
		entry_queue *q = &c->waiting;
		const int32_t theirs = q->values[q->head];
		q->head++;
		q->size--;
		if (theirs != value) {
			decide(c, false, index);
			return;
		}
	} else if (!queue_push(&c->waiting, value)) {
		c->failed = true;
		decide(c, false, index);
		return;
	}
	decide_if_complete(c);
}

// The unit rule, read by read, over bytes that come in pieces.
struct unit_reader {
	atoi_state number;
	std::size_t bytes; // in the read so far
};

void unit_feed(unit_reader *u, comparison *c, const char *s, const char *end)
{
	while (s < end && !c->decided) {
		std::size_t take = read_unit - u->bytes;
		if (take > static_cast<std::size_t>(end - s))
			take = static_cast<std::size_t>(end - s);
		const void *nl = std::memchr(s, '\n', take);
		if (nl != nullptr)
			take = static_cast<std::size_t>(static_cast<const char *>(nl) - s) + 1;
		atoi_feed(&u->number, s, s + take);
		u->bytes += take;
		s += take;
		if (nl != nullptr || u->bytes == read_unit) {
			emit(c, rule_unit, atoi_value(&u->number));
			*u = unit_reader{};
		}
	}
}

// Whole lines over bytes that come in pieces; a byte order mark skipped
// when it reads from the file's start.
struct line_reader {
	atoi_state number;
	bool open; // bytes of a line so far
	uint8_t bom;
};

void line_feed(line_reader *l, comparison *c, const char *s, const char *end)
{
	while (s < end && !c->decided) {
		if (l->bom < sizeof utf8_bom) {
			if (*s == utf8_bom[l->bom]) {
				l->bom++;
				l->open = true;
				s++;
				continue;
			}
			if (l->bom > 0)
				l->number.phase = atoi_done;
			l->bom = sizeof utf8_bom;
		}
		const void *nl = std::memchr(s, '\n', static_cast<std::size_t>(end - s));
		const char *stop = nl != nullptr ? static_cast<const char *>(nl) : end;
		atoi_feed(&l->number, s, stop);
		l->open = true;
		s = stop;
		if (nl != nullptr) {
			emit(c, rule_lines, atoi_value(&l->number));
			*l = line_reader{};
			l->bom = sizeof utf8_bom;
			s++;
		}
	}
}

// ---- The pass.

// What a run of complete lines holds, counted on its own: line numbers
// from 1 within it, placed once the lines before it are counted.
struct lines_scan {
	const char *buf;
	std::size_t len;
	uint64_t lines;
	uint64_t extra_reads; // reads of the unit rule past a line's first
	line_tally eleven;
	line_tally longer;
	line_tally beyond;
	line_tally cr_alone;
	const char *candidate; // the first line of read_unit characters or more
	uint64_t candidate_line;
};

void tally(line_tally *t, uint64_t line)
{
	if (t->count++ == 0)
		t->first = line;
}

// Another count's lines, offset lines further on, added to t.
void merge_tally(line_tally *t, const line_tally &more, uint64_t offset)
{
	if (more.count == 0)
		return;
	if (t->count == 0)
		t->first = more.first + offset;
	t->count += more.count;
}

// A line of chars characters, the newline after it or not: all it has to
// tell but its number's range.
void count_line(lines_scan *p, uint64_t chars, bool newline, uint64_t line)
{
	if (chars == read_unit)
		tally(&p->eleven, line);
	else if (chars > read_unit)
		tally(&p->longer, line);
	const uint64_t bytes = chars + (newline ? 1 : 0);
	p->extra_reads += (bytes + read_unit - 1) / read_unit - 1;
}

// Bit i of the result: the high bit of byte i of x (from zero_bytes).
uint64_t byte_bits(uint64_t x)
{
	return ((x >> 7) * 0x0102040810204080) >> 56;
}

// Bit i: byte i of the 64 at p is c.
uint64_t block_mask(const char *p, char c)
{
	uint64_t mask = 0;
	for (std::size_t w = 0; w < 8; w++)
		mask |= byte_bits(zero_bytes(load_le64(p + 8 * w) ^ (ones * static_cast<unsigned char>(c))))
		    << (8 * w);
	return mask;
}

// Whether any of the 64 bytes at p is c: cheaper than its mask, which
// most blocks of most lists do not need for a '\r'.
bool block_has(const char *p, char c)
{
	uint64_t any = 0;
	for (std::size_t w = 0; w < 8; w++)
		any |= zero_bytes(load_le64(p + 8 * w) ^ (ones * static_cast<unsigned char>(c)));
	return any != 0;
}

// Whether the line [s, e), of common_digits characters or more, may hold
// a number beyond int32_t: not when, past an optional '-', ten digits
// start with 0 or 1 and no eleventh follows. Reads nothing past e.
bool may_be_beyond(const char *s, const char *e)
{
	const char *first = s + (*s == '-');
	const char eleventh = e - first > static_cast<std::ptrdiff_t>(common_digits) ? first[common_digits] : '\n';
	return static_cast<unsigned char>(*first - '0') > 1 || static_cast<unsigned char>(eleventh - '0') <= 9;
}

// The lines of p->buf, which start a line, end with a newline and do not
// hold the file's first line: 64 bytes at a time, newlines and CRs found
// at once. A line's length is all most lines have to tell, and is counted
// without a branch; only a line that may hold a number beyond int32_t is
// looked into.
void scan_lines(lines_scan *p)
{
	const char *buf = p->buf;
	const std::size_t len = p->len;
	std::size_t line = 0; // where the line under way starts
	uint64_t lines = 0;
	uint64_t extra = 0;
	uint64_t eleven = 0;
	uint64_t eleven_first = 0;
	uint64_t longer = 0;
	uint64_t longer_first = 0;
	for (std::size_t at = 0; at < len; at += 64) {
		uint64_t nl = 0;
		uint64_t cr = 0;
		if (len - at >= 64) {
			nl = block_mask(buf + at, '\n');
			if (block_has(buf + at, '\r'))
				cr = block_mask(buf + at, '\r');
		} else {
			char tail[64];
			std::memset(tail, 1, sizeof tail);
			std::memcpy(tail, buf + at, len - at);
			nl = block_mask(tail, '\n');
			cr = block_mask(tail, '\r');
		}
		if (cr != 0) {
			// A CR whose next byte is no newline; the part ends with one.
			const uint64_t next_nl = nl >> 1 | (at + 64 < len && buf[at + 64] == '\n' ? uint64_t{1} << 63 : 0);
			const uint64_t alone = cr & ~next_nl;
			if (alone != 0) {
				if (p->cr_alone.count == 0)
					p->cr_alone.first = lines + 1 + static_cast<uint64_t>(std::popcount(nl & ((alone & (0 - alone)) - 1)));
				p->cr_alone.count += static_cast<uint64_t>(std::popcount(alone));
			}
		}
		for (; nl != 0; nl &= nl - 1) {
			const std::size_t e = at + static_cast<std::size_t>(std::countr_zero(nl));
			const std::size_t chars = e - line;
			lines++;
			const bool is_eleven = chars == read_unit;
			const bool is_longer = chars > read_unit;
			eleven_first = eleven == 0 && is_eleven ? lines : eleven_first;
			longer_first = longer == 0 && is_longer ? lines : longer_first;
			eleven += is_eleven;
			longer += is_longer;
			// A line's reads past its first: one for every read_unit
			// characters.
			extra += chars / read_unit;
			if (chars >= common_digits && may_be_beyond(buf + line, buf + e)) {
				if (line_beyond(buf + line, buf + e, false))
					tally(&p->beyond, lines);
			}
			if (chars >= read_unit && p->candidate == nullptr) {
				p->candidate = buf + line;
				p->candidate_line = lines;
			}
			line = e + 1;
		}
	}
	p->lines = lines;
	p->extra_reads = extra;
	p->eleven = line_tally{eleven, eleven_first};
	p->longer = line_tally{longer, longer_first};
}

struct checker {
	list_report *report;
	uint64_t line;       // number of the line under way, from 1
	uint64_t line_bytes; // its bytes before this window
	uint64_t extra_reads;
	uint64_t offset;     // bytes before this window
	bool cr_last;        // the last byte before this window was a '\r'
	uint8_t bom_seen;    // bytes of the mark at the file's start; past 3: decided
	range_state range;   // the line under way, while it crosses windows
	atoi_state header;   // the first line, read whole
	char head[read_unit]; // the line under way's bytes, while fewer than read_unit
	comparison cmp;
	unit_reader unit;
	line_reader whole;
	task_pool pool;
	lines_scan parts[max_threads];
};

// Both readers start at the start of the line under way: the file's first
// byte for the header, or a line after lines that each rule reads alike.
void start_comparison(checker *k)
{
	comparison *c = &k->cmp;
	c->started = true;
	k->whole.bom = k->line == 1 ? 0 : sizeof utf8_bom;
	if (k->line == 1)
		return;
	// Every line before this one is shorter than a read, and the file has
	// no mark: both rules read the same count, and a read a line.
	const int32_t count = atoi_value(&k->header);
	for (const reading_rule rule : {rule_unit, rule_lines}) {
		c->header[rule] = true;
		c->declared[rule] = count < 0 ? 0 : count;
		const uint64_t before = k->line - 2;
		c->taken[rule] = before < static_cast<uint64_t>(c->declared[rule])
		    ? before : static_cast<uint64_t>(c->declared[rule]);
	}
	decide_if_complete(c);
}

void feed_readers(checker *k, const char *s, const char *end)
{
	if (k->cmp.decided || s == end)
		return;
	unit_feed(&k->unit, &k->cmp, s, end);
	line_feed(&k->whole, &k->cmp, s, end);
}

// The line under way, of at least read_unit characters once here: the
// readers start at its start, its bytes before this window from k->head,
// the rest from line on.
void start_at_line(checker *k, uint64_t carried, const char *line, const char **compare_from)
{
	start_comparison(k);
	feed_readers(k, k->head, k->head + carried);
	*compare_from = line;
}

// The lone CRs among [s, e), bytes of the line under way in a window that
// ends at window_end; one that ends the window waits for the next.
void lone_crs_in_line(checker *k, const char *s, const char *e, const char *window_end)
{
	for (;;) {
		const void *cr = std::memchr(s, '\r', static_cast<std::size_t>(e - s));
		if (cr == nullptr)
			return;
		s = static_cast<const char *>(cr) + 1;
		if (s < window_end && *s != '\n')
			tally(&k->report->cr_alone, k->line);
	}
}

// The line under way goes on with [line, end): to its newline at end when
// newline says so, else to the window's end.
void continue_line(checker *k, const char *line, const char *end, bool newline,
    const char **compare_from)
{
	list_report *r = k->report;
	const uint64_t carried = k->line_bytes;
	const auto here = static_cast<uint64_t>(end - line);
	const uint64_t chars = carried + here;
	if (carried == 0)
		k->range = range_start(k->line == 1);
	range_feed(&k->range, line, end);
	if (k->line == 1)
		atoi_feed(&k->header, line, end);
	if (chars >= read_unit && !k->cmp.started)
		start_at_line(k, carried, line, compare_from);
	if (!newline) {
		if (chars < read_unit)
			std::memcpy(k->head + static_cast<std::size_t>(carried), line,
			    static_cast<std::size_t>(here));
		k->line_bytes = chars;
		return;
	}
	lines_scan one{};
	count_line(&one, chars, true, k->line);
	k->extra_reads += one.extra_reads;
	merge_tally(&r->eleven, one.eleven, 0);
	merge_tally(&r->longer, one.longer, 0);
	if (chars >= common_digits && range_beyond(&k->range))
		tally(&r->beyond, k->line);
	k->line++;
	k->line_bytes = 0;
}

void scan_part_task(void *arg, unsigned i)
{
	scan_lines(&static_cast<lines_scan *>(arg)[i]);
}

// Below this a part costs more to hand over than to scan.
constexpr std::size_t part_min = std::size_t{256} << 10;

// The complete lines [buf, buf + len), after the line under way: cut into
// parts scanned at once, then counted in order.
void scan_middle(checker *k, const char *buf, std::size_t len, const char **compare_from)
{
	list_report *r = k->report;
	std::size_t parts = len / part_min;
	if (parts > k->pool.size)
		parts = k->pool.size;
	if (parts < 1)
		parts = 1;
	unsigned n = 0;
	std::size_t from = 0;
	for (std::size_t i = 1; i < parts && from < len; i++) {
		std::size_t at = len / parts * i;
		if (at < from)
			at = from;
		const void *nl = std::memchr(buf + at, '\n', len - at);
		const std::size_t to = static_cast<std::size_t>(static_cast<const char *>(nl) - buf) + 1;
		k->parts[n] = lines_scan{};
		k->parts[n].buf = buf + from;
		k->parts[n++].len = to - from;
		from = to;
	}
	if (from < len) {
		k->parts[n] = lines_scan{};
		k->parts[n].buf = buf + from;
		k->parts[n++].len = len - from;
	}
	pool_run(&k->pool, n, scan_part_task, k->parts);
	for (unsigned i = 0; i < n; i++) {
		const lines_scan &p = k->parts[i];
		const uint64_t offset = k->line - 1;
		merge_tally(&r->eleven, p.eleven, offset);
		merge_tally(&r->longer, p.longer, offset);
		merge_tally(&r->beyond, p.beyond, offset);
		merge_tally(&r->cr_alone, p.cr_alone, offset);
		k->extra_reads += p.extra_reads;
		if (p.candidate != nullptr && !k->cmp.started) {
			k->line = offset + p.candidate_line;
			start_at_line(k, 0, p.candidate, compare_from);
		}
		k->line = offset + 1 + p.lines;
	}
}

// A window: the end of the line under way, the complete lines after it,
// the start of the next; the mark, lone CRs and the comparison.
void scan_window(checker *k, const char *buf, std::size_t len)
{
	list_report *r = k->report;
	if (len == 0)
		return;
	// The mark, whose bytes may come in pieces. A file that may start
	// with one is compared from its first byte.
	for (std::size_t i = 0; k->bom_seen < sizeof utf8_bom && i < len; i++) {
		if (buf[i] != utf8_bom[k->bom_seen]) {
			k->bom_seen = sizeof utf8_bom + 1;
			break;
		}
		if (++k->bom_seen == sizeof utf8_bom)
			r->bom = true;
	}
	const char *compare_from = k->cmp.started ? buf : nullptr;
	if (k->offset == 0 && buf[0] == utf8_bom[0])
		start_at_line(k, 0, buf, &compare_from);
	// A CR that ended the last window, and one that ends this.
	if (k->cr_last && buf[0] != '\n')
		tally(&r->cr_alone, k->line);
	k->cr_last = buf[len - 1] == '\r';
	k->offset += len;

	const void *first = std::memchr(buf, '\n', len);
	if (first == nullptr) {
		// The line under way goes on past this window.
		lone_crs_in_line(k, buf, buf + len, buf + len);
		continue_line(k, buf, buf + len, false, &compare_from);
	} else {
		const char *head_end = static_cast<const char *>(first);
		lone_crs_in_line(k, buf, head_end, buf + len);
		continue_line(k, buf, head_end, true, &compare_from);
		const char *lines = head_end + 1;
		const char *lines_end = static_cast<const char *>(memrchr(buf, '\n', len)) + 1;
		if (lines_end > lines)
			scan_middle(k, lines, static_cast<std::size_t>(lines_end - lines), &compare_from);
		if (lines_end < buf + len) {
			lone_crs_in_line(k, lines_end, buf + len, buf + len);
			continue_line(k, lines_end, buf + len, false, &compare_from);
		}
	}
	if (compare_from != nullptr)
		feed_readers(k, compare_from, buf + len);
}

// The end: the last line without newline, the counts, the verdict.
void finish(checker *k)
{
	list_report *r = k->report;
	if (k->cr_last)
		tally(&r->cr_alone, k->line);
	if (k->line_bytes > 0) {
		lines_scan one{};
		count_line(&one, k->line_bytes, false, k->line);
		k->extra_reads += one.extra_reads;
		merge_tally(&r->eleven, one.eleven, 0);
		merge_tally(&r->longer, one.longer, 0);
		if (k->line_bytes >= common_digits && range_beyond(&k->range))
			tally(&r->beyond, k->line);
		k->line++;
	}
	r->lines = k->line - 1;
	comparison *c = &k->cmp;
	if (c->started) {
		// The reads the end completes.
		if (k->unit.bytes > 0)
			emit(c, rule_unit, atoi_value(&k->unit.number));
		if (k->whole.open)
			emit(c, rule_lines, atoi_value(&k->whole.number));
		if (!c->decided) {
			const uint64_t both = c->taken[rule_unit] < c->taken[rule_lines] ? c->taken[rule_unit]
			                                                                  : c->taken[rule_lines];
			decide(c, c->taken[rule_unit] == c->taken[rule_lines], both);
		}
		for (const reading_rule rule : {rule_unit, rule_lines})
			r->declared[rule] = c->header[rule] ? c->declared[rule] : 0;
		r->same = c->same;
		r->first_change = c->first_change;
	} else {
		// No line as long as a read and no mark: one reading.
		const int32_t count = r->lines > 0 ? atoi_value(&k->header) : 0;
		r->declared[rule_unit] = r->declared[rule_lines] = count < 0 ? 0 : count;
		r->same = true;
	}
	// Every read past the header, within the count.
	const uint64_t reads[rule_count] = {r->lines + k->extra_reads, r->lines};
	for (const reading_rule rule : {rule_unit, rule_lines}) {
		const uint64_t present = reads[rule] > 0 ? reads[rule] - 1 : 0;
		const auto declared = static_cast<uint64_t>(r->declared[rule]);
		r->entries[rule] = present < declared ? present : declared;
	}
}

// Enough to keep every thread busy, as for a load.
constexpr std::size_t window_per_thread = std::size_t{4} << 20;

ssize_t read_all(const byte_source *source, char *to, std::size_t size)
{
	ssize_t got = 0;
	do
		got = source->read(source->context, to, size);
	while (got < 0 && errno == EINTR);
	return got;
}

struct fd_reads {
	int fd;
	uintmax_t left;
};

ssize_t read_fd(void *context, char *to, std::size_t size)
{
	auto *f = static_cast<fd_reads *>(context);
	if (f->left < size)
		size = static_cast<std::size_t>(f->left);
	if (size == 0)
		return 0;
	const ssize_t got = read(f->fd, to, size);
	if (got > 0 && f->left != UINTMAX_MAX)
		f->left -= static_cast<uintmax_t>(got);
	return got;
}

void start_checker(checker *k, list_report *report)
{
	*report = list_report{};
	*k = checker{};
	k->report = report;
	k->line = 1;
	pool_init(&k->pool, 0);
}

load_status stop_checker(checker *k, load_status status)
{
	if (status == load_ok)
		finish(k);
	pool_stop(&k->pool);
	std::free(k->cmp.waiting.values);
	return status == load_ok && k->cmp.failed ? load_alloc_error : status;
}

} // namespace

load_status check_buffer(const char *buf, std::size_t len, list_report *report)
{
	auto *k = static_cast<checker *>(std::malloc(sizeof(checker)));
	if (k == nullptr)
		return load_alloc_error;
	start_checker(k, report);
	const std::size_t window = window_per_thread * k->pool.size;
	for (std::size_t at = 0; at < len; at += window)
		scan_window(k, buf + at, len - at < window ? len - at : window);
	const load_status status = stop_checker(k, load_ok);
	std::free(k);
	return status;
}

load_status check_source(const byte_source *source, list_report *report)
{
	auto *k = static_cast<checker *>(std::malloc(sizeof(checker)));
	if (k == nullptr)
		return load_alloc_error;
	start_checker(k, report);
	const std::size_t window = window_per_thread * k->pool.size;
	auto *buf = static_cast<char *>(std::malloc(window));
	load_status status = buf == nullptr ? load_alloc_error : load_ok;
	while (status == load_ok) {
		// A window as full as the source gives it, so that parts are
		// worth their threads even where reads come in small pieces.
		std::size_t have = 0;
		while (have < window) {
			const ssize_t got = read_all(source, buf + have, window - have);
			if (got < 0)
				status = load_read_error;
			if (got <= 0)
				break;
			have += static_cast<std::size_t>(got);
		}
		if (status != load_ok || have == 0)
			break;
		scan_window(k, buf, have);
	}
	std::free(buf);
	status = stop_checker(k, status);
	std::free(k);
	return status;
}

load_status check_fd(int fd, list_report *report)
{
	struct stat st {};
	const bool sized = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
	fd_reads reads{fd, sized ? static_cast<uintmax_t>(st.st_size) : UINTMAX_MAX};
	const byte_source source{read_fd, &reads};
	return check_source(&source, report);
}
