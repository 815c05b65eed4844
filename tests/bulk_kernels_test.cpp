#include "kernels/bulk_kernels.h"
#include "case_share.h"
#include "kernel_variants.h"
#include "loader/exact_reads.h"
#include "reference_reading.h"
#include "rule/reading_rule.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <algorithm>
#include <random>
#include <string>
#include <sys/mman.h>
#if defined(__arm__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

// ---- Memory that faults right before or right after the bytes handed out.

// Kept for the whole program, never unmapped.
struct guarded_memory {
	char *first; // first readable byte, after a PROT_NONE page
	char *end;   // a PROT_NONE page starts here
};

guarded_memory guarded_map(std::size_t size)
{
	const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
	const std::size_t data = (size + page - 1) / page * page;
	const int prot = PROT_READ | PROT_WRITE;
	// cppcheck-suppress invalidFunctionArg ; an anonymous map takes -1 for its descriptor
	void *p = mmap(nullptr, data + 2 * page, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (p == MAP_FAILED)
		std::abort();
	auto *base = static_cast<char *>(p);
	if (mprotect(base, page, PROT_NONE) != 0 ||
	    mprotect(base + page + data, page, PROT_NONE) != 0)
		std::abort();
	return {base + page, base + page + data};
}

// One mapping for the whole program: texts here stay well under 64 KiB.
const guarded_memory &guard()
{
	static const guarded_memory g = guarded_map(std::size_t{64} << 10);
	return g;
}

// The text, its last byte just before a page that faults.
const char *place_at_end(const std::string &text)
{
	char *p = guard().end - text.size();
	std::copy(text.begin(), text.end(), p);
	return p;
}

// The text from byte from on, that byte just after a page that faults: the
// returned pointer is where byte 0 would be, and nothing before from may be
// read. from is at most a page.
const char *place_from(const std::string &text, std::size_t from)
{
	std::copy(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), guard().first);
	return guard().first - from;
}

// ---- The variants, one test instance each.

const char *missing_feature(const std::string &name)
{
	if (name == "vbmi2")
		return "no AVX-512 VBMI2 here";
	if (name == "avx512")
		return "no AVX-512BW here";
	if (name == "avx2")
		return "no AVX2 here";
	return "not supported here";
}

constexpr int32_t canary = 0x5A5A5A5A;

// Where a variant may stop short of a line it could take: too close to the
// buffer's start, near the end of the storage, and for SSE2 near the end of
// the buffer, where its loads would reach too far.
bool is_common(const char *buf, std::size_t at, std::size_t len)
{
	std::size_t end = 0;
	int32_t value = 0;
	return common_line(buf, at, len, &end, &value);
}

bool stop_is_allowed(const bulk_kernel &k, const char *buf, std::size_t at, std::size_t len,
    std::size_t stored, std::size_t limit)
{
	if (stored + 32 > limit || !is_common(buf, at, len))
		return true;
	return std::string(k.name) == "sse2" && len - at < 128;
}

// One call of the line kernel at pos under the rule, checked against the
// reading rule: what it stores, where it stops, what it leaves alone.
// Returns where it stopped and updates *n.
std::size_t checked_call(const bulk_kernel &k, reading_rule rule, const char *buf,
    std::size_t pos, std::size_t len, std::vector<int32_t> *values, std::size_t *n,
    std::size_t limit)
{
	std::fill(values->begin() + static_cast<std::ptrdiff_t>(*n), values->end(), canary);
	std::size_t stored = *n;
	const std::size_t next = k.lines[rule](buf, pos, len, values->data(), &stored, limit);
	EXPECT_GE(next, pos);
	EXPECT_LE(next, len);
	EXPECT_GE(stored, *n);
	EXPECT_LE(stored, limit);
	if (next < pos || next > len || stored < *n || stored > limit)
		return pos;
	EXPECT_TRUE(next == pos || buf[next - 1] == '\n') << "stopped inside a line, at " << next;
	// The entries the reads between pos and next give, in order: both
	// start reads, pos a line and next after a newline.
	const std::vector<int32_t> want = reference_reads(buf + pos, next - pos, rule);
	const std::vector<int32_t> got(values->begin() + static_cast<std::ptrdiff_t>(*n),
	    values->begin() + static_cast<std::ptrdiff_t>(stored));
	EXPECT_EQ(got, want) << "from " << pos << " to " << next;
	for (std::size_t i = stored; i < values->size(); i++) {
		const int32_t v = (*values)[i];
		if (i < limit)
			EXPECT_TRUE(v == canary || v == 0) << "slot " << i << " past the entries";
		else
			EXPECT_EQ(v, canary) << "slot " << i << " at or past limit " << limit;
	}
	EXPECT_TRUE(stop_is_allowed(k, buf, next, len, stored, limit))
	    << "stopped at a common line, at " << next << " of " << len;
	*n = stored;
	return next;
}

