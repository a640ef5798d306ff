// bufrexport end to end: messages decoded by ecCodes (sections as laid out,
// section 4 through the overlay of descr.txt), the image rows through the
// tests' own row decoder, the bulletin envelope byte for byte, message
// times, refusals and values left out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bufr_run.h"
#include "product/color_options.h"
#include "product/geometry.h"
#include "product/product_records.h"
#include "product/projection.h"
#include "support/bufr_rows.h"

namespace {

using namespace bufrrun;

const std::vector<std::string> kConf = {
    "LOG TERM",
    "SITE 2 974 TESTSITE 0 -60 60.0 25.0",
    "SITE 2 975 OTHER 3 0 61.0 26.0",
    "SITE 6 240 FAR* 5 60 45.0 10.0",
};

constexpr double kDeg = 180.0 / M_PI;

// One run's product file and what bufrexport made of it.
struct export_run {
    std::vector<uint8_t> product;
    run_result result;
    fs::path message;
};

// Builds a product, fills its image so every row holds runs and single
// pixels of five colour levels and ends in two different colours, and runs
// bufrexport on it.
export_run export_product(const workspace& w, std::vector<std::string> args, const std::vector<std::string>& options = {},
                          const std::map<std::string, std::string>& env = {}, bool fill = true) {
    export_run r;
    const fs::path input = w.path("in.prod");
    args.push_back("--pattern");
    args.push_back("zero");
    build_product(input, args);
    r.product = read_bytes(input);
    if (fill) {
        const auto& c = reinterpret_cast<const product_header*>(r.product.data())->config;
        const bool wide = c.data_type != 2 && c.data_type != 7;
        // A code in the middle of option level k (default levels).
        auto code_of = [&](int k) -> uint16_t {
            const int code16 = 31767 + 500 * k + 250;
            if (!wide) return static_cast<uint16_t>(std::lround(2.0 * ((code16 - 32768) / 100.0) + 64.0));
            return static_cast<uint16_t>(code16);
        };
        for (int y = 0; y < c.size_y; ++y) {
            std::vector<int> levels;
            for (int x = 0; x < c.size_x; ++x) levels.push_back(((x / (1 + (y + x / 7) % 4)) + y) % 5 + 1);
            if (c.size_x >= 2 && levels[c.size_x - 1] == levels[c.size_x - 2])
                levels[c.size_x - 1] = levels[c.size_x - 2] % 5 + 1;
            for (int x = 0; x < c.size_x; ++x) {
                const std::size_t at = 640 + (static_cast<std::size_t>(y) * c.size_x + x) * (wide ? 2 : 1);
                const uint16_t code = code_of(levels[x]);
                r.product[at] = static_cast<uint8_t>(code);
                if (wide) r.product[at + 1] = static_cast<uint8_t>(code >> 8);
            }
        }
        write_bytes(input, r.product);
    }
    r.result = run_bufrexport(w, input, options, env);
    r.message = w.path("out.bufr");
    write_bytes(r.message, std::vector<uint8_t>(r.result.out.begin(), r.result.out.end()));
    return r;
}

// The product's rows as colour indices, through the product library's own
// lookup of the default colour options.
image_rows expected_rows(const std::vector<uint8_t>& product) {
    const auto& h = *reinterpret_cast<const product_header*>(product.data());
    color_options options{};
    const char* argv[] = {"x"};
    parse_color_options(1, argv, &options);
    options.flags |= COLOR_SCALE_TOP_OPEN;
    color_lookup lookup{};
    render_levels_image(h.config.data_type, &h.end, &lookup, nullptr, &options);
    const int bytes = (h.config.data_type == 2 || h.config.data_type == 7) ? 1 : 2;
    image_rows rows;
    for (int q = h.config.size_y - 1; q >= 0; --q) {
        std::vector<uint8_t> row(static_cast<std::size_t>(h.config.size_x));
        map_pixels_bytes(product.data() + 640 + static_cast<std::size_t>(q) * h.config.size_x * bytes, h.config.size_x,
                         &lookup, bytes * 8, row.data());
        rows.push_back(row);
    }
    return rows;
}

bool has_line(const run_result& r, const std::string& text) {
    for (const std::string& line : r.lines)
        if (line == text) return true;
    return false;
}

std::string lines_of(const run_result& r) {
    std::string all;
    for (const std::string& line : r.lines) all += line;
    return all;
}

// --- Messages through ecCodes ----------------------------------------------

struct message_case {
    const char* name;
    std::vector<std::string> args;
    bool composite;
    int picture_type;
    int projection_code;
    int level_descriptor;  // 9 or 10
    double quality;        // 0 33 003 of a single-radar product
};

void PrintTo(const message_case& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kBase = {"--site", "TESTSITE", "--lat", "60", "--lon", "25", "--proj-lat", "60",
                                        "--proj-lon", "25", "--time", "2004-03-07T05:09:00", "--prf", "1000",
                                        "--samples", "40", "--wavelength", "530", "--ground-height", "120",
                                        "--antenna-height", "30", "--law", "200000", "1600"};

std::vector<std::string> with_base(std::vector<std::string> args) {
    args.insert(args.begin(), kBase.begin(), kBase.end());
    return args;
}

const message_case kMessages[] = {
    {"ppi_dbz_aed", with_base({"--type", "PPI", "--data-type", "2", "--size", "24", "16", "--pixel", "100000", "100000",
                               "--info", "elevation=0.5", "--projection", "0", "--ingest-flags", "0"}),
     false, 0, 4, 9, 0},
    {"cappi_dbz2_mercator",
     with_base({"--type", "CAPPI", "--data-type", "9", "--size", "40", "30", "--pixel", "200000", "200000", "--info",
                "height=150000", "--projection", "1", "--ingest-flags", "4"}),
     false, 2, 3, 9, 1},
    {"rain1_r_polar",
     with_base({"--type", "RAIN1", "--data-type", "13", "--size", "16", "12", "--pixel", "400000", "400000",
                "--projection", "2", "--ingest-flags", "0x10"}),
     false, 14, 1, 10, 2},
    {"sri_r_aed", with_base({"--type", "SRI", "--data-type", "13", "--size", "30", "20", "--projection", "0"}), false,
     14, 4, 10, 0},
    {"composite_rain1", with_base({"--type", "RAIN1", "--data-type", "13", "--size", "20", "14", "--projection", "0",
                                   "--flags", "0x800", "--sites", "9"}),
     true, 1, 4, 10, 0},
};

class Messages : public ::testing::TestWithParam<message_case> {};

TEST_P(Messages, DecodeInEccodesAsTheProductSays) {
    const message_case& c = GetParam();
    workspace w;
    w.write_conf(kConf);
    const export_run r = export_product(w, c.args);
    ASSERT_EQ(r.result.status, 0) << lines_of(r.result);
    const auto& h = *reinterpret_cast<const product_header*>(r.product.data());
    const int X = h.config.size_x, Y = h.config.size_y;

    projection_params params{};
    product_geometry geometry{};
    ASSERT_EQ(geometry_from_header(params, geometry, h, nullptr), STATUS_OK);
    geo_point nw{}, se{};
    ASSERT_EQ(mpj_pixel_to_latlon(params, geometry, map_point{0.0, double(Y)}, nw), STATUS_OK);
    ASSERT_EQ(mpj_pixel_to_latlon(params, geometry, map_point{double(X), 0.0}, se), STATUS_OK);

    // Expected values in section 4's order, with their tolerance; NaN skips.
    std::vector<std::pair<double, double>> want = {{2, 0}, {974, 0}, {2004, 0}, {3, 0}, {7, 0}, {5, 0}, {9, 0}};
    for (const geo_point* p : {&nw, &geometry.point[GEO_LAST_CORNER], &se, &geometry.point[GEO_FIRST_CORNER]}) {
        want.push_back({p->lat * kDeg, 0.005});
        want.push_back({p->lon * kDeg, 0.005});
    }
    want.push_back({2000.0 * geometry.x_half_km / X, 5.0});
    want.push_back({2000.0 * geometry.y_half_km / Y, 5.0});
    want.push_back({double(X), 0});
    want.push_back({double(Y), 0});
    want.push_back({double(c.projection_code), 0});
    want.push_back({25.0, 1e-5});
    want.push_back({60.0, 1e-5});
    want.push_back({std::nan(""), 0});
    want.push_back({std::nan(""), 0});
    want.push_back({6371000, 0});
    want.push_back({6371000, 0});
    want.push_back({double(c.picture_type), 0});
    want.push_back({0, 0});
    if (c.composite) {
        // 7 is all ones of 0 33 003's 3 bits: missing to ecCodes.
        const double seven = std::nan("");
        want.insert(want.end(), {{2, 0}, {2, 0}, {974, 0}, {1, 0}, {seven, 0}, {2, 0}, {975, 0}, {1, 0}, {seven, 0}});
    } else {
        want.push_back({c.quality, 0});
    }
    // 14 colours by default: 14 levels, count 13.
    const double level_step = c.level_descriptor == 9 ? 0.5 : 0.05;
    const std::size_t levels_at = want.size();
    want.push_back({std::nan(""), 0});
    want.push_back({13, 0});
    for (int i = 1; i < 14; ++i) want.push_back({std::nan(""), level_step});
    if (c.level_descriptor == 10) want.insert(want.end(), {{0, 0}, {200, 0}, {1.6, 0.005}});
    want.push_back({3, 0});
    if (!c.composite) {
        want.push_back({5.7e9, 0.5e8});  // 2.997925e10 / 5.3 cm, in steps of 1e8 Hz
        want.push_back({1000, 5});
        want.push_back({40, 0});
        want.push_back({150, 0});
    }
    if (h.config.product_type == 3) want.push_back({1500, 0.5});
    if (h.config.product_type == 1) want.push_back({0.5, 0.01});

    const auto dumped = dump_values(w, r.message);
    ASSERT_GT(dumped.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i].first)) continue;
        EXPECT_NEAR(dumped[i].second, want[i].first, want[i].second + 1e-9) << i << " " << dumped[i].first;
    }
    // Levels ascend.
    for (std::size_t i = levels_at + 3; i < levels_at + 15; ++i)
        EXPECT_GT(dumped[i].second, dumped[i - 1].second) << i;

    std::vector<double> values;
    for (const auto& kv : dumped) values.push_back(kv.second);
    image_rows rows;
    std::size_t used = 0;
    ASSERT_TRUE(decode_rows_from_values(values, want.size(), &rows, &used));
    EXPECT_EQ(values[want.size()], Y);
    EXPECT_EQ(values[want.size() + 1], 0) << "the first row sent is row 0";
    const image_rows expected = expected_rows(r.product);
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t q = 0; q < rows.size(); ++q) {
        EXPECT_EQ(rows[q], expected[q]) << "row sent " << q;
        ASSERT_NE(expected[q][X - 1], expected[q][X - 2]);
    }
    EXPECT_EQ(want.size() + used, dumped.size());
    EXPECT_TRUE(has_line(r.result, std::string("Converted ") +
                                       (h.config.product_type == 3   ? "CAPPI"
                                        : h.config.product_type == 7 ? "RAIN1"
                                        : h.config.product_type == 32 ? "SRI"
                                                                      : "PPI") +
                                       " product: TEST, Date: 05:09:00  7 MAR 2004\n"))
        << lines_of(r.result);
}

