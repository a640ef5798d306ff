// gribexport: the product reader's checks on the bytes in memory, the
// product and image-size checks, and the message written to /dev/null, with a
// fixed gribexport.conf (TABLE2 lines for every kind).
#include <cstdio>
#include <cstdlib>

#include "base/config_file.h"
#include "fuzz_support.h"
#include "grib_conf.h"
#include "grib_message.h"
#include "product/product_input.h"
#include "product/product_records.h"

namespace {

grib_conf conf;
std::FILE* sink = nullptr;

// Parsed once at start-up; the TABLE2 lines give check_grib_product a table entry for each product
// kind it may meet.
const char* const CONF_TEXT =
    "LOG NONE\n"
    "ID CENTER 86\n"
    "TABLE2 DBZ 211 1.0 1 0\n"
    "TABLE2 VELOCITY 40 1.0 1 0\n"
    "TABLE2 WIDTH 41 1.0 1 0\n"
    "TABLE2 RAINRATE 59 1.0 2 0\n"
    "TABLE2 RAINACC 61 1.0 1 0\n"
    "TABLE2 ZDR 42 1.0 1 0\n"
    "TABLE2 HEIGHT 212 1.0 0 -3\n";

bool conf_line(int count, char* tokens[], void* context) {
    return parse_grib_conf_line(count, tokens, static_cast<grib_conf*>(context));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    config_file_format format{};
    format.file_name = GRIB_CONF_FILE_NAME;
    format.prefix_limit = GRIB_CONF_PREFIX_LIMIT;
    format.line_limit = GRIB_CONF_LINE_LIMIT;
    format.max_tokens = GRIB_CONF_MAX_TOKENS;
    // Set before the text is read, so a configuration line that sets this field would replace it.
    conf.min_reflectivity = -1000.0f;
    std::FILE* text = fuzz::text_stream(CONF_TEXT);
    read_config_stream(text, format, conf_line, &conf);
    std::fclose(text);
    // Opened once and shared by every input, so each message is written and dropped without
    // touching the file system.
    sink = std::fopen("/dev/null", "w");
    if (sink == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    product_input in{};
    if (!status_ok(product_from_memory(data, size, &in))) return 0;
    // Valid only after product_from_memory succeeds, which fills in.bytes with the product's
    // bytes.
    const auto& header = *reinterpret_cast<const product_header*>(in.bytes);
    grib_params params{};
    // The params filled here are what write_grib_message uses; it is reached only when both checks
    // pass.
    if (check_grib_product(header, conf, &params) != STATUS_OK) return 0;
    if (check_grib_image_size(header, conf) != STATUS_OK) return 0;
    write_grib_message(in.bytes, params, conf, sink);
    return 0;
}
