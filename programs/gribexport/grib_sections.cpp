#include "grib_sections.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/bits.h"
#include "base/status_codes.h"
#include "product/data_type_mask.h"
#include "product/data_types.h"
#include "product/geometry.h"
#include "product/product_records.h"
#include "product/value_coding.h"

namespace {

constexpr double MILLIDEGREES_PER_RADIAN = 57295.77951308238;
// Half the apparent diameter of the earth seen from the space-view camera,
// in map units (earth radii) of the PERSPECTIVE projection.
const double SPACE_VIEW_DISC_RADIUS = std::sqrt(5.616700674933291 / 7.616700674933291);
// Distance of the camera from the earth's centre in earth radii, x 10^6.
constexpr uint32_t SPACE_VIEW_CAMERA = 6609297;
// True scale of the library's polar stereographic map is at the equator;
// GRIB 1 gives its grid lengths at 60 degrees north, where a map unit covers
// (1 + sin 60) times as much ground.
const double POLAR_60N_FACTOR = 1.0 + std::sin(60.0 * M_PI / 180.0);
// Scanning mode: points run +i (west to east) then +j (south to north), as
// the product stores its rows bottom first.
constexpr uint8_t SCAN_PLUS_I_PLUS_J = 64;
// Octets of section 4 before its packed values.
constexpr std::size_t BDS_HEAD_OCTETS = 11;

status_code allocate_block(std::size_t size, grib_block* block) {
    block->bytes = static_cast<uint8_t*>(std::calloc(size, 1));
    block->size = block->bytes != nullptr ? size : 0;
    if (block->bytes != nullptr) return STATUS_OK;
    return status_from_errno_text(ENOMEM, 2, "GRIB section of %d bytes", static_cast<int32_t>(size));
}

uint32_t round_to_u24(double value) {
    const double rounded = std::floor(value + 0.5);
    if (!(rounded >= 0.0)) return 0;
    return rounded >= 16777215.0 ? 16777215u : static_cast<uint32_t>(rounded);
}

status_code position_of_pixel(const projection_params& params, const product_geometry& geometry, double x,
                              double y, geo_point* point) {
    return mpj_pixel_to_latlon(params, geometry, map_point{x, y}, *point);
}

// Octets 11-16 and 18-23 of grids 0 and 1: the first and the last grid
// point, each the south-west corner of its pixel.
status_code put_corner_points(uint8_t* g, const projection_params& params, const product_geometry& geometry,
                              const product_header& header) {
    geo_point last{};
    const status_code st = position_of_pixel(params, geometry, header.config.size_x - 1.0,
                                             header.config.size_y - 1.0, &last);
    if (!status_ok(st)) return st;
    put_angle24(g + 10, geometry.point[GEO_FIRST_CORNER].lat);
    put_angle24(g + 13, geometry.point[GEO_FIRST_CORNER].lon);
    put_angle24(g + 17, last.lat);
    put_angle24(g + 20, last.lon);
    return STATUS_OK;
}

// Map units per pixel along x and y of the solved geometry.
double map_step_x(const product_geometry& geometry) {
    return (geometry.xy[GEO_LAST_CORNER].x - geometry.xy[GEO_FIRST_CORNER].x) / geometry.x_pixels;
}
double map_step_y(const product_geometry& geometry) {
    return (geometry.xy[GEO_LAST_CORNER].y - geometry.xy[GEO_FIRST_CORNER].y) / geometry.y_pixels;
}

}  // namespace

void free_grib_block(grib_block* block) {
    std::free(block->bytes);
    block->bytes = nullptr;
    block->size = 0;
}

void put_u32_be(uint8_t* buffer, uint32_t value) { put_be32(buffer, 0, value); }
void put_u24_be(uint8_t* buffer, uint32_t value) { put_be24(buffer, 0, value); }
void put_u16_be(uint8_t* buffer, uint16_t value) { put_be16(buffer, 0, value); }

uint32_t sign_magnitude(int32_t value, int bits) {
    const uint32_t sign = 1u << (bits - 1);
    const uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -static_cast<int64_t>(value) : value) & (sign - 1);
    return value < 0 ? (sign | magnitude) : magnitude;
}

void put_angle24(uint8_t* buffer, double radians) {
    const double millidegrees = std::floor(radians * MILLIDEGREES_PER_RADIAN + 0.5);
    put_u24_be(buffer, sign_magnitude(static_cast<int32_t>(millidegrees), 24));
}

