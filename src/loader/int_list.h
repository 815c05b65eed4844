// The list a load fills: its storage, and where a load stands in it. The
// header's count bounds everything; the storage follows the entries that
// really come, so that a header promising billions over a short file costs
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>

struct int_list {
	int32_t *values;      // heap storage, nullptr until the first entry
	int32_t length;       // entries stored: the part that gets searched
	int32_t declared;     // header's count, negatives taken as 0
	std::size_t capacity; // slots in values
	bool header_seen;
	bool fixed;           // values is storage lent by another list: it never grows
};

// How a load ends. Storage that cannot be had is met here first; a read
// error comes from where the bytes come from.
enum load_status {
	load_ok,
	load_read_error,
	load_alloc_error,
};

// The next read's number: the header's count while none has come, then the
// next entry. Only while the list is not full: surplus entries have no
// place. False when the storage cannot grow (or is fixed and full), the
// list untouched.
bool list_store(int_list *list, int32_t value);

// Whether the list holds every entry its header declared; nothing past that
// point is ever read.
bool list_full(const int_list *list);

// Reads the list still needs: none before the header, then what it declared
// less what has come.
std::size_t list_need(const int_list *list);

// Makes room for at least want entries (never more than declared), growing
// geometrically so that a header promising billions costs nothing until the
// entries arrive. False when the storage cannot be had, or is fixed, the
// list untouched.
bool list_reserve(int_list *list, std::size_t want);

// Room for want entries (never more than declared) in one block, now,
// when the caller knows that no more can come: the block then never moves,
// and where every entry goes is there before it is read. A block the system
// refuses (an address-space limit, a header over a short file) leaves the
// list to grow as entries come, as list_reserve does. Like every block the
// storage moves to, it is advised for transparent huge pages.
void list_reserve_at_once(int_list *list, std::size_t want);

// Frees the storage and empties the list.
void list_free(int_list *list);
