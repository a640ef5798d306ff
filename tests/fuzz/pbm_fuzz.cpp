// PBM-family pictures: LoadPBM (a path reader, as satimport calls it) on the
// input written to a file in the private directory of the fuzz process.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "picture/picture.h"
#include "picture/xvpbm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::string path = fuzz::private_dir() + "input.pnm";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    picture pic{};
    if (LoadPBM(path.c_str(), &pic) == 1) {
        // What is read lies inside the pixel buffer the reader made.
        const std::size_t bytes = static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(pic.height) *
                                  (pic.is_24bit != 0 ? 3 : 1);
        if (bytes > 0 && pic.pixels[0] + pic.pixels[bytes - 1] > 510) std::abort();
    }
    free_picture(&pic);
    return 0;
}
