/*
 * Converts between latitude and longitude in radians and map coordinates in earth radii for eight
 * spherical projections chosen by params.type, and builds a product's map region from whichever of
 * its points and half sizes are known. mpj_forward and mpj_inverse hold the formulas; the pixel
 * routines scale map coordinates by the x span between corners xy[0] and xy[2]; mpj_pin_region
 * derives unknown fields from known ones, tracked in a GM_ bit mask, until no rule applies, then
 * checks the region for the projection. mpj_setup_region and mpj_rescale_region seed that mask.
 * xy[1] is the centre, and xy[3] and xy[4] the edge points along x and y.
 */
#include "product/projection.h"

#include <cmath>
#include <cstring>

#include "product/geometry.h"

namespace {

// Distance of the perspective viewpoint from the earth's centre, earth radii.
constexpr double PERSPECTIVE_P = 6.616700674933291;
constexpr double PERSPECTIVE_H = 5.616700674933291;  // P - 1
// Applied to x alone in both directions, so the UTM forward and inverse stay each other's inverse.
constexpr double UTM_SCALE = 0.9996;
// 3 m in earth radii: the polar-stereographic pole.
constexpr double POLE_RHO = 4.708836917281432e-07;
// 10 km in earth radii: the first step of the edge-point search.
constexpr double EDGE_FIRST_STEP = 0.0015696123057604772;
// Bound for perspective and gnomonic regions: the region centre must lie within this great-circle
// range of the reference point.
constexpr double QUARTER_CIRCUMFERENCE_KM = 10007.543398010275;
constexpr double TRANSVERSE_MAX_OFFSET = 0.628318530717958;  // 36 degrees
// Lower bound, in radians, for the latitude of each of the first three region points in the
// polar-stereographic check.
constexpr double POLSTEREO_MIN_LAT = -2.3561944901923426;

// Per projection: the input name, three-letter code, description and the projection's name in PROJ
// notation.
struct projection_names {
    const char* name;
    const char* code3;
    const char* description;
    const char* proj_name;
};

// Indexed by projection_type 0..7, so the parse routines return the matching row index as the
// type.
constexpr projection_names NAMES[8] = {
    {"AED", "AED", "Azimuthal Eqdist", "aeqd"},
    {"MERCATOR", "MER", "Mercator", "merc"},
    {"POLSTEREO", "PSG", "Polar Stereo", "stere"},
    {"UTM", "UTM", "UTM", "tmerc"},
    {"PERSPECTIVE", "PER", "Perspective", "nsper"},
    {"EDC", "EDC", "Eqdist Cylinder", "eqc"},
    {"GNOMONIC", "GNO", "Gnomonic", "gnom"},
    {"GAUSS", "GAU", "Gauss Conformal", "tmerc"},
};
constexpr projection_names UNKNOWN_NAMES = {"???", "XXX", "INVALID", "none"};

const projection_names& names_of(int low_byte) {
    return (low_byte >= 0 && low_byte < 8) ? NAMES[low_byte] : UNKNOWN_NAMES;
}

// Only the low byte selects a row, so 0x103 reads as 3 (UTM); read signed or unsigned, a byte
// above 7 finds no row.
int unsigned_byte(int type) { return type & 0xFF; }
int signed_byte(int type) { return static_cast<int8_t>(static_cast<uint8_t>(type & 0xFF)); }

// Great-circle distance in km; the azimuth is discarded.
double range_km(const geo_point& a, const geo_point& b) {
    range_azimuth ra{};
    great_circle_range_azimuth(a, b, ra);
    return ra.range_km;
}

// cos of the angular distance of a point from the reference point.
double cos_centre_angle(const projection_params& p, double lat, double dl) {
    return std::sin(p.ref_lat) * std::sin(lat) + std::cos(p.ref_lat) * std::cos(lat) * std::cos(dl);
}

// Shared by perspective and gnomonic, which differ only in the scale k.
void azimuthal_xy(const projection_params& p, double k, double lat, double dl, map_point& xy) {
    xy.x = k * std::cos(lat) * std::sin(dl);
    xy.y = k * (std::cos(p.ref_lat) * std::sin(lat) - std::sin(p.ref_lat) * std::cos(lat) * std::cos(dl));
}

// Latitude and longitude from the polar coordinates (rho, c) of an azimuthal map point.
void azimuthal_inverse(const projection_params& p, const map_point& xy, double rho, double sin_c,
                       double cos_c, geo_point& point) {
    // Divides by rho, so callers return the reference point themselves when rho is 0.
    point.lat = std::asin(cos_c * std::sin(p.ref_lat) + xy.y * sin_c * std::cos(p.ref_lat) / rho);
    point.lon = wrap_pi(std::atan2(xy.x * sin_c,
                                   rho * std::cos(p.ref_lat) * cos_c - xy.y * std::sin(p.ref_lat) * sin_c) +
                        p.ref_lon);
}

// Strictly positive, so a zero or negative half size fails; within_half_circumference accepts zero
// and negatives down to minus the half circumference.
bool in_half_circumference(double km) { return km > 0.0 && km <= HALF_CIRCUMFERENCE_KM; }
bool within_half_circumference(double km) {
    return km >= -HALF_CIRCUMFERENCE_KM && km <= HALF_CIRCUMFERENCE_KM;
}

// Corner 0 must lie strictly left of and below the centre, and the centre strictly left of and
// below corner 2.
bool ordered_corners(const product_geometry& g) {
    return g.xy[0].x < g.xy[1].x && g.xy[1].x < g.xy[2].x && g.xy[0].y < g.xy[1].y && g.xy[1].y < g.xy[2].y;
}

// Looser than geographic limits: longitude within ±2π and latitude within ±π, and not flagged
// invalid.
bool point_in_range(const geo_point& p) {
    return p.lon >= -MPJ_TWO_PI && p.lon <= MPJ_TWO_PI && p.lat >= -MPJ_PI && p.lat <= MPJ_PI &&
           (p.flags & GEO_INVALID) == 0;
}

// Map point at offset along the axis, its inverse, and its range from the centre.
double probe(const projection_params& params, const geo_point& centre, const map_point& centre_xy,
             double offset, int direction, map_point& xy) {
    mpj_offset_point(xy, centre_xy, offset, direction);
    geo_point p{};
    mpj_inverse(params, xy, p);
    return range_km(centre, p);
}

}  // namespace

