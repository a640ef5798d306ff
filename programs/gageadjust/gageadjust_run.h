// gageadjust's work after start-up: check both products, correct a copy of
// the rainfall product, write it whole, then rewrite the gauge records'
// correction codes in place, and give the corrected copy its name only when
// all of that succeeded.
#pragma once

#include "gageadjust_conf.h"
#include "gauge_correction.h"

// Returns the exit status: 0 with the output in place, 1 with no output.
int gageadjust_run(const gageadjust_args* args, const gageadjust_conf* conf);

// A product held in memory: its bytes, with the header copied out when the
// size holds one.
product_block product_block_of(uint8_t* bytes, int64_t size);

// The checks of the two inputs before anything is written: the text of the
// first failed check, or null.
const char* rainfall_product_fault(const product_block& rainfall);
const char* gauge_product_fault(const product_block& gauges);

// The corrections of two checked products: the corrected rain in output (a
// copy of rainfall's bytes) and each gauge's work record with its correction
// code in work (one record per gauge), for store_correction_codes; the gauge
// product itself is not written.  0, or 1 after the failure was reported
// (output not to be kept).
int adjust_rainfall(const product_block& rainfall, const product_block& gauges, product_block& output,
                    gauge_correction* work, const gageadjust_conf* conf);
