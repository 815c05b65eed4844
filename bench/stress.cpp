// stress [ENTRIES [SEARCHES [SEED]]]: loads a large generated list through
// the real loader, under both reading rules, checks every entry against the
// reference reading, then runs
// the two-thread search many times with the value at random places (once,
// twice, in one half or both, or absent) and checks each result against
// the rules. Prints one line and exits 0, or says what went wrong and
// exits 1. Defaults: 20000000 entries, 500 searches, seed 7.

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "random_list.h"
#include "loader/list_loader.h"
#include "reference_reading.h"
#include "search/split_search.h"

namespace {

bool parse_arg(const char *s, long long *out)
{
	errno = 0;
	char *end = nullptr;
	const long long v = std::strtoll(s, &end, 10);
	if (errno != 0 || end == s || *end != '\0' || v < 1 || v > INT32_MAX)
		return false;
	*out = v;
	return true;
}

int fail(const char *what)
{
	std::printf("stress: %s\n", what);
	return 1;
}

// The loaded list, from an in-memory file mapped as the tool maps one.
bool load_from_memfd(const std::string &text, reading_rule rule, int_list *list)
{
	const int fd = memfd_create("stress-list", 0);
	if (fd < 0)
		return false;
	load_options o{};
	o.rule = rule;
	bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
	    list_load_fd(list, fd, &o) == load_ok;
	ok = close(fd) == 0 && ok;
	return ok;
}

// Whether the list holds exactly the reference's entries.
bool matches(const int_list &list, const reference_list &want)
{
	if (want.values.size() != static_cast<std::size_t>(list.length))
		return false;
	for (int32_t i = 0; i < list.length; i++)
		if (want.values[static_cast<std::size_t>(i)] != list.values[i])
			return false;
	return true;
}

// What the rules allow: the lowest hit below length / 2, the highest from
// there up, or -1 when neither half holds the value.
void allowed(const int32_t *v, int32_t length, int32_t target, int32_t *low, int32_t *high)
{
	*low = -1;
	*high = -1;
	for (int32_t i = 0; i < length / 2 && *low < 0; i++)
		if (v[i] == target)
			*low = i;
	for (int32_t i = length - 1; i >= length / 2 && *high < 0; i--)
		if (v[i] == target)
			*high = i;
}

} // namespace

int main(int argc, char **argv)
{
	long long entries = 20000000;
	long long searches = 500;
	long long seed = 7;
	if (argc > 4 || (argc > 1 && !parse_arg(argv[1], &entries)) ||
	    (argc > 2 && !parse_arg(argv[2], &searches)) || (argc > 3 && !parse_arg(argv[3], &seed))) {
		(void)std::fputs("usage: stress [ENTRIES [SEARCHES [SEED]]]\n", stderr);
		return 2;
	}
	const int32_t absent = 12345;
	static_assert(INT32_MAX - 2000000000 > 100000000);
	const std::string text = random_list_text(static_cast<int32_t>(entries),
	    static_cast<uint64_t>(seed), absent);

	// Whole lines first, then the list the searches run on.
	int_list list{};
	if (!load_from_memfd(text, rule_lines, &list))
		return fail("the list did not load as whole lines");
	if (!matches(list, reference_read(text.data(), text.size(), rule_lines)))
		return fail("the loader and the reference disagree on whole lines");
	list_free(&list);
	if (!load_from_memfd(text, rule_unit, &list))
		return fail("the list did not load");
	if (!matches(list, reference_read(text.data(), text.size(), rule_unit)))
		return fail("the loader and the reference disagree");

	int32_t *const v = list.values;
	const int32_t length = list.length;
	uint64_t state = static_cast<uint64_t>(seed);
	long long cases[3] = {0, 0, 0}; // absent, one half, both halves
	for (long long round = 0; round < searches; round++) {
		// A value of this round's own, planted once or twice, or nowhere.
		// Ten-digit values are rare in the generated lists, so the
		// planted places are nearly always the only ones.
		const int32_t target = 2000000000 + static_cast<int32_t>(round % 100000000);
		const auto a = static_cast<int32_t>(splitmix64(&state) % static_cast<uint64_t>(length));
		const auto b = static_cast<int32_t>(splitmix64(&state) % static_cast<uint64_t>(length));
		const long long kind = round % 4;
		const int32_t saved_a = v[a];
		const int32_t saved_b = v[b];
		if (kind >= 1)
			v[a] = target;
		if (kind >= 2)
			v[b] = target;
		int32_t low = -1;
		int32_t high = -1;
		allowed(v, length, target, &low, &high);
		cases[(low >= 0) + (high >= 0)]++;

		retour.store(-1, std::memory_order_relaxed);
		const search_range range{v, 0, length / 2, target};
		if (!split_search(&range, length, pthread_create))
			return fail("join failed");
		const int32_t got = retour.load(std::memory_order_relaxed);
		const bool ok = got == -1 ? low < 0 && high < 0 : got == low || got == high;
		if (!ok) {
			std::printf("stress: round %lld: target %" PRId32 " found at %" PRId32
			            ", allowed %" PRId32 " or %" PRId32 "\n",
			    round, target, got, low, high);
			return 1;
		}
		v[b] = saved_b;
		v[a] = saved_a;
	}
	std::printf("stress: %" PRId32 " entries loaded and checked, under both rules; %lld searches right "
	            "(value absent %lld, in one half %lld, in both %lld)\n",
	    length, searches, cases[0], cases[1], cases[2]);
	list_free(&list);
	return 0;
}
