// gribexport end to end: products from the test builder, messages read back
// by ecCodes (grib_dump, grib_ls, grib_get_data).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "grib_run.h"
#include "product/geometry.h"
#include "product/product_records.h"
#include "support/le_bytes.h"

namespace {

using namespace gribrun;

// Each TABLE2 line gives parameter number, scale, then decimal and binary scale factors, matching
// the dsf and bsf of kCases; the ID lines set the centre, process and subcentre read back from
// every message.
const std::vector<std::string> kConf = {
    "LOG TERM",
    "ID CENTER 98",
    "ID PROCESS 5",
    "ID SUBCENTER 3",
    "TABLE2 DBZ 211 1.0 1 0",
    "TABLE2 HEIGHT 212 1.0 0 -3",
    "TABLE2 RAINACC 61 1.0 1 0",
    "TABLE2 RAINRATE 59 1.0 2 0",
};

// ---- The test's own reading of the data codes --------------------------

double accumulation(uint16_t code) {
    // 0xFFFF returns 2^32 - 1 without decoding; missing() filters that code out before physical is
    // used.
    if (code == 0xFFFF) return 4294967295.0;
    // The top 4 bits are an exponent and the low 12 a mantissa. Exponent 0 gives m; otherwise the
    // value is (4096 + m) * 2^(e-1). So 0x0FFF is 4095, 0x1000 is 4096, and 0x3039 is 4153 * 4 =
    // 16612.
    const int e = code >> 12;
    const double m = code & 0xFFF;
    return e == 0 ? m : std::ldexp(4096.0 + m, e - 1);
}

double physical(int data_type, uint16_t code) {
    // Mirrors the code-to-value rule of each data type; an unlisted type fails the test and
    // returns 0.
    switch (data_type) {
        case 2: return code / 2.0 - 32.0;                                  // dBZ
        case 32: return code / 10.0 - 0.1;                                 // height, km
        case 37: return accumulation(code) / 1000.0;                       // rainfall, mm
        // Rain rate takes one from the decoded accumulation and truncates to an integer before
        // dividing.
        case 13: return static_cast<uint32_t>(accumulation(code) - 1) / 10000.0;  // rain rate, mm/h
    }
    ADD_FAILURE() << "no rule for data type " << data_type;
    return 0.0;
}

bool missing(int data_type, uint16_t code, bool wide) {
    // 16-bit types mark missing with 0xFFFF only; 8-bit types use 255, and height (32) also uses
    // 254.
    if (wide) return code == 0xFFFF;
    return code == 255 || (data_type == 32 && code == 254);
}

// ---- ecCodes output ---------------------------------------------------------

std::map<std::string, std::string> grib_keys(const fs::path& file, const std::string& keys) {
    std::string out;
    // grib_ls -p prints the file name, a line of key names and a line of values. Names and values
    // are paired word by word, and keys asked for with a :i suffix are looked up by their bare
    // name.
    EXPECT_EQ(shell("grib_ls -p " + keys + " '" + file.string() + "'", &out), 0) << out;
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);  // file name
    std::getline(lines, line);  // key names
    std::istringstream names(line);
    std::getline(lines, line);  // values
    std::istringstream values(line);
    std::map<std::string, std::string> result;
    std::string name, value;
    while (names >> name && values >> value) result[name] = value;
    return result;
}

struct grid_value {
    double lat, lon;
    bool missing;
    double value;
};

std::vector<grid_value> grib_data(const fs::path& file) {
    std::string out;
    // -m MISSING prints missing points as the word MISSING, and -F '%.10g' keeps enough digits to
    // compare within a fraction of a step. Lines that do not parse as three fields are skipped;
    // points keep the tool's order, which callers index as j * nx + i.
    EXPECT_EQ(shell("grib_get_data -m MISSING -F '%.10g' '" + file.string() + "'", &out), 0);
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);  // "Latitude Longitude Value"
    std::vector<grid_value> result;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        grid_value g{};
        std::string v;
        if (!(fields >> g.lat >> g.lon >> v)) continue;
        g.missing = v == "MISSING";
        if (!g.missing) g.value = std::stod(v);
        result.push_back(g);
    }
    return result;
}

// ---- Cases ------------------------------------------------------------------

struct message_case {
    const char* name;
    std::vector<std::string> args;  // product_builder arguments
    std::vector<std::pair<int, uint16_t>> set_codes;  // pixel index, code written into the image
    // false skips the check that each grid point falls on a pixel corner; space view is checked by
    // SpaceViewReferenceRow instead.
    bool check_positions;
    double scale;  // TABLE2 scale of the data type
    // Expected decimal and binary scale factors; they must match the kConf TABLE2 line for the
    // case's data type.
    int dsf;
    int bsf;
};