const char* projection_name(int type) { return names_of(signed_byte(type)).name; }
const char* projection_code3(int type) { return names_of(unsigned_byte(type)).code3; }
const char* projection_description(int type) { return names_of(unsigned_byte(type)).description; }
const char* projection_proj_name(int type) { return names_of(unsigned_byte(type)).proj_name; }

// Exact, case-sensitive match on the input names; "POLSTERIO" is also accepted as polar
// stereographic.
projection_type parse_projection_name(const char* text) {
    if (text == nullptr) return PROJ_INVALID;
    for (int i = 0; i < 8; ++i) {
        if (std::strcmp(text, NAMES[i].name) == 0) return static_cast<projection_type>(i);
    }
    if (std::strcmp(text, "POLSTERIO") == 0) return PROJ_POLSTEREO;
    return PROJ_INVALID;
}

// UTM and GAUSS share "tmerc", so that name gives UTM, the first match.
projection_type parse_proj_name(const char* text) {
    if (text == nullptr) return PROJ_INVALID;
    for (int i = 0; i < 8; ++i) {
        if (std::strcmp(text, NAMES[i].proj_name) == 0) return static_cast<projection_type>(i);
    }
    return PROJ_INVALID;
}

// Corrects by one turn only, so only inputs within ±3π land in ±π; 4.0 becomes about -2.283.
double wrap_pi(double angle) {
    if (angle > MPJ_PI) return angle - MPJ_TWO_PI;
    if (angle < -MPJ_PI) return angle + MPJ_TWO_PI;
    return angle;
}

status_code mpj_check_type(const projection_params& params) {
    return params.type <= PROJ_GAUSS ? STATUS_OK : ST_MPJ_BAD_TYPE;
}

