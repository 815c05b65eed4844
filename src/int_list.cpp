#include "int_list.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The first allocation: small lists stay small.
constexpr std::size_t first_capacity = 4096;

// The size of a transparent huge page on x86-64 and arm64, and a multiple
// of the base page everywhere: blocks reserved at once are aligned to it.
constexpr std::size_t huge_page = std::size_t{2} << 20;

// Below this, a block is the heap's: huge pages would only waste memory.
constexpr std::size_t at_once_min = std::size_t{4} << 20;

std::size_t round_up(std::size_t n, std::size_t to)
{
	return (n + to - 1) / to * to;
}

// Moves the entries into a block of bytes bytes (mapped, or from the heap
// when 0), freeing the old one.
void move_to(int_list *list, int32_t *block, std::size_t bytes, std::size_t capacity)
{
	if (list->length > 0)
		std::memcpy(block, list->values, static_cast<std::size_t>(list->length) * sizeof(int32_t));
	if (list->mapped != 0)
		(void)munmap(list->values, list->mapped);
	else
		std::free(list->values);
	list->values = block;
	list->mapped = bytes;
	list->capacity = capacity;
}

} // namespace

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
	if (grown > (SIZE_MAX - huge_page) / sizeof(int32_t))
		return false;
	if (list->mapped != 0) {
		// A block reserved at once only grows when the file did after
		// its size was read: moved by the kernel, without a copy.
		const std::size_t bytes = round_up(grown * sizeof(int32_t), huge_page);
		void *p = mremap(list->values, list->mapped, bytes, MREMAP_MAYMOVE);
		if (p == MAP_FAILED)
			return false;
		list->values = static_cast<int32_t *>(p);
		list->mapped = bytes;
		list->capacity = bytes / sizeof(int32_t);
		return true;
	}
	// glibc grows large blocks with mremap: the entries move without a copy.
	void *p = std::realloc(list->values, grown * sizeof(int32_t));
	if (p == nullptr)
		return false;
	list->values = static_cast<int32_t *>(p);
	list->capacity = grown;
	return true;
}

bool list_reserve_at_once(int_list *list, std::size_t want)
{
	const auto declared = static_cast<std::size_t>(list->declared);
	if (want > declared)
		want = declared;
	if (want <= list->capacity)
		return true;
	if (want > (SIZE_MAX - 2 * huge_page) / sizeof(int32_t) ||
	    want * sizeof(int32_t) < at_once_min)
		return list_reserve(list, want);
	// Whole huge pages, and one more to align the block to them.
	const std::size_t bytes = round_up(want * sizeof(int32_t), huge_page);
	const int flags = MAP_PRIVATE | MAP_ANONYMOUS;
	// cppcheck-suppress invalidFunctionArg ; an anonymous map takes -1
	void *map = mmap(nullptr, bytes + huge_page, PROT_READ | PROT_WRITE, flags, -1, 0);
	if (map == MAP_FAILED)
		return true;
	auto *from = static_cast<char *>(map);
	const auto misalign = reinterpret_cast<uintptr_t>(from) % huge_page;
	const std::size_t head = misalign == 0 ? 0 : huge_page - misalign;
	if (head != 0)
		(void)munmap(from, head);
	(void)munmap(from + head + bytes, huge_page - head);
	// Before the first touch: a page faulted in small stays small.
	(void)madvise(from + head, bytes, MADV_HUGEPAGE);
	move_to(list, reinterpret_cast<int32_t *>(from + head), bytes, bytes / sizeof(int32_t));
	return true;
}

void list_free(int_list *list)
{
	if (list->mapped != 0)
		(void)munmap(list->values, list->mapped);
	else
		std::free(list->values);
	*list = int_list{};
}