// The kernel under test, its rule, and the storage it writes, for
// checked_lines.
struct under_test {
	const bulk_kernel *kernel;
	reading_rule rule;
	std::vector<int32_t> *values;
};
under_test now{};

// The loader's bulk path, every call checked, the loader's side of the
// contract first: a line starts at pos, with the kernel's reach in front of
// it. Every text here starts a line at 0.
std::size_t checked_lines(const char *buf, std::size_t pos, std::size_t len, int32_t * /*values*/,
    std::size_t *n, std::size_t limit)
{
	const bool room_behind = pos >= now.kernel->reach_behind;
	EXPECT_TRUE(room_behind) << "called too close to the buffer's start, at " << pos;
	const bool at_line_start = pos == 0 || buf[pos - 1] == '\n';
	EXPECT_TRUE(at_line_start) << "called inside a line, at " << pos;
	if (!room_behind || !at_line_start)
		return pos;
	return checked_call(*now.kernel, now.rule, buf, pos, len, now.values, n, limit);
}

// The loader's own exact reads with k for the bulk path: at most limit
// entries, into storage that shows any write past them.
std::vector<int32_t> load_with(const bulk_kernel &k, reading_rule rule, const char *buf,
    std::size_t len, std::size_t limit)
{
	std::vector<int32_t> values(limit + 16, canary);
	int_list list{values.data(), 0, static_cast<int32_t>(limit), limit, true, true};
	// cppcheck-suppress danglingLifetime ; cleared before values goes
	now = {&k, rule, &values};
	const bulk_kernel checked{k.name, {checked_lines, checked_lines}, true, k.reach_behind, true};
	const reader how{rule, &checked};
	load_status status = load_ok;
	parse_reads(&list, buf, len, true, true, &how, &status);
	now = {};
	EXPECT_EQ(status, load_ok);
	values.resize(static_cast<std::size_t>(list.length));
	return values;
}

std::vector<int32_t> first(std::vector<int32_t> v, std::size_t count)
{
	if (v.size() > count)
		v.resize(count);
	return v;
}

// One instance of each test per variant and rule, skipped where the
// variant cannot run.
struct BulkKernel : testing::TestWithParam<std::tuple<std::string, reading_rule>> {
	void SetUp() override
	{
		const std::string &name = std::get<0>(GetParam());
		rule = std::get<1>(GetParam());
		kernel = kernel_named(name);
		ASSERT_NE(kernel, nullptr);
		if (!kernel->supported)
			GTEST_SKIP() << missing_feature(name);
	}
	const bulk_kernel *kernel = nullptr;
	reading_rule rule = rule_unit;
};

// Slots past the last entry that a kernel may ask for before it takes a
// group of lines: with fewer, the exact reads take the text's last lines,
// and the kernel never meets the end of the buffer.
constexpr std::size_t group_room = 32;

