// The in-memory picture that every picture reader fills, the kind of a
// picture file as its first bytes show it, and the palette conversions.
//
// The readers and the routines here report their problems with fixed texts
// on standard output and return 1 or 0; the programs above them log their
// own summary line.
#pragma once

#include <cstddef>
#include <cstdint>

struct palette_entry {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t pad;  // 0 wherever this module writes an entry
};
static_assert(sizeof(palette_entry) == 4);
static_assert(offsetof(palette_entry, red) == 0);
static_assert(offsetof(palette_entry, green) == 1);
static_assert(offsetof(palette_entry, blue) == 2);
static_assert(offsetof(palette_entry, pad) == 3);

inline constexpr int PICTURE_PALETTE_SIZE = 256;
inline constexpr int PICTURE_INFO_SIZE = 128;

// color_kind values.
inline constexpr int32_t PICTURE_COLOR = 1;
inline constexpr int32_t PICTURE_GREY = 2;
inline constexpr int32_t PICTURE_BLACK_WHITE = 4;

// One picture.  pixels: width x height palette indices (is_24bit 0) or
// width x height red-green-blue triples (is_24bit 1), row by row from the
// top row, each row from the left.  pixels and comment are heap blocks
// owned by the record (free_picture gives them back).
struct picture {
    uint8_t* pixels;
    int32_t width;
    int32_t height;
    int32_t is_24bit;
    int32_t color_count;  // GIF only: 2 to the bit depth of the global colour table
    palette_entry palette[PICTURE_PALETTE_SIZE];
    int32_t stored_width;
    int32_t stored_height;
    int32_t color_kind;                 // PICTURE_COLOR, PICTURE_GREY or PICTURE_BLACK_WHITE
    char full_info[PICTURE_INFO_SIZE];  // kind, sub-format and file size, terminated
    char short_info[PICTURE_INFO_SIZE]; // "<w>x<h> <kind>.", terminated
    char* comment;                      // the file's comments, terminated, or null
};

// The kind of a file (detect_file_type).
enum file_type : int {
    FILE_TYPE_UNREADABLE = -1,  // no path, or the file cannot be opened
    FILE_TYPE_UNKNOWN = 0,      // unknown, or fewer than 30 bytes
    FILE_TYPE_GIF = 1,
    FILE_TYPE_PBM = 3,          // PBM, PGM, PPM; ASCII or raw
    FILE_TYPE_JPEG = 10,
    FILE_TYPE_TIFF = 11,
    FILE_TYPE_POSTSCRIPT = 14,
};

// The kind the picture programs dispatch on (get_picture_format).
enum picture_format : int {
    PICTURE_FORMAT_UNUSABLE = 0,
    PICTURE_FORMAT_GIF = 2,
    PICTURE_FORMAT_JPEG = 3,
    PICTURE_FORMAT_TIFF = 4,
    PICTURE_FORMAT_POSTSCRIPT = 5,  // no reader
    PICTURE_FORMAT_PBM = 6,
};

// Bytes a file must have for its kind to be told.
inline constexpr int FILE_TYPE_PREFIX_SIZE = 30;

// The kind of the file at path from its first 30 bytes; the file is closed
// again.  Any file that begins with "II" or "MM" is taken for TIFF.
int detect_file_type(const char* path);

// detect_file_type mapped to a picture_format.  An unreadable file prints
// "Can't open file '<path>'\n  " and an unknown one "'<path>' not in a
// recognized format.\n" on standard output; both give 0.
int get_picture_format(const char* path);

// The two messages of get_picture_format for the kinds -1 and 0.
void print_file_type_problem(const char* path, int type);

// Zeroes all 256 entries (pad bytes included), then entry i = (red[i],
// green[i], blue[i]).  Each array holds 256 bytes.
void palette_from_rgb(palette_entry* palette, const uint8_t* red, const uint8_t* green, const uint8_t* blue);
// red[i], green[i], blue[i] = entry i, for all 256 entries.
void rgb_from_palette(uint8_t* red, uint8_t* green, uint8_t* blue, const palette_entry* palette);

// Gives back the pixels and the comment of a picture and clears both.
void free_picture(picture* pic);
