// The on-disk records at the head of every product and raw product file:
// structure_header, product_configuration, product_end and the 640-byte
// product_header that holds them, with the per-product-type views of
// product_specific_info and the color_scale layout.
//
// The records are written and read byte for byte: all integers little-endian,
// naturally aligned, no field wider than 4 bytes, so the same structs match on
// 32-bit and 64-bit hosts.  Text fields are fixed-width: blank-padded and not
// terminated unless said otherwise.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "base/ymds.h"
#include "base/ymds_record.h"

static_assert(std::endian::native == std::endian::little,
              "the product records are little-endian and read in place");

// ---------------------------------------------------------------------------
// structure_header: 12 bytes at the head of every record of the format.

struct structure_header {
    int16_t id;        // structure identifier
    int16_t version;   // format version
    int32_t size;      // size in bytes (product_header: size of the whole file)
    int16_t reserved;  // 0
    int16_t flags;     // 1 on every record written
};
static_assert(sizeof(structure_header) == 12);
static_assert(offsetof(structure_header, id) == 0);
static_assert(offsetof(structure_header, version) == 2);
static_assert(offsetof(structure_header, size) == 4);
static_assert(offsetof(structure_header, reserved) == 8);
static_assert(offsetof(structure_header, flags) == 10);

inline constexpr int16_t PRODUCT_HEADER_ID = 27;
inline constexpr int16_t PRODUCT_HEADER_VERSION = 8;
inline constexpr int16_t PRODUCT_CONFIGURATION_ID = 26;
inline constexpr int16_t PRODUCT_CONFIGURATION_VERSION = 6;
inline constexpr int16_t STRUCTURE_FLAG_WRITTEN = 1;

inline constexpr int32_t PRODUCT_HEADER_SIZE = 640;
inline constexpr int32_t PRODUCT_CONFIGURATION_SIZE = 320;
inline constexpr int32_t PRODUCT_END_SIZE = 308;

// Lengths of the fixed-width text fields.
inline constexpr std::size_t PRODUCT_NAME_LENGTH = 12;
inline constexpr std::size_t SITE_NAME_LENGTH = 16;
inline constexpr std::size_t SOURCE_NAME_LENGTH = 16;
inline constexpr std::size_t VERSION_TEXT_LENGTH = 8;
inline constexpr std::size_t ZONE_NAME_LENGTH = 8;

// Software version written into every new header.
inline constexpr char PRODUCT_SOFTWARE_VERSION[] = "8.08";

// product_configuration.flags
inline constexpr uint16_t PRODUCT_FLAG_COMPOSITE = 0x0800;  // composite_sites is valid

// ---------------------------------------------------------------------------
// product_specific_info: 40 bytes whose meaning depends on the product type.
// Offsets in the comments are from the start of the 40 bytes (add 176 for the
// product_header offset).  Bytes not named are 0.

struct ppi_info {
    int16_t elevation;  // 0: 16-bit binary angle, read in the -90..270 degree form
    uint8_t reserved[38];
};

struct rhi_info {
    uint16_t azimuth;  // 0: 16-bit binary angle, read as 0..360 degrees
    uint8_t reserved[38];
};

inline constexpr int16_t CAPPI_FLAG_PSEUDO = 0x0001;

struct cappi_info {
    uint8_t reserved0[4];
    int32_t height;  // 4: height of the lowest layer, cm; further layers every z pixel size
    int16_t flags;   // 8: CAPPI_FLAG_PSEUDO
    uint8_t reserved1[30];
};

struct xsect_info {
    uint16_t azimuth;  // 0: 16-bit binary angle
    uint8_t reserved0[10];
    int32_t x_distance;  // 12: cm, places the section relative to the radar
    int32_t y_distance;  // 16: cm
    uint8_t reserved1[20];
};

struct tops_info {
    uint8_t reserved0[4];
    int16_t threshold;  // 4: reflectivity threshold, 1/16 dBZ
    uint8_t reserved1[34];
};

inline constexpr int16_t RAIN_FLAG_GAUGE_ADJUSTED = 0x0008;

struct rain_info {  // RAIN1 and RAINN
    uint8_t reserved0[8];
    int16_t flags;       // 8: RAIN_FLAG_GAUGE_ADJUSTED
    int16_t span_hours;  // 10: RAINN accumulation span, hours
    uint8_t reserved1[28];
};

inline constexpr uint32_t VVP_FLAG_DEALIASED = 0x80000000u;

