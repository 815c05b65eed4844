// The builds of the bulk kernel compiled in, by name, for the tests that run
// each of them.
#pragma once

#include "kernels/bulk_kernels.h"

#include <string>
#include <vector>

// Every variant's name, plain first. Cross-built, only the one this
// processor takes: the others are portable C++ that the native runs hold
// on every case, and what another processor alone can show is its own
// kernel. The fuzz target's replay still runs every variant there.
inline std::vector<std::string> kernel_names()
{
#ifdef VST_CROSS
	return {bulk_kernel_chosen()->name};
#else
	std::size_t count = 0;
	const bulk_kernel *list = bulk_kernel_list(&count);
	std::vector<std::string> names;
	for (std::size_t i = 0; i < count; i++)
		names.emplace_back(list[i].name);
	return names;
#endif
}

// The variant of that name, or nullptr.
inline const bulk_kernel *kernel_named(const std::string &name)
{
	std::size_t count = 0;
	const bulk_kernel *list = bulk_kernel_list(&count);
	for (std::size_t i = 0; i < count; i++)
		if (name == list[i].name)
			return &list[i];
	return nullptr;
}
