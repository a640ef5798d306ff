// The exporters' colour options: the parser run as a child process on a
// table of command lines, and the lookup they give a product.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "product/color_options.h"
#include "product/data_types.h"
#include "product/value_coding.h"
#include "support/run_command.h"

namespace {

// The exact text the driver writes to stderr when it rejects its options; a failing case with no
// parse message expects this and nothing else.
const char* const USAGE =
    "Options: -seams:N1:N2:N3:N4:N5:N6:N7:N8:N9:N10:N11:N12:N13:N14:N15:N16\n"
    "         -colors:N\n"
    "         -help\n"
    "         (all other options ignored)\n";

// What one driver run leaves behind: its exit status, what came back on stdout and what went to
// stderr.
struct outcome {
    int status;
    std::string out, err;
};

// Runs the driver once in a child process, so a case that makes it exit cannot end the test. Each
// argument is wrapped in single quotes, so a value such as " 8" reaches the driver with its
// leading blank as one argument. stderr goes to a file in a fresh temporary directory, is read
// back, and the directory is removed before returning.
outcome run_driver(const std::vector<std::string>& args) {
    // mkdtemp fills in the XXXXXX in place, so dir_template holds the real directory path from
    // here on, both for the stderr file and for the removal.
    char dir_template[] = "/tmp/color_options.XXXXXX";
    EXPECT_NE(mkdtemp(dir_template), nullptr);
    const std::string err_path = std::string(dir_template).append("/stderr");
    std::string command = COLOR_OPTIONS_DRIVER;
    for (const auto& a : args) command.append(" '").append(a).append("'");
    // The shell redirection sends stderr to the file, so o.out carries stdout only and the two
    // streams can be checked apart.
    command.append(" 2>").append(err_path);
    outcome o;
    o.status = run_command(command, &o.out);
    std::ifstream err(err_path);
    std::stringstream text;
    text << err.rdbuf();
    o.err = text.str();
    std::filesystem::remove_all(dir_template);
    return o;
}

// Builds the one line the driver prints on success, e.g. levels_line(3, {0, 100}) gives "flags
// 0x100 colors 3 levels 0 100\n".
std::string levels_line(int colors, const std::vector<unsigned>& levels) {
    std::string s = std::string("flags 0x100 colors ").append(std::to_string(colors)).append(" levels");
    for (unsigned l : levels) s.append(" ").append(std::to_string(l));
    return s.append("\n");
}

// The levels expected when no -seams is given: 31767, 32267, and so on in steps of 500 up to 31767
// + 500 * 15 = 39267.
std::vector<unsigned> default_levels() {
    std::vector<unsigned> v;
    for (unsigned i = 0; i < 16; ++i) v.push_back(31767 + 500 * i);
    return v;
}

// The could-not-parse message, then the usage.
std::string not_parsed(const std::string& token, const std::string& argument) {
    // e.g. not_parsed("many", "-colors:many") gives "Could not parse 'many' after '-colors:many'"
    // on one line, followed by the usage text.
    return std::string("Could not parse '").append(token).append("' after '").append(argument).append("'\n").append(USAGE);
}

// Joins values into one -seams argument, e.g. {"1", "2"} gives "-seams:1:2".
std::string seams(const std::vector<std::string>& values) {
    std::string s = "-seams";
    for (const auto& v : values) s.append(":").append(v);
    return s;
}

TEST(ColorOptions, CommandLines) {
    std::vector<std::string> sixteen;
    std::vector<unsigned> sixteen_levels;
    for (int i = 0; i < 16; ++i) {
        sixteen.push_back(std::to_string(100 * i));
        sixteen_levels.push_back(100u * unsigned(i));
    }
    // Each copy of the sixteen good values has one value changed for one case; the *_levels copies
    // hold what the driver should print for them.
    std::vector<std::string> with_12abc = sixteen, odd = sixteen, with_x = sixteen, beyond = sixteen;
    std::vector<unsigned> levels_12abc = sixteen_levels, odd_levels = sixteen_levels;
    // Only the leading digits are read, so "12abc" is expected to print as 12 with no error.
    with_12abc[0] = "12abc";
    levels_12abc[0] = 12;
    odd[1] = "-1";         // 65535
    odd[2] = "70000";      // 70000 - 65536
    odd[3] = "+7";
    odd[4] = " 8";         // blanks before the number, as "%d" reads
    odd_levels[1] = 65535;
    // 70000 does not fit in 16 bits and is expected to wrap to 4464.
    odd_levels[2] = 4464;
    odd_levels[3] = 7;
    odd_levels[4] = 8;
    with_x[5] = "x";
    // One more than the largest 32-bit int, so it is expected to be rejected with the parse
    // message rather than wrapped like 70000.
    beyond[5] = "2147483648";
    std::vector<std::string> seventeen = sixteen;
    seventeen.push_back("1600");
    // 16 values of 6 characters: 112 characters after "-seams".
    const std::vector<std::string> wide(16, "-32767");
    // Each value adds one colon and six characters: 6 + 16 * 7 = 118 characters in all.
    const std::string wide_arg = seams(wide);
    // -32767 held to 16 unsigned bits is 65536 - 32767 = 32769, the level the "112 characters"
    // case expects for all sixteen values.
    ASSERT_EQ(wide_arg.size(), 6u + 112u);

    // One command line and what the driver must give back for it. The table expects -colors:1 to
    // print 2 colours and -colors:20 to print the default 14; a -help after other options still
    // gives the usage and status 1.
    struct options_case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {"no options", {}, 0, levels_line(14, default_levels()), ""},
        {"other arguments ignored", {"-x", "file", "-seam"}, 0, levels_line(14, default_levels()), ""},
        {"-colors:1", {"-colors:1"}, 0, levels_line(2, default_levels()), ""},
        {"-colors:20", {"-colors:20"}, 0, levels_line(14, default_levels()), ""},
        {"later colours win", {"-colors:5", "-colors:9"}, 0, levels_line(9, default_levels()), ""},
        {"sixteen seams", {seams(sixteen), "-colors:3"}, 0, levels_line(3, sixteen_levels), ""},
        {"12abc reads 12", {seams(with_12abc)}, 0, levels_line(14, levels_12abc), ""},
        {"held to 16 bits", {seams(odd)}, 0, levels_line(14, odd_levels), ""},
        {"112 characters", {wide_arg}, 0, levels_line(14, std::vector<unsigned>(16, 32769)), ""},
        {"-colors alone", {"-colors"}, 1, "", USAGE},
        {"-colors: without value", {"-colors:"}, 1, "", USAGE},
        {"three seams", {"-seams:1:2:3"}, 1, "", USAGE},
        {"seventeen seams", {seams(seventeen)}, 1, "", USAGE},
        {"non-numeric seam", {seams(with_x)}, 1, "", not_parsed("x", seams(with_x))},
        {"seam beyond int32",
         {seams(beyond)},
         1,
         "",
         not_parsed("2147483648", seams(beyond))},
        {"non-numeric colours", {"-colors:many"}, 1, "", not_parsed("many", "-colors:many")},
        {"-help", {"-colors:4", "-help"}, 1, "", USAGE},
        {"-h", {"-h"}, 1, "", USAGE},
    };
    // SCOPED_TRACE puts the case name on every failure, because the three checks below are the
    // same for all cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const outcome o = run_driver(c.args);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, c.err);
    }
}

