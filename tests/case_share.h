// The exhaustive loops (every line shape at every offset, every text of a
// corpus) take every case natively. Under qemu-user, which runs them some
// thirty times slower on nine processors in turn, they take one case in
// four: the phase turns with the case, so that each shape still meets a
// quarter of the offsets and each offset a quarter of the shapes, and the
// processor's own code still meets every kind of line.
#pragma once

#include <cstddef>

#ifdef VST_EMULATED
inline constexpr std::size_t case_share = 4;
#else
inline constexpr std::size_t case_share = 1;
#endif

// Whether the case at (i, j) of a loop, or of two nested ones, is taken.
constexpr bool case_taken(std::size_t i, std::size_t j = 0)
{
	return (i + j) % case_share == 0;
}
