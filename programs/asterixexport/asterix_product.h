// From an image product to ASTERIX category 8 data blocks.
#pragma once

#include <cstdint>
#include <cstdio>

#include "asterix_conf.h"
#include "asterix_records.h"
#include "base/status.h"

struct product_header;

// The first SITE line whose pattern matches the site name, or null.
const asterix_site* find_site_line(const char* site_name, const asterix_conf& conf);

// Checks that the product can go out (identifier, data type, product type,
// projection, the picture's span around the radar, a SITE line for its
// second site name, its scale) and fills the state but its lookup.  The
// scale is logged; a refusal is logged and gives ST_GENERAL_FAILURE.
status_code check_asterix_product(const product_header& header, const asterix_conf& conf, asterix_state* state);

// Checks that the product's size word covers its image: at least one pixel
// along x and y and the header plus x * y values of the data type's width.
// A refusal is logged and gives ST_GENERAL_FAILURE.
status_code check_asterix_image_size(const product_header& header, const asterix_conf& conf);

// The vector records of the whole image: every row from the top down as
// runs of equal intensity, each intensity's record flushed when full and
// the rest flushed from intensity 0 to 7 at the end.
status_code write_vector_records(const uint8_t* product, const asterix_state& state, asterix_block* block);

// The whole picture to output: start of picture, vector records, end of
// picture, in blocks of at most the configured size.  Blocks already
// written stay written when a later step fails; the failure is logged (or
// reported) and gives a status other than STATUS_OK.
status_code write_asterix_product(const uint8_t* product, const asterix_state& state, const asterix_conf& conf,
                                  FILE* output);
