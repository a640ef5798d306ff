// ufimport's second pass: the ingest_header of an accepted volume and one
// ingest data file per sweep and data type, each UF value turned into an
// 8-bit code by one lookup in a 65,536-entry table per data type.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/status.h"
#include "product/data_types.h"
#include "product/ingest.h"
#include "product/value_coding.h"
#include "product/uf_records.h"
#include "ufimport_scan.h"

inline constexpr int UF_LEVEL_TABLE_SIZE = 65536;

// Work area of the second pass.
struct uf_sweep_work {
    ingest_data_file files[DT_COUNT];  // the open ingest data files of the current sweep
    uint8_t* level_table[DT_COUNT];    // built on the first ray of the type (null before)
    value_calib calib;                 // from the task: PRF, ratio code, wavelength, mode word
    int32_t max_bins;                  // bins reserved per ray (the task's output bins)
    uint8_t clip_logged;
};

// The description of the volume that the shared builders turn into the
// ingest_header.
void DescribeVolume(volume_description* volume, const uf_volume_info& info);

// Creates the ingest data files of one sweep, one per data type of the
// task's mask, reserved for work->max_bins bins per ray.  A creation
// failure is reported and returned; the files made before it stay open.
status_code OpenSweepFiles(uf_sweep_work* work, const ingest_header& header, int sweep, const ymds_time& start,
                           const char* prefix);

// Sets the size words and releases the files; failures are reported, and
// the first returned.
status_code CloseSweepFiles(uf_sweep_work* work, const data_type_mask& mask);

// Start and end angles from the UF ray, the time in seconds after the
// sweep start; the caller sets the bin count.
void SetRayHeader(ray_header* ray, const uf_mandatory_header& header, const ymds_time& sweep_start);

// The pointer-table slot of a scanning angle (16-bit binary angle):
// angle x N / 65536 rounded half up, modulo N, minus the first ray index.
int RaySlot(uint16_t angle, int rays_per_360, int first_ray_index);

// table[i] = code of (int16 value i) / field_scale x d + o, with d and o
// from the first DATA entry of the type (1 and 0 without one); the missing
// value's entry is 0.
void BuildLevelTable(uint8_t* table, const value_calib& calib, int data_type, int16_t field_scale,
                     int16_t missing_value, const uf_data_mapping* data);

// out[i] = table[value i / factor] for i < bins, the values being the
// big-endian 16-bit words of a UF field's data; a zero pad byte follows an
// odd bin count.
void ReplicateBins(uint8_t* out, const uint8_t* words, const uint8_t* table, int bins, int factor);

// The second pass over the input from the source's position.  A read
// error (logged), a level table without memory, or an ingest data file that
// cannot be made or written (reported) fails it.
status_code WriteSweepFiles(uf_source* input, const char* prefix, const ingest_header& header,
                            const uf_volume_info& info);

// Gives back the level tables.
void FreeLevelTables(uf_sweep_work* work);
