// Ray code: ray_expand and ray_expanded_length on arbitrary words.  The first
// two bytes give the room of the output (0 .. 65535 words); the rest are
// the coded words.  Both decoders must agree on what a ray is.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "product/ray_code.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int32_t capacity = data[0] | data[1] << 8;
    const int32_t count = static_cast<int32_t>((size - 2) / 2);
    // Exactly the input's words, so that any read past them is seen.
    std::vector<uint16_t> coded(static_cast<std::size_t>(count));
    if (count > 0) std::memcpy(coded.data(), data + 2, static_cast<std::size_t>(count) * 2);
    std::vector<uint16_t> output(static_cast<std::size_t>(capacity));

    int32_t used = -1, produced = -1;
    const status_code expanded = ray_expand(coded.data(), count, &used, output.data(), capacity, &produced);
    int32_t length_used = -1, length = -1;
    const status_code measured = ray_expanded_length(coded.data(), count, &length_used, &length);
    if (produced < 0 || produced > capacity) std::abort();
    if (measured == STATUS_OK && length_used > count) std::abort();
    // A ray that fits is expanded to the length measured, from the same words.
    if (expanded == STATUS_OK && (measured != STATUS_OK || length != produced || length_used != used)) std::abort();
    return 0;
}
