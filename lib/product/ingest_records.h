// The on-disk records of one radar volume: the 4884-byte ingest_header with
// its ingest_configuration, task_configuration and ingest_parameter_block,
// the ingest_sweep_header and ray_header of an ingest data file, and the
// raw_record_header that leads every data record of a raw product.
//
// All records are little-endian, naturally aligned and read in place.  Every
// byte not named by a field is zero: builders start from a zero-filled record.
// Field names that carry an offset (copy_298, word_454, ...) are values that
// are only carried through; the comment says where they go.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "base/ymds_record.h"
#include "product/data_type_mask.h"
#include "product/product_records.h"

static_assert(std::endian::native == std::endian::little, "the ingest records are little-endian and read in place");

// ---------------------------------------------------------------------------
// Identifiers, versions and sizes.

inline constexpr int16_t INGEST_HEADER_ID = 23;
inline constexpr int16_t INGEST_HEADER_VERSION = 4;
inline constexpr int32_t INGEST_HEADER_SIZE = 4884;
inline constexpr int32_t INGEST_CONFIGURATION_SIZE = 480;
inline constexpr int16_t TASK_CONFIGURATION_ID = 22;
inline constexpr int16_t TASK_CONFIGURATION_VERSION = 5;
inline constexpr int32_t TASK_CONFIGURATION_SIZE = 2612;
inline constexpr int32_t INGEST_PARAMETER_BLOCK_SIZE = 128;
inline constexpr int16_t INGEST_SWEEP_HEADER_ID = 24;
inline constexpr int16_t INGEST_SWEEP_HEADER_VERSION = 3;
inline constexpr int32_t INGEST_SWEEP_HEADER_SIZE = 76;
inline constexpr int32_t RAY_HEADER_SIZE = 12;

// The task holds the fixed angles of at most this many sweeps.
inline constexpr int INGEST_MAX_SWEEPS = 40;

// task_configuration.scan_mode
inline constexpr int16_t SCAN_MODE_RHI = 2;
inline constexpr int16_t SCAN_MODE_PPI = 4;  // full circle

// Raw product file layout: records of 6144 bytes; record 0 the
// product_header, record 1 the ingest_header, then data records of a
// raw_record_header and 6132 bytes of payload.
inline constexpr int32_t RAW_RECORD_SIZE = 6144;
inline constexpr int32_t RAW_RECORD_HEADER_SIZE = 12;
inline constexpr int32_t RAW_PAYLOAD_SIZE = RAW_RECORD_SIZE - RAW_RECORD_HEADER_SIZE;  // 6132
inline constexpr int16_t RAW_FIRST_DATA_RECORD = 2;
// The longest ray (ray_header and bins) the raw writer codes: 6156 bytes.
inline constexpr int32_t RAW_MAX_RAY_BYTES = 6156;

// ---------------------------------------------------------------------------
// ingest_configuration: 480 bytes at ingest_header offset 12.

