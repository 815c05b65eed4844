// What --verifier prints: the report on a list, in French.
#pragma once

#include "loader/list_check.h"

// Prints the report on standard output and returns the exit status: 0
// when both rules read the same entries, 1 when they do not.
int print_check_report(const list_report *report);
