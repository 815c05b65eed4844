// The masks against loops that say the same thing byte by byte: the
// search's, built from the compiler's vector types on every processor, and
// the SSE2 kernel's, on x86 where the processor has SSE2.
#include "kernels/x86/sse2.h"
#include "search/match_mask.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace std::string_literals;

namespace {

uint32_t match_mask16_loop(const int32_t *v, int32_t target)
{
	uint32_t mask = 0;
	for (unsigned i = 0; i < 16; i++)
		mask |= uint32_t{v[i] == target} << i;
	return mask;
}

TEST(MatchMask, MatchesTheLoop)
{
	std::mt19937 rng(5);
	int32_t entries[16];
	for (int round = 0; round < 20000; round++) {
		const auto target = round % 5 == 0 ? INT32_MIN : static_cast<int32_t>(rng());
		for (int32_t &e : entries)
			e = rng() % 3 == 0 ? target : rng() % 7 == 0 ? target ^ 1 : static_cast<int32_t>(rng());
		ASSERT_EQ(match_mask16(entries, target), match_mask16_loop(entries, target));
	}
}

#ifdef VST_X86_KERNELS

// The SSE2 masks run only where the processor has SSE2, as the kernel does.
#define SKIP_WITHOUT_SSE2()            \
	if (!x86_detect().sse2)        \
	GTEST_SKIP() << "no SSE2 here"

uint64_t byte_mask64_loop(const char *p, char c)
{
	uint64_t mask = 0;
	for (unsigned i = 0; i < 64; i++)
		mask |= uint64_t{p[i] == c} << i;
	return mask;
}

uint32_t digit_mask16_loop(const char *p)
{
	uint32_t mask = 0;
	for (unsigned i = 0; i < 16; i++)
		mask |= uint32_t{p[i] >= '0' && p[i] <= '9'} << i;
	return mask;
}

uint64_t digits_value_loop(const char *end, std::size_t k)
{
	uint64_t v = 0;
	for (const char *p = end - k; p < end; p++)
		v = v * 10 + static_cast<uint64_t>(*p - '0');
	return v;
}

// Bytes chosen to sit around every boundary the masks care about: '0' - 1,
// '0', '9', '9' + 1, newline, and the signed/unsigned edge at 0x80.
TEST(LineMasks, MatchTheLoops)
{
	SKIP_WITHOUT_SSE2();
	const std::string edges = "/09:\n\r-+ \x7f\x80\xff\0"s;
	std::mt19937 rng(5);
	char bytes[64];
	for (int round = 0; round < 20000; round++) {
		for (char &b : bytes)
			b = rng() % 2 ? edges[rng() % edges.size()] : static_cast<char>(rng());
		ASSERT_EQ(byte_mask64(bytes, '\n'), byte_mask64_loop(bytes, '\n'));
		ASSERT_EQ(byte_mask64(bytes, '\x80'), byte_mask64_loop(bytes, '\x80'));
		ASSERT_EQ(digit_mask16(bytes + round % 48), digit_mask16_loop(bytes + round % 48));
	}
}

TEST(LineMasks, DigitsValueOfEveryCount)
{
	SKIP_WITHOUT_SSE2();
	std::mt19937 rng(6);
	char bytes[32];
	for (int round = 0; round < 20000; round++) {
		for (char &b : bytes)
			b = static_cast<char>(rng() % 3 == 0 ? rng() : '0' + rng() % 10);
		const std::size_t k = rng() % 11;
		for (std::size_t i = 32 - k; i < 32; i++)
			bytes[i] = static_cast<char>('0' + rng() % 10);
		ASSERT_EQ(digits_value(bytes + 32, k), digits_value_loop(bytes + 32, k)) << k;
	}
	const std::string nines = "xxxxxx9999999999";
	EXPECT_EQ(digits_value(nines.data() + 16, 10), 9999999999U);
	EXPECT_EQ(digits_value(nines.data() + 16, 0), 0U);
}

#else

TEST(LineMasks, MatchTheLoops)
{
	GTEST_SKIP() << "the line masks serve the SSE2 kernel, which only x86 has";
}

#endif

} // namespace