struct vvp_info {
    int32_t min_range;     // 0: cm
    int32_t max_range;     // 4: cm
    int32_t low_height;    // 8: lowest level height, cm
    int32_t high_height;   // 12: highest level height, cm
    int16_t level_count;   // 16
    uint8_t reserved0[6];
    uint32_t flags;        // 24: VVP_FLAG_DEALIASED; lower bits select the profile quantities
    uint8_t reserved1[12];
};

struct vil_info {
    uint8_t reserved0[4];
    int32_t bottom_height;  // 4: cm
    int32_t top_height;     // 8: cm
    uint8_t reserved1[28];
};

struct catch_info {
    uint8_t reserved0[4];
    int32_t span_hours;  // 4: accumulation span, hours
    uint8_t reserved1[32];
};

inline constexpr uint32_t RAW_FLAG_SINGLE_SWEEP = 0x0001;

// The data_type_mask of a raw volume is split: word 0 at 0, words 1..5 at 20.
struct raw_info {
    uint32_t mask_word0;        // 0: data_type_mask word 0
    int32_t last_bin_range;     // 4: range of the last bin, cm
    int32_t width_conversion;   // 8: 0 none, 1 8-bit to 16-bit, 2 16-bit to 8-bit
    uint32_t flags;             // 12: RAW_FLAG_SINGLE_SWEEP
    uint8_t reserved[4];
    uint32_t mask_words[5];     // 20: data_type_mask words 1..5
};

struct max_info {
    uint8_t reserved0[12];
    int32_t side_panel_width;  // 12: pixels, left out of the map extent
    uint8_t reserved1[24];
};

struct wind_info {
    uint8_t reserved0[12];
    int32_t extent;  // 12: cm
    uint8_t reserved1[24];
};

struct beam_info {  // BEAM and TDWR (TDWR: along y only)
    uint8_t reserved0[4];
    int32_t extent;  // 4: cm
    uint8_t reserved1[32];
};

struct gage_info {
    int32_t span_seconds;  // 0: accumulation span, s (3600 by default)
    int32_t gauge_flags;   // 4
    uint8_t reserved[32];
};

struct sri_info {
    uint8_t reserved0[16];
    int16_t surface_height;  // 16: height of the surface layer, m
    uint8_t reserved1[22];
};

union product_specific_info {
    uint8_t bytes[40];
    ppi_info ppi;
    rhi_info rhi;
    cappi_info cappi;
    xsect_info xsect;
    tops_info tops;
    rain_info rain;
    vvp_info vvp;
    vil_info vil;
    catch_info catchment;
    raw_info raw;
    max_info max;
    wind_info wind;
    beam_info beam;
    gage_info gage;
    sri_info sri;
};
static_assert(sizeof(product_specific_info) == 40);
static_assert(sizeof(ppi_info) == 40 && offsetof(ppi_info, elevation) == 0);
static_assert(sizeof(rhi_info) == 40 && offsetof(rhi_info, azimuth) == 0);
static_assert(sizeof(cappi_info) == 40);
static_assert(offsetof(cappi_info, height) == 4);
static_assert(offsetof(cappi_info, flags) == 8);
static_assert(sizeof(xsect_info) == 40);
static_assert(offsetof(xsect_info, azimuth) == 0);
static_assert(offsetof(xsect_info, x_distance) == 12);
static_assert(offsetof(xsect_info, y_distance) == 16);
static_assert(sizeof(tops_info) == 40 && offsetof(tops_info, threshold) == 4);
static_assert(sizeof(rain_info) == 40);
static_assert(offsetof(rain_info, flags) == 8);
static_assert(offsetof(rain_info, span_hours) == 10);
static_assert(sizeof(vvp_info) == 40);
static_assert(offsetof(vvp_info, min_range) == 0);
static_assert(offsetof(vvp_info, max_range) == 4);
static_assert(offsetof(vvp_info, low_height) == 8);
static_assert(offsetof(vvp_info, high_height) == 12);
static_assert(offsetof(vvp_info, level_count) == 16);
static_assert(offsetof(vvp_info, flags) == 24);
static_assert(sizeof(vil_info) == 40);
static_assert(offsetof(vil_info, bottom_height) == 4);
static_assert(offsetof(vil_info, top_height) == 8);
static_assert(sizeof(catch_info) == 40 && offsetof(catch_info, span_hours) == 4);
static_assert(sizeof(raw_info) == 40);
static_assert(offsetof(raw_info, mask_word0) == 0);
static_assert(offsetof(raw_info, last_bin_range) == 4);
static_assert(offsetof(raw_info, width_conversion) == 8);
static_assert(offsetof(raw_info, flags) == 12);
static_assert(offsetof(raw_info, mask_words) == 20);
static_assert(sizeof(max_info) == 40 && offsetof(max_info, side_panel_width) == 12);
static_assert(sizeof(wind_info) == 40 && offsetof(wind_info, extent) == 12);
static_assert(sizeof(beam_info) == 40 && offsetof(beam_info, extent) == 4);
static_assert(sizeof(gage_info) == 40);
static_assert(offsetof(gage_info, span_seconds) == 0);
static_assert(offsetof(gage_info, gauge_flags) == 4);
static_assert(sizeof(sri_info) == 40 && offsetof(sri_info, surface_height) == 16);

