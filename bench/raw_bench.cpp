// Benchmarks of the ray run-length code and of writing a raw product.
//
// Rays look like radar data: stretches of echo (noisy non-zero codes, about
// a third of the bins) between stretches of no data (code 0).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "product/ingest.h"
#include "product/product_records.h"
#include "product/ray_code.h"
#include "product/raw_file.h"

namespace {

// Fills n bins with stretches of 5 to 60 bins; each stretch is echo with probability 1/3. Echo
// bins are a base of 60 to 180 plus noise of -6 to 6, clamped to 1..255 so they are never 0: base
// 60 with noise -6 gives 54. The last stretch is cut off at n.
std::vector<uint8_t> echo_bins(std::mt19937& gen, int n) {
    std::vector<uint8_t> bins(static_cast<size_t>(n), 0);
    std::uniform_int_distribution<int> stretch(5, 60);
    std::uniform_int_distribution<int> noise(-6, 6);
    std::uniform_int_distribution<int> level(60, 180);
    std::bernoulli_distribution echo(1.0 / 3.0);
    for (int i = 0; i < n;) {
        const int len = stretch(gen);
        const bool on = echo(gen);
        const int base = level(gen);
        for (int j = 0; j < len && i < n; ++j, ++i)
            bins[static_cast<size_t>(i)] = on ? static_cast<uint8_t>(std::clamp(base + noise(gen), 1, 255)) : 0;
    }
    return bins;
}

// A 1000-bin 8-bit ray as the writer codes it: 6 header words, 500 words of bins.
std::vector<uint16_t> ray_words(std::mt19937& gen) {
    const std::vector<uint8_t> bins = echo_bins(gen, 1000);
    std::vector<uint16_t> w{1234, 91, 1234, 91, 1000, 7};
    // Packs bin pairs low byte first: bins 0x12 and 0x34 give the word 0x3412. Reads bins[i + 1],
    // so the bin count must be even.
    for (size_t i = 0; i < bins.size(); i += 2) w.push_back(static_cast<uint16_t>(bins[i] | bins[i + 1] << 8));
    return w;
}

void BM_RayCompress(benchmark::State& state) {
    std::mt19937 gen(42);
    const std::vector<uint16_t> in = ray_words(gen);
    std::vector<uint16_t> out(in.size() + 2);
    int32_t n = 0;
    for (auto _ : state) {
        ray_compress(in.data(), static_cast<int32_t>(in.size()), out.data(), &n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()) * 2);
    // Reports n from the last call, which is the same every time because the input is the same.
    state.counters["coded_words"] = n;
}
BENCHMARK(BM_RayCompress);

void BM_RayExpand(benchmark::State& state) {
    std::mt19937 gen(42);
    const std::vector<uint16_t> in = ray_words(gen);
    std::vector<uint16_t> coded(in.size() + 2);
    int32_t n = 0;
    // Coded once outside the loop, so only ray_expand is timed; out holds the 506 words of the
    // original ray.
    ray_compress(in.data(), static_cast<int32_t>(in.size()), coded.data(), &n);
    std::vector<uint16_t> out(in.size());
    int32_t used = 0, produced = 0;
    for (auto _ : state) {
        ray_expand(coded.data(), n, &used, out.data(), static_cast<int32_t>(out.size()), &produced);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()) * 2);
}
BENCHMARK(BM_RayExpand);

// Writing a 10-sweep x 4-type x 360-ray x 1000-bin volume from its ingest files.
void BM_WriteRawVolume(benchmark::State& state) {
    // mkdtemp replaces the XXXXXX in tmpl, so tmpl then names the created directory.
    char tmpl[] = "/tmp/raw_benchXXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::string dir = tmpl;
    const std::string prefix = dir + "/vol";
    const int types[4] = {1, 2, 3, 4};

    volume_description v{};
    std::memcpy(v.site_name, "BENCH           ", 16);
    v.site_times_utc = 1;
    v.volume_time = ymds_time{43200, 0, 2004, 6, 1};
    v.angle_step = 1.0;
    v.scan_mode = SCAN_MODE_PPI;
    v.sweep_count = 10;
    for (int s = 0; s < 10; ++s) v.fixed_angles[s] = 0.5 + s;
    for (int t : types) mask_set(v.data_types, t);
    v.prf = 1000;
    v.wavelength = 535;
    v.output_bins = 1000;
    v.input_bins = 1000;
    v.output_bin_step = 25000;
    v.input_bin_step = 25000;
    ingest_header header;
    // The header is built from v first, since each ingest file below is opened with it.
    BuildIngestHeader(&header, v);

    std::mt19937 gen(7);
    char name[INGEST_NAME_SIZE];
    // Writes 10 sweeps x 4 types = 40 ingest files of 360 rays each.
    for (int s = 1; s <= 10; ++s) {
        for (int t : types) {
            IngestFileName(name, sizeof name, prefix.c_str(), s, t);
            ingest_data_file f;
            if (OpenIngestFile(&f, name, header, s, t, v.volume_time, 1000) != STATUS_OK) {
                state.SkipWithError("cannot create the ingest files");
                return;
            }
            for (int r = 0; r < 360; ++r) {
                const std::vector<uint8_t> bins = echo_bins(gen, 1000);
                // The full circle is 65536 units: ray 90 gives 90 * 65536 / 360 = 16384.
                const uint16_t az = static_cast<uint16_t>(r * 65536 / 360);
                const ray_header rh{az, 91, az, 91, 1000, static_cast<uint16_t>(r / 10)};
                StoreIngestRay(&f, r, rh, bins.data());
            }
            CloseIngestFile(&f);
        }
    }

    const std::string out = dir + "/volume.raw";
    char flags[INGEST_MAX_SWEEPS];
    // One flag byte for every possible sweep, all set to 1.
    std::memset(flags, 1, sizeof flags);
    for (auto _ : state) {
        product_header product{};
        init_product_configuration(&product.config, &header.config.volume_time, "BENCH");
        product.config.product_type = 15;
        // Each write gets a fresh product header and a copy of the ingest header, so any change
        // the writer makes to them does not carry over into the next iteration.
        ingest_header copy = header;
        if (write_raw_from_ingest(out.c_str(), prefix.c_str(), &product, &copy, flags, "bench           ", 0) !=
            STATUS_OK) {
            state.SkipWithError("write failed");
            break;
        }
    }
    // The size is that of the last write; remove_all then deletes the output together with the
    // ingest files.
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(out)) / 1e6;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WriteRawVolume)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs all three benchmarks of this file.
BENCHMARK_MAIN();
