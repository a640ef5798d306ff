// Raw products (radar volumes and single sweeps) in an ODIM file: the scans
// of every sweep and data type and the volume attributes that only the walk
// through the rays can give.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/status.h"

struct odim_descriptor;
struct h5export_conf;

// Adds the "/scan%d" groups and the volume attributes of the raw product to
// the ODIM file at path, which write_odim_file has just written from the
// same descriptor (root groups, no data).  product holds the whole raw
// product, product_size bytes of 6144-byte records; no byte past it is read.
// Returns 1, or a status other than 1 after logging the reason; the caller
// then ends the program with status 1 and keeps no output file.
status_code export_raw_volume(const uint8_t* product, std::size_t product_size, odim_descriptor* descriptor,
                              const h5export_conf* conf, const char* path);
