// Map projections of a spherical earth (radius 6371 km) and the region
// solver that completes a product grid's geometry from what a caller knows.
//
// Angles are radians.  A map point is (x east, y north) in earth radii; for
// MERCATOR and EDC x is a longitude difference in radians.  The records here
// live in memory only and never go to disk.
#pragma once

#include <cstdint>

#include "base/status.h"

// The angular constants to fifteen significant digits, exactly as stored
// products and the degenerate branches below were computed with them.
inline constexpr double MPJ_PI = 3.14159265358979;
inline constexpr double MPJ_HALF_PI = 1.570796326794895;
inline constexpr double MPJ_QUARTER_PI = 0.7853981633974475;
inline constexpr double MPJ_TWO_PI = 6.28318530717958;
inline constexpr double EARTH_RADIUS_KM = 6371.0;
// Half the circumference of the sphere, km.
inline constexpr double HALF_CIRCUMFERENCE_KM = 20015.08679602055;

using projection_type = uint8_t;
inline constexpr projection_type PROJ_AED = 0;
inline constexpr projection_type PROJ_MERCATOR = 1;
inline constexpr projection_type PROJ_POLSTEREO = 2;
inline constexpr projection_type PROJ_UTM = 3;
inline constexpr projection_type PROJ_PERSPECTIVE = 4;
inline constexpr projection_type PROJ_EDC = 5;
inline constexpr projection_type PROJ_GNOMONIC = 6;
inline constexpr projection_type PROJ_GAUSS = 7;
inline constexpr projection_type PROJ_INVALID = 255;  // what the parsers return for an unknown name

// Statuses of the projection facility.
inline constexpr status_code ST_MPJ_INPUT_RANGE = 0x73001B;  // a known input out of range
inline constexpr status_code ST_MPJ_BAD_TYPE = 0x73001C;     // projection type above 7
inline constexpr status_code ST_MPJ_BAD_REGION = 0x73001D;   // region does not suit the projection
inline constexpr status_code ST_MPJ_NO_ANCHOR = 0x73001F;    // rescale without anchor point or axis
inline constexpr status_code ST_MPJ_UNDETERMINED = 0x730020; // known items do not determine the geometry
inline constexpr status_code ST_MPJ_ZERO_WIDTH = 0x730021;   // map x of points 0 and 2 equal
inline constexpr status_code ST_MPJ_NO_PIXELS = 0x730022;    // x pixel count 0

struct projection_params {
    projection_type type;
    double ref_lat;  // radians
    double ref_lon;  // radians
};
static_assert(sizeof(projection_params) == 24);

// Bit 0 of geo_point::flags: the point is not valid (off the projection's
// visible part or beyond a pole).
inline constexpr uint32_t GEO_INVALID = 0x1;

struct geo_point {
    double lat;  // radians
    double lon;  // radians
    uint32_t flags;
};
static_assert(sizeof(geo_point) == 24);

struct map_point {
    double x;
    double y;
};

// Indices of the five points of a product_geometry.
inline constexpr int GEO_FIRST_CORNER = 0;  // smallest map x and y
inline constexpr int GEO_CENTRE = 1;
inline constexpr int GEO_LAST_CORNER = 2;   // largest map x and y
inline constexpr int GEO_EAST_EDGE = 3;     // x of point 2, y of point 1
inline constexpr int GEO_NORTH_EDGE = 4;    // x of point 1, y of point 2

struct product_geometry {
    geo_point point[5];
    double y_half_km;  // great-circle distance from point 1 to point 4
    double x_half_km;  // great-circle distance from point 1 to point 3
    map_point xy[5];   // map coordinates of the five points
    double x_pixels;   // solver input
    double y_pixels;   // solver output
};
static_assert(sizeof(product_geometry) == 232);

