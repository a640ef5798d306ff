// Products: the size checks of the whole-product reader on the bytes in
// memory, then h5export's descriptor and the data it attaches, with a fixed
// h5export.conf (SITE and TASK lines).  No HDF5 is written.
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "h5export_conf.h"
#include "odim_descriptor.h"
#include "odim_writer.h"
#include "product/product_input.h"
#include "product/product_type_codes.h"

namespace {

h5export_conf conf;

const char* const CONF_TEXT =
    "LOG NONE\n"
    "SITE 12345 sys * 1 place nod 0 UTC UTC 0\n"
    "SITE 2 sys2 KEM 2 Kemi KEM -120 EET LOCAL 0\n"
    "TASK * * * * * * * * * t1 t2 area\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::FILE* text = fuzz::text_stream(CONF_TEXT);
    read_conf_stream(&conf, text);
    std::fclose(text);
    if (conf.site_count != 2 || conf.task_count != 1) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    product_input in{};
    if (!status_ok(product_from_memory(data, size, &in))) return 0;
    // No byte past the size word is the product's.
    if (in.size > size) std::abort();
    const auto* header = reinterpret_cast<const product_header*>(in.bytes);
    odim_descriptor* descriptor = odim_module_descriptor();
    if (build_odim_descriptor(header, &conf, descriptor) != STATUS_OK) return 0;
    if (header->config.product_type != PT_RAW) attach_product_data(in.bytes, in.size, descriptor, &conf);
    return 0;
}