// point is in radians and xy in earth radii; visible starts at 1 and only the perspective and
// gnomonic cases clear it.
status_code mpj_forward(const projection_params& params, const geo_point& point, map_point& xy, char& visible) {
    const status_code st = mpj_check_type(params);
    if (!status_ok(st)) return st;
    visible = 1;
    const double lat = point.lat;
    const double dl = point.lon - params.ref_lon;

    switch (params.type) {
    // Range and azimuth from the reference, with the azimuth clockwise from north, so sin gives x
    // (east) and cos gives y (north).
    case PROJ_AED: {
        const geo_point ref{params.ref_lat, params.ref_lon, 0};
        range_azimuth ra{};
        great_circle_range_azimuth(ref, point, ra);
        xy.x = std::sin(ra.azimuth) * ra.range_km / EARTH_RADIUS_KM;
        xy.y = std::cos(ra.azimuth) * ra.range_km / EARTH_RADIUS_KM;
        break;
    }
    case PROJ_MERCATOR:
        xy.x = wrap_pi(dl);
        // ln tan(lat/2 + π/4), which grows without bound toward the poles.
        xy.y = std::log(std::tan(lat * 0.5 + MPJ_QUARTER_PI));
        break;
    case PROJ_POLSTEREO: {
        // t is tan of half the colatitude: 0 at the north pole, 1 at the equator; the reference
        // latitude plays no part.
        const double t = std::tan((MPJ_HALF_PI - lat) * 0.5);
        xy.x = std::sin(dl) * t;
        xy.y = -std::cos(dl) * t;
        break;
    }
    case PROJ_UTM:
    case PROJ_GAUSS: {
        // Transverse Mercator on the sphere: B is the sine of the angular distance from the
        // reference meridian, and y the angle along it.
        const double B = std::cos(lat) * std::sin(dl);
        xy.x = std::log(std::tan(std::asin(B) * 0.5 + MPJ_QUARTER_PI));
        xy.y = std::atan2(std::sin(lat), std::cos(lat) * std::cos(dl));
        // Stored UTM products scale x alone.
        if (params.type == PROJ_UTM) xy.x *= UTM_SCALE;
        break;
    }
    case PROJ_PERSPECTIVE: {
        const double cos_c = cos_centre_angle(params, lat, dl);
        if (PERSPECTIVE_P - cos_c > 0.0) {
            azimuthal_xy(params, PERSPECTIVE_H / (PERSPECTIVE_P - cos_c), lat, dl, xy);
        } else {
            xy.x = xy.y = 0.0;
        }
        // Points past the horizon, cos c below 1/P, keep their coordinates but are flagged not
        // visible.
        if (cos_c < 1.0 / PERSPECTIVE_P) visible = 0;
        break;
    }
    case PROJ_EDC:
        xy.x = wrap_pi(dl);
        xy.y = lat;
        break;
    case PROJ_GNOMONIC: {
        const double cos_c = cos_centre_angle(params, lat, dl);
        // Only the hemisphere around the reference maps; cos c of 0 or less gives (0, 0) and not
        // visible.
        if (cos_c > 0.0) {
            azimuthal_xy(params, 1.0 / cos_c, lat, dl, xy);
        } else {
            xy.x = xy.y = 0.0;
            visible = 0;
        }
        break;
    }
    }
    return STATUS_OK;
}

