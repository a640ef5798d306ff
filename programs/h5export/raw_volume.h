// Raw products (radar volumes and single sweeps) in an ODIM file: the scans
// of every sweep and data type and the volume attributes that only the walk
// through the rays can give.
//
// A raw product is read in one pass: its data records are walked in order
// (each record header must carry its own index), every ray of a converted
// data type is expanded straight into that sweep's value array (bins by
// rays, 0xFF where nothing was delivered), and each sweep's arrays are
// written as "/scan%d" groups before the next sweep is read.
#pragma once

#include <cstddef>
#include <cstdint>

#include <hdf5.h>

#include "base/status.h"

struct odim_descriptor;
struct h5export_conf;

// At most this many data types of a volume are converted; a volume with
// more is refused.
inline constexpr int RAW_MAX_TYPE_SLOTS = 16;
// The ray buffer: the 12-byte ray header and 3072 words of bins.
inline constexpr int32_t RAW_RAY_BUFFER_WORDS = 3078;

// Adds the "/scan%d" groups and the volume attributes of the raw product to
// the ODIM file at path, which write_odim_file has just written from the
// same descriptor (root groups, no data).  product holds the whole raw
// product, product_size bytes of 6144-byte records; no byte past it is read.
// Returns 1, or a status other than 1 after logging the reason; the caller
// then ends the program with status 1 and keeps no output file.  A record
// whose header carries the wrong record number ends the program at once
// (read_raw_bytes), status 1.
status_code export_raw_volume(const uint8_t* product, std::size_t product_size, odim_descriptor* descriptor,
                              const h5export_conf* conf, const char* path);

// The read routine of the walk (a ray_read_fn; context unused): delivers the
// next bytes of the data records, skipping each record's 12-byte header
// after checking that its record number equals the record index (as int16).
// A mismatch is logged ("Block header mismatch (%d) at block %d") and ends
// the program with status 1.  Past the product's end it delivers end words
// (0x0001) and marks the walk as run out, which export_raw_volume then
// refuses.
void read_raw_bytes(void* context, void* destination, int32_t bytes);

// Writes the descriptor's current batch of scans (scans[0 .. scan_count-1])
// into the open file as "/scan%d" groups, numbering on from *scan_number,
// which receives the last number used.  Returns 1, or the failing HDF5
// status (logged by the caller).
status_code write_scan_groups(const odim_descriptor* descriptor, hid_t file, int32_t* scan_number);
