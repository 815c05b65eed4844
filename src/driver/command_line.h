// What a call asks of the tool: its options, then its operands.
#pragma once

#include "rule/reading_rule.h"

enum class request {
	search,  // vector_search_thread [-l] <fichier> <valeur>
	check,   // --verifier <fichier>
	help,    // -h, --help
	version, // -V, --version
	usage,   // anything else: the usage line, and 255
};

struct call {
	request what;
	reading_rule rule;
	const char *list;  // search, check
	const char *value; // search
};

// Options come first, "--" ends them, and the first word that is none
// starts the operands, so a value such as -5 is never taken for one. A
// call of two words that would be wrong this way (vector_search_thread
// -l 5) means what it always has: a search in the file of that name.
call read_call(int argc, char **argv);
