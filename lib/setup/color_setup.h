// The colour setup: display colours, named colour sets and, for each of the
// 15 data-type colour classes, eight colour-scale definitions.  Kept in
// "setup_color.conf" in the NIMB_CONFIG directory under the structure name
// "color_setup".
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/status.h"
#include "setup/setup_structs.h"

inline constexpr const char* COLOR_SETUP_FILE = "setup_color.conf";
inline constexpr const char* COLOR_SETUP_NAME = "color_setup";
inline constexpr int COLOR_SETUP_CLASSES = 15;       // data-type colour classes 0..14
inline constexpr int COLOR_SETUP_SCALES = 8;         // scale definitions per class
inline constexpr int COLOR_SETUP_SETS = 8;           // named colour sets
inline constexpr int COLOR_SETUP_LEVELS = 16;

// The seven records are declared in setup_structs.h (generated from the schema
// tables); their layout is pinned here.

// One colour; the spare byte is not part of the setup file.
static_assert(sizeof(color_def) == 4);

// The special colours, in declaration order (the file's line order
// differs, see the schema).
static_assert(sizeof(special_colors) == 68);
static_assert(offsetof(special_colors, centroid) == 40);
static_assert(offsetof(special_colors, track) == 48);
static_assert(offsetof(special_colors, RangeRings) == 64);

// A named set of colour indices.
static_assert(sizeof(colorset_setup) == 52);
static_assert(offsetof(colorset_setup, icolors) == 20);

static_assert(sizeof(colormap_setup) == 740);
static_assert(offsetof(colormap_setup, colormap) == 68);
static_assert(offsetof(colormap_setup, set) == 324);

// One colour-scale definition.  iflags bit 0: top level open; bit 1:
// bottom level open.
inline constexpr uint32_t SETUP_SCALE_TOP_OPEN = 1;
inline constexpr uint32_t SETUP_SCALE_BOTTOM_OPEN = 2;
static_assert(sizeof(setup_scale_def) == 60);
static_assert(offsetof(setup_scale_def, ilevel_seams) == 20);
static_assert(offsetof(setup_scale_def, iflags) == 52);
static_assert(offsetof(setup_scale_def, iset_number) == 56);
static_assert(offsetof(setup_scale_def, inum_levels) == 57);

static_assert(sizeof(one_dtype_scales) == 480);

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