struct ingest_configuration {
    uint8_t reserved0[80];        // 0
    int16_t ingest_file_count;    // 80: set by the raw writer (sweep headers copied)
    int16_t reserved1;            // 82
    int32_t ingest_total_size;    // 84: set by the raw writer (sum of sweep-header size words)
    ymds_time volume_time;        // 88: volume start time
    uint8_t reserved2[12];        // 100
    int16_t ray_header_size;      // 112: 12
    int16_t zero_114;             // 114: 0
    int16_t task_config_size;     // 116: 2612
    uint8_t reserved3[6];         // 118
    char software_version[8];     // 124: "8.08", NUL-filled
    char site_name_copy[16];      // 132: copy of site_name
    int16_t site_zone;            // 148: site time zone, minutes west of UTC
    char site_name[16];           // 150: blank-padded
    int16_t record_zone;          // 166: zone of the recorded times, minutes west; 0 = UTC
    uint32_t latitude;            // 168: 32-bit binary angle
    uint32_t longitude;           // 172: 32-bit binary angle
    int16_t ground_height;        // 176: m
    int16_t antenna_height;       // 178: above ground, m
    int16_t rays_per_360;         // 180: N
    int16_t first_ray_index;      // 182
    int16_t rays_per_sweep;       // 184: R, the length of each pointer table
    int16_t parameter_block_size; // 186: 128
    int32_t altitude_cm;          // 188
    uint8_t reserved4[24];        // 192
    int32_t ingest_flags;         // 216: -> product_header 560
    int16_t word_220;             // 220: -> product_header 614
    uint8_t reserved5[2];         // 222
    char zone_name[8];            // 224: 7 characters and a NUL
    uint8_t reserved6[248];       // 232
};
static_assert(sizeof(ingest_configuration) == 480);
static_assert(offsetof(ingest_configuration, ingest_file_count) == 80);
static_assert(offsetof(ingest_configuration, reserved1) == 82);
static_assert(offsetof(ingest_configuration, ingest_total_size) == 84);
static_assert(offsetof(ingest_configuration, volume_time) == 88);
static_assert(offsetof(ingest_configuration, reserved2) == 100);
static_assert(offsetof(ingest_configuration, ray_header_size) == 112);
static_assert(offsetof(ingest_configuration, zero_114) == 114);
static_assert(offsetof(ingest_configuration, task_config_size) == 116);
static_assert(offsetof(ingest_configuration, reserved3) == 118);
static_assert(offsetof(ingest_configuration, software_version) == 124);
static_assert(offsetof(ingest_configuration, site_name_copy) == 132);
static_assert(offsetof(ingest_configuration, site_zone) == 148);
static_assert(offsetof(ingest_configuration, site_name) == 150);
static_assert(offsetof(ingest_configuration, record_zone) == 166);
static_assert(offsetof(ingest_configuration, latitude) == 168);
static_assert(offsetof(ingest_configuration, longitude) == 172);
static_assert(offsetof(ingest_configuration, ground_height) == 176);
static_assert(offsetof(ingest_configuration, antenna_height) == 178);
static_assert(offsetof(ingest_configuration, rays_per_360) == 180);
static_assert(offsetof(ingest_configuration, first_ray_index) == 182);
static_assert(offsetof(ingest_configuration, rays_per_sweep) == 184);
static_assert(offsetof(ingest_configuration, parameter_block_size) == 186);
static_assert(offsetof(ingest_configuration, altitude_cm) == 188);
static_assert(offsetof(ingest_configuration, reserved4) == 192);
static_assert(offsetof(ingest_configuration, ingest_flags) == 216);
static_assert(offsetof(ingest_configuration, word_220) == 220);
static_assert(offsetof(ingest_configuration, reserved5) == 222);
static_assert(offsetof(ingest_configuration, zone_name) == 224);
static_assert(offsetof(ingest_configuration, reserved6) == 232);

// ---------------------------------------------------------------------------
// task_configuration: 2612 bytes at ingest_header offset 492.  Its structure
// header carries flags 0 (22, 5, 2612, 0, 0).

inline constexpr int16_t TASK_FLAG_P19 = 0x0001;  // flag_bits: bit 0
inline constexpr int16_t TASK_FLAG_P20 = 0x0004;  // flag_bits: bit 2

