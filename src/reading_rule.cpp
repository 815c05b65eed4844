#include "reading_rule.h"

#include "bulk_kernels.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The first allocation: small lists stay small.
constexpr std::size_t first_capacity = 4096;

bool is_space(char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

// Called only while the list is not full: surplus entries never get here.
bool list_store(int_list *list, int32_t value)
{
	if (!list->header_seen) {
		list->header_seen = true;
		list->declared = value < 0 ? 0 : value;
		return true;
	}
	const auto length = static_cast<std::size_t>(list->length);
	if (length == list->capacity && !list_reserve(list, length + 1))
		return false;
	list->values[list->length++] = value;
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

std::size_t list_need(const int_list *list)
{
	return list->header_seen ? static_cast<std::size_t>(list->declared - list->length) : 0;
}

bool list_reserve(int_list *list, std::size_t want)
{
	const auto declared = static_cast<std::size_t>(list->declared);
	if (want > declared)
		want = declared;
	if (want <= list->capacity)
		return true;
	std::size_t grown = list->capacity != 0 ? list->capacity : first_capacity;
	while (grown < want)
		grown *= 2;
	if (grown > declared)
		grown = declared;
	// Where size_t has 32 bits, the bytes for a list near the format's
	// limit do not fit in it: such a list cannot exist in this process.
	if (grown > SIZE_MAX / sizeof(int32_t))
		return false;
	// glibc grows large blocks with mremap: the entries move without a copy.
	void *p = std::realloc(list->values, grown * sizeof(int32_t));
	if (p == nullptr)
		return false;
	list->values = static_cast<int32_t *>(p);
	list->capacity = grown;
	return true;
}

std::size_t list_parse(int_list *list, const char *buf, std::size_t len, bool at_eof,
    bulk_lines_fn bulk, load_status *status)
{
	*status = load_ok;
	std::size_t pos = 0;
	bool mid_line = false;
	while (pos < len && !list_full(list)) {
		// At a line's start the common lines go in bulk; the exact
		// reads below take whatever they leave, one read at a time.
		if (list->header_seen && !mid_line) {
			const auto declared = static_cast<std::size_t>(list->declared);
			const std::size_t limit = declared < list->capacity ? declared : list->capacity;
			auto n = static_cast<std::size_t>(list->length);
			pos = bulk(buf, pos, len, list->values, &n, limit);
			list->length = static_cast<int32_t>(n);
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