void ibm_float(uint8_t* buffer, double x) {
    if (x == 0.0 || std::isnan(x)) {
        put_u32_be(buffer, 0);
        return;
    }
    const uint32_t sign = std::signbit(x) ? 0x80000000u : 0u;
    const double magnitude = std::fabs(x);
    if (std::isinf(magnitude)) {
        put_u32_be(buffer, sign | 0x7FFFFFFFu);
        return;
    }
    // magnitude = f * 2^e with f in [0.5, 1); the smallest k with
    // magnitude < 16^k is ceil(e / 4).
    int e = 0;
    std::frexp(magnitude, &e);
    int k = e > 0 ? (e + 3) / 4 : -((-e) / 4);
    int exponent = k + 64;
    if (exponent < 0) exponent = 0;  // below the format's range: what rounding leaves of it
    double mantissa = std::floor(std::ldexp(magnitude, 4 * (70 - exponent)) + 0.5);
    if (mantissa >= 16777216.0) {
        exponent += 1;
        mantissa = 1048576.0;
    }
    if (exponent > 127) {
        put_u32_be(buffer, sign | 0x7FFFFFFFu);
        return;
    }
    if (mantissa == 0.0) {
        put_u32_be(buffer, 0);
        return;
    }
    put_u32_be(buffer, sign | static_cast<uint32_t>(exponent) << 24 | static_cast<uint32_t>(mantissa));
}

// The bit arrays count from the lowest bit of a byte: bit 7 - (n % 8) of
// byte n / 8 is bit n ^ 7 there.
void set_bit_msb(uint8_t* bytes, std::size_t n, int bit) { bit_assign(bytes, n ^ 7u, bit); }
void clear_bit_msb(uint8_t* bytes, std::size_t n) { bit_clear(bytes, n ^ 7u); }

status_code make_pds(const grib_params& params, const grib_conf& conf, bool bitmap, grib_block* pds) {
    const status_code st = allocate_block(28, pds);
    if (!status_ok(st)) return st;
    uint8_t* p = pds->bytes;
    const ymds_time& t = params.reference;
    const int year_of_century = t.iyear % 100 == 0 ? 100 : t.iyear % 100;
    put_u24_be(p, 28);
    p[3] = 3;  // parameter table version
    p[4] = conf.centre;
    p[5] = conf.process;
    p[6] = 255;  // grid defined by section 2
    p[7] = bitmap ? 192 : 128;
    p[8] = params.entry.parameter;
    p[9] = static_cast<uint8_t>(params.level_type);
    // For a layer (level type 104) octet 11 holds the bottom and octet 12 the
    // top, the reverse of WMO code table 3; receivers of our messages read
    // them so.
    put_u16_be(p + 10, static_cast<uint16_t>(params.level_value));
    p[12] = static_cast<uint8_t>(year_of_century);
    p[13] = static_cast<uint8_t>(t.imon);
    p[14] = static_cast<uint8_t>(t.iday);
    p[15] = static_cast<uint8_t>(t.isec / 3600);
    p[16] = static_cast<uint8_t>(t.isec / 60 % 60);
    p[17] = 1;  // time unit: hour
    p[18] = 0;  // P1
    p[19] = static_cast<uint8_t>(params.p2);
    p[20] = static_cast<uint8_t>(params.time_range);
    put_u16_be(p + 21, static_cast<uint16_t>(params.n));
    p[23] = 0;
    p[24] = static_cast<uint8_t>((t.iyear - year_of_century) / 100 + 1);
    p[25] = conf.subcentre;
    put_u16_be(p + 26, static_cast<uint16_t>(sign_magnitude(params.entry.dsf, 16)));
    return STATUS_OK;
}

