// JPEG pictures: LoadJPEG (a path reader) on the input written to a file in
// the private directory of the fuzz process.  A fatal library error returns
// through the reader's seam instead of ending the process.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "picture/picture.h"
#include "picture/xvjpeg.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    jpeg_set_return_on_error(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string path = fuzz::write_private_file("input.jpg", data, size);
    picture pic{};
    if (LoadJPEG(path.c_str(), &pic) == 1) {
        const std::size_t bytes = static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(pic.height) *
                                  (pic.is_24bit != 0 ? 3 : 1);
        if (bytes > 0 && pic.pixels[0] + pic.pixels[bytes - 1] > 510) std::abort();
    }
    free_picture(&pic);
    return 0;
}
