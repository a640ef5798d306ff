/*
 * Solves spherical triangles and builds great-circle range, azimuth and destination on them, then
 * derives a product's projection and pixel geometry from its header. Both the range-azimuth and
 * destination routines reduce their problem to a triangle with the north pole as the vertex of
 * angle A and fold westward angles into 0..pi, turning the answer back afterwards.
 * geometry_from_header picks the header's projection or an AED projection at the site, fills the
 * centre and half-extents, lets the region solver fill the pixel counts and rescales when the rows
 * come out wrong. The other functions reuse it or fill in header fields for it.
 */
#include "product/geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "product/angles.h"
#include "product/ingest_records.h"
#include "product/product_records.h"
#include "product/product_types.h"

// s and k are the sine and cosine of half the angle A, and S and D are the half sum and half
// difference of sides c and b used by Napier's analogies.
void solve_spherical_triangle(spherical_triangle& t) {
    const double s = std::sin(t.A * 0.5);
    const double k = std::cos(t.A * 0.5);
    const double S = (t.c + t.b) * 0.5;
    const double D = (t.c - t.b) * 0.5;

    // When s is 0 the angle A is zero; B and C are then set from which side is longer instead of
    // dividing by s.
    if (s == 0.0) {
        // Degenerate: both sides on one line from the vertex.
        if (t.c > t.b) {
            t.C = MPJ_PI;
            t.B = 0.0;
        } else if (t.c == t.b) {
            t.C = MPJ_HALF_PI;
            t.B = MPJ_HALF_PI;
        } else {
            t.C = 0.0;
            t.B = MPJ_PI;
        }
    } else if (s == 1.0) {
        // The sides run in opposite directions from the vertex.
        if (t.b + t.c > MPJ_PI) {
            // With A equal to pi, B and C are equal and set from whether b + c is past, at or
            // short of pi.
            t.B = t.C = MPJ_PI;
        } else if (t.b + t.c == MPJ_PI) {
            t.B = t.C = MPJ_HALF_PI;
        } else {
            t.B = t.C = 0.0;
        }
    } else {
        // Napier's analogies.
        const double tk = k / s;
        // P is half of C + B and Q half of C - B; atan2 keeps both in the right quadrant even
        // where cos(S) or sin(S) is zero.
        const double P = std::atan2(std::cos(D) * tk, std::cos(S));
        const double Q = std::atan2(std::sin(D) * tk, std::sin(S));
        t.C = P + Q;
        t.B = P - Q;
    }

    // Side a comes from the spherical law of cosines; rounding can push cos_a just past plus or
    // minus 1, so it is clamped before acos.
    const double cos_a = std::cos(t.b) * std::cos(t.c) + std::sin(t.b) * std::sin(t.c) * std::cos(t.A);
    if (cos_a <= -1.0) {
        t.a = MPJ_PI;
    } else if (cos_a >= 1.0) {
        t.a = 0.0;
    } else {
        t.a = std::acos(cos_a);
    }
}

void great_circle_range_azimuth(const geo_point& from, const geo_point& to, range_azimuth& result) {
    spherical_triangle t{};
    // b and c are colatitudes, so the pole is the vertex of angle A and C is the angle at from,
    // which is the azimuth.
    t.b = MPJ_HALF_PI - from.lat;
    t.c = MPJ_HALF_PI - to.lat;
    double A = to.lon - from.lon;
    // The longitude difference is first put in 0..2 pi, then anything past pi is folded back with
    // west set, so A stays in 0..pi.
    if (A < 0.0) A += MPJ_TWO_PI;
    bool west = false;
    if (A > MPJ_PI) {
        A = MPJ_TWO_PI - A;
        west = true;
    }
    t.A = A;
    solve_spherical_triangle(t);
    // Example: both points on the equator, 90 degrees of longitude apart, give S = pi/2, D = 0, P
    // = pi/2, Q = 0, so C = pi/2 (due east) and a = pi/2, about 10007 km.
    result.range_km = EARTH_RADIUS_KM * t.a;
    result.azimuth = west ? MPJ_TWO_PI - t.C : t.C;
}

