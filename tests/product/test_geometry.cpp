#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "product/angles.h"
#include "product/geometry.h"
#include "product/ingest_records.h"
#include "product/product_records.h"
#include "product/test_projection_tools.h"
#include "support/run_command.h"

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

// ---------------------------------------------------------------------------
// Geometry of a product from its header.  Headers come from the product
// builder of the test support, which lays out the bytes on its own.

namespace {

// Runs the builder with the arguments and returns its 640-byte header;
// version, when given, replaces the software version text.
product_header built_header(const std::vector<std::string>& args, const char* version = nullptr) {
    // Output "-" (standard output) first: options such as --radar take a list.
    std::string cmd = "/usr/bin/python3 " NIMB_SOURCE_DIR "/tests/support/product_builder.py - --pattern zero";
    for (const std::string& a : args) cmd += " " + a;
    product_header h{};
    std::string bytes;
    EXPECT_EQ(run_command(cmd, &bytes), 0) << cmd;
    EXPECT_GE(bytes.size(), sizeof h) << cmd;
    if (bytes.size() >= sizeof h) std::memcpy(&h, bytes.data(), sizeof h);
    if (version) {
        std::memset(h.end.software_version, 0, sizeof h.end.software_version);
        std::memcpy(h.end.software_version, version, std::min(std::strlen(version), sizeof h.end.software_version));
    }
    return h;
}

// A 200 x 200 km CAPPI at 59.3 N 18.1 E whose header asks for Mercator
// about 20 E.
// Latitudes and longitudes in headers are 32-bit binary angles.
constexpr double BIN4_TOLERANCE = 5e-9;

const std::vector<std::string> MERCATOR_CAPPI = {"--type CAPPI", "--size 200 200", "--pixel 100000 100000",
                                                 "--projection MERCATOR", "--lat 59.3", "--lon 18.1",
                                                 "--proj-lat 0", "--proj-lon 20"};

TEST(ProductGeometry, VersionAndTypeChooseTheProjection) {
    struct row {
        const char* type;
        const char* version;
        projection_type expected;
    };
    const row rows[] = {
        {"CAPPI", "8.08", PROJ_MERCATOR}, {"CAPPI", "5.50", PROJ_MERCATOR}, {"CAPPI", "5.496", PROJ_MERCATOR},
        {"CAPPI", "5.40", PROJ_AED},      {"CAPPI", "5.495", PROJ_AED},     {"CAPPI", "", PROJ_AED},
        {"CAPPI", "x5.6", PROJ_AED},      {"VVP", "8.08", PROJ_AED},        {"WIND", "8.08", PROJ_AED},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.type) + " " + r.version);
        std::vector<std::string> args = MERCATOR_CAPPI;
        args[0] = std::string("--type ") + r.type;
        if (std::string(r.type) == "VVP") args.push_back("--info max_range=10000000");  // 100 km
        if (std::string(r.type) == "WIND") args.push_back("--info extent=20000000");    // 200 km
        const product_header h = built_header(args, r.version);
        projection_params params{9, 9, 9};
        product_geometry g{};
        ASSERT_EQ(geometry_from_header(params, g, h, nullptr), STATUS_OK);
        EXPECT_EQ(params.type, r.expected);
        EXPECT_NEAR(params.ref_lon, (r.expected == PROJ_AED ? 18.1 : 20.0) * DEG, BIN4_TOLERANCE);
        EXPECT_NEAR(params.ref_lat, (r.expected == PROJ_AED ? 59.3 : 0.0) * DEG, BIN4_TOLERANCE);
        // The centre is the site whatever the projection.
        EXPECT_NEAR(g.point[GEO_CENTRE].lat, 59.3 * DEG, BIN4_TOLERANCE);
        EXPECT_NEAR(g.point[GEO_CENTRE].lon, 18.1 * DEG, BIN4_TOLERANCE);
    }
}