status_code make_gds(const product_header& header, const grib_params& params, grib_block* gds) {
    projection_params projection{};
    product_geometry geometry{};
    status_code st = geometry_from_header(projection, geometry, header, nullptr);
    if (!status_ok(st)) return st;
    st = allocate_block(static_cast<std::size_t>(params.gds_length), gds);
    if (!status_ok(st)) return st;
    uint8_t* g = gds->bytes;
    put_u24_be(g, static_cast<uint32_t>(params.gds_length));
    g[3] = 0;    // no vertical coordinates
    g[4] = 255;  // no list of points
    g[5] = static_cast<uint8_t>(params.grid_type);
    put_u16_be(g + 6, static_cast<uint16_t>(header.config.size_x));
    put_u16_be(g + 8, static_cast<uint16_t>(header.config.size_y));

    const double step_x = map_step_x(geometry);
    const double step_y = map_step_y(geometry);
    switch (params.grid_type) {
        case 1:  // Mercator, true scale at the equator (Latin 0)
            st = put_corner_points(g, projection, geometry, header);
            if (!status_ok(st)) break;
            g[27] = SCAN_PLUS_I_PLUS_J;
            put_u24_be(g + 28, round_to_u24(step_x * GRIB_EARTH_RADIUS_M));
            put_u24_be(g + 31, round_to_u24(step_y * GRIB_EARTH_RADIUS_M));
            break;
        case 5:  // polar stereographic, north pole, lengths at 60 N
            put_angle24(g + 10, geometry.point[GEO_FIRST_CORNER].lat);
            put_angle24(g + 13, geometry.point[GEO_FIRST_CORNER].lon);
            put_angle24(g + 17, projection.ref_lon);
            put_u24_be(g + 20, round_to_u24(step_x * GRIB_EARTH_RADIUS_M * POLAR_60N_FACTOR));
            put_u24_be(g + 23, round_to_u24(step_y * GRIB_EARTH_RADIUS_M * POLAR_60N_FACTOR));
            g[27] = SCAN_PLUS_I_PLUS_J;
            break;
        case 90: {  // space view from above the reference point
            put_angle24(g + 10, projection.ref_lat);
            put_angle24(g + 13, projection.ref_lon);
            const uint32_t diameter = round_to_u24(2.0 * SPACE_VIEW_DISC_RADIUS / step_x);
            put_u24_be(g + 17, diameter);
            put_u24_be(g + 20, diameter);
            map_point pixel{};
            char visible = 0;
            const geo_point reference{projection.ref_lat, projection.ref_lon, 0};
            const status_code located = mpj_latlon_to_pixel(projection, geometry, reference, pixel, visible);
            if (status_ok(located)) {
                put_u16_be(g + 23, static_cast<uint16_t>(static_cast<int32_t>(std::floor(pixel.x + 0.5))));
                put_u16_be(g + 25, static_cast<uint16_t>(static_cast<int32_t>(std::floor(pixel.y + 0.5))));
            } else {
                report_status(located);
            }
            g[27] = SCAN_PLUS_I_PLUS_J;
            put_u24_be(g + 31, SPACE_VIEW_CAMERA);
            break;
        }
        default: {  // 0: latitude/longitude grid
            st = put_corner_points(g, projection, geometry, header);
            if (!status_ok(st)) break;
            const double span = (geometry.point[GEO_LAST_CORNER].lat - geometry.point[GEO_FIRST_CORNER].lat) *
                                MILLIDEGREES_PER_RADIAN;
            const auto increment = static_cast<uint16_t>(
                static_cast<int32_t>(std::floor(span / header.config.size_y + 0.5)));
            put_u16_be(g + 23, increment);
            put_u16_be(g + 25, increment);
            g[27] = SCAN_PLUS_I_PLUS_J;
            break;
        }
    }
    if (!status_ok(st)) free_grib_block(gds);
    return st;
}

bool grib_code_missing(int data_type, uint16_t code) {
    if (data_type_bits(data_type) == 16) return code == 0xFFFF;
    if (data_type == DT_HEIGHT) return code == 254 || code == 255;
    return code == 255;
}

