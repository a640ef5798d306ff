// Rainbow scan files for tests, built from the format's description: SOH,
// label lines each ended by CR, two ETBs between the header's sections, ETX,
// then 360 rays of R1 one-byte bins per sweep, sweep after sweep.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rainbow {

struct sweep_spec {
    double fixed_angle = 0.5;
    double start = 0, end = 360, step = 1, speed = 12;
    int pulse_code = 1, prf = 600, eighth = 0;
    int z = 1, v = 1, w = 1, d = 0, ratio = 0;
};

struct scan_spec {
    std::string radar_id = "RB1";
    int n = 100;
    int a9 = 2;        // 0: no A9 label (one sweep)
    int r1 = 10;
    int f9 = 1;        // 0 V, 1 dBZ, 2 W, 3 dBT, 5 ZDR
    int day = 14, month = 12, year = 26, hour = 10, minute = 20, second = 30;
    std::string f4 = "24.5 60.25";  // longitude first
    std::string p3 = "1.5", r2 = "0.25";
    int p6 = 32, p7 = 2, p12 = 3, p19 = 1, p20 = 0;
    std::string p21 = "0.5", p22 = "1.25", p92 = "2.5";
    std::string zdr_low = "-2.0", zdr_high = "6.0", velocity = "16.0";
    bool zdr_values = true;  // P1/P2 with the fourth value and W with 15 tokens
    std::vector<sweep_spec> sweeps{sweep_spec{0.5}, sweep_spec{1.5}};
};

// The label lines (without CR) of the description.
std::vector<std::string> label_lines(const scan_spec& spec);

// SOH, the lines each with CR (an ETB after the first half), ETB, ETX.
std::vector<uint8_t> header_bytes(const std::vector<std::string>& lines);

// The ray bytes of the description: byte (s, q, b) = (s * 7 + q * 3 + b + seed) % 256.
std::vector<uint8_t> ray_bytes(const scan_spec& spec, int seed);

// A whole file: the header of the description's lines and its rays.
std::vector<uint8_t> scan_file(const scan_spec& spec, int seed = 0);

void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace rainbow