status_code mpj_inverse(const projection_params& params, const map_point& xy, geo_point& point) {
    const status_code st = mpj_check_type(params);
    if (!status_ok(st)) return st;
    point = geo_point{};
    const double rho = std::sqrt(xy.x * xy.x + xy.y * xy.y);
    const geo_point ref{params.ref_lat, params.ref_lon, 0};

    switch (params.type) {
    case PROJ_AED: {
        const double d = rho * EARTH_RADIUS_KM;
        // Within 3 m of the centre the azimuth is meaningless, so the reference point is returned.
        if (d < 0.003) {
            point = ref;
        } else {
            double az = std::atan2(xy.x, xy.y);
            // Azimuth put into 0..2π for great_circle_destination.
            if (az < 0.0) az += MPJ_TWO_PI;
            great_circle_destination(ref, range_azimuth{d, az}, point);
        }
        break;
    }
    case PROJ_MERCATOR:
        point.lon = wrap_pi(params.ref_lon + xy.x);
        point.lat = (std::atan(std::exp(xy.y)) - MPJ_QUARTER_PI) * 2.0;
        break;
    case PROJ_POLSTEREO:
        point.lat = MPJ_HALF_PI - 2.0 * std::atan(rho);
        // Within POLE_RHO of the pole the longitude is undefined, so the reference longitude is
        // used.
        point.lon = rho < POLE_RHO ? wrap_pi(params.ref_lon) : wrap_pi(std::atan2(xy.x, -xy.y) + params.ref_lon);
        break;
    case PROJ_UTM:
    case PROJ_GAUSS: {
        // Undoes the x scale that mpj_forward applied for UTM.
        const double X = params.type == PROJ_UTM ? xy.x / UTM_SCALE : xy.x;
        const double D = (std::atan(std::exp(X)) - MPJ_QUARTER_PI) * 2.0;
        point.lat = std::asin(std::cos(D) * std::sin(xy.y));
        point.lon = wrap_pi(std::atan2(std::sin(D), std::cos(xy.y) * std::cos(D)) + params.ref_lon);
        break;
    }
    case PROJ_PERSPECTIVE: {
        if (rho <= 0.0) {
            point = ref;
            break;
        }
        // H of 0 or less puts the map point beyond the projected disc, so the point stays zero and
        // is flagged invalid.
        const double H = 1.0 - rho * rho * (PERSPECTIVE_P + 1.0) / (PERSPECTIVE_P - 1.0);
        if (H <= 0.0) {
            point.flags |= GEO_INVALID;
            break;
        }
        const double sin_c =
            (PERSPECTIVE_P - std::sqrt(H)) / ((PERSPECTIVE_P - 1.0) / rho + rho / (PERSPECTIVE_P - 1.0));
        const double c = std::asin(sin_c);
        azimuthal_inverse(params, xy, rho, std::sin(c), std::cos(c), point);
        break;
    }
    case PROJ_EDC:
        point.lon = wrap_pi(params.ref_lon + xy.x);
        point.lat = xy.y;
        // Latitudes past ±π/2 are reset to 0 and flagged invalid.
        if (point.lat > MPJ_HALF_PI || point.lat < -MPJ_HALF_PI) {
            point.lat = 0.0;
            point.flags |= GEO_INVALID;
        }
        break;
    case PROJ_GNOMONIC: {
        if (rho <= 0.0) {
            point = ref;
            break;
        }
        const double c = std::atan(rho);
        azimuthal_inverse(params, xy, rho, std::sin(c), std::cos(c), point);
        break;
    }
    }
    return STATUS_OK;
}

// Both axes use the x scale x_pixels / width, so pixels are square and y pixel 0 sits at xy[0].y;
// corners from x -1 to 1 over 200 pixels give 100 pixels per earth radius.
status_code mpj_latlon_to_pixel(const projection_params& params, const product_geometry& g,
                                const geo_point& point, map_point& pixel, char& visible) {
    map_point xy{};
    const status_code st = mpj_forward(params, point, xy, visible);
    if (!status_ok(st)) return st;
    const double width = g.xy[2].x - g.xy[0].x;
    if (width == 0.0) return ST_MPJ_ZERO_WIDTH;
    pixel.x = (xy.x - g.xy[0].x) * g.x_pixels / width;
    pixel.y = (xy.y - g.xy[0].y) * g.x_pixels / width;
    return STATUS_OK;
}

// Reverse of mpj_latlon_to_pixel with the same square scale; a zero pixel count is refused before
// dividing.
status_code mpj_pixel_to_latlon(const projection_params& params, const product_geometry& g,
                                const map_point& pixel, geo_point& point) {
    if (g.x_pixels == 0.0) return ST_MPJ_NO_PIXELS;
    const double s = (g.xy[2].x - g.xy[0].x) / g.x_pixels;
    const map_point xy{g.xy[0].x + s * pixel.x, g.xy[0].y + s * pixel.y};
    return mpj_inverse(params, xy, point);
}

// An unknown direction leaves out equal to xy.
void mpj_offset_point(map_point& out, const map_point& xy, double offset, int direction) {
    out = xy;
    switch (direction) {
    case MPJ_PLUS_X: out.x += offset; break;
    case MPJ_MINUS_X: out.x -= offset; break;
    case MPJ_PLUS_Y: out.y += offset; break;
    case MPJ_MINUS_Y: out.y -= offset; break;
    default: break;
    }
}

