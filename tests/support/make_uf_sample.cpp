// Writes a realistic Universal Format volume for demonstrations and
// benchmarks: PPI sweeps of reflectivity ("CZ", dBZ), radial velocity ("VR",
// folded at the Nyquist velocity) and spectrum width ("SW") over a dozen
// storm cells, a few stratiform areas and near-range clutter, in a veering
// wind, with measurement noise.
//
//   make_uf_sample <output.uf> [sweeps] [rays] [gates] [gate spacing m]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/uf_builder.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double NYQUIST = 13.25;  // m/s: PRT 1000 us at 5.3 cm

struct cell {
    double range_km, azimuth_deg, peak_dbz, radius_km;
};

// Repeatable noise in -1..1.
double noise(int a, int b, int c) {
    uint32_t h = static_cast<uint32_t>(a) * 73856093u ^ static_cast<uint32_t>(b) * 19349663u ^
                 static_cast<uint32_t>(c) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 0xFFFF) / 32767.5 - 1.0;
}

// A dozen convective cells and a few wide stratiform areas at fixed,
// pseudo-random places.
std::vector<cell> make_cells() {
    std::vector<cell> cells;
    uint32_t state = 2024;
    const auto unit = [&state] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    };
    for (int k = 0; k < 12; ++k) cells.push_back({15 + 200 * unit(), 360 * unit(), 40 + 18 * unit(), 4 + 12 * unit()});
    for (int k = 0; k < 4; ++k) cells.push_back({40 + 150 * unit(), 360 * unit(), 30 + 6 * unit(), 30 + 30 * unit()});
    return cells;
}

const std::vector<cell> CELLS = make_cells();

std::optional<double> reflectivity(double range_km, double azimuth, double elevation, int s, int r, int g) {
    const double a = azimuth * PI / 180;
    const double x = range_km * std::sin(a), y = range_km * std::cos(a);
    double z = -10;
    for (const cell& c : CELLS) {
        const double ca = c.azimuth_deg * PI / 180;
        const double dx = x - c.range_km * std::sin(ca), dy = y - c.range_km * std::cos(ca);
        const double d2 = (dx * dx + dy * dy) / (c.radius_km * c.radius_km);
        if (d2 < 16) z = std::max(z, c.peak_dbz * std::exp(-0.25 * d2));
    }
    if (range_km < 4) z = std::max(z, 35.0 - 4 * range_km);  // clutter
    // Echoes thin out above 8 km.
    const double height = range_km * std::sin(elevation * PI / 180) + range_km * range_km / (2 * 8500.0);
    if (height > 8) z -= 6 * (height - 8);
    z += 2.0 * noise(s, r, g);
    if (z < 12) return std::nullopt;
    return z;
}

// Spectrum width, m/s.
double width(int s, int r, int g) { return 1.5 + 1.2 * std::fabs(noise(g, s, r)); }

double velocity(double azimuth, double elevation, double range_km, double jitter) {
    // Wind of 20 m/s from 240 degrees, veering with range.
    const double from = (240 + range_km * 0.2) * PI / 180;
    const double toward = from + PI;
    const double radial = 20 * std::cos(toward - azimuth * PI / 180) * std::cos(elevation * PI / 180) + jitter;
    // Fold into -Nyquist..Nyquist.
    return radial - 2 * NYQUIST * std::floor((radial + NYQUIST) / (2 * NYQUIST));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_uf_sample <output.uf> [sweeps] [rays] [gates] [gate spacing m]\n");
        return 2;
    }
    const int sweeps = argc > 2 ? std::atoi(argv[2]) : 4;
    const int rays = argc > 3 ? std::atoi(argv[3]) : 360;
    const int gates = argc > 4 ? std::atoi(argv[4]) : 400;
    const int spacing = argc > 5 ? std::atoi(argv[5]) : 250;
    if (sweeps < 1 || sweeps > 40 || rays < 2 || gates < 1 || gates > 3072 || spacing < 1 || spacing > 32767) {
        std::fprintf(stderr, "make_uf_sample: values out of range\n");
        return 2;
    }

    uftest::volume_spec spec;
    spec.fixed_angles.clear();
    const double angles[] = {0.5, 1.5, 2.4, 3.4, 4.3, 6.0, 8.0, 10.0, 12.5, 15.6, 19.5, 24.0};
    for (int s = 0; s < sweeps; ++s) spec.fixed_angles.push_back(s < 12 ? angles[s] : 24.0 + 4 * (s - 11));
    spec.rays = rays;
    spec.step = 360.0 / rays;
    spec.gates = gates;
    spec.gate_spacing_m = static_cast<int16_t>(spacing);
    spec.range_adjust_m = static_cast<int16_t>(spacing / 2);
    spec.fields = {"CZ", "VR", "SW"};
    spec.scales = {100, 100, 100};
    spec.nyquist = NYQUIST;
    spec.site = "SAMPLE";
    spec.year = 2024;
    spec.month = 5;
    spec.day = 14;
    spec.start_second = 10 * 3600;
    spec.seconds_per_sweep = 24;
    spec.optional_header = true;
    spec.value = [&](int s, int r, int field, int g) -> std::optional<double> {
        const double azimuth = std::fmod(r * spec.step, 360.0);
        const double elevation = spec.fixed_angles[static_cast<std::size_t>(s)];
        const double range_km = (spec.range_adjust_m + g * spacing) / 1000.0;
        const std::optional<double> z = reflectivity(range_km, azimuth, elevation, s, r, g);
        if (!z) return std::nullopt;
        if (field == 0) return *z;
        if (field == 1) return velocity(azimuth, elevation, range_km, 0.8 * noise(r, g, s));
        return width(s, r, g);
    };
    try {
        uftest::write_file(argv[1], uftest::uf_file(uftest::make_volume(spec)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_uf_sample: %s\n", e.what());
        return 1;
    }
    return 0;
}
