// The colour scale a product takes from the colour setup.
#pragma once

#include "product/product_records.h"
#include "setup/color_setup.h"

// Copies the first scale definition of the colour class of the header's
// data type into the header's color_scale: COLOR_SCALE_EXPLICIT_LEVELS,
// plus TOP_OPEN and BOTTOM_OPEN from the definition's iflags bits 0 and 1,
// its colour count, colour set and all sixteen level seams, start 0 and
// step 50.  A data type whose class has no entry in the colour setup
// (classes 15 to 17) leaves the scale as it is.
void set_color_scale_from_setup(product_header* header, const color_setup* setup);
