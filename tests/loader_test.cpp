#include "list_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

// The reading rule done the plain way, as the reference: stdio's fgets with a
// 12-byte buffer, strtol on each read, then the sound handling of headers
// and counts (negative count = none, surplus ignored, shortfall = what came).
std::vector<int32_t> oracle(const std::string &text)
{
	std::vector<int32_t> out;
	if (text.empty())
		return out;
	FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
	if (f == nullptr)
		std::abort();
	char line[12];
	long declared = -1;
	while (std::fgets(line, sizeof line, f) != nullptr) {
		long v = std::strtol(line, nullptr, 10);
		v = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v;
		if (declared < 0)
			declared = v < 0 ? 0 : v;
		else if (static_cast<long>(out.size()) < declared)
			out.push_back(static_cast<int32_t>(v));
	}
	if (std::fclose(f) != 0)
		std::abort();
	return out;
}

std::vector<int32_t> contents(const int_list &list)
{
	return {list.values, list.values + list.length};
}

std::vector<int32_t> load_buffer(const std::string &text)
{
	int_list list{};
	EXPECT_EQ(list_load_buffer(&list, text.data(), text.size()), load_ok);
	std::vector<int32_t> out = contents(list);
	list_free(&list);
	return out;
}

// A real file descriptor, so the chunked layer runs exactly as in the tool.
struct temp_fd {
	int fd;
	explicit temp_fd(const std::string &text)
	{
		FILE *f = std::tmpfile();
		if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
		    std::fflush(f) != 0)
			std::abort();
		fd = dup(fileno(f));
		if (std::fclose(f) != 0 || fd < 0 || lseek(fd, 0, SEEK_SET) != 0)
			std::abort();
	}
	~temp_fd() { close(fd); }
	temp_fd(const temp_fd &) = delete;
	temp_fd &operator=(const temp_fd &) = delete;
};

std::vector<int32_t> load_fd(const std::string &text, std::size_t chunk)
{
	temp_fd file(text);
	int_list list{};
	EXPECT_EQ(list_load_fd(&list, file.fd, chunk), load_ok) << "chunk " << chunk;
	std::vector<int32_t> out = contents(list);
	list_free(&list);
	return out;
}

struct parse_case {
	std::string text;
	int32_t want;
};

TEST(ParseInt, FollowsAtoiAndSaturates)
{
	const parse_case cases[] = {
	    {"", 0},
	    {"42", 42},
	    {"  \t\n\v\f\r42", 42},
	    {"+7", 7},
	    {"-7", -7},
	    {"-0", 0},
	    {"- 5", 0},
	    {"+-5", 0},
	    {"12abc", 12},
	    {"abc12", 0},
	    {"0x10", 0},
	    {"7\r\n", 7},
	    {"4\0" "9"s, 4},
	    {"2147483647", INT32_MAX},
	    {"2147483648", INT32_MAX},
	    {"-2147483648", INT32_MIN},
	    {"-2147483649", INT32_MIN},
	    {"99999999999999999999999999", INT32_MAX},
	    {"-99999999999999999999999999", INT32_MIN},
	    {"-00000000000000000000000042", -42},
	};
	for (const parse_case &c : cases)
		EXPECT_EQ(parse_int(c.text.data(), c.text.data() + c.text.size()), c.want)
		    << '"' << c.text << '"';
}

struct load_case {
	const char *what;
	std::string text;
	std::vector<int32_t> want;
};

