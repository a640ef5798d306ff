// The colour setup: display colours, named colour sets and, for each of the
// 15 data-type colour classes, eight colour-scale definitions.  Kept in
// "setup_color.conf" in the NIMB_CONFIG directory under the structure name
// "color_setup".
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/status.h"

inline constexpr const char* COLOR_SETUP_FILE = "setup_color.conf";
inline constexpr const char* COLOR_SETUP_NAME = "color_setup";
inline constexpr int COLOR_SETUP_CLASSES = 15;       // data-type colour classes 0..14
inline constexpr int COLOR_SETUP_SCALES = 8;         // scale definitions per class
inline constexpr int COLOR_SETUP_SETS = 8;           // named colour sets
inline constexpr int COLOR_SETUP_LEVELS = 16;

// One colour; the spare byte is not part of the setup file.
struct color_def {
    uint8_t ired;
    uint8_t igreen;
    uint8_t iblue;
    uint8_t spare;
};
static_assert(sizeof(color_def) == 4);

// The special colours, in declaration order (the file's line order
// differs, see the schema).
struct special_colors {
    color_def background;
    color_def legend;
    color_def overlay1;
    color_def drop_shadow;
    color_def overlay2;
    color_def overlay3;
    color_def overlay_txt_back;
    color_def underlay1;
    color_def underlay2;
    color_def underlay3;
    color_def centroid;
    color_def unnamed;  // no line names this slot
    color_def track;
    color_def track_highlight;
    color_def Shearline;
    color_def WindBarbs;
    color_def RangeRings;
};
static_assert(sizeof(special_colors) == 68);
static_assert(offsetof(special_colors, centroid) == 40);
static_assert(offsetof(special_colors, track) == 48);
static_assert(offsetof(special_colors, RangeRings) == 64);

// A named set of colour indices.
struct colorset_setup {
    char sname[20];
    uint16_t icolors[16];
};
static_assert(sizeof(colorset_setup) == 52);
static_assert(offsetof(colorset_setup, icolors) == 20);

struct colormap_setup {
    special_colors special;
    color_def colormap[2][32];
    colorset_setup set[8];
};
static_assert(sizeof(colormap_setup) == 740);
static_assert(offsetof(colormap_setup, colormap) == 68);
static_assert(offsetof(colormap_setup, set) == 324);

// One colour-scale definition.  iflags bit 0: top level open; bit 1:
// bottom level open.
inline constexpr uint32_t SETUP_SCALE_TOP_OPEN = 1;
inline constexpr uint32_t SETUP_SCALE_BOTTOM_OPEN = 2;
struct setup_scale_def {
    char sname[20];
    uint16_t ilevel_seams[16];
    uint32_t iflags;
    uint8_t iset_number;
    uint8_t inum_levels;
    // 2 bytes of tail padding
};
static_assert(sizeof(setup_scale_def) == 60);
static_assert(offsetof(setup_scale_def, ilevel_seams) == 20);
static_assert(offsetof(setup_scale_def, iflags) == 52);
static_assert(offsetof(setup_scale_def, iset_number) == 56);
static_assert(offsetof(setup_scale_def, inum_levels) == 57);

struct one_dtype_scales {
    setup_scale_def scales[8];
};
static_assert(sizeof(one_dtype_scales) == 480);

struct color_setup {
    char sVersion[8];
    colormap_setup colormap;
    one_dtype_scales dtype[15];  // entry k: data-type colour class k
};
static_assert(sizeof(color_setup) == 7948);
static_assert(offsetof(color_setup, colormap) == 8);
static_assert(offsetof(color_setup, dtype) == 748);

// Clears the structure, sets the defaults and reads "setup_color.conf"
// tolerantly (host null or empty: the local file).  On any failure the
// structure holds the defaults and the lines taken before the problem.
status_code read_color_setup(const char* host, color_setup* setup);
// Writes a copy of the structure with sVersion "8.08" as "setup_color.conf";
// the old file stays as it was unless the new one is complete.
status_code write_color_setup(const char* host, const color_setup* setup);
