// Great circles on the spherical earth (radius 6371 km) and the geometry of
// a product from its header.  Angles are radians; ranges are km.
#pragma once

#include "product/projection.h"

struct range_azimuth {
    double range_km;  // along the great circle
    double azimuth;   // clockwise from north, 0 to 2 pi
};

// A is the angle between sides b and c; B lies opposite b, C opposite c and
// a opposite A.
struct spherical_triangle {
    double B;
    double A;  // input
    double C;
    double b;  // input
    double a;
    double c;  // input
};

// Fills B, C and a from b, c and A.
void solve_spherical_triangle(spherical_triangle& triangle);

// Range and azimuth from one point to another.
void great_circle_range_azimuth(const geo_point& from, const geo_point& to, range_azimuth& result);
// Range, azimuth from a to b and azimuth from b to a.
void great_circle_range_azimuths(const geo_point& a, const geo_point& b, double& range_km,
                                 double& azimuth_ab, double& azimuth_ba);
// The point reached from start by a range (negative: the opposite way) and azimuth.
void great_circle_destination(const geo_point& start, const range_azimuth& way, geo_point& point);
void destination_point(const geo_point& start, double range_km, double azimuth, geo_point& point);

struct product_header;
struct ingest_header;

// The projection and the solved geometry of a product from its header.
// pixel_counts, when not null, are the x and y pixel counts to use instead
// of the header's.  Both outputs start cleared; on failure they hold what the
// solver had reached.
status_code geometry_from_header(projection_params& params, product_geometry& geometry,
                                 const product_header& header, const int32_t* pixel_counts);
// Latitude and longitude of the radar of a product.
status_code product_radar_latlon(const product_header& header, geo_point& point);
// Makes a raw product's projection AED at the site of its ingest header.
void set_site_projection(product_header& header, const ingest_header& ingest);
// Solves a geometry with the centre and half-extents of source for square
// pixels of pixel_km (at least 0.001 km; 16 to 3100 columns).
status_code geometry_for_pixel_size(const projection_params& params, const product_geometry& source,
                                    product_geometry& geometry, double pixel_km);
