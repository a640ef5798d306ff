// satimport end to end: the product's header and rows, rotation, product
// names, the solved geometry against PROJ, refusals and the output file's
// safety.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/le_bytes.h"
#include "support/program_runner.h"
#include "support/run_command.h"

namespace {

namespace fs = std::filesystem;
using progrun::run_result;

// Binary angle units per degree: 2^32 / 360, about 11930464.71.
constexpr double kBin4PerDegree = 4294967296.0 / 360.0;

// A 32-bit binary angle as the header stores it: to the nearest even unit.
int32_t bin4(double degrees) {
    // Halving, rounding and doubling gives the nearest even unit. 10 degrees is 119304647.11
    // units, halved 59652323.56, rounded 59652324, doubled 119304648. 45 degrees is exactly 2^29
    // and stays as it is.
    return static_cast<int32_t>(static_cast<uint32_t>(2 * std::llround(degrees * kBin4PerDegree / 2)));
}

// Each test gets its own workspace, made in SetUp and removed in TearDown, which holds the
// pictures, satimport.conf and the product.
class Satimport : public ::testing::Test {
protected:
    void SetUp() override { w = progrun::make_workspace("satimport"); }
    void TearDown() override { progrun::remove_workspace(w); }

    // A picture file of the workspace.
    std::string picture(const std::string& name, const std::string& content) {
        const fs::path path = w.dir / name;
        progrun::write_bytes(path, std::vector<uint8_t>(content.begin(), content.end()));
        return path.string();
    }

    run_result run(const std::vector<std::string>& conf, const std::vector<std::string>& args) {
        // The configuration is rewritten before every start, so each run in a loop sees only the
        // lines it was given.
        progrun::write_conf(w, "satimport.conf", conf);
        return progrun::run({SATIMPORT_PROG, args, progrun::environment(w), "", -1});
    }

    // Every run writes the same out.prd, so a later run replaces the product of an earlier one.
    std::string out_path() const { return (w.dir / "out.prd").string(); }

    // Listing the directory lets the refusal and write-failure tests check that no extra or
    // temporary file was left behind.
    std::vector<std::string> dir_entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(w.dir)) names.push_back(e.path().filename().string());
        return names;
    }

    progrun::workspace w;
};

// A greymap of width x height with values from a table, padded with a
// comment so that its kind can be told from 30 bytes.
std::string pgm(int width, int height, const std::vector<int>& values, int maxval = 255) {
    std::ostringstream s;
    s << "P5\n# satellite picture for the tests\n" << width << ' ' << height << '\n' << maxval << '\n';
    std::string text = s.str();
    // Each value becomes one byte, so values must stay below 256 to match maxval 255.
    for (int v : values) text.push_back(static_cast<char>(v));
    return text;
}

std::vector<uint8_t> data_of(const std::vector<uint8_t>& product) {
    // The product is a 640-byte header followed by one byte per pixel. A 2 x 1 picture gives 642
    // bytes and a 4 x 3 picture gives 652.
    return std::vector<uint8_t>(product.begin() + 640, product.end());
}

