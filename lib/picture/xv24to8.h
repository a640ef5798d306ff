// Reduction of a 24-bit red-green-blue picture to 8-bit palette indices.
//
// A picture with few enough distinct colours is mapped exactly, its palette
// sorted by 0xRRGGBB (quick_check); any other goes through median cut over
// a colour histogram of at most 32768 colours (samples lose precision,
// halving at a time, until that holds) and each colour is mapped to its
// nearest palette entry (ppmquant, mediancut).  Allocation failures print
// a fixed line on standard output and the reduction gives null.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/picture.h"

// Most distinct colours the median cut's histogram holds.
inline constexpr int PPM_HISTOGRAM_LIMIT = 32768;

// A new width x height buffer of palette indices for the 24-bit buffer rgb,
// with pic_palette rewritten from the reduction's palette; null when rgb is
// null or memory runs out.  wanted <= 0 means 255.
uint8_t* Conv24to8(const uint8_t* rgb, int width, int height, int wanted, palette_entry* pic_palette);

// Exact mapping when the picture has at most min(wanted, 256) colours: 1,
// with out, red, green and blue filled; 0 otherwise.
int quick_check(const uint8_t* rgb, int width, int height, uint8_t* out, uint8_t* red, uint8_t* green,
                uint8_t* blue, int wanted);

// Median-cut reduction to wanted colours; 0, or 1 when memory ran out.
int ppmquant(const uint8_t* rgb, int width, int height, uint8_t* out, uint8_t* red, uint8_t* green, uint8_t* blue,
             int wanted);

struct histogram_entry {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    int32_t count;
};

struct colour_map_entry {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// The colour map of wanted entries for a histogram of colours (samples of
// 0..maxval) whose counts add up to pixel_total.  The histogram is
// reordered.
std::vector<colour_map_entry> mediancut(histogram_entry* histogram, int colours, int64_t pixel_total, int maxval,
                                        int wanted);

// A new 24-bit buffer: pixel value p becomes (red[p], green[p], blue[p]);
// null when it cannot be allocated.
uint8_t* conv8to24(const uint8_t* pixels, int width, int height, const uint8_t* red, const uint8_t* green,
                   const uint8_t* blue);

// The fixed 3-3-2 palette with error diffusion.  0, or 1 when the error
// rows cannot be had.
int quick_quant(const uint8_t* rgb, int width, int height, uint8_t* out, uint8_t* red, uint8_t* green,
                uint8_t* blue);

// Two-pass histogram quantiser: median cut over a 32 x 64 x 32 grid of
// colour cells (red >> 3, green >> 2, blue >> 3) to at most wanted colours
// (<= 0 means 255, at most 256), then Floyd-Steinberg error diffusion in
// serpentine order with the diffused error limited, nearest colours coming
// from an inverse colour map filled block by block as pixels need it.
// Palette entries from the number of colours found up to wanted are 0.
// 0, or 1 when its buffers cannot be had or the picture is empty.
int slow_quant(const uint8_t* rgb, int width, int height, uint8_t* out, uint8_t* red, uint8_t* green,
               uint8_t* blue, int wanted);