struct task_configuration {
    structure_header header;      // 0: 22, 5, 2612, 0, 0
    uint8_t reserved0[120];       // 12
    int16_t zero_132;             // 132: written 0
    uint16_t copy_134;            // 134: -> product_header 460
    data_type_mask data_types;    // 136: the volume's recorded data types
    uint8_t reserved1[108];       // 160
    int32_t prf;                  // 268: Hz
    int32_t pulse_width;          // 272: 1/100 microsecond
    int16_t prf_ratio_code;       // 276: 0 single PRF, 1..3 dual-PRF ratios
    uint8_t reserved2[4];         // 278
    int16_t samples;              // 282: per ray
    uint8_t reserved3[2];         // 284
    char copy_286[12];            // 286: -> product_header 466
    uint8_t copy_298;             // 298: -> product_header 478 (widened)
    uint8_t copy_299;             // 299: -> product_header 568 (widened)
    uint8_t reserved4[2];         // 300
    int16_t pulse_width_code;     // 302: read by archive2export as a pulse-width code
    int16_t copy_304;             // 304: -> product_header 570
    uint8_t reserved5[148];       // 306
    int16_t word_454;             // 454
    int16_t word_456;             // 456
    int16_t word_458;             // 458
    uint8_t reserved6[10];        // 460
    int16_t calibration;          // 470: calibration value x 16
    int16_t constants[5];         // 472
    uint8_t reserved7[6];         // 482
    int16_t flag_bits;            // 488: TASK_FLAG_*
    uint8_t reserved8[282];       // 490
    int32_t first_bin_range;      // 772: cm
    int32_t last_bin_range;       // 776: cm
    int16_t input_bins;           // 780
    int16_t output_bins;          // 782
    int32_t input_bin_step;       // 784: cm
    int32_t output_bin_step;      // 788: cm
    uint8_t reserved9[2];         // 792
    int16_t word_794;             // 794
    uint8_t reserved10[136];      // 796
    int16_t scan_mode;            // 932: SCAN_MODE_*
    int16_t angular_resolution;   // 934: 1/1000 degree
    int16_t antenna_speed;        // 936: 16-bit binary angle per second
    int16_t sweep_count;          // 938
    int16_t rhi_lower_limit;      // 940: 16-bit binary angle
    int16_t rhi_upper_limit;      // 942: 16-bit binary angle
    int16_t fixed_angles[40];     // 944: 16-bit binary angles, sweep 1 first
    uint8_t reserved11[228];      // 1024
    int32_t wavelength;           // 1252: 1/100 cm
    uint8_t reserved12[22];       // 1256
    int16_t nyquist_mode;         // 1278: 2 halves the Nyquist velocity
    int32_t last_bin_range2;      // 1280: cm, = last_bin_range
    uint8_t reserved13[32];       // 1284
    uint32_t horizontal_beam_width;  // 1316: 32-bit binary angle
    uint32_t vertical_beam_width;    // 1320: 32-bit binary angle
    uint8_t reserved14[252];      // 1324
    char task_name[12];           // 1576: blank-padded
    char task_description[88];    // 1588: NUL-terminated, up to offset 1675
    ymds_time volume_time;        // 1676: copy of ingest_configuration.volume_time
    uint8_t reserved15[924];      // 1688
};
static_assert(sizeof(task_configuration) == 2612);
static_assert(offsetof(task_configuration, header) == 0);
static_assert(offsetof(task_configuration, reserved0) == 12);
static_assert(offsetof(task_configuration, zero_132) == 132);
static_assert(offsetof(task_configuration, copy_134) == 134);
static_assert(offsetof(task_configuration, data_types) == 136);
static_assert(sizeof(data_type_mask) == 24);
static_assert(offsetof(task_configuration, reserved1) == 160);
static_assert(offsetof(task_configuration, prf) == 268);
static_assert(offsetof(task_configuration, pulse_width) == 272);
static_assert(offsetof(task_configuration, prf_ratio_code) == 276);
static_assert(offsetof(task_configuration, reserved2) == 278);
static_assert(offsetof(task_configuration, samples) == 282);
static_assert(offsetof(task_configuration, reserved3) == 284);
static_assert(offsetof(task_configuration, copy_286) == 286);
static_assert(offsetof(task_configuration, copy_298) == 298);
static_assert(offsetof(task_configuration, copy_299) == 299);
static_assert(offsetof(task_configuration, reserved4) == 300);
static_assert(offsetof(task_configuration, pulse_width_code) == 302);
static_assert(offsetof(task_configuration, copy_304) == 304);
static_assert(offsetof(task_configuration, reserved5) == 306);
static_assert(offsetof(task_configuration, word_454) == 454);
static_assert(offsetof(task_configuration, word_456) == 456);
static_assert(offsetof(task_configuration, word_458) == 458);
static_assert(offsetof(task_configuration, reserved6) == 460);
static_assert(offsetof(task_configuration, calibration) == 470);
static_assert(offsetof(task_configuration, constants) == 472);
static_assert(offsetof(task_configuration, reserved7) == 482);
static_assert(offsetof(task_configuration, flag_bits) == 488);
static_assert(offsetof(task_configuration, reserved8) == 490);
static_assert(offsetof(task_configuration, first_bin_range) == 772);
static_assert(offsetof(task_configuration, last_bin_range) == 776);
static_assert(offsetof(task_configuration, input_bins) == 780);
static_assert(offsetof(task_configuration, output_bins) == 782);
static_assert(offsetof(task_configuration, input_bin_step) == 784);
static_assert(offsetof(task_configuration, output_bin_step) == 788);
static_assert(offsetof(task_configuration, reserved9) == 792);
static_assert(offsetof(task_configuration, word_794) == 794);
static_assert(offsetof(task_configuration, reserved10) == 796);
static_assert(offsetof(task_configuration, scan_mode) == 932);
static_assert(offsetof(task_configuration, angular_resolution) == 934);
static_assert(offsetof(task_configuration, antenna_speed) == 936);
static_assert(offsetof(task_configuration, sweep_count) == 938);
static_assert(offsetof(task_configuration, rhi_lower_limit) == 940);
static_assert(offsetof(task_configuration, rhi_upper_limit) == 942);
static_assert(offsetof(task_configuration, fixed_angles) == 944);
static_assert(offsetof(task_configuration, reserved11) == 1024);
static_assert(offsetof(task_configuration, wavelength) == 1252);
static_assert(offsetof(task_configuration, reserved12) == 1256);
static_assert(offsetof(task_configuration, nyquist_mode) == 1278);
static_assert(offsetof(task_configuration, last_bin_range2) == 1280);
static_assert(offsetof(task_configuration, reserved13) == 1284);
static_assert(offsetof(task_configuration, horizontal_beam_width) == 1316);
static_assert(offsetof(task_configuration, vertical_beam_width) == 1320);
static_assert(offsetof(task_configuration, reserved14) == 1324);
static_assert(offsetof(task_configuration, task_name) == 1576);
static_assert(offsetof(task_configuration, task_description) == 1588);
static_assert(offsetof(task_configuration, volume_time) == 1676);
static_assert(offsetof(task_configuration, reserved15) == 1688);

