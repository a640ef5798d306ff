/*
 * Builds Rainbow scan files as bytes. label_lines writes the header's text lines from a scan_spec,
 * header_bytes frames them with SOH, CR, ETB and ETX, and ray_bytes generates a deterministic bin
 * pattern. scan_file joins header and rays for write_file to store. The number of W lines follows
 * spec.sweeps while the number of ray sweeps follows a9, so a spec can make the two disagree.
 */
#include "support/rainbow_builder.h"

#include <cstdio>
#include <initializer_list>
#include <stdexcept>

namespace rainbow {

namespace {

// Pieces joined by appending (g++ 12 warns wrongly on chains of operator+
// in a Release build).
std::string cat(std::initializer_list<std::string> pieces) {
    std::string s;
    for (const std::string& p : pieces) s.append(p);
    return s;
}

std::string num(int v) { return std::to_string(v); }

// For the default sweep_spec as number 1 with zdr_values, the line is "W1 sweep: 0.5 0 360 1 12 1
// 600 0 1 1 1 0 0 0 0", with %g dropping trailing zeros.
std::string w_line(int number, const sweep_spec& w, bool zdr_values) {
    std::string s = cat({"W", num(number), " sweep: "});
    char numbers[256];
    std::snprintf(numbers, sizeof numbers, "%g %g %g %g %g %d %d %d", w.fixed_angle, w.start, w.end, w.step, w.speed,
                  w.pulse_code, w.prf, w.eighth);
    s += numbers;
    if (zdr_values) {
        // 15 tokens: Z V W ratio, two skipped, D.
        s.append(cat({" ", num(w.z), " ", num(w.v), " ", num(w.w), " ", num(w.ratio), " 0 0 ", num(w.d)}));
    } else {
        // 14 tokens read in the full form (NO_ZDR_SUPPORT): Z V W ratio, two skipped.
        s.append(cat({" ", num(w.z), " ", num(w.v), " ", num(w.w), " ", num(w.ratio), " 0 0"}));
    }
    return s;
}

}  // namespace

std::vector<std::string> label_lines(const scan_spec& spec) {
    std::vector<std::string> l;
    l.push_back("H3 header version: 3");
    l.push_back(cat({"H8 radar id: ", spec.radar_id}));
    l.push_back(cat({"N scan type: ", num(spec.n)}));
    // A9 is left out when a9 is 0, the one-sweep form.
    if (spec.a9 > 0) l.push_back(cat({"A9 sweeps: ", num(spec.a9)}));
    l.push_back(cat({"F4 position: ", spec.f4}));
    l.push_back(cat({"F5 date: ", num(spec.day), " ", num(spec.month), " ", num(spec.year)}));
    l.push_back(cat({"F6 time: ", num(spec.second), " ", num(spec.minute), " ", num(spec.hour)}));
    l.push_back(cat({"F9 data type: ", num(spec.f9)}));
    // A "#" line and an "X" line are part of every header.
    l.push_back("# a comment line");
    l.push_back("X an ignored line");
    // With zdr_values the defaults give "P1 zdr low: 0 0 0 -2.0" and "P2 velocity: 0 0 16.0 6.0";
    // without it, both lines lack their last value.
    if (spec.zdr_values) {
        l.push_back(cat({"P1 zdr low: 0 0 0 ", spec.zdr_low}));
        l.push_back(cat({"P2 velocity: 0 0 ", spec.velocity, " ", spec.zdr_high}));
    } else {
        l.push_back("P1 zdr low: 0 0 0");
        l.push_back(cat({"P2 velocity: 0 0 ", spec.velocity}));
    }
    l.push_back(cat({"P3 first bin: ", spec.p3}));
    l.push_back("P4 other: 1.0");
    l.push_back(cat({"P6 samples: ", num(spec.p6)}));
    l.push_back(cat({"P7 averaging: ", num(spec.p7)}));
    l.push_back(cat({"P12 word: ", num(spec.p12)}));
    l.push_back(cat({"P19 flag: ", num(spec.p19)}));
    l.push_back(cat({"P20 flag: ", num(spec.p20)}));
    l.push_back(cat({"P21 value: ", spec.p21}));
    l.push_back(cat({"P22 value: ", spec.p22}));
    l.push_back(cat({"P92 value: ", spec.p92}));
    l.push_back(cat({"R1 bins: ", num(spec.r1)}));
    l.push_back(cat({"R2 bin step: ", spec.r2}));
    l.push_back("R8 other: 4");
    // W lines are numbered from 1, one for each entry of spec.sweeps.
    for (std::size_t i = 0; i < spec.sweeps.size(); ++i)
        l.push_back(w_line(static_cast<int>(i) + 1, spec.sweeps[i], spec.zdr_values));
    return l;
}

std::vector<uint8_t> header_bytes(const std::vector<std::string>& lines) {
    std::vector<uint8_t> b{0x01};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The middle ETB goes before line lines.size()/2: the default spec's 27 lines get it
        // before index 13, "P4 other: 1.0". An empty list gives only SOH, ETB, ETX.
        if (i == lines.size() / 2) b.push_back(0x17);
        b.insert(b.end(), lines[i].begin(), lines[i].end());
        b.push_back(0x0D);
    }
    b.push_back(0x17);
    b.push_back(0x03);
    return b;
}

std::vector<uint8_t> ray_bytes(const scan_spec& spec, int seed) {
    // Without A9 the file has one sweep of rays.
    const int sweeps = spec.a9 > 0 ? spec.a9 : 1;
    std::vector<uint8_t> r;
    r.reserve(static_cast<std::size_t>(sweeps) * 360 * spec.r1);
    for (int s = 0; s < sweeps; ++s)
        for (int q = 0; q < 360; ++q)
            for (int b = 0; b < spec.r1; ++b) r.push_back(static_cast<uint8_t>((s * 7 + q * 3 + b + seed) % 256));
    return r;
}

std::vector<uint8_t> scan_file(const scan_spec& spec, int seed) {
    std::vector<uint8_t> f = header_bytes(label_lines(spec));
    const std::vector<uint8_t> r = ray_bytes(spec, seed);
    // The rays follow the ETX directly, with nothing after them.
    f.insert(f.end(), r.begin(), r.end());
    return f;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A file that cannot be opened throws; the bytes are written in one call.
    if (f == nullptr) throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace rainbow