// ---------------------------------------------------------------------------
// color_scale: 48 bytes inside product_configuration.

inline constexpr int32_t COLOR_SCALE_EXPLICIT_LEVELS = 0x0100;  // levels are data codes
inline constexpr int32_t COLOR_SCALE_TOP_OPEN = 0x0400;
inline constexpr int32_t COLOR_SCALE_BOTTOM_OPEN = 0x0800;
inline constexpr int COLOR_SCALE_MAX_LEVELS = 16;

struct color_scale {
    int32_t flags;        // COLOR_SCALE_*
    int32_t start;        // tenths of the physical unit
    int32_t step;         // tenths of the physical unit
    int16_t color_count;  // 2..16
    int16_t color_set;    // colour-set number of the colour setup
    int16_t levels[16];   // thresholds as data codes
};
static_assert(sizeof(color_scale) == 48);
static_assert(offsetof(color_scale, flags) == 0);
static_assert(offsetof(color_scale, start) == 4);
static_assert(offsetof(color_scale, step) == 8);
static_assert(offsetof(color_scale, color_count) == 12);
static_assert(offsetof(color_scale, color_set) == 14);
static_assert(offsetof(color_scale, levels) == 16);

// ---------------------------------------------------------------------------
// product_configuration: 320 bytes, bytes 12-331 of the product_header.
// Offsets in the comments are those inside the product_header.

struct product_configuration {
    structure_header header;     // 12: id 26, version 6, size 320, 0, 1
    uint16_t product_type;       // 24: 1..34
    int16_t reserved0;           // 26
    int32_t reserved1;           // 28
    ymds_time generation_time;   // 32: UTC time the header was made
    ymds_time data_time;         // 44: end of the interval the product describes
    ymds_time product_time;      // 56: nominal product time
    uint8_t reserved2[6];        // 68
    char product_name[12];       // 74: blank-padded
    char task_name[12];          // 86: blank-padded
    uint16_t flags;              // 98: PRODUCT_FLAG_*
    int32_t pixel_size_x;        // 100: cm
    int32_t pixel_size_y;        // 104: cm
    int32_t pixel_size_z;        // 108: cm
    int32_t size_x;              // 112: pixels
    int32_t size_y;              // 116: pixels
    int32_t size_z;              // 120: pixels (1 for a two-dimensional product)
    int32_t radar_x;             // 124: 1/1000 pixel
    int32_t radar_y;             // 128: 1/1000 pixel, upward from the first stored row
    int32_t radar_z;             // 132: 1/1000 pixel
    uint8_t reserved3[6];        // 136
    uint16_t data_type;          // 142: data type of the stored values
    int32_t reserved4[3];        // 144
    uint16_t source_data_type;   // 156
    uint8_t projection_type;     // 158: 0..7
    uint8_t reserved5[5];        // 159
    int32_t law_a;               // 164: a of Z = a*R^b (or Z = a*M^b), x1000
    int32_t law_b;               // 168: b of that law, x1000
    uint8_t reserved6[4];        // 172
    product_specific_info specific;  // 176
    uint8_t reserved7[12];       // 216
    int32_t ndop_base_height;    // 228: NDOP products: height of the lowest layer, cm
    uint8_t reserved8[52];       // 232
    color_scale colors;          // 284
};
static_assert(sizeof(product_configuration) == 320);
static_assert(offsetof(product_configuration, header) == 0);
static_assert(offsetof(product_configuration, product_type) == 24 - 12);
static_assert(offsetof(product_configuration, reserved0) == 26 - 12);
static_assert(offsetof(product_configuration, reserved1) == 28 - 12);
static_assert(offsetof(product_configuration, generation_time) == 32 - 12);
static_assert(offsetof(product_configuration, data_time) == 44 - 12);
static_assert(offsetof(product_configuration, product_time) == 56 - 12);
static_assert(offsetof(product_configuration, reserved2) == 68 - 12);
static_assert(offsetof(product_configuration, product_name) == 74 - 12);
static_assert(offsetof(product_configuration, task_name) == 86 - 12);
static_assert(offsetof(product_configuration, flags) == 98 - 12);
static_assert(offsetof(product_configuration, pixel_size_x) == 100 - 12);
static_assert(offsetof(product_configuration, pixel_size_y) == 104 - 12);
static_assert(offsetof(product_configuration, pixel_size_z) == 108 - 12);
static_assert(offsetof(product_configuration, size_x) == 112 - 12);
static_assert(offsetof(product_configuration, size_y) == 116 - 12);
static_assert(offsetof(product_configuration, size_z) == 120 - 12);
static_assert(offsetof(product_configuration, radar_x) == 124 - 12);
static_assert(offsetof(product_configuration, radar_y) == 128 - 12);
static_assert(offsetof(product_configuration, radar_z) == 132 - 12);
static_assert(offsetof(product_configuration, reserved3) == 136 - 12);
static_assert(offsetof(product_configuration, data_type) == 142 - 12);
static_assert(offsetof(product_configuration, reserved4) == 144 - 12);
static_assert(offsetof(product_configuration, source_data_type) == 156 - 12);
static_assert(offsetof(product_configuration, projection_type) == 158 - 12);
static_assert(offsetof(product_configuration, reserved5) == 159 - 12);
static_assert(offsetof(product_configuration, law_a) == 164 - 12);
static_assert(offsetof(product_configuration, law_b) == 168 - 12);
static_assert(offsetof(product_configuration, reserved6) == 172 - 12);
static_assert(offsetof(product_configuration, specific) == 176 - 12);
static_assert(offsetof(product_configuration, reserved7) == 216 - 12);
static_assert(offsetof(product_configuration, ndop_base_height) == 228 - 12);
static_assert(offsetof(product_configuration, reserved8) == 232 - 12);
static_assert(offsetof(product_configuration, colors) == 284 - 12);