// The cases cover data types 2, 32, 37 and 13, four projections, both hemispheres, pixels 1 km by
// 2 km, and images with and without forced missing or no-echo pixels.
const message_case kCases[] = {
    {"cappi_mercator_dbz",
     {"--type", "CAPPI", "--data-type", "2", "--projection", "MERCATOR", "--size", "120", "80", "--pixel", "200000",
      "200000", "--lat", "60", "--lon", "25", "--proj-lat", "0", "--proj-lon", "25", "--info", "height=1549",
      "--pattern", "random:11"},
     {{0, 255}, {5, 255}, {7, 0}},
     true, 1.0, 1, 0},
    {"tops_polstereo_height",
     {"--type", "TOPS", "--data-type", "32", "--projection", "POLSTEREO", "--size", "100", "100", "--pixel",
      "150000", "150000", "--lat", "62", "--lon", "25", "--proj-lon", "10", "--pattern", "random:12"},
     {{1, 254}, {2, 255}},
     true, 1.0, 0, -3},
    {"rain1_edc",
     {"--type", "RAIN1", "--data-type", "37", "--projection", "EDC", "--size", "90", "60", "--pixel", "300000",
      "300000", "--lat", "50", "--lon", "10", "--proj-lon", "10", "--pattern", "random:13"},
     {{0, 0xFFFF}, {1, 0}, {100, 0xFFFF}},
     true, 1.0, 1, 0},
    {"rain1_edc_south",
     {"--type", "RAIN1", "--data-type", "37", "--projection", "EDC", "--size", "90", "60", "--pixel", "300000",
      "300000", "--lat", "-35", "--lon", "150", "--proj-lon", "150", "--pattern", "random:14"},
     {{3, 0xFFFF}},
     true, 1.0, 1, 0},
    {"rainn_6h_mercator",
     {"--type", "RAINN", "--data-type", "37", "--projection", "MERCATOR", "--size", "50", "40", "--pixel", "100000",
      "100000", "--lat", "45", "--lon", "-5", "--proj-lon", "-5", "--info", "span_hours=6", "--count", "4",
      "--pattern", "rows"},
     {},
     true, 1.0, 1, 0},
    {"user_no_missing",
     {"--type", "USER", "--data-type", "2", "--projection", "EDC", "--size", "30", "20", "--pixel", "200000",
      "200000", "--lat", "10", "--lon", "20", "--proj-lon", "20", "--pattern", "rows"},
     {},
     true, 1.0, 1, 0},
    {"sri_polstereo_rate",
     {"--type", "SRI", "--data-type", "13", "--projection", "POLSTEREO", "--size", "40", "40", "--pixel", "200000",
      "200000", "--lat", "55", "--lon", "15", "--proj-lon", "15", "--pattern", "random:15"},
     {{0, 0xFFFF}},
     true, 1.0, 2, 0},
    {"mercator_1km_by_2km",
     {"--type", "CAPPI", "--data-type", "2", "--projection", "MERCATOR", "--size", "200", "100", "--pixel", "100000",
      "200000", "--lat", "60", "--lon", "25", "--proj-lon", "25", "--pattern", "random:16"},
     {},
     true, 1.0, 1, 0},
    {"polstereo_1km_by_2km",
     {"--type", "CAPPI", "--data-type", "2", "--projection", "POLSTEREO", "--size", "200", "100", "--pixel",
      "100000", "200000", "--lat", "60", "--lon", "25", "--proj-lon", "0", "--pattern", "random:17"},
     {},
     true, 1.0, 1, 0},
    {"mercator_600km",
     {"--type", "CAPPI", "--data-type", "2", "--projection", "MERCATOR", "--size", "200", "200", "--pixel", "300000",
      "300000", "--lat", "60", "--lon", "25", "--proj-lon", "25", "--pattern", "random:18"},
     {},
     true, 1.0, 1, 0},
    {"perspective_equator",
     {"--type", "CAPPI", "--data-type", "2", "--projection", "PERSPECTIVE", "--size", "100", "100", "--pixel",
      "400000", "400000", "--lat", "0", "--lon", "25", "--proj-lat", "0", "--proj-lon", "25", "--pattern",
      "random:19"},
     {{0, 255}},
     false, 1.0, 1, 0},
};