namespace {

// The one or two codes that mark a missing pixel of a data type.
struct missing_codes {
    uint16_t first;
    uint16_t second;
    bool operator()(uint16_t code) const { return code == first || code == second; }
};

missing_codes missing_codes_of(int data_type) {
    if (data_type_bits(data_type) == 16) return {0xFFFF, 0xFFFF};
    if (data_type == DT_HEIGHT) return {254, 255};
    return {255, 255};
}

// The image's codes one by one, 8- or 16-bit (stored little-endian, which
// is the host's order: the product records are read in place).
template <typename Code>
Code code_at(const uint8_t* pixels, int64_t index) {
    Code code;
    std::memcpy(&code, pixels + static_cast<std::size_t>(index) * sizeof(Code), sizeof(Code));
    return code;
}

// The number of missing pixels.  map, when given, gets the bit of every
// missing pixel cleared; seen, when given, the flag of every code of a
// present pixel.
template <typename Code>
int64_t scan_codes(const grib_image& image, missing_codes missing, uint8_t* map, uint8_t* seen) {
    // Locals, not the record's fields: the stores could alias them.
    const uint8_t* const pixels = image.pixels;
    const int64_t n = image.count;
    int64_t count = 0;
    for (int64_t i = 0; i < n; ++i) {
        const Code code = code_at<Code>(pixels, i);
        if (missing(code)) {
            ++count;
            if (map != nullptr) clear_bit_msb(map, static_cast<std::size_t>(i));
        } else if (seen != nullptr) {
            seen[code] = 1;
        }
    }
    return count;
}

// Word of a missing pixel's code in the packing table: no pixel packs it.
constexpr uint32_t NOT_PACKED = 0xFFFFFFFFu;

// Octets handed to the sink at a time.
constexpr std::size_t PACK_PIECE = 65536;

// Packs the present pixels' words (packed[code], NOT_PACKED for a missing
// pixel's code), bits each, most significant bit first, into sink through
// one small buffer; then zero octets up to pad_to octets in all.
template <typename Code>
bool pack_words(const grib_image& image, const uint32_t* packed, int bits, uint64_t pad_to, grib_sink sink,
                void* context) {
    uint8_t piece[PACK_PIECE];
    const uint8_t* const pixels = image.pixels;
    const int64_t n = image.count;
    uint64_t pending = 0;
    int pending_bits = 0;
    std::size_t used = 0;
    uint64_t handed = 0;
    const auto hand_over = [&]() {
        handed += used;
        const bool taken = sink(piece, used, context);
        used = 0;
        return taken;
    };
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t word = packed[code_at<Code>(pixels, i)];
        if (word == NOT_PACKED) continue;
        pending = pending << bits | word;
        pending_bits += bits;
        if (pending_bits >= 32) {
            pending_bits -= 32;
            const auto word = static_cast<uint32_t>(pending >> pending_bits);
            piece[used] = static_cast<uint8_t>(word >> 24);
            piece[used + 1] = static_cast<uint8_t>(word >> 16);
            piece[used + 2] = static_cast<uint8_t>(word >> 8);
            piece[used + 3] = static_cast<uint8_t>(word);
            used += 4;
            pending &= (uint64_t{1} << pending_bits) - 1;
            if (used == PACK_PIECE && !hand_over()) return false;
        }
    }
    while (pending_bits > 0) {
        const int shift = pending_bits - 8;
        piece[used++] = static_cast<uint8_t>(shift >= 0 ? pending >> shift : pending << -shift);
        pending_bits -= 8;
        if (shift >= 0) pending &= (uint64_t{1} << shift) - 1;
        if (used == PACK_PIECE && !hand_over()) return false;
    }
    while (handed + used < pad_to) {
        const std::size_t zeros =
            static_cast<std::size_t>(std::min<uint64_t>(pad_to - handed - used, PACK_PIECE - used));
        std::memset(piece + used, 0, zeros);
        used += zeros;
        if (used == PACK_PIECE && !hand_over()) return false;
    }
    return used == 0 || hand_over();
}

// A sink that fills a block's bytes from a position on.
struct block_fill {
    uint8_t* at;
};

bool fill_block(const uint8_t* bytes, std::size_t size, void* context) {
    auto* fill = static_cast<block_fill*>(context);
    std::memcpy(fill->at, bytes, size);
    fill->at += size;
    return true;
}

}  // namespace

status_code make_bms(grib_image* image, grib_block* bms) {
    *bms = grib_block{};
    // The map is made on the chance that a pixel is missing, so that one
    // pass over the image does all; without a missing pixel it is dropped.
    const uint64_t map_octets = (static_cast<uint64_t>(image->count) + 7) / 8;
    const uint64_t length = 6 + (map_octets + 1) / 2 * 2;
    grib_block map{};
    const status_code st = allocate_block(static_cast<std::size_t>(length), &map);
    if (!status_ok(st)) return st;
    std::memset(map.bytes + 6, 0xFF, static_cast<std::size_t>(length - 6));

    const missing_codes missing = missing_codes_of(image->data_type);
    const int64_t missing_count = data_type_bits(image->data_type) == 16
                                      ? scan_codes<uint16_t>(*image, missing, map.bytes + 6, image->seen)
                                      : scan_codes<uint8_t>(*image, missing, map.bytes + 6, image->seen);
    image->present = image->count - missing_count;
    if (missing_count == 0) {
        free_grib_block(&map);
        return STATUS_OK;
    }
    put_u24_be(map.bytes, static_cast<uint32_t>(length));
    map.bytes[3] = static_cast<uint8_t>((length - 6) * 8 - static_cast<uint64_t>(image->count));
    *bms = map;
    return STATUS_OK;
}

