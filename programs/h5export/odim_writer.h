// The ODIM file writer of h5export: points a filled descriptor at a
// product's image data (or extracts a vertical wind profile), then writes
// the ODIM HDF5 file: the root groups "/what", "/where", "/how" and, for a
// product, "/image1" or "profile1".
//
// The file is written under a temporary name (a private directory beside
// the output path) and renamed over the output path only when it is
// complete; every way out of the program, signals and library exits
// included, removes the temporary file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/status.h"
#include "h5export_conf.h"
#include "odim_descriptor.h"

// One level of a vertical wind profile (VVP) product: 84 bytes, lowest
// level first, directly behind the 640-byte product header.  Codes of
// 0x7FFF mean "no value"; the data type of each code is named beside it.
struct vvp_level_record {
    int32_t wind_samples;        // 0: samples behind the wind values
    int32_t height;              // 4: cm
    int32_t reflectivity_samples;  // 8: samples behind the reflectivity values
    uint8_t reserved0[8];        // 12
    int16_t ff;                  // 20: horizontal wind speed (Speed)
    int16_t ff_dev;              // 22: (Speed)
    int16_t dd;                  // 24: wind direction (Direct)
    int16_t dd_dev;              // 26: (Direct)
    int16_t w;                   // 28: vertical velocity (Vert_V)
    int16_t w_dev;               // 30: (Vert_V)
    int16_t div;                 // 32: divergence (Diverg)
    int16_t div_dev;             // 34: (Diverg)
    uint8_t reserved1[2];        // 36
    int16_t z;                   // 38: (dBZ2)
    int16_t dbz_dev;             // 40: (dBZ2)
    int16_t def;                 // 42: deformation (Deform)
    int16_t def_dev;             // 44: (Deform)
    int16_t ad;                  // 46: axis of dilatation (Axis)
    int16_t ad_dev;              // 48: (Axis)
    int16_t dbz;                 // 50: (dBZ2)
    int16_t z_dev;               // 52: (dBZ2)
    uint8_t reserved2[30];       // 54
};
static_assert(sizeof(vvp_level_record) == 84);
static_assert(offsetof(vvp_level_record, wind_samples) == 0);
static_assert(offsetof(vvp_level_record, height) == 4);
static_assert(offsetof(vvp_level_record, reflectivity_samples) == 8);
static_assert(offsetof(vvp_level_record, reserved0) == 12);
static_assert(offsetof(vvp_level_record, ff) == 20);
static_assert(offsetof(vvp_level_record, ff_dev) == 22);
static_assert(offsetof(vvp_level_record, dd) == 24);
static_assert(offsetof(vvp_level_record, dd_dev) == 26);
static_assert(offsetof(vvp_level_record, w) == 28);
static_assert(offsetof(vvp_level_record, w_dev) == 30);
static_assert(offsetof(vvp_level_record, div) == 32);
static_assert(offsetof(vvp_level_record, div_dev) == 34);
static_assert(offsetof(vvp_level_record, reserved1) == 36);
static_assert(offsetof(vvp_level_record, z) == 38);
static_assert(offsetof(vvp_level_record, dbz_dev) == 40);
static_assert(offsetof(vvp_level_record, def) == 42);
static_assert(offsetof(vvp_level_record, def_dev) == 44);
static_assert(offsetof(vvp_level_record, ad) == 46);
static_assert(offsetof(vvp_level_record, ad_dev) == 48);
static_assert(offsetof(vvp_level_record, dbz) == 50);
static_assert(offsetof(vvp_level_record, z_dev) == 52);
static_assert(offsetof(vvp_level_record, reserved2) == 54);

inline constexpr int32_t VVP_LEVEL_RECORD_SIZE = 84;
inline constexpr uint16_t VVP_NO_VALUE = 0x7FFF;

