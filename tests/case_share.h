// The exhaustive loops (every line shape at every offset, every text of a
// corpus) take every case in the native build. Cross-built, where they run
// on nine other processors in turn, and under the sanitizers, they take
// one case in four, and under qemu-user, some thirty times slower, one in
// eight: the phase turns with the case, so that each shape still meets
// its share of the offsets and each offset its share of the shapes, and
// every kind of line still comes up.
#pragma once

#include <cstddef>

// Whether the case at (i, j) of a loop, or of two nested ones, is taken.
#if defined(VST_CROSS) || defined(VST_SANITIZED)
#ifdef VST_EMULATED
inline constexpr std::size_t case_share = 8;
#else
inline constexpr std::size_t case_share = 4;
#endif
constexpr bool case_taken(std::size_t i, std::size_t j = 0)
{
	return (i + j) % case_share == 0;
}
#else
inline constexpr std::size_t case_share = 1;
constexpr bool case_taken(std::size_t /*i*/, std::size_t /*j*/ = 0)
{
	return true;
}
#endif
