// The exhaustive loops (every line shape at every offset, every text of a
// corpus) take every case in the native build. Cross-built, where they run
// on nine other processors in turn, mostly under qemu-user some thirty
// times slower, and under the sanitizers, they take one case in four: the
// phase turns with the case, so that each shape still meets a quarter of
// the offsets and each offset a quarter of the shapes, and every kind of
// line still comes up.
#pragma once

#include <cstddef>

// Whether the case at (i, j) of a loop, or of two nested ones, is taken.
#if defined(VST_CROSS) || defined(VST_SANITIZED)
inline constexpr std::size_t case_share = 4;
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