// Lets gtest print a case by its name.
void PrintTo(const message_case& c, std::ostream* os) { *os << c.name; }

class Messages : public testing::TestWithParam<message_case> {};

TEST_P(Messages, DecodeAsWritten) {
    const message_case& c = GetParam();
    workspace w;
    w.write_conf(kConf);
    const fs::path input = w.path("in.prod");
    build_product(input, c.args);
    std::vector<uint8_t> product = read_bytes(input);
    const auto header = le::object_from<product_header>(product);
    const int data_type = header.config.data_type;
    // Types 13 and 37 are 16-bit little-endian, two bytes per pixel after the 640-byte header; the
    // others use one byte.
    const bool wide = data_type == 13 || data_type == 37;
    for (const auto& [index, code] : c.set_codes) {
        if (wide) {
            le::put_u16(product, 640 + static_cast<std::size_t>(index) * 2, code);
        } else {
            product[640 + static_cast<std::size_t>(index)] = static_cast<uint8_t>(code);
        }
    }
    // The edited pixels must reach the file before gribexport reads it.
    write_bytes(input, product);

    const run_result r = run_gribexport(w, input);
    ASSERT_EQ(r.status, 0) << r.err;
    std::ostringstream closing;
    char date[32];
    // The date reads HH:MM:SS, the day padded to two places, a month name (given as JUN here) and
    // a four-digit year.
    std::snprintf(date, sizeof date, "%02d:%02d:%02d %2d %s %04d", header.config.data_time.isec / 3600,
                  header.config.data_time.isec / 60 % 60, header.config.data_time.isec % 60,
                  header.config.data_time.iday, "JUN", header.config.data_time.iyear);
    // args[1] is the value of --type.
    const std::string product_type_name = c.args[1];
    const std::string closing_line = "Converted " + product_type_name + " product: TEST, Date: " + date + "\n";
    ASSERT_GE(r.err.size(), closing_line.size());
    // The closing line must be the last text on stderr.
    EXPECT_EQ(r.err.substr(r.err.size() - closing_line.size()), closing_line) << r.err;
    const fs::path message = w.path("out.grib");

    std::string dump;
    // grib_dump must decode the whole message; its text is used only to see whether section 3 is
    // present.
    ASSERT_EQ(shell("grib_dump -O '" + message.string() + "' 2>&1", &dump), 0) << dump;

    const int nx = header.config.size_x;
    const int ny = header.config.size_y;
    int missing_count = 0;
    // Missing pixels are counted from the edited product by the same rule. The flags, the presence
    // of a bit map and numberOfMissing must all agree with this count: flags 192 with a bit map,
    // 128 without.
    for (int i = 0; i < nx * ny; ++i) {
        const uint16_t code = wide ? le::get_u16(product, 640 + static_cast<std::size_t>(i) * 2) : product[640 + i];
        if (missing(data_type, code, wide)) ++missing_count;
    }
    auto keys = grib_keys(message, "section1Flags,bitsPerValue,referenceValue,binaryScaleFactor,decimalScaleFactor,"
                                   "numberOfMissing,Ni,Nj,centre:i,subCentre:i,generatingProcessIdentifier:i");
    EXPECT_EQ(keys["section1Flags"], missing_count > 0 ? "192" : "128");
    EXPECT_EQ(dump.find("SECTION_3") != std::string::npos, missing_count > 0);
    EXPECT_EQ(std::stoi(keys["numberOfMissing"]), missing_count);
    EXPECT_EQ(keys["binaryScaleFactor"], std::to_string(c.bsf));
    EXPECT_EQ(keys["decimalScaleFactor"], std::to_string(c.dsf));
    EXPECT_EQ(keys["centre"], "98");
    EXPECT_EQ(keys["subCentre"], "3");
    EXPECT_EQ(keys["generatingProcessIdentifier"], "5");
    const int bits = std::stoi(keys["bitsPerValue"]);
    const double reference = std::stod(keys["referenceValue"]);
    // One packed step in physical units is 2^E / 10^D: 0.1 for dBZ (D 1, E 0) and 0.125 for height
    // (D 0, E -3).
    const double step = std::ldexp(1.0, c.bsf) / std::pow(10.0, c.dsf);
    // No echo packs as the all-ones word 2^bits - 1, so it decodes as (R + (2^bits - 1) 2^E) /
    // 10^D.
    const double no_echo = (reference + (std::ldexp(1.0, bits) - 1) * std::ldexp(1.0, c.bsf)) / std::pow(10.0, c.dsf);

    const std::vector<grid_value> grid = grib_data(message);
    ASSERT_EQ(grid.size(), static_cast<std::size_t>(nx * ny));
    for (int i = 0; i < nx * ny; ++i) {
        const uint16_t code = wide ? le::get_u16(product, 640 + static_cast<std::size_t>(i) * 2) : product[640 + i];
        const grid_value& g = grid[static_cast<std::size_t>(i)];
        if (missing(data_type, code, wide)) {
            ASSERT_TRUE(g.missing) << "pixel " << i;
            continue;
        }
        ASSERT_FALSE(g.missing) << "pixel " << i;
        const double expected = code == 0 ? no_echo : physical(data_type, code) * c.scale;
        // The tolerance is one step with a little slack, plus a millionth of the value for
        // rounding in the printed digits.
        ASSERT_NEAR(g.value, expected, step * 1.0001 + std::fabs(expected) * 1e-6) << "pixel " << i << " code " << code;
    }

    if (!c.check_positions) return;
    // Every grid point (i, j) is the south-west corner of pixel (i, j).
    projection_params params{};
    product_geometry geometry{};
    ASSERT_EQ(geometry_from_header(params, geometry, header, nullptr), STATUS_OK);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const grid_value& g = grid[static_cast<std::size_t>(j * nx + i)];
            const geo_point point{g.lat * M_PI / 180.0, g.lon * M_PI / 180.0, 0};
            map_point pixel{};
            char visible = 0;
            ASSERT_EQ(mpj_latlon_to_pixel(params, geometry, point, pixel, visible), STATUS_OK);
            ASSERT_NEAR(pixel.x, i, 0.25) << "point " << i << "," << j;
            ASSERT_NEAR(pixel.y, j, 0.25) << "point " << i << "," << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Gribexport, Messages, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<message_case>& info) { return std::string(info.param.name); });

