// Schema rows of the colour-setup family.
#include "setup/schema_rows.h"

#include "setup/color_setup.h"

namespace {

using namespace setup_rows;

// Upper limits of the unsigned 16- and 32-bit fields, as doubles because every row holds its range
// in double precision.
constexpr double U16_MAX = 65535.0;
constexpr double U32_MAX = 4294967295.0;

// Each channel takes 0..255 with default 0 and carries the same SETUP_WALK_NONZERO rule with rule
// field 0 and count 3, which number() stores as the row's rule, rule_field and rule_count.
constexpr setup_field COLOR_DEF[] = {
    number("ired", SETUP_UINT8, offsetof(color_def, ired), 0, 255, 0, SETUP_WALK_NONZERO, 0, 3),
    number("igreen", SETUP_UINT8, offsetof(color_def, igreen), 0, 255, 0, SETUP_WALK_NONZERO, 0, 3),
    number("iblue", SETUP_UINT8, offsetof(color_def, iblue), 0, 255, 0, SETUP_WALK_NONZERO, 0, 3),
};

// Rows take their place from offsetof, so the order of this list can differ from the declaration
// order of special_colors without moving any colour in the structure.
#define SPECIAL(field) member(#field, "color_def", offsetof(special_colors, field), sizeof(color_def))
constexpr setup_field SPECIAL_COLORS[] = {
    SPECIAL(background), SPECIAL(legend),    SPECIAL(overlay1),         SPECIAL(underlay1),
    SPECIAL(underlay2),  SPECIAL(underlay3), SPECIAL(drop_shadow),      SPECIAL(overlay2),
    SPECIAL(overlay3),   SPECIAL(overlay_txt_back), SPECIAL(centroid),  SPECIAL(track),
    SPECIAL(track_highlight), SPECIAL(Shearline), SPECIAL(WindBarbs),   SPECIAL(RangeRings),
};
#undef SPECIAL

// icolors takes 1..32 with default 10; when lim_fieldName composes the full name, its "[idim1]"
// becomes the entry's index.
constexpr setup_field COLORSET_SETUP[] = {
    text("sname", offsetof(colorset_setup, sname), 20, ""),
    array("icolors[idim1]", SETUP_UINT16, offsetof(colorset_setup, icolors), 16, 1, 32, 10, SETUP_WALK_NAMED, 0),
};

// colormap is a two-dimensional member array of 2 by 32 color_def, and set holds the eight named
// colour sets.
constexpr setup_field COLORMAP_SETUP[] = {
    member("special", "special_colors", offsetof(colormap_setup, special), sizeof(special_colors)),
    member("colormap", "color_def", offsetof(colormap_setup, colormap), sizeof(color_def), 2, 32),
    member("set", "colorset_setup", offsetof(colormap_setup, set), sizeof(colorset_setup), 8),
};

// iset_number's range 1..8 matches COLOR_SETUP_SETS, and inum_levels' range 2..16 matches the
// sixteen ilevel_seams entries.
constexpr setup_field SETUP_SCALE_DEF[] = {
    text("sname", offsetof(setup_scale_def, sname), 20, ""),
    array("ilevel_seams[idim1]", SETUP_UINT16, offsetof(setup_scale_def, ilevel_seams), 16, 0, U16_MAX, 0,
          SETUP_WALK_NAMED, 0),
    number("iflags", SETUP_UINT32, offsetof(setup_scale_def, iflags), 0, U32_MAX, 0, SETUP_WALK_NAMED, 0),
    number("iset_number", SETUP_UINT8, offsetof(setup_scale_def, iset_number), 1, 8, 1, SETUP_WALK_NAMED, 0),
    number("inum_levels", SETUP_UINT8, offsetof(setup_scale_def, inum_levels), 2, 16, 10, SETUP_WALK_NAMED, 0),
};

constexpr setup_field ONE_DTYPE_SCALES[] = {
    member("scales", "setup_scale_def", offsetof(one_dtype_scales, scales), sizeof(setup_scale_def), 8),
};

// sVersion defaults to "8.08", the same text write_color_setup stamps into its copy; dtype holds
// one one_dtype_scales per colour class, 15 in all.
constexpr setup_field COLOR_SETUP[] = {
    text("sVersion", offsetof(color_setup, sVersion), 8, "8.08"),
    member("colormap", "colormap_setup", offsetof(color_setup, colormap), sizeof(colormap_setup)),
    member("dtype", "one_dtype_scales", offsetof(color_setup, dtype), sizeof(one_dtype_scales), 15),
};

}  // namespace

// Lists the seven structures of the family with their sizes and rows; the names here are the ones
// that member() rows give as their structure.
const setup_structure SETUP_COLOR_FAMILY[] = {
    structure("color_setup", sizeof(color_setup), COLOR_SETUP),
    structure("colormap_setup", sizeof(colormap_setup), COLORMAP_SETUP),
    structure("special_colors", sizeof(special_colors), SPECIAL_COLORS),
    structure("color_def", sizeof(color_def), COLOR_DEF),
    structure("colorset_setup", sizeof(colorset_setup), COLORSET_SETUP),
    structure("one_dtype_scales", sizeof(one_dtype_scales), ONE_DTYPE_SCALES),
    structure("setup_scale_def", sizeof(setup_scale_def), SETUP_SCALE_DEF),
};
// The count is taken from the array itself, so adding a structure needs no other change here.
const int SETUP_COLOR_FAMILY_COUNT = sizeof SETUP_COLOR_FAMILY / sizeof SETUP_COLOR_FAMILY[0];