const load_case load_cases[] = {
    {"the six-entry example", "6\n7\n3\n9\n1\n5\n2\n", {7, 3, 9, 1, 5, 2}},
    {"empty file", "", {}},
    {"zero entries", "0\n", {}},
    {"exactly as declared", "3\n1\n2\n3\n", {1, 2, 3}},
    {"blank and wordy lines are 0", "3\n\n   \nabc\n", {0, 0, 0}},
    {"blanks, signs, CR, trailing text", "4\n  +5\n-7\r\n12abc\n\t8\n", {5, -7, 12, 8}},
    {"a long line is several entries", "2\n1234567890 42\n", {1234567890, 42}},
    {"a long first line ends in entry 0", "2          7\n5\n", {7, 5}},
    {"11 characters, then the newline alone", "3\n-2147483648\n5\n", {INT32_MIN, 0, 5}},
    {"last line without newline", "2\n4\n5", {4, 5}},
    {"surplus entries are ignored", "2\n1\n2\n3\n4\n", {1, 2}},
    {"fewer entries than declared", "5\n1\n2\n", {1, 2}},
    {"negative count is an empty list", "-3\n1\n2\n", {}},
    {"count saturates", "99999999999\n1\n", {0, 1}},
    {"entries saturate", "4\n99999999999\n-9999999999\n",
        {INT32_MAX, 0, INT32_MIN, 0}},
    {"range limits in 11 and 12 characters", "2\n2147483647\n-2147483647\n",
        {INT32_MAX, -2147483647}},
    {"a NUL ends the number, not the read", "2\n4\0 9\n7\n"s, {4, 7}},
    {"CR alone is no line end", "3\r1\r2\r", {}},
    {"header only, no newline", "3", {}},
};

TEST(LoadBuffer, ReadingRule)
{
	for (const load_case &c : load_cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(load_buffer(c.text), c.want);
		EXPECT_EQ(oracle(c.text), c.want) << "the reference disagrees";
	}
}

TEST(LoadFd, EveryChunkSizeGivesTheSameList)
{
	for (const load_case &c : load_cases) {
		SCOPED_TRACE(c.what);
		for (std::size_t chunk = 1; chunk <= 24; chunk++)
			EXPECT_EQ(load_fd(c.text, chunk), c.want) << "chunk " << chunk;
	}
}

TEST(LoadFd, MatchesReferenceOnRandomText)
{
	// Few distinct bytes, so that signs, blanks, newlines and long runs of
	// digits meet in every combination the reading rule cares about.
	const std::string alphabet = "0123456789012345678\n\n\n\n-+ \t\ra\0"s;
	std::mt19937 rng(12345);
	for (int round = 0; round < 300; round++) {
		std::string text = std::to_string(rng() % 60) + "\n";
		const std::size_t n = rng() % 200;
		for (std::size_t i = 0; i < n; i++)
			text += alphabet[rng() % alphabet.size()];
		SCOPED_TRACE(testing::PrintToString(text));
		const std::vector<int32_t> want = oracle(text);
		ASSERT_EQ(load_buffer(text), want);
		for (std::size_t chunk : {1U, 2U, 3U, 5U, 7U, 11U, 12U, 13U, 64U})
			ASSERT_EQ(load_fd(text, chunk), want) << "chunk " << chunk;
	}
}

// The bulk path takes lines of a common shape many at a time and hands the
// rest to the exact reads, and a large chunk is parsed in two halves on two
// threads. None of that may change a single entry: every shape of line, of
// every length from 0 to 24, is put at every offset from the start of the
// text (so also from a chunk's end), amid lines that the bulk path takes.
TEST(FastPath, EveryLineShapeAtEveryOffset)
{
	const std::string digits = "98765432109876543210987654";
	std::vector<std::string> shapes;
	for (std::size_t len = 0; len <= 24; len++) {
		shapes.push_back(digits.substr(0, len));
		if (len == 0)
			continue;
		// One character besides the digits, at either end.
		const std::string body = digits.substr(0, len - 1);
		for (const char *front : {"-", " ", "+", "1-"})
			shapes.push_back(std::string(front).append(body, 0, len - std::strlen(front)));
		for (const char *back : {"\r", "x"})
			shapes.push_back(std::string(body).append(back));
	}
	shapes.insert(shapes.end(), {"-", "-\r", "\r", "--5", "2147483647", "2147483648",
	    "-2147483648", "-2147483649", "9999999999", "-999999999", "00000000012",
	    "0000000000", "\r\r7", "4\0" "2"s});
	std::string tail;
	for (int i = 0; i < 40; i++)
		tail += std::to_string(i * 7919 - 100000) + "\n";
	for (const std::string &shape : shapes) {
		for (std::size_t offset = 0; offset <= 100; offset++) {
			std::string text = "1000\n";
			if (offset % 2 == 1)
				text += "-7\n";
			while (text.size() < offset + 5)
				text += "3\n";
			text.append(shape).append("\n").append(tail).append(shape).append("\n").append(tail);
			const std::vector<int32_t> want = oracle(text);
			ASSERT_EQ(load_buffer(text), want) << testing::PrintToString(text);
			for (std::size_t chunk : {96U, 131U})
				ASSERT_EQ(load_fd(text, chunk), want)
				    << "chunk " << chunk << testing::PrintToString(text);
		}
	}
}