// Geometry mask: each set bit marks an item as known.
inline constexpr uint32_t GM_POINT0 = 0x00000001;
inline constexpr uint32_t GM_POINT1 = 0x00000002;
inline constexpr uint32_t GM_POINT2 = 0x00000004;
inline constexpr uint32_t GM_Y_HALF = 0x00000040;
inline constexpr uint32_t GM_X_HALF = 0x00000080;
inline constexpr uint32_t GM_XY0 = 0x01000000;
inline constexpr uint32_t GM_XY1 = 0x02000000;
inline constexpr uint32_t GM_XY2 = 0x04000000;
inline constexpr uint32_t GM_XY4 = 0x08000000;
inline constexpr uint32_t GM_XY3 = 0x10000000;
inline constexpr uint32_t GM_POINT4 = 0x40000000;
inline constexpr uint32_t GM_POINT3 = 0x80000000;
inline constexpr uint32_t GM_COMPLETE = 0xDF0000C7;

// Offset directions of mpj_offset_point and mpj_find_edge_point.
inline constexpr int MPJ_PLUS_X = 0;
inline constexpr int MPJ_MINUS_X = 1;
inline constexpr int MPJ_PLUS_Y = 2;
inline constexpr int MPJ_MINUS_Y = 3;

// Names.  projection_name reads the type as a signed byte, the others use
// its low 8 bits; unknown types give "???", "XXX", "INVALID" and "none".
const char* projection_name(int type);
const char* projection_code3(int type);
const char* projection_description(int type);
const char* projection_proj_name(int type);
// First type whose long name equals text ("POLSTERIO" is also POLSTEREO);
// PROJ_INVALID otherwise.
projection_type parse_projection_name(const char* text);
// First type whose projection-library name equals text; PROJ_INVALID otherwise.
projection_type parse_proj_name(const char* text);

// One step of wrapping into -pi..pi (no loop).
double wrap_pi(double angle);

status_code mpj_check_type(const projection_params& params);

// Latitude/longitude to map point; visible becomes 0 for a point off the
// projection's visible part.
status_code mpj_forward(const projection_params& params, const geo_point& point, map_point& xy,
                        char& visible);
// Map point to latitude/longitude; an unmappable point has GEO_INVALID set.
status_code mpj_inverse(const projection_params& params, const map_point& xy, geo_point& point);

// Pixel (0, 0) is point 0; pixel y grows northwards; pixels are square.
status_code mpj_latlon_to_pixel(const projection_params& params, const product_geometry& geometry,
                                const geo_point& point, map_point& pixel, char& visible);
status_code mpj_pixel_to_latlon(const projection_params& params, const product_geometry& geometry,
                                const map_point& pixel, geo_point& point);

// Checks the type, then solves with the mask limited to 0xC7.
status_code mpj_setup_region(const projection_params& params, product_geometry& geometry, uint32_t mask);
// Completes the geometry from the items the mask marks as known.
status_code mpj_pin_region(const projection_params& params, product_geometry& geometry, uint32_t mask);
// Changes one axis so that the y and x spans stand in ratio, then solves again.
// flags: anchor bit 1 (centre), else bit 0 (point 0), else bit 2 (point 2);
// bit 7 changes y, else bit 6 changes x.
status_code mpj_rescale_region(const projection_params& params, product_geometry& geometry,
                               uint32_t flags, double ratio);

status_code mpj_check_inputs(const product_geometry& geometry, uint32_t mask);
status_code mpj_check_region(const projection_params& params, const product_geometry& geometry);

// The map point at great-circle distance distance_km from the centre along
// the axis of direction (MPJ_PLUS_X or MPJ_PLUS_Y).  xy keeps what it held
// when no point is found.
status_code mpj_find_edge_point(const projection_params& params, const geo_point& centre,
                                const map_point& centre_xy, double distance_km, map_point& xy,
                                int direction);
// xy with offset added to or subtracted from one coordinate.
void mpj_offset_point(map_point& out, const map_point& xy, double offset, int direction);