// ---------------------------------------------------------------------------
// product_end: 308 bytes, bytes 332-639 of the product_header.
// Offsets in the comments are those inside the product_header.

struct product_end {
    char source_name[16];        // 332: producing program, blank-padded
    char software_version[8];    // 348: "8.08", NUL-filled
    char ingest_version[8];      // 356: "8.08", or the ingest's version text
    ymds_time volume_time;       // 364: start of the radar volume
    uint8_t reserved0[28];       // 376
    int16_t local_zone;          // 404: site's local zone, minutes west of UTC
    char site_name[16];          // 406
    char site_name2[16];         // 422: second copy, the one exporters look up
    int16_t record_zone;         // 438: zone of the recorded times, minutes west; UTC = time + this
    int32_t latitude;            // 440: site latitude, 32-bit binary angle
    int32_t longitude;           // 444: site longitude, 32-bit binary angle
    int16_t ground_height;       // 448: m
    int16_t antenna_height;      // 450: above ground, m
    int32_t prf;                 // 452: Hz
    int32_t pulse_width;         // 456: 1/100 microsecond
    uint16_t copy_460;           // 460: copied from the ingest header, read by no program
    uint16_t prf_ratio_code;     // 462: 0..3
    int16_t samples;             // 464: pulses per ray
    char copy_466[12];           // 466: 12 blanks, or copied from the ingest header
    int16_t copy_478;            // 478: copied from the ingest header, read by no program
    int32_t wavelength;          // 480: 1/100 cm
    int32_t last_bin_range;      // 484: cm
    int32_t first_bin_range;     // 488: cm
    int32_t last_bin_range2;     // 492: cm
    int32_t output_bins;         // 496
    uint8_t reserved1[2];        // 500
    int16_t time_range_word;     // 502: 1
    int16_t polarization_mode;   // 504: 2 halves the Nyquist velocity
    uint8_t reserved2[54];       // 506
    int32_t ingest_flags;        // 560: flag word of the ingest header
    uint32_t composite_sites;    // 564: bit n = site n contributed
    int16_t copy_568;            // 568: copied from the ingest header, read by no program
    int16_t copy_570;            // 570: copied from the ingest header, read by no program
    int32_t projection_latitude;   // 572: reference latitude, 32-bit binary angle
    int32_t projection_longitude;  // 576: reference longitude, 32-bit binary angle
    int16_t zero_580;            // 580: 0
    uint8_t reserved3[32];       // 582
    int16_t copy_614;            // 614: copied from the ingest header, read by no program
    int16_t radar_height;        // 616: above the product's base height, m
    int16_t gauge_count;         // 618: gauge records following a gauge product
    uint8_t reserved4[4];        // 620
    char zone_name[8];           // 624: name of the local time zone
    uint8_t reserved5[8];        // 632
};
static_assert(sizeof(product_end) == 308);
static_assert(offsetof(product_end, source_name) == 332 - 332);
static_assert(offsetof(product_end, software_version) == 348 - 332);
static_assert(offsetof(product_end, ingest_version) == 356 - 332);
static_assert(offsetof(product_end, volume_time) == 364 - 332);
static_assert(offsetof(product_end, reserved0) == 376 - 332);
static_assert(offsetof(product_end, local_zone) == 404 - 332);
static_assert(offsetof(product_end, site_name) == 406 - 332);
static_assert(offsetof(product_end, site_name2) == 422 - 332);
static_assert(offsetof(product_end, record_zone) == 438 - 332);
static_assert(offsetof(product_end, latitude) == 440 - 332);
static_assert(offsetof(product_end, longitude) == 444 - 332);
static_assert(offsetof(product_end, ground_height) == 448 - 332);
static_assert(offsetof(product_end, antenna_height) == 450 - 332);
static_assert(offsetof(product_end, prf) == 452 - 332);
static_assert(offsetof(product_end, pulse_width) == 456 - 332);
static_assert(offsetof(product_end, copy_460) == 460 - 332);
static_assert(offsetof(product_end, prf_ratio_code) == 462 - 332);
static_assert(offsetof(product_end, samples) == 464 - 332);
static_assert(offsetof(product_end, copy_466) == 466 - 332);
static_assert(offsetof(product_end, copy_478) == 478 - 332);
static_assert(offsetof(product_end, wavelength) == 480 - 332);
static_assert(offsetof(product_end, last_bin_range) == 484 - 332);
static_assert(offsetof(product_end, first_bin_range) == 488 - 332);
static_assert(offsetof(product_end, last_bin_range2) == 492 - 332);
static_assert(offsetof(product_end, output_bins) == 496 - 332);
static_assert(offsetof(product_end, reserved1) == 500 - 332);
static_assert(offsetof(product_end, time_range_word) == 502 - 332);
static_assert(offsetof(product_end, polarization_mode) == 504 - 332);
static_assert(offsetof(product_end, reserved2) == 506 - 332);
static_assert(offsetof(product_end, ingest_flags) == 560 - 332);
static_assert(offsetof(product_end, composite_sites) == 564 - 332);
static_assert(offsetof(product_end, copy_568) == 568 - 332);
static_assert(offsetof(product_end, copy_570) == 570 - 332);
static_assert(offsetof(product_end, projection_latitude) == 572 - 332);
static_assert(offsetof(product_end, projection_longitude) == 576 - 332);
static_assert(offsetof(product_end, zero_580) == 580 - 332);
static_assert(offsetof(product_end, reserved3) == 582 - 332);
static_assert(offsetof(product_end, copy_614) == 614 - 332);
static_assert(offsetof(product_end, radar_height) == 616 - 332);
static_assert(offsetof(product_end, gauge_count) == 618 - 332);
static_assert(offsetof(product_end, reserved4) == 620 - 332);
static_assert(offsetof(product_end, zone_name) == 624 - 332);
static_assert(offsetof(product_end, reserved5) == 632 - 332);

