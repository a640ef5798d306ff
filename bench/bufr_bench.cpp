// BUFR image coding: encoding and decoding the values of a run-length
// coded 4-bit image (1000 pixels wide, runs of 1 to 8 pixels) through the
// descriptor walk, decoding alone (bufrimport's floor), beside a floor that
// moves the same bit fields through the bit streams alone.  Prints walk/floor per size and the ratios
// between sizes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bufr/bitio.h"
#include "bufr/bufr.h"
#include "bufr/rlenc.h"

namespace {

// Every row handed to rlenc_compress_line has exactly this many pixels, and the row buffer below
// is sized to it.
constexpr int WIDTH = 1000;

// values and widths are parallel: widths[i] is the bit width of values[i], and BM_Floor indexes
// both with the same i.
struct image_values {
    std::vector<varfl> values;
    std::vector<int> widths;  // the bit width of each value, for the floor
};

// The values of an image of the given rows and the widths 3 21 192 codes
// them with.
const image_values& image(int rows) {
    // Keyed by row count, so each size is built once and then shared by all three benchmarks; the
    // references handed out stay valid because std::map never moves its elements on insertion.
    static std::map<int, image_values> cache;
    auto found = cache.find(rows);
    if (found != cache.end()) return found->second;
    // A fixed seed gives the same image for a given row count on every run of the program.
    std::mt19937 random(2026);
    varfl* values = nullptr;
    int32_t count = 0;
    // Starts the value array with the row count, which the width walk below reads back as its
    // first value.
    VAL_TO_ARRAY(&values, rows, &count);
    std::vector<uint8_t> row(WIDTH);
    int value = 0;
    for (int r = 0; r < rows; ++r) {
        for (int i = 0; i < WIDTH;) {
            const int length = 1 + static_cast<int>(random() % 8);
            // The step is 1 to 15, modulo 16, so a run never has the value of the run before it
            // and neighbouring runs never merge: value 7 with random() % 15 == 14 gives (7 + 15) %
            // 16 = 6.
            value = (value + 1 + static_cast<int>(random() % 15)) % 16;  // changes run to run
            // The last run of a row is cut off at WIDTH, and value carries over into the next row.
            for (int k = 0; k < length && i < WIDTH; ++k) row[i++] = static_cast<uint8_t>(value);
        }
        // The coded values of the row are appended to the same array and count grows; any result
        // other than 1 ends the program, since a partial image would throw the width walk out of
        // step.
        if (rlenc_compress_line(r, row.data(), WIDTH, &values, &count) != 1) {
            std::fprintf(stderr, "row %d does not code\n", r);
            std::exit(1);
        }
    }
    image_values out;
    out.values.assign(values, values + count);
    // The C array is released here, leaving the vector as the only copy.
    std::free(values);
    // Widths: rows 16, row number 12, parcels 8; per parcel runs 8, pairs
    // 16 + 4, singles 8, pixels 4.
    std::size_t at = 0;
    // Each call records one width and consumes the next value in order, so the counts read back
    // from the stream drive the loops below.
    auto take = [&](int bits) { out.widths.push_back(bits); return static_cast<int>(out.values[at++]); };
    const int n = take(16);
    for (int r = 0; r < n; ++r) {
        take(12);
        const int parcels = take(8);
        // Example: a parcel with 2 pairs and 3 singles adds the widths 8, 16, 4, 16, 4, 8, 4, 4,
        // 4.
        for (int p = 0; p < parcels; ++p) {
            const int runs = take(8);
            for (int k = 0; k < runs; ++k) {
                take(16);
                take(4);
            }
            const int singles = take(8);
            for (int k = 0; k < singles; ++k) take(4);
        }
    }
    // emplace returns the stored element, so the reference points into the cache rather than at
    // the local out.
    return cache.emplace(rows, std::move(out)).first->second;
}

// Times one encode and one decode of the whole image per iteration; both sections and both decoded
// arrays are freed each time, so memory does not grow with the iteration count.
void BM_Walk(benchmark::State& state) {
    const image_values& img = image(static_cast<int>(state.range(0)));
    // The single descriptor is expanded through the table that main loads before any benchmark
    // runs.
    const bufr_descriptor list[] = {{3, 21, 192}};
    for (auto _ : state) {
        uint8_t *s3 = nullptr, *s4 = nullptr;
        int32_t l3 = 0, l4 = 0;
        if (bufr_encode_data_sections(list, 1, img.values.data(), static_cast<int32_t>(img.values.size()), &s4, &s3,
                                      &l4, &l3) != 1) {
            state.SkipWithError("encode failed");
            break;
        }
        bufr_descriptor* d = nullptr;
        varfl* v = nullptr;
        int32_t nd = 0, nv = 0;
        // The value count must match the input as well as the status, so a decode that yields a
        // different number of values also stops the benchmark.
        if (bufr_decode_data_sections(s4, s3, l4, l3, &d, &nd, &v, &nv) != 1 ||
            nv != static_cast<int32_t>(img.values.size())) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(v);
        std::free(s3);
        std::free(s4);
        std::free(d);
        std::free(v);
    }
    // Items are values, so the rates of Walk, Decode and Floor can be compared directly.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(img.values.size()));
}

// Decoding alone, of sections encoded once: the floor of bufrimport, which
// decodes a message and then interprets its values and expands its image.
void BM_Decode(benchmark::State& state) {
    const image_values& img = image(static_cast<int>(state.range(0)));
    const bufr_descriptor list[] = {{3, 21, 192}};
    uint8_t *s3 = nullptr, *s4 = nullptr;
    int32_t l3 = 0, l4 = 0;
    // Encoded once, outside the timed loop, so only decoding is measured; the sections are freed
    // after the loop.
    if (bufr_encode_data_sections(list, 1, img.values.data(), static_cast<int32_t>(img.values.size()), &s4, &s3, &l4,
                                  &l3) != 1) {
        state.SkipWithError("encode failed");
        return;
    }
    for (auto _ : state) {
        bufr_descriptor* d = nullptr;
        varfl* v = nullptr;
        int32_t nd = 0, nv = 0;
        if (bufr_decode_data_sections(s4, s3, l4, l3, &d, &nd, &v, &nv) != 1 ||
            nv != static_cast<int32_t>(img.values.size())) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(v);
        std::free(d);
        std::free(v);
    }
    std::free(s3);
    std::free(s4);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(img.values.size()));
}

