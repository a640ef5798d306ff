/*
 * Checks a VIL product held in memory and turns it into an 8-bit dBZ product. check_vil_product
 * keeps running its checks after a failure, so every problem is logged, and it fills the
 * vil_conversion that the writers read. write_vil_density uses state.pname and state.values, so it
 * must only run after the checks returned true. It copies the header with its data type, name and
 * size replaced, then maps each 16-bit VIL code to one byte.
 */
#include "vil_density.h"

#include <cmath>
#include <cstring>

#include "base/files.h"
#include "base/text.h"
#include "product/data_type_names.h"
#include "product/data_types.h"
#include "product/product_type_codes.h"
#include "product/product_types.h"

namespace {

inline constexpr int32_t MIN_SIDE = 16;
inline constexpr int32_t MAX_SIDE = 3100;
// Only decides whether the Z size is logged as well; any Z other than 1 is refused anyway.
inline constexpr int32_t MAX_LAYERS = 50;
inline constexpr double MIN_THICKNESS_KM = 0.01;
inline constexpr double MIN_LAW_TERM = 0.01;

// a x b, or INT64_MAX when that does not fit.
int64_t saturated_product(int64_t a, int64_t b) {
    int64_t product = 0;
    // The GCC/Clang builtin reports overflow instead of wrapping, so a refused size cannot yield a
    // small expected size.
    return __builtin_mul_overflow(a, b, &product) ? INT64_MAX : product;
}

}  // namespace

bool check_vil_product(const uint8_t* product, int64_t file_size, const vilconvert_conf* conf,
                       vil_conversion* state) {
    *state = vil_conversion{};
    // With fewer bytes than one header, nothing can be copied, so this is the one check that
    // returns at once.
    if (file_size < PRODUCT_HEADER_SIZE) {
        // Nothing of the header can be read: the size check stands for all.
        vilconvert_log(conf, "ERROR: File size of %lld cannot hold expected size of %d.\n",
                       static_cast<long long>(file_size), PRODUCT_HEADER_SIZE);
        return false;
    }
    product_header header;
    // The header is copied out, so the buffer's alignment does not matter.
    std::memcpy(&header, product, sizeof header);
    const product_configuration& c = header.config;
    bool ok = true;
    if (header.header.id != PRODUCT_HEADER_ID) {
        vilconvert_log(conf, "ERROR: Bad product header ID.\n");
        ok = false;
    }
    if (c.header.id != PRODUCT_CONFIGURATION_ID) {
        vilconvert_log(conf, "ERROR: Bad product configuration header ID.\n");
        ok = false;
    }
    if (c.product_type != PT_VIL) {
        vilconvert_log(conf, "ERROR: Invalid product type %s (%d), must be VIL.\n", product_type_abbrev(c.product_type),
                       c.product_type);
        ok = false;
    }
    if (c.data_type != DT_VIL) {
        vilconvert_log(conf, "ERROR: Invalid data type %s (%d), must be VIL2.\n", data_type_name(c.data_type),
                       c.data_type);
        ok = false;
    }
    if (c.size_x < MIN_SIDE || c.size_x > MAX_SIDE || c.size_y < MIN_SIDE || c.size_y > MAX_SIDE) {
        vilconvert_log(conf, "ERROR: Invalid product dimensions (%dx%d).\n", c.size_x, c.size_y);
        ok = false;
    }
    // A Z size of 0 counts as one layer.
    const int32_t z = c.size_z == 0 ? 1 : c.size_z;
    if (z != 1) {
        vilconvert_log(conf, "ERROR: Cannot run on 3D inputs.\n");
        if (z > MAX_LAYERS) vilconvert_log(conf, "ERROR: Invalid Z size of %d.\n", z);
        ok = false;
    }
    // Sizes far past their limits (refused above) can multiply beyond 64
    // bits; the product then stands at the largest value for the message.
    state->values = saturated_product(saturated_product(c.size_x, c.size_y), z);
    const int64_t data_bytes = saturated_product(state->values, data_type_bits(c.data_type) / 8);
    // The guard keeps the header's addition from overflowing; with 16-bit codes, 100 × 100 values
    // expect 640 + 20000 bytes.
    const int64_t expected = data_bytes > INT64_MAX - PRODUCT_HEADER_SIZE ? INT64_MAX : PRODUCT_HEADER_SIZE + data_bytes;
    if (file_size < expected) {
        vilconvert_log(conf, "ERROR: File size of %lld cannot hold expected size of %lld.\n",
                       static_cast<long long>(file_size), static_cast<long long>(expected));
        ok = false;
    }
    const char* name = unpad_field(c.product_name, PRODUCT_NAME_LENGTH);
    // The first PNAME_TABLE entry whose pattern matches wins.
    for (int32_t i = 0; i < conf->pname_count && state->pname == nullptr; ++i) {
        if (wildcard_match(conf->pnames[i].input, name)) state->pname = &conf->pnames[i];
    }
    if (state->pname == nullptr) {
        vilconvert_log(conf, "ERROR: Product name '%s' not found in pname table.\n", name);
        ok = false;
    }
    const double bottom_km = c.specific.vil.bottom_height / 100000.0;
    const double top_km = c.specific.vil.top_height / 100000.0;
    // Heights are in 1/100000 km; the difference is taken in double so the subtraction cannot
    // overflow; 0 to 1000000 gives 10 km.
    state->thickness_km = (static_cast<double>(c.specific.vil.top_height) - c.specific.vil.bottom_height) / 100000.0;
    if (state->thickness_km < MIN_THICKNESS_KM) {
        vilconvert_log(conf, "ERROR: VIL height span of %4.2f to %4.2f km is thinner than 10 meters.\n", bottom_km,
                       top_km);
        ok = false;
    }
    calib_from_header(&state->calib, &header.end, 0);
    // The law terms are in thousandths: law_a 200000 gives 200 and law_b 1600 gives 1.6.
    state->a = c.law_a / 1000.0;
    if (state->a < MIN_LAW_TERM) {
        vilconvert_log(conf, "ERROR: Z/L constant of %4.3f in invalid.\n", state->a);
        ok = false;
    }
    state->b = c.law_b / 1000.0;
    if (state->b < MIN_LAW_TERM) {
        vilconvert_log(conf, "ERROR: Z/L exponent of %4.3f in invalid.\n", state->b);
        ok = false;
    }
    return ok;
}

