// Colour scales: from a product's color_scale to the boundaries of its
// colour levels, a legend with printable labels, and the lookup through
// which data codes become colour indices; and the mapping of pixel rows
// through such a lookup.
//
// A scale has 2 to 16 levels.  Level i runs from boundary i to boundary
// i + 1 (17 boundaries in all), and its lower and upper halves (split at
// the level's midpoint) may have colours of their own.  Boundaries are
// physical values; each has a boundary code, the smallest data code whose
// value reaches it, and each level a midpoint code found the same way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/status.h"
#include "product/product_records.h"
#include "product/value_coding.h"

// A number of colours outside 2 to 16 (the lookup is still built, with the
// count held in range).
inline constexpr status_code ST_COLOR_COUNT = 0xCC0001;
// An 8-bit scale whose boundary or midpoint code exceeds 255 (the table is
// left all empty colour).
inline constexpr status_code ST_COLOR_CODE_RANGE = 0xCC0003;
// A pixel width other than 8, 16 or 32; one word: the width.
inline constexpr status_code ST_COLOR_PIXEL_WIDTH = 0xCC0004;

inline constexpr int COLOR_BOUNDARY_COUNT = 17;
inline constexpr int COLOR_LOOKUP_MAX_THRESHOLDS = 256;
inline constexpr int COLOR_MAP_SIZE = 32;  // colours of the lower halves, then of the upper halves

// ---------------------------------------------------------------------------
// color_lookup: memory only.  The form follows the width of the data type.

// 8-bit data: one colour per code.
struct color_table {
    uint8_t colors[256];
};

// 16-bit data (color_list16): codes from thresholds[i] up to the next
// threshold take colors[i]; codes under thresholds[0] take below.
// Thresholds ascend as unsigned numbers.  32-bit data (color_list32): the
// same with signed thresholds; no builder makes this form, map_pixels_bytes
// reads it.
template <typename Code>
struct color_list {
    int32_t count;  // thresholds in use, at most 256
    Code thresholds[COLOR_LOOKUP_MAX_THRESHOLDS];
    uint8_t below;
    uint8_t colors[COLOR_LOOKUP_MAX_THRESHOLDS];
};
using color_list16 = color_list<uint16_t>;
using color_list32 = color_list<int32_t>;
static_assert(offsetof(color_list16, thresholds) == 4);
static_assert(offsetof(color_list16, below) == 516);
static_assert(offsetof(color_list16, colors) == 517);
static_assert(offsetof(color_list32, below) == 1028);
static_assert(offsetof(color_list32, colors) == 1029);

union color_lookup {
    color_table table;    // 8 bits per pixel
    color_list16 list16;  // 16 bits per pixel
    color_list32 list32;  // 32 bits per pixel
};

// One level of a legend.  Labels are fixed fields of at most 7 characters,
// always terminated: the lower boundary, the values at a quarter, a half and
// three quarters of the level, and the upper boundary.
inline constexpr int LEGEND_LABEL_SIZE = 8;
inline constexpr int LEGEND_LEVELS = 16;
struct legend_entry {
    float lower;
    float upper;
    char labels[5][LEGEND_LABEL_SIZE];
};
static_assert(sizeof(legend_entry) == 48);
static_assert(offsetof(legend_entry, labels) == 8);

// Label style bits (make_legend_labels chooses them).
inline constexpr int LABEL_ROUNDED = 0x1;        // whole numbers
inline constexpr int LABEL_DECIMAL = 0x2;        // decimal style
inline constexpr int LABEL_WHOLES = 0x4;         // decimal: values of 1 and more as whole numbers
inline constexpr int LABEL_TENTHS = 0x8;         // decimal: values under 1 with one decimal
inline constexpr int LABEL_ONE_DECIMAL = 0x10;   // decimal: no label needs two decimals
inline constexpr int LABEL_NO_DECIMAL = 0x20;    // decimal: no label needs a decimal
inline constexpr int LABEL_LARGE_WHOLE = 0x100;  // integer style: values of 10 and more as whole numbers

// ---------------------------------------------------------------------------
// Boundaries.

// How a scale's boundaries are found.  Explicit scales read their levels
// (16-bit codes) through the coding of value_type; linear ones put boundary i
// at lo + i x width.
struct color_scale_basis {
    bool explicit_levels;
    int value_type;  // explicit: the 16-bit twin of an 8-bit type, else the type itself
    int bits;        // width of the data type
    float lo;        // linear: physical value of boundary 0
    float width;     // linear: physical width of a level
};