// The whole text through the loader's loop, its end against a faulting
// page, against every read of the text; storage for all of them and room
// for a last group unless limit says otherwise.
void expect_loads(const bulk_kernel &k, reading_rule rule, const std::string &text,
    std::size_t limit = SIZE_MAX)
{
	const char *buf = place_at_end(text);
	const std::vector<int32_t> want = reference_reads(buf, text.size(), rule);
	if (limit == SIZE_MAX)
		limit = want.size() + group_room;
	EXPECT_EQ(load_with(k, rule, buf, text.size(), limit), first(want, limit))
	    << testing::PrintToString(text);
}

// Lines every variant takes, to surround the cases with.
std::string filler(std::size_t lines, uint32_t seed)
{
	std::mt19937 rng(seed);
	std::string text;
	for (std::size_t i = 0; i < lines; i++) {
		const auto digits = 1 + rng() % 10;
		std::string line = rng() % 2 ? "-" : "";
		for (std::size_t d = 0; d < digits; d++)
			line += static_cast<char>('0' + rng() % 10);
		if (digits == 10)
			line[line.size() - 10] = '1'; // within range
		text += line + "\n";
	}
	return text;
}

std::vector<std::string> line_shapes()
{
	std::vector<std::string> shapes;
	// Ten digits of the first are out of range, of the second within it.
	for (const char *source : {"98765432109876543210987654", "12345678901234567890123456"}) {
		const std::string digits = source;
		for (std::size_t len = 0; len <= 24; len++) {
			shapes.push_back(digits.substr(0, len));
			if (len == 0)
				continue;
			const std::string body = digits.substr(0, len - 1);
			// One character besides the digits at either end, or both.
			shapes.push_back(std::string("-").append(body));
			shapes.push_back(std::string(" ").append(body));
			shapes.push_back(std::string(body).append("\r"));
			shapes.push_back(std::string(body).append("x"));
			if (len >= 2)
				shapes.push_back(std::string("-").append(digits, 0, len - 2).append("\r"));
		}
	}
	shapes.insert(shapes.end(), {"-", "-\r", "\r", "--5", "+5", "5-", "\r5", "1\r\r", "2147483647",
	    "-2147483647", "2147483648", "-2147483648", "-2147483649", "4294967296", "9999999999",
	    "-9999999999", "00000000000", "0000000000", "-000000000", "-0000000001", "-0",
	    "1234567890\r", "-123456789\r", "12345678901", "-1234567890\r", "00000000001\r",
	    "-0000000001\r", "0000000001\r\r", "4\0" "2"s, "\0"s, "7\0"s, std::string{'\x80', '5'},
	    "5\x80", "\xff", "\t5"});
	return shapes;
}

// ---- Line kernel.

TEST_P(BulkKernel, EveryLineShapeAtEveryOffset)
{
	const std::string tail = filler(40, 3);
	const std::vector<std::string> shapes = line_shapes();
	for (std::size_t s = 0; s < shapes.size(); s++) {
		const std::string &shape = shapes[s];
		for (std::size_t offset = 0; offset < 64; offset++) {
			if (!case_taken(s, offset))
				continue;
			// 16 bytes of first line, then short lines to shift the
			// shape by offset bytes and by lines within a group.
			std::string text = "-123456789012345\n";
			for (std::size_t i = 0; i < offset / 2; i++)
				text += "7\n";
			if (offset % 2 == 1)
				text += "-8\n";
			const std::size_t shape_end = text.size() + shape.size();
			text.append(shape).append("\n").append(tail).append(shape).append("\n").append(tail);
			SCOPED_TRACE(testing::PrintToString(text));
			expect_loads(*kernel, rule, text);
			// Buffers that end around the shape.
			for (std::size_t cut = shape_end - std::min<std::size_t>(shape_end, 2);
			     cut <= shape_end + 2; cut++)
				expect_loads(*kernel, rule, text.substr(0, cut));
			if (HasFatalFailure() || HasNonfatalFailure())
				return;
		}
	}
}

