// Test fixtures of radar volumes: an ingest_header and ingest data files in a
// private temporary directory, built byte by byte from the record layouts
// (no code shared with the library's writer or readers).
//
// Usage:
//   rawtest::ingest_volume v = rawtest::simple_volume(2, {2, 3}, 8, 16);  // 2 sweeps, dBZ and V
//   v.files[1].slots[3].reset();                 // slot 3 of that file holds no ray
//   v.files[2].missing = true;                   // no file for (sweep, type) of files[2]
//   rawtest::ingest_set set = rawtest::build_ingest(v);
//   ... write_raw_from_ingest(out, set.prefix.c_str(), ..., header from set.header ...)
//   rawtest::expected_rays(v, sweep, type)      // what the raw file must decode to
//   rawtest::remove_ingest(set);
//
// File names are prefix + two-digit sweep number + the data type's short
// name ("vol01dBZ").  Fields of the ingest header that a test does not set
// hold fixed, plausible values (see ingest_header_bytes).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/le_bytes.h"

namespace rawtest {

// Short name of a data type 0..53 ("dBZ", "V", "dBZ2", ...); "XXXXXX" otherwise.
const char* type_short_name(int type);
// "%02d" of the sweep followed by the short name.
std::string sweep_suffix(int sweep, int type);

// One ray of an ingest data file.
struct ingest_ray {
    uint16_t azimuth = 0;    // 16-bit binary angle (start = end)
    uint16_t elevation = 0;  // 16-bit binary angle (start = end)
    uint16_t time = 0;       // seconds after the sweep start
    std::vector<uint8_t> bins;  // bin bytes as stored (one a bin for 8-bit data, two for 16-bit)
    int bin_count = -1;         // the bin-count word; -1: bins.size() / bytes per bin
};

// One ingest data file: one sweep of one data type.
struct ingest_file {
    int sweep = 1;
    int data_type = 2;
    int bits_per_bin = 8;
    le::stamp start{43200, 0x0800, 2004, 6, 1};
    int16_t fixed_angle = 0;                       // 16-bit binary angle
    std::vector<std::optional<ingest_ray>> slots;  // by pointer-table entry; missing entries: no ray
    std::map<int, int32_t> forced_pointers;        // slot -> pointer word written as it is
    bool missing = false;                          // write no file for it
    int32_t spare_bytes = 0;                       // zero bytes after the ray area
    int32_t size_word = -1;                        // -1: 76 + 4R + ray bytes
};

// The volume: task and site fields of the ingest header, and its files.
struct ingest_volume {
    std::vector<int> types;     // the task's data-type mask
    int sweeps = 1;             // task sweep count
    int rays_per_sweep = 8;     // R (and rays per 360)
    int output_bins = 16;
    int scan_mode = 4;
    int32_t prf = 1000;
    int16_t prf_ratio_code = 0;
    int32_t wavelength = 535;   // 1/100 cm
    int16_t nyquist_mode = 0;
    int32_t first_bin_cm = 100000;
    int32_t bin_step_cm = 25000;
    std::string site = "TESTSITE";
    std::string task = "VOLTEST";
    le::stamp volume_time{43200, 0x0800, 2004, 6, 1};
    int16_t site_zone = 0;
    int16_t record_zone = 0;
    uint32_t latitude = 0x22222222;
    uint32_t longitude = 0x11111111;
    int16_t ground_height = 100;
    int16_t antenna_height = 20;
    std::vector<ingest_file> files;
};

// A regular volume: every sweep has a file for every type, R rays of `bins`
// 8-bit bins each with stretches of zeros, lone zeros and values
// (deterministic from seed), azimuths i x 65536 / R.
ingest_volume simple_volume(int sweeps, const std::vector<int>& types, int rays, int bins, unsigned seed = 1);

// The 4884-byte ingest_header of the volume.
le::bytes ingest_header_bytes(const ingest_volume& v);

// The bytes of one ingest data file (header, pointer table, rays).
le::bytes ingest_file_bytes(const ingest_volume& v, const ingest_file& f);

// What a raw file built from the set holds.
struct ingest_set {
    std::string dir;     // private directory (mode 0700)
    std::string prefix;  // dir + "/vol"
    le::bytes header;    // the ingest header
};

ingest_set build_ingest(const ingest_volume& v);
void remove_ingest(const ingest_set& set);

// The ray words a raw file must decode to for (sweep, type), one entry per
// ray slot 0..R-1: the ray header and bins as 16-bit words, sized from the
// bin-count word (12 + bins x bits / 8 bytes, for type 0 12 + bits / 8,
// rounded up to whole words); an empty entry for an absent ray (no file, no
// ray in the slot).
std::vector<std::vector<uint16_t>> expected_rays(const ingest_volume& v, int sweep, int type);

// The ray's bytes as stored in an ingest data file: header, bins, a pad
// byte when the count is odd.
le::bytes ray_bytes(const ingest_ray& r, int bits_per_bin);

}  // namespace rawtest
