// BUFR sections 3 and 4: bufr_decode_data_sections (and through it
// bufr_decode_values) with the shipped descriptor table.  Input: section 3's
// length as two little-endian bytes, section 3, then section 4.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bufr/bufr.h"
#include "bufr/desc.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (read_descriptor_table(NIMB_SOURCE_DIR "/config/descr.txt") != 1) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t length3 = static_cast<std::size_t>(data[0] | data[1] << 8);
    if (length3 > size - 2) length3 = size - 2;
    // Each section in a buffer of its own size, so that a read past it is seen.
    const std::vector<uint8_t> section3(data + 2, data + 2 + length3);
    const std::vector<uint8_t> section4(data + 2 + length3, data + size);
    bufr_descriptor* descriptors = nullptr;
    varfl* values = nullptr;
    int32_t descriptor_count = 0, value_count = 0;
    if (bufr_decode_data_sections(section4.data(), section3.data(), static_cast<int32_t>(section4.size()),
                                  static_cast<int32_t>(section3.size()), &descriptors, &descriptor_count, &values,
                                  &value_count) == 1) {
        if (descriptor_count < 0 || value_count < 0 || value_count > BUFR_MAX_VALUES) std::abort();
        std::free(descriptors);
        std::free(values);
    }
    return 0;
}