// Lines the way real lists and careless editors write them: mostly plain
// numbers of every size and sign, some 11-character ones, now and then a
// blank, a CR, a sign, a long line or a stray byte.
std::string messy_list(std::mt19937 &rng, std::size_t lines, long declared)
{
	std::string text = std::to_string(declared) + "\n";
	std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
	for (std::size_t i = 0; i < lines; i++) {
		const auto kind = rng() % 100;
		if (kind < 45)
			text += std::to_string(any(rng));
		else if (kind < 85)
			text += std::to_string(static_cast<int32_t>(rng() % 100000) - 50000);
		else if (kind < 88)
			text += "";
		else if (kind < 91)
			text += std::to_string(rng() % 1000) + "\r";
		else if (kind < 93)
			text += " +" + std::to_string(rng() % 1000);
		else if (kind < 95)
			text += std::string(11 + rng() % 30, static_cast<char>('0' + rng() % 10));
		else if (kind < 97)
			text += std::to_string(rng() % 100) + "abc";
		else if (kind < 98)
			text += "-"s + '\0' + "5";
		else
			text += std::to_string(rng());
		text += "\n";
	}
	return text;
}

TEST(FastPath, LargeMessyListsMatchTheReference)
{
	std::mt19937 rng(777);
	for (int round = 0; round < 12; round++) {
		const std::size_t lines = 2000 + rng() % 30000;
		// As declared, fewer than the file holds (the list fills in the
		// middle of a chunk), and more.
		const long declared = round % 3 == 0 ? static_cast<long>(lines)
		    : round % 3 == 1 ? static_cast<long>(rng() % lines)
		    : static_cast<long>(lines * 2);
		const std::string text = messy_list(rng, lines, declared);
		const std::vector<int32_t> want = oracle(text);
		SCOPED_TRACE("round " + std::to_string(round));
		ASSERT_EQ(load_buffer(text), want);
		for (std::size_t chunk : {4096U, 4097U, 6000U, 65536U, 1U << 20})
			ASSERT_EQ(load_fd(text, chunk), want) << "chunk " << chunk;
	}
}

TEST(FastPath, CleanListsInTwoHalvesMatchTheReference)
{
	// Nothing but bulk lines: the two halves of every chunk run at full
	// speed and meet at every kind of boundary.
	std::mt19937 rng(99);
	std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
	std::string text = "200000\n";
	for (int i = 0; i < 200000; i++)
		text += std::to_string(i % 3 == 0 ? any(rng) : any(rng) / 100000) + "\n";
	const std::vector<int32_t> want = oracle(text);
	ASSERT_EQ(want.size(), 200000U);
	EXPECT_EQ(load_buffer(text), want);
	for (std::size_t chunk : {std::size_t{4096}, std::size_t{10007}, default_chunk_size})
		EXPECT_EQ(load_fd(text, chunk), want) << "chunk " << chunk;
}

TEST(LoadBuffer, StorageFollowsTheEntriesNotTheHeader)
{
	int_list list{};
	const std::string text = "2000000000\n1\n2\n3\n";
	ASSERT_EQ(list_load_buffer(&list, text.data(), text.size()), load_ok);
	EXPECT_EQ(contents(list), (std::vector<int32_t>{1, 2, 3}));
	EXPECT_EQ(list.declared, 2000000000);
	EXPECT_LE(list.capacity, std::size_t{4096});
	list_free(&list);
}

TEST(LoadBuffer, GrowsPastTheFirstAllocation)
{
	std::string text = "100000\n";
	for (int i = 0; i < 100000; i++)
		text += std::to_string(i * 7 - 350000) + "\n";
	int_list list{};
	ASSERT_EQ(list_load_buffer(&list, text.data(), text.size()), load_ok);
	ASSERT_EQ(list.length, 100000);
	for (int32_t i = 0; i < list.length; i++)
		ASSERT_EQ(list.values[i], i * 7 - 350000) << i;
	EXPECT_EQ(list.capacity, std::size_t{100000}) << "never more than declared";
	list_free(&list);
}

