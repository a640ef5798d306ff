// Rainfall and gauge products: gageadjust's checks of both inputs and, when
// they accept, the corrections in memory (the gauge records rewritten in
// place, the rain corrected in a copy) with a fixed configuration.  The
// input is the rainfall product's length (4 bytes, little-endian, cut to
// what follows), the rainfall product, then the gauge product.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "gageadjust_conf.h"
#include "gageadjust_run.h"

namespace {

gageadjust_conf conf;

uint8_t* copy_of(const uint8_t* data, std::size_t size) {
    auto* block = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
    if (block == nullptr) std::abort();
    if (size > 0) std::memcpy(block, data, size);
    return block;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::write_private_config(GAGEADJUST_CONF_FILE_NAME, {"LOG TERM", "MIN_VALID_RADAR 1", "OVERRIDE_PRODUCT_NAME FUZZED"});
    read_gageadjust_conf(&conf);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::size_t rain_size = data[0] | (data[1] << 8) | (data[2] << 16) | (std::size_t{data[3]} << 24);
    data += 4;
    size -= 4;
    if (rain_size > size) rain_size = size;
    uint8_t* rain_bytes = copy_of(data, rain_size);
    uint8_t* gauge_bytes = copy_of(data + rain_size, size - rain_size);
    const product_block rainfall = product_block_of(rain_bytes, static_cast<int64_t>(rain_size));
    product_block gauges = product_block_of(gauge_bytes, static_cast<int64_t>(size - rain_size));
    if (rainfall_product_fault(rainfall) == nullptr && gauge_product_fault(gauges) == nullptr) {
        uint8_t* out_bytes = copy_of(rain_bytes, rain_size);
        product_block output = rainfall;
        output.bytes = out_bytes;
        const int32_t count = gauges.header.end.gauge_count;
        auto* work = static_cast<gauge_correction*>(std::calloc(count > 0 ? count : 1, sizeof(gauge_correction)));
        if (work == nullptr) std::abort();
        if (adjust_rainfall(rainfall, gauges, output, work, &conf) == 0) store_correction_codes(gauges, work);
        std::free(work);
        std::free(out_bytes);
    }
    std::free(gauge_bytes);
    std::free(rain_bytes);
    return 0;
}
