// How two setup structures of one kind differ, line by line.
#pragma once

#include <cstdio>

#include "base/status.h"
#include "setup/setup_engine.h"

// Prints both records (mode 7) into two anonymous temporary files and
// compares them line by line, paired by position: for every pair that
// differs and where both lines hold " = ", prints format with the full field
// name, the first record's value and the second's, as written (strings
// quoted and escaped, hidden strings scrambled).  Records whose unions select
// different members pair up out of step after that point.  format must take
// exactly three texts (see format_takes_texts); any other gives
// ST_GENERAL_FAILURE before anything is printed.  A file that cannot be made
// gives the errno status with "lim_diffStructs()"; a failed print pass is
// reported and returned.  1 otherwise.
status_code lim_diffStructs(void* structure_a, void* structure_b, const char* name, setup_processor processor,
                            const char* format, FILE* out);
