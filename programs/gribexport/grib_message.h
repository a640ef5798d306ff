// From a product to one GRIB edition 1 message on standard output.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/status.h"
#include "grib_conf.h"
#include "grib_sections.h"

struct product_header;

// Checks that the product can go out as GRIB (its identifier, product type,
// data type with a TABLE2 line, projection, two dimensions) and fills the
// parameters of its sections.  A refusal is logged and gives
// ST_GENERAL_FAILURE.
status_code check_grib_product(const product_header& header, const grib_conf& conf, grib_params* params);

// Checks that the product's size word covers its image: at least one pixel
// along x and y and the header plus x * y values of the data type's width.
// A refusal is logged and gives ST_GENERAL_FAILURE.
status_code check_grib_image_size(const product_header& header, const grib_conf& conf);

// Builds the sections and writes them to output in order.  Nothing is
// written when a section cannot be made or the message would not fit the
// 24-bit length of edition 1.  A failure is logged (or reported) and gives
// a status other than STATUS_OK; the caller ends the program.
status_code write_grib_message(const uint8_t* product, const grib_params& params, const grib_conf& conf,
                               FILE* output);
