// TIFF pictures: ReadTIFF (a path reader, through libtiff and the raster
// getter) on the input written to a file in the private directory of the
// fuzz process.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "picture/picture.h"
#include "picture/xvtiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string path = fuzz::write_private_file("input.tif", data, size);
    picture pic{};
    if (ReadTIFF(path.c_str(), &pic) == 1) {
        const std::size_t pixels = static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(pic.height);
        if (pixels > 0 && pic.pixels[0] + pic.pixels[pixels - 1] > 510) std::abort();
    }
    free_picture(&pic);
    return 0;
}
