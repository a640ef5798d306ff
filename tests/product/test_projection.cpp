/*
 * Unit tests for the projection module: name tables and parsers, angle wrapping, the forward and
 * inverse transforms of each projection type, and region setup, rescaling, pixel mapping and edge
 * search on a product_geometry. Small helpers convert degrees, wrap the status-checked forward and
 * inverse calls, and build a geometry from a centre and half-extents through mpj_setup_region. The
 * region assertions treat point and xy index 1 as the centre, 0 and 2 as opposite corners, and 3
 * and 4 as the x and y edge points. Outputs are seeded with odd values (9, 5, 123) so a call that
 * never writes them is caught.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "product/geometry.h"
#include "product/projection.h"

namespace {

// Converts degrees to radians; every geo_point angle handed to the module is in radians.
constexpr double DEG = M_PI / 180.0;

// Builds a point with flags 0, which is what the transforms below report for a valid point.
geo_point at(double lat_deg, double lon_deg) { return geo_point{lat_deg * DEG, lon_deg * DEG, 0}; }

// Great-circle distance in km, used to check that edge points sit at the requested half-extents.
double range_between(const geo_point& a, const geo_point& b) {
    range_azimuth ra{};
    great_circle_range_azimuth(a, b, ra);
    return ra.range_km;
}

map_point forward(const projection_params& p, const geo_point& g, char* visible_out = nullptr) {
    map_point xy{};
    // Starts at 9, neither 0 nor 1, so a forward call that leaves it unwritten fails the
    // visibility checks.
    char visible = 9;
    // EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function that returns a
    // value; on failure the zeroed xy is still returned.
    EXPECT_EQ(mpj_forward(p, g, xy, visible), STATUS_OK);
    if (visible_out) *visible_out = visible;
    return xy;
}

geo_point inverse(const projection_params& p, const map_point& xy) {
    // Seeded with 5s so any field the inverse leaves unwritten, such as flags, shows up in the
    // checks.
    geo_point g{5, 5, 5};
    EXPECT_EQ(mpj_inverse(p, xy, g), STATUS_OK);
    return g;
}

// A geometry from the centre and both half-extents, the way products are laid out.
product_geometry centred(const projection_params& p, const geo_point& centre, double x_half, double y_half,
                         double x_pixels, status_code expect = STATUS_OK) {
    product_geometry g{};
    g.point[GEO_CENTRE] = centre;
    g.x_half_km = x_half;
    g.y_half_km = y_half;
    g.x_pixels = x_pixels;
    // The mask tells the setup which inputs are given: here the centre and both half-extents;
    // everything else is derived.
    EXPECT_EQ(mpj_setup_region(p, g, GM_POINT1 | GM_X_HALF | GM_Y_HALF), expect);
    return g;
}

TEST(ProjectionNames, TableAndParsers) {
    struct row {
        int type;
        const char *name, *code3, *description, *proj;
    };
    // Types 0 to 7 each have a row; 8, -1 and 255 all give the placeholder names, and 0x105 reads
    // as 5, EDC.
    const row rows[] = {
        {0, "AED", "AED", "Azimuthal Eqdist", "aeqd"},
        {1, "MERCATOR", "MER", "Mercator", "merc"},
        {2, "POLSTEREO", "PSG", "Polar Stereo", "stere"},
        {3, "UTM", "UTM", "UTM", "tmerc"},
        {4, "PERSPECTIVE", "PER", "Perspective", "nsper"},
        {5, "EDC", "EDC", "Eqdist Cylinder", "eqc"},
        {6, "GNOMONIC", "GNO", "Gnomonic", "gnom"},
        {7, "GAUSS", "GAU", "Gauss Conformal", "tmerc"},
        {8, "???", "XXX", "INVALID", "none"},
        {-1, "???", "XXX", "INVALID", "none"},
        {255, "???", "XXX", "INVALID", "none"},
        {0x105, "EDC", "EDC", "Eqdist Cylinder", "eqc"},  // only the low byte counts
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.type);
        EXPECT_STREQ(projection_name(r.type), r.name);
        EXPECT_STREQ(projection_code3(r.type), r.code3);
        EXPECT_STREQ(projection_description(r.type), r.description);
        EXPECT_STREQ(projection_proj_name(r.type), r.proj);
    }

    // The misspelling POLSTERIO is accepted as well; matching is otherwise exact and
    // case-sensitive, so "aed" and "UTM " fail.
    EXPECT_EQ(parse_projection_name("POLSTERIO"), PROJ_POLSTEREO);
    EXPECT_EQ(parse_projection_name("POLSTEREO"), PROJ_POLSTEREO);
    EXPECT_EQ(parse_projection_name("GAUSS"), PROJ_GAUSS);
    EXPECT_EQ(parse_projection_name("aed"), PROJ_INVALID);
    EXPECT_EQ(parse_projection_name("UTM "), PROJ_INVALID);
    EXPECT_EQ(parse_projection_name(""), PROJ_INVALID);
    EXPECT_EQ(parse_proj_name("tmerc"), PROJ_UTM);  // the first of UTM and GAUSS
    EXPECT_EQ(parse_proj_name("nsper"), PROJ_PERSPECTIVE);
    // The invalid entry's proj name does not parse back to any type.
    EXPECT_EQ(parse_proj_name("none"), PROJ_INVALID);
    EXPECT_EQ(parse_proj_name("AED"), PROJ_INVALID);
}

// Values beyond pi are shifted by a single 2 pi: 7 becomes about 0.7168, but 13 only becomes about
// 6.7168, still outside the range.
TEST(WrapPi, OneStepOnly) {
    EXPECT_NEAR(wrap_pi(7.0), 0.71681469282042, 1e-14);
    EXPECT_NEAR(wrap_pi(13.0), 6.71681469282042, 1e-14);
    EXPECT_NEAR(wrap_pi(-7.0), -0.71681469282042, 1e-14);
    // The bounds plus and minus MPJ_PI are kept as they are.
    EXPECT_EQ(wrap_pi(MPJ_PI), MPJ_PI);
    EXPECT_EQ(wrap_pi(-MPJ_PI), -MPJ_PI);
    // The true pi lies above the stored constant, so it wraps.
    EXPECT_LT(wrap_pi(M_PI), 0.0);
}

// For the three azimuthal types the reference point must map to the origin and the origin must map
// back to the reference exactly.
TEST(ProjectionTransforms, ReferencePointIsTheOrigin) {
    for (projection_type t : {PROJ_AED, PROJ_PERSPECTIVE, PROJ_GNOMONIC}) {
        SCOPED_TRACE(projection_name(t));
        const projection_params p{t, 47.5 * DEG, -122.25 * DEG};
        const geo_point ref{p.ref_lat, p.ref_lon, 0};
        char visible = 0;
        const map_point xy = forward(p, ref, &visible);
        EXPECT_EQ(visible, 1);
        // The great-circle range of a point to itself is not exactly 0.
        EXPECT_NEAR(xy.x, 0.0, 1e-7);
        EXPECT_NEAR(xy.y, 0.0, 1e-7);
        const geo_point back = inverse(p, map_point{0, 0});
        // Exact equality: the inverse of the origin returns the stored reference angles without
        // rounding.
        EXPECT_EQ(back.lat, ref.lat);
        EXPECT_EQ(back.lon, ref.lon);
        EXPECT_EQ(back.flags, 0u);
    }
}

TEST(ProjectionTransforms, PolarStereographicPoleAndMeridian) {
    for (double lon0 : {-170.0, 0.0, 33.0}) {
        const projection_params p{PROJ_POLSTEREO, 10 * DEG, lon0 * DEG};
        // The pole maps to the origin whatever longitude it carries, here 1.234 rad.
        const map_point pole = forward(p, geo_point{MPJ_HALF_PI, 1.234, 0});
        EXPECT_EQ(pole.x, 0.0);
        EXPECT_EQ(pole.y, 0.0);
        // A point on the reference meridian lies on the negative y axis with x exactly 0.
        const map_point on_meridian = forward(p, geo_point{40 * DEG, p.ref_lon, 0});
        EXPECT_EQ(on_meridian.x, 0.0);
        EXPECT_LT(on_meridian.y, 0.0);
        // Within 3 m of the pole the longitude is the reference longitude.
        const geo_point near_pole = inverse(p, map_point{1e-7, 2e-7});
        EXPECT_EQ(near_pole.lon, p.ref_lon);
        EXPECT_NEAR(near_pole.lat, MPJ_HALF_PI, 1e-6);
    }
}

// With the same central meridian, UTM and Gauss give equal y and differ only by the 0.9996 factor
// on x.
TEST(ProjectionTransforms, UtmIsGaussWithXScaled) {
    const projection_params utm{PROJ_UTM, 0, 9 * DEG};
    const projection_params gauss{PROJ_GAUSS, 0, 9 * DEG};
    for (const geo_point& g : {at(59.3, 18.1), at(-33.9, -2.0), at(0.5, 40.0)}) {
        const map_point u = forward(utm, g);
        const map_point k = forward(gauss, g);
        EXPECT_EQ(u.y, k.y);
        EXPECT_DOUBLE_EQ(u.x, 0.9996 * k.x);
        const geo_point back = inverse(utm, u);
        EXPECT_NEAR(back.lat, g.lat, 1e-12);
        EXPECT_NEAR(back.lon, g.lon, 1e-12);
    }
}

TEST(ProjectionTransforms, InvisiblePoints) {
    // A perspective view centred on (0, 0): a point 90 degrees away is on the horizon and reported
    // invisible, while one 80 degrees away is visible.
    const projection_params persp{PROJ_PERSPECTIVE, 0, 0};
    char visible = 9;
    forward(persp, geo_point{0, MPJ_HALF_PI, 0}, &visible);  // 90 degrees away
    EXPECT_EQ(visible, 0);
    forward(persp, at(0, 80), &visible);
    EXPECT_EQ(visible, 1);

    // Off the visible disc: rho^2 (P + 1)/(P - 1) >= 1.
    const geo_point off = inverse(persp, map_point{0.6, 0.65});
    // An off-disc inverse still returns STATUS_OK; the failure is reported through GEO_INVALID
    // with lat and lon zeroed.
    EXPECT_EQ(off.flags, GEO_INVALID);
    EXPECT_EQ(off.lat, 0.0);
    EXPECT_EQ(off.lon, 0.0);

    const projection_params gnom{PROJ_GNOMONIC, 0, 0};
    // A gnomonic point 120 degrees from the centre is invisible and comes back as the origin.
    const map_point far = forward(gnom, at(0, 120), &visible);
    EXPECT_EQ(visible, 0);
    EXPECT_EQ(far.x, 0.0);
    EXPECT_EQ(far.y, 0.0);

    // With reference longitude 1.0 rad, map y 2.0 lies beyond a latitude of pi/2, so the point is
    // flagged; lon is still ref_lon + x = 1.5 while lat is zeroed.
    const projection_params edc{PROJ_EDC, 0, 1.0};
    const geo_point beyond = inverse(edc, map_point{0.5, 2.0});
    EXPECT_EQ(beyond.flags, GEO_INVALID);
    EXPECT_EQ(beyond.lat, 0.0);
    EXPECT_EQ(beyond.lon, 1.5);
}

TEST(ProjectionRegion, CentreAndHalfExtents) {
    const projection_params p{PROJ_AED, 50 * DEG, 10 * DEG};
    // AED centred on its own reference point, 100 km each way, 200 pixels wide.
    const product_geometry g = centred(p, geo_point{p.ref_lat, p.ref_lon, 0}, 100, 100, 200);

    // The edge points lie at the half-extents; the corners are symmetric
    // about the centre, and square pixels give as many rows as columns.
    EXPECT_NEAR(range_between(g.point[1], g.point[3]), 100.0, 1e-6);
    EXPECT_NEAR(range_between(g.point[1], g.point[4]), 100.0, 1e-6);
    // Through the AED centre, map x distance equals great-circle distance in earth radii:
    // 100/6371.
    EXPECT_NEAR(g.xy[3].x - g.xy[1].x, 100.0 / 6371.0, 1e-9);
    range_azimuth to0{}, to2{};
    great_circle_range_azimuth(g.point[1], g.point[0], to0);
    great_circle_range_azimuth(g.point[1], g.point[2], to2);
    EXPECT_NEAR(to0.range_km, to2.range_km, 1e-6);
    // The corners are equally far from the centre in opposite directions, so their azimuths differ
    // by pi.
    EXPECT_NEAR(std::fabs(to0.azimuth - to2.azimuth), M_PI, 1e-9);
    // Square pixels: y_pixels = x_pixels * map height / map width, which is 200 here.
    EXPECT_NEAR(g.y_pixels, 200.0, 1e-6);
    for (const geo_point& pt : g.point) EXPECT_EQ(pt.flags, 0u);
    // Point 0 is the south-west corner relative to the centre.
    EXPECT_LT(g.point[0].lat, g.point[1].lat);
    EXPECT_LT(g.point[0].lon, g.point[1].lon);

    // A wider than tall region off the reference point, in Mercator.
    const projection_params merc{PROJ_MERCATOR, 0, 20 * DEG};
    // Off-reference Mercator region at 60N, 300 km by 150 km, 600 pixels wide.
    const product_geometry m = centred(merc, at(60, 25), 300, 150, 600);
    EXPECT_NEAR(range_between(m.point[1], m.point[3]), 300.0, 1e-6);
    EXPECT_NEAR(range_between(m.point[1], m.point[4]), 150.0, 1e-6);
    // y_pixels follows the map-unit aspect, not the km ratio, because Mercator scale varies with
    // latitude.
    EXPECT_NEAR(m.y_pixels, 600 * (m.xy[2].y - m.xy[0].y) / (m.xy[2].x - m.xy[0].x), 1e-9);
}

TEST(ProjectionRegion, TwoCornersAndPixelMapping) {
    const projection_params p{PROJ_POLSTEREO, 60 * DEG, 10 * DEG};
    const map_point xy0{-0.08, -0.55};
    const map_point xy2{0.12, -0.35};
    product_geometry g{};
    // Corners are given as geo points from known map points, so the setup's xy can be checked
    // against them.
    g.point[0] = inverse(p, xy0);
    g.point[2] = inverse(p, xy2);
    g.x_pixels = 400;
    ASSERT_EQ(mpj_setup_region(p, g, GM_POINT0 | GM_POINT2), STATUS_OK);

    EXPECT_NEAR(g.xy[0].x, xy0.x, 1e-12);
    EXPECT_NEAR(g.xy[2].y, xy2.y, 1e-12);
    // The centre is the midpoint of the corners: (-0.08 + 0.12)/2 = 0.02 and (-0.55 - 0.35)/2 =
    // -0.45.
    EXPECT_NEAR(g.xy[1].x, 0.02, 1e-12);
    EXPECT_NEAR(g.xy[1].y, -0.45, 1e-12);
    // The region is 0.2 by 0.2 map units, so 400 columns give 400 rows.
    EXPECT_NEAR(g.y_pixels, 400.0, 1e-9);
    // Half-extents are measured from the centre to the middle of the right edge (x 0.12) and of
    // the top edge (y -0.35).
    EXPECT_NEAR(g.x_half_km, range_between(g.point[1], inverse(p, map_point{0.12, -0.45})), 1e-9);
    EXPECT_NEAR(g.y_half_km, range_between(g.point[1], inverse(p, map_point{0.02, -0.35})), 1e-9);

    // Pixel (0, 0) is the first corner; pixel y runs north with map y.
    map_point px{};
    char visible = 0;
    // Corner 2 lands at (x_pixels, y_pixels), so pixel y grows with map y.
    ASSERT_EQ(mpj_latlon_to_pixel(p, g, g.point[2], px, visible), STATUS_OK);
    EXPECT_NEAR(px.x, 400.0, 1e-8);
    EXPECT_NEAR(px.y, 400.0, 1e-8);
    // A fractional pixel must survive pixel to lat/lon to pixel within 1e-8.
    const map_point probe{37.25, 311.5};
    geo_point where{};
    ASSERT_EQ(mpj_pixel_to_latlon(p, g, probe, where), STATUS_OK);
    ASSERT_EQ(mpj_latlon_to_pixel(p, g, where, px, visible), STATUS_OK);
    EXPECT_NEAR(px.x, probe.x, 1e-8);
    EXPECT_NEAR(px.y, probe.y, 1e-8);
    ASSERT_EQ(mpj_pixel_to_latlon(p, g, map_point{0, 0}, where), STATUS_OK);
    EXPECT_NEAR(where.lat, g.point[0].lat, 1e-12);
    EXPECT_NEAR(where.lon, g.point[0].lon, 1e-12);
}

TEST(ProjectionRegion, RescaleKeepsAnchorAndOtherAxis) {
    const projection_params p{PROJ_GAUSS, 0, 15 * DEG};
    struct row {
        uint32_t flags;
        int anchor;        // map point that stays
        bool y_changes;    // else x changes
    };
    // In these rows 0x80 changes the height and 0x40 the width; 0x01, 0x02 and 0x04 keep point 0,
    // 1 or 2 fixed.
    const row rows[] = {{0x82, 1, true}, {0x42, 1, false}, {0x81, 0, true},
                        {0x41, 0, false}, {0x84, 2, true}, {0x44, 2, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.flags);
        product_geometry g = centred(p, at(55, 18), 200, 200, 400);
        const product_geometry before = g;
        ASSERT_EQ(mpj_rescale_region(p, g, r.flags, 0.75), STATUS_OK);
        EXPECT_NEAR(g.xy[r.anchor].x, before.xy[r.anchor].x, 1e-12);
        EXPECT_NEAR(g.xy[r.anchor].y, before.xy[r.anchor].y, 1e-12);
        const double w = g.xy[2].x - g.xy[0].x, h = g.xy[2].y - g.xy[0].y;
        // The ratio is height over width, so 400 columns become 400 * 0.75 = 300 rows.
        EXPECT_NEAR(h / w, 0.75, 1e-12);
        if (r.y_changes) {
            EXPECT_NEAR(w, before.xy[2].x - before.xy[0].x, 1e-12);
        } else {
            EXPECT_NEAR(h, before.xy[2].y - before.xy[0].y, 1e-12);
        }
        EXPECT_NEAR(g.y_pixels, 300.0, 1e-9);
        // After rescaling, the half-extents are recomputed from the new edge points.
        EXPECT_NEAR(g.y_half_km, range_between(g.point[1], g.point[4]), 1e-9);
        EXPECT_NEAR(g.x_half_km, range_between(g.point[1], g.point[3]), 1e-9);
    }
}

TEST(ProjectionRegion, FailureStatuses) {
    const projection_params aed{PROJ_AED, 50 * DEG, 10 * DEG};
    // Type 8 is past the last table entry.
    const projection_params bad{8, 0, 0};
    const geo_point centre = at(50, 10);
    // Takes the geometry by value, so each row solves a fresh copy.
    auto solve = [](const projection_params& p, product_geometry g, uint32_t mask) {
        return mpj_setup_region(p, g, mask);
    };
    auto with_centre = [&](double x_half, double y_half, geo_point c) {
        product_geometry g{};
        g.point[1] = c;
        g.x_half_km = x_half;
        g.y_half_km = y_half;
        g.x_pixels = 100;
        return g;
    };
    geo_point flagged = centre;
    flagged.flags = GEO_INVALID;

    struct row {
        const char* what;
        std::function<status_code()> run;
        status_code expected;
    };
    const std::vector<row> rows = {
        {"zero half-extent", [&] { return solve(aed, with_centre(0, 10, centre), 0xC2); }, ST_MPJ_INPUT_RANGE},
        {"half-extent past half the circumference",
         [&] { return solve(aed, with_centre(10, 20015.1, centre), 0xC2); }, ST_MPJ_INPUT_RANGE},
        {"longitude past two pi", [&] { return solve(aed, with_centre(10, 10, geo_point{0, 6.3, 0}), 0xC2); },
         ST_MPJ_INPUT_RANGE},
        {"latitude past pi", [&] { return solve(aed, with_centre(10, 10, geo_point{3.2, 0, 0}), 0xC2); },
         ST_MPJ_INPUT_RANGE},
        {"centre flagged invalid", [&] { return solve(aed, with_centre(10, 10, flagged), 0xC2); },
         ST_MPJ_INPUT_RANGE},
        {"type 8", [&] { return solve(bad, with_centre(10, 10, centre), 0xC2); }, ST_MPJ_BAD_TYPE},
        {"type 8 forward",
         [&] {
             map_point xy{};
             char v = 0;
             return mpj_forward(bad, centre, xy, v);
         },
         ST_MPJ_BAD_TYPE},
        {"type 8 inverse",
         [&] {
             geo_point g{};
             return mpj_inverse(bad, map_point{}, g);
         },
         ST_MPJ_BAD_TYPE},
        {"UTM centre 40 degrees off its meridian",
         [&] { return solve(projection_params{PROJ_UTM, 0, -30 * DEG}, with_centre(50, 50, centre), 0xC2); },
         ST_MPJ_BAD_REGION},
        {"perspective centre beyond a quarter circumference",
         [&] {
             // The reference at 45S and the centre at 50N are 95 degrees of latitude apart.
             return solve(projection_params{PROJ_PERSPECTIVE, -45 * DEG, 10 * DEG}, with_centre(50, 50, centre), 0xC2);
         },
         ST_MPJ_BAD_REGION},
        {"Mercator corners swapped",
         [&] {
             product_geometry g{};
             // Point 0 lies north-east of point 2, the reverse of the south-west-first order the
             // setup needs.
             g.point[0] = at(52, 12);
             g.point[2] = at(48, 8);
             g.x_pixels = 100;
             return solve(projection_params{PROJ_MERCATOR, 0, 0}, g, 0x05);
         },
         ST_MPJ_BAD_REGION},
        {"centre without extents", [&] { return solve(aed, with_centre(10, 10, centre), 0x02); }, ST_MPJ_UNDETERMINED},
        {"centre and one extent", [&] { return solve(aed, with_centre(10, 10, centre), 0x42); }, ST_MPJ_UNDETERMINED},
        {"map items are not for callers of the setup",
         [&] { return solve(aed, with_centre(10, 10, centre), 0x07000000); }, ST_MPJ_UNDETERMINED},
        {"corners equal",
         [&] {
             product_geometry g{};
             g.point[0] = g.point[2] = centre;
             g.x_pixels = 100;
             return solve(aed, g, 0x05);
         },
         ST_MPJ_ZERO_WIDTH},
        {"pixel of a zero-width geometry",
         [&] {
             // An all-zero geometry has zero map width, so no pixel scale exists.
             product_geometry g{};
             map_point px{};
             char v = 0;
             return mpj_latlon_to_pixel(aed, g, centre, px, v);
         },
         ST_MPJ_ZERO_WIDTH},
        {"zero x pixel count",
         [&] {
             product_geometry g = with_centre(10, 10, centre);
             EXPECT_EQ(solve(aed, g, 0xC2), STATUS_OK);
             // The pixel count is cleared after a successful setup, so only the pixel mapping sees
             // the zero.
             g.x_pixels = 0;
             geo_point out{};
             return mpj_pixel_to_latlon(aed, g, map_point{1, 1}, out);
         },
         ST_MPJ_NO_PIXELS},
        {"rescale without anchor",
         [&] {
             product_geometry g = centred(aed, centre, 10, 10, 100);
             // 0x80 names an axis but no anchor point; 0x02 names an anchor but no axis; both are
             // refused.
             return mpj_rescale_region(aed, g, 0x80, 1.0);
         },
         ST_MPJ_NO_ANCHOR},
        {"rescale without axis",
         [&] {
             product_geometry g = centred(aed, centre, 10, 10, 100);
             return mpj_rescale_region(aed, g, 0x02, 1.0);
         },
         ST_MPJ_NO_ANCHOR},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.run(), r.expected);
    }
}

TEST(ProjectionRegion, RescaleRefusesRatioThatIsNotPositive) {
    // A zero x pixel count upstream makes the ratio infinite; solving with it
    // would give a geometry of infinities reported as success.
    const projection_params aed{PROJ_AED, 0, 0};
    // Zero, negative, infinite and NaN ratios are all refused on both axes with
    // ST_MPJ_INPUT_RANGE.
    for (double ratio : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        SCOPED_TRACE(ratio);
        product_geometry g = centred(aed, at(0, 0), 10, 10, 100);
        EXPECT_EQ(mpj_rescale_region(aed, g, 0x82, ratio), ST_MPJ_INPUT_RANGE);
        EXPECT_EQ(mpj_rescale_region(aed, g, 0x42, ratio), ST_MPJ_INPUT_RANGE);
    }
}

TEST(ProjectionRegion, EdgePointSearch) {
    // The search finds the farthest offset within the distance.
    const projection_params gnom{PROJ_GNOMONIC, 40 * DEG, 0};
    const geo_point c = at(55, 20);
    const map_point cxy = forward(gnom, c);
    for (double d : {0.5, 30.0, 800.0, 2500.0}) {
        SCOPED_TRACE(d);
        for (int dir : {MPJ_PLUS_X, MPJ_PLUS_Y}) {
            map_point xy{};
            // The search moves only along the chosen axis and returns the farthest point whose
            // range does not exceed d, for d from 0.5 to 2500 km.
            ASSERT_EQ(mpj_find_edge_point(gnom, c, cxy, d, xy, dir), STATUS_OK);
            const double got = range_between(c, inverse(gnom, xy));
            EXPECT_LE(got, d);
            EXPECT_NEAR(got, d, 1e-6);
            EXPECT_EQ(dir == MPJ_PLUS_X ? xy.y : xy.x, dir == MPJ_PLUS_X ? cxy.y : cxy.x);
        }
    }
    // No offset is within a negative distance: the output is left alone.
    map_point untouched{123, 456};
    // A negative distance still returns STATUS_OK but writes nothing.
    ASSERT_EQ(mpj_find_edge_point(gnom, c, cxy, -1.0, untouched, MPJ_PLUS_X), STATUS_OK);
    EXPECT_EQ(untouched.x, 123);
    EXPECT_EQ(untouched.y, 456);

    // The perspective edge is the plain map offset.
    const projection_params persp{PROJ_PERSPECTIVE, 40 * DEG, 0};
    map_point xy{};
    // 637.1 km is 0.1 earth radii, added to y: 0.2 + 0.1 = 0.3.
    ASSERT_EQ(mpj_find_edge_point(persp, c, map_point{0.1, 0.2}, 637.1, xy, MPJ_PLUS_Y), STATUS_OK);
    EXPECT_DOUBLE_EQ(xy.x, 0.1);
    EXPECT_DOUBLE_EQ(xy.y, 0.3);

    map_point out{};
    // The offset is subtracted from x for MPJ_MINUS_X and from y for MPJ_MINUS_Y, leaving the
    // other coordinate alone.
    mpj_offset_point(out, map_point{1, 2}, 0.5, MPJ_MINUS_X);
    EXPECT_EQ(out.x, 0.5);
    EXPECT_EQ(out.y, 2.0);
    mpj_offset_point(out, map_point{1, 2}, 0.5, MPJ_MINUS_Y);
    EXPECT_EQ(out.x, 1.0);
    EXPECT_EQ(out.y, 1.5);
}

}  // namespace
