/*
 * Builds and runs bufrimport test cases: it writes the program's configuration, starts the program
 * with input, output, environment and extra arguments, and searches its captured output lines. It
 * also encodes fixture BUFR messages. read_codings loads each element's scale, reference and width
 * from descr.txt, section_builder turns values into bit fields with those codings, and pack turns
 * the fields into sections 3 and 4 for wrap_bufr_message. level_table gives the codes a test
 * expects in the product header's value coding.
 */
#include "bufrimport_run.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "product/value_coding.h"
#include "support/bufr_message.h"

namespace importrun {

void workspace::write_import_conf(const std::vector<std::string>& lines) const {
    progrun::write_conf(w, "bufrimport.conf", lines);
}

run_result run_bufrimport(const workspace& w, const fs::path& input, const fs::path& output,
                          const std::map<std::string, std::optional<std::string>>& env,
                          const std::vector<std::string>& more, const std::string& shell_prefix) {
    progrun::run_spec spec;
    spec.program = BUFRIMPORT_PROG;
    // With a prefix, the shell runs the prefix and then execs the program, which it receives as
    // $0; the arguments added below become "$@" and reach the program unchanged.
    if (!shell_prefix.empty()) {
        spec.program = "/bin/sh";
        spec.args = {"-c", shell_prefix + "exec \"$0\" \"$@\"", BUFRIMPORT_PROG};
    }
    if (!input.empty()) spec.args.push_back("-ip:" + input.string());
    if (!output.empty()) spec.args.push_back("-op:" + output.string());
    spec.args.insert(spec.args.end(), more.begin(), more.end());
    spec.env = progrun::environment(w.w, env);
    return progrun::run(spec);
}

// The match must be exact: no substring or whitespace-trimmed match.
bool has_line(const run_result& r, const std::string& text) {
    for (const std::string& line : r.lines)
        if (line == text) return true;
    return false;
}

// Joins the lines with no separator and appends the raw output, for use in substring checks or
// failure messages.
std::string lines_of(const run_result& r) {
    std::string all;
    for (const std::string& line : r.lines) all += line;
    return all + r.out;
}


std::vector<std::string> with_sites(std::vector<std::string> lines) {
    lines.insert(lines.end(), kSites.begin(), kSites.end());
    return lines;
}

// The product must hold at least a whole product_header; the reference is valid only while the
// vector is not resized or destroyed.
const product_header& header_of(const std::vector<uint8_t>& product) {
    return *reinterpret_cast<const product_header*>(product.data());
}



// The level table the product's codes must follow: 0 for colour 0, the
// code of the midpoint of levels i - 1 and i for colour i, one level step
// past the last midpoint for colour n, the largest code above.
std::vector<uint16_t> level_table(const std::vector<double>& levels, const product_header& out) {
    const int data_type = out.config.data_type;
    // Data type 13 uses 16-bit codes; every other type uses 8-bit codes, so unused entries take
    // 65535 or 255.
    const uint16_t top = data_type == 13 ? 65535 : 255;
    value_calib calib{};
    calib_from_header(&calib, &out.end, 0);
    std::vector<uint16_t> table(256, top);
    table[0] = 0;
    // Needs at least two levels and at most 255. Example: levels {0, 10, 20} give the codes of 5
    // and 15 for colours 1 and 2, and the code of 25 for colour 3.
    const std::size_t n = levels.size();
    float mid = 0;
    for (std::size_t i = 1; i < n; ++i) {
        mid = static_cast<float>((levels[i - 1] + levels[i]) / 2.0);
        table[i] = value_to_code(mid, data_type, &calib);
    }
    table[n] = value_to_code(mid + static_cast<float>(levels[n - 1] - levels[n - 2]), data_type, &calib);
    return table;
}

std::map<std::tuple<int, int, int>, coding> read_codings(const fs::path& descr) {
    std::map<std::tuple<int, int, int>, coding> codings;
    std::ifstream in(descr);
    std::string line;
    bool elements = false;
    while (std::getline(in, line)) {
        // The element table starts after a line beginning ".descriptors" and ends at the next line
        // beginning with '.'.
        if (line.rfind(".descriptors", 0) == 0) {
            elements = true;
            continue;
        }
        if (!line.empty() && line[0] == '.') elements = false;
        if (!elements || line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        int f = 0, x = 0, y = 0;
        std::string name;
        coding c;
        // Each row reads f x y name scale reference width. Rows that fail to parse are dropped,
        // and a later row for the same f x y replaces an earlier one. A missing file gives an
        // empty map.
        if (words >> f >> x >> y >> name >> c.scale >> c.reference >> c.width) codings[{f, x, y}] = c;
    }
    return codings;
}

void section_builder::value(int f, int x, int y, double v) {
    // An element missing from descr.txt makes at() throw.
    const coding& c = codings->at({f, x, y});
    // Rounds v times 10^scale minus the reference to the nearest integer. Example: scale 2,
    // reference 0 and v 60.07 give 6007.
    const double code = std::floor(v * std::pow(10.0, c.scale) - c.reference + 0.5);
    if (code < 0 || code >= std::ldexp(1.0, c.width))
        throw std::runtime_error("value does not fit its element in the fixture");
    bits(static_cast<uint64_t>(code), c.width);
}

void section_builder::image(const std::vector<std::vector<uint8_t>>& rows, int depth, std::optional<int> row_count) {
    // Depth 4 selects the 3 21 192 sequence; any other depth selects 3 21 193.
    descriptor(3, 21, depth == 4 ? 192 : 193);
    // row_count lets a fixture state a row count that differs from the rows actually written.
    bits(static_cast<uint64_t>(row_count.value_or(static_cast<int>(rows.size()))), 16);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        bits(r, 12);  // row number
        bits(1, 8);   // parcels
        bits(0, 8);   // runs
        bits(rows[r].size(), 8);
        // Each pixel takes depth bits, so pixel values must fit in depth bits.
        for (uint8_t p : rows[r]) bits(p, depth);
    }
}

namespace {

// Bits most significant first, then zero bits to an even byte count; the
// 24-bit length at the front counts the whole section.
std::vector<uint8_t> pack(const std::vector<std::pair<uint64_t, int>>& fields) {
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    int have = 0;
    for (const auto& [code, width] : fields) {
        for (int b = width - 1; b >= 0; --b) {
            acc = (acc << 1) | ((code >> b) & 1u);
            if (++have == 8) {
                out.push_back(static_cast<uint8_t>(acc));
                acc = 0;
                have = 0;
            }
        }
    }
    // Example: 52 bits make 7 bytes, the last padded with zero bits, and one more zero byte gives
    // 8, which is written as the length.
    if (have > 0) out.push_back(static_cast<uint8_t>(acc << (8 - have)));
    if (out.size() % 2 != 0) out.push_back(0);
    const std::size_t n = out.size();
    out[0] = static_cast<uint8_t>(n >> 16);
    out[1] = static_cast<uint8_t>(n >> 8);
    out[2] = static_cast<uint8_t>(n);
    return out;
}

}  // namespace

std::vector<uint8_t> section_builder::section3() const {
    // The first field is the 24-bit length that pack overwrites. Then come a reserved byte, a
    // 16-bit subset count of 1 and the 0x80 flag byte.
    std::vector<std::pair<uint64_t, int>> f = {{0, 24}, {0, 8}, {1, 16}, {0x80, 8}};
    for (const auto& [df, dx, dy] : descriptors) {
        // Each descriptor takes 16 bits: F in 2 bits, X in 6 bits and Y in 8 bits.
        f.emplace_back(df, 2);
        f.emplace_back(dx, 6);
        f.emplace_back(dy, 8);
    }
    return pack(f);
}

std::vector<uint8_t> section_builder::section4() const {
    std::vector<std::pair<uint64_t, int>> f = {{0, 24}, {0, 8}};
    f.insert(f.end(), fields.begin(), fields.end());
    return pack(f);
}

std::vector<std::pair<double, double>> square_corners() {
    // Half-widths of 8 km around 60N 25E: one degree of latitude is taken as 111.195 km, and cos
    // 60 = 0.5 doubles the longitude span, to about 0.144 degrees.
    const double dlat = 8.0 / 111.195;
    const double dlon = 8.0 / (111.195 * std::cos(60.0 * M_PI / 180.0));
    // The corners run clockwise from the north-west.
    return {{60 + dlat, 25 - dlon}, {60 + dlat, 25 + dlon}, {60 - dlat, 25 + dlon}, {60 - dlat, 25 - dlon}};
}

std::vector<uint8_t> build_message(const workspace& w, const fixture& f) {
    // The codings are read from the workspace configuration, so descr.txt must already be written
    // there.
    const auto codings = read_codings(w.w.conf / "descr.txt");
    section_builder s;
    s.codings = &codings;
    if (f.wmo) {
        s.descriptor(3, 1, 1);
        s.value(0, 1, 1, f.wmo->first);
        s.value(0, 1, 2, f.wmo->second);
    }
    const std::pair<const std::optional<int>*, int> date[] = {
        {&f.year, 1}, {&f.month, 2}, {&f.day, 3}, {&f.hour, 4}, {&f.minute, 5}};
    for (const auto& [v, y] : date)
        if (*v) s.element(0, 4, y, **v);
    for (const auto& [lat, lon] : f.corners) {
        s.descriptor(3, 1, 23);
        s.value(0, 5, 2, lat);
        s.value(0, 6, 2, lon);
    }
    if (f.centre) {
        s.element(0, 5, 1, f.centre->first);
        s.element(0, 6, 1, f.centre->second);
    }
    if (f.x_pixel_m) s.element(0, 5, 33, *f.x_pixel_m);
    if (f.y_pixel_m) s.element(0, 6, 33, *f.y_pixel_m);
    if (f.x_pixels) s.element(0, 30, 21, *f.x_pixels);
    if (f.y_pixels) s.element(0, 30, 22, *f.y_pixels);
    if (f.projection) s.element(0, 29, 1, *f.projection);
    if (f.reference) {
        // The pair's second member goes under 0 29 193 and its first member under 0 29 194.
        s.element(0, 29, 193, f.reference->second);
        s.element(0, 29, 194, f.reference->first);
    }
    if (f.picture_type) s.element(0, 30, 31, *f.picture_type);
    if (!f.composite.empty()) {
        s.descriptor(3, 21, 250);
        s.bits(f.composite.size(), 8);
        for (const auto& [block, station] : f.composite) {
            s.value(0, 1, 1, block);
            s.value(0, 1, 2, station);
            s.value(0, 31, 31, 1);
            s.value(0, 33, 3, 7);
        }
    }
    for (double level : f.levels) s.element(0, 21, f.level_element, level);
    for (const auto& [y, level] : f.extra_levels) s.element(0, 21, y, level);
    for (const auto& [fxy, v] : f.optional_values) {
        const auto& [ef, ex, ey] = fxy;
        s.element(ef, ex, ey, v);
    }
    std::vector<std::vector<uint8_t>> rows;
    if (f.rows) {
        rows = *f.rows;
    } else {
        // The default image is 16 by 16 with values (x + y) % 4, so every pixel fits even at depth
        // 2.
        for (int y = 0; y < 16; ++y) {
            std::vector<uint8_t> row;
            for (int x = 0; x < 16; ++x) row.push_back(static_cast<uint8_t>((x + y) % 4));
            rows.push_back(row);
        }
    }
    if (f.image) s.image(rows, f.depth, f.row_count);
    // Trailer elements follow the image, so they go into the data after the pixel rows.
    for (const auto& [fxy, v] : f.trailer) {
        const auto& [ef, ex, ey] = fxy;
        s.element(ef, ex, ey, v);
    }
    return wrap_bufr_message(s.section3(), s.section4());
}

}  // namespace importrun
