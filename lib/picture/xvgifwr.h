// The GIF writer: an 8-bit picture into an open file as a GIF, GIF87a, or
// GIF89a when a comment is written.
//
// The palette is first reduced to its distinct colours, in the order they
// first appear; the pixels are LZW-compressed with codes of up to 12 bits,
// found through an open-addressing hash table of 5003 slots, and go out in
// data sub-blocks of at most 254 bytes.  The image is never interlaced and
// always has a global colour table.
#pragma once

#include <cstdint>
#include <cstdio>

#include "picture/picture.h"

// Colour style that writes the colour table in grey.
inline constexpr int GIF_STYLE_GREY = 1;

// Writes the picture (width x height palette indices) to file.  The first
// color_count entries of the 256-entry palette are looked at; pixel values
// at or beyond the count are written as the first colour.  style
// GIF_STYLE_GREY writes the table as grey levels, any other value in
// colour; a non-empty comment goes into a comment extension.  1 when every
// byte was written and the file flushed without error; 0 on any write
// failure, and 0 without writing anything for a picture without pixels or
// a colour count below 1.
int WriteGIF(FILE* file, const uint8_t* pixels, int width, int height, const palette_entry* palette,
             int color_count, int style, const char* comment);

// A 16-bit value, low byte first.
void gif_put_word(int value, FILE* file);

// LZW-compresses count pixels (mapped through the reduced colour map) with
// init_bits as the code size after a clear code.
void gif_lzw_compress(int init_bits, FILE* file, const uint8_t* pixels, int64_t count);
// Appends one code of the current size to the bit stream.
void gif_lzw_output(int code);
// Empties the string table and emits a clear code.
void gif_clear_block();
// Marks the first size slots of the hash table empty.
void gif_clear_hash(int size);

// Data sub-blocks: a packet of at most 254 bytes.
void gif_packet_init();
void gif_packet_add(int byte);
void gif_packet_flush();
