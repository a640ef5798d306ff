// The reflectivity-density product of a VIL product: the VIL divided by the
// layer thickness is a liquid-water density M, and Z = a M^b with a and b
// from the header gives an 8-bit dBZ image.
#pragma once

#include <cstdint>

#include "product/product_records.h"
#include "product/value_coding.h"
#include "vilconvert_conf.h"

// What the checks find and the conversion uses.
struct vil_conversion {
    const pname_entry* pname;  // the selected PNAME_TABLE entry
    value_calib calib;
    double thickness_km;
    double a;
    double b;
    int64_t values;  // X x Y x Z, Z = 0 counted as 1
};

// Every check runs and logs its message; true when the product can be
// converted (state filled).
bool check_vil_product(const uint8_t* product, int64_t file_size, const vilconvert_conf* conf,
                       vil_conversion* state);

// Bytes of the output: 640 + the values.
inline int64_t vil_density_size(const vil_conversion& state) { return PRODUCT_HEADER_SIZE + state.values; }

// The output header, then the data: output (vil_density_size bytes) from
// input.
void write_vil_density(uint8_t* output, const uint8_t* input, const vil_conversion& state);
void make_vil_density_header(uint8_t* output, const uint8_t* input, const vil_conversion& state);
void convert_vil_data(uint8_t* output, const uint16_t* input, const vil_conversion& state);
