// vilconvert's work after start-up: check the VIL product, convert it, and
// give the output its name only when it is whole (never replacing a file).
#pragma once

#include "vilconvert_conf.h"

// Returns the exit status: 0 with the output in place, 1 with no output.
int vilconvert_run(const vilconvert_options* options, const vilconvert_conf* conf);