// ---------------------------------------------------------------------------
// product_header: 640 bytes at the start of every product and raw product.
// header.size is the size of the whole file (640 + data bytes for a product).

struct product_header {
    structure_header header;        // 0: id 27, version 8, file size, 0, 1
    product_configuration config;   // 12
    product_end end;                // 332
};
static_assert(sizeof(product_header) == 640);
static_assert(offsetof(product_header, header) == 0);
static_assert(offsetof(product_header, config) == 12);
static_assert(offsetof(product_header, end) == 332);
static_assert(alignof(product_header) == 4);

// ---------------------------------------------------------------------------
// gauge_record: 40 bytes, one per rain gauge, following the header of a GAGE
// product; the header's gauge_count (618) gives their number and its size
// field is 640 + 40 x count.  gageimport writes the records; gageadjust
// rewrites each correction code in place.
//
// The two codes are declared int16 in the format but hold 16-bit data codes
// (R and dBZ2 codes run above 32767), so they are kept as bit patterns:
// GAUGE_CODE_NONE (0xFFFF) is the format's -1.

inline constexpr int32_t GAUGE_RECORD_SIZE = 40;
inline constexpr std::size_t GAUGE_NAME_SIZE = 16;  // 15 characters and a terminator
inline constexpr uint16_t GAUGE_CODE_NONE = 0xFFFF;