status_code plan_bds(const grib_image& image, const product_header& header, const grib_params& params,
                     const grib_conf& conf, grib_bds_plan* plan) {
    plan->head = grib_block{};
    plan->length = 0;
    plan->bits = 0;
    plan->word.clear();
    const bool wide = data_type_bits(image.data_type) == 16;
    const std::size_t code_count = wide ? 65536 : 256;
    const missing_codes missing = missing_codes_of(image.data_type);
    value_calib calib{};
    calib_from_header(&calib, &header.end, 0);
    const int dsf = params.entry.dsf;
    const int bsf = params.entry.bsf;
    const float factor = static_cast<float>(std::pow(10.0, dsf)) * params.entry.scale;
    const double step = std::ldexp(1.0, bsf);

    // Codes that occur among the present pixels, then their scaled values.
    std::vector<uint8_t> own_seen;
    const uint8_t* seen = image.seen;
    if (seen == nullptr) {
        own_seen.assign(code_count, 0);
        if (wide) {
            scan_codes<uint16_t>(image, missing, nullptr, own_seen.data());
        } else {
            scan_codes<uint8_t>(image, missing, nullptr, own_seen.data());
        }
        seen = own_seen.data();
    }
    const auto scaled = [&](std::size_t code) {
        return static_cast<double>(code_to_value(static_cast<uint16_t>(code), image.data_type, &calib)) *
               static_cast<double>(factor);
    };
    bool any = false;
    double minimum = 0.0;
    double maximum = 0.0;
    for (std::size_t code = 1; code < code_count; ++code) {
        if (!seen[code] || missing(static_cast<uint16_t>(code))) continue;
        const double v = scaled(code);
        if (!any || v < minimum) minimum = v;
        if (!any || v > maximum) maximum = v;
        any = true;
    }

    // Bits for the span in whole steps, one more than its highest bit, so
    // that the all-ones word stays free for the "no echo" mark of code 0.
    const double span = (maximum - minimum) / step;
    int bits = 0;
    if (span >= 0.0 && span < 2147483648.0) {
        bits = std::bit_width(static_cast<uint64_t>(span) + 1);
    } else if (span >= 0.0) {
        bits = static_cast<int>(std::fmin(std::floor(std::log2(span + 1.0)) + 1.0, 999.0));
    }
    if (bits < 1 || bits > 30) {
        grib_log(&conf, "DATA SCALING ERROR: DSF:%d, BSF:%d, Min:%5.2f, Max:%5.2f, Bits:%d\n", dsf, bsf, minimum,
                 maximum, bits);
        return ST_GENERAL_FAILURE;
    }

    const uint64_t values = static_cast<uint64_t>(image.present);
    const uint64_t data_bits = values * static_cast<uint64_t>(bits) + 88;
    const uint64_t length = (data_bits + 15) / 16 * 2;
    if (!status_ok(allocate_block(BDS_HEAD_OCTETS, &plan->head))) {
        grib_log(&conf, "BDS Malloc of %d bytes failed\n", static_cast<int>(BDS_HEAD_OCTETS));
        return ST_GENERAL_FAILURE;
    }
    plan->length = length;
    plan->bits = bits;
    uint8_t* b = plan->head.bytes;
    put_u24_be(b, static_cast<uint32_t>(length));
    b[3] = static_cast<uint8_t>(length * 8 - data_bits);  // flags 0: grid point, simple packing, floats
    put_u16_be(b + 4, static_cast<uint16_t>(sign_magnitude(bsf, 16)));
    ibm_float(b + 6, minimum);
    b[10] = static_cast<uint8_t>(bits);

    std::vector<uint32_t>& packed = plan->word;
    packed.assign(code_count, 0);
    const uint32_t mark = (1u << bits) - 1;
    for (std::size_t code = 0; code < code_count; ++code) {
        if (missing(static_cast<uint16_t>(code))) {
            packed[code] = NOT_PACKED;
        } else if (!seen[code]) {
            continue;
        } else if (code == 0) {
            packed[code] = mark;
        } else {
            const double steps = std::floor((scaled(code) - minimum) / step);
            packed[code] = steps <= 0.0 ? 0u : static_cast<uint32_t>(std::fmin(steps, mark - 1.0));
        }
    }
    grib_log(&conf, "BDS contains %d values, %d bits each, Minimum: %5.2f, Maximum: %5.2f\n",
             static_cast<int>(values), bits, minimum, maximum);
    if (conf.verbose) {
        grib_log(&conf, "Grib Scaling:%6.5f, DSF:%d, BSF:%d\n", static_cast<double>(factor), dsf, bsf);
    }
    return STATUS_OK;
}

