// Forward and inverse transforms of every projection against PROJ's cct on a
// fixed grid of points (near the antimeridian, near the poles, far side where
// the projection reaches).
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "product/projection.h"
#include "product/test_projection_tools.h"

namespace {

constexpr double DEG = M_PI / 180.0;
constexpr double TOLERANCE = 1e-9;  // earth radii (radians for the inverse)

struct proj_case {
    const char* label;
    projection_type type;
    double lat0, lon0;        // degrees
    std::string proj;         // the same projection as a PROJ definition, earth radii
    std::vector<double> lats; // grid, degrees
    std::vector<double> lons;
};

void PrintTo(const proj_case& c, std::ostream* os) { *os << c.label; }

std::string aside(double lat0, double lon0) {
    return " +lat_0=" + proj_tools::format_number(lat0) + " +lon_0=" + proj_tools::format_number(lon0);
}

// PROJ's spherical transverse Mercator takes y from an arc cosine, which
// loses ~1e-8 on the equator itself; the transverse grids keep 2 degrees off it.
std::vector<proj_case> cases() {
    return {
        {"AED", PROJ_AED, 50, 170, "+proj=aeqd +R=1" + aside(50, 170),
         {-70, -30, 0, 35, 51, 75, 89.5}, {-179.5, -150, -60, 30, 120, 169, 179.9}},
        {"MERCATOR", PROJ_MERCATOR, 20, 170, "+proj=merc +R=1 +lon_0=170",
         {-80, -45, -10, 0, 30, 60, 85}, {-179.9, -120, -15, 0, 90, 169, 179.9}},
        {"POLSTEREO", PROJ_POLSTEREO, 60, -100, "+proj=stere +R=1 +lat_0=90 +k_0=0.5 +lon_0=-100",
         {-40, -10, 0, 30, 60, 85, 89.99}, {-179.9, -135, -100, -45, 0, 90, 179.9}},
        {"UTM", PROJ_UTM, 0, 15,
         "+proj=pipeline +step +proj=tmerc +R=1 +k_0=1 +lon_0=15 +step +proj=affine +s11=0.9996",
         {-80, -50, -20, 2, 25, 55, 84}, {-60, -20, 0, 10, 15, 40, 100}},
        {"PERSPECTIVE", PROJ_PERSPECTIVE, 45, 10, "+proj=nsper +R=1 +h=5.616700674933291" + aside(45, 10),
         {-60, -30, -5, 20, 45, 70, 89.9}, {-80, -40, 0, 10, 50, 90, 100}},
        {"EDC", PROJ_EDC, 10, -170, "+proj=eqc +R=1 +lon_0=-170",
         {-89.9, -60, -20, 0, 20, 60, 89.9}, {-179.9, -175, -100, 0, 5, 100, 179.9}},
        {"GNOMONIC", PROJ_GNOMONIC, -30, 179, "+proj=gnom +R=1" + aside(-30, 179),
         {-85, -60, -40, -30, -10, 10, 30}, {120, 150, 170, 179, -175, -150, -130}},
        {"GAUSS", PROJ_GAUSS, 0, -75, "+proj=tmerc +R=1 +k_0=1 +lon_0=-75",
         {-80, -50, -20, 2, 25, 55, 84}, {-150, -120, -90, -75, -60, -30, 10}},
    };
}

double angle_gap(double a, double b) {
    double d = std::fmod(a - b, 2 * M_PI);
    if (d > M_PI) d -= 2 * M_PI;
    if (d < -M_PI) d += 2 * M_PI;
    return std::fabs(d);
}

class ProjectionAgainstProj : public ::testing::TestWithParam<proj_case> {};

TEST_P(ProjectionAgainstProj, ForwardAndInverseAgree) {
    const proj_case& c = GetParam();
    const projection_params params{c.type, c.lat0 * DEG, c.lon0 * DEG};

    std::vector<proj_tools::row> lonlat_in;  // degrees, for cct
    std::vector<map_point> ours;
    for (double lat : c.lats) {
        for (double lon : c.lons) {
            const geo_point p{lat * DEG, lon * DEG, 0};
            map_point xy{};
            char visible = 9;
            ASSERT_EQ(mpj_forward(params, p, xy, visible), STATUS_OK);
            if (!visible) continue;
            // Far from the centre the gnomonic grid grows without bound;
            // keep the points a map would show.
            if (c.type == PROJ_GNOMONIC && std::hypot(xy.x, xy.y) > 5.0) continue;
            lonlat_in.push_back({lon, lat, 0, 0});
            ours.push_back(xy);
        }
    }
    ASSERT_GE(ours.size(), 30u);

    bool ok = false;
    const auto fwd = proj_tools::run("cct -d 15 " + c.proj, lonlat_in, ok);
    ASSERT_TRUE(ok) << "cct forward failed for " << c.proj;
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE("lon " + proj_tools::format_number(lonlat_in[i][0]) + " lat " +
                     proj_tools::format_number(lonlat_in[i][1]));
        EXPECT_NEAR(ours[i].x, fwd[i][0], TOLERANCE);
        EXPECT_NEAR(ours[i].y, fwd[i][1], TOLERANCE);
    }

    // Inverse: the same map points through cct -I and through ours.
    std::vector<proj_tools::row> xy_in;
    for (const map_point& xy : ours) xy_in.push_back({xy.x, xy.y, 0, 0});
    const auto inv = proj_tools::run("cct -I -d 15 " + c.proj, xy_in, ok);
    ASSERT_TRUE(ok) << "cct inverse failed for " << c.proj;
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE("x " + proj_tools::format_number(ours[i].x) + " y " + proj_tools::format_number(ours[i].y));
        geo_point p{1, 1, 7};
        ASSERT_EQ(mpj_inverse(params, ours[i], p), STATUS_OK);
        EXPECT_EQ(p.flags, 0u);
        const double lat = inv[i][1] * DEG;
        EXPECT_NEAR(p.lat, lat, TOLERANCE);
        EXPECT_LE(angle_gap(p.lon, inv[i][0] * DEG) * std::cos(lat), TOLERANCE);
    }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, ProjectionAgainstProj, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
