// Raw volumes: h5export's walk of the data records (record headers, the
// sweep-header look-ahead, ray_expand_read into the sweep arrays) on a whole
// raw product in memory, after the product reader's checks and the
// descriptor, with a sink that drops each sweep instead of writing HDF5.
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "h5export_conf.h"
#include "odim_descriptor.h"
#include "product/product_input.h"
#include "product/product_type_codes.h"
#include "raw_volume.h"

namespace {

h5export_conf conf;

const char* const CONF_TEXT =
    "LOG NONE\n"
    "SITE 12345 sys * 1 place nod 0 UTC UTC 0\n"
    "TASK * * * * * * * * * t1 t2 area\n";

// Every scan handed over must lie inside the descriptor's batch and point
// at the sweep's array.
status_code drop_sweep(odim_descriptor* d, void*) {
    if (d->scan_count < 1 || d->scan_count > ODIM_MAX_SCANS) std::abort();
    for (int32_t i = 0; i < d->scan_count; ++i) {
        if (d->scans[i].data == nullptr) std::abort();
    }
    return STATUS_OK;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::FILE* text = fuzz::text_stream(CONF_TEXT);
    read_conf_stream(&conf, text);
    std::fclose(text);
    if (conf.site_count != 1) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    product_input in{};
    if (!status_ok(product_from_memory(data, size, &in))) return 0;
    const auto* header = reinterpret_cast<const product_header*>(in.bytes);
    if (header->config.product_type != PT_RAW) return 0;
    odim_descriptor* descriptor = odim_module_descriptor();
    if (build_odim_descriptor(header, &conf, descriptor) != STATUS_OK) return 0;
    if (prepare_raw_walk(in.bytes, in.size, descriptor, &conf) != STATUS_OK) return 0;
    walk_raw_sweeps(drop_sweep, nullptr);
    return 0;
}
