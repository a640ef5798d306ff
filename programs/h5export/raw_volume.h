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
#include "product/raw_reader.h"

struct odim_descriptor;
struct h5export_conf;

// Adds the "/scan%d" groups and the volume attributes of the raw product to
// the ODIM file at path, which write_odim_file has just written from the
// same descriptor (root groups, no data).  product holds the whole raw
// product, product_size bytes of 6144-byte records; no byte past it is read.
// Returns 1, or a status other than 1 after logging the reason; the caller
// then ends the program with status 1 and keeps no output file.  A record
// whose header carries the wrong record number ends the program at once
// (read_raw_bytes of the raw reader), status 1.
status_code export_raw_volume(const uint8_t* product, std::size_t product_size, odim_descriptor* descriptor,
                              const h5export_conf* conf, const char* path);

// Writes the descriptor's current batch of scans (scans[0 .. scan_count-1])
// into the open file as "/scan%d" groups, numbering on from *scan_number,
// which receives the last number used.  Returns 1, or the failing HDF5
// status (logged by the caller).
status_code write_scan_groups(const odim_descriptor* descriptor, hid_t file, int32_t* scan_number);
