#include "kernels/bulk_kernels.h"
#include "case_share.h"
#include "kernel_variants.h"
#include "loader/int_list.h"
#include "loader/list_loader.h"
#include "loader/window_parse.h"
#include "rule/parse_int.h"
#include "reference_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

std::vector<int32_t> reference(const std::string &text, reading_rule rule = rule_unit)
{
	return reference_read(text.data(), text.size(), rule).values;
}

// A load against the reference, told so that a failure over a list of
// thousands of entries can be read: the first entry that differs, both
// values, both lengths, and the line of the text it comes from.
testing::AssertionResult matches(const std::vector<int32_t> &got, const reference_list &want,
    const std::string &text)
{
	const std::size_t both = std::min(got.size(), want.values.size());
	std::size_t i = 0;
	while (i < both && got[i] == want.values[i])
		i++;
	if (i == both && got.size() == want.values.size())
		return testing::AssertionSuccess();
	testing::AssertionResult r = testing::AssertionFailure();
	r << got.size() << " entries where " << want.values.size() << " were due; ";
	if (i == both) {
		r << "the first " << both << " agree";
		return r;
	}
	const std::size_t at = want.at[i];
	const std::size_t from = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;
	const std::size_t nl = text.find('\n', at);
	const std::size_t to = nl == std::string::npos ? text.size() : nl + 1;
	r << "entry " << i << " is " << got[i] << ", not " << want.values[i] << ", from byte "
	  << at << " in the line " << testing::PrintToString(text.substr(from, to - from))
	  << " at byte " << from;
	return r;
}

std::vector<int32_t> contents(const int_list &list)
{
	return {list.values, list.values + list.length};
}

// Options that split even a few hundred bytes into parts and windows, so
// that small texts meet every cut the parallel loader can make.
load_options fine(unsigned threads, reading_rule rule = rule_unit)
{
	load_options o{};
	o.rule = rule;
	o.threads = threads;
	o.part_min = 24;
	o.window = 97;
	return o;
}

std::vector<int32_t> load_buffer(const std::string &text, const load_options *o = nullptr)
{
	int_list list{};
	EXPECT_EQ(list_load_buffer(&list, text.data(), text.size(), o), load_ok);
	std::vector<int32_t> out = contents(list);
	list_free(&list);
	return out;
}

// A real file, so that the tool's own path runs: mapped, or read(2) when
// the options say so.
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

std::vector<int32_t> load_fd(int fd, const load_options &o)
{
	int_list list{};
	EXPECT_EQ(list_load_fd(&list, fd, &o), load_ok);
	std::vector<int32_t> out = contents(list);
	list_free(&list);
	return out;
}

std::vector<int32_t> load_fd(const std::string &text, const load_options &o)
{
	const temp_fd file(text);
	return load_fd(file.fd, o);
}

// Through read(2), a window of the given size at a time.
load_options read_in_windows(std::size_t window, unsigned threads = 1,
    reading_rule rule = rule_unit)
{
	load_options o = fine(threads, rule);
	o.no_map = true;
	o.window = window;
	return o;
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
	    // Digits that reach the bound exactly as they pass it: the
	    // accumulator must go past 2^31 before it stops growing.
	    {"21474836470", INT32_MAX},
	    {"-21474836470", INT32_MIN},
	    {"-2147483647999", INT32_MIN},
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
    {"a byte-order mark makes the count 0", "\xEF\xBB\xBF" "3\n1\n2\n3\n", {}},
};

TEST(LoadBuffer, ReadingRule)
{
	for (const load_case &c : load_cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(load_buffer(c.text), c.want);
		EXPECT_EQ(reference(c.text), c.want) << "the reference disagrees";
	}
}

