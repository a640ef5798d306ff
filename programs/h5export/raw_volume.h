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
// Returns 1, or a status other than 1 after logging the reason (a record
// whose header carries the wrong record number is one); the caller then
// ends the program with status 1 and keeps no output file.
status_code export_raw_volume(const uint8_t* product, std::size_t product_size, odim_descriptor* descriptor,
                              const h5export_conf* conf, const char* path);

// The walk of export_raw_volume in two steps, for a caller that does
// something else with the sweeps.  prepare_raw_walk checks the headers,
// takes the value arrays of the converted types and fills the descriptor's
// volume values (1, or a logged refusal that leaves nothing taken).
// walk_raw_sweeps then walks every sweep, hands the sweep's scans to the
// sink (descriptor->scans[0 .. scan_count-1], valid until it returns), sets
// the descriptor's sets and endepochs, and gives the arrays back; a status
// other than 1 (logged by the walk or the sink) ends it.
// release_raw_walk gives the arrays back without walking.
using raw_sweep_sink = status_code (*)(odim_descriptor* descriptor, void* context);
status_code prepare_raw_walk(const uint8_t* product, std::size_t product_size, odim_descriptor* descriptor,
                             const h5export_conf* conf);
status_code walk_raw_sweeps(raw_sweep_sink sink, void* context);
void release_raw_walk();

// Writes the descriptor's current batch of scans (scans[0 .. scan_count-1])
// into the open file as "/scan%d" groups, numbering on from *scan_number,
// which receives the last number used.  Returns 1, or the failing HDF5
// status (logged by the caller).
status_code write_scan_groups(const odim_descriptor* descriptor, hid_t file, int32_t* scan_number);
