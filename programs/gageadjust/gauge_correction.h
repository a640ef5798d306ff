// The corrections of gageadjust: one factor per usable gauge from the mean
// radar rain in a box around it, spread over the image by inverse-distance
// weighting on a grid of every 10th pixel, and applied to every rain pixel
// by bilinear interpolation of that grid.
#pragma once

#include <cstdint>

#include "base/status.h"
#include "gageadjust_conf.h"
#include "product/product_records.h"
#include "product/projection.h"
#include "product/value_coding.h"

// One work record per gauge.
struct gauge_correction {
    uint8_t valid;
    double lat;  // radians
    double lon;
    double x;    // pixel position in the rainfall product
    double y;
    double factor;
    uint16_t code;  // the record's correction code, stored by store_correction_codes
};

// A product in memory: its header copied out, its bytes (header first).
struct product_block {
    product_header header;
    uint8_t* bytes;
    int64_t size;
};

// Node spacing of the correction grid in pixels.
inline constexpr int GRID_STEP = 10;

// Nodes of the grid along an axis of pixels: pixels / 10 + 1, at least 1.
int32_t correction_grid_nodes(int32_t pixels);

// For every gauge record of gauges (count at header offset 618): its work
// record with its correction code (GAUGE_CODE_NONE when the gauge cannot be
// used).  The records themselves are not touched: the codes go into them
// only once nothing of the run can fail any more (store_correction_codes).
void compute_gauge_corrections(const product_block& rainfall, const product_block& gauges, gauge_correction* work,
                               const projection_params& params, const product_geometry& geometry,
                               const gageadjust_conf* conf);

// Writes each work record's correction code into its gauge record.
void store_correction_codes(product_block& gauges, const gauge_correction* work);

// The factor of one gauge from the rainfall codes around it; work->valid
// set when it could be computed.
void correction_at_gauge(const gauge_record& record, const product_geometry& geometry, const product_block& rainfall,
                         const value_calib& calib, gauge_correction* work, const gageadjust_conf* conf);

// The name override, then (with at least one valid gauge) the grid over the
// output's rain codes; the gauge-adjusted flag only on RAIN1 and RAINN.
// The grid's allocation failure is returned (the output must not be kept).
status_code apply_gauge_corrections(product_block& output, const product_block& gauges,
                                    const gauge_correction* work, const projection_params& params,
                                    const product_geometry& geometry, const gageadjust_conf* conf);

// Node (i, j) of nx x ny: the inverse-distance mean of the valid gauges'
// factors at pixel (10 i, 10 j), ranges below 1 km taken as 1 km.
void build_correction_grid(double* grid, int32_t nx, int32_t ny, const projection_params& params,
                           const product_geometry& geometry, const gauge_correction* valid, int32_t count);

// Every rain code of output (neither 0 nor 65535) times the bilinear
// interpolation of the grid; the last partial cell repeats the last node.
void apply_correction_grid(const double* grid, int32_t nx, int32_t ny, product_block& output,
                           const value_calib& calib);