TEST(ProductGeometry, VersionTextIgnoresTheLocale) {
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 not installed";
    projection_params params{};
    product_geometry g{};
    ASSERT_EQ(geometry_from_header(params, g, built_header(MERCATOR_CAPPI, "5.50"), nullptr), STATUS_OK);
    EXPECT_EQ(params.type, PROJ_MERCATOR);
    ASSERT_EQ(geometry_from_header(params, g, built_header(MERCATOR_CAPPI, "5.40"), nullptr), STATUS_OK);
    EXPECT_EQ(params.type, PROJ_AED);
    std::setlocale(LC_ALL, "C");
}

TEST(ProductGeometry, SolvedFromExtentsAndRescaledToTheRows) {
    // AED about the site: map distances along the axes are great-circle
    // distances, so 200 columns over 100 km each way give a y count of
    // 2 x the y half-extent in km.  y counts 0.4 off the header's stay as
    // solved; 0.6 off, the region is rescaled to the header's rows.
    struct row {
        const char* y_pixel_cm;  // with 100 rows: a solved y count of 100.4, 99.6, 100.6, 99.4
        double kept;             // y count after geometry_from_header
    };
    const row rows[] = {{"100400", 100.4}, {"99600", 99.6}, {"100600", 100.0}, {"99400", 100.0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.y_pixel_cm);
        const product_header h = built_header({"--type CAPPI", "--size 200 100", std::string("--pixel 100000 ") + r.y_pixel_cm,
                                               "--projection AED", "--lat 45", "--lon -75", "--proj-lat 45",
                                               "--proj-lon -75"});
        projection_params params{};
        product_geometry g{};
        ASSERT_EQ(geometry_from_header(params, g, h, nullptr), STATUS_OK);
        EXPECT_EQ(g.x_pixels, 200.0);
        EXPECT_NEAR(g.y_pixels, r.kept, 1e-7);
        EXPECT_NEAR(g.x_half_km, 100.0, 1e-6);
        EXPECT_NEAR(g.y_half_km, r.kept / 2.0, 1e-6);
        EXPECT_NEAR(g.xy[2].x - g.xy[1].x, 100.0 / 6371.0, 1e-12);
        EXPECT_NEAR(g.xy[GEO_CENTRE].x, 0.0, 1e-7);
    }

    // Pixel counts passed in replace the header's.
    const product_header h = built_header(MERCATOR_CAPPI);
    const int32_t counts[2] = {400, 100};
    projection_params params{};
    product_geometry g{};
    ASSERT_EQ(geometry_from_header(params, g, h, counts), STATUS_OK);
    EXPECT_EQ(g.x_pixels, 400.0);
    EXPECT_NEAR(g.y_pixels, 100.0, 1e-7);
}

TEST(ProductGeometry, SolverFailuresComeBack) {
    // A UTM product whose site lies 40 degrees off the central meridian.
    const product_header h = built_header({"--type CAPPI", "--size 100 100", "--projection UTM", "--lat 50",
                                           "--lon 10", "--proj-lon -30"});
    projection_params params{};
    product_geometry g{};
    EXPECT_EQ(geometry_from_header(params, g, h, nullptr), ST_MPJ_BAD_REGION);
    geo_point radar{};
    EXPECT_EQ(product_radar_latlon(h, radar), ST_MPJ_BAD_REGION);

    // A gnomonic product centred out of sight of its reference point: no
    // edge point can be placed, and what the caller's records held before
    // plays no part in the answer.
    const product_header hidden = built_header({"--type CAPPI", "--size 100 100", "--projection GNOMONIC",
                                                "--lat 50", "--lon 10", "--proj-lat -50", "--proj-lon 10"});
    std::memset(&params, 0x7F, sizeof params);
    std::memset(&g, 0x7F, sizeof g);
    EXPECT_EQ(geometry_from_header(params, g, hidden, nullptr), ST_MPJ_ZERO_WIDTH);
    EXPECT_EQ(g.xy[GEO_EAST_EDGE].x, 0.0);

    // No columns: the rows cannot be fitted, and no geometry of infinities
    // comes back as a success.
    const int32_t counts[2] = {0, 100};
    const product_header aed = built_header({"--type CAPPI", "--lat 50", "--lon 10", "--proj-lat 50", "--proj-lon 10"});
    EXPECT_EQ(geometry_from_header(params, g, aed, counts), ST_MPJ_INPUT_RANGE);
}