// ---------------------------------------------------------------------------
// ingest_parameter_block: 128 bytes at ingest_header offset 3836.

struct ingest_parameter_block {
    uint8_t reserved0[72];  // 0
    int16_t calibration;    // 72: calibration value x 16 (= task_configuration.calibration)
    uint8_t reserved1[54];  // 74
};
static_assert(sizeof(ingest_parameter_block) == 128);
static_assert(offsetof(ingest_parameter_block, calibration) == 72);
static_assert(offsetof(ingest_parameter_block, reserved1) == 74);

// ---------------------------------------------------------------------------
// ingest_header: 4884 bytes, the description of one radar volume; record 1
// of every raw product file.

struct ingest_header {
    structure_header header;           // 0: 23, 4, 4884, 0, 1
    ingest_configuration config;       // 12
    task_configuration task;           // 492
    uint8_t reserved0[732];            // 3104
    ingest_parameter_block parameters; // 3836
    uint8_t reserved1[920];            // 3964
};
static_assert(sizeof(ingest_header) == 4884);
static_assert(offsetof(ingest_header, header) == 0);
static_assert(offsetof(ingest_header, config) == 12);
static_assert(offsetof(ingest_header, task) == 492);
static_assert(offsetof(ingest_header, reserved0) == 3104);
static_assert(offsetof(ingest_header, parameters) == 3836);
static_assert(offsetof(ingest_header, reserved1) == 3964);
static_assert(alignof(ingest_header) == 4);