TEST_F(Satimport, HeaderFieldsAndRowsBottomFirst) {
    // Top to bottom, the input rows are 1-4, 5-8 and 9-12.
    const std::string input = picture("in.pgm", pgm(4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    const run_result r = run({"LOG TERM", "VERBOSE", "SITENAME MYSITE", "CENTER_LATLON 45 10", "PROJECTION AED",
                              "MAX_RANGE 100", "RADAR_LATLON 45 10"},
                             {"-if:abc.20240101.pgm", "-ip:" + input, "-op:" + out_path()});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    // With LOG TERM and VERBOSE the three messages arrive on err; 652 is 640 header bytes plus 4 x
    // 3 data bytes.
    EXPECT_EQ(r.err, "Verbose Logging On.\nProcessing file: abc.20240101.pgm\nWrote 652 bytes\n");
    const auto b = progrun::read_bytes(out_path());
    ASSERT_EQ(b.size(), 652u);

    // Each entry is an offset into the header, a width in bytes and the value expected there.
    struct field {
        std::size_t offset;
        int width;
        int64_t value;
    };
    // A half-extent of 100 km gives 200 km across 4 columns, so cells are 50000 m, stored as
    // 5000000, 100 units per metre. The radar's place is kept in thousandths of a cell: column 2
    // and row 1.5 are the picture's middle.
    const field fields[] = {
        {0, 2, 27}, {2, 2, 8}, {4, 4, 652}, {12, 2, 26}, {24, 2, 17},
        {100, 4, 5000000}, {104, 4, 5000000},  // 200 km over 4 columns; y rescaled to 3 rows of the same size
        {108, 4, 0}, {112, 4, 4}, {116, 4, 3}, {120, 4, 1},
        {124, 4, 2000}, {128, 4, 1500},  // the radar at the centre
        {132, 4, 0}, {142, 2, 38}, {156, 2, 38}, {158, 1, 0},
        {284, 4, 0x0C00}, {288, 4, 160}, {292, 4, 160}, {296, 2, 16}, {298, 2, 260},
        {440, 4, bin4(45)}, {444, 4, bin4(10)}, {572, 4, bin4(45)}, {576, 4, bin4(10)},
    };
    for (const auto& f : fields) {
        // Width 1 is read unsigned, width 2 as a signed 16-bit value and anything else as a signed
        // 32-bit value. All of them widen to int64_t so one comparison serves.
        const int64_t got = f.width == 1 ? le::get_u8(b, f.offset)
                            : f.width == 2 ? le::get_i16(b, f.offset)
                                           : le::get_i32(b, f.offset);
        EXPECT_EQ(got, f.value) << "offset " << f.offset;
    }
    // The product name comes from -if, not from the input path: upper-cased, with the extension
    // dropped, in 12 characters.
    EXPECT_EQ(le::get_text(b, 74, 12), "ABC.20240101");
    // The site name is written twice, each time padded with blanks to 16 characters.
    EXPECT_EQ(le::get_text(b, 406, 16), "MYSITE          ");
    EXPECT_EQ(le::get_text(b, 332, 16), "MYSITE          ");
    const le::stamp data_time = le::get_stamp(b, 44);
    EXPECT_NE(data_time.imills & 0x800, 0) << "the product time is UTC";
    EXPECT_GE(data_time.year, 2024);
    // Rows are stored bottom first (9-12, then 5-8, then 1-4), while the pixels inside a row keep
    // their order.
    EXPECT_EQ(data_of(b), (std::vector<uint8_t>{9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4}));
}

TEST_F(Satimport, Rotate180StoresTheOldTopRowReversedFirst) {
    // This is a plain-text greymap. Turned by 180 degrees, its bottom row reads 3 2 1, and with
    // bottom-first storage that row comes first.
    const std::string input = picture("in.pgm", "P2\n# a picture of three by two\n3 2\n9\n1 2 3\n4 5 6\n");
    const run_result r = run({"ROTATE180"}, {"-if:r.pgm", "-ip:" + input, "-op:" + out_path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(data_of(progrun::read_bytes(out_path())), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
}

// More rows than one write takes: every row in its place, bottom first.
TEST_F(Satimport, ManyRowsBottomFirst) {
    const int rows = 1100;
    std::vector<int> values;
    for (int row = 0; row < rows; ++row) {
        // Row r starts at value 3r mod 251, so a row's content repeats only every 251 rows. A row
        // written in the wrong place therefore shows up, and every value fits in a byte.
        for (int x = 0; x < 3; ++x) values.push_back((row * 3 + x) % 251);
    }
    const std::string input = picture("tall.pgm", pgm(3, rows, values));
    // With no configuration lines, every setting keeps its default.
    const run_result r = run({}, {"-ip:" + input, "-op:" + out_path()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto data = data_of(progrun::read_bytes(out_path()));
    ASSERT_EQ(data.size(), values.size());
    for (int row = 0; row < rows; ++row) {
        for (int x = 0; x < 3; ++x) {
            // Input row r must sit at stored row rows-1-r. Row 0, for example, lands at index 1099
            // * 3 = 3297.
            ASSERT_EQ(data[static_cast<std::size_t>((rows - 1 - row) * 3 + x)], values[row * 3 + x]) << row;
        }
    }
}

TEST_F(Satimport, ProductNames) {
    const std::string input = picture("in.pgm", pgm(2, 2, {0, 1, 2, 3}));
    const struct {
        const char* file;
        const char* name;
    } cases[] = {
        {"abc.20240101.pgm", "ABC.20240101"},
        {"noextension", "NOEXTENSION "},
        // 20 characters: cut to 15 ("ab.cdefghijklmn") before the last dot is sought.
        {"ab.cdefghijklmno.pgm", "AB          "},
    };
    // The same out.prd is overwritten for each case, and each run reads its own product name back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const run_result r = run({}, {std::string("-if:") + c.file, "-ip:" + input, "-op:" + out_path()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(le::get_text(progrun::read_bytes(out_path()), 74, 12), c.name);
    }
}

// The radar 30 km east and 20 km north of the centre of a 100 x 80 picture
// in AED with a 100 km half-extent: PROJ gives its map position in metres;
// the first corner lies 100 km west and, with square 2 km cells over 80
// rows, 80 km south of the centre.
TEST_F(Satimport, AedGeometryMatchesProj) {
    std::string lonlat;
    // invproj inverts the azimuthal equidistant projection on a 6371000 m sphere centred at 52.5N
    // 13.25E. It turns the map point 30000 m east, 20000 m north into longitude and latitude with
    // nine decimals.
    ASSERT_EQ(run_command("echo 30000 20000 | invproj -f %.9f +proj=aeqd +R=6371000 +lat_0=52.5 +lon_0=13.25",
                          &lonlat), 0);
    double lon = 0, lat = 0;
    ASSERT_EQ(std::sscanf(lonlat.c_str(), "%lf %lf", &lon, &lat), 2) << lonlat;
    char radar_line[80];
    // The configuration takes latitude first, while PROJ prints longitude first.
    std::snprintf(radar_line, sizeof radar_line, "RADAR_LATLON %.9f %.9f", lat, lon);
    // PROJ's position of the radar exactly as configured.
    std::string xy;
    char forward[200];
    // The rounded angles are projected forward again, so the expected map position matches exactly
    // what the program is given; %% reaches the shell as a single %.
    std::snprintf(forward, sizeof forward,
                  "echo %.9f %.9f | proj -f %%.6f +proj=aeqd +R=6371000 +lat_0=52.5 +lon_0=13.25", lon, lat);
    ASSERT_EQ(run_command(forward, &xy), 0);
    double x_m = 0, y_m = 0;
    ASSERT_EQ(std::sscanf(xy.c_str(), "%lf %lf", &x_m, &y_m), 2) << xy;

    // Every pixel is 7, since only the geometry is checked here.
    std::vector<int> values(100 * 80, 7);
    const std::string input = picture("in.pgm", pgm(100, 80, values));
    const run_result r = run({"LOG TERM", "PROJECTION AED", "CENTER_LATLON 52.5 13.25", "MAX_RANGE 100", radar_line},
                             {"-if:sat.pgm", "-ip:" + input, "-op:" + out_path()});
    ASSERT_EQ(r.status, 0) << r.err;
    // LOG TERM without VERBOSE: a successful run prints nothing.
    EXPECT_EQ(r.err, "");
    const auto b = progrun::read_bytes(out_path());
    // 200 km over 100 columns gives 2 km cells, 200000 at 100 units per metre. The y cell is the
    // same size, so 80 rows span 160 km.
    EXPECT_EQ(le::get_i32(b, 100), 200000);
    EXPECT_EQ(le::get_i32(b, 104), 200000);
    EXPECT_EQ(le::get_i32(b, 112), 100);
    EXPECT_EQ(le::get_i32(b, 116), 80);
    // The radar's column is (x + 100 km) / 2 km, about 130000 / 2000 = 65; its row is (y + 80 km)
    // / 2 km, about 50. Stored in thousandths of a cell, the 0.001 tolerance is one stored unit.
    const double expected_x = (x_m + 100000.0) / 2000.0;
    const double expected_y = (y_m + 80000.0) / 2000.0;
    EXPECT_NEAR(le::get_i32(b, 124) / 1000.0, expected_x, 0.001);
    EXPECT_NEAR(le::get_i32(b, 128) / 1000.0, expected_y, 0.001);
}

TEST_F(Satimport, UnknownProjectionWritesTheFallbackGeometry) {
    const std::string input = picture("in.pgm", pgm(3, 2, {1, 2, 3, 4, 5, 6}));
    const run_result r = run({"CENTER_LATLON 45 10", "PROJECTION NOSUCH", "RADAR_LATLON 45.1 10"},
                             {"-if:x.pgm", "-ip:" + input, "-op:" + out_path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("Syntax error on config file line 2\n", 0), 0u) << r.err;
    EXPECT_GT(r.err.size(), std::string("Syntax error on config file line 2\n").size()) << "the solve's status";
    const auto b = progrun::read_bytes(out_path());
    EXPECT_EQ(le::get_u8(b, 158), 255);
    // The fallback writes 1 km cells (100000), puts the radar at 0,0 and takes its size from the
    // picture; rows are still stored bottom first.
    EXPECT_EQ(le::get_i32(b, 100), 100000);
    EXPECT_EQ(le::get_i32(b, 104), 100000);
    EXPECT_EQ(le::get_i32(b, 112), 3);
    EXPECT_EQ(le::get_i32(b, 116), 2);
    EXPECT_EQ(le::get_i32(b, 124), 0);
    EXPECT_EQ(le::get_i32(b, 128), 0);
    EXPECT_EQ(data_of(b), (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));
}

TEST_F(Satimport, RefusalsLeaveNoOutput) {
    // The GIF signature is padded with zeros to 46 bytes, past the 30 bytes that tell a picture's
    // kind.
    const std::string gif = picture("in.gif", "GIF89a" + std::string(40, '\0'));
    const std::string ppm = picture("in.ppm", "P6\n# a colour picture, refused\n1 1\n255\n" + std::string(3, 'x'));
    // A P5 header whose width is not a number.
    const std::string bad = picture("bad.pgm", "P5\n# header with garbage in it\nxx 1\n255\n");
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {"gif", {"-ip:" + gif, "-op:" + out_path()}, "ERROR: Unknown picture type\n"},
        {"ppm", {"-ip:" + ppm, "-op:" + out_path()}, "ERROR: Colour pictures are not supported\n"},
        {"unreadable_p5", {"-ip:" + bad, "-op:" + out_path()}, "ERROR: Can't load picture file\n"},
        {"no_ip", {"-op:" + out_path()}, "ERROR: missing -ip command line option\n"},
        {"no_op", {"-ip:" + gif}, "ERROR: missing -op command line option\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the entry count before and after shows that a refused run leaves no temporary
        // file either.
        const auto before = dir_entries();
        const run_result r = run({"LOG TERM"}, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.line);
        EXPECT_FALSE(fs::exists(out_path()));
        EXPECT_EQ(dir_entries().size(), before.size());
    }
}

TEST_F(Satimport, OutputInAMissingDirectory) {
    const std::string input = picture("in.pgm", pgm(2, 1, {1, 2}));
    const run_result r =
        run({"LOG TERM"}, {"-ip:" + input, "-op:" + (w.dir / "nodir" / "out.prd").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR: Can't open output file\n");
    EXPECT_FALSE(fs::exists(w.dir / "nodir"));
}

TEST_F(Satimport, ExistingOutputReplacedOnlyByACompleteProduct) {
    const std::string small = picture("small.pgm", pgm(2, 1, {1, 2}));
    ASSERT_EQ(run({}, {"-ip:" + small, "-op:" + out_path()}).status, 0);
    const auto earlier = progrun::read_bytes(out_path());
    // 640 header bytes plus 2 pixels.
    ASSERT_EQ(earlier.size(), 642u);

    // A product of 640 + 20000 bytes against a file-size limit of 10 KiB:
    // the program ignores SIGXFSZ, so the write fails (EFBIG, its text
    // without a catalogue) instead of killing the run.
    const std::string big = picture("big.pgm", pgm(200, 100, std::vector<int>(20000, 3)));
    progrun::write_conf(w, "satimport.conf", {"LOG TERM"});
    const run_result r = progrun::run(
        {"/bin/sh",
         {"-c", "ulimit -f 20; exec \"$0\" \"$@\"", SATIMPORT_PROG, "-ip:" + big, "-op:" + out_path()},
         progrun::environment(w), "", -1});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR: Can't write output file\nMessage #126, Facility #107.\n");
    // The earlier product must be byte for byte unchanged after the failed write.
    EXPECT_EQ(progrun::read_bytes(out_path()), earlier);
    // No leftover file whose name starts with "out.prd." may remain.
    for (const auto& name : dir_entries()) EXPECT_EQ(name.find("out.prd."), std::string::npos) << name;

    // Without the limit the new product replaces the old one whole.
    const run_result ok = run({}, {"-ip:" + big, "-op:" + out_path()});
    ASSERT_EQ(ok.status, 0) << ok.err;
    // 640 + 200 * 100 = 20640 bytes.
    EXPECT_EQ(progrun::read_bytes(out_path()).size(), 20640u);
}

}  // namespace
