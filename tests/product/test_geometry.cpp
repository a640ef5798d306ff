#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "product/geometry.h"
#include "product/test_projection_tools.h"

namespace {

constexpr double DEG = M_PI / 180.0;
const std::string GEOD = "geod +a=6371000 +es=0 -f %.15f -F %.9f";

geo_point at(double lat_deg, double lon_deg) { return geo_point{lat_deg * DEG, lon_deg * DEG, 0}; }

double angle_gap(double a, double b) {
    double d = std::fmod(a - b, 2 * M_PI);
    if (d > M_PI) d -= 2 * M_PI;
    if (d < -M_PI) d += 2 * M_PI;
    return std::fabs(d);
}

TEST(GreatCircle, RangesAndAzimuthsAgreeWithGeod) {
    // lat1 lon1 lat2 lon2, degrees: across the antimeridian, near the poles,
    // on one meridian, short and long.
    const std::vector<proj_tools::row> pairs = {
        {45, 5, 50, 10},        {59.3, 18.1, 60.2, 24.9},  {-33.9, 151.2, 51.5, -0.1},
        {10, 179.5, 12, -179},  {-5, -179.9, 5, 179.9},    {89.5, 0, 89.5, 120},
        {-89, 45, -60, -135},   {30, 20, -20, 20},         {-20, 20, 30, 20},
        {0, 0, 0, 90},          {0, 0, 10, 170},           {40, -100, 40.01, -100.01},
        {70, 30, -50, -140},    {1, 2, 1.001, 2},          {-45, 100, 45, -80.5},
        {25, -80, 55, 37},
    };
    bool ok = false;
    const auto geod = proj_tools::run(GEOD + " -I", pairs, ok);
    ASSERT_TRUE(ok);
    for (size_t i = 0; i < pairs.size(); ++i) {
        const auto& r = pairs[i];
        SCOPED_TRACE(proj_tools::format_number(r[0]) + " " + proj_tools::format_number(r[1]) + " -> " +
                     proj_tools::format_number(r[2]) + " " + proj_tools::format_number(r[3]));
        double range = 0, az_ab = 0, az_ba = 0;
        great_circle_range_azimuths(at(r[0], r[1]), at(r[2], r[3]), range, az_ab, az_ba);
        EXPECT_NEAR(range, geod[i][2] / 1000.0, 1e-6);
        EXPECT_LE(angle_gap(az_ab, geod[i][0] * DEG), 1e-9);
        EXPECT_LE(angle_gap(az_ba, geod[i][1] * DEG), 1e-9);
        EXPECT_GE(az_ab, 0.0);
        EXPECT_LE(az_ab, MPJ_TWO_PI);
    }
}

TEST(GreatCircle, DestinationsAgreeWithGeod) {
    // lat lon azimuth(deg) range(m)
    const std::vector<proj_tools::row> starts = {
        {45, 5, 30, 1000000},    {10, 179.5, 80, 250000},   {10, -179.5, 280, 250000},
        {89.9, 10, 0, 50000},    {-89.9, -10, 180, 50000},  {-33.9, 151.2, 300, 15000000},
        {0, 0, 90, 5000000},     {60, 25, 359, 1234.5},     {60, 25, 181, 9000000},
        {-10, -60, 135, 7777000}, {35, 139, 45, 19000000},  {52, -1, 270, 300000},
    };
    bool ok = false;
    const auto geod = proj_tools::run(GEOD, starts, ok);
    ASSERT_TRUE(ok);
    for (size_t i = 0; i < starts.size(); ++i) {
        const auto& r = starts[i];
        SCOPED_TRACE(i);
        geo_point out{1, 1, 1};
        destination_point(at(r[0], r[1]), r[3] / 1000.0, r[2] * DEG, out);
        const double lat = geod[i][0] * DEG;
        EXPECT_NEAR(out.lat, lat, 1e-9);
        EXPECT_LE(angle_gap(out.lon, geod[i][1] * DEG) * std::cos(lat), 1e-9);
        EXPECT_EQ(out.flags, 0u);
        EXPECT_LE(std::fabs(out.lon), MPJ_PI);
    }
}

TEST(GreatCircle, DegenerateTriangles) {
    range_azimuth ra{};
    const geo_point p = at(47.3, 8.5);
    great_circle_range_azimuth(p, p, ra);
    EXPECT_LT(ra.range_km, 0.001);
    EXPECT_EQ(ra.azimuth, MPJ_HALF_PI);

    // On one meridian: the northern point sees the southern one due south.
    great_circle_range_azimuth(at(50, 8), at(40, 8), ra);
    EXPECT_EQ(ra.azimuth, MPJ_PI);
    EXPECT_NEAR(ra.range_km, 10 * DEG * 6371, 1e-9);
    great_circle_range_azimuth(at(40, 8), at(50, 8), ra);
    EXPECT_EQ(ra.azimuth, 0.0);

    // Half the equator: b + c = pi.
    double range = 0, ab = 0, ba = 0;
    great_circle_range_azimuths(geo_point{0, 0, 0}, geo_point{0, MPJ_PI, 0}, range, ab, ba);
    EXPECT_EQ(ab, MPJ_HALF_PI);
    EXPECT_EQ(ba, MPJ_HALF_PI);
    EXPECT_NEAR(range, HALF_CIRCUMFERENCE_KM, 1e-6);

    spherical_triangle t{};
    t.A = 0;
    t.b = 0.5;
    t.c = 0.7;
    solve_spherical_triangle(t);
    EXPECT_EQ(t.C, MPJ_PI);
    EXPECT_EQ(t.B, 0.0);
    EXPECT_NEAR(t.a, 0.2, 1e-12);
    t.A = MPJ_PI;
    t.b = 0.5;
    t.c = 0.7;
    solve_spherical_triangle(t);
    EXPECT_EQ(t.C, 0.0);
    EXPECT_EQ(t.B, 0.0);
    EXPECT_NEAR(t.a, 1.2, 1e-12);
}

TEST(GreatCircle, DestinationSpecialCases) {
    // Range 0 returns the start whole, flags included.
    const geo_point start{0.3, -0.2, GEO_INVALID};
    geo_point out{};
    destination_point(start, 0.0, 1.0, out);
    EXPECT_EQ(out.lat, start.lat);
    EXPECT_EQ(out.lon, start.lon);
    EXPECT_EQ(out.flags, GEO_INVALID);

    // A negative range goes the opposite way.
    geo_point back{}, ahead{};
    destination_point(at(50, 10), -100.0, 0.0, back);
    destination_point(at(50, 10), 100.0, MPJ_PI, ahead);
    EXPECT_NEAR(back.lat, ahead.lat, 1e-12);
    EXPECT_NEAR(back.lon, ahead.lon, 1e-12);
    EXPECT_LT(back.lat, 50 * DEG);

    // Eastwards across the antimeridian the longitude comes out negative.
    destination_point(geo_point{0, 3.1, 0}, 500.0, MPJ_HALF_PI, out);
    EXPECT_LT(out.lon, -3.0);
    EXPECT_GT(out.lon, -MPJ_PI);
    destination_point(geo_point{0, -3.1, 0}, 500.0, 3 * MPJ_HALF_PI, out);
    EXPECT_GT(out.lon, 3.0);

    // The output may be the start itself.
    geo_point same = at(10, 20);
    destination_point(same, 111.0, 0.0, same);
    EXPECT_NEAR(same.lat, (10 + 111.0 / 6371 / DEG) * DEG, 1e-12);
    EXPECT_NEAR(same.lon, 20 * DEG, 1e-12);
}

}  // namespace