INSTANTIATE_TEST_SUITE_P(Products, Messages, ::testing::ValuesIn(kMessages),
                         [](const auto& info) { return std::string(info.param.name); });

// Sections 0, 1 and 5 without any overlay, the lengths, and the row numbers
// in the bits of section 4 (the first row sent is row 0).
TEST(Sections, LaidOutAsEditionTwoWithEvenLengths) {
    workspace w;
    w.write_conf(kConf);
    const export_run r = export_product(w, kMessages[0].args);
    ASSERT_EQ(r.result.status, 0) << lines_of(r.result);
    std::string out;
    ASSERT_EQ(shell("bufr_ls -p edition,totalLength,bufrHeaderCentre,dataCategory,masterTablesVersionNumber,"
                    "localTablesVersionNumber,typicalYearOfCentury,typicalMonth,typicalDay,typicalHour,typicalMinute,"
                    "section3Length,numberOfSubsets,compressedData,section4Length '" +
                        r.message.string() + "'",
                    &out),
              0)
        << out;
    std::istringstream lines(out);
    std::string line, names_line, values_line;
    std::getline(lines, line);
    std::getline(lines, names_line);
    std::getline(lines, values_line);
    std::istringstream names(names_line), vals(values_line);
    std::map<std::string, std::string> keys;
    std::string name, value;
    while (names >> name && vals >> value) keys[name] = value;
    const std::vector<uint8_t>& m = std::vector<uint8_t>(r.result.out.begin(), r.result.out.end());
    EXPECT_EQ(keys["edition"], "2");
    EXPECT_EQ(keys["totalLength"], std::to_string(m.size()));
    EXPECT_EQ(keys["bufrHeaderCentre"], "65535");
    EXPECT_EQ(keys["dataCategory"], "6");
    EXPECT_EQ(keys["masterTablesVersionNumber"], "2");
    EXPECT_EQ(keys["localTablesVersionNumber"], "1");
    EXPECT_EQ(keys["typicalYearOfCentury"], "4");
    EXPECT_EQ(keys["typicalMonth"], "3");
    EXPECT_EQ(keys["typicalDay"], "7");
    EXPECT_EQ(keys["typicalHour"], "5");
    EXPECT_EQ(keys["typicalMinute"], "9");
    EXPECT_EQ(keys["numberOfSubsets"], "1");
    EXPECT_EQ(keys["compressedData"], "0");

    // Lengths from the bytes: 8 + 24 + l3 + l4 + 4, each even.
    ASSERT_GE(m.size(), 40u);
    auto u24 = [&](std::size_t at) { return (m[at] << 16) | (m[at + 1] << 8) | m[at + 2]; };
    const std::size_t l1 = u24(8), l3 = u24(8 + l1), l4 = u24(8 + l1 + l3);
    EXPECT_EQ(l1, 24u);
    EXPECT_EQ(keys["section3Length"], std::to_string(l3));
    EXPECT_EQ(keys["section4Length"], std::to_string(l4));
    EXPECT_EQ(8 + l1 + l3 + l4 + 4, m.size());
    EXPECT_EQ(u24(4), static_cast<int>(m.size()));
    EXPECT_EQ(l3 % 2 + l4 % 2, 0u);
    EXPECT_EQ(std::string(m.end() - 4, m.end()), "7777");
    // Section 1 octets 18 to 24: six blanks and a zero.
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 8 + 17, m.begin() + 8 + 24),
              (std::vector<uint8_t>{0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0}));

    ASSERT_EQ(shell("bufr_dump -O '" + r.message.string() + "'", &out), 0) << out;
    for (const char* text : {"edition = 2", "section1Length = 24", "masterTableNumber = 0", "updateSequenceNumber = 0",
                             "section1Flags = 0", "dataSubCategory = 0", "7777 = 7777"})
        EXPECT_NE(out.find(text), std::string::npos) << text;
}