// Finds the map point along one axis whose great-circle range from centre comes closest to
// distance_km without passing it. Perspective skips the search and steps distance_km in earth
// radii.
status_code mpj_find_edge_point(const projection_params& params, const geo_point& centre,
                                const map_point& centre_xy, double distance_km, map_point& xy,
                                int direction) {
    const status_code st = mpj_check_type(params);
    if (!status_ok(st)) return st;
    if (params.type == PROJ_PERSPECTIVE) {
        mpj_offset_point(xy, centre_xy, distance_km / EARTH_RADIUS_KM, direction);
        return STATUS_OK;
    }

    // Grow the step until the probe passes the distance (or stops moving
    // away), then bisect the offset between 0 and that step.
    map_point probe_xy{};
    double step = EDGE_FIRST_STEP;
    double d = probe(params, centre, centre_xy, step, direction, probe_xy);
    // The first probe is 10 km of offset; growth by 1.5 continues while the range stays under 1.1
    // times the target and still rises by at least 1 km per step, which stops it where the range
    // stops growing.
    if (1.1 * distance_km > d && d >= 1.0) {
        double previous = 0.0;
        do {
            previous = d;
            step *= 1.5;
            d = probe(params, centre, centre_xy, step, direction, probe_xy);
        } while (1.1 * distance_km > d && d >= previous + 1.0);
    }

    // Bisects on 0..step: each probe at or under the target raises lo and records its point, and
    // the loop ends once half no longer changes lo. If no probe qualifies, xy keeps its incoming
    // value.
    double half = step * 0.5;
    double lo = 0.0;
    for (;;) {
        const double c = lo + half;
        if (c == lo) break;
        d = probe(params, centre, centre_xy, c, direction, probe_xy);
        if (distance_km >= d) {
            xy = probe_xy;
            lo = c;
        }
        half *= 0.5;
    }
    return STATUS_OK;
}

// Bits GM_POINT0 << i for i = 0..2 select the points to check; points 3 and 4 are not checked
// here.
status_code mpj_check_inputs(const product_geometry& g, uint32_t mask) {
    for (int i = 0; i < 3; ++i) {
        if ((mask & (GM_POINT0 << i)) && !point_in_range(g.point[i])) return ST_MPJ_INPUT_RANGE;
    }
    if ((mask & GM_Y_HALF) && !in_half_circumference(g.y_half_km)) return ST_MPJ_INPUT_RANGE;
    if ((mask & GM_X_HALF) && !in_half_circumference(g.x_half_km)) return ST_MPJ_INPUT_RANGE;
    return STATUS_OK;
}

status_code mpj_check_region(const projection_params& params, const product_geometry& g) {
    const status_code st = mpj_check_type(params);
    if (!status_ok(st)) return st;
    bool ok = true;
    switch (params.type) {
    // Any region is accepted for AED.
    case PROJ_AED:
        break;
    case PROJ_MERCATOR:
        ok = ordered_corners(g) && in_half_circumference(g.y_half_km) && in_half_circumference(g.x_half_km);
        break;
    case PROJ_EDC:
        ok = in_half_circumference(g.y_half_km) && in_half_circumference(g.x_half_km);
        break;
    case PROJ_POLSTEREO:
        ok = g.point[0].lat >= POLSTEREO_MIN_LAT && g.point[1].lat >= POLSTEREO_MIN_LAT &&
             g.point[2].lat >= POLSTEREO_MIN_LAT && within_half_circumference(g.y_half_km) &&
             within_half_circumference(g.x_half_km);
        break;
    case PROJ_UTM:
    case PROJ_GAUSS:
        // The region centre must lie within 36 degrees of longitude of the reference meridian.
        ok = std::fabs(wrap_pi(g.point[1].lon - params.ref_lon)) <= TRANSVERSE_MAX_OFFSET && ordered_corners(g) &&
             within_half_circumference(g.y_half_km) && within_half_circumference(g.x_half_km);
        break;
    case PROJ_PERSPECTIVE:
    case PROJ_GNOMONIC: {
        const geo_point ref{params.ref_lat, params.ref_lon, 0};
        // The region centre must lie within a quarter great circle of the reference point.
        ok = range_km(ref, g.point[1]) <= QUARTER_CIRCUMFERENCE_KM;
        break;
    }
    }
    return ok ? STATUS_OK : ST_MPJ_BAD_REGION;
}

