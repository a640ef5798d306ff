/*
 * Tells a picture file's kind from its first 30 bytes and maps that kind to the format number the
 * picture programs dispatch on, printing one of two messages for an unreadable or unknown file. It
 * also copies palettes between the picture record and three separate 256-byte colour arrays, and
 * frees a picture's heap blocks.
 */
#include "picture/picture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int detect_file_type(const char* path) {
    if (path == nullptr || path[0] == '\0') return FILE_TYPE_UNREADABLE;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return FILE_TYPE_UNREADABLE;
    unsigned char head[FILE_TYPE_PREFIX_SIZE];
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    // A file shorter than 30 bytes is unknown even when its first bytes would match a kind.
    if (got < sizeof head) return FILE_TYPE_UNKNOWN;

    if (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0) return FILE_TYPE_GIF;
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return FILE_TYPE_JPEG;
    // Tested before PostScript and the PBM family, so any file beginning with "II" or "MM" is
    // taken for TIFF.
    if (std::memcmp(head, "MM", 2) == 0 || std::memcmp(head, "II", 2) == 0) return FILE_TYPE_TIFF;
    // PostScript is accepted with "%!" at the start or after a single byte 0x04.
    if (std::memcmp(head, "%!", 2) == 0 || (head[0] == 0x04 && std::memcmp(head + 1, "%!", 2) == 0)) {
        return FILE_TYPE_POSTSCRIPT;
    }
    // 'P' followed by a digit from 1 to 6 covers the whole PBM, PGM and PPM family, ASCII and raw
    // alike.
    if (head[0] == 'P' && head[1] >= '1' && head[1] <= '6') return FILE_TYPE_PBM;
    return FILE_TYPE_UNKNOWN;
}

void print_file_type_problem(const char* path, int type) {
    const char* shown = path != nullptr ? path : "";
    // Kinds other than -1 and 0 print nothing.
    if (type == FILE_TYPE_UNREADABLE) {
        std::printf("Can't open file '%s'\n  ", shown);
    } else if (type == FILE_TYPE_UNKNOWN) {
        std::printf("'%s' not in a recognized format.\n", shown);
    }
}

int get_picture_format(const char* path) {
    const int type = detect_file_type(path);
    // The file_type and picture_format numbers differ (PBM is 3 in one and 6 in the other), so
    // each kind is mapped one by one.
    switch (type) {
        case FILE_TYPE_GIF: return PICTURE_FORMAT_GIF;
        case FILE_TYPE_PBM: return PICTURE_FORMAT_PBM;
        case FILE_TYPE_JPEG: return PICTURE_FORMAT_JPEG;
        case FILE_TYPE_TIFF: return PICTURE_FORMAT_TIFF;
        case FILE_TYPE_POSTSCRIPT: return PICTURE_FORMAT_POSTSCRIPT;
        default:
            print_file_type_problem(path, type);
            return PICTURE_FORMAT_UNUSABLE;
    }
}

void palette_from_rgb(palette_entry* palette, const uint8_t* red, const uint8_t* green, const uint8_t* blue) {
    // The memset sets the pad bytes to 0; the loop then overwrites the three colours of every
    // entry.
    std::memset(palette, 0, sizeof(palette_entry) * PICTURE_PALETTE_SIZE);
    for (int i = 0; i < PICTURE_PALETTE_SIZE; ++i) {
        palette[i].red = red[i];
        palette[i].green = green[i];
        palette[i].blue = blue[i];
    }
}

void rgb_from_palette(uint8_t* red, uint8_t* green, uint8_t* blue, const palette_entry* palette) {
    for (int i = 0; i < PICTURE_PALETTE_SIZE; ++i) {
        red[i] = palette[i].red;
        green[i] = palette[i].green;
        blue[i] = palette[i].blue;
    }
}

void free_picture(picture* pic) {
    std::free(pic->pixels);
    // Both pointers are cleared, so a second call frees nothing more, free of null doing nothing.
    pic->pixels = nullptr;
    std::free(pic->comment);
    pic->comment = nullptr;
}