// Each case as the k-th line of a run, so that it meets every position in
// a group of lines: taken with its entries when common, else the kernel
// stops right at it.
TEST_P(BulkKernel, StopsExactlyAtTheFirstUncommonLine)
{
	const std::string before = filler(12, 5);
	const std::string after = filler(70, 6);
	for (const std::string &shape : line_shapes()) {
		for (std::size_t k = 0; k < 12; k++) {
			std::size_t cut = 0;
			for (std::size_t i = 0; i < k; i++)
				cut = before.find('\n', cut) + 1;
			std::string text = "-123456789012345\n" + before.substr(0, cut);
			const std::size_t start = 17;
			const std::size_t at = text.size();
			text.append(shape).append("\n").append(after);
			SCOPED_TRACE(testing::PrintToString(shape) + " after " + std::to_string(k));
			const char *buf = place_at_end(text);
			std::vector<int32_t> values(1000 + 16, canary);
			std::size_t n = 0;
			const std::size_t next = checked_call(*kernel, rule, buf, start, text.size(), &values,
			    &n, 1000);
			if (is_common(buf, at, text.size())) {
				EXPECT_GT(next, at);
			} else {
				EXPECT_EQ(next, at);
			}
			if (HasFatalFailure() || HasNonfatalFailure())
				return;
		}
	}
}

// Random lines, mostly common, now and then one that is not, through the
// loader's loop with storage that ends anywhere.
std::string messy_text(std::mt19937 &rng, std::size_t lines)
{
	const std::string odd = "0123456789\n\n-+ \r\0\x80xa"s;
	std::string text;
	for (std::size_t i = 0; i < lines; i++) {
		const auto kind = rng() % 20;
		if (kind < 14) {
			text += filler(1, static_cast<uint32_t>(rng()));
			continue;
		}
		const auto size = kind < 18 ? rng() % 14 : rng() % 40;
		for (std::size_t j = 0; j < size; j++)
			text += odd[rng() % odd.size()];
		text += "\n";
	}
	return text;
}

TEST_P(BulkKernel, RandomTextMatchesTheReadsAndThePlainKernel)
{
	const bulk_kernel *plain = kernel_named("plain");
	ASSERT_NE(plain, nullptr);
	std::mt19937 rng(2024);
	for (int round = 0; round < 400; round++) {
		const std::string text = messy_text(rng, 1 + rng() % 120);
		SCOPED_TRACE(testing::PrintToString(text));
		const std::size_t total = reference_reads(text.data(), text.size(), rule).size();
		expect_loads(*kernel, rule, text, total);
		expect_loads(*kernel, rule, text, rng() % (total + 1));
		// One call from every line start, next to the plain kernel's.
		const char *buf = place_at_end(text);
		for (std::size_t pos = 16; pos < text.size(); pos++) {
			if (buf[pos - 1] != '\n')
				continue;
			std::vector<int32_t> mine(total + 16, canary);
			std::vector<int32_t> theirs(total + 16, canary);
			std::size_t n_mine = 0;
			std::size_t n_theirs = 0;
			const std::size_t to_mine = checked_call(*kernel, rule, buf, pos, text.size(), &mine,
			    &n_mine, total);
			const std::size_t to_theirs = checked_call(*plain, rule, buf, pos, text.size(), &theirs,
			    &n_theirs, total);
			const std::size_t both = std::min(n_mine, n_theirs);
			EXPECT_TRUE(std::equal(mine.begin(), mine.begin() + static_cast<std::ptrdiff_t>(both),
			    theirs.begin()));
			if (to_mine < to_theirs) {
				EXPECT_TRUE(stop_is_allowed(*kernel, buf, to_mine, text.size(), n_mine, total));
			}
		}
		if (HasFatalFailure() || HasNonfatalFailure())
			return;
	}
}

