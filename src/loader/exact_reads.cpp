#include "loader/exact_reads.h"

#include "rule/parse_int.h"

#include <cstring>

std::size_t parse_reads(int_list *list, const char *buf, std::size_t len, bool line_start,
    bool at_eof, const bulk_kernel *bulk, load_status *status)
{
	*status = load_ok;
	std::size_t pos = 0;
	bool at_line_start = line_start;
	while (pos < len && !list_full(list)) {
		// At a line's start the common lines go in bulk; the exact
		// reads below take whatever they leave, one read at a time.
		if (list->header_seen && at_line_start && pos >= bulk->reach_behind) {
			const auto declared = static_cast<std::size_t>(list->declared);
			const std::size_t limit = declared < list->capacity ? declared : list->capacity;
			auto n = static_cast<std::size_t>(list->length);
			pos = bulk->lines(buf, pos, len, list->values, &n, limit);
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
		at_line_start = newline != nullptr;
		pos += n;
	}
	return pos;
}