bool pack_bds_values(const grib_image& image, const grib_bds_plan& plan, grib_sink sink, void* context) {
    const uint64_t values_octets = plan.length - BDS_HEAD_OCTETS;
    if (data_type_bits(image.data_type) == 16) {
        return pack_words<uint16_t>(image, plan.word.data(), plan.bits, values_octets, sink, context);
    }
    return pack_words<uint8_t>(image, plan.word.data(), plan.bits, values_octets, sink, context);
}

namespace {

// Section 4 whole in memory from its plan; the plan's head is given back.
status_code fill_bds_block(const grib_image& image, grib_bds_plan* plan, const grib_conf& conf, grib_block* bds) {
    const status_code st = allocate_block(static_cast<std::size_t>(plan->length), bds);
    if (!status_ok(st)) {
        grib_log(&conf, "BDS Malloc of %d bytes failed\n", static_cast<int>(plan->length));
        free_grib_block(&plan->head);
        return ST_GENERAL_FAILURE;
    }
    std::memcpy(bds->bytes, plan->head.bytes, BDS_HEAD_OCTETS);
    block_fill fill{bds->bytes + BDS_HEAD_OCTETS};
    pack_bds_values(image, *plan, fill_block, &fill);
    free_grib_block(&plan->head);
    return STATUS_OK;
}

}  // namespace

status_code plan_bms_bds(const uint8_t* product, const grib_params& params, const grib_conf& conf,
                         grib_image* image, grib_block* bms, grib_bds_plan* plan) {
    const auto* header = reinterpret_cast<const product_header*>(product);
    std::vector<uint8_t> seen(65536, 0);
    *image = grib_image{};
    image->seen = seen.data();
    image->pixels = product + PRODUCT_HEADER_SIZE;
    image->count = static_cast<int64_t>(header->config.size_x) * header->config.size_y;
    image->data_type = header->config.data_type;
    status_code st = make_bms(image, bms);
    if (status_ok(st)) {
        st = plan_bds(*image, *header, params, conf, plan);
        if (!status_ok(st)) free_grib_block(bms);
    }
    image->seen = nullptr;
    return st;
}

status_code make_bms_bds(const uint8_t* product, const grib_params& params, const grib_conf& conf,
                         grib_block* bms, grib_block* bds) {
    *bds = grib_block{};
    grib_image image{};
    grib_bds_plan plan{};
    status_code st = plan_bms_bds(product, params, conf, &image, bms, &plan);
    if (!status_ok(st)) return st;
    st = fill_bds_block(image, &plan, conf, bds);
    if (!status_ok(st)) free_grib_block(bms);
    return st;
}

status_code make_is(const grib_block& pds, const grib_block& gds, const grib_block& bms, uint64_t bds_length,
                    grib_block* is, grib_block* end, uint64_t* total) {
    *total = 8 + static_cast<uint64_t>(pds.size) + gds.size + bms.size + bds_length + 4;
    status_code st = allocate_block(8, is);
    if (!status_ok(st)) return st;
    st = allocate_block(4, end);
    if (!status_ok(st)) {
        free_grib_block(is);
        return st;
    }
    std::memcpy(is->bytes, "GRIB", 4);
    put_u24_be(is->bytes + 4, static_cast<uint32_t>(*total));
    is->bytes[7] = 1;
    std::memcpy(end->bytes, "7777", 4);
    return STATUS_OK;
}
