// Pixel mapping of a 3000 x 3000 image: 16-bit codes through the threshold
// list of the exporters' default 14 colours (31 thresholds), beside the
// floor of the same pixel count through an 8-bit table.  Read the 16-bit
// figures as ratios against the floor of the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "product/color_lookup.h"
#include "product/data_types.h"

namespace {

constexpr int SIZE = 3000;
constexpr std::size_t PIXELS = std::size_t(SIZE) * SIZE;

// dBZ2 codes of a weather-like field: most of the picture without echo
// (code 0), rain cells of smooth reflectivity with a little noise.
const std::vector<uint16_t>& weather_image() {
    static std::vector<uint16_t> image = [] {
        std::vector<uint16_t> v(PIXELS);
        std::mt19937 rng(17);
        std::uniform_real_distribution<double> noise(-0.8, 0.8);
        for (int y = 0; y < SIZE; ++y) {
            for (int x = 0; x < SIZE; ++x) {
                const double f = 38.0 * std::sin(x * 0.0041) * std::cos(y * 0.0033) +
                                 18.0 * std::sin((x + 2 * y) * 0.0117) + noise(rng);
                const double dbz = f - 5.0;
                v[std::size_t(y) * SIZE + std::size_t(x)] =
                    dbz < -10.0 ? 0 : static_cast<uint16_t>(std::lround(dbz * 100.0 + 32768.0));
            }
        }
        return v;
    }();
    return image;
}

const std::vector<uint16_t>& noise_image() {
    static std::vector<uint16_t> image = [] {
        std::vector<uint16_t> v(PIXELS);
        std::mt19937 rng(5);
        for (auto& c : v) c = static_cast<uint16_t>(rng());
        return v;
    }();
    return image;
}

// The 8-bit twin of the weather image.
const std::vector<uint8_t>& weather_image8() {
    static std::vector<uint8_t> image = [] {
        std::vector<uint8_t> v(PIXELS);
        const auto& w = weather_image();
        for (std::size_t i = 0; i < PIXELS; ++i)
            v[i] = w[i] == 0 ? 0 : static_cast<uint8_t>(std::lround((w[i] - 32768.0) / 50.0 + 64.0));
        return v;
    }();
    return image;
}

color_lookup default_lookup(int data_type) {
    color_scale scale{};
    scale.flags = COLOR_SCALE_EXPLICIT_LEVELS | COLOR_SCALE_TOP_OPEN;
    scale.color_count = 14;
    for (int i = 0; i < 16; ++i) scale.levels[i] = static_cast<int16_t>(31767 + 500 * i);
    int16_t map[COLOR_MAP_SIZE];
    for (int i = 0; i < 16; ++i) map[i] = map[16 + i] = static_cast<int16_t>(i + 1 < 15 ? i + 1 : 15);
    color_lookup lookup;
    build_color_lookup(data_type, &scale, map, 0, 0, &lookup, nullptr, nullptr);
    return lookup;
}

void run(benchmark::State& state, const void* image, int bits, int data_type) {
    const color_lookup lookup = default_lookup(data_type);
    std::vector<uint8_t> out(PIXELS);
    for (auto _ : state) {
        map_pixels_bytes(image, static_cast<int32_t>(PIXELS), &lookup, bits, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(PIXELS));
}

// As one exporter run sees it: a lookup not seen before for every image, so
// the per-code table is made again each time.
void BM_Weather16BitListNewLookup(benchmark::State& state) {
    color_lookup lookups[2] = {default_lookup(DT_DBZ2), default_lookup(DT_DBZ2)};
    lookups[1].list16.colors[5] ^= 0x40;
    std::vector<uint8_t> out(PIXELS);
    int which = 0;
    for (auto _ : state) {
        map_pixels_bytes(weather_image().data(), static_cast<int32_t>(PIXELS), &lookups[which], 16, out.data());
        which ^= 1;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(PIXELS));
}

void BM_Floor8BitTable(benchmark::State& state) { run(state, weather_image8().data(), 8, DT_DBZ); }
void BM_Weather16BitList(benchmark::State& state) { run(state, weather_image().data(), 16, DT_DBZ2); }
void BM_Noise16BitList(benchmark::State& state) { run(state, noise_image().data(), 16, DT_DBZ2); }

BENCHMARK(BM_Floor8BitTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Weather16BitList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Noise16BitList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Weather16BitListNewLookup)->Unit(benchmark::kMillisecond);

}  // namespace