// The same shapes of line, read whole: one entry a line, whatever its
// length, and a byte order mark at the start skipped.
const load_case whole_line_cases[] = {
    {"the six-entry example", "6\n7\n3\n9\n1\n5\n2\n", {7, 3, 9, 1, 5, 2}},
    {"empty file", "", {}},
    {"blank and wordy lines are 0", "3\n\n   \nabc\n", {0, 0, 0}},
    {"blanks, signs, CR, trailing text", "4\n  +5\n-7\r\n12abc\n\t8\n", {5, -7, 12, 8}},
    {"11 characters are one entry", "3\n-2147483648\n5\n-1000000000\n", {INT32_MIN, 5, -1000000000}},
    {"so are 12 with a CR", "2\r\n-2147483648\r\n1000000000\r\n", {INT32_MIN, 1000000000}},
    {"a long line is one entry", "2\n1234567890 42\n7\n", {1234567890, 7}},
    {"a long first line is the count", "2          7\n5\n6\n", {5, 6}},
    {"leading zeros, however many", "1\n" + std::string(300, '0') + "42\n", {42}},
    {"blanks, however many", "1\n" + std::string(300, ' ') + "-42\n", {-42}},
    {"out of range saturates", "4\n99999999999\n-9999999999\n2147483648\n-2147483649\n",
        {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}},
    {"a byte order mark is skipped", "\xEF\xBB\xBF" "3\n1\n2\n3\n", {1, 2, 3}},
    {"only at the start", "2\n\xEF\xBB\xBF" "1\n2\n", {0, 2}},
    {"a part of a mark is text", "\xEF\xBB" "3\n1\n", {}},
    {"a mark and nothing else", "\xEF\xBB\xBF", {}},
    {"CR alone is no line end", "3\r1\r2\r", {}},
    {"CR alone within lines", "2\n1\r5\n\r7\n", {1, 7}},
    {"last line without newline", "2\n4\n5", {4, 5}},
    {"surplus entries are ignored", "2\n1\n2\n3\n4\n", {1, 2}},
    {"fewer entries than declared", "5\n1\n2\n", {1, 2}},
    {"negative count is an empty list", "-3\n1\n2\n", {}},
    {"a NUL ends the number", "2\n4\0 9\n7\n"s, {4, 7}},
};

TEST(LoadBuffer, WholeLineRule)
{
	for (const load_case &c : whole_line_cases) {
		SCOPED_TRACE(c.what);
		const load_options o = fine(1, rule_lines);
		EXPECT_EQ(load_buffer(c.text, &o), c.want);
		EXPECT_EQ(reference(c.text, rule_lines), c.want) << "the reference disagrees";
	}
}

TEST(LoadFd, EveryPathGivesTheSameList)
{
	for (const reading_rule rule : {rule_unit, rule_lines}) {
		const std::span<const load_case> cases = rule == rule_unit ? std::span<const load_case>(load_cases) : std::span<const load_case>(whole_line_cases);
		for (const load_case &c : cases) {
			SCOPED_TRACE(std::string(c.what) + (rule == rule_unit ? ", unit" : ", whole lines"));
			for (unsigned threads = 1; threads <= 3; threads++) {
				const load_options o = fine(threads, rule);
				EXPECT_EQ(load_buffer(c.text, &o), c.want) << threads << " threads";
				EXPECT_EQ(load_fd(c.text, o), c.want) << "mapped, " << threads << " threads";
			}
			// Every window the loader could be given, below its floor too:
			// each must end, with the whole list.
			for (std::size_t window = 1; window <= 30; window++) {
				load_options o = fine(2, rule);
				o.window = window;
				EXPECT_EQ(load_buffer(c.text, &o), c.want) << "window " << window;
				EXPECT_EQ(load_fd(c.text, o), c.want) << "mapped window " << window;
				EXPECT_EQ(load_fd(c.text, read_in_windows(window, 1, rule)), c.want)
				    << "read window " << window;
			}
		}
	}
}

// Texts for the big comparison below, each kind aimed at something the
// bulk kernels, the parts and the windows could get wrong.

// Few distinct bytes, so that signs, blanks, newlines and long runs of
// digits meet in every combination the reading rule cares about.
std::vector<std::string> random_texts()
{
	const std::string alphabet = "0123456789012345678\n\n\n\n-+ \t\ra\0"s;
	std::mt19937 rng(12345);
	std::vector<std::string> texts;
	for (int round = 0; round < 300; round++) {
		std::string text = std::to_string(rng() % 60) + "\n";
		const std::size_t n = rng() % 200;
		for (std::size_t i = 0; i < n; i++)
			text += alphabet[rng() % alphabet.size()];
		texts.push_back(text);
	}
	return texts;
}

