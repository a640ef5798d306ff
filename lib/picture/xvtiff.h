// The TIFF reader: a TIFF picture into an 8-bit picture through libtiff
// and the raster getter; colour pictures are reduced to 256 colours.
// Messages go through TIFFError and TIFFWarning (standard error).
#pragma once

#include <cstdint>

#include <tiffio.h>

#include "picture/picture.h"

// Reads the file into pic: is_24bit (0), pixels, width, height,
// stored_width, stored_height, color_kind, the palette, full_info,
// short_info and comment (the ImageDescription).  1 on success; on failure
// 0 with the comment cleared.
int ReadTIFF(const char* path, picture* pic);

// An 8-bit raster of a one-sample picture, its palette in red, green and
// blue; null on failure.
uint8_t* loadPalette(TIFF* tiff, uint32_t width, uint32_t height, int photometric, int bits, picture* pic,
                     uint8_t* red, uint8_t* green, uint8_t* blue);
// A 24-bit raster of an RGB or YCbCr picture; null on failure.
uint8_t* loadColor(TIFF* tiff, uint32_t width, uint32_t height, int photometric, int bits, picture* pic,
                   uint8_t* red, uint8_t* green, uint8_t* blue);
