// GIF pictures: the GIF reader's block parser and LZW decoder on a whole
// file in memory, as LoadGIF hands it over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "picture/picture.h"
#include "picture/xvgif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    picture pic{};
    if (gif_parse_buffer(data, size, &pic) == 1) {
        // Every pixel lies in the buffer the reader made.
        const std::size_t pixels = static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(pic.height);
        if (pixels > 0 && pic.pixels[0] + pic.pixels[pixels - 1] > 510) std::abort();
    }
    free_picture(&pic);
    return 0;
}
