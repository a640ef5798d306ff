// The colour options of the exporters that reduce a product to a few
// colour levels (bufrexport, adidsexport, asterixexport): the command-line
// options, their usage text, and the lookup and legend they give a product.
#pragma once

#include <cstddef>
#include <cstdint>

#include "product/color_lookup.h"
#include "product/product_records.h"

inline constexpr int COLOR_OPTIONS_MAX_COLORS = 14;

struct color_options {
    int32_t flags;        // COLOR_SCALE_EXPLICIT_LEVELS (0x100)
    int16_t color_count;  // 2..14, default 14
    int16_t levels[16];   // 16-bit data codes, default 31767 + 500 i
};
static_assert(offsetof(color_options, flags) == 0);
static_assert(offsetof(color_options, color_count) == 4);
static_assert(offsetof(color_options, levels) == 6);

// Sets the defaults, then reads argv[1..argc-1] in order (later options
// override earlier ones):
//   -seams:N1:...:N16  the 16 levels (each held to 16 bits)
//   -colors:N          the number of colours, held to 2..14
//   -h...              the usage
// Every other argument is ignored.  A bad option prints its message and the
// usage and ends the program with status 1.
void parse_color_options(int argc, const char* const argv[], color_options* options);

// Prints the usage on standard error and ends the program with status 1.
[[noreturn]] void color_options_usage();

// The lookup and legend (may be null) of data_type for a product whose
// product_end gives the calibration: the options' levels as explicit codes,
// level i in colour i + 1 (at most 15), empty and top colour 0.
void render_levels_image(int data_type, const product_end* end, color_lookup* lookup,
                         legend_entry legend[LEGEND_LEVELS], const color_options* options);