// Solves the triangle twice, once from each end, because the azimuth back is not the forward
// azimuth plus pi on a sphere.
void great_circle_range_azimuths(const geo_point& a, const geo_point& b, double& range_km,
                                 double& azimuth_ab, double& azimuth_ba) {
    range_azimuth ab{};
    range_azimuth ba{};
    great_circle_range_azimuth(a, b, ab);
    great_circle_range_azimuth(b, a, ba);
    range_km = ab.range_km;
    azimuth_ab = ab.azimuth;
    azimuth_ba = ba.azimuth;
}

void great_circle_destination(const geo_point& start, const range_azimuth& way, geo_point& point) {
    // c is the range as an angle at the earth's centre; a zero range returns start unchanged.
    double c = way.range_km / EARTH_RADIUS_KM;
    double z = way.azimuth;
    if (c == 0.0) {
        point = start;
        return;
    }
    // A negative range travels the other way: the range is made positive and the azimuth turned by
    // pi, kept below 2 pi.
    if (c < 0.0) {
        c = -c;
        z += MPJ_PI;
        if (z >= MPJ_TWO_PI) z -= MPJ_TWO_PI;
    }
    spherical_triangle t{};
    // Here c is the travelled arc, so the solved a is the colatitude of the end point and C is its
    // longitude difference from start.
    t.b = MPJ_HALF_PI - start.lat;
    t.c = c;
    bool west = false;
    if (z > MPJ_PI) {
        t.A = MPJ_TWO_PI - z;
        west = true;
    } else {
        t.A = z;
    }
    solve_spherical_triangle(t);

    // start.lon is read before point is cleared, so the result is still right when point and start
    // are the same object.
    const double start_lon = start.lon;
    point = geo_point{};
    point.lat = MPJ_HALF_PI - t.a;
    if (west) {
        point.lon = start_lon - t.C;
        // The end longitude is wrapped back into -pi..pi.
        if (point.lon < -MPJ_PI) point.lon += MPJ_TWO_PI;
    } else {
        point.lon = start_lon + t.C;
        if (point.lon > MPJ_PI) point.lon -= MPJ_TWO_PI;
    }
}

void destination_point(const geo_point& start, double range_km, double azimuth, geo_point& point) {
    great_circle_destination(start, range_azimuth{range_km, azimuth}, point);
}

namespace {

// The software version of a header as a number; false when the text does
// not start with one.  Read without the locale, so that a comma-decimal
// locale cannot change which projection a product gets.
bool parse_version(const char (&text)[VERSION_TEXT_LENGTH], double& value) {
    // The scan stops at the field length, so an unterminated version text is never read past its
    // end.
    const char* begin = text;
    const char* end = text;
    while (end < text + VERSION_TEXT_LENGTH && *end != '\0') ++end;
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    // A leading plus sign is skipped because std::from_chars does not accept one.
    if (begin < end && *begin == '+') ++begin;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    return result.ec == std::errc() && result.ptr != begin;
}

bool uses_header_projection(const product_header& h) {
    return product_type_uses_header_projection(h.config.product_type) != 0;
}

}  // namespace