TEST(LoadFd, StopsReadingOnceTheListIsFull)
{
	// The writer never closes: a loader that waited for the end would hang.
	int p[2];
	ASSERT_EQ(pipe(p), 0);
	const std::string text = "2\n10\n20\n30\n";
	ASSERT_EQ(write(p[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
	int_list list{};
	EXPECT_EQ(list_load_fd(&list, p[0], default_chunk_size), load_ok);
	EXPECT_EQ(contents(list), (std::vector<int32_t>{10, 20}));
	list_free(&list);
	close(p[0]);
	close(p[1]);
}

// Bytes from memory in pieces of a chosen size, with an EINTR before every
// other piece, failing with EIO once fail_at bytes have gone out.
struct scripted_source {
	const std::string *text;
	std::size_t piece;
	std::size_t fail_at;
	std::size_t at = 0;
	bool interrupt = false;
};

ssize_t scripted_read(void *context, char *to, std::size_t size)
{
	auto *src = static_cast<scripted_source *>(context);
	src->interrupt = !src->interrupt;
	if (src->interrupt) {
		errno = EINTR;
		return -1;
	}
	if (src->at >= src->fail_at) {
		errno = EIO;
		return -1;
	}
	std::size_t n = std::min({size, src->piece, src->text->size() - src->at});
	std::copy_n(src->text->data() + src->at, n, to);
	src->at += n;
	return static_cast<ssize_t>(n);
}

load_status load_scripted(const std::string &text, std::size_t piece, std::size_t fail_at,
    std::size_t chunk, std::vector<int32_t> *out)
{
	scripted_source src{&text, piece, fail_at};
	const byte_source source{scripted_read, &src};
	int_list list{};
	const load_status status = list_load_source(&list, &source, chunk);
	*out = contents(list);
	list_free(&list);
	return status;
}

TEST(LoadSource, ShortAndInterruptedReadsGiveTheSameList)
{
	std::mt19937 rng(31);
	const std::string text = messy_list(rng, 20000, 20000);
	const std::vector<int32_t> want = oracle(text);
	for (std::size_t piece : {1U, 7U, 4095U, 100000U})
		for (std::size_t chunk : {std::size_t{13}, std::size_t{4096}, default_chunk_size}) {
			std::vector<int32_t> got;
			ASSERT_EQ(load_scripted(text, piece, SIZE_MAX, chunk, &got), load_ok)
			    << piece << " " << chunk;
			ASSERT_EQ(got, want) << "piece " << piece << " chunk " << chunk;
		}
}

TEST(LoadSource, AReadErrorAnywhereIsReported)
{
	// More entries declared than the text holds, so that every byte is
	// needed and a failure anywhere, the end included, is met.
	std::mt19937 rng(32);
	const std::string text = messy_list(rng, 30000, 1000000);
	for (std::size_t fail_at : {std::size_t{0}, std::size_t{1}, std::size_t{4096},
	         std::size_t{10000}, text.size() / 2, text.size() - 1, text.size()})
		for (std::size_t chunk : {std::size_t{64}, std::size_t{4096}, std::size_t{65536}}) {
			std::vector<int32_t> got;
			EXPECT_EQ(load_scripted(text, 5000, fail_at, chunk, &got), load_read_error)
			    << "fail at " << fail_at << " chunk " << chunk;
		}
	std::vector<int32_t> got;
	EXPECT_EQ(load_scripted(text, 5000, text.size() + 1, 4096, &got), load_ok);
	EXPECT_EQ(got, oracle(text));
}

TEST(LoadFd, ReadFailureIsReported)
{
	// A directory opens for reading, but every read fails with EISDIR.
	const int fd = open("/", O_RDONLY | O_DIRECTORY);
	// cppcheck-suppress resourceLeak ; nothing to close when the open failed
	ASSERT_GE(fd, 0);
	int_list list{};
	EXPECT_EQ(list_load_fd(&list, fd, default_chunk_size), load_read_error);
	list_free(&list);
	close(fd);
}

} // namespace
