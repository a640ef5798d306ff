/*
 * Loads a picture file by detecting its kind and handing it to the matching reader, then refuses a
 * picture that has no width or no height.
 */
#include "picture/picture_load.h"

#include <cstdio>

#include "picture/xvgif.h"
#include "picture/xvjpeg.h"
#include "picture/xvpbm.h"
#include "picture/xvtiff.h"

int load_by_file_type(const char* path, int type, picture* pic) {
    switch (type) {
        case FILE_TYPE_GIF: return LoadGIF(path, pic);
        case FILE_TYPE_PBM: return LoadPBM(path, pic);
        case FILE_TYPE_JPEG: return LoadJPEG(path, pic);
        case FILE_TYPE_TIFF: return ReadTIFF(path, pic);
        // PostScript, which has no reader, ends here with 0 and is then reported as not loaded.
        default: return 0;
    }
}

int load_picture_file(const char* path, picture* pic) {
    const int type = detect_file_type(path);
    if (type == FILE_TYPE_UNREADABLE || type == FILE_TYPE_UNKNOWN) {
        print_file_type_problem(path, type);
        return 0;
    }
    const int loaded = load_by_file_type(path, type, pic);
    // This message does not end the function: the size check below still runs, so both messages
    // may be printed.
    if (loaded == 0) std::printf("Couldn't load file '%s'.\n", path);
    // A failed read is a failure even when the reader got as far as the size.
    if (pic->width == 0 || pic->height == 0) {
        std::puts("Image size '0x0' not allowed.");
        return 0;
    }
    return loaded != 0 ? 1 : 0;
}