// Both outputs are cleared first, so any field the steps below do not set is zero.
status_code geometry_from_header(projection_params& params, product_geometry& geometry,
                                 const product_header& header, const int32_t* pixel_counts) {
    params = projection_params{};
    geometry = product_geometry{};

    // Products older than 5.50 carry no projection fields.
    double version = 0.0;
    // The header projection is used only when the type uses it and the version parses above 5.495;
    // "5.5" and "5.50" pass, while "5.49" or an unreadable text falls back to AED at the site.
    if (uses_header_projection(header) && parse_version(header.end.software_version, version) &&
        version > 5.495) {
        params.type = header.config.projection_type;
        params.ref_lat = bin4_to_rad(header.end.projection_latitude);
        params.ref_lon = bin4_to_rad(header.end.projection_longitude);
    } else {
        params.type = PROJ_AED;
        params.ref_lat = bin4_to_rad(header.end.latitude);
        params.ref_lon = bin4_to_rad(header.end.longitude);
    }

    // The centre is the site position whichever projection was chosen.
    geo_point& centre = geometry.point[GEO_CENTRE];
    centre.lat = bin4_to_rad(header.end.latitude);
    centre.lon = bin4_to_rad(header.end.longitude);
    geometry.x_half_km = product_x_extent_km(&header.config);
    geometry.y_half_km = product_y_extent_km(&header.config);
    // Caller pixel counts replace the header sizes when given; only the x count goes into the
    // solver, the wanted y count is kept for the check below.
    geometry.x_pixels = pixel_counts ? pixel_counts[0] : header.config.size_x;
    const double wanted_y = pixel_counts ? pixel_counts[1] : header.config.size_y;

    const status_code st = mpj_setup_region(params, geometry, GM_POINT1 | GM_X_HALF | GM_Y_HALF);
    if (!status_ok(st)) return st;
    // The solved row count is accepted within half a row, e.g. 479.7 for 480 rows; a bigger gap
    // rescales by the wanted rows per column.
    if (std::fabs(geometry.y_pixels - wanted_y) > 0.5) {
        // Keep the centre and the x span; make the y span fit the rows.
        return mpj_rescale_region(params, geometry, 0x82, wanted_y / geometry.x_pixels);
    }
    return STATUS_OK;
}

// point is cleared first, so it is zero when geometry_from_header fails.
status_code product_radar_latlon(const product_header& header, geo_point& point) {
    point = geo_point{};
    const int geometry_class = product_geometry_class(header.config.product_type);
    // Only geometry classes 1, 3 and 5 whose type uses the header projection take the radar
    // position from its pixel; all others use the site latitude and longitude.
    if ((geometry_class == 1 || geometry_class == 3 || geometry_class == 5) && uses_header_projection(header)) {
        projection_params params{};
        product_geometry geometry{};
        const status_code st = geometry_from_header(params, geometry, header, nullptr);
        if (!status_ok(st)) return st;
        // The radar position is kept in thousandths of a pixel.
        const map_point pixel{header.config.radar_x / 1000.0, header.config.radar_y / 1000.0};
        // For example radar_x 240500 is pixel 240.5.
        return mpj_pixel_to_latlon(params, geometry, pixel, point);
    }
    point.lat = bin4_to_rad(header.end.latitude);
    point.lon = bin4_to_rad(header.end.longitude);
    return STATUS_OK;
}

// Zeroes the radar pixel and the projection reference, copies the site from the ingest
// configuration and sets AED.
void set_site_projection(product_header& header, const ingest_header& ingest) {
    header.config.radar_x = 0;
    header.config.radar_y = 0;
    header.end.latitude = static_cast<int32_t>(ingest.config.latitude);
    header.end.longitude = static_cast<int32_t>(ingest.config.longitude);
    header.config.projection_type = PROJ_AED;
    for (int32_t& word : header.config.reserved4) word = 0;
    header.end.projection_latitude = 0;
    header.end.projection_longitude = 0;
}

status_code geometry_for_pixel_size(const projection_params& params, const product_geometry& source,
                                    product_geometry& geometry, double pixel_km) {
    // NaN counts as too small as well.
    if (!(pixel_km > 0.001)) pixel_km = 0.001;
    // The centre and half-extents are copied out before geometry is cleared, so source and
    // geometry may be the same object.
    const geo_point centre = source.point[GEO_CENTRE];
    const double x_half = source.x_half_km;
    const double y_half = source.y_half_km;

    geometry = product_geometry{};
    geometry.point[GEO_CENTRE] = centre;
    geometry.x_half_km = x_half;
    geometry.y_half_km = y_half;
    // Columns are the full x width over the pixel size, rounded, e.g. 2 * 120 km / 0.5 km = 480;
    // very small pixels are capped at 3100 columns and large ones raised to 16.
    geometry.x_pixels = std::clamp(std::floor(2.0 * x_half / pixel_km + 0.5), 16.0, 3100.0);
    return mpj_setup_region(params, geometry, GM_POINT1 | GM_X_HALF | GM_Y_HALF);
}
