// The PBM-family reader: P1 to P6 (bitmaps, greymaps and pixmaps, each in
// an ASCII and a raw form) into a picture.
//
// Samples above 255 are brought below 256 by shifting right until the
// maximum value fits.  Two-byte samples (raw forms with a maximum value of
// 256 or more) are read most significant byte first, as the formats store
// them.  A sample above the maximum value is taken as the maximum value.
// Every message goes to standard output.
#pragma once

#include <cstdint>
#include <cstdio>

#include "picture/picture.h"

// Largest pixel buffer the reader allocates, in bytes (three per pixel for
// pixmaps).
inline constexpr int64_t PBM_PIXEL_BYTES_LIMIT = int64_t{1} << 30;

// Longest part of one comment line that is kept.
inline constexpr int PBM_COMMENT_LINE_LIMIT = 250;

// The fewest bytes that can hold the samples of a P<digit> picture of
// width x height with the given maximum value (width and height above 0);
// INT64_MAX where the count does not fit in 64 bits.
int64_t pbm_least_data_bytes(int digit, int32_t width, int32_t height, int maxval);

// Reads the file into pic: pixels, width, height, stored_width,
// stored_height, is_24bit, color_kind, full_info, short_info, comment, and
// for bitmaps and greymaps the palette.  1 on success.  A short file is not
// a failure: the missing samples stay 0 and "File appears to be
// truncated." is printed.  A header whose samples need more bytes than the
// whole file has is refused before anything is allocated.  On failure pixels and comment are null; a file
// that cannot be opened gives 0 without a message.
int LoadPBM(const char* path, picture* pic);

// The next ASCII number of file; "#" comments met on the way are added to
// pic's comment, each without the first blank of its line.  End of file
// gives 0.  A character that cannot belong to a number, or a number beyond
// the int range, sets the garbage flag.
int getint(FILE* file, picture* pic);
// The next P1 sample: the digit 0 or 1 alone; comments keep every character.
int getintu(FILE* file, picture* pic);
// The next two-byte sample, most significant byte first; 0 when either byte
// is missing.
int get_raw16(FILE* file);

// Prints "<file name>:  <text>\n" on standard output; returns 0.
int pbm_error(const char* file_name, const char* text);

// Reader state of the current read, for the tests of the routines above.
// starts a read of file_name: garbage flag and sample count cleared.
void pbm_reset_state(const char* file_name);
bool pbm_garbage();
int64_t pbm_sample_count();