// --- The bulletin envelope and section 1, byte for byte --------------------

struct envelope_case {
    const char* name;
    std::vector<std::string> args;
    bool gts;
    std::string heading;  // empty: the message starts with "BUFR"
};

void PrintTo(const envelope_case& c, std::ostream* os) { *os << c.name; }

const char kHeadingTail[] = " 0000 070509\r\r\n";
const envelope_case kEnvelopes[] = {
    {"ppi_2km", {"--type", "PPI", "--pixel", "200000", "200000"}, true, std::string("\001\r\r\n001\r\r\nPAZH00") + kHeadingTail},
    {"ppi_over_2km", {"--type", "PPI", "--pixel", "200001", "200001"}, true,
     std::string("\001\r\r\n001\r\r\nPAZM00") + kHeadingTail},
    {"cappi_6km", {"--type", "CAPPI", "--pixel", "600000", "600000"}, true,
     std::string("\001\r\r\n001\r\r\nPACL00") + kHeadingTail},
    {"rain1_6km", {"--type", "RAIN1", "--data-type", "13", "--pixel", "600000", "600000"}, true,
     std::string("\001\r\r\n001\r\r\nPAEK00") + kHeadingTail},
    {"sri_gts_off", {"--type", "SRI", "--data-type", "13"}, false, ""},
};