// The 17 boundary values with their codes and the 16 levels' midpoint codes
// (entry 16 of the midpoint codes is that of the level that would follow).
// Codes are in the data type's own coding; 16-bit codes wrap to 16 bits as
// the coding does.
struct color_boundaries {
    float values[COLOR_BOUNDARY_COUNT];
    int32_t codes[COLOR_BOUNDARY_COUNT];
    int32_t mid_codes[COLOR_BOUNDARY_COUNT];
};

// The number of colours a scale is taken with: 0 and 1 as 2, negative and
// above 16 as 16.
int color_count_in_range(int count);

// The basis of a scale of data_type.  calib may be null (velocity scales
// then span +-1 m/s).
color_scale_basis color_scale_params(int data_type, const color_scale* scale, const value_calib* calib);

// Boundary index (0..16) of a scale: its value, and in *code and *mid_code
// (each may be null) the boundary code and the code of the level's midpoint.
float color_scale_boundary_value(int data_type, const color_scale* scale, const color_scale_basis* basis,
                                 const value_calib* calib, int index, int32_t* code, int32_t* mid_code);

// All boundaries of a scale and its legend (legend and out may be null).
void color_scale_boundaries(int data_type, const color_scale* scale, const value_calib* calib,
                            legend_entry legend[LEGEND_LEVELS], color_boundaries* out);

// One boundary value.
float color_scale_boundary(int data_type, const color_scale* scale, const value_calib* calib, int index);

// ---------------------------------------------------------------------------
// Lookups.

// Builds the lookup of data_type (the table form for 8-bit types, the
// threshold list for 16-bit ones) and the legend (may be null).  color_map
// holds 32 colours (low byte used): the lower halves of levels 0..15, then
// the upper halves.  empty_color goes to code 0, to codes outside the levels
// and to codes no level covers; top_color to the highest code.  Reports
// ST_COLOR_COUNT and ST_COLOR_CODE_RANGE and goes on.
void build_color_lookup(int data_type, const color_scale* scale, const int16_t color_map[COLOR_MAP_SIZE],
                        uint8_t empty_color, uint8_t top_color, color_lookup* lookup, const value_calib* calib,
                        legend_entry legend[LEGEND_LEVELS]);

// The table step of build_color_lookup for a scale of count (2..16)
// colours of which the first levels are used: the table is set to the
// empty colour, then, unless a boundary or midpoint code of a used level
// exceeds 255 (ST_COLOR_CODE_RANGE reported and returned), filled.  height
// leaves the last level out and gives it code 254.
status_code fill_color_table(color_table* table, const color_boundaries* bounds, int32_t flags, int count,
                             bool height, const int16_t color_map[COLOR_MAP_SIZE], uint8_t empty_color,
                             uint8_t top_color);

// Maps count pixels of bits_per_pixel (8, 16 or 32; native byte order) to
// one colour byte each.  Another width reports ST_COLOR_PIXEL_WIDTH with the
// width, writes nothing and returns it.
status_code map_pixels_bytes(const void* row, int32_t count, const color_lookup* lookup, int bits_per_pixel,
                             uint8_t* out);

// Maps the pixels of byte_count output bytes, two pixels per byte, the first
// in the low nibble (colours are taken modulo 16); 8 or 16 bits per pixel.
status_code map_pixels_nibbles(const void* row, int32_t byte_count, const color_lookup* lookup,
                               int bits_per_pixel, uint8_t* out);

// ---------------------------------------------------------------------------
// Legends.

// Fills the legend of a scale from its 17 boundary values.
void make_legend_labels(int data_type, const color_scale* scale, const float values[COLOR_BOUNDARY_COUNT],
                        legend_entry legend[LEGEND_LEVELS]);

// Writes the five labels of one entry from its lower and upper boundary in
// the given style (LABEL_* bits).
void write_level_labels(legend_entry* entry, int style);

// ---------------------------------------------------------------------------
// Display type of a product.

// The display settings that go with a set of products.  Memory only.
inline constexpr uint8_t DISPLAY_VVP_SELECTED = 0x01;
struct display_settings {
    uint8_t flags;       // DISPLAY_VVP_SELECTED
    uint8_t reserved[3];
    uint32_t selection;  // which VVP quantity is shown
};
static_assert(sizeof(display_settings) == 8);

// Up to four products shown together, then their display settings.
struct display_products {
    product_header headers[4];  // a product type of 0 marks an unused header
    display_settings settings;
};
static_assert(offsetof(display_products, settings) == 4 * 640);

// The data type a product is shown as: its own, except that a VVP product
// shows the quantity selected by the settings (0 when none).
int product_display_type(const product_configuration* config, const display_settings* settings);

// The first of the products whose display type is neither 0 nor Null; the
// first header when none is.
const product_header* first_displayable_product(const display_products* products);
