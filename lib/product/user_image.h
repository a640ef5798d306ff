// The USER image product of the satellite-picture importers: a picture
// placed on the map by a configured projection, centre and extent, its
// geometry solved for square pixels, and the header that carries it.
#pragma once

#include <cstdint>

#include "base/status.h"
#include "base/ymds_record.h"
#include "product/product_records.h"
#include "product/projection.h"

// Where the picture lies: the projection with its reference point at the
// picture's centre, the half-extents from the centre, and the radar.
struct user_image_place {
    projection_type projection;
    int32_t centre_lat;  // 32-bit binary angles
    int32_t centre_lon;
    int32_t radar_lat;
    int32_t radar_lon;
    double x_half_km;  // centre to the east edge
    double y_half_km;  // centre to the north edge
};

// The solved grid.
struct user_image_grid {
    int32_t width;      // columns, rounded from the solved x pixel count
    int32_t height;     // rows, rounded from the solved y pixel count
    int32_t x_cell_cm;  // centimetres per pixel over the full extent
    int32_t y_cell_cm;
    int32_t radar_x;    // thousandths of a pixel from the first corner
    int32_t radar_y;
    bool radar_mapped;  // false: the radar could not be placed, it stays at (0, 0)
};

// Solves the grid of a picture of columns x rows.  The grid starts with the
// picture's size, both cell sizes fallback_cell_cm and the radar at (0, 0),
// and keeps them when the region cannot be solved: the solver's status is
// then returned for the caller to report.  The y extent is rescaled to the
// picture's aspect when the solved row count is more than half a pixel off.
// A radar position that the projection cannot map (or that lies beyond the
// int32 range of the header) leaves radar_mapped false and the radar at
// (0, 0); the result is still 1.
status_code solve_user_image_grid(const user_image_place& place, int32_t columns, int32_t rows,
                                  int32_t fallback_cell_cm, user_image_grid* grid);

// A new USER image header: init_product_header with time, the site name (a
// 16-character field, or a shorter terminated text) as site and source
// name and product_name, then product type USER, data type User, the grid's
// sizes, cell sizes and radar position, the projection, the centre as site
// position and projection reference, and the importers' colour scale.  The
// size field is columns x rows + 640.
void init_user_image_header(product_header* header, const ymds_time_full* time, const char* site_name,
                            const char* product_name, const user_image_place& place, const user_image_grid& grid);

// Room for a product name made by user_product_name, terminator included.
inline constexpr int USER_PRODUCT_NAME_SIZE = 16;
// The product name of an input file name: its first 15 characters, cut at
// the last "." among them, in upper case (ASCII letters only).
void user_product_name(const char* file_name, char name[USER_PRODUCT_NAME_SIZE]);
