// gageadjust's work after start-up: check both products, correct a copy of
// the rainfall product, rewrite the gauge records' correction codes in
// place, and give the corrected copy its name only when all of that
// succeeded.
#pragma once

#include "gageadjust_conf.h"

// Returns the exit status: 0 with the output in place, 1 with no output.
int gageadjust_run(const gageadjust_args* args, const gageadjust_conf* conf);
