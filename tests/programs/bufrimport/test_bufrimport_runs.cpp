// bufrimport end to end: bufrexport's messages back into products, messages
// of the tests' own builder for the refusals and edge cases, and what the
// program leaves behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bufrimport_run.h"
#include "product/angles.h"
#include "product/color_options.h"
#include "product/geometry.h"
#include "product/product_records.h"
#include "product/projection.h"
#include "product/value_coding.h"
#include "support/le_bytes.h"

namespace {

using namespace importrun;
using progrun::build_product;
using progrun::read_bytes;
using progrun::write_bytes;

constexpr double kDeg = 180.0 / M_PI;


// --- Round trip through bufrexport ------------------------------------------

struct trip_case {
    const char* name;
    std::vector<std::string> args;
    int product_type;
    int data_type;
    int zone;
    const char* site;
    bool composite;
};

void PrintTo(const trip_case& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> base_args(const char* site, int zone, double lat, double lon) {
    const std::string z = std::to_string(zone);
    return {"--site", site, "--lat", std::to_string(lat), "--lon", std::to_string(lon), "--proj-lat",
            std::to_string(lat), "--proj-lon", std::to_string(lon), "--time", "2004-03-07T23:41:00", "--time-flags", "0",
            "--zone", z, "--local-zone", z, "--prf", "1000", "--samples", "40", "--wavelength", "530",
            "--ground-height", "120", "--antenna-height", "30", "--pixel", "100000", "100000"};
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const trip_case kTrips[] = {
    {"ppi_dbz_480", join(base_args("TESTSITE", -60, 60, 25),
                         {"--type", "PPI", "--data-type", "2", "--size", "480", "480", "--info", "elevation=0.5",
                          "--projection", "0"}),
     1, 2, -60, "TESTSITE", false},
    {"cappi_dbz2_400x300", join(base_args("OTHER", 60, 61, 26),
                                {"--type", "CAPPI", "--data-type", "9", "--size", "400", "300", "--info",
                                 "height=150000", "--projection", "1"}),
     3, 2, 60, "OTHER", false},
    {"rain1_r", join(base_args("TESTSITE", -60, 60, 25),
                     {"--type", "RAIN1", "--data-type", "13", "--size", "120", "90", "--projection", "2"}),
     1, 13, -60, "TESTSITE", false},
    {"rain1_r_composite", join(base_args("TESTSITE", -60, 60, 25),
                               {"--type", "RAIN1", "--data-type", "13", "--size", "100", "80", "--projection", "0",
                                "--flags", "0x800", "--sites", "9"}),
     1, 13, -60, "TESTSITE", true},
};

// Fills the product's image with runs and single pixels of codes in the
// middle of the default colour levels 1 to 14 (and some 0), row by row.
void fill_image(std::vector<uint8_t>* product) {
    const auto& c = header_of(*product).config;
    const bool wide = c.data_type != 2;
    auto code_of = [&](int k) -> uint16_t {
        if (k == 0) return 0;
        const int code16 = 31767 + 500 * k + 250;
        if (!wide) return static_cast<uint16_t>(std::lround(2.0 * ((code16 - 32768) / 100.0) + 64.0));
        return static_cast<uint16_t>(code16);
    };
    for (int y = 0; y < c.size_y; ++y) {
        for (int x = 0; x < c.size_x; ++x) {
            const int k = ((x / (1 + (y + x / 7) % 4)) + 3 * y) % 15;
            const std::size_t at = 640 + (static_cast<std::size_t>(y) * c.size_x + x) * (wide ? 2 : 1);
            const uint16_t code = code_of(k);
            (*product)[at] = static_cast<uint8_t>(code);
            if (wide) (*product)[at + 1] = static_cast<uint8_t>(code >> 8);
        }
    }
}

// The colour index of every pixel of the product (rows as stored), as
// bufrexport maps them: the default colour options with the top level open.
std::vector<std::vector<uint8_t>> colour_indices(const std::vector<uint8_t>& product) {
    const auto& h = header_of(product);
    color_options options{};
    const char* argv[] = {"x"};
    parse_color_options(1, argv, &options);
    options.flags |= COLOR_SCALE_TOP_OPEN;
    color_lookup lookup{};
    render_levels_image(h.config.data_type, &h.end, &lookup, nullptr, &options);
    const int bytes = h.config.data_type == 2 ? 1 : 2;
    std::vector<std::vector<uint8_t>> rows;
    for (int q = 0; q < h.config.size_y; ++q) {
        std::vector<uint8_t> row(static_cast<std::size_t>(h.config.size_x));
        map_pixels_bytes(product.data() + 640 + static_cast<std::size_t>(q) * h.config.size_x * bytes, h.config.size_x,
                         &lookup, bytes * 8, row.data());
        rows.push_back(row);
    }
    return rows;
}


geo_point pixel_latlon(const product_header& h, double x, double y) {
    projection_params params{};
    product_geometry geometry{};
    EXPECT_EQ(geometry_from_header(params, geometry, h, nullptr), STATUS_OK);
    geo_point p{};
    EXPECT_EQ(mpj_pixel_to_latlon(params, geometry, map_point{x, y}, p), STATUS_OK);
    return p;
}

class RoundTrip : public ::testing::TestWithParam<trip_case> {};

TEST_P(RoundTrip, GivesTheProductBack) {
    const trip_case& c = GetParam();
    workspace w;
    w.write_export_conf(with_sites({"LOG TERM"}));
    w.write_import_conf(with_sites({"LOG TERM", "BUFR_LOCATION CORNERS", "SITE_SOURCE STATION"}));
    const fs::path input = w.path("in.prod");
    build_product(input, join(c.args, {"--pattern", "zero"}));
    std::vector<uint8_t> product = read_bytes(input);
    fill_image(&product);
    write_bytes(input, product);
    const run_result exported = bufrrun::run_bufrexport(w, input);
    ASSERT_EQ(exported.status, 0) << lines_of(exported);
    const fs::path message = w.path("m.bufr");
    write_bytes(message, std::vector<uint8_t>(exported.out.begin(), exported.out.end()));

    const run_result r = run_bufrimport(w, message, w.output());
    ASSERT_EQ(r.status, 0) << lines_of(r);
    const std::vector<uint8_t> back = read_bytes(w.output());
    const product_header& in = header_of(product);
    const product_header& out = header_of(back);
    const int X = in.config.size_x, Y = in.config.size_y;

    EXPECT_EQ(out.config.size_x, X);
    EXPECT_EQ(out.config.size_y, Y);
    EXPECT_EQ(std::string(out.end.site_name2, 16), (c.site + std::string(16, ' ')).substr(0, 16));
    EXPECT_EQ(std::string(out.end.site_name, 16), std::string(out.end.site_name2, 16));
    EXPECT_EQ((out.config.flags & PRODUCT_FLAG_COMPOSITE) != 0, c.composite);
    if (c.composite) {
        EXPECT_EQ(out.end.composite_sites, 9u);
    }
    EXPECT_EQ(out.config.product_type, c.product_type);
    EXPECT_EQ(out.config.data_type, c.data_type);
    EXPECT_EQ(out.config.source_data_type, 2);
    EXPECT_EQ(out.end.record_zone, c.zone);
    EXPECT_EQ(out.config.data_time.iyear, in.config.data_time.iyear);
    EXPECT_EQ(out.config.data_time.imon, in.config.data_time.imon);
    EXPECT_EQ(out.config.data_time.iday, in.config.data_time.iday);
    EXPECT_EQ(out.config.data_time.isec, in.config.data_time.isec);
    EXPECT_EQ(std::memcmp(&out.config.product_time, &out.config.data_time, sizeof(ymds_time)), 0);
    EXPECT_EQ(out.header.size, 640 + X * Y * (c.data_type == 13 ? 2 : 1));
    ASSERT_EQ(back.size(), static_cast<std::size_t>(out.header.size));

    for (const auto& [px, py] : {std::pair{0.0, 0.0}, std::pair{double(X), double(Y)}, std::pair{0.0, double(Y)}}) {
        const geo_point a = pixel_latlon(in, px, py);
        const geo_point b = pixel_latlon(out, px, py);
        EXPECT_NEAR(a.lat * kDeg, b.lat * kDeg, 0.01) << px << "," << py;
        EXPECT_NEAR(a.lon * kDeg, b.lon * kDeg, 0.01) << px << "," << py;
    }
    // Pixel sizes as the exported geometry has them (a Mercator product's
    // rows are rescaled to its y pixel count).
    projection_params params{};
    product_geometry geometry{};
    ASSERT_EQ(geometry_from_header(params, geometry, in, nullptr), STATUS_OK);
    const double x_cm = geometry.x_half_km * 200000.0 / X, y_cm = geometry.y_half_km * 200000.0 / Y;
    EXPECT_NEAR(out.config.pixel_size_x, x_cm, x_cm * 0.01);
    EXPECT_NEAR(out.config.pixel_size_y, y_cm, y_cm * 0.01);

    if (!c.composite) {
        EXPECT_NEAR(out.end.prf, in.end.prf, 10);
        EXPECT_EQ(out.end.samples, in.end.samples);
        EXPECT_NEAR(2.997925e10 / (out.end.wavelength / 100.0), 2.997925e10 / (in.end.wavelength / 100.0), 1e8);
        EXPECT_EQ(out.end.antenna_height, 10);
        EXPECT_EQ(out.end.ground_height, 140);
    }
    if (c.product_type == 1 && c.data_type == 2) {
        EXPECT_NEAR(bin2_to_deg270(static_cast<uint16_t>(out.config.specific.ppi.elevation)), 0.5, 0.01);
    }
    if (c.product_type == 3) {
        EXPECT_NEAR(out.config.specific.cappi.height, 150000, 100);
    }

    // The levels as coded, read by ecCodes.
    std::vector<double> levels;
    for (const auto& [key, value] : bufrrun::dump_values(w, message))
        if (key == "e021001" || key == "e021036") levels.push_back(value);
    ASSERT_GE(levels.size(), 2u);
    const std::vector<uint16_t> table = level_table(levels, out);
    const auto indices = colour_indices(product);
    const int bytes = c.data_type == 13 ? 2 : 1;
    int wrong = 0;
    for (int y = 0; y < Y; ++y) {
        for (int x = 0; x < X; ++x) {
            const std::size_t at = 640 + (static_cast<std::size_t>(y) * X + x) * bytes;
            const uint16_t got = bytes == 1 ? back[at] : le::get_u16(back, at);
            const uint16_t want = table[indices[y][x]];
            if (got != want && ++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y << ": " << got << " not " << want;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(progrun::temp_entries(w.w).empty());
}

INSTANTIATE_TEST_SUITE_P(BufrImport, RoundTrip, ::testing::ValuesIn(kTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Refusals ----------------------------------------------------------------


// Adds an element 0 21 099 to the workspace's descriptor table, so that a
// level under it decodes.
void add_level_element_99(const workspace& w) {
    const fs::path descr = w.w.conf / "descr.txt";
    std::ifstream in(descr);
    std::string text, line;
    while (std::getline(in, line)) {
        text += line + "\n";
        if (line.rfind("0 21 036", 0) == 0) text += "0 21 099 TEST_LEVEL                 0        0   8 DB\n";
    }
    in.close();
    std::ofstream(descr) << text;
}

std::vector<uint8_t> fixture_message(const workspace& w, const std::function<void(fixture&)>& change) {
    fixture f;
    if (change) change(f);
    return build_message(w, f);
}

enum class paths { both, no_input, no_output };

struct refusal_case {
    const char* name;
    std::vector<std::string> conf;
    std::function<void(fixture&)> change;
    std::function<void(std::vector<uint8_t>&)> spoil;
    std::vector<std::string> lines;
    paths given = paths::both;
    // Shell limits before the program; a run under them ends with a last
    // line that names the temporary image under NIMB_TEMP.
    std::string limits = "";
};

void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }

// Section 1 of the builder's messages starts at byte 8 and is 24 bytes.
constexpr std::size_t kSection1 = 8;
constexpr std::size_t kSection3 = 32;
const std::vector<std::string> kLengths = {"Lengths of BUFR-sections > size of input-file !\n",
                                           "Unable to read lengths of BUFR-sections!\n"};

// Cuts bytes off the end of section 4, its length with them.
void cut_section4(std::vector<uint8_t>& m, std::size_t bytes) {
    auto read24 = [&](std::size_t at) { return (std::size_t{m[at]} << 16) | (std::size_t{m[at + 1]} << 8) | m[at + 2]; };
    const std::size_t s4 = kSection3 + read24(kSection3);
    const std::size_t length = read24(s4) - bytes;
    m.erase(m.begin() + static_cast<std::ptrdiff_t>(s4 + length),
            m.begin() + static_cast<std::ptrdiff_t>(s4 + length + bytes));
    m[s4] = static_cast<uint8_t>(length >> 16);
    m[s4 + 1] = static_cast<uint8_t>(length >> 8);
    m[s4 + 2] = static_cast<uint8_t>(length);
}

const refusal_case kRefusals[] = {
    {"no_ip", kCenterConf, {}, {}, {"ERROR: missing -ip command line option\n"}, paths::no_input},
    {"no_op", kCenterConf, {}, {}, {"ERROR: missing -op command line option\n"}, paths::no_output},
    {"no_site", {"LOG TERM"}, {}, {}, {"ERROR: No SITE line in the bufrimport.conf file\n"}},
    {"no_bufr", kCenterConf, {}, [](auto& m) { m[0] = 'b'; }, {"'BUFR' not found in BUFR-message!\n"}},
    {"no_7777", kCenterConf, {}, [](auto& m) { m.pop_back(); }, {"'7777' not found in BUFR-message!\n"}},
    {"section1_beyond_file", kCenterConf, {}, [](auto& m) { m[kSection1] = 0xFF; }, kLengths},
    {"section4_beyond_file", kCenterConf, {}, [](auto& m) { m.erase(m.end() - 40, m.end() - 4); }, kLengths},
    {"section2_flag", kCenterConf, {}, [](auto& m) { m[kSection1 + 7] |= 0x80; }, kLengths},
    {"section3_of_3_bytes", kCenterConf, {}, [](auto& m) { m[kSection3] = 0; m[kSection3 + 1] = 0; m[kSection3 + 2] = 3; },
     kLengths},
    {"wmo_block_missing", kCenterConf, [](fixture& f) { f.wmo.reset(); }, {}, {"Error: WMO Block number missing.\n"}},
    {"wmo_station_missing", kCenterConf,
     [](fixture& f) {
         f.wmo.reset();
         f.optional_values.push_back({{0, 1, 1}, 2});
     },
     {}, {"Error: WMO station number missing.\n"}},
    {"wmo_not_in_table", kCenterConf, [](fixture& f) { f.wmo = std::make_pair(9, 999); }, {},
     {"WMO Block:9 and Station:999 not in table.\n"}},
    {"data_type_missing", kCenterConf, [](fixture& f) { f.levels.clear(); }, {}, {"Error: Data type missing.\n"}},
    {"data_type_99", kCenterConf, [](fixture& f) { f.level_element = 99; }, {},
     {"Sorry, Radar data type 99 not supported.\n"}},
    {"width_missing", kCenterConf, [](fixture& f) { f.x_pixels.reset(); }, {}, {"Error: Width in pixels missing.\n"}},
    {"height_missing", kCenterConf, [](fixture& f) { f.y_pixels.reset(); }, {}, {"Error: Height in pixels missing.\n"}},
    {"width_15", kCenterConf, [](fixture& f) { f.x_pixels = 15; }, {},
     {"Pixel dimensions (15x16) are to small for NIMB.\n"}},
    {"height_3101", kCenterConf, [](fixture& f) { f.y_pixels = 3101; }, {},
     {"Pixel dimensions (16x3101) are to large for NIMB.\n"}},
    {"projection_missing", kCenterConf, [](fixture& f) { f.projection.reset(); }, {},
     {"Error: Projection type missing.\n"}},
    {"projection_2", kCenterConf, [](fixture& f) { f.projection = 2; }, {},
     {"ERROR: Projection type (2) not supported.\n"}},
    {"no_corners", kCornerConf, {}, {}, {"ERROR: No corners specified in file.\n"}},
    {"three_corners", kCornerConf,
     [](fixture& f) {
         f.corners = square_corners();
         f.corners.pop_back();
     },
     {}, {"ERROR: Not enough corners specified in file.\n"}},
    {"reference_missing", kCornerConf,
     [](fixture& f) {
         f.corners = square_corners();
         f.reference.reset();
     },
     {}, {"ERROR: Projection reference point missing.\n"}},
    {"x_scale_missing", kCenterConf, [](fixture& f) { f.x_pixel_m.reset(); }, {},
     {"ERROR: Horizontal scale missing.\n"}},
    {"y_scale_missing", kCenterConf, [](fixture& f) { f.y_pixel_m.reset(); }, {}, {"ERROR: Vertical scale missing.\n"}},
    {"centre_missing", {"LOG TERM", "SITE_SOURCE CENTER", "BUFR_LOCATION CENTER"},
     [](fixture& f) { f.reference.reset(); }, {}, {"ERROR: Center and reference locations missing.\n"}},
    {"year_missing", kCenterConf, [](fixture& f) { f.year.reset(); }, {}, {"Error: Year missing.\n"}},
    {"month_missing", kCenterConf, [](fixture& f) { f.month.reset(); }, {}, {"Error: Month missing.\n"}},
    {"day_missing", kCenterConf, [](fixture& f) { f.day.reset(); }, {}, {"Error: Day missing.\n"}},
    {"hour_missing", kCenterConf, [](fixture& f) { f.hour.reset(); }, {}, {"Error: Hour missing.\n"}},
    {"minute_missing", kCenterConf, [](fixture& f) { f.minute.reset(); }, {}, {"Error: Minute missing.\n"}},
    {"one_level", kCenterConf, [](fixture& f) { f.levels = {10}; }, {}, {"Error: Level count must be at least 2\n"}},
    {"no_image", kCenterConf, [](fixture& f) { f.image = false; }, {}, {"Error: No image found in file.\n"}},
    // Faults found only after the image's rows have been expanded.
    {"image_rows_past_data", kCenterConf, [](fixture& f) { f.row_count = 17; }, {},
     {"Error reading data from data-section !\n", "Unable to decode BUFR-message!\n"}},
    {"values_cut_after_image", kCenterConf,
     [](fixture& f) { f.trailer.assign(8, {{0, 31, 2}, 7}); }, [](auto& m) { cut_section4(m, 12); },
     {"Error reading data from data-section !\n", "Unable to decode BUFR-message!\n"}},
    {"image_15_rows", kCenterConf,
     [](fixture& f) { f.rows = std::vector<std::vector<uint8_t>>(15, std::vector<uint8_t>(16, 1)); }, {},
     {"Error: Image size 240 does not match expected size 256.\n"}},
    // The expanded image (4 KiB) cannot be written whole under a file size
    // limit of 512 bytes, which the lines on standard error stay below (a
    // full temporary directory fails the same way).
    {"temporary_image_not_written", kCenterConf,
     [](fixture& f) {
         f.x_pixels = f.y_pixels = 64;
         f.rows = std::vector<std::vector<uint8_t>>(64, std::vector<uint8_t>(64, 1));
     },
     {}, {"Unable to decode BUFR-message!\n"}, paths::both, "trap '' XFSZ; ulimit -f 1; "},
};

class Refusals : public ::testing::TestWithParam<refusal_case> {};

TEST_P(Refusals, LogTheReasonAndLeaveNothing) {
    const refusal_case& c = GetParam();
    workspace w;
    std::vector<std::string> conf = c.conf;
    if (c.name != std::string("no_site")) conf = with_sites(conf);
    w.write_import_conf(conf);
    add_level_element_99(w);
    std::vector<uint8_t> message = fixture_message(w, c.change);
    if (c.spoil) c.spoil(message);
    const fs::path input = w.path("in.bufr");
    write_bytes(input, message);
    const run_result r = run_bufrimport(w, c.given == paths::no_input ? fs::path() : input,
                                        c.given == paths::no_output ? fs::path() : w.output(), {}, {}, c.limits);
    EXPECT_EQ(r.status, 1) << lines_of(r);
    for (const std::string& line : c.lines) EXPECT_TRUE(has_line(r, line)) << line << "in:\n" << lines_of(r);
    if (!c.limits.empty()) {
        ASSERT_FALSE(r.lines.empty());
        EXPECT_NE(r.lines.back().find(w.w.temp.string() + "/bufrimport"), std::string::npos) << lines_of(r);
    }
    EXPECT_FALSE(fs::exists(w.output()));
    EXPECT_TRUE(progrun::temp_entries(w.w).empty());
    // Nothing beside the output either (no temporary of the replaced file).
    for (const auto& e : fs::directory_iterator(w.w.dir))
        EXPECT_EQ(e.path().filename().string().rfind("out.prod", 0), std::string::npos) << e.path();
}

INSTANTIATE_TEST_SUITE_P(BufrImport, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The fixture itself converts, in both location modes.
TEST(BufrImportFixture, Converts) {
    for (const auto& conf : {kCenterConf, kCornerConf}) {
        workspace w;
        w.write_import_conf(with_sites(conf));
        fixture f;
        f.corners = square_corners();
        write_bytes(w.path("in.bufr"), build_message(w, f));
        const run_result r = run_bufrimport(w, w.path("in.bufr"), w.output());
        EXPECT_EQ(r.status, 0) << lines_of(r);
        EXPECT_TRUE(fs::exists(w.output()));
    }
}

// The shipped example configuration reads without a syntax error and
// places a message by its corners.
TEST(BufrImportFixture, ExampleConfiguration) {
    workspace w;
    fs::copy_file(fs::path(NIMB_SOURCE_DIR) / "config" / "bufrimport.conf", w.w.conf / "bufrimport.conf");
    fixture f;
    f.corners = square_corners();
    write_bytes(w.path("in.bufr"), build_message(w, f));
    const run_result r = run_bufrimport(w, w.path("in.bufr"), w.output());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Syntax error"), std::string::npos) << r.err;
    std::ifstream log(w.w.dir / "bufrimport.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Converted PPI product: BUFR, Date: 07:09:00  7 MAR 2004"), std::string::npos) << text;
}

}  // namespace
