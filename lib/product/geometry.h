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
