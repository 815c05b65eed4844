// gen_list COUNT [SEED [ABSENT]]: writes a list file of COUNT entries to
// standard output (see random_list.h for the mix). SEED defaults to 1, ABSENT,
// the value that never appears, to 12345.
//
// gen_list --shape NAME LINES [SEED [ABSENT]]: a list of LINES lines of one
// shape instead (random_list.h; NAME is one of those gen_list --shape lists
// when it is missing or unknown), with the same defaults. Its header counts
// the entries the default rule reads, so that either rule reads it all.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "random_list.h"

namespace {

bool parse_arg(const char *s, long long min, long long *out)
{
	errno = 0;
	char *end = nullptr;
	const long long v = std::strtoll(s, &end, 10);
	if (errno != 0 || end == s || *end != '\0' || v < min)
		return false;
	*out = v;
	return true;
}

// COUNT [SEED [ABSENT]] from args[0..n): false when they are not that.
bool parse_counts(char **args, int n, long long *count, long long *seed, long long *absent)
{
	return n >= 1 && n <= 3 && parse_arg(args[0], 0, count) && *count <= INT32_MAX &&
	    (n < 2 || parse_arg(args[1], 0, seed)) &&
	    (n < 3 || (parse_arg(args[2], INT32_MIN, absent) && *absent <= INT32_MAX));
}

int usage()
{
	std::size_t n = 0;
	const line_shape_name *shapes = line_shape_names(&n);
	(void)std::fputs("usage: gen_list COUNT [SEED [ABSENT]]\n"
	                 "       gen_list --shape NAME LINES [SEED [ABSENT]]\n"
	                 "shapes:",
	    stderr);
	for (std::size_t i = 0; i < n; i++)
		(void)std::fprintf(stderr, " %s", shapes[i].name);
	(void)std::fputc('\n', stderr);
	return 2;
}

} // namespace

int main(int argc, char **argv)
{
	long long count = 0;
	long long seed = 1;
	long long absent = 12345;
	const bool shaped = argc > 1 && std::strcmp(argv[1], "--shape") == 0;
	line_shape shape = line_shape::uniform;
	if (shaped) {
		std::size_t n = 0;
		const line_shape_name *shapes = line_shape_names(&n);
		std::size_t i = 0;
		while (argc > 2 && i < n && std::strcmp(argv[2], shapes[i].name) != 0)
			i++;
		if (argc <= 2 || i == n || !parse_counts(argv + 3, argc - 3, &count, &seed, &absent))
			return usage();
		shape = shapes[i].shape;
	} else if (!parse_counts(argv + 1, argc - 1, &count, &seed, &absent)) {
		return usage();
	}
	const auto lines = static_cast<int32_t>(count);
	const auto first = static_cast<uint64_t>(seed);
	const auto left_out = static_cast<int32_t>(absent);
	// Checked before anything is written, so that a shape that cannot
	// leave the value out leaves no half-written file behind a pipe.
	if (shaped && shape_list_entries(shape, lines, first, left_out) < 0) {
		(void)std::fprintf(stderr, "gen_list: shape %s cannot leave %d out\n", argv[2],
		    static_cast<int>(left_out));
		return 2;
	}
	static char out[1 << 16];
	if (std::setvbuf(stdout, out, _IOFBF, sizeof out) != 0 ||
	    !(shaped ? write_shape_list(stdout, shape, lines, first, left_out)
	             : write_random_list(stdout, lines, first, left_out)) ||
	    std::fflush(stdout) != 0) {
		std::perror("gen_list");
		return 1;
	}
	return 0;
}
