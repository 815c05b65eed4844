#include "loader/exact_reads.h"

#include "rule/parse_int.h"

#include <cstring>

namespace {

// A call that takes fewer entries than this costs the kernel more than the
// lines it takes: the text is likely made of lines it leaves, and the exact
// reads take the next lines by themselves, twice as many after each such
// call, up to 2^max_skip_shift; any call that takes more asks again at once.
// So no shape of line makes a kernel slower than the exact reads alone.
constexpr std::size_t few_entries = 4;
constexpr unsigned max_skip_shift = 6;

// The next read from pos: its bytes, or 0 when it may still grow.
std::size_t read_length(reading_rule rule, const char *buf, std::size_t pos, std::size_t len,
    bool at_eof, bool *ends_line)
{
	const std::size_t avail = len - pos;
	const std::size_t span = rule == rule_unit && avail > read_unit ? read_unit : avail;
	const void *newline = std::memchr(buf + pos, '\n', span);
	*ends_line = newline != nullptr;
	if (newline != nullptr)
		return static_cast<std::size_t>(static_cast<const char *>(newline) - (buf + pos)) + 1;
	if (rule == rule_unit && span == read_unit)
		return span;
	return at_eof ? avail : 0; // the rest of this read is still to come
}

} // namespace

std::size_t parse_reads(int_list *list, const char *buf, std::size_t len, bool line_start,
    bool at_eof, const reader *how, load_status *status)
{
	*status = load_ok;
	const bulk_kernel *bulk = how->bulk;
	const bulk_lines_fn lines = bulk->lines[how->rule];
	std::size_t pos = 0;
	bool at_line_start = line_start;
	unsigned misses = 0;
	std::size_t skip = 0; // lines left to the exact reads before the kernel
	while (pos < len && !list_full(list)) {
		// At a line's start the common lines go in bulk; the exact
		// reads below take whatever they leave, one read at a time.
		if (list->header_seen && at_line_start && pos >= bulk->reach_behind) {
			if (skip > 0) {
				skip--;
			} else {
				const auto declared = static_cast<std::size_t>(list->declared);
				const std::size_t limit = declared < list->capacity ? declared : list->capacity;
				const auto before = static_cast<std::size_t>(list->length);
				auto n = before;
				pos = lines(buf, pos, len, list->values, &n, limit);
				list->length = static_cast<int32_t>(n);
				if (n - before >= few_entries) {
					misses = 0;
				} else {
					misses += misses < max_skip_shift;
					skip = (std::size_t{1} << misses) - 1;
				}
				if (pos == len || list_full(list))
					break;
			}
		}
		bool ends_line = false;
		const std::size_t n = read_length(how->rule, buf, pos, len, at_eof, &ends_line);
		if (n == 0)
			break;
		if (!list_store(list, parse_int(buf + pos, buf + pos + n))) {
			*status = load_alloc_error;
			break;
		}
		at_line_start = ends_line;
		pos += n;
	}
	return pos;
}

void carry_header(line_carry *carry)
{
	*carry = line_carry{};
	carry->active = true;
}

void carry_open(line_carry *carry, const char *buf, std::size_t len)
{
	carry->active = true;
	carry->bom = sizeof utf8_bom;
	carry->number = atoi_state{};
	atoi_feed(&carry->number, buf, buf + len);
}

std::size_t carry_line(int_list *list, line_carry *carry, const char *buf, std::size_t len,
    bool at_eof, load_status *status)
{
	*status = load_ok;
	std::size_t at = 0;
	// The mark is skipped whole; a part of it is the line's first bytes,
	// which no number starts with.
	while (carry->bom < sizeof utf8_bom && at < len) {
		if (buf[at] == utf8_bom[carry->bom]) {
			carry->bom++;
			at++;
			continue;
		}
		if (carry->bom > 0)
			carry->number.phase = atoi_done;
		carry->bom = sizeof utf8_bom;
	}
	const void *newline = std::memchr(buf + at, '\n', len - at);
	const std::size_t end = newline != nullptr
	    ? static_cast<std::size_t>(static_cast<const char *>(newline) - buf) : len;
	atoi_feed(&carry->number, buf + at, buf + end);
	if (newline == nullptr && !at_eof)
		return len;
	// A partial mark that the file ends on is the line, and no number.
	if (carry->bom > 0 && carry->bom < sizeof utf8_bom)
		carry->number.phase = atoi_done;
	carry->active = false;
	if (!list_store(list, atoi_value(&carry->number))) {
		*status = load_alloc_error;
		return 0;
	}
	return newline != nullptr ? end + 1 : len;
}