// ------------------------------------------------------------ level image

color_options defaults() {
    // Parsing a command line holding only the program name leaves o with the values the parser
    // gives when there are no options.
    const char* argv[] = {"exporter"};
    color_options o;
    parse_color_options(1, argv, &o);
    return o;
}

TEST(RenderLevelsImage, LevelIGetsColourIPlusOneAtMost15) {
    // A zeroed product end.
    product_end end{};
    color_options o = defaults();
    color_lookup lookup;
    legend_entry legend[LEGEND_LEVELS];
    render_levels_image(DT_DBZ2, &end, &lookup, legend, &o);
    // Threshold 1, two per level, the last boundary, 0xFFFF.
    ASSERT_EQ(lookup.list16.count, 2 * 14 + 3);
    // Values below the first threshold are expected to get colour 0.
    EXPECT_EQ(lookup.list16.below, 0);
    EXPECT_EQ(lookup.list16.thresholds[0], 1);
    EXPECT_EQ(lookup.list16.colors[0], 0);
    for (int i = 0; i < 14; ++i) {
        // Level i starts at index 1 + 2i, and both entries of its pair take colour i + 1; the
        // second entry's threshold is not checked here.
        EXPECT_EQ(lookup.list16.thresholds[1 + 2 * i], 31767 + 500 * i);
        EXPECT_EQ(lookup.list16.colors[1 + 2 * i], i + 1);
        EXPECT_EQ(lookup.list16.colors[2 + 2 * i], i + 1);
        // The legend shows dBZ as hundredths from 32768, e.g. level 0 is (31767 - 32768) / 100 =
        // -10.01.
        EXPECT_FLOAT_EQ(legend[i].lower, float((31767 + 500 * i - 32768) / 100.0));
    }
    // After the 14 pairs, the boundary 31767 + 500 * 14 = 38767 ends the scale with colour 0.
    EXPECT_EQ(lookup.list16.thresholds[29], 31767 + 500 * 14);
    EXPECT_EQ(lookup.list16.colors[29], 0);
    EXPECT_EQ(lookup.list16.thresholds[30], 0xFFFF);
    EXPECT_EQ(lookup.list16.colors[30], 0);

    // Sixteen levels (more than the option parser allows) and the top open.
    o.color_count = 16;
    // With the top open, the entry past the last boundary keeps the last level's colour instead of
    // going back to 0.
    o.flags |= COLOR_SCALE_TOP_OPEN;
    // A null legend is passed here; the call is expected to accept it and still fill the lookup.
    render_levels_image(DT_DBZ2, &end, &lookup, nullptr, &o);
    // 2 * 16 + 3 = 35 entries for sixteen levels.
    ASSERT_EQ(lookup.list16.count, 2 * 16 + 3);
    // Colours run i + 1 but stop at 15: level 13 gets 14, while levels 14 and 15 both get 15
    // rather than 15 and 16.
    EXPECT_EQ(lookup.list16.colors[1 + 2 * 13], 14);
    EXPECT_EQ(lookup.list16.colors[1 + 2 * 14], 15);
    EXPECT_EQ(lookup.list16.colors[1 + 2 * 15], 15);
    EXPECT_EQ(lookup.list16.colors[2 + 2 * 15], 15);
    EXPECT_EQ(lookup.list16.colors[33], 15);  // open top: the last level's colour
}

