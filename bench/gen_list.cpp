// gen_list COUNT [SEED [ABSENT]]: writes a list file of COUNT entries to
// standard output (see random_list.h for the mix). SEED defaults to 1, ABSENT,
// the value that never appears, to 12345.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

} // namespace

int main(int argc, char **argv)
{
	long long count = 0;
	long long seed = 1;
	long long absent = 12345;
	if (argc < 2 || argc > 4 || !parse_arg(argv[1], 0, &count) ||
	    count > INT32_MAX || (argc > 2 && !parse_arg(argv[2], 0, &seed)) ||
	    (argc > 3 && (!parse_arg(argv[3], INT32_MIN, &absent) || absent > INT32_MAX))) {
		(void)std::fputs("usage: gen_list COUNT [SEED [ABSENT]]\n", stderr);
		return 2;
	}
	static char out[1 << 16];
	if (std::setvbuf(stdout, out, _IOFBF, sizeof out) != 0 ||
	    !write_random_list(stdout, static_cast<int32_t>(count), static_cast<uint64_t>(seed),
	        static_cast<int32_t>(absent)) ||
	    std::fflush(stdout) != 0) {
		std::perror("gen_list");
		return 1;
	}
	return 0;
}