// Loads may reach as far behind the line the call starts at as the kernel
// says, and never past the buffer's end: with a faulting page just outside
// that window on either side, any other read crashes the test.
TEST_P(BulkKernel, ReadsOnlyWithinTheWindow)
{
	std::mt19937 rng(77);
	for (int round = 0; round < 60; round++) {
		const std::string text = messy_text(rng, 1 + rng() % 100) + filler(rng() % 20, 9);
		const std::size_t total = reference_reads(text.data(), text.size(), rule).size();
		for (std::size_t pos = kernel->reach_behind + 1; pos < text.size(); pos++) {
			if (text[pos - 1] != '\n')
				continue;
			for (int side = 0; side < 2; side++) {
				const char *buf = side == 0 ? place_at_end(text)
				                            : place_from(text, pos - kernel->reach_behind);
				std::vector<int32_t> values(total + 16, canary);
				std::size_t n = 0;
				checked_call(*kernel, rule, buf, pos, text.size(), &values, &n, total);
			}
		}
		if (HasFatalFailure() || HasNonfatalFailure())
			return;
	}
}

// Every buffer length, so that the last block, the last group of lines
// and the last line are cut everywhere.
TEST_P(BulkKernel, BuffersEndingAtEveryByte)
{
	std::mt19937 rng(11);
	const std::string text = filler(30, 12) + "1234567890\r\n-1\r\n\n-2147483647\n" +
	    filler(50, 13) + messy_text(rng, 30) + filler(40, 14);
	for (std::size_t len = 0; len <= text.size(); len++) {
		SCOPED_TRACE("length " + std::to_string(len));
		expect_loads(*kernel, rule, text.substr(0, len));
		if (HasFatalFailure() || HasNonfatalFailure())
			return;
	}
}

// Runs of one-digit lines, which some kernels take 32 at a time, with one
// line of another shape anywhere in them: the run stops right there.
TEST_P(BulkKernel, OneDigitRunsBrokenAnywhere)
{
	std::string run;
	for (int i = 0; i < 150; i++)
		run += static_cast<char>('0' + (i * 7) % 10) + std::string("\n");
	for (const char *odd : {"a", "-", " ", "\r", "", "12", "+5", "-7", "5\r", "\x80", "/", ":"}) {
		for (std::size_t line = 0; line < 150; line += 3) {
			std::string text = "-123456789012345\n" + run;
			text.replace(17 + 2 * line, 1, odd);
			SCOPED_TRACE(testing::PrintToString(odd) + " as line " + std::to_string(line));
			expect_loads(*kernel, rule, text);
			if (HasFatalFailure() || HasNonfatalFailure())
				return;
		}
	}
}

// Storage that ends at every slot near the end of the entries: nothing is
// ever written at or past the limit, and every entry still arrives.
TEST_P(BulkKernel, LimitAtEveryValueNearTheEnd)
{
	std::string text = filler(100, 21);
	for (int i = 0; i < 20; i++)
		text += "-1000000000\n" + filler(1 + static_cast<std::size_t>(i) % 5, 22);
	const std::size_t total = reference_reads(text.data(), text.size(), rule).size();
	for (std::size_t limit = 0; limit <= total + 3; limit++) {
		SCOPED_TRACE("limit " + std::to_string(limit));
		expect_loads(*kernel, rule, text, limit);
		if (HasFatalFailure() || HasNonfatalFailure())
			return;
	}
}

// A long list of nothing but common lines goes through in one call, to its
// end but for SSE2, which leaves the last lines to the exact reads.
TEST_P(BulkKernel, TakesALongCleanRunInOneCall)
{
	const std::string first_line = "-123456789012345\n"; // two reads, or one line
	const std::string text = first_line + filler(5000, 31);
	const std::size_t total = reference_reads(text.data(), text.size(), rule).size();
	const std::size_t head = reference_reads(first_line.data(), first_line.size(), rule).size();
	// Room for the last group of the widest kernel, which asks for 32
	// slots.
	std::vector<int32_t> values(total + 32, canary);
	std::size_t n = 0;
	const std::size_t next = checked_call(*kernel, rule, text.data(), first_line.size(), text.size(),
	    &values, &n, total + 32);
	if (std::string(kernel->name) == "sse2") {
		EXPECT_GE(n, total - head - 20);
	} else {
		EXPECT_EQ(next, text.size());
		EXPECT_EQ(n, total - head);
	}
}