// ---------------------------------------------------------------------------
// Ingest data file (one sweep of one data type):
//   0          ingest_sweep_header
//   76         R int32 ray pointers: 1 + the ray's byte offset in the ray
//              area, 0 for a slot without a ray
//   76 + 4R    ray area: ray_header and bins, padded to an even length

struct ingest_sweep_header {
    structure_header header;  // 0: 24, 3, size, 0, 1 (size 76 while filling, then in use)
    ymds_time start_time;     // 12: sweep start time
    int16_t sweep_number;     // 24: from 1
    int16_t rays_per_360;     // 26
    int16_t first_ray_index;  // 28
    int16_t rays_per_sweep;   // 30: R, the pointer-table length
    int16_t rays_stored;      // 32
    int16_t fixed_angle;      // 34: 16-bit binary angle
    int16_t bits_per_bin;     // 36: 8 (16 after a width conversion)
    uint16_t data_type;       // 38
    uint8_t reserved[36];     // 40
};
static_assert(sizeof(ingest_sweep_header) == 76);
static_assert(offsetof(ingest_sweep_header, header) == 0);
static_assert(offsetof(ingest_sweep_header, start_time) == 12);
static_assert(offsetof(ingest_sweep_header, sweep_number) == 24);
static_assert(offsetof(ingest_sweep_header, rays_per_360) == 26);
static_assert(offsetof(ingest_sweep_header, first_ray_index) == 28);
static_assert(offsetof(ingest_sweep_header, rays_per_sweep) == 30);
static_assert(offsetof(ingest_sweep_header, rays_stored) == 32);
static_assert(offsetof(ingest_sweep_header, fixed_angle) == 34);
static_assert(offsetof(ingest_sweep_header, bits_per_bin) == 36);
static_assert(offsetof(ingest_sweep_header, data_type) == 38);
static_assert(offsetof(ingest_sweep_header, reserved) == 40);

struct ray_header {
    uint16_t start_azimuth;    // 0: 16-bit binary angle
    uint16_t start_elevation;  // 2
    uint16_t end_azimuth;      // 4
    uint16_t end_elevation;    // 6
    int16_t bins;              // 8: number of bins that follow
    uint16_t time;             // 10: seconds after the sweep start time
};
static_assert(sizeof(ray_header) == 12);
static_assert(offsetof(ray_header, start_azimuth) == 0);
static_assert(offsetof(ray_header, start_elevation) == 2);
static_assert(offsetof(ray_header, end_azimuth) == 4);
static_assert(offsetof(ray_header, end_elevation) == 6);
static_assert(offsetof(ray_header, bins) == 8);
static_assert(offsetof(ray_header, time) == 10);

// ---------------------------------------------------------------------------
// raw_record_header: 12 bytes at the start of every data record of a raw
// product file.

struct raw_record_header {
    int16_t record_number;     // 0: the record's index in the file, from 2
    int16_t sweep_number;      // 2: from 1
    int16_t first_item_offset; // 4: from the record start, header included; 0 when no item begins here
    int16_t first_item_index;  // 6: 0 for the sweep headers, then the count of ray items before it
    uint8_t zero[4];           // 8
};
static_assert(sizeof(raw_record_header) == 12);
static_assert(offsetof(raw_record_header, record_number) == 0);
static_assert(offsetof(raw_record_header, sweep_number) == 2);
static_assert(offsetof(raw_record_header, first_item_offset) == 4);
static_assert(offsetof(raw_record_header, first_item_index) == 6);
static_assert(offsetof(raw_record_header, zero) == 8);
