/*
 * Checks each vector mask helper against its plain loop on random bytes, about half drawn from
 * boundary values, and checks digits_value against digits_value_plain for every count of digits
 * from 0 to 10, each read from the bytes just before an end pointer.
 */
#include "block_masks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace std::string_literals;

namespace {

// The vector forms against the plain loops, on bytes chosen to sit around
// every boundary the forms care about: '0' - 1, '0', '9', '9' + 1, newline,
// and the signed/unsigned edge at 0x80.
TEST(BlockMasks, VectorFormsMatchThePlainLoops)
{
	// The s suffix keeps the trailing NUL in the string; a plain literal would end before it.
	const std::string edges = "/09:\n\r-+ \x7f\x80\xff\0"s;
	std::mt19937 rng(5);
	char bytes[64];
	int32_t entries[16];
	for (int round = 0; round < 20000; round++) {
		for (char &b : bytes)
			b = rng() % 2 ? edges[rng() % edges.size()] : static_cast<char>(rng());
		ASSERT_EQ(byte_mask64(bytes, '\n'), byte_mask64_plain(bytes, '\n'));
		ASSERT_EQ(byte_mask64(bytes, '\x80'), byte_mask64_plain(bytes, '\x80'));
		// The offset runs up to 47, so the 16 bytes read end by byte 63, inside the array.
		ASSERT_EQ(digit_mask16(bytes + round % 48), digit_mask16_plain(bytes + round % 48));
		const auto target = static_cast<int32_t>(rng());
		for (int32_t &e : entries)
			e = rng() % 3 == 0 ? target : static_cast<int32_t>(rng());
		ASSERT_EQ(match_mask16(entries, target), match_mask16_plain(entries, target));
	}
}

TEST(BlockMasks, DigitsValueOfEveryCount)
{
	std::mt19937 rng(6);
	char bytes[32];
	for (int round = 0; round < 20000; round++) {
		for (char &b : bytes)
			b = static_cast<char>(rng() % 3 == 0 ? rng() : '0' + rng() % 10);
		const std::size_t k = rng() % 11;
		// Forces the k bytes just before bytes + 32, which the calls read, to be digits.
		for (std::size_t i = 32 - k; i < 32; i++)
			bytes[i] = static_cast<char>('0' + rng() % 10);
		ASSERT_EQ(digits_value(bytes + 32, k), digits_value_plain(bytes + 32, k)) << k;
	}
	const std::string nines = "xxxxxx9999999999";
	// 9999999999 is above 2^32, so a result cut to 32 bits would fail this check.
	EXPECT_EQ(digits_value(nines.data() + 16, 10), 9999999999U);
	EXPECT_EQ(digits_value(nines.data() + 16, 0), 0U);
}

} // namespace
