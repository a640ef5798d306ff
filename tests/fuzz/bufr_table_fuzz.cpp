// BUFR descriptor tables: read_descriptor_table (a path reader) on the input
// written to a file in the private directory of the fuzz process.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bufr/desc.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::string path = fuzz::private_dir() + "descr.txt";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    read_descriptor_table(path.c_str());
    free_bufr_tables();
    return 0;
}