// mask marks the known fields of g. Each pass applies the first rule whose inputs are known and
// whose output is unknown, sets that bit and starts over; the loop ends when no rule applies, so
// rule order decides which route is taken. Afterwards every GM_COMPLETE bit must be set, y_pixels
// follows from the aspect ratio, and the region is checked.
status_code mpj_pin_region(const projection_params& params, product_geometry& g, uint32_t mask) {
    status_code st = mpj_check_inputs(g, mask);
    if (!status_ok(st)) return st;

    auto known = [&mask](uint32_t bits) { return (mask & bits) == bits; };
    auto unknown = [&mask](uint32_t bit) { return (mask & bit) == 0; };
    char visible = 0;
    // The statuses of the transforms are not looked at: an unmappable point
    // shows in its flags, and the type is checked by the callers.
    for (;;) {
        if (known(GM_XY1 | GM_XY2) && unknown(GM_XY0)) {
            // Corner 0 mirrors corner 2 through the centre: centre (0, 0) and corner 2 (1, 2) give
            // (-1, -2).
            g.xy[0] = {2.0 * g.xy[1].x - g.xy[2].x, 2.0 * g.xy[1].y - g.xy[2].y};
            mask |= GM_XY0;
        } else if (known(GM_XY0 | GM_XY2) && unknown(GM_XY1)) {
            g.xy[1] = {(g.xy[0].x + g.xy[2].x) * 0.5, (g.xy[0].y + g.xy[2].y) * 0.5};
            mask |= GM_XY1;
        } else if (known(GM_XY0 | GM_XY1) && unknown(GM_XY2)) {
            g.xy[2] = {2.0 * g.xy[1].x - g.xy[0].x, 2.0 * g.xy[1].y - g.xy[0].y};
            mask |= GM_XY2;
        } else if (known(GM_XY1 | GM_XY2) && unknown(GM_XY3)) {
            // xy[3] is level with the centre at corner 2's x; xy[4] is above the centre at corner
            // 2's y.
            g.xy[3] = {g.xy[2].x, g.xy[1].y};
            mask |= GM_XY3;
        } else if (known(GM_XY1 | GM_XY2) && unknown(GM_XY4)) {
            g.xy[4] = {g.xy[1].x, g.xy[2].y};
            mask |= GM_XY4;
        } else if (known(GM_XY3 | GM_XY4) && unknown(GM_XY2)) {
            g.xy[2] = {g.xy[3].x, g.xy[4].y};
            mask |= GM_XY2;
        } else if (known(GM_XY0) && unknown(GM_POINT0)) {
            mpj_inverse(params, g.xy[0], g.point[0]);
            mask |= GM_POINT0;
        } else if (known(GM_XY1) && unknown(GM_POINT1)) {
            mpj_inverse(params, g.xy[1], g.point[1]);
            mask |= GM_POINT1;
        } else if (known(GM_XY2) && unknown(GM_POINT2)) {
            mpj_inverse(params, g.xy[2], g.point[2]);
            mask |= GM_POINT2;
        } else if (known(GM_XY3) && unknown(GM_POINT3)) {
            mpj_inverse(params, g.xy[3], g.point[3]);
            mask |= GM_POINT3;
        } else if (known(GM_XY4) && unknown(GM_POINT4)) {
            mpj_inverse(params, g.xy[4], g.point[4]);
            mask |= GM_POINT4;
        } else if (known(GM_POINT1 | GM_POINT3) && unknown(GM_X_HALF)) {
            // Known geographic edge points give the half sizes as great-circle ranges; otherwise
            // the edge points are found from the half sizes by search.
            g.x_half_km = range_km(g.point[1], g.point[3]);
            mask |= GM_X_HALF;
        } else if (known(GM_POINT1 | GM_XY1 | GM_X_HALF) && unknown(GM_XY3)) {
            mpj_find_edge_point(params, g.point[1], g.xy[1], g.x_half_km, g.xy[3], MPJ_PLUS_X);
            mask |= GM_XY3;
        } else if (known(GM_POINT1 | GM_POINT4) && unknown(GM_Y_HALF)) {
            g.y_half_km = range_km(g.point[1], g.point[4]);
            mask |= GM_Y_HALF;
        } else if (known(GM_POINT1 | GM_XY1 | GM_Y_HALF) && unknown(GM_XY4)) {
            mpj_find_edge_point(params, g.point[1], g.xy[1], g.y_half_km, g.xy[4], MPJ_PLUS_Y);
            mask |= GM_XY4;
        } else if (known(GM_POINT0) && unknown(GM_XY0)) {
            // Geographic points are projected only when no earlier rule applies, so a corner that
            // can be mirrored from the centre and the other corner is mirrored instead.
            mpj_forward(params, g.point[0], g.xy[0], visible);
            mask |= GM_XY0;
        } else if (known(GM_POINT1) && unknown(GM_XY1)) {
            mpj_forward(params, g.point[1], g.xy[1], visible);
            mask |= GM_XY1;
        } else if (known(GM_POINT2) && unknown(GM_XY2)) {
            mpj_forward(params, g.point[2], g.xy[2], visible);
            mask |= GM_XY2;
        } else {
            break;
        }
    }

    if (!known(GM_COMPLETE)) return ST_MPJ_UNDETERMINED;
    const double width = g.xy[2].x - g.xy[0].x;
    if (width == 0.0) return ST_MPJ_ZERO_WIDTH;
    // y_pixels keeps the square-pixel scale: spans of 2 by 1 over 400 x pixels give 200.
    g.y_pixels = (g.xy[2].y - g.xy[0].y) * g.x_pixels / width;
    return mpj_check_region(params, g);
}

