// Where the loader's bytes come from: memory, a mapped file, or chunks of
// read(2). Only the loader and its tests need this.
#pragma once

#include <cstddef>

#include "list_loader.h"

// Chunks for input that cannot be mapped.
inline constexpr std::size_t default_chunk_size = std::size_t{4} << 20;

// The list from a read-only mapping of size bytes. If the file shrinks
// under it, the pages past its new end read as zeros instead of killing
// the process, and the load reports a read error.
load_status list_load_mapping(int_list *list, const char *map, std::size_t size,
    const load_options *options);
