// Throughput of the array conversion between twin data types and of the
// table-driven 16-bit float decode.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "product/data_types.h"
#include "product/value_coding.h"

namespace {

// One calibration is passed to every conversion call, so runs of different types differ only in
// the type argument.
const value_calib CALIB = {26.5f, 13.25f, 5.3f, 0};

// Spreads indices over the 16-bit range: i times the constant is computed in size_t, shifted right
// 16 and cut to 16 bits; for i = 1 that is 2654435761 >> 16 = 40503.
std::vector<uint16_t> ramp16(size_t n) {
    std::vector<uint16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    return v;
}

void BM_ConvertTwin16To8(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const size_t n = 1000;  // one ray of bins
    std::vector<uint16_t> in = ramp16(n);
    std::vector<uint8_t> out(n + 1);
    for (auto _ : state) {
        // The type argument selects the conversion; this benchmark passes the types on its
        // BENCHMARK line below, with 16-bit input and 8-bit output.
        convert_twin_array(type, static_cast<int32_t>(n), in.data(), out.data(), &CALIB);
        benchmark::DoNotOptimize(out.data());
    }
    // One item per bin converted, so the reported rate is bins per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_ConvertTwin16To8)->Arg(DT_DBZ2)->Arg(DT_V2)->Arg(DT_W2)->Arg(DT_KDP2);

void BM_ConvertTwin8To16(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const size_t n = 1000;
    std::vector<uint8_t> in(n);
    // 37 shares no factor with 256, so any 256 consecutive entries hold every byte value once, and
    // the 1000 entries cover them all.
    for (size_t i = 0; i < n; ++i) in[i] = static_cast<uint8_t>(i * 37);
    std::vector<uint16_t> out(n);
    for (auto _ : state) {
        convert_twin_array(type, static_cast<int32_t>(n), in.data(), out.data(), &CALIB);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_ConvertTwin8To16)->Arg(DT_DBZ)->Arg(DT_V)->Arg(DT_W)->Arg(DT_KDP);

void BM_Float16Decode(benchmark::State& state) {
    const bool cached = state.range(0) != 0;
    const int flags = static_cast<int>(state.range(1));
    const size_t n = 4096;
    std::vector<uint16_t> in = ramp16(n);
    std::vector<float> out(n);
    for (auto _ : state) {
        // Both decoders get the same input and flags, so the cached and plain timings compare
        // directly.
        if (cached)
            float16_decode_cached(out.data(), in.data(), static_cast<int32_t>(n), flags);
        else
            float16_decode(out.data(), in.data(), static_cast<int32_t>(n), flags);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
// ArgsProduct runs all six pairs, cached 0 or 1 against flags 0, 1 and 3; each flags value goes
// unchanged to the decoder.
BENCHMARK(BM_Float16Decode)->ArgNames({"cached", "flags"})->ArgsProduct({{0, 1}, {0, 1, 3}});

}  // namespace
