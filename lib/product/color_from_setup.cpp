/*
 * Rebuilds the header's colour scale from the first setup scale of its data type's colour class,
 * skipping classes outside 0..COLOR_SETUP_CLASSES-1. The flags are assigned anew, so any flags the
 * scale had before are dropped; each level seam is narrowed to int16.
 */
#include "product/color_from_setup.h"

#include "product/data_type_names.h"

void set_color_scale_from_setup(product_header* header, const color_setup* setup) {
    const int color_class = data_type_color_class(header->config.data_type);
    if (color_class < 0 || color_class >= COLOR_SETUP_CLASSES) return;
    const setup_scale_def& def = setup->dtype[color_class].scales[0];
    color_scale& scale = header->config.colors;
    scale.flags = COLOR_SCALE_EXPLICIT_LEVELS;
    if ((def.iflags & SETUP_SCALE_TOP_OPEN) != 0) scale.flags |= COLOR_SCALE_TOP_OPEN;
    if ((def.iflags & SETUP_SCALE_BOTTOM_OPEN) != 0) scale.flags |= COLOR_SCALE_BOTTOM_OPEN;
    scale.color_count = def.inum_levels;
    scale.start = 0;
    scale.step = 50;
    scale.color_set = def.iset_number;
    for (int i = 0; i < COLOR_SCALE_MAX_LEVELS; ++i) scale.levels[i] = static_cast<int16_t>(def.ilevel_seams[i]);
}
