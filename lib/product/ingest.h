// Building the ingest_header of a radar volume and its ingest data files.
//
// An importer fills a volume_description from its own input (the values each
// field takes are the importer's business) and hands it to BuildIngestHeader,
// which lays out the ingest_configuration, task_configuration and
// ingest_parameter_block.  It then writes one ingest data file per sweep and
// data type (OpenIngestFile, StoreIngestRay, CloseIngestFile), has the raw
// writer turn them into a raw product, and removes them (RemoveIngestFiles).
//
// Zones are minutes WEST of UTC: UTC = stored time + zone.  Source times
// given to the builders are UTC; a site whose recorded times are local
// stores local time (moved by -60 x zone seconds) with the zone in
// ingest_configuration.record_zone, a UTC site stores UTC with the YMDS_UTC
// flag and record_zone 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <sys/uio.h>

#include "base/status.h"
#include "base/ymds_record.h"
#include "product/data_type_mask.h"
#include "product/ingest_records.h"

// What an importer knows of one volume.  Start from a zero-filled record.
struct volume_description {
    // Site.
    char site_name[16];         // blank-padded
    int16_t site_zone;          // minutes west of UTC
    uint8_t site_times_utc;     // 1: the site records its times in UTC
    char zone_name[8];          // at most 7 characters, terminated
    double latitude;            // degrees, north positive
    double longitude;           // degrees, east positive
    int16_t ground_height;      // m
    int16_t antenna_height;     // m above ground
    int32_t altitude_cm;

    // Volume start time, UTC.
    ymds_time volume_time;

    // Scan.
    double angle_step;          // degrees between rays; 0 when not known
    uint8_t warn_resolution;    // log when the rays per 360 degrees are capped
    int16_t rays_per_360;       // above 0: the ray count N itself, else N follows angle_step
    int16_t scan_mode;          // SCAN_MODE_PPI or SCAN_MODE_RHI
    int16_t sweep_count;        // at most INGEST_MAX_SWEEPS are recorded
    double fixed_angles[INGEST_MAX_SWEEPS];  // degrees, sweep 1 first
    double rhi_lower;           // degrees (RHI only)
    double rhi_upper;           // degrees (RHI only)
    double antenna_speed;       // degrees per second

    // Task.
    data_type_mask data_types;
    int32_t prf;                // Hz
    int32_t pulse_width;        // 1/100 microsecond
    int16_t prf_ratio_code;     // taken as it is when nyquist_velocity is 0
    double nyquist_velocity;    // m/s; above 0: the ratio code is picked to match it
    int16_t samples;
    double calibration;         // the TASK calibration value
    double first_bin_km;        // range of the first bin
    int16_t input_bins;
    int16_t output_bins;
    int32_t input_bin_step;     // cm
    int32_t output_bin_step;    // cm
    int32_t wavelength;         // 1/100 cm
    int16_t nyquist_mode;       // 2 halves the Nyquist velocity
    double horizontal_beam_width;  // degrees
    double vertical_beam_width;    // degrees
    char task_name[12];         // blank-padded
    char task_description[88];  // terminated

    // Values carried from other sources into the task as they are.
    uint8_t copy_298;
    int16_t word_454;
    int16_t word_456;
    int16_t word_458;
    int16_t constants[5];
    int16_t flag_bits;
    int16_t word_794;
};

// The builders' own messages (the resolution warning, the empty-mask error)
// go to this routine; without one they go to standard error.
using ingest_log_fn = void (*)(const char* text);
void SetIngestLogHook(ingest_log_fn log);

// Zero-fills the header, writes its structure header (23, 4, 4884, 0, 1),
// builds the three parts and copies the volume time into the task.  The
// result of BuildTaskConfig is not looked at: returns 1.
status_code BuildIngestHeader(ingest_header* header, const volume_description& volume);
status_code BuildIngestConfig(ingest_configuration* config, const volume_description& volume);
// ST_GENERAL_FAILURE after logging "ERROR: No valid data types in volume.\n"
// when the volume has no data type (only the structure header is written).
status_code BuildTaskConfig(task_configuration* task, const volume_description& volume);
status_code BuildParameterBlock(ingest_parameter_block* block, const volume_description& volume);

// Rays per 360 degrees for an angular step in degrees: 360 for a step of 0,
// else floor(360 / step + 0.5) capped at 1024 (*capped set when it was).
int16_t RaysPer360(double step, bool* capped);