void make_vil_density_header(uint8_t* output, const uint8_t* input, const vil_conversion& state) {
    product_header header;
    std::memcpy(&header, input, sizeof header);
    header.config.data_type = DT_DBZ;
    pad_field(header.config.product_name, state.pname->output, PRODUCT_NAME_LENGTH);
    // After passing the checks, values is at most 3100 × 3100, so the size fits in 32 bits.
    header.header.size = static_cast<int32_t>(vil_density_size(state));
    std::memcpy(output, &header, sizeof header);
}

void convert_vil_data(uint8_t* output, const uint16_t* input, const vil_conversion& state) {
    for (int64_t n = 0; n < state.values; ++n) {
        const uint16_t code = input[n];
        // Codes 0 and 1 become 0 and code 65535 becomes 255 without conversion.
        if (code == 0 || code == 1) {
            output[n] = 0;
        } else if (code == 65535) {
            output[n] = 255;
        } else {
            const double density = code_to_value(code, DT_VIL, &state.calib) / state.thickness_km;
            // M is the VIL over the thickness; with a = 200, b = 1.6 and M = 1 this gives 10
            // log10(200) ≈ 23.0 dBZ.
            const double dbz = 10.0 * std::log10(state.a * std::pow(density, state.b));
            output[n] = static_cast<uint8_t>(value_to_code(static_cast<float>(dbz), DT_DBZ, &state.calib) & 0xFF);
        }
    }
}

void write_vil_density(uint8_t* output, const uint8_t* input, const vil_conversion& state) {
    make_vil_density_header(output, input, state);
    // The input's 16-bit codes follow its header; the output has one byte per value after its own
    // header.
    convert_vil_data(output + PRODUCT_HEADER_SIZE, reinterpret_cast<const uint16_t*>(input + PRODUCT_HEADER_SIZE),
                     state);
}