// Every shape of line, of every length from 0 to 24, at every offset from
// the start of the text (so also from a part's or a window's end),
// amid lines that the bulk kernel takes.
std::vector<std::string> shape_texts()
{
	const std::string digits = "98765432109876543210987654";
	std::vector<std::string> shapes;
	for (std::size_t len = 0; len <= 24; len++) {
		shapes.push_back(digits.substr(0, len));
		if (len == 0)
			continue;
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
	std::vector<std::string> texts;
	for (const std::string &shape : shapes) {
		for (std::size_t offset = 0; offset <= 100; offset += 3) {
			std::string text = "1000\n";
			if (offset % 2 == 1)
				text += "-7\n";
			while (text.size() < offset + 5)
				text += "3\n";
			text.append(shape).append("\n").append(tail).append(shape).append("\n").append(tail);
			texts.push_back(text);
		}
	}
	return texts;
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

// Declared exactly, short (the list fills inside a window or a part) and
// over (the file runs out first).
std::vector<std::string> messy_lists()
{
	std::mt19937 rng(777);
	std::vector<std::string> texts;
	for (int round = 0; round < 12; round++) {
		const std::size_t lines = 2000 + rng() % 30000;
		const long declared = round % 3 == 0 ? static_cast<long>(lines)
		    : round % 3 == 1 ? static_cast<long>(rng() % lines)
		    : static_cast<long>(lines * 2);
		texts.push_back(messy_list(rng, lines, declared));
	}
	return texts;
}

// Small lists that put the parts' cuts beside everything: 11-character
// lines, long lines, blank and CR lines, NUL bytes, and the declared count
// reached anywhere, or never.
std::vector<std::string> part_edges()
{
	std::mt19937 rng(4242);
	std::vector<std::string> texts;
	for (int round = 0; round < 60; round++) {
		const std::size_t lines = 20 + rng() % 200;
		const long declared = round % 4 == 0 ? static_cast<long>(rng() % lines)
		    : round % 4 == 1 ? static_cast<long>(lines * 3)
		    : static_cast<long>(lines);
		texts.push_back(messy_list(rng, lines, declared));
	}
	// Nothing but 11-character lines, then nothing but long ones.
	std::string elevens = "300\n";
	std::string longs = "300\n";
	for (int i = 0; i < 150; i++) {
		elevens += "-1" + std::to_string(100000000 + i * 7) + "\n";
		longs += std::string(static_cast<std::size_t>(12 + i % 25), static_cast<char>('1' + i % 9)) + "\n";
	}
	texts.push_back(elevens);
	texts.push_back(longs);
	// No newline at all after the header: one long line of reads.
	texts.push_back("50\n" + std::string(400, '7'));
	return texts;
}

// Lines far longer than a window, so that whole lines go on from window to
// window: leading zeros and blanks that a number comes after, digits past
// the range, text, a byte order mark before a long header, a last line
// without newline.
std::vector<std::string> long_lines()
{
	std::mt19937 rng(555);
	std::vector<std::string> texts;
	for (int round = 0; round < 20; round++) {
		std::string text = round % 4 == 0 ? "\xEF\xBB\xBF" : "";
		text += std::string(rng() % 300, round % 2 ? '0' : ' ') + "40\n";
		for (int i = 0; i < 40; i++) {
			const std::size_t size = rng() % 3 == 0 ? rng() % 2000 : rng() % 14;
			const auto kind = rng() % 4;
			if (kind == 0)
				text.append(size, '0').append("-5");
			else if (kind == 1)
				text.append(size, ' ').append("-").append(std::to_string(rng()));
			else if (kind == 2)
				text.append(std::to_string(rng() % 10)).append(size, '9');
			else
				text.append("x").append(size, '1');
			if (i < 39 || round % 3 != 0)
				text += '\n';
		}
		texts.push_back(text);
	}
	return texts;
}

// Nothing but bulk lines: the parts run at full speed and meet at every
// kind of boundary.
std::vector<std::string> clean_list()
{
	std::mt19937 rng(99);
	std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
	std::string text = "200000\n";
	for (int i = 0; i < 200000; i++)
		text += std::to_string(i % 3 == 0 ? any(rng) : any(rng) / 100000) + "\n";
	return {text};
}

struct corpus {
	// cppcheck-suppress unusedStructMember ; names the test, in the generator below
	const char *id;
	const char *name;
	std::vector<std::string> (*make)();
	std::vector<std::size_t> reads; // windows through read(2)
	std::vector<unsigned> threads;  // parts, for memory and for mappings
	std::size_t part_min;           // 0: the loader's own
	std::size_t window;             // for memory and mappings; 0: the loader's own
};

const corpus corpora[] = {
    {"RandomText", "random text", random_texts, {1, 2, 3, 5, 7, 11, 12, 13, 64}, {1, 2, 3}, 24, 50},
    {"LineShapes", "every line shape at every offset", shape_texts, {96, 131}, {1}, 40, 500},
    {"PartEdges", "parts cut beside everything", part_edges, {33, 4096}, {1, 2, 3, 4, 5, 6, 7, 8}, 16, 200},
    {"MessyLists", "large messy lists", messy_lists, {4096, 4097, 6000, 65536, 1 << 20}, {1, 2, 3, 8}, 4096, 50000},
    {"CleanList", "a large clean list", clean_list, {4096, 10007, std::size_t{4} << 20}, {1, 2, 8}, 0, 0},
    {"LongLines", "lines longer than windows", long_lines, {1, 7, 100, 4096}, {1, 2, 3}, 24, 97},
};

// What the test log shows for a corpus.
void PrintTo(const corpus &c, std::ostream *os)
{
	*os << c.name;
}

// Every build of the bulk kernel compiled in, so that each one runs under
// the windows and parts, not only the one this processor would choose,
// under both rules.
class LoadAll
    : public testing::TestWithParam<std::tuple<corpus, std::string, reading_rule>> {};

TEST_P(LoadAll, EveryPathMatchesTheReference)
{
	const corpus &c = std::get<0>(GetParam());
	const bulk_kernel *kernel = kernel_named(std::get<1>(GetParam()));
	const reading_rule rule = std::get<2>(GetParam());
	ASSERT_NE(kernel, nullptr);
	if (!kernel->supported)
		GTEST_SKIP() << "this processor does not run the " << kernel->name << " kernel";
	const std::vector<std::string> texts = c.make();
	// A corpus of a few large texts is taken whole.
	const bool whole = texts.size() < case_share;
	for (std::size_t i = 0; i < texts.size(); i++) {
		if (!whole && !case_taken(i, static_cast<std::size_t>(rule)))
			continue;
		const std::string &text = texts[i];
		const reference_list want = reference_read(text.data(), text.size(), rule);
		SCOPED_TRACE(text.size() < 400 ? testing::PrintToString(text)
		                               : std::to_string(text.size()) + " bytes");
		load_options o{};
		o.rule = rule;
		o.kernel = kernel;
		ASSERT_TRUE(matches(load_buffer(text, &o), want, text)) << "default options";
		// One file for every load of this text.
		temp_fd file(text);
		for (unsigned threads : c.threads) {
			o = fine(threads, rule);
			o.part_min = c.part_min;
			o.window = c.window;
			o.kernel = kernel;
			ASSERT_TRUE(matches(load_buffer(text, &o), want, text)) << threads << " threads";
			ASSERT_TRUE(matches(load_fd(file.fd, o), want, text))
			    << "mapped, " << threads << " threads";
		}
		for (std::size_t window : c.reads) {
			o = read_in_windows(window, c.threads.back(), rule);
			o.part_min = c.part_min;
			o.kernel = kernel;
			ASSERT_EQ(lseek(file.fd, 0, SEEK_SET), 0);
			ASSERT_TRUE(matches(load_fd(file.fd, o), want, text)) << "read window " << window;
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Corpora, LoadAll,
    testing::Combine(testing::ValuesIn(corpora), testing::ValuesIn(kernel_names()),
        testing::Values(rule_unit, rule_lines)),
    [](const testing::TestParamInfo<std::tuple<corpus, std::string, reading_rule>> &p) {
	    return std::string(std::get<0>(p.param).id) + "_" + std::get<1>(p.param) +
	        (std::get<2>(p.param) == rule_unit ? "_unit" : "_lines");
    });

// The text a checking kernel is handed, whole, so that it can look at the
// byte before any window the loader cuts from it.
struct whole_text {
	const char *base;
	std::atomic<int> inside_a_line;
	std::atomic<int> calls;
};
whole_text *checking = nullptr;

// The plain kernel, which reads nothing in front of a line, behind a check
// that the loader asks it only where a line starts.
template <reading_rule R>
std::size_t line_start_checked(const char *buf, std::size_t pos, std::size_t len,
    int32_t *values, std::size_t *n, std::size_t limit)
{
	const auto at = static_cast<std::size_t>(buf - checking->base) + pos;
	if (at > 0 && checking->base[at - 1] != '\n')
		checking->inside_a_line++;
	checking->calls++;
	return kernel_named("plain")->lines[R](buf, pos, len, values, n, limit);
}

TEST(LoadBuffer, TheBulkKernelIsAskedOnlyWhereALineStarts)
{
	// Windows of a few dozen bytes start inside lines all the time; only
	// the reads can tell the loader whether one does.
	const bulk_kernel checked{
	    "checked", {line_start_checked<rule_unit>, line_start_checked<rule_lines>}, true, 0, true};
	std::vector<std::string> texts = random_texts();
	const std::vector<std::string> edges = part_edges();
	texts.insert(texts.end(), edges.begin(), edges.end());
	for (const std::string &text : texts) {
		whole_text w{text.data(), {0}, {0}};
		checking = &w;
		for (unsigned threads : {1U, 3U}) {
			for (const reading_rule rule : {rule_unit, rule_lines}) {
				load_options o = fine(threads, rule);
				o.kernel = &checked;
				EXPECT_EQ(load_buffer(text, &o), reference(text, rule));
			}
		}
		checking = nullptr;
		ASSERT_EQ(w.inside_a_line.load(), 0) << testing::PrintToString(text);
	}
}

// ---- One window, cut into parts.

// A list past its header that wants declared entries, with nothing yet.
int_list wanting(int32_t declared)
{
	int_list list{};
	list.header_seen = true;
	list.declared = declared;
	return list;
}

// Where the list's last read ends, when it fills inside a window with
// entries after it: the loader stops there, and that is all it may say it
// read (a cut of the file past that point changes nothing). Through parts
// that each take every entry they were given, and through one that has
// surplus entries after the list's last.
TEST(ParseWindow, AFullListEndsExactlyAfterItsLastRead)
{
	std::mt19937 rng(8080);
	for (const reading_rule rule : {rule_unit, rule_lines}) {
		for (int round = 0; round < 40; round++) {
			const std::string text = messy_list(rng, 300 + rng() % 300, 0);
			const std::size_t body = text.find('\n') + 1;
			const char *lines = text.data() + body;
			const std::size_t len = text.size() - body;
			std::vector<std::size_t> ends;
			reference_list all = reference_read(text.data(), text.size(), rule);
			(void)all;
			// Where each read of the body starts, and so where the one
			// before it ends.
			const std::string rest(lines, len);
			FILE *f = fmemopen(const_cast<char *>(rest.data()), rest.size(), "r");
			ASSERT_NE(f, nullptr);
			char buf[12];
			char *line = nullptr;
			std::size_t cap = 0;
			while (rule == rule_unit ? std::fgets(buf, sizeof buf, f) != nullptr
			                         : getline(&line, &cap, f) != -1)
				ends.push_back(static_cast<std::size_t>(std::ftell(f)));
			std::free(line);
			ASSERT_EQ(std::fclose(f), 0);
			const std::size_t reads = ends.size();
			for (const std::size_t declared : {reads / 3, reads / 2 + 1, reads - 1, reads}) {
				for (const unsigned threads : {1U, 2U, 4U}) {
					window_parser parser;
					parser_init(&parser, threads, 32, reader{rule, bulk_kernel_chosen()});
					int_list list = wanting(static_cast<int32_t>(declared));
					load_status status = load_ok;
					const std::size_t used =
					    parse_window(&parser, &list, lines, len, true, false, false, &status);
					parser_stop(&parser);
					EXPECT_EQ(status, load_ok);
					EXPECT_EQ(static_cast<std::size_t>(list.length), declared);
					EXPECT_EQ(used, ends[declared - 1])
					    << declared << " of " << reads << " reads, " << threads << " threads";
					list_free(&list);
				}
			}
			if (HasFailure())
				return;
		}
	}
}

// The first part of a window goes straight into the list's storage when
// that has room for all the part can give. Here the list fills inside that
// part, whose lines (blank ones, one-digit ones) give an entry every byte
// or two, and its storage has room for exactly the entries it wants, or a
// little less, then a page that faults: with room for them, every entry
// arrives; with less, the load fails for want of room. No kernel and no
// exact read may ever write a slot further.
TEST(ParseWindow, TheFirstPartInPlaceStaysWithinTheRoomTheStorageHas)
{
	const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
	std::mt19937 rng(9090);
	for (const reading_rule rule : {rule_unit, rule_lines}) {
		for (int round = 0; round < 30; round++) {
			std::string text;
			while (text.size() < 600)
				text += rng() % 3 == 0 ? "\n" : std::to_string(rng() % 10) + "\n";
			const std::size_t half = text.size();
			const std::size_t need = reference_reads(text.data(), half, rule).size();
			text += messy_list(rng, 100, 0).substr(2);
			for (const std::size_t short_by : {0U, 1U, 8U}) {
				const std::size_t room = need - short_by;
				const std::size_t bytes = (room * sizeof(int32_t) + page - 1) / page * page;
				void *map = mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE,
				    // cppcheck-suppress invalidFunctionArg ; an anonymous mapping takes fd -1
				    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
				ASSERT_NE(map, MAP_FAILED);
				ASSERT_EQ(mprotect(static_cast<char *>(map) + bytes, page, PROT_NONE), 0);
				int_list list = wanting(static_cast<int32_t>(need));
				list.values = reinterpret_cast<int32_t *>(static_cast<char *>(map) + bytes) -
				    static_cast<std::ptrdiff_t>(room);
				list.capacity = room;
				list.fixed = true;
				window_parser parser;
				// Two parts, cut at the end of the first half.
				parser_init(&parser, 2, half / 2, reader{rule, bulk_kernel_chosen()});
				load_status status = load_ok;
				(void)parse_window(&parser, &list, text.data(), text.size(), true, true, false,
				    &status);
				parser_stop(&parser);
				if (short_by == 0) {
					EXPECT_EQ(status, load_ok);
					EXPECT_EQ(std::vector<int32_t>(list.values, list.values + list.length),
					    reference_reads(text.data(), half, rule));
				} else {
					EXPECT_EQ(status, load_alloc_error) << "short by " << short_by;
				}
				ASSERT_EQ(munmap(map, bytes + page), 0);
			}
		}
	}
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

// A mapped file's storage is reserved at once once the header is known,
// for no more entries than the bytes left could hold: a header that
// promises two billion entries over a file of two megabytes reserves room
// for two million at most, not eight gigabytes.
TEST(LoadFd, TheReservationIsBoundedByTheBytesLeft)
{
	std::string text = "2000000000\n";
	for (int i = 0; i < 250000; i++)
		text += std::to_string(1000000 + i) + "\n";
	const temp_fd file(text);
	for (const reading_rule rule : {rule_unit, rule_lines}) {
		load_options o{};
		o.rule = rule;
		int_list list{};
		ASSERT_EQ(list_load_fd(&list, file.fd, &o), load_ok);
		EXPECT_EQ(list.length, 250000);
		EXPECT_LE(list.capacity, text.size()) << "storage past what the file can give";
		list_free(&list);
	}
}

TEST(LoadBuffer, GrowsPastTheFirstAllocation)
{
	std::string text = "100000\n";
	for (int i = 0; i < 100000; i++)
		text += std::to_string(i * 7 - 350000) + "\n";
	for (unsigned threads : {1U, 4U}) {
		const load_options o = fine(threads);
		int_list list{};
		ASSERT_EQ(list_load_buffer(&list, text.data(), text.size(), &o), load_ok);
		ASSERT_EQ(list.length, 100000);
		for (int32_t i = 0; i < list.length; i++)
			ASSERT_EQ(list.values[i], i * 7 - 350000) << i;
		EXPECT_EQ(list.capacity, std::size_t{100000}) << "never more than declared";
		list_free(&list);
	}
}

TEST(LoadFd, StopsReadingOnceTheListIsFull)
{
	// The writer never closes: a loader that waited for the end would hang.
	int p[2];
	ASSERT_EQ(pipe(p), 0);
	const std::string text = "2\n10\n20\n30\n";
	ASSERT_EQ(write(p[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
	int_list list{};
	EXPECT_EQ(list_load_fd(&list, p[0]), load_ok);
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
    std::size_t window, std::vector<int32_t> *out)
{
	scripted_source src{&text, piece, fail_at};
	const byte_source source{scripted_read, &src};
	const load_options o = read_in_windows(window, 2);
	int_list list{};
	const load_status status = list_load_source(&list, &source, &o);
	*out = contents(list);
	list_free(&list);
	return status;
}

TEST(LoadSource, ShortAndInterruptedReadsGiveTheSameList)
{
	std::mt19937 rng(31);
	const std::string text = messy_list(rng, 20000, 20000);
	const std::vector<int32_t> want = reference(text);
	for (std::size_t piece : {1U, 7U, 4095U, 100000U})
		for (std::size_t window : {std::size_t{13}, std::size_t{4096}, std::size_t{4} << 20}) {
			std::vector<int32_t> got;
			ASSERT_EQ(load_scripted(text, piece, SIZE_MAX, window, &got), load_ok)
			    << piece << " " << window;
			ASSERT_EQ(got, want) << "piece " << piece << " window " << window;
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
		for (std::size_t window : {std::size_t{64}, std::size_t{4096}, std::size_t{65536}}) {
			std::vector<int32_t> got;
			EXPECT_EQ(load_scripted(text, 5000, fail_at, window, &got), load_read_error)
			    << "fail at " << fail_at << " window " << window;
		}
	std::vector<int32_t> got;
	EXPECT_EQ(load_scripted(text, 5000, text.size() + 1, 4096, &got), load_ok);
	EXPECT_EQ(got, reference(text));
}

// A source that hands out as much as asked and counts it.
struct counting_source {
	const std::string *text;
	std::size_t at = 0;
};

ssize_t counting_read(void *context, char *to, std::size_t size)
{
	auto *src = static_cast<counting_source *>(context);
	const std::size_t n = std::min(size, src->text->size() - src->at);
	std::copy_n(src->text->data() + src->at, n, to);
	src->at += n;
	return static_cast<ssize_t>(n);
}

TEST(LoadSource, AShortListAtTheHeadOfALongInputReadsNoMoreThanItNeeds)
{
	// 6000 entries of one read each (11 bytes), more than the first
	// window holds, then megabytes that no entry comes from: once the
	// header is known, no window is larger than the reads still due.
	std::string text = "6000\n";
	for (int i = 0; i < 1000000; i++)
		text += std::to_string(1000000000 + i) + "\n";
	for (unsigned threads : {1U, 2U}) {
		counting_source src{&text};
		const byte_source source{counting_read, &src};
		load_options o{};
		o.threads = threads;
		int_list list{};
		ASSERT_EQ(list_load_source(&list, &source, &o), load_ok);
		EXPECT_EQ(contents(list), reference(text));
		EXPECT_LE(src.at, 5 + 6000 * 11) << threads << " threads";
		list_free(&list);
	}
}

TEST(ListReserve, RefusesAListWhoseBytesSizeTCannotHold)
{
	if (sizeof(std::size_t) > 4)
		GTEST_SKIP() << "a 64-bit size_t holds the bytes of any list the format allows";
	// 2^30 entries are 2^32 bytes: one more than a 32-bit size_t holds.
	int_list list{};
	list.header_seen = true;
	list.declared = INT32_MAX;
	EXPECT_FALSE(list_reserve(&list, std::size_t{1} << 30));
	EXPECT_EQ(list.values, nullptr);
	EXPECT_EQ(list.capacity, 0U);
	// What fits is still had.
	EXPECT_TRUE(list_reserve(&list, 1000));
	EXPECT_GE(list.capacity, 1000U);
	list_free(&list);
}

// A list whose header is known, holding first entries 0, 1, 2...
int_list started_list(int32_t declared, int32_t first)
{
	int_list list{};
	list.header_seen = true;
	list.declared = declared;
	for (int32_t i = 0; i < first; i++)
		EXPECT_TRUE(list_store(&list, i));
	return list;
}

void expect_entries_kept(const int_list &list, int32_t first)
{
	ASSERT_GE(list.length, first);
	for (int32_t i = 0; i < first; i++)
		ASSERT_EQ(list.values[i], i) << "entry " << i << " lost on the way";
}

TEST(ListReserveAtOnce, TheWholeBlockComesAtOnceAndGrowsOnIfNeeded)
{
	int_list list = started_list(10000000, 5000);
	list_reserve_at_once(&list, 3000000);
	EXPECT_EQ(list.capacity, 3000000U) << "exactly what was asked, not the next power of two";
	expect_entries_kept(list, 5000);
	// A file that grew after its size was read: the block grows on.
	for (int32_t i = list.length; i < 3000000; i++)
		list.values[i] = i;
	list.length = 3000000;
	ASSERT_TRUE(list_reserve(&list, 7000000));
	EXPECT_GE(list.capacity, 7000000U);
	expect_entries_kept(list, 3000000);
	list_free(&list);
}

TEST(ListReserveAtOnce, NeverMoreThanDeclaredNorLessThanThere)
{
	int_list capped = started_list(300, 10);
	list_reserve_at_once(&capped, 50000000);
	EXPECT_EQ(capped.capacity, 300U);
	expect_entries_kept(capped, 10);
	// Room already there is kept as it is.
	list_reserve_at_once(&capped, 100);
	EXPECT_EQ(capped.capacity, 300U);
	list_free(&capped);
}

[[noreturn]] void reserve_in_a_small_address_space()
{
	const rlimit as{rlim_t{1} << 30, rlim_t{1} << 30};
	if (setrlimit(RLIMIT_AS, &as) != 0)
		std::_Exit(2);
	int_list list = started_list(INT32_MAX, 1000);
	const std::size_t before = list.capacity;
	list_reserve_at_once(&list, std::size_t{2} << 30);
	const bool kept = list.capacity == before && list.values[999] == 999 &&
	    list_reserve(&list, 100000);
	std::_Exit(kept ? 0 : 1);
}

TEST(ListReserveAtOnce, ABlockTheSystemRefusesLeavesTheListToGrow)
{
#if defined(VST_EMULATED)
	GTEST_SKIP() << "qemu-user ignores setrlimit(RLIMIT_AS), which this case needs";
#endif
#if defined(VST_SANITIZED)
	GTEST_SKIP() << "a sanitizer's shadow memory takes no address-space limit";
#endif
	if (sizeof(std::size_t) < 8)
		GTEST_SKIP() << "a 32-bit address space has no room to refuse from";
	// In a child, whose address space is cut to 1 GiB: the 8 GB block is
	// refused, the list stays as it was and grows as entries come.
	EXPECT_EXIT(reserve_in_a_small_address_space(), testing::ExitedWithCode(0), "");
}

TEST(LoadFd, ReadFailureIsReported)
{
	// A directory opens for reading, but every read fails with EISDIR.
	const int fd = open("/", O_RDONLY | O_DIRECTORY);
	// cppcheck-suppress resourceLeak ; nothing to close when the open failed
	ASSERT_GE(fd, 0);
	int_list list{};
	EXPECT_EQ(list_load_fd(&list, fd), load_read_error);
	list_free(&list);
	close(fd);
}

} // namespace