// gauge_record.flags
inline constexpr uint8_t GAUGE_FLAG_SKIP = 0x01;     // the gauge is on the SKIP list
inline constexpr uint8_t GAUGE_FLAG_ZR = 0x02;       // a Z/R relation was given
inline constexpr uint8_t GAUGE_FLAG_NO_RAIN = 0x04;  // no rain value was given

// gage_info.gauge_flags
inline constexpr int32_t GAUGE_HEADER_ZR = 0x1;       // some gauge gave a Z/R relation
inline constexpr int32_t GAUGE_HEADER_NO_RAIN = 0x2;  // no gauge gave a rain value

struct gauge_record {
    char name[16];             // 0: terminated, zero-filled
    int32_t latitude;          // 16: 32-bit binary angle
    int32_t longitude;         // 20: 32-bit binary angle
    uint16_t rain_code;        // 24: rain rate, mm/h, as an R code; GAUGE_CODE_NONE without rain
    uint16_t correction_code;  // 26: 0 when imported; the correction in dB as a dBZ2 code, or GAUGE_CODE_NONE
    uint8_t quality;           // 28: 0..10
    uint8_t flags;             // 29: GAUGE_FLAG_*
    int16_t zr_a;              // 30: Z/R coefficient a x 10
    int16_t zr_b;              // 32: Z/R exponent b x 1000
    uint8_t reserved[6];       // 34: zero
};

static_assert(sizeof(gauge_record) == GAUGE_RECORD_SIZE);
static_assert(offsetof(gauge_record, name) == 0);
static_assert(offsetof(gauge_record, latitude) == 16);
static_assert(offsetof(gauge_record, longitude) == 20);
static_assert(offsetof(gauge_record, rain_code) == 24);
static_assert(offsetof(gauge_record, correction_code) == 26);
static_assert(offsetof(gauge_record, quality) == 28);
static_assert(offsetof(gauge_record, flags) == 29);
static_assert(offsetof(gauge_record, zr_a) == 30);
static_assert(offsetof(gauge_record, zr_b) == 32);
static_assert(offsetof(gauge_record, reserved) == 34);

// ---------------------------------------------------------------------------
// Routines.

// Flags of header_time_to_zone and time_to_zone.
inline constexpr int32_t ZONE_CONVERT = 0x100;  // convert the time
inline constexpr int32_t ZONE_TO_UTC = 0x080;   // to UTC (set) or to local time (clear)

// Fills a new product_configuration: zeroed, structure header 26/6/320/0/1,
// data and nominal times from time (when not null), generation time = now
// (UTC), product and task names from name (terminated text, cut to 12
// characters and blank-padded).
void init_product_configuration(product_configuration* config, const ymds_time* time, const char* name);

// Fills a new product_header for an importer.  full may be null.  site_name
// and source_name are 16-character fields; a shorter terminated text is
// blank-padded, nothing past its terminator or past 16 characters is read.
// product_name is a terminated text.  The caller then sets the product type,
// sizes, data types, projection, specific information, colour scale and the
// size field (640 + data bytes).
void init_product_header(product_header* header, const ymds_time_full* full, const char* site_name,
                         const char* source_name, const char* product_name);

// Copies the data time (44) of header to out, converted per flags
// (ZONE_CONVERT, ZONE_TO_UTC).  label (ZONE_LABEL_SIZE bytes) receives the
// zone label of the result; minutes the minutes that were added.
void header_time_to_zone(ymds_time* out, char* label, int16_t* minutes, int32_t flags,
                         const product_header* header);

// The same for any time with zone minutes west of UTC standing for both
// zones of a header; no label.
void time_to_zone(ymds_time* out, int16_t* minutes, int32_t flags, const ymds_time* in, int16_t zone);

// A recorded time moved into UTC by the zone of the recorded times (minutes
// west of UTC: UTC = recorded + zone).  The copy is flagged UTC before it is
// moved, so the move is plain calendar arithmetic and the process's own zone
// and its daylight-saving changes never enter it.
ymds_time recorded_time_to_utc(const ymds_time& recorded, int zone_minutes_west);