// The smallest 8-bit V code whose velocity reaches v - 0.0001.
int v_code(double v, double nyquist) {
    // Codes 1 to 254 map to velocity (k - 128) * nyquist / 127, so code 128 is 0 m/s; the first
    // code whose velocity reaches the target is returned, and 255 if none does. The 0.0001 margin
    // lets a code whose float velocity lands a rounding step below v still count.
    const float target = float(v - 0.0001);
    for (int k = 1; k <= 254; ++k)
        if (float((k - 128.0) * nyquist / 127) >= target) return k;
    return 255;
}

TEST(RenderLevelsImage, CalibrationComesFromTheProductEnd) {
    // Levels every 5 m/s from -15 in the coding of V2 (hundredths from 32768).
    color_options o = defaults();
    // Only the first six levels are used: -15 to +15 m/s in steps of 5.
    o.color_count = 6;
    for (int i = 0; i < 16; ++i) o.levels[i] = int16_t(32768 - 1500 + 500 * i);
    std::string previous;
    // The two PRFs give two different Nyquist velocities, so the same m/s levels must land on
    // different 8-bit codes.
    for (int32_t prf : {1000, 2000}) {
        SCOPED_TRACE(prf);
        product_end end{};
        end.prf = prf;
        end.wavelength = 530;
        value_calib calib;
        // The Nyquist velocity is derived from the PRF and wavelength just set; the expected table
        // below is built from it.
        calib_from_header(&calib, &end, 0);
        ASSERT_GT(calib.nyquist, 10.0f);

        color_lookup lookup;
        legend_entry legend[LEGEND_LEVELS];
        render_levels_image(DT_V, &end, &lookup, legend, &o);
        int bounds[7];
        // bounds[i] is the first code at or above -15 + 5i m/s, so level i covers codes bounds[i]
        // up to bounds[i + 1] - 1.
        for (int i = 0; i <= 6; ++i) bounds[i] = v_code(-15.0 + 5 * i, calib.nyquist);
        std::string table;
        for (int k = 0; k < 256; ++k) {
            int want = 0;
            for (int i = 0; i < 6; ++i)
                if (k >= bounds[i] && k < bounds[i + 1]) want = i + 1;
            // Codes 0 and 255 are expected to stay at colour 0 even where they fall inside a
            // level.
            if (k == 0 || k == 255) want = 0;
            EXPECT_EQ(lookup.table.colors[k], want) << "code " << k;
            // One letter per code ('a' for colour 0, 'b' for 1, and so on) turns the whole table
            // into a string that can be compared across the two PRFs.
            table += char('a' + lookup.table.colors[k]);
        }
        // On the first pass previous is empty; on the second the check requires the two tables to
        // differ.
        EXPECT_NE(table, previous);
        previous = table;
        // The legend is in m/s and does not depend on the PRF: the bottom of level 0 is -15 and
        // the top of level 5 is -15 + 5 * 6 = 15.
        EXPECT_FLOAT_EQ(legend[0].lower, -15.0f);
        EXPECT_FLOAT_EQ(legend[5].upper, 15.0f);
    }
}

}  // namespace
