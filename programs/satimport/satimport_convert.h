// satimport's conversion: one PBM-family greymap or bitmap into a USER
// image product of data type User, bottom row first, placed on the map by
// the configuration.
#pragma once

#include "base/frontend.h"
#include "picture/picture.h"
#include "satimport_conf.h"

// Fallback cell size, cm, of a picture whose geometry cannot be solved.
inline constexpr int32_t SATIMPORT_FALLBACK_CELL_CM = 100000;

// The whole run after start-up: the option checks, the conversion, the
// verbose lines.  Returns the exit status.
int satimport_run(const program_options& options, satimport_conf* conf);

// Reads the input picture and writes the product through a temporary file
// beside the output path.  Every failure is logged with a line beginning
// "ERROR:"; returns 0 on success, 1 on failure (nothing new left behind).
int convert_picture_to_product(const program_options& options, satimport_conf* conf);

// Solves the grid of a picture of conf->width x conf->height in place: cell
// sizes, radar position, and the picture's size kept.  An unsolvable
// geometry is reported on standard error and leaves 100000 cm cells and the
// radar at (0, 0).
void satimport_geometry(satimport_conf* conf);

// Turns an 8-bit picture by 180 degrees in place.
void rotate_picture_180(picture* pic);