// A list written on Windows: every line ends with CR LF, every length and
// sign, the 12-character ones included. All of it is common, so it goes
// through in one call, like any clean run.
TEST_P(BulkKernel, TakesALongRunOfWindowsLinesInOneCall)
{
	const std::string first_line = "-123456789012345\n";
	std::string text = first_line;
	const std::string plain = filler(3000, 41) + "-2147483648\n2147483647\n-0\n0000000000\n";
	for (const char c : plain)
		text += c == '\n' ? "\r\n" : std::string(1, c);
	const std::size_t total = reference_reads(text.data(), text.size(), rule).size();
	const std::size_t head = reference_reads(first_line.data(), first_line.size(), rule).size();
	std::vector<int32_t> values(total + 32, canary);
	std::size_t n = 0;
	const std::size_t next = checked_call(*kernel, rule, text.data(), first_line.size(), text.size(),
	    &values, &n, total + 32);
	if (std::string(kernel->name) == "sse2") {
		EXPECT_GE(n, total - head - 20);
	} else {
		EXPECT_EQ(next, text.size());
		EXPECT_EQ(n, total - head);
	}
}

// Lines made only of the bytes of common lines, in their places, that are
// still not common: too many digits or out of range. Each one as every
// line of a run long enough for several rounds of a kernel's batches: the
// lines before it are taken, and the call stops right at it.
TEST_P(BulkKernel, StopsAtALongOrOutOfRangeLineAnywhereInALongRun)
{
	const std::string first_line = "-123456789012345\n";
	const std::string before = filler(200, 51);
	const std::string after = filler(80, 52);
	for (const char *shape : {"2147483648", "-2147483649", "00000000001", "-99999999999",
	         "4294967296\r", "123456789012\r"}) {
		std::size_t cut = 0;
		for (std::size_t k = 0; k <= 200; k++) {
			std::string text = first_line + before.substr(0, cut);
			const std::size_t at = text.size();
			text.append(shape).append("\n").append(after);
			SCOPED_TRACE(testing::PrintToString(shape) + " after " + std::to_string(k));
			const char *buf = place_at_end(text);
			std::vector<int32_t> values(1000 + 16, canary);
			std::size_t n = 0;
			const std::size_t next = checked_call(*kernel, rule, buf, first_line.size(), text.size(),
			    &values, &n, 1000);
			EXPECT_EQ(next, at);
			if (HasFatalFailure() || HasNonfatalFailure())
				return;
			cut = before.find('\n', cut) + 1;
		}
	}
}

// Every byte of a block can end a line. After clean runs of many lengths,
// long enough for a kernel's batches to have grown, several KiB of empty
// lines, each of which ends at its first byte: whatever a kernel lists
// before it converts, it has room for, and the call stops at the first.
TEST_P(BulkKernel, StopsAtARunOfEmptyLinesAfterACleanRunOfAnyLength)
{
	const std::string first_line = "-123456789012345\n";
	const std::string clean = filler(1500, 71);
	std::size_t cut = 0;
	for (std::size_t lines = 0; lines <= 1500; lines += 37) {
		std::string text = first_line + clean.substr(0, cut);
		const std::size_t at = text.size();
		text.append(8192, '\n').append(filler(40, 72));
		SCOPED_TRACE("after " + std::to_string(lines) + " lines");
		const char *buf = place_at_end(text);
		std::vector<int32_t> values(4000 + 16, canary);
		std::size_t n = 0;
		const std::size_t next = checked_call(*kernel, rule, buf, first_line.size(), text.size(),
		    &values, &n, 4000);
		EXPECT_EQ(next, at);
		if (HasFatalFailure() || HasNonfatalFailure())
			return;
		for (int i = 0; i < 37; i++)
			cut = clean.find('\n', cut) + 1;
	}
}

