/*
 * Turns argv into a call: read_options reads options until "--" or the first word that is none,
 * then checks the operand count the request needs. read_call falls back to a plain search when
 * that fails on exactly two words.
 */
#include "driver/command_line.h"

#include <cstring>

namespace {

bool is(const char *word, const char *short_name, const char *long_name)
{
	return (short_name != nullptr && std::strcmp(word, short_name) == 0) ||
	    std::strcmp(word, long_name) == 0;
}

call read_options(int argc, char **argv)
{
	call c{request::search, rule_unit, nullptr, nullptr};
	bool help = false;
	bool version = false;
	int i = 1;
	for (; i < argc; i++) {
		const char *word = argv[i];
		if (std::strcmp(word, "--") == 0) {
			i++;
			break;
		}
		if (is(word, "-l", "--lignes-entieres")) {
			c.rule = rule_lines;
		} else if (is(word, "-h", "--help")) {
			help = true;
		} else if (is(word, "-V", "--version")) {
			version = true;
		} else if (is(word, nullptr, "--verifier")) {
			// --verifier needs a word after it and may appear only once; otherwise the whole call
			// is usage.
			if (i + 1 == argc || c.list != nullptr)
				return {request::usage, rule_unit, nullptr, nullptr};
			c.what = request::check;
			c.list = argv[++i];
		} else {
			break;
		}
	}
	const int operands = argc - i;
	if (help || version) {
		// Help and version take no operands and mix neither with --verifier nor with each other,
		// so "-h -V" gives usage.
		if (operands != 0 || c.what == request::check || (help && version))
			return {request::usage, rule_unit, nullptr, nullptr};
		c.what = help ? request::help : request::version;
		return c;
	}
	if (c.what == request::check)
		return operands == 0 ? c : call{request::usage, rule_unit, nullptr, nullptr};
	if (operands != 2)
		return {request::usage, rule_unit, nullptr, nullptr};
	c.list = argv[i];
	c.value = argv[i + 1];
	return c;
}

} // namespace

call read_call(int argc, char **argv)
{
	const call c = read_options(argc, argv);
	if (c.what == request::usage && argc == 3)
		return {request::search, rule_unit, argv[1], argv[2]};
	return c;
}
