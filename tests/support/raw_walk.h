// raw_walk: an independent checker of raw product files, and the small
// run-length coder that it and the raw builder use (not the library's).
//
//   rawtest::walk_result w = rawtest::raw_walk(path);
//   ASSERT_TRUE(w.ok) << w.error;
//   w.sweeps[0].number                      // sweep number from the record headers
//   w.sweeps[0].headers[k]                  // the k-th 76-byte sweep header
//   w.sweeps[0].rays[type_pos][ray]         // decoded words of a ray; empty = absent
//
// Checks: file size = records x 6144 = the product header's size word;
// identifiers 27 (product header), 26 (configuration), 23 (ingest header),
// 22 (task); every data record's number equals its index (as int16); bytes
// 8-11 of every record header are 0; every sweep starts in a new record whose
// header says offset 12, index 0; in every record the first-item offset and
// index match the item boundaries found by decoding (the padding after a
// sweep's last item counts as an item when nothing else begins there); the
// padding is zero.  The sweep headers of a sweep are the items that lead it
// with identifier 24, one per type of the task mask at most, in ascending
// type order; then R ray items per type of the mask, ray index major.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/le_bytes.h"

namespace rawtest {

// The ray run-length code: 0x8000 + n, then n data words; 3..32767 zero
// words; 1 ends the ray.  A data run is cut only where three zeros begin.
std::vector<uint16_t> rle_encode(const std::vector<uint16_t>& words);

// Decodes one coded ray from words[0..available): false when it has no end
// word within them (or an announced run goes past them).  *used receives
// the coded words taken, end word included.
bool rle_decode(const uint16_t* words, size_t available, size_t* used, std::vector<uint16_t>* out);

struct walked_sweep {
    int number = 0;                  // from the record headers
    std::vector<le::bytes> headers;  // the sweep headers, 76 bytes each
    std::vector<int> types;          // the task mask's types, ascending
    // rays[type position][ray index]: the decoded words; empty for an absent ray.
    std::vector<std::vector<std::vector<uint16_t>>> rays;
    std::vector<size_t> coded_bytes;  // size of every item in order (headers first)
};

struct walk_result {
    bool ok = false;
    std::string error;  // the first fault found
    le::bytes product_header;  // 640 bytes
    le::bytes ingest_header;   // 4884 bytes
    size_t records = 0;
    std::vector<walked_sweep> sweeps;
};

walk_result raw_walk(const std::string& path);
walk_result raw_walk_bytes(const le::bytes& file);

}  // namespace rawtest
