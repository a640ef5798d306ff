// VIL products: vilconvert's checks on a whole product in memory with a
// fixed name table; when they accept, the density product is made in
// memory as the program makes it before writing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "vil_density.h"
#include "vilconvert_conf.h"

namespace {

vilconvert_conf conf;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::write_private_config(VILCONVERT_CONF_FILE_NAME, {"LOG TERM", "PNAME_TABLE VIL* DENSITY", "PNAME_TABLE * ANY"});
    read_vilconvert_conf(&conf);
    if (conf.pname_count != 2) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The product in a block of its own, aligned as the program's mapping.
    auto* product = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
    if (product == nullptr) std::abort();
    if (size > 0) __builtin_memcpy(product, data, size);
    vil_conversion state;
    if (check_vil_product(product, static_cast<int64_t>(size), &conf, &state)) {
        auto* output = static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(vil_density_size(state))));
        if (output == nullptr) std::abort();
        write_vil_density(output, product, state);
        std::free(output);
    }
    std::free(product);
    return 0;
}