TEST(ProductGeometry, RadarPosition) {
    // 1 km pixels in AED about the site: the radar half a pixel east of
    // the centre column lies 0.5 km east of the site.
    const product_header h = built_header({"--type CAPPI", "--size 200 200", "--pixel 100000 100000",
                                           "--projection AED", "--lat 45", "--lon -75", "--proj-lat 45",
                                           "--proj-lon -75", "--radar 100500 100000"});
    geo_point radar{1, 1, 1};
    ASSERT_EQ(product_radar_latlon(h, radar), STATUS_OK);
    range_azimuth ra{};
    const geo_point site{bin4_to_rad(h.end.latitude), bin4_to_rad(h.end.longitude), 0};
    great_circle_range_azimuth(site, radar, ra);
    EXPECT_NEAR(ra.range_km, 0.5, 1e-6);
    EXPECT_NEAR(ra.azimuth, M_PI / 2, 1e-6);
    EXPECT_EQ(radar.flags, 0u);

    // Products without a map geometry give the site itself.
    for (const char* type : {"RHI", "VVP", "WIND", "RAW"}) {
        SCOPED_TRACE(type);
        const product_header other = built_header({std::string("--type ") + type, "--lat -33.5", "--lon 151.25",
                                                   "--radar 100500 100000"});
        geo_point p{1, 1, 1};
        ASSERT_EQ(product_radar_latlon(other, p), STATUS_OK);
        EXPECT_NEAR(p.lat, -33.5 * DEG, BIN4_TOLERANCE);
        EXPECT_NEAR(p.lon, 151.25 * DEG, BIN4_TOLERANCE);
        EXPECT_EQ(p.flags, 0u);
    }
}

TEST(ProductGeometry, SiteProjectionOfARawProduct) {
    product_header h = built_header({"--type RAW", "--projection UTM", "--lat 10", "--lon 20", "--proj-lat 5",
                                     "--proj-lon 6", "--radar 1500 2500"});
    std::memset(h.config.reserved4, 0x5A, sizeof h.config.reserved4);
    ingest_header ingest{};
    ingest.config.latitude = 0x12345678;
    ingest.config.longitude = 0xF0000000;
    set_site_projection(h, ingest);
    EXPECT_EQ(h.config.radar_x, 0);
    EXPECT_EQ(h.config.radar_y, 0);
    EXPECT_EQ(h.end.latitude, 0x12345678);
    EXPECT_EQ(h.end.longitude, static_cast<int32_t>(0xF0000000));
    EXPECT_EQ(h.config.projection_type, 0);
    for (int32_t w : h.config.reserved4) EXPECT_EQ(w, 0);
    EXPECT_EQ(h.end.projection_latitude, 0);
    EXPECT_EQ(h.end.projection_longitude, 0);
}

TEST(ProductGeometry, PixelSizeLimits) {
    const projection_params aed{PROJ_AED, 45 * DEG, -75 * DEG};
    product_geometry source{};
    source.point[GEO_CENTRE] = at(45, -75);
    source.x_half_km = 100;
    source.y_half_km = 50;
    struct row {
        double pixel_km;
        double columns;
    };
    for (const row& r : {row{1.0, 200}, row{0.0, 3100}, row{-5.0, 3100}, row{100.0, 16}, row{0.3, 667}}) {
        SCOPED_TRACE(r.pixel_km);
        product_geometry g{};
        ASSERT_EQ(geometry_for_pixel_size(aed, source, g, r.pixel_km), STATUS_OK);
        EXPECT_EQ(g.x_pixels, r.columns);
        EXPECT_NEAR(g.y_pixels, r.columns / 2, 1e-6);
        EXPECT_NEAR(g.y_half_km, 50.0, 1e-9);
    }
    // The source may be the output.
    ASSERT_EQ(geometry_for_pixel_size(aed, source, source, 2.0), STATUS_OK);
    EXPECT_EQ(source.x_pixels, 100.0);
}

}  // namespace