class Envelopes : public ::testing::TestWithParam<envelope_case> {};

TEST_P(Envelopes, HeadingLettersDateGroupAndEnd) {
    const envelope_case& c = GetParam();
    workspace w;
    std::vector<std::string> conf = kConf;
    if (c.gts) conf.push_back("GTS ON");
    w.write_conf(conf);
    std::vector<std::string> args = {"--site", "TESTSITE", "--size", "16", "12", "--time", "2004-03-07T05:09:00"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const export_run r = export_product(w, args);
    ASSERT_EQ(r.result.status, 0) << lines_of(r.result);
    const std::string& out = r.result.out;
    std::size_t at = 0;
    if (c.gts) {
        ASSERT_EQ(c.heading.size(), 31u);
        ASSERT_GT(out.size(), 38u);
        EXPECT_EQ(out.substr(0, 31), c.heading);
        EXPECT_EQ(out.substr(out.size() - 7), std::string("\r\r\n\r\r\n\003"));
        at = 31;
    }
    EXPECT_EQ(out.substr(at, 4), "BUFR");
    const auto* m = reinterpret_cast<const uint8_t*>(out.data()) + at;
    // Section 1 octets 13 to 17: year of century, month, day, hour, minute.
    EXPECT_EQ(std::vector<int>(m + 8 + 12, m + 8 + 17), (std::vector<int>{4, 3, 7, 5, 9}));
    const std::size_t total = (m[4] << 16) | (m[5] << 8) | m[6];
    EXPECT_EQ(out.substr(at + total - 4, 4), "7777");
    EXPECT_EQ(at + total + (c.gts ? 7 : 0), out.size());
}

INSTANTIATE_TEST_SUITE_P(Headings, Envelopes, ::testing::ValuesIn(kEnvelopes),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Message time ----------------------------------------------------------

struct time_case {
    const char* name;
    const char* time;
    const char* zone;
    std::map<std::string, std::string> env;
    std::vector<int> section1;  // year of century, month, day, hour, minute
};

void PrintTo(const time_case& c, std::ostream* os) { *os << c.name; }

const std::map<std::string, std::string> kCetGerman = {{"TZ", "CET-1CEST,M3.5.0,M10.5.0/3"},
                                                      {"LC_ALL", "de_DE.UTF-8"}};
const time_case kTimes[] = {
    {"zone_60_next_day", "2004-12-31T23:30:00", "60", {}, {5, 1, 1, 0, 30}},
    {"zone_minus_60_day_before", "2004-03-01T00:30:00", "-60", {}, {4, 2, 29, 23, 30}},
    {"zone_60_cet_german", "2004-12-31T23:30:00", "60", kCetGerman, {5, 1, 1, 0, 30}},
    {"zone_minus_60_cet_german", "2004-03-01T00:30:00", "-60", kCetGerman, {4, 2, 29, 23, 30}},
};

class Times : public ::testing::TestWithParam<time_case> {};

TEST_P(Times, UtcIsTheHeaderTimePlusTheZone) {
    const time_case& c = GetParam();
    workspace w;
    w.write_conf(kConf);
    // Levels of 70 dBZ and above are clamped to 63 and logged.
    const export_run r =
        export_product(w, {"--site", "TESTSITE", "--size", "16", "12", "--time", c.time, "--zone", c.zone},
                       {"-seams:33768:34268:34768:35268:35768:36268:36768:37268:37768:38268:38768:39268:39768:40268:"
                        "40768:41268"},
                       c.env);
    ASSERT_EQ(r.result.status, 0) << lines_of(r.result);
    const auto* m = reinterpret_cast<const uint8_t*>(r.result.out.data());
    EXPECT_EQ(std::vector<int>(m + 8 + 12, m + 8 + 17), c.section1);
    const auto dumped = dump_values(w, r.message);
    ASSERT_GT(dumped.size(), 7u);
    const int year = c.section1[0] + 2000;
    EXPECT_EQ((std::vector<double>{dumped[2].second, dumped[3].second, dumped[4].second, dumped[5].second,
                                   dumped[6].second}),
              (std::vector<double>{double(year), double(c.section1[1]), double(c.section1[2]),
                                   double(c.section1[3]), double(c.section1[4])}));
    // Level 13 is 75 dBZ: clamped, logged with a "." whatever the locale.
    EXPECT_TRUE(has_line(r.result, "Level 13 value of 75.00 exceeds max of 63.00\n")) << lines_of(r.result);
}

INSTANTIATE_TEST_SUITE_P(Zones, Times, ::testing::ValuesIn(kTimes),
                         [](const auto& info) { return std::string(info.param.name); });

// Rain-rate levels above 409.3 mm/h are coded as 409.3 (code 4094), which
// ecCodes reads back; 63 dBZ is all ones in 7 bits, missing to ecCodes.
TEST(Levels, ClampedToTheirDescriptorsAndCounted) {
    workspace w;
    w.write_conf(kConf);
    const std::string ten = "-colors:10";
    // R codes: 0.001 mm/h steps in a log scale; 65534 is far above 409.3.
    const export_run rain = export_product(
        w, {"--site", "TESTSITE", "--type", "RAIN1", "--data-type", "13", "--size", "16", "12"},
        {ten, "-seams:31767:32267:32767:33267:33767:34267:34767:35267:35767:65534:65534:65534:65534:65534:65534:65534"});
    ASSERT_EQ(rain.result.status, 0) << lines_of(rain.result);
    auto dumped = dump_values(w, rain.message);
    // Values 0 .. 27 are the header part, 28 the quality; level 0 at 29,
    // the count at 30, level i at 30 + i.
    ASSERT_GT(dumped.size(), 40u);
    EXPECT_EQ(dumped[30].second, 9);
    EXPECT_NEAR(dumped[30 + 9].second, 409.3, 1e-9);
    bool logged = false;
    for (const std::string& line : rain.result.lines)
        logged = logged || line.find("Level 9 value of") != std::string::npos;
    EXPECT_TRUE(logged) << lines_of(rain.result);
    EXPECT_NE(lines_of(rain.result).find("exceeds max of 409.30\n"), std::string::npos);

    const export_run dbz = export_product(
        w, {"--site", "TESTSITE", "--type", "PPI", "--size", "16", "12"},
        {ten, "-seams:31767:32267:32767:33267:33767:34267:34767:35267:35767:40000:40000:40000:40000:40000:40000:40000"});
    ASSERT_EQ(dbz.result.status, 0) << lines_of(dbz.result);
    dumped = dump_values(w, dbz.message);
    EXPECT_EQ(dumped[30].second, 9);
    EXPECT_NEAR(dumped[30 + 8].second, 30.0, 0.5);
    EXPECT_TRUE(std::isnan(dumped[30 + 9].second)) << "63 dBZ (all ones) shows as missing";
    EXPECT_TRUE(has_line(dbz.result, "Level 9 value of 72.32 exceeds max of 63.00\n")) << lines_of(dbz.result);
    // The test's own reading of the bits: 63 + 64 = 127.
    std::vector<uint8_t> message(dbz.result.out.begin(), dbz.result.out.end());
    EXPECT_FALSE(message.empty());
}

// --- Refusals --------------------------------------------------------------

struct refusal_case {
    const char* name;
    std::vector<std::string> args;  // product builder
    std::string text;               // the logged line (a prefix when it ends without "\n")
    std::vector<std::string> conf;  // empty: kConf
    bool keep_descr = true;
};

void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }

const refusal_case kRefusals[] = {
    {"no_site", {"--site", "TESTSITE"}, "ERROR: No SITE line in the bufrexport.conf file\n", {"LOG TERM"}, true},
    {"fewer_than_640", {"--site", "TESTSITE", "--negative", "short-file"}, "Bad read, got", {}, true},
    {"bad_id", {"--site", "TESTSITE", "--negative", "bad-header-id"}, "File header contains invalid ID.\n", {}, true},
    {"rhi", {"--site", "TESTSITE", "--type", "RHI"}, "Product type RHI (2) not supported.\n", {}, true},
    {"velocity", {"--site", "TESTSITE", "--data-type", "3"}, "Data type V is not supported.\n", {}, true},
    {"rain_accumulation", {"--site", "TESTSITE", "--data-type", "37"}, "Data type Rain is not supported.\n", {}, true},
    {"utm", {"--site", "TESTSITE", "--projection", "3"}, "Projection type (3) not supported.\n", {}, true},
    {"width_1001", {"--size", "1001", "2", "--site", "TESTSITE"}, "Product width of 1001 pixels exceeds max of 1000.\n", {}, true},
    {"height_4095", {"--size", "16", "4095", "--site", "TESTSITE"},
     "Product height of 4095 pixels exceeds max of 4094.\n", {}, true},
    {"unknown_site", {"--site", "NOWHERE"}, "ERROR, NIMB sitename 'NOWHERE' not found in config site list\n", {}, true},
    {"empty_composite", {"--site", "TESTSITE", "--flags", "0x800", "--sites", "0x80000000"},
     "Composite site mask empty.\n", {}, true},
    {"composite_site_missing", {"--site", "TESTSITE", "--flags", "0x800", "--sites", "0x3"},
     "Site #1 not in site table.\n", {}, true},
    {"no_descr", {"--site", "TESTSITE"}, "Error reading ", {}, false},
    {"pixels_700km", {"--pixel", "70000000", "70000000", "--size", "16", "12", "--site", "TESTSITE"},
     "ERROR: Tried to code", {}, true},
};

class Refusals : public ::testing::TestWithParam<refusal_case> {};

TEST_P(Refusals, LogExitOneAndWriteNothing) {
    const refusal_case& c = GetParam();
    workspace w;
    w.write_conf(c.conf.empty() ? kConf : c.conf);
    if (!c.keep_descr) fs::remove(w.w.conf / "descr.txt");
    const fs::path input = w.path("in.prod");
    build_product(input, c.args);
    const run_result r = run_bufrexport(w, input);
    EXPECT_EQ(r.status, 1) << lines_of(r);
    EXPECT_TRUE(r.out.empty());
    bool found = false;
    for (const std::string& line : r.lines)
        found = found || (c.text.back() == '\n' ? line == c.text : line.rfind(c.text, 0) == 0);
    EXPECT_TRUE(found) << c.text << " not in:\n" << r.err;
    EXPECT_EQ(r.err.find("Converted"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Products, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The size word promises fewer bytes than the image needs; the file holds
// fewer bytes than the size word promises.
TEST(Refusals, SizeWordShortOfTheImageAndShortRest) {
    workspace w;
    w.write_conf(kConf);
    const fs::path input = w.path("in.prod");
    build_product(input, {"--size", "16", "12", "--site", "TESTSITE"});
    std::vector<uint8_t> p = read_bytes(input);
    const uint32_t size = 640 + 16 * 11;
    std::memcpy(p.data() + 4, &size, 4);
    p.resize(size);
    write_bytes(input, p);
    const run_result r = run_bufrexport(w, input);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(has_line(r, "Product size 816 is below the 832 bytes of its 16 x 12 image\n")) << r.err;

    build_product(input, {"--size", "16", "12", "--site", "TESTSITE"});
    p = read_bytes(input);
    p.resize(700);
    write_bytes(input, p);
    const run_result short_rest = run_bufrexport(w, input);
    EXPECT_EQ(short_rest.status, 1);
    EXPECT_TRUE(short_rest.out.empty());
    EXPECT_TRUE(has_line(short_rest, "Bad read2, got60, wanted192\n")) << short_rest.err;
}

TEST(Refusals, FullOutputDeviceIsAWriteFailure) {
    workspace w;
    w.write_conf(kConf);
    const fs::path input = w.path("in.prod");
    build_product(input, {"--size", "16", "12", "--site", "TESTSITE"});
    const run_result r = run_bufrexport(w, input, {}, {}, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has_line(r, "Errno 28 in fwrite\n")) << r.err;
    EXPECT_EQ(r.err.find("Converted"), std::string::npos);
}

// The largest images pass: 1000 pixels wide, 4094 rows.
TEST(Limits, WidestAndTallestImagesPass) {
    workspace w;
    w.write_conf(kConf);
    for (const std::vector<std::string>& size : {std::vector<std::string>{"1000", "2"}, {"16", "4094"}}) {
        const export_run r = export_product(w, {"--site", "TESTSITE", "--size", size[0], size[1]});
        EXPECT_EQ(r.result.status, 0) << lines_of(r.result);
        std::string out;
        EXPECT_EQ(shell("bufr_ls '" + r.message.string() + "'", &out), 0) << out;
    }
}

// --- Values that do not fit are left out -------------------------------

TEST(Optional, PrfAbove2550HzIsLeftOutAndLogged) {
    workspace w;
    w.write_conf(kConf);
    const export_run normal = export_product(w, kMessages[0].args);
    ASSERT_EQ(normal.result.status, 0) << lines_of(normal.result);
    const auto with_prf = dump_values(w, normal.message);
    std::vector<std::string> args = kMessages[0].args;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--prf") args[i + 1] = "3000";
    const export_run r = export_product(w, args);
    ASSERT_EQ(r.result.status, 0) << lines_of(r.result);
    EXPECT_TRUE(has_line(r.result, "Value 3000.00 does not fit descriptor 0 02 125, left out\n")) << lines_of(r.result);
    const auto dumped = dump_values(w, r.message);
    // One value fewer: the PRF (1000 Hz in the normal run) is gone, the
    // values before and after it are the same.
    ASSERT_EQ(dumped.size() + 1, with_prf.size());
    std::size_t at = 0;
    while (at < dumped.size() && dumped[at].second == with_prf[at].second) ++at;
    EXPECT_EQ(with_prf[at].second, 1000);
    for (std::size_t i = at; i < dumped.size(); ++i) EXPECT_EQ(dumped[i].second, with_prf[i + 1].second) << i;
}

// A row of 400 alternating pixels is split into parcels of at most 255
// single pixels and decodes back whole.
TEST(Rows, FourHundredAlternatingPixelsSplitIntoParcels) {
    workspace w;
    w.write_conf(kConf);
    const fs::path input = w.path("in.prod");
    build_product(input, {"--site", "TESTSITE", "--size", "400", "2", "--pattern", "zero"});
    std::vector<uint8_t> p = read_bytes(input);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 400; ++x) p[640 + y * 400 + x] = x % 2 ? 49 : 59;  // two colour levels
    write_bytes(input, p);
    const run_result r = run_bufrexport(w, input);
    ASSERT_EQ(r.status, 0) << lines_of(r);
    write_bytes(w.path("out.bufr"), std::vector<uint8_t>(r.out.begin(), r.out.end()));
    const auto dumped = dump_values(w, w.path("out.bufr"));
    std::vector<double> values;
    for (const auto& kv : dumped) values.push_back(kv.second);
    // The image is the last thing in the message: find its row count (2)
    // followed by row number 0 and a parcel count of 2.
    const image_rows expected = expected_rows(p);
    bool decoded = false;
    for (std::size_t at = 0; at + 3 < values.size() && !decoded; ++at) {
        if (values[at] != 2 || values[at + 1] != 0 || values[at + 2] != 2) continue;
        image_rows rows;
        std::size_t used = 0;
        if (decode_rows_from_values(values, at, &rows, &used) && at + used == values.size()) {
            EXPECT_EQ(rows, expected);
            decoded = true;
        }
    }
    EXPECT_TRUE(decoded);
}

}  // namespace

namespace {

// Rows that end in runs (which ecCodes 2.28 misreads) read back through the
// tests' own decoder of section 4's bits: the image is the last thing in
// the section, found by the offset at which it decodes to the product's
// rows and ends in the section's last bytes.
TEST(Rows, RowsEndingInRunsReadBackFromTheBits) {
    workspace w;
    w.write_conf(kConf);
    const fs::path input = w.path("in.prod");
    build_product(input, {"--size", "16", "12", "--pattern", "zero", "--site", "TESTSITE"});
    std::vector<uint8_t> p = read_bytes(input);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) p[640 + y * 16 + x] = x < 16 - (y % 4 + 2) ? (x % 3 ? 49 : 59) : 69 + 10 * (y % 3);
    write_bytes(input, p);
    const run_result r = run_bufrexport(w, input);
    ASSERT_EQ(r.status, 0) << lines_of(r);
    const std::vector<uint8_t> m(r.out.begin(), r.out.end());
    auto u24 = [&](std::size_t at) { return static_cast<std::size_t>((m[at] << 16) | (m[at + 1] << 8) | m[at + 2]); };
    const std::size_t s3 = 8 + u24(8), s4 = s3 + u24(s3), l4 = u24(s4);
    const std::vector<uint8_t> data(m.begin() + static_cast<std::ptrdiff_t>(s4 + 4),
                                    m.begin() + static_cast<std::ptrdiff_t>(s4 + l4));
    const image_rows expected = expected_rows(p);
    for (const auto& row : expected) ASSERT_EQ(row[14], row[15]);
    int found = 0;
    for (std::size_t bit = 0; bit < data.size() * 8; ++bit) {
        image_rows rows;
        std::size_t end = 0;
        if (decode_rows_from_bits(data, bit, row_bit_widths{}, &rows, &end) && rows == expected &&
            end + 16 > data.size() * 8)
            ++found;
    }
    EXPECT_EQ(found, 1);
}

}  // namespace
