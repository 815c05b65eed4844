// The list check against a model written the plain way: the lines split at
// every newline, each rule's list from the reference reading, compared
// entry by entry. Through one buffer, and through sources that hand the
// bytes out in pieces, so that lines, marks and CRs meet every window cut.

#include "loader/list_check.h"
#include "reference_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

void note(line_tally *t, uint64_t line)
{
	if (t->count++ == 0)
		t->first = line;
}

// Whether strtol takes the line's number past int32_t.
bool beyond_int32(const std::string &line)
{
	// strtoll sets ERANGE only on overflow and never clears errno, so it is reset first. Past long
	// long, the clamped value comes with ERANGE; values within long long but outside int32_t are
	// caught by the comparisons.
	errno = 0;
	const long long v = std::strtoll(line.c_str(), nullptr, 10);
	return errno == ERANGE || v > INT32_MAX || v < INT32_MIN;
}

// Builds the report the checker should give, taking the text line by line and the lists from the
// reference reading.
list_report model(const std::string &text)
{
	list_report r{};
	r.bom = text.rfind("\xEF\xBB\xBF", 0) == 0;
	std::size_t from = 0;
	uint64_t number = 1;
	// A newline as the last byte leaves from equal to the size, so no empty line follows it. ""
	// has 0 lines, and "2\n1\n2" has 3.
	while (from < text.size()) {
		const std::size_t nl = text.find('\n', from);
		const std::size_t end = nl == std::string::npos ? text.size() : nl;
		std::string line = text.substr(from, end - from);
		// The length is of the raw line, before the mark or any CR is taken off. "-2147483648" is
		// exactly 11.
		if (line.size() == 11)
			note(&r.eleven, number);
		else if (line.size() > 11)
			note(&r.longer, number);
		for (std::size_t i = 0; i < line.size(); i++)
			if (line[i] == '\r' && (i + 1 < line.size() || nl == std::string::npos))
				note(&r.cr_alone, number);
		// The mark is dropped only for the range test, after the length tallies have seen it.
		if (number == 1 && r.bom)
			line.erase(0, 3);
		// strtol stops at a NUL as atoi does.
		if (beyond_int32(line))
			note(&r.beyond, number);
		r.lines++;
		number++;
		from = end + 1;
	}
	// With a mark, the whole-line reads are taken again from past its three bytes, so their header
	// is read after it; the unit rule keeps the mark in place.
	const reference_list unit = reference_read(text.data(), text.size(), rule_unit);
	const reference_list lines = reference_read(text.data(), text.size(), rule_lines);
	const std::vector<int32_t> unit_all = reference_reads(text.data(), text.size(), rule_unit);
	std::vector<int32_t> lines_all = reference_reads(text.data(), text.size(), rule_lines);
	if (r.bom)
		lines_all = reference_reads(text.data() + 3, text.size() - 3, rule_lines);
	// The declared count is the first read's value, with a negative one as 0 and an empty text as
	// 0. For "-3\n1\n2\n" it is 0.
	r.declared[rule_unit] = unit_all.empty() ? 0 : std::max(unit_all[0], 0);
	r.declared[rule_lines] = lines_all.empty() ? 0 : std::max(lines_all[0], 0);
	r.entries[rule_unit] = unit.values.size();
	r.entries[rule_lines] = lines.values.size();
	r.same = unit.values == lines.values;
	const auto diff = std::mismatch(unit.values.begin(), unit.values.end(), lines.values.begin(),
	    lines.values.end());
	// When one list is a prefix of the other, mismatch stops at the shorter one's end, so the
	// index is that length. When the lists are the same, it is 0.
	r.first_change = r.same ? 0 : static_cast<uint64_t>(diff.first - unit.values.begin());
	return r;
}

// Gathers every field that differs into one message, so that a failure shows all of them at once.
testing::AssertionResult same_report(const list_report &got, const list_report &want)
{
	const auto tally_eq = [](const line_tally &a, const line_tally &b) {
		return a.count == b.count && a.first == b.first;
	};
	std::string bad;
	if (!tally_eq(got.eleven, want.eleven))
		bad += " eleven";
	if (!tally_eq(got.longer, want.longer))
		bad += " longer";
	if (!tally_eq(got.cr_alone, want.cr_alone))
		bad += " cr_alone " + std::to_string(got.cr_alone.count) + "@" +
		    std::to_string(got.cr_alone.first) + " not " + std::to_string(want.cr_alone.count) +
		    "@" + std::to_string(want.cr_alone.first);
	if (!tally_eq(got.beyond, want.beyond))
		bad += " beyond " + std::to_string(got.beyond.count) + " not " +
		    std::to_string(want.beyond.count);
	if (got.bom != want.bom)
		bad += " bom";
	if (got.lines != want.lines)
		bad += " lines";
	for (const reading_rule rule : {rule_unit, rule_lines}) {
		if (got.declared[rule] != want.declared[rule])
			bad += " declared[" + std::to_string(rule) + "] " + std::to_string(got.declared[rule]) +
			    " not " + std::to_string(want.declared[rule]);
		if (got.entries[rule] != want.entries[rule])
			bad += " entries[" + std::to_string(rule) + "] " + std::to_string(got.entries[rule]) +
			    " not " + std::to_string(want.entries[rule]);
	}
	// The first change is compared only when both reports call the lists different.
	if (got.same != want.same)
		bad += got.same ? " said the same" : " said different";
	else if (!got.same && got.first_change != want.first_change)
		bad += " first change " + std::to_string(got.first_change) + " not " +
		    std::to_string(want.first_change);
	if (bad.empty())
		return testing::AssertionSuccess();
	return testing::AssertionFailure() << "differs in" << bad;
}

