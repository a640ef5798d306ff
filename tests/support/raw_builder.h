// Raw product files written record by record from a description, for the
// tests of raw-product readers; also malformed ones.  Independent of the
// library's writer: its own run-length coder (raw_walk.h) and its own
// record layout code.
//
//   rawtest::ingest_volume v = rawtest::simple_volume(2, {2, 3}, 8, 16);
//   rawtest::raw_spec spec = rawtest::raw_from_volume(v);   // sweeps as the writer lays them out
//   spec.record_numbers[3] = 7;                 // a fault: record 3 says 7
//   rawtest::write_raw_file(path, spec);        // or build_raw(spec) for the bytes
//
// Layout: record 0 the product header (zero-padded), record 1 the ingest
// header (zero-padded), then per sweep a new record; its items are the sweep
// headers, then for ray index 0..R-1 one coded ray per type position; items
// run on across records; the last record of a sweep is zero-padded.  Record
// headers carry the record number, the sweep number, the offset (from the
// record start) and item index of the first item that begins in the record
// (the padding counts when nothing else does); the item index counts the ray
// items before it (0 for the sweep headers).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/ingest_builder.h"
#include "support/le_bytes.h"

namespace rawtest {

struct raw_sweep {
    int number = 1;
    std::vector<le::bytes> headers;  // sweep headers, 76 bytes each
    // rays[type position][ray index]: uncoded words (ray header and bins);
    // an empty entry is an absent ray (the end word alone).
    std::vector<std::vector<std::vector<uint16_t>>> rays;
};

struct raw_spec {
    ingest_volume volume;         // gives the ingest header and product header fields
    std::vector<raw_sweep> sweeps;
    int32_t conversion_mode = 0;  // product header 184
    uint32_t raw_flags = 0;       // product header 188 (bit 0: single sweep)

    // Faults.
    std::map<size_t, int16_t> record_numbers;  // record index -> number written instead
    size_t truncate_bytes = 0;                 // bytes cut from the end of the file
    int32_t size_word_delta = 0;               // added to the product header's size word
    // (sweep index, item index counted from the first ray item): that item's
    // end word is left out.
    std::vector<std::pair<size_t, size_t>> drop_end_word;
    int16_t product_id = 27;
    int16_t ingest_id = 23;
};

// The sweeps of a volume as the ingest-to-raw writer lays them out (every
// sweep flag 1): sweep headers of the files present, in type order, and
// the rays of expected_rays.
raw_spec raw_from_volume(const ingest_volume& v);

// The 76-byte sweep header of a file of the volume.
le::bytes sweep_header_bytes(const ingest_volume& v, const ingest_file& f);

// The 640-byte product header of a raw product of the volume (size word
// left for build_raw).
le::bytes raw_product_header_bytes(const raw_spec& spec);

le::bytes build_raw(const raw_spec& spec);
void write_raw_file(const std::string& path, const raw_spec& spec);

}  // namespace rawtest