// The stored form of a UTC source time: unchanged with YMDS_UTC for a UTC
// site, else moved by -60 x zone seconds without YMDS_UTC.
void ApplyIngestTimeRule(ymds_time* time, int16_t zone, bool site_times_utc);

// The PRF-ratio code 0..3 whose unfolded Nyquist velocity lies nearest the
// given one; the lowest code wins ties.
int16_t PickPrfRatioCode(int32_t prf, int32_t wavelength, int16_t nyquist_mode, double nyquist_velocity);

// ---------------------------------------------------------------------------
// Ingest data files.

// Size of a name buffer for IngestFileName.
inline constexpr std::size_t INGEST_NAME_SIZE = 4096;

// prefix followed by the sweep number in two digits and the data type's
// short name.  Returns false when it does not fit in size bytes.
bool IngestFileName(char* name, std::size_t size, const char* prefix, int sweep, int data_type);

// How an ingest data file holds the rays stored in it.
enum ingest_ray_storage : int32_t {
    // Copied into a block of the whole file, written out at the close.
    INGEST_RAYS_COPIED = 0,
    // Not copied: each ray's bins are written from where the caller keeps
    // them, with its ray header, by one gathered write at the close.  The
    // bins must stay in place and unchanged until CloseIngestFile.  Only the
    // sweep header, the pointer table and the ray headers take memory, so no
    // fresh block of the file's size is touched.
    INGEST_RAYS_BY_REFERENCE = 1,
};

// One open ingest data file.
struct ingest_data_file {
    void* address;            // the block: the whole file, or (by reference) its head (null when not open)
    int32_t size;             // the file's reserved length
    int32_t fd;               // its descriptor number
    int32_t rays_per_sweep;   // R, the pointer-table length
    int32_t area_size;        // bytes of the ray area
    int32_t write_position;   // bytes of the ray area in use
    int32_t storage;          // an ingest_ray_storage
    int32_t pieces;           // by reference: the pieces of the gathered write so far
};

// The reserved length of a file for R rays of at most max_bins 8-bit bins:
// R x (B + (B & 1) + 16) + 76.
int64_t IngestFileLength(int32_t rays_per_sweep, int32_t max_bins);

// Creates the file exclusively at its reserved length and writes its sweep
// header (24, 3, 76, 0, 1; start time as stored; N, F and R from the
// configuration; the sweep's fixed angle from the task; 8 bits per bin).
// max_bins is the longest ray the caller will store (at least the task's
// output bins are reserved).  A creation failure is returned and leaves the
// file closed.
status_code OpenIngestFile(ingest_data_file* file, const char* path, const ingest_header& header, int sweep,
                           int data_type, const ymds_time& start_time, int32_t max_bins,
                           ingest_ray_storage storage = INGEST_RAYS_COPIED);

// Whether slot already holds a ray.
bool IngestSlotUsed(const ingest_data_file& file, int slot);

// Stores a ray (its header with the bin count, and ray.bins bytes of bins)
// in slot.  A slot outside the table, a negative bin count or a slot that
// already holds a ray gives the EINVAL status; a ray that does not fit in
// the space left gives the ENOSPC status.  Nothing is written then.
status_code StoreIngestRay(ingest_data_file* file, int slot, const ray_header& ray, const uint8_t* bins);

// Sets the size word (76 + 4R + the ray bytes in use) and releases the file,
// which writes it back.  Returns the release status.  Either storage gives
// the same bytes: the unused end of the reserved length reads as zeros.  A
// failed write is returned (the file is then incomplete: the caller removes
// it).
status_code CloseIngestFile(ingest_data_file* file);

// Test seam: the gathered write of files stored by reference (null
// restores writev), so that short and failed writes can be injected.
using ingest_writev_fn = ssize_t (*)(int fd, const iovec* pieces, int count);
void SetIngestWriteCall(ingest_writev_fn write_call);

// Has ingest files created (and opened) as memory blocks written whole at
// their release, and keeps blocks of their size on the heap: the next file's
// block then reuses the pages of the last one's.  First writes into a shared
// file mapping, or into a block with a mapping of its own, fault page by
// page, which costs more than the copy of one write call.
void KeepIngestBlocksOnHeap();

// Deletes, for every sweep 1 to the task's sweep count and every data type
// of the task's mask, the file of that name.  A failure prints the perror
// text with label (the file name when label is null) and goes on.
void RemoveIngestFiles(const ingest_header& header, const char* prefix, const char* label);