struct pieces {
	const std::string *text;
	std::size_t piece;
	std::size_t at = 0;
};

// Hands out at most piece bytes a call. Once at reaches the end, n is 0 and the read returns 0.
ssize_t piece_read(void *context, char *to, std::size_t size)
{
	auto *p = static_cast<pieces *>(context);
	const std::size_t n = std::min({size, p->piece, p->text->size() - p->at});
	std::copy_n(p->text->data() + p->at, n, to);
	p->at += n;
	return static_cast<ssize_t>(n);
}

void expect_checks(const std::string &text)
{
	SCOPED_TRACE(text.size() < 300 ? testing::PrintToString(text)
	                               : std::to_string(text.size()) + " bytes");
	const list_report want = model(text);
	list_report got{};
	ASSERT_EQ(check_buffer(text.data(), text.size(), &got), load_ok);
	EXPECT_TRUE(same_report(got, want)) << "one buffer";
	// Size 1 cuts between every byte, 2 and 3 cut inside the three-byte mark and CRLF pairs, and
	// 11 matches the length of an eleven-byte line.
	for (const std::size_t piece : {1U, 2U, 3U, 5U, 8U, 11U, 13U, 64U}) {
		pieces p{&text, piece};
		const byte_source source{piece_read, &p};
		ASSERT_EQ(check_source(&source, &got), load_ok);
		EXPECT_TRUE(same_report(got, want)) << "pieces of " << piece;
	}
}

TEST(ListCheck, Shapes)
{
	const std::string shapes[] = {
	    "",
	    "\n",
	    "3",
	    "6\n7\n3\n9\n1\n5\n2\n",
	    "3\n1\n-2147483648\n5\n",
	    "2\n1\n2\n-2147483648\n",
	    "3\n-2147483648\n5\n6\n",
	    "-2147483648\n1\n",
	    "12345678901\n1\n2\n",
	    "2          7\n5\n6\n",
	    // The mark in octal: a hexadecimal escape would take the digit
	    // after it too.
	    "\357\273\2773\n1\n2\n3\n",
	    "\357\273\2770\n",
	    "\xEF\xBB\xBF",
	    "\357\2733\n1\n",
	    "\3573\n",
	    "3\r1\r2\r3\r",
	    "2\r\n1000000000\r\n5\r\n",
	    "2\r\n100000000\r\n5\r\n",
	    "1\n\r\r\n",
	    "2\n99999999999\n-2147483649\n",
	    "3\n2147483647\n-2147483648\n2147483648\n",
	    "2\n00000000000000000042\n-0000000000000000000001\n",
	    "2\n00000000000\n0\n",
	    "4\n00000000000\n00000000000\n",
	    "2\n" + std::string(5000, '7') + "\n5\n",
	    "2\n1\n2",
	    "2\n1\n12345678901",
	    "2\n1\n1234567890",
	    "1\n4\0 99999999999\n"s,
	    "-3\n1\n2\n",
	    "2\n  +12\n -7\n",
	};
	for (const std::string &text : shapes)
		expect_checks(text);
}

TEST(ListCheck, RandomLists)
{
	// A fixed seed makes a failing round repeat on the next run.
	std::mt19937 rng(4711);
	const std::string alphabet = "0123456789\n\n\n-+ \r\xEF\xBB\xBF"s;
	for (int round = 0; round < 300; round++) {
		// Every fifth text starts with a mark, and every seventh header ends in CRLF; header
		// values run from -3 to 36.
		std::string text = round % 5 == 0 ? "\xEF\xBB\xBF" : "";
		text += std::to_string(static_cast<int>(rng() % 40) - 3) + (round % 7 == 0 ? "\r\n" : "\n");
		const std::size_t lines = rng() % 60;
		for (std::size_t i = 0; i < lines; i++) {
			const auto kind = rng() % 10;
			// A shift right of 0 to 31 bits gives numbers of every length. The alphabet repeats
			// the newline, so random lines break often, and runs of up to 13 zeros reach eleven
			// bytes.
			if (kind < 6)
				text += std::to_string(static_cast<int32_t>(rng()) >> (rng() % 32));
			else if (kind < 8)
				for (std::size_t j = rng() % 16; j > 0; j--)
					text += alphabet[rng() % alphabet.size()];
			else
				text += std::string(rng() % 14, '0');
			if (rng() % 9 == 0)
				text += '\r';
			text += '\n';
		}
		// The last byte is always a newline, so popping it leaves a last line without one and
		// turns a CR before it into a lone one.
		if (rng() % 3 == 0 && !text.empty())
			text.pop_back();
		expect_checks(text);
		// Stops at the first failing round, so one text's report is not buried under the rest.
		if (HasFailure())
			return;
	}
}

} // namespace
