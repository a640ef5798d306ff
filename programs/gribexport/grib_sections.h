// The sections of a GRIB edition 1 message for one product image.
//
// Every multi-octet number is big-endian; signed numbers are in sign and
// magnitude form (the top bit the sign).  Each make_* routine fills a
// grib_block (allocated with malloc, given back with free_grib_block) and
// returns STATUS_OK, or a status the caller reports or has seen logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/status.h"
#include "base/ymds_record.h"
#include "grib_conf.h"

struct product_header;

// What the product check found out about a product, for the sections.
struct grib_params {
    int32_t level_type;      // GRIB table 3
    int32_t level_value;     // octets 11-12 of section 1 as one 16-bit number
    int32_t time_range;      // time-range indicator
    int32_t p2;              // hours
    int32_t n;               // number in an average or accumulation
    int32_t grid_type;       // 1, 5, 90 or 0
    int32_t gds_length;      // 42, 32, 44 or 32
    grib_param_entry entry;  // the parameter of the product's data type
    ymds_time reference;     // reference time, UTC
};

struct grib_block {
    uint8_t* bytes;
    std::size_t size;
};

void free_grib_block(grib_block* block);

// GRIB 1 lengths are 24-bit numbers: a message must stay below this.
inline constexpr uint64_t GRIB_MESSAGE_LIMIT = 1u << 24;

// The earth of GRIB edition 1, metres.
inline constexpr double GRIB_EARTH_RADIUS_M = 6367470.0;

void put_u32_be(uint8_t* buffer, uint32_t value);
void put_u24_be(uint8_t* buffer, uint32_t value);
void put_u16_be(uint8_t* buffer, uint16_t value);
// value in sign-and-magnitude form within bits (the top one the sign).
uint32_t sign_magnitude(int32_t value, int bits);
// A latitude or longitude (radians) in millidegrees, sign and magnitude.
void put_angle24(uint8_t* buffer, double radians);

// x as an IBM System/360 single-precision float: sign, excess-64 base-16
// exponent, 24-bit mantissa rounded to nearest.  Values too small for the
// format give 0; values too large give the largest number of their sign.
void ibm_float(uint8_t* buffer, double x);

// Bit n counted from the most significant bit of byte 0.
void set_bit_msb(uint8_t* bytes, std::size_t n, int bit);
void clear_bit_msb(uint8_t* bytes, std::size_t n);

// Section 1.  bitmap: a section 3 follows.
status_code make_pds(const grib_params& params, const grib_conf& conf, bool bitmap, grib_block* pds);
// Section 2 from the product's geometry.
status_code make_gds(const product_header& header, const grib_params& params, grib_block* gds);

// The missing pixels of a product image (in data order).
struct grib_image {
    const uint8_t* pixels;  // x size * y size codes of the data type's width, little-endian
    int64_t count;          // pixels
    int data_type;
    int64_t present;        // pixels that are not missing
    // Optional, 65536 flags: make_bms sets the flag of every code of a
    // present pixel, so that plan_bds need not look for them again.
    uint8_t* seen;
};

// True when the code marks a missing pixel of the data type.
bool grib_code_missing(int data_type, uint16_t code);

// Section 3, made only when a pixel is missing (otherwise bms stays empty);
// fills image->present (and image->seen when given).
status_code make_bms(grib_image* image, grib_block* bms);
// Section 4 but for its packed values: its first 11 octets, the length of
// the whole section and the word of every code.  The values are packed
// from the image when the section is written, in pieces, so that a large
// image needs no second image-sized buffer.
struct grib_bds_plan {
    grib_block head;             // octets 1-11
    uint64_t length;             // octets of the whole section
    int bits;                    // bits a value
    std::vector<uint32_t> word;  // the packed word of each code; all ones for a missing pixel's code
};
// Plans section 4: the present pixels, simple packing.  Logs "BDS
// contains ..."; a scaling that needs below 1 or above 30 bits is logged
// and refused.  plan->head is given back with free_grib_block.
status_code plan_bds(const grib_image& image, const product_header& header, const grib_params& params,
                     const grib_conf& conf, grib_bds_plan* plan);
// Receives the octets after the head of section 4 in order; false when it
// cannot take them.
using grib_sink = bool (*)(const uint8_t* bytes, std::size_t size, void* context);
// Packs the present pixels' values and the section's zero pad into sink.
bool pack_bds_values(const grib_image& image, const grib_bds_plan& plan, grib_sink sink, void* context);
// Section 3 and the plan of section 4 of a product (header and image);
// *image describes the product's image for pack_bds_values.
status_code plan_bms_bds(const uint8_t* product, const grib_params& params, const grib_conf& conf,
                         grib_image* image, grib_block* bms, grib_bds_plan* plan);
// Sections 3 and 4 of a product (header and image), whole in memory.
status_code make_bms_bds(const uint8_t* product, const grib_params& params, const grib_conf& conf,
                         grib_block* bms, grib_block* bds);
// Section 0 and the end section; *total is the length of the whole message
// of these sections (bms may be empty), bds_length that of section 4.
status_code make_is(const grib_block& pds, const grib_block& gds, const grib_block& bms, uint64_t bds_length,
                    grib_block* is, grib_block* end, uint64_t* total);