// Bits of the VVP flags word (product header offset 200) that select the
// profile quantities; bit 31 marks dealiased velocities.
inline constexpr uint32_t VVP_FF = 0x00001;
inline constexpr uint32_t VVP_FF_DEV = 0x00002;
inline constexpr uint32_t VVP_DD = 0x00004;
inline constexpr uint32_t VVP_DD_DEV = 0x00008;
inline constexpr uint32_t VVP_W = 0x00010;
inline constexpr uint32_t VVP_W_DEV = 0x00020;
inline constexpr uint32_t VVP_DIV = 0x00040;
inline constexpr uint32_t VVP_DIV_DEV = 0x00080;
inline constexpr uint32_t VVP_Z = 0x00200;
inline constexpr uint32_t VVP_DBZ_DEV = 0x00400;
inline constexpr uint32_t VVP_DEF = 0x00800;
inline constexpr uint32_t VVP_DEF_DEV = 0x01000;
inline constexpr uint32_t VVP_AD = 0x02000;
inline constexpr uint32_t VVP_AD_DEV = 0x04000;
inline constexpr uint32_t VVP_DBZ = 0x08000;
inline constexpr uint32_t VVP_Z_DEV = 0x10000;

// One profile value: the physical value of the code (read as unsigned 16
// bits) of the data type, without a calibration, when the sample count is
// above 0 and the code is not 0x7FFF; otherwise the undetect value.
float vvp_value_or_undetect(int16_t code, int data_type, int32_t sample_count, float undetect);

// Fills the descriptor's profile arrays from the level records of a VVP
// product (at most ODIM_MAX_LEVELS levels); arrays of quantities whose flag
// is clear stay 0.  The caller has checked that the product holds the
// records (attach_product_data does).
void extract_vvp_profile(const uint8_t* product, odim_descriptor* descriptor);

// IMAGE, COMP and XSEC: the descriptor's image data = the product data at
// offset 640; VP: extract_vvp_profile; other objects: nothing.  Before that
// it refuses, with a logged line and 0x6B000F, a product that does not hold
// what would be read: an image whose xsize or ysize is not above 0, or
// whose product_size is below 640 + xsize x ysize x bytes per value (the
// first layer); a profile without levels, or below 640 + 84 x levels.
// Returns 1 otherwise.
status_code attach_product_data(const uint8_t* product, std::size_t product_size, odim_descriptor* descriptor,
                                const h5export_conf* conf);

// Creates the ODIM file at path and writes the root groups and, for a
// product, its data group.  Every HDF5 step is checked: a failure is logged
// with the step and the object's name, the file is closed, and the failure
// is returned (the file, a temporary one, goes with odim_output_discard or
// at exit).  Returns 1 when the file is written and closed.
status_code write_odim_file(const uint8_t* product, odim_descriptor* descriptor, const h5export_conf* conf,
                            const char* path);

// After a failed write of the ODIM file at path: the system's reason under
// the HDF5 library's failure (no space left, file too large), when there was
// one, as a status line with the output's path (the temporary file is named
// by the output it stands for).  Nothing when the failure was the library's
// own.  write_odim_file logs it after its own line.
void log_system_reason(const char* path);

// ---- The output file under a temporary name ------------------------------

// Makes a private directory (mode 0700) in the directory of output_path and
// registers the temporary file name inside it (the output's file name), which
// odim_output_temp_path then gives.  An exit handler, installed on the first
// call, removes a registered file and its directory on every exit.  A
// directory that cannot be made is logged and returned.
status_code odim_output_begin(const char* output_path, const h5export_conf* conf);
// The registered temporary file name ("" when none).
const char* odim_output_temp_path();
// Flushes the complete temporary file to disk and renames it over the
// output path (replacing an existing file), then removes the private
// directory.  A failure is logged, the temporary file removed, and the
// failure returned.
status_code odim_output_commit(const h5export_conf* conf);
// Removes the registered temporary file and its directory (nothing when none).
void odim_output_discard();
