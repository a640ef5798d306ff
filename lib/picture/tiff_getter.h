// The TIFF raster getter: fills a width x height raster from an open TIFF,
// one byte per pixel (palette, greyscale and black-and-white pictures: the
// sample or palette index, with the palette written into red, green and
// blue) or red-green-blue triples (RGB and YCbCr pictures).
//
// Tiles and strips, contiguous and separate planes are read band by band;
// a tile or strip that cannot be read does not stop the reading.  Rows go
// top-down or bottom-up by the file's orientation (1: the first row into
// the last raster row, 4: into the first).  Nothing is written past a row
// or the raster, also for clipped right-hand tiles and bottom bands.
// Messages go through TIFFError and TIFFWarning with the file name.
#pragma once

#include <cstdint>

#include <tiffio.h>

// Largest raster the TIFF reader allocates, in bytes.
inline constexpr int64_t TIFF_RASTER_LIMIT = int64_t{1} << 30;

int tiff_get_image(TIFF* tiff, uint32_t width, uint32_t height, uint8_t* raster, int stop_on_error, uint8_t* red,
                   uint8_t* green, uint8_t* blue);
int tiff_getter_setup(TIFF* tiff, uint32_t width, uint32_t height, uint8_t* raster, uint8_t* red, uint8_t* green,
                      uint8_t* blue);
// The raster row that receives the file's first row.
uint32_t tiff_set_orientation(TIFF* tiff, uint32_t height);
// 8 when every entry 0..n of the three maps is below 256, else 16.
int check_colormap_width(int n, const uint16_t* red, const uint16_t* green, const uint16_t* blue);
int make_bw_map();
int make_palette_map();

int read_tiles_contig(TIFF* tiff, uint8_t* raster, uint32_t height, uint32_t width, int samples_out);
int read_tiles_separate(TIFF* tiff, uint8_t* raster, uint32_t height, uint32_t width, int samples_out);
int read_strips_contig(TIFF* tiff, uint8_t* raster, uint32_t height, uint32_t width, int samples_out);
int read_strips_separate(TIFF* tiff, uint8_t* raster, uint32_t height, uint32_t width, int samples_out);

// A put routine: cols x rows pixels of a tile or strip band into the
// raster.  dest points at the band's first pixel in the raster; dest_step
// is the signed distance in pixels from one band row to the next;
// planes[0] (contiguous) or planes[0..2] (separate) hold the source rows,
// src_row bytes apart.
using tiff_put_routine = void (*)(uint8_t* dest, int64_t dest_step, uint32_t cols, uint32_t rows,
                                  const uint8_t* const planes[3], int64_t src_row);
tiff_put_routine pick_contig_put();
tiff_put_routine pick_separate_put();