// Space view: decoders place the grid from the sub-satellite point; along
// its row the longitudes meet the library's pixel centres within a pixel.
TEST(Gribexport, SpaceViewReferenceRow) {
    workspace w;
    w.write_conf(kConf);
    const fs::path input = w.path("in.prod");
    build_product(input, {"--type", "CAPPI", "--data-type", "2", "--projection", "PERSPECTIVE", "--size", "100", "100",
                          "--pixel", "400000", "400000", "--lat", "0", "--lon", "25", "--proj-lat", "0", "--proj-lon",
                          "25", "--pattern", "rows"});
    const run_result r = run_gribexport(w, input);
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path message = w.path("out.grib");
    auto keys = grib_keys(message, "dataRepresentationType,XpInGridLengths,YpInGridLengths,dx,dy,Nr");
    // 90 is the GRIB1 space-view grid; Xp and Yp at 50 put the sub-satellite point mid-grid in the
    // 100 x 100 image, and square pixels make dx equal dy.
    EXPECT_EQ(keys["dataRepresentationType"], "90");
    EXPECT_EQ(keys["XpInGridLengths"], "50");
    EXPECT_EQ(keys["YpInGridLengths"], "50");
    EXPECT_EQ(keys["Nr"], "6609297");
    EXPECT_EQ(keys["dx"], keys["dy"]);

    const auto header = le::object_from<product_header>(read_bytes(input));
    projection_params params{};
    product_geometry geometry{};
    ASSERT_EQ(geometry_from_header(params, geometry, header, nullptr), STATUS_OK);
    const std::vector<grid_value> grid = grib_data(message);
    ASSERT_EQ(grid.size(), 10000u);
    // Row 50 is the row at Yp. Each decoded longitude there must lie within one pixel width of the
    // library's pixel centre, with the width taken from the next centre east.
    const int row = 50;
    for (int i = 0; i < 100; ++i) {
        const grid_value& g = grid[static_cast<std::size_t>(row * 100 + i)];
        geo_point centre{};
        ASSERT_EQ(mpj_pixel_to_latlon(params, geometry, map_point{i + 0.5, row + 0.5}, centre), STATUS_OK);
        geo_point next{};
        ASSERT_EQ(mpj_pixel_to_latlon(params, geometry, map_point{i + 1.5, row + 0.5}, next), STATUS_OK);
        const double pixel_degrees = (next.lon - centre.lon) * 180.0 / M_PI;
        EXPECT_NEAR(g.lon, centre.lon * 180.0 / M_PI, pixel_degrees) << i;
    }
}

}  // namespace