std::string variant_name(const testing::TestParamInfo<std::tuple<std::string, reading_rule>> &p)
{
	return std::get<0>(p.param) + (std::get<1>(p.param) == rule_unit ? "_unit" : "_lines");
}

INSTANTIATE_TEST_SUITE_P(Variants, BulkKernel,
    testing::Combine(testing::ValuesIn(kernel_names()), testing::Values(rule_unit, rule_lines)),
    variant_name);

// ---- The list and the choice.

TEST(BulkKernels, PortableFirstThenThisProcessorsNarrowestFirst)
{
	std::size_t count = 0;
	const bulk_kernel *list = bulk_kernel_list(&count);
	std::vector<std::string> names;
	for (std::size_t i = 0; i < count; i++) {
		names.emplace_back(list[i].name);
		EXPECT_NE(list[i].lines[rule_unit], nullptr) << list[i].name;
		EXPECT_NE(list[i].lines[rule_lines], nullptr) << list[i].name;
		EXPECT_NE(list[i].lines[rule_unit], list[i].lines[rule_lines]) << list[i].name;
	}
	std::vector<std::string> want = {"plain", "swar"};
#if defined(__x86_64__)
	want.insert(want.end(), {"sse2", "avx2", "avx512", "vbmi2"});
#elif defined(__i386__)
	want.emplace_back("sse2");
#elif defined(__aarch64__) || (defined(__arm__) && defined(__ARM_PCS_VFP) && __ARM_ARCH >= 7)
	want.emplace_back("neon");
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
	want.emplace_back("vsx");
#endif
	EXPECT_EQ(names, want);
	EXPECT_TRUE(list[0].supported);
	EXPECT_TRUE(list[1].supported);
	// The word kernel pays wherever a word loads from any address at
	// once; where it does not, the plain one stays the choice.
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__s390x__) || \
    defined(__powerpc64__)
	EXPECT_TRUE(list[1].pays);
#elif defined(__riscv) || (defined(__arm__) && !defined(__ARM_FEATURE_UNALIGNED))
	EXPECT_FALSE(list[1].pays);
#endif
}

// Whether this processor runs a variant, asked of the compiler's own
// detection rather than the loader's.
bool runs_here(const std::string &name)
{
#if defined(__x86_64__)
	__builtin_cpu_init();
	const bool v3 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
	    __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
	const bool v4 = v3 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
	    __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
	    __builtin_cpu_supports("avx512cd");
	if (name == "avx2")
		return v3;
	if (name == "avx512")
		return v4;
	if (name == "vbmi2")
		return v4 && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2");
#endif
#if defined(__i386__)
	if (name == "sse2") {
		__builtin_cpu_init();
		return __builtin_cpu_supports("sse2");
	}
#endif
#if defined(__arm__)
	// The system's word, as the loader takes it: /proc/cpuinfo under
	// qemu-user is the host's.
	if (name == "neon")
		return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
	return name == "plain" || name == "swar";
#else
	return name == "plain" || name == "swar" || name == "sse2" || name == "neon" || name == "vsx";
#endif
}

TEST(BulkKernels, TheWidestVariantThisProcessorRunsIsChosen)
{
	std::size_t count = 0;
	const bulk_kernel *list = bulk_kernel_list(&count);
	std::string widest;
	for (std::size_t i = 0; i < count; i++) {
		EXPECT_EQ(list[i].supported, runs_here(list[i].name)) << list[i].name;
		if (runs_here(list[i].name) && list[i].pays)
			widest = list[i].name;
	}
	// A build that names its variant takes it where it runs.
#if defined(VST_KERNEL)
	const std::string want = runs_here(VST_KERNEL) ? std::string(VST_KERNEL) : widest;
#else
	const std::string want = widest;
#endif
	const bulk_kernel *chosen = bulk_kernel_chosen();
	ASSERT_NE(chosen, nullptr);
	EXPECT_EQ(chosen->name, want);
	EXPECT_EQ(bulk_kernel_chosen(), chosen) << "chosen once";
}

} // namespace
