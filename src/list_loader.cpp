#include "list_loader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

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
	while (pos < len && !list_full(list)) {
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

load_status list_load_fd(int_list *list, int fd, std::size_t chunk_size)
{
	if (chunk_size == 0)
		chunk_size = 1;
	// A read cut by the chunk's end is carried to the front of the buffer,
	// ahead of the next chunk; it is always shorter than read_unit.
	auto *buf = static_cast<char *>(std::malloc(read_unit + chunk_size));
	if (buf == nullptr)
		return load_alloc_error;
	std::size_t have = 0;
	load_status status = load_ok;
	while (!list_full(list)) {
		const ssize_t got = read(fd, buf + have, chunk_size);
		if (got < 0) {
			if (errno == EINTR)
				continue;
			status = load_read_error;
			break;
		}
		const bool at_eof = got == 0;
		have += static_cast<std::size_t>(got);
		const std::size_t used = list_parse(list, buf, have, at_eof, &status);
		if (status != load_ok || at_eof)
			break;
		std::memmove(buf, buf + used, have - used);
		have -= used;
	}
	std::free(buf);
	return status;
}

void list_free(int_list *list)
{
	std::free(list->values);
	*list = int_list{};
}
