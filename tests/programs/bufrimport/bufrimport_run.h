// bufrimport's tests: runs of the program through the shared program runner,
// and a message builder of their own, written from the BUFR edition 2
// layout and the element codings as a descr.txt states them (scale,
// reference, width), so that a test can leave out, repeat or spoil any
// element of an otherwise valid message.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bufr_run.h"
#include "product/product_records.h"

namespace importrun {

namespace fs = std::filesystem;
using progrun::run_result;

// bufrrun's workspace (conf/ with the shipped descr.txt and an ecCodes
// overlay) with bufrimport's configuration file.
struct workspace : bufrrun::workspace {
    fs::path output() const { return path("out.prod"); }
    void write_import_conf(const std::vector<std::string>& lines) const;
    void write_export_conf(const std::vector<std::string>& lines) const { write_conf(lines); }
};

// bufrimport with "-ip:<input>" and "-op:<output>" (either left out when
// empty), more arguments after them, and env entries as progrun::environment
// takes them; with a shell prefix ("ulimit ...; ") through a shell line.
run_result run_bufrimport(const workspace& w, const fs::path& input, const fs::path& output,
                          const std::map<std::string, std::optional<std::string>>& env = {},
                          const std::vector<std::string>& more = {}, const std::string& shell_prefix = "");

bool has_line(const run_result& r, const std::string& text);

// The SITE lines of the tests: 2 974 TESTSITE (site 0, CET), 2 975 OTHER
// (site 3, 60 minutes west), 6 240 FAR (site 5, UTC).
inline const std::vector<std::string> kSites = {
    "SITE 2 974 TESTSITE 0 -60 60.0 25.0",
    "SITE 2 975 OTHER 3 60 61.0 26.0",
    "SITE 6 240 FAR 5 0 45.0 10.0",
};
std::vector<std::string> with_sites(std::vector<std::string> lines);
// Configurations placing by one position or by the corners, sites by WMO numbers.
inline const std::vector<std::string> kCenterConf = {"LOG TERM", "SITE_SOURCE STATION", "BUFR_LOCATION CENTER"};
inline const std::vector<std::string> kCornerConf = {"LOG TERM", "SITE_SOURCE STATION", "BUFR_LOCATION CORNERS"};

const product_header& header_of(const std::vector<uint8_t>& product);

// The level table a product's codes must follow: 0 for colour 0, the code
// of the midpoint of levels i - 1 and i for colour i, one level step past
// the last midpoint for colour n, the largest code above.
std::vector<uint16_t> level_table(const std::vector<double>& levels, const product_header& out);
std::string lines_of(const run_result& r);

// Element codings of a descr.txt: (f, x, y) -> scale, reference, width.
struct coding {
    int scale = 0;
    double reference = 0;
    int width = 0;
};
std::map<std::tuple<int, int, int>, coding> read_codings(const fs::path& descr);

// Sections 3 and 4 built field by field.
struct section_builder {
    const std::map<std::tuple<int, int, int>, coding>* codings = nullptr;
    std::vector<std::tuple<int, int, int>> descriptors;
    std::vector<std::pair<uint64_t, int>> fields;  // code, bits

    // A descriptor of section 3 (its values are added separately).
    void descriptor(int f, int x, int y) { descriptors.emplace_back(f, x, y); }
    // A value coded as the element's coding says (no descriptor added).
    void value(int f, int x, int y, double v);
    // A descriptor and its value.
    void element(int f, int x, int y, double v) {
        descriptor(f, x, y);
        value(f, x, y, v);
    }
    void bits(uint64_t code, int width) { fields.emplace_back(code, width); }
    // 3 21 192 (depth 4) or 3 21 193 (depth 8) and the rows, sent in the
    // given order, each as one parcel of single pixels (rows of at most
    // 255 pixels).  row_count overrides the row count sent.
    void image(const std::vector<std::vector<uint8_t>>& rows, int depth, std::optional<int> row_count = {});

    std::vector<uint8_t> section3() const;
    std::vector<uint8_t> section4() const;
};

// What a fixture message holds; every item can be left out.
struct fixture {
    std::optional<std::pair<int, int>> wmo = std::make_pair(2, 974);
    std::optional<int> year = 2004, month = 3, day = 7, hour = 5, minute = 9;
    std::vector<std::pair<double, double>> corners;  // (lat, lon) degrees, in message order
    std::optional<std::pair<double, double>> centre;  // (lat, lon) sent as one position
    std::optional<double> x_pixel_m = 1000, y_pixel_m = 1000;
    std::optional<int> x_pixels = 16, y_pixels = 16;
    std::optional<int> projection = 4;
    std::optional<std::pair<double, double>> reference = std::make_pair(60.0, 25.0);  // (lat, lon)
    std::optional<int> picture_type = 0;
    int level_element = 1;
    std::vector<double> levels = {10, 20, 30};
    std::vector<std::pair<int, double>> extra_levels;     // (element Y, value) after the levels
    std::vector<std::pair<int, int>> composite;           // (block, station) through 3 21 250
    std::vector<std::pair<std::tuple<int, int, int>, double>> optional_values;
    std::optional<std::vector<std::vector<uint8_t>>> rows;  // default: 16 rows of 16, pixel (x + y) % 4
    bool image = true;
    int depth = 8;
    // Elements after the image: ((f, x, y), value).
    std::vector<std::pair<std::tuple<int, int, int>, double>> trailer;
    std::optional<int> row_count;
};

// The corners of a 16 x 16 AED image of 1 km pixels at 60 N 25 E, in the
// order bufrexport writes them (north-west, north-east, south-east,
// south-west).
std::vector<std::pair<double, double>> square_corners();

std::vector<uint8_t> build_message(const workspace& w, const fixture& f);

}  // namespace importrun
