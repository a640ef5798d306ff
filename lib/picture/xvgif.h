// The GIF reader: the first image of a GIF87a or GIF89a file into an 8-bit
// picture.
//
// The whole file is read into memory; every read of the block parser is
// checked against the file's length, and the LZW decoder reads codes only
// from the image data actually present.  Data that end early are decoded as
// far as they go ("This GIF file seems to be truncated.  Winging it."), and
// the pixels not reached stay 0; an image larger than its data could fill
// even at the code's largest expansion is refused before it is allocated.  Extensions and every image after the first
// are skipped; comments do not reach the picture.
//
// Errors and the warning after an image go to standard output, the other
// warnings to standard error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture/picture.h"

// Largest image the reader allocates, in pixels.
inline constexpr int64_t GIF_PIXEL_LIMIT = int64_t{1} << 30;

// Reads the first image of the file at path into pic: pixels, width, height,
// color_count, palette, full_info and short_info; the other fields stay as
// they were.  1 on success; on failure pixels is null.  A file that cannot
// be opened gives 0 without a message.
int LoadGIF(const char* path, picture* pic);

// The block parser over a file held in memory (size bytes of data).
int gif_parse_buffer(const uint8_t* data, std::size_t size, picture* pic);

// One image descriptor at the parser's position, its colour table and data,
// decoded into pic.  size is the file's size, for the description.
int gif_read_image(picture* pic, std::size_t size);

// Prints text as a line on standard output, gives back the decode buffers
// and the picture's pixels (pixels null afterwards); returns 0.
int gif_error(picture* pic, const char* text);
// Prints text as a line on standard output.
void gif_warning(const char* text);