status_code mpj_setup_region(const projection_params& params, product_geometry& geometry, uint32_t mask) {
    const status_code st = mpj_check_type(params);
    if (!status_ok(st)) return st;
    // Only the geographic points and half sizes count as known; every map point in geometry is
    // recomputed.
    return mpj_pin_region(params, geometry, mask & (GM_POINT0 | GM_POINT1 | GM_POINT2 | GM_Y_HALF | GM_X_HALF));
}

// Bits 0x01, 0x02 and 0x04 pick the anchor (corner 0, the centre, or corner 2), and 0x80 or 0x40
// whether the y or the x span changes; ratio is the new y span over the x span. Anchored on the
// centre with 0x80: xy[1] (0, 0), xy[2] (2, 1) and ratio 0.25 move xy[2].y to 0.5.
status_code mpj_rescale_region(const projection_params& params, product_geometry& g, uint32_t flags,
                               double ratio) {
    const status_code st = mpj_check_type(params);
    if (!status_ok(st)) return st;
    const bool change_y = (flags & 0x80) != 0;
    const bool change_x = (flags & 0x40) != 0;
    // Needs an anchor bit and an axis bit; with both axis bits set, y is the one changed.
    if (!(flags & 0x07) || !(change_x || change_y)) return ST_MPJ_NO_ANCHOR;
    // A span ratio that is not a positive finite number (a zero pixel count
    // upstream) would solve to a geometry of infinities or NaNs.
    if (!std::isfinite(ratio) || ratio <= 0.0) return ST_MPJ_INPUT_RANGE;

    map_point& p0 = g.xy[0];
    map_point& p1 = g.xy[1];
    map_point& p2 = g.xy[2];
    uint32_t mask = 0;
    if (flags & 0x02) {
        if (change_y) {
            p2.y = p1.y + ratio * (p2.x - p1.x);
        } else {
            p2.x = p1.x + (p2.y - p1.y) / ratio;
        }
        // The anchor's map and geographic points and the moved corner are kept; pin_region
        // rebuilds everything else from them.
        mask = GM_XY1 | GM_POINT1 | GM_XY2;
    } else if (flags & 0x01) {
        if (change_y) {
            p2.y = p0.y + ratio * (p2.x - p0.x);
        } else {
            p2.x = p0.x + (p2.y - p0.y) / ratio;
        }
        mask = GM_XY0 | GM_POINT0 | GM_XY2;
    } else {
        if (change_y) {
            p0.y = p2.y + ratio * (p0.x - p2.x);
        } else {
            p0.x = p2.x + (p0.y - p2.y) / ratio;
        }
        mask = GM_XY2 | GM_POINT2 | GM_XY0;
    }
    return mpj_pin_region(params, g, mask);
}
