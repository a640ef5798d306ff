/*
 * Solves where a user picture lies on the map and builds the product header that carries it.
 * solve_user_image_grid sets up a projected region from the picture's centre, half-extents and
 * column count, rescales it when the solved row count disagrees with the picture, and then derives
 * the rounded pixel counts, cell sizes and radar position. init_user_image_header copies that
 * solved grid into a product header, so the grid must be solved first. user_product_name is
 * independent of the other two and turns an input file name into a short upper-case product name.
 */
#include "product/user_image.h"

#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "product/angles.h"
#include "product/data_types.h"
#include "product/product_type_codes.h"

namespace {

inline constexpr int32_t USER_COLOR_FLAGS = 0x0C00;
inline constexpr int32_t USER_COLOR_START = 160;
inline constexpr int32_t USER_COLOR_STEP = 160;
inline constexpr int16_t USER_COLOR_COUNT = 16;
inline constexpr int16_t USER_COLOR_SET = 260;

}  // namespace

status_code solve_user_image_grid(const user_image_place& place, int32_t columns, int32_t rows,
                                  int32_t fallback_cell_cm, user_image_grid* grid) {
    *grid = {};
    grid->width = columns;
    grid->height = rows;
    grid->x_cell_cm = fallback_cell_cm;
    grid->y_cell_cm = fallback_cell_cm;

    projection_params params{};
    params.type = place.projection;
    params.ref_lat = bin4_to_rad(place.centre_lat);
    params.ref_lon = bin4_to_rad(place.centre_lon);
    product_geometry geometry{};
    geometry.point[GEO_CENTRE].lat = params.ref_lat;
    geometry.point[GEO_CENTRE].lon = params.ref_lon;
    geometry.y_half_km = place.y_half_km;
    geometry.x_half_km = place.x_half_km;
    // Only the column count is given; the check below reads the y_pixels that the region setup
    // derives from the extents.
    geometry.x_pixels = columns;

    status_code status = mpj_setup_region(params, geometry, GM_POINT1 | GM_Y_HALF | GM_X_HALF);
    if (status != STATUS_OK) return status;
    if (std::fabs(geometry.y_pixels - rows) > 0.5) {
        // The ratio is the picture's aspect, for example 480 rows / 640 columns = 0.75.
        status = mpj_rescale_region(params, geometry, 0x82, static_cast<double>(rows) / columns);
        if (status != STATUS_OK) return status;
    }

    // Rounding into a copy means a single failed rounding leaves *grid holding the fallback
    // values.
    user_image_grid solved = *grid;
    // 200000 is 100000 cm per km times 2 for the full extent, so 320 km half-width over 640 pixels
    // gives 200000 × 320 / 640 = 100000 cm per pixel.
    if (!round_to_int32(geometry.x_pixels, &solved.width) || !round_to_int32(geometry.y_pixels, &solved.height) ||
        !round_to_int32(200000.0 * geometry.x_half_km / geometry.x_pixels, &solved.x_cell_cm) ||
        !round_to_int32(200000.0 * geometry.y_half_km / geometry.y_pixels, &solved.y_cell_cm)) {
        return ST_MPJ_BAD_REGION;
    }
    *grid = solved;

    geo_point radar{};
    radar.lat = bin4_to_rad(place.radar_lat);
    radar.lon = bin4_to_rad(place.radar_lon);
    map_point pixel{};
    char visible = 0;
    int32_t x = 0;
    int32_t y = 0;
    // Any failure here only skips the radar; the status returned stays STATUS_OK.
    if (mpj_latlon_to_pixel(params, geometry, radar, pixel, visible) == STATUS_OK && visible != 0 &&
        round_to_int32(1000.0 * pixel.x, &x) && round_to_int32(1000.0 * pixel.y, &y)) {
        grid->radar_x = x;
        grid->radar_y = y;
        grid->radar_mapped = true;
    }
    return STATUS_OK;
}

void init_user_image_header(product_header* header, const ymds_time_full* time, const char* site_name,
                            const char* product_name, const user_image_place& place, const user_image_grid& grid) {
    init_product_header(header, time, site_name, site_name, product_name);
    // The size is one unit per pixel plus PRODUCT_HEADER_SIZE, for example 640 × 480 +
    // PRODUCT_HEADER_SIZE.
    header->header.size = grid.width * grid.height + PRODUCT_HEADER_SIZE;
    product_configuration& config = header->config;
    config.product_type = PT_USER;
    config.pixel_size_x = grid.x_cell_cm;
    config.pixel_size_y = grid.y_cell_cm;
    config.pixel_size_z = 0;
    config.size_x = grid.width;
    config.size_y = grid.height;
    config.size_z = 1;
    config.radar_x = grid.radar_x;
    config.radar_y = grid.radar_y;
    config.radar_z = 0;
    config.data_type = DT_USER;
    config.source_data_type = DT_USER;
    config.projection_type = place.projection;
    config.colors.flags = USER_COLOR_FLAGS;
    config.colors.start = USER_COLOR_START;
    config.colors.step = USER_COLOR_STEP;
    config.colors.color_count = USER_COLOR_COUNT;
    config.colors.color_set = USER_COLOR_SET;
    // The picture centre serves as both the site position and the projection reference.
    header->end.latitude = place.centre_lat;
    header->end.longitude = place.centre_lon;
    header->end.projection_latitude = place.centre_lat;
    header->end.projection_longitude = place.centre_lon;
}

void user_product_name(const char* file_name, char name[USER_PRODUCT_NAME_SIZE]) {
    // Zero-filling keeps every byte after the copied text a terminator.
    std::memset(name, 0, USER_PRODUCT_NAME_SIZE);
    // At most 15 characters are copied, so the last byte always stays 0.
    std::strncpy(name, file_name != nullptr ? file_name : "", USER_PRODUCT_NAME_SIZE - 1);
    // The dot search sees only the copied part, so "pic.v2.gif" becomes "pic.v2", and a dot beyond
    // the fifteenth character is never found.
    char* dot = std::strrchr(name, '.');
    if (dot != nullptr) *dot = '\0';
    for (char* c = name; *c != '\0'; ++c) {
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    }
}
