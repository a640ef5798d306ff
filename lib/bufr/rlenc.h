// Run-length coded image rows, as the values of a BUFR image sequence.
//
// A coded image is: the row count R, then R rows, each: the row number, the
// parcel count P, then P parcels, each: the run count r, r pairs (run length
// 2 to 255, pixel value), the single-pixel count s and s pixel values.
#pragma once

#include "bufr/bufr.h"

#include <cstdint>

// Most pixels in a row that rlenc_compress_line codes, and most numbers its
// plain code of a row may need (row number and parcel count included).
inline constexpr int RLENC_MAX_PIXELS = 1000;
inline constexpr int RLENC_MAX_NUMBERS = 1000;
// Most pixels in a row, and bytes in all, that rlenc_expand_to_file writes.
inline constexpr int RLENC_EXPAND_MAX_ROW = 3100;
inline constexpr int64_t RLENC_EXPAND_MAX_BYTES = 3100LL * 3100LL;

// Codes one row of count pixels and appends its numbers with VAL_TO_ARRAY.
// Returns 0 when the row has more than 1000 pixels, its code more than 1000
// numbers, or an append fails.  A stretch of more than 255 runs or single
// pixels goes on in a new parcel, so no count passes 255.
int rlenc_compress_line(int32_t row, const uint8_t* pixels, int32_t count, varfl** values, int32_t* value_count);

// Room for the code of one row: the 1000 numbers of the plain code and the
// two numbers each parcel split adds.
inline constexpr int RLENC_CODE_ROOM = RLENC_MAX_NUMBERS + 32;
// The code rlenc_compress_line appends, written to code[0..*code_count)
// instead (code has RLENC_CODE_ROOM places).  Returns 0, writing nothing,
// when the row has more than 1000 pixels or its code more than 1000 numbers.
int rlenc_code_line(int32_t row, const uint8_t* pixels, int32_t count, varfl code[RLENC_CODE_ROOM],
                    int32_t* code_count);

// Expands the coded image at values (available values, the row count
// first) into a new file at path, one byte per pixel, and sets *used to the
// number of values read.  The file is created exclusively (mode 0600, no
// link followed).  Returns 0, removing what it wrote, when the file cannot
// be created or written, the values run out, a count is not a whole number
// >= 0, a run length not a whole number >= 1, a pixel lies outside 0-255, a
// row passes 3100 pixels or the image 3100 x 3100 bytes.  With file_error,
// *file_error receives the errno of a file step that failed (creating,
// writing or closing the file), or 0 when none did.
int rlenc_expand_to_file(const char* path, const varfl* values, int32_t available, int32_t* used,
                         int* file_error = nullptr);

// The same expansion fed one value at a time, so that the values need not
// stand in memory whole: rlenc_expand_open creates the file as above (0
// when it cannot), rlenc_expand_value takes the next value (0 once the
// expansion has failed, or when the image was already complete), and
// rlenc_expand_close writes what is left and closes the file, keeping it
// only when keep is non-zero and the image is complete and written (1),
// else removing it (0).  used counts the values taken; error holds the
// errno of a file step that failed (creating, writing or closing), 0 while
// none has, so that a caller can tell a failed write from a faulty image.
struct rlenc_expander {
    int fd;
    int stage;
    int32_t used;
    int64_t rows, rows_done;
    int64_t parcels, parcels_done;
    int64_t items, items_done;  // runs or single pixels of the current parcel
    int64_t row_pixels;
    int64_t written;
    int64_t run_length;
    int32_t buffered;
    int error;
    uint8_t buffer[(1 << 16) + RLENC_EXPAND_MAX_ROW + 8];  // 8 bytes of slack for short runs
};
int rlenc_expand_open(rlenc_expander* e, const char* path);
int rlenc_expand_value(rlenc_expander* e, varfl value);
// Whether the image is complete: every row it announced has been taken.
int rlenc_expand_complete(const rlenc_expander* e);
int rlenc_expand_close(rlenc_expander* e, const char* path, int keep);

// Codes a raw image file of rows x columns bytes: appends the row count,
// then every row with its row number 0, 1, 2 ...  Returns 0 when the file
// cannot be opened or read, or a row cannot be coded.
int rlenc(const char* path, int32_t rows, int32_t columns, varfl** values, int32_t* value_count);
