// The x86-64 builds of the bulk kernel (see bulk_kernels.h): SSE2, the floor
// every x86-64 has, then AVX2 and AVX-512BW, which convert a group of four
// lines at once. Other processors, and 32-bit x86, take the plain kernel
// alone.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VST_X86_KERNELS 1

#include <cstddef>

#include "bulk_kernels.h"

// The x86-64 variants, narrowest first, each marked with whether this
// processor and its system can run it. Returns how many it wrote.
std::size_t x86_kernels(bulk_kernel *out);

#endif
