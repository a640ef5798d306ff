#include "support/rainbow_builder.h"

#include <cstdio>
#include <stdexcept>

namespace rainbow {

namespace {

std::string w_line(int number, const sweep_spec& w, bool zdr_values) {
    std::string s = "W" + std::to_string(number) + " sweep: ";
    char numbers[256];
    std::snprintf(numbers, sizeof numbers, "%g %g %g %g %g %d %d %d", w.fixed_angle, w.start, w.end, w.step, w.speed,
                  w.pulse_code, w.prf, w.eighth);
    s += numbers;
    if (zdr_values) {
        // 15 tokens: Z V W ratio, two skipped, D.
        s += " " + std::to_string(w.z) + " " + std::to_string(w.v) + " " + std::to_string(w.w) + " " +
             std::to_string(w.ratio) + " 0 0 " + std::to_string(w.d);
    } else {
        // 14 tokens read in the full form (NO_ZDR_SUPPORT): Z V W ratio, two skipped.
        s += " " + std::to_string(w.z) + " " + std::to_string(w.v) + " " + std::to_string(w.w) + " " +
             std::to_string(w.ratio) + " 0 0";
    }
    return s;
}

}  // namespace

std::vector<std::string> label_lines(const scan_spec& spec) {
    std::vector<std::string> l;
    l.push_back("H3 header version: 3");
    l.push_back("H8 radar id: " + spec.radar_id);
    l.push_back("N scan type: " + std::to_string(spec.n));
    if (spec.a9 > 0) l.push_back("A9 sweeps: " + std::to_string(spec.a9));
    l.push_back("F4 position: " + spec.f4);
    l.push_back("F5 date: " + std::to_string(spec.day) + " " + std::to_string(spec.month) + " " +
                std::to_string(spec.year));
    l.push_back("F6 time: " + std::to_string(spec.second) + " " + std::to_string(spec.minute) + " " +
                std::to_string(spec.hour));
    l.push_back("F9 data type: " + std::to_string(spec.f9));
    l.push_back("# a comment line");
    l.push_back("X an ignored line");
    if (spec.zdr_values) {
        l.push_back("P1 zdr low: 0 0 0 " + spec.zdr_low);
        l.push_back("P2 velocity: 0 0 " + spec.velocity + " " + spec.zdr_high);
    } else {
        l.push_back("P1 zdr low: 0 0 0");
        l.push_back("P2 velocity: 0 0 " + spec.velocity);
    }
    l.push_back("P3 first bin: " + spec.p3);
    l.push_back("P4 other: 1.0");
    l.push_back("P6 samples: " + std::to_string(spec.p6));
    l.push_back("P7 averaging: " + std::to_string(spec.p7));
    l.push_back("P12 word: " + std::to_string(spec.p12));
    l.push_back("P19 flag: " + std::to_string(spec.p19));
    l.push_back("P20 flag: " + std::to_string(spec.p20));
    l.push_back("P21 value: " + spec.p21);
    l.push_back("P22 value: " + spec.p22);
    l.push_back("P92 value: " + spec.p92);
    l.push_back("R1 bins: " + std::to_string(spec.r1));
    l.push_back("R2 bin step: " + spec.r2);
    l.push_back("R8 other: 4");
    for (std::size_t i = 0; i < spec.sweeps.size(); ++i)
        l.push_back(w_line(static_cast<int>(i) + 1, spec.sweeps[i], spec.zdr_values));
    return l;
}

std::vector<uint8_t> header_bytes(const std::vector<std::string>& lines) {
    std::vector<uint8_t> b{0x01};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == lines.size() / 2) b.push_back(0x17);
        b.insert(b.end(), lines[i].begin(), lines[i].end());
        b.push_back(0x0D);
    }
    b.push_back(0x17);
    b.push_back(0x03);
    return b;
}

std::vector<uint8_t> ray_bytes(const scan_spec& spec, int seed) {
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
    f.insert(f.end(), r.begin(), r.end());
    return f;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace rainbow