void BM_Floor(benchmark::State& state) {
    const image_values& img = image(static_cast<int>(state.range(0)));
    // The same values at the same widths go out to a bit stream and back, with no descriptor
    // lookup; the buffer and vector allocations are inside the timed loop.
    for (auto _ : state) {
        const int out = bitio_o_open();
        for (std::size_t i = 0; i < img.values.size(); ++i)
            bitio_o_append(out, static_cast<uint32_t>(img.values[i]), img.widths[i]);
        int32_t length = 0;
        uint8_t* buffer = bitio_o_close(out, &length);
        const int in = bitio_i_open(buffer, length);
        std::vector<varfl> back(img.values.size());
        for (std::size_t i = 0; i < img.values.size(); ++i) {
            uint32_t code = 0;
            bitio_i_read(in, &code, img.widths[i]);
            back[i] = code;
        }
        bitio_i_close(in);
        benchmark::DoNotOptimize(back.data());
        std::free(buffer);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(img.values.size()));
}

// The names these produce, such as BM_Walk/1024, are the keys main looks up, so the Arg values
// must match the list there.
BENCHMARK(BM_Walk)->Arg(256)->Arg(1024)->Arg(3072)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Arg(256)->Arg(1024)->Arg(3072)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor)->Arg(256)->Arg(1024)->Arg(3072)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    // Keeps only iteration runs, leaving out aggregates such as means; a later run of the same
    // name overwrites an earlier one. It then hands everything to the base class, so the console
    // table is unchanged.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    // The table is loaded before the benchmarks because encoding and decoding both depend on it.
    const std::string table = std::string(NIMB_SOURCE_DIR) + "/config/descr.txt";
    if (read_descriptor_table(table.c_str()) != 1) {
        std::fprintf(stderr, "cannot load %s\n", table.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    for (int rows : {256, 1024, 3072}) {
        const std::string walk = "BM_Walk/" + std::to_string(rows), floor = "BM_Floor/" + std::to_string(rows);
        // A ratio is printed only if both runs took place, so a filter on the command line simply
        // drops that line.
        if (t.count(walk) != 0 && t.count(floor) != 0)
            std::printf("walk/floor %4d rows: %.2f (target <= 3)\n", rows, t[walk] / t[floor]);
    }
    if (t.count("BM_Walk/256") != 0 && t.count("BM_Walk/1024") != 0 && t.count("BM_Walk/3072") != 0) {
        // 1024 / 256 = 4 and 3072 / 256 = 12, so these figures are what time growing in step with
        // the row count would give.
        std::printf("walk 1024/256 rows: %.2f (about 4)\n", t["BM_Walk/1024"] / t["BM_Walk/256"]);
        std::printf("walk 3072/256 rows: %.2f (about 12)\n", t["BM_Walk/3072"] / t["BM_Walk/256"]);
    }
    benchmark::Shutdown();
    return 0;
}
