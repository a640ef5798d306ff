// Writes a large raw product that looks like a weather radar volume, for the
// h5export volume benchmark: ingest files of every sweep and data type made
// with the test ingest builder, turned into a raw product by the library's
// ingest-to-raw writer (as the volume importers do).
//
// Usage: gen_volume OUTPUT [SWEEPS [RAYS [BINS [TYPES]]]]   (default 10 360 1000)
//
// Four data types: dBZ, V, W (8-bit) and dBZ2 (16-bit); TYPES, a comma-separated
// list of their numbers (2, 3, 4, 9), takes a subset.  Each sweep holds a
// dozen smooth echo cells over a clear background (code 0) covering about a
// third of the bins, with measurement noise inside the echoes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "product/ingest_records.h"
#include "product/product_records.h"
#include "product/raw_file.h"
#include "support/ingest_builder.h"

namespace {

constexpr int kDBZ = 2, kV = 3, kW = 4, kDBZ2 = 9;

struct cell {
    double azimuth;  // degrees
    double range;    // bins
    double width;    // degrees
    double depth;    // bins
    double peak;
};

// Echo strength of one sweep, rays x bins, and the level above which about
// a third of the bins lie.
std::vector<float> echo_field(std::mt19937& gen, int rays, int bins, float* threshold) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<cell> cells;
    for (int k = 0; k < 12; ++k) {
        cells.push_back({360.0 * unit(gen), bins * (0.05 + 0.9 * unit(gen)), 10.0 + 40.0 * unit(gen),
                         bins * (0.03 + 0.15 * unit(gen)), 0.5 + unit(gen)});
    }
    std::vector<float> field(static_cast<size_t>(rays) * bins);
    for (int r = 0; r < rays; ++r) {
        const double az = (r + 0.5) * 360.0 / rays;
        for (const cell& c : cells) {
            double da = std::fabs(az - c.azimuth);
            da = std::min(da, 360.0 - da) / c.width;
            if (da > 3.0) continue;
            const double along = std::exp(-da * da);
            float* row = &field[static_cast<size_t>(r) * bins];
            for (int b = 0; b < bins; ++b) {
                const double dr = (b - c.range) / c.depth;
                if (dr * dr < 9.0) row[b] += static_cast<float>(c.peak * along * std::exp(-dr * dr));
            }
        }
    }
    std::vector<float> sorted = field;
    auto at = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() * 2 / 3);
    std::nth_element(sorted.begin(), at, sorted.end());
    *threshold = std::max(*at, 1e-3f);
    return field;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: gen_volume OUTPUT [SWEEPS [RAYS [BINS [TYPES]]]]\n");
        return 1;
    }
    const int sweeps = argc > 2 ? std::atoi(argv[2]) : 10;
    const int rays = argc > 3 ? std::atoi(argv[3]) : 360;
    const int bins = argc > 4 ? std::atoi(argv[4]) : 1000;
    if (sweeps < 1 || sweeps > INGEST_MAX_SWEEPS || rays < 1 || rays > 32767 || bins < 1 || bins > 3072) {
        std::fprintf(stderr, "gen_volume: 1 to 40 sweeps, 1 to 32767 rays, 1 to 3072 bins\n");
        return 1;
    }

    rawtest::ingest_volume v;
    v.types = {kDBZ, kV, kW, kDBZ2};
    if (argc > 5) {
        v.types.clear();
        for (const char* t = argv[5]; *t != '\0';) {
            char* end = nullptr;
            const long type = std::strtol(t, &end, 10);
            if (end == t || (type != kDBZ && type != kV && type != kW && type != kDBZ2)) {
                std::fprintf(stderr, "gen_volume: TYPES is a comma-separated list of 2, 3, 4 and 9\n");
                return 1;
            }
            v.types.push_back(static_cast<int>(type));
            t = *end == ',' ? end + 1 : end;
        }
    }
    v.sweeps = sweeps;
    v.rays_per_sweep = rays;
    v.output_bins = bins;
    v.prf = 1000;
    v.wavelength = 530;
    const double nyquist = v.prf * v.wavelength / 40000.0;

    std::mt19937 gen(2024);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (int s = 1; s <= sweeps; ++s) {
        float threshold = 0.0f;
        const std::vector<float> field = echo_field(gen, rays, bins, &threshold);
        float top = threshold;
        for (float f : field) top = std::max(top, f);
        for (int type : v.types) {
            rawtest::ingest_file f;
            f.sweep = s;
            f.data_type = type;
            f.bits_per_bin = type == kDBZ2 ? 16 : 8;
            f.fixed_angle = static_cast<int16_t>(std::lround((0.5 + s * 0.7) * 65536.0 / 360.0));
            f.start.isec = 43200 + 30 * static_cast<uint32_t>(s);
            for (int r = 0; r < rays; ++r) {
                rawtest::ingest_ray ray;
                ray.azimuth = static_cast<uint16_t>(std::lround(r * 65536.0 / rays) & 0xFFFF);
                ray.elevation = static_cast<uint16_t>(f.fixed_angle);
                ray.time = static_cast<uint16_t>(r * 20 / rays);
                const double az = (r + 0.5) * 2.0 * M_PI / rays;
                ray.bins.reserve(static_cast<size_t>(bins) * f.bits_per_bin / 8);
                for (int b = 0; b < bins; ++b) {
                    const float e = field[static_cast<size_t>(r) * bins + b];
                    long code = 0;
                    if (e > threshold) {
                        const double dbz = -5.0 + 55.0 * (e - threshold) / (top - threshold) + 2.0 * noise(gen);
                        switch (type) {
                            case kDBZ: code = std::clamp(std::lround((dbz + 32.0) * 2.0), 1L, 255L); break;
                            case kDBZ2: code = std::clamp(std::lround(dbz * 100.0) + 32768L, 1L, 65535L); break;
                            case kV: {
                                double vel = 18.0 * std::cos(az - 3.9) * std::min(1.0, b / 200.0) + 1.5 * noise(gen);
                                vel = std::remainder(vel, 2.0 * nyquist);  // folded into the Nyquist interval
                                code = std::clamp(std::lround(128.0 + vel * 127.0 / nyquist), 1L, 255L);
                                break;
                            }
                            default: code = std::clamp(std::lround(20.0 + 8.0 * std::fabs(noise(gen))), 1L, 255L);
                        }
                    }
                    ray.bins.push_back(static_cast<uint8_t>(code & 0xFF));
                    if (f.bits_per_bin == 16) ray.bins.push_back(static_cast<uint8_t>(code >> 8));
                }
                f.slots.push_back(std::move(ray));
            }
            v.files.push_back(std::move(f));
        }
    }

    const rawtest::ingest_set set = rawtest::build_ingest(v);
    ingest_header ingest;
    std::memcpy(&ingest, set.header.data(), sizeof ingest);
    product_header product{};
    init_product_configuration(&product.config, &ingest.config.volume_time, "VOLBENCH");
    product.config.product_type = 15;
    char flags[INGEST_MAX_SWEEPS];
    std::memset(flags, 1, sizeof flags);
    const status_code st =
        write_raw_from_ingest(argv[1], set.prefix.c_str(), &product, &ingest, flags, "gen_volume      ", 0);
    rawtest::remove_ingest(set);
    if (st != 1) {
        std::fprintf(stderr, "gen_volume: the raw writer failed (0x%X)\n", static_cast<unsigned>(st));
        return 1;
    }
    return 0;
}
