#include "picture/xvtiff.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "picture/tiff_getter.h"
#include "picture/xv24to8.h"

namespace {

long file_size = 0;

// A raster of width x height x depth bytes, or null when above the limit.
uint8_t* allocate_raster(uint32_t width, uint32_t height, int depth, const char* message) {
    const int64_t bytes = static_cast<int64_t>(width) * height * depth;
    if (bytes > TIFF_RASTER_LIMIT) {
        TIFFError("ReadTIFF()", "picture of %ux%u pixels is too large", width, height);
        return nullptr;
    }
    auto* raster = static_cast<uint8_t*>(std::calloc(static_cast<std::size_t>(bytes > 0 ? bytes : 1), 1));
    if (raster == nullptr) std::puts(message);
    return raster;
}

// The raster filled by the getter (stop-on-error 0), or null.
uint8_t* filled_raster(TIFF* tiff, uint32_t width, uint32_t height, int depth, const char* message, uint8_t* red,
                       uint8_t* green, uint8_t* blue) {
    uint8_t* raster = allocate_raster(width, height, depth, message);
    if (raster == nullptr) return nullptr;
    if (tiff_get_image(tiff, width, height, raster, 0, red, green, blue) != 1) {
        std::free(raster);
        return nullptr;
    }
    return raster;
}

// Whether the file is large enough for the picture's samples.  Unread
// strips are no error, so a picture larger than its data would be put
// together from empty strips row by row; uncompressed samples, and those of
// a compression no decoder reads, must all be in the file; those of the
// classic codecs within their largest expansion of it.  A fax-coded row
// (CCITT) takes at least one bit of the file whatever its width, so the rows
// of those are bounded too.
bool fits_in_file(TIFF* tiff, uint32_t height, uint16_t samples) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    const uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    if (compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
        compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW) {
        return uint64_t{height} * planes <= 8 * static_cast<uint64_t>(file_size);
    }
    // The classic codecs cannot expand a byte of the file to more than 4096
    // bytes of samples (LZW's longest string a code, at nine bits or more);
    // the newer ones (ZSTD, LZMA, WebP, ...) can, and are left to their
    // decoders and the raster limit.
    uint64_t expansion = 0;
    switch (compression) {
        case COMPRESSION_NONE: expansion = 1; break;
        case COMPRESSION_LZW: case COMPRESSION_PACKBITS: case COMPRESSION_DEFLATE:
        case COMPRESSION_ADOBE_DEFLATE: case COMPRESSION_JPEG: case COMPRESSION_OJPEG:
            expansion = 4096;
            break;
        default:
            if (TIFFIsCODECConfigured(compression) != 0) return true;
            expansion = 1;  // no decoder reads it: every sample must be in the file
            break;
    }
    const uint64_t scanline = TIFFScanlineSize64(tiff);
    // Past 2^50 the product cannot be a file's expansion either.
    if (scanline > 0 && height > 0 && scanline > (uint64_t{1} << 50) / height / planes) return false;
    return scanline * height * planes <= expansion * static_cast<uint64_t>(file_size);
}

}  // namespace

uint8_t* loadPalette(TIFF* tiff, uint32_t width, uint32_t height, int photometric, int bits, picture* pic,
                     uint8_t* red, uint8_t* green, uint8_t* blue) {
    if (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) {
        pic->color_kind = bits == 1 ? PICTURE_BLACK_WHITE : PICTURE_GREY;
        std::snprintf(pic->full_info, sizeof pic->full_info, "TIFF, %u-bit, %s format.  (%ld bytes)",
                      static_cast<unsigned>(bits), photometric == PHOTOMETRIC_MINISWHITE ? "min-is-white" : "min-is-black",
                      file_size);
    } else if (photometric == PHOTOMETRIC_PALETTE) {
        pic->color_kind = PICTURE_COLOR;
        std::snprintf(pic->full_info, sizeof pic->full_info, "TIFF, %u-bit, palette format.  (%ld bytes)",
                      static_cast<unsigned>(bits), file_size);
    }
    std::snprintf(pic->short_info, sizeof pic->short_info, "%ux%u TIFF.", width, height);
    return filled_raster(tiff, width, height, 1, "loadPalette() - couldn't malloc 'pic8'", red, green, blue);
}

uint8_t* loadColor(TIFF* tiff, uint32_t width, uint32_t height, int photometric, int bits, picture* pic,
                   uint8_t* red, uint8_t* green, uint8_t* blue) {
    pic->color_kind = PICTURE_COLOR;
    std::snprintf(pic->full_info, sizeof pic->full_info, "TIFF, %u-bit, %s format.  (%ld bytes)",
                  static_cast<unsigned>(bits),
                  photometric == PHOTOMETRIC_RGB ? "RGB" : photometric == PHOTOMETRIC_YCBCR ? "YCbCr" : "???",
                  file_size);
    std::snprintf(pic->short_info, sizeof pic->short_info, "%ux%u TIFF.", width, height);
    uint8_t* raster =
        filled_raster(tiff, width, height, 3, "loadColor() - couldn't malloc 'pic24'", red, green, blue);
    if (raster == nullptr) return nullptr;
    pic->is_24bit = 1;
    return raster;
}

int ReadTIFF(const char* path, picture* pic) {
    pic->is_24bit = 0;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        TIFFError("ReadTIFF()", "couldn't open file");
        return 0;
    }
    struct stat st {};
    file_size = fstat(fileno(file), &st) == 0 ? static_cast<long>(st.st_size) : 0;
    std::fclose(file);
    TIFF* tiff = TIFFOpen(path, "r");
    if (tiff == nullptr) return 0;

    // The getter fills top-down for the top-based orientations and
    // bottom-up for the others; columns are never reversed.
    uint16_t orientation = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    switch (orientation) {
        case 1: case 2: case 5: case 6: orientation = 4; break;
        case 3: case 4: case 7: case 8: orientation = 1; break;
        default: break;
    }
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);

    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, photometric = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = samples == 1 ? 1 : 2;

    uint8_t red[256] = {}, green[256] = {}, blue[256] = {};
    uint8_t* pixels = nullptr;
    if (!fits_in_file(tiff, height, samples)) {
        TIFFError("ReadTIFF()", "picture of %ux%u pixels is more than the file can hold", width, height);
    } else if (samples == 1) {
        pixels = loadPalette(tiff, width, height, photometric, bits, pic, red, green, blue);
        if (pixels != nullptr) palette_from_rgb(pic->palette, red, green, blue);
    } else {
        uint8_t* rgb = loadColor(tiff, width, height, photometric, bits, pic, red, green, blue);
        if (rgb != nullptr) {
            pixels = Conv24to8(rgb, static_cast<int>(width), static_cast<int>(height), 256, pic->palette);
            std::free(rgb);
            pic->is_24bit = 0;
        }
    }

    std::free(pic->comment);
    pic->comment = nullptr;
    const char* description = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &description) && description != nullptr &&
        description[0] != '\0' && std::strcmp(description, "\xF7\xFF\xEB\xF8") != 0) {
        pic->comment = strdup(description);
    }
    TIFFClose(tiff);
    pic->width = pic->stored_width = static_cast<int32_t>(width);
    pic->height = pic->stored_height = static_cast<int32_t>(height);
    pic->pixels = pixels;
    if (pixels == nullptr) {
        std::free(pic->comment);
        pic->comment = nullptr;
        return 0;
    }
    return 1;
}
