// Universal Format fixtures for tests, built word by word from the public
// description of the format (Barnes 1980): no code shared with the
// program's reader.
//
// A ray is first laid out as an array of 16-bit words in host order
// (mandatory header, optional header, data header, field headers of 19
// words or 21 for velocity, gate words); text words hold their first
// character in the high byte, so that writing every word big-endian keeps
// the characters in file order.  The record is then framed by its byte
// length (4-byte big-endian) before and after it.
//
//   uftest::volume_spec spec;                 // 2 sweeps x 360 rays, CZ and VR
//   std::vector<uftest::uf_ray> rays = uftest::make_volume(spec);
//   rays[3].sweep_mode = 3;                   // mutate a ray
//   uftest::write_file(path, uftest::uf_file(rays));
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace uftest {

// Missing-data value of the fixtures' mandatory headers.
inline constexpr int16_t MISSING = -32768;

struct uf_field {
    std::string name = "CZ";          // two characters
    int16_t scale = 100;              // stored value = physical value x scale
    int16_t range_km = 0;             // range to the first gate
    int16_t range_adjust_m = 125;     // added to the kilometres
    int16_t gate_spacing_m = 250;
    std::vector<int16_t> gates;       // stored values, one per gate
    std::optional<int16_t> gate_count;  // the gate-count word; default gates.size()
    int16_t sample_depth_m = 150;
    int16_t h_beam = 64;              // degrees x 64
    int16_t v_beam = 64;
    int16_t bandwidth = 1;
    int16_t polarization = 0;
    int16_t wavelength = 339;         // cm x 64 (5.3 cm)
    int16_t samples = 32;
    int16_t prt_us = 1000;
    int16_t nyquist = 0;              // velocity words: Nyquist x scale
    int16_t velocity_flag = 0;
    int header_words = 0;             // 0: 21 for "VR", else 19
    int data_gap = 0;                 // words left between the header and the data
    std::optional<int16_t> data_position;  // override of the data-position word
};

struct uf_ray {
    std::string radar = "RADAR1";
    std::string site = "TESTSITE";     // eight characters, blank-padded
    int16_t latitude[3] = {52, 30, 0};    // degrees, minutes, seconds x 64
    int16_t longitude[3] = {13, 15, 32};
    int16_t height = 100;             // m
    int16_t year = 2004, month = 6, day = 1;
    int16_t hour = 12, minute = 0, second = 0;
    double azimuth = 0;               // degrees (stored x 64)
    double elevation = 0.5;
    int16_t sweep_mode = 1;           // 1 PPI, 3 RHI
    double fixed_angle = 0.5;
    int16_t sweep_number = 1;
    int16_t ray_number = 1;
    int16_t volume_number = 1;
    int16_t sweep_rate = 64 * 18;
    int16_t generation_year = 2004, generation_month = 6, generation_day = 1;
    std::string facility = "TESTGEN";
    int16_t missing = MISSING;
    // Optional header (hour, minute, second of the volume start).
    bool optional_header = false;
    int16_t volume_hour = 0, volume_minute = 0, volume_second = 0;
    // Words after the mandatory header that no position points at (the
    // optional-header position then equals the local-use position).
    std::vector<uint16_t> unreferenced_words;
    std::optional<int16_t> declared_fields;  // override of the fields-in-record word
    std::vector<uf_field> fields;
};

// Degrees to the x 64 word, rounded half up.
int16_t x64(double degrees);

// The ray as host-order words (text high byte first).
std::vector<uint16_t> ray_words(const uf_ray& ray);
// The words big-endian.
std::vector<uint8_t> ray_record(const uf_ray& ray);
// length, record, length.
std::vector<uint8_t> frame(const std::vector<uint8_t>& record);
std::vector<uint8_t> uf_file(const std::vector<uf_ray>& rays);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// A volume of PPI sweeps; field values come from value(sweep index, ray
// index, field index, gate) in physical units, std::nullopt for missing.
struct volume_spec {
    std::vector<double> fixed_angles = {0.5, 1.5};  // one sweep each
    int rays = 360;
    double first_azimuth = 0.0;
    double step = 1.0;                              // degrees between rays
    int gates = 16;
    int16_t gate_spacing_m = 250;
    int16_t range_adjust_m = 125;
    std::vector<std::string> fields = {"CZ", "VR"};
    std::vector<int16_t> scales = {100, 100};
    double nyquist = 16.0;                          // VR fields, m/s
    int16_t prt_us = 1000;
    int16_t wavelength = 339;
    std::string site = "TESTSITE";
    int16_t year = 2004, month = 6, day = 1;
    int32_t start_second = 12 * 3600;               // of the first ray
    int32_t seconds_per_sweep = 30;                 // rays spread evenly over it
    bool optional_header = false;                   // volume start = start_second
    std::function<std::optional<double>(int sweep, int ray, int field, int gate)> value;
};

// The rays of the volume, sweep by sweep (sweep numbers from 1, ray numbers
// from 1 within each sweep).
std::vector<uf_ray> make_volume(const volume_spec& spec);

// The stored word of a physical value: round(value x scale), held in the
// int16 range (never the missing value).
int16_t stored_value(double value, int16_t scale);

}  // namespace uftest
