// The JPEG reader: a JPEG picture into an 8-bit picture through libjpeg.
//
// Greyscale pictures come out unquantised with an identity grey palette;
// colour pictures are reduced by the library to 256 colours (two-pass
// quantisation).  The texts of the comment markers are joined into the
// picture's comment; a marker whose text holds a zero byte is dropped.
// A fatal library error (a corrupt or unsupported file, a comment marker
// with a length below 2) prints the library's message on standard error
// and ends the program with status 1.  A picture larger than its file could
// hold is refused with a message on standard output.
#pragma once

#include <cstdint>
#include <cstdio>

#include "picture/picture.h"

struct jpeg_decompress_struct;

// Most pixels a byte of the file can stand for: a Huffman-coded block of 64
// pixels takes at least a bit (512 pixels a byte), and twice that is
// allowed.  A picture above it is refused before anything is decoded (an
// arithmetic-coded one could go further, but only for flat pictures).
inline constexpr int64_t JPEG_PIXELS_PER_FILE_BYTE = 1024;

// Reads the file into pic: is_24bit (0), stored_width, stored_height,
// pixels, width, height, color_kind, the palette, full_info, short_info and
// comment.  1 on success; a file that cannot be opened gives 0 without a
// message.
int LoadJPEG(const char* path, picture* pic);

// Test seam: with on, a fatal library error prints the library's message
// and LoadJPEG returns 0 with nothing kept (pixels and comment null) instead
// of ending the program.
void jpeg_set_return_on_error(bool on);

// The next byte of the decompressor's data source, refilled as needed; a
// refill that fails is the library's "Premature end of input file".
int jpeg_next_byte(jpeg_decompress_struct* cinfo);

// The comment-marker handler registered with the library; always 1.
int xv_process_comment(jpeg_decompress_struct* cinfo);
