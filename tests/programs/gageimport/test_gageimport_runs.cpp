// gageimport end to end: the product's bytes as the gauge reader of the test
// support reads them, the solved geometry against PROJ, device selection,
// the command line and configuration, and the runs that must write nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/gauge_product.h"
#include "support/le_bytes.h"
#include "support/program_runner.h"
#include "support/run_command.h"

namespace {

namespace fs = std::filesystem;
using progrun::run_result;

// A 32-bit binary angle as the records store it: to the nearest even unit.
constexpr double kBin4PerDegree = 4294967296.0 / 360.0;

// Scales degrees to units of 2^32 per turn, rounds half of that to the nearest integer and doubles
// it, so the result is always even. It then wraps through uint32 into int32, so 180 degrees, which
// is 2^31 units, comes back as -2147483648.
int64_t bin4(double degrees) {
    return static_cast<int32_t>(static_cast<uint32_t>(2 * std::llround(degrees * kBin4PerDegree / 2)));
}

class Gageimport : public ::testing::Test {
protected:
    // Each test gets its own workspace, and TearDown removes it, so no config, list or output
    // carries over from one test to the next.
    void SetUp() override { w = progrun::make_workspace("gageimport"); }
    void TearDown() override { progrun::remove_workspace(w); }

    // Writes the config lines as gageimport.conf and the list byte for byte, with no newline
    // added, so each test's text must end its own lines. It then runs the program on that list
    // with the workspace environment plus any overrides in env.
    run_result run(const std::vector<std::string>& conf, const std::string& list,
                   const std::vector<std::string>& args = {},
                   const std::map<std::string, std::optional<std::string>>& env = {}) {
        progrun::write_conf(w, "gageimport.conf", conf);
        const fs::path in = w.dir / "gauges.txt";
        progrun::write_bytes(in, std::vector<uint8_t>(list.begin(), list.end()));
        return progrun::run({GAGEIMPORT_PROG, args, progrun::environment(w, env), in.string(), -1});
    }

    // Parses the program's stdout with the support reader. An empty error string means the bytes
    // parsed; otherwise the mismatch is recorded as a non-fatal failure and whatever p holds is
    // returned.
    static gauge_file::product product_of(const run_result& r) {
        gauge_file::product p;
        const std::string error = gauge_file::read(le::bytes(r.out.begin(), r.out.end()), &p);
        EXPECT_EQ(error, "");
        return p;
    }

    progrun::workspace w;
};

// A 120 km range over 240 pixels gives 1 km pixels, stored as 120 × 200000 / 240 = 100000. LOG
// TERM sends messages to stderr, where the tests read them.
const std::vector<std::string> kConf = {
    "LOG TERM",          "SITENAME HELSINKI", "CENTER_LATLON 60.3 24.8", "RADAR_LATLON 60.2 24.6",
    "MAX_RANGE 120",     "X_SIZE 240",        "PROJECTION AED",          "DEFAULT_PNAME GAGES",
};

// SPAN 30 comes after G1 and before G2, so G2's 3 mm RFALL becomes 6 mm/h. The comment line adds
// no gauge.
const char kTwoGauges[] =
    "TIME 200406011230\n"
    "# the network's morning readings\n"
    "CODE G1 LONLAT 24.5 60.2 RRATE 2.5 QUAL 7\n"
    "SPAN 30\n"
    "CODE G2 LONLAT 25.0 60.5 RFALL 3 Z/R 200 1.6\n";

TEST_F(Gageimport, TwoGaugesGiveTheExpectedBytes) {
    const run_result r = run(kConf, kTwoGauges);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "GAGE product made, name:'GAGES', 12:30:00  1 JUN 2004, 2 gages\n");
    const gauge_file::product p = product_of(r);
    ASSERT_EQ(p.bytes.size(), 720u);
    EXPECT_EQ(p.count, 2);
    EXPECT_EQ(p.size_word, 720);
    EXPECT_EQ(le::get_i16(p.bytes, 2), 8);
    EXPECT_EQ(p.product_type, 30);
    // 12:30 is 12 × 3600 + 30 × 60 = 45000 seconds into the day, with 0 milliseconds.
    const le::stamp t{45000, 0, 2004, 6, 1};
    EXPECT_EQ(p.data_time, t);
    EXPECT_EQ(p.product_time, t);
    EXPECT_EQ(p.name, "GAGES       ");
    EXPECT_EQ(p.pixel_x, 100000);
    EXPECT_EQ(p.pixel_y, 100000);
    EXPECT_EQ(p.pixel_z, 0);
    EXPECT_EQ(p.size_x, 240);
    EXPECT_EQ(p.size_y, 240);
    EXPECT_EQ(p.size_z, 1);
    EXPECT_EQ(p.radar_z, 0);
    EXPECT_EQ(p.data_type, 13);
    EXPECT_EQ(p.projection, 0);
    EXPECT_EQ(p.span_seconds, 1800);
    EXPECT_EQ(p.gauge_flags, 1);  // a Z/R relation set bit 0; a rain value cleared bit 1
    EXPECT_EQ(p.site, "HELSINKI        ");
    EXPECT_EQ(p.site2, "HELSINKI        ");
    EXPECT_EQ(le::get_text(p.bytes, 332, 16), "HELSINKI        ");
    // The header's position comes from RADAR_LATLON and its projection origin from CENTER_LATLON,
    // each rounded as bin4 does.
    EXPECT_EQ(p.lat, bin4(60.2));
    EXPECT_EQ(p.lon, bin4(24.6));
    EXPECT_EQ(p.proj_lat, bin4(60.3));
    EXPECT_EQ(p.proj_lon, bin4(24.8));

    // Every record byte.
    ASSERT_EQ(p.records.size(), 2u);
    const gauge_file::record& g1 = p.records[0];
    // The name is the gauge code followed by zero bytes up to 16.
    EXPECT_EQ(g1.name_bytes, (std::vector<uint8_t>{'G', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(g1.lat, bin4(60.2));
    EXPECT_EQ(g1.lon, bin4(24.5));
    EXPECT_EQ(g1.rain_code, gauge_file::r_code(2.5));
    EXPECT_EQ(g1.correction_code, 0);
    EXPECT_EQ(g1.quality, 7);
    EXPECT_EQ(g1.flags, 0);
    EXPECT_EQ(g1.zr_a, 0);
    EXPECT_EQ(g1.zr_b, 0);
    EXPECT_EQ(g1.tail, std::vector<uint8_t>(6, 0));
    const gauge_file::record& g2 = p.records[1];
    EXPECT_EQ(g2.name, "G2");
    EXPECT_EQ(g2.lat, bin4(60.5));
    EXPECT_EQ(g2.lon, bin4(25.0));
    EXPECT_EQ(g2.rain_code, gauge_file::r_code(6.0));  // 3 mm over 30 minutes
    EXPECT_EQ(g2.flags, 0x02);
    // Both Z/R numbers are stored times ten: 200 becomes 2000 and 1.6 becomes 1600.
    EXPECT_EQ(g2.zr_a, 2000);
    EXPECT_EQ(g2.zr_b, 1600);
    EXPECT_EQ(g2.tail, std::vector<uint8_t>(6, 0));

    // The whole file, the generation time (32..43) masked, against a second
    // run: nothing else may vary.
    const run_result again = run(kConf, kTwoGauges);
    ASSERT_EQ(again.status, 0);
    // Both copies are masked in place with the same length, so any other differing byte still
    // fails the comparison.
    std::string a = r.out, b = again.out;
    a.replace(32, 12, 12, '\0');
    b.replace(32, 12, 12, '\0');
    EXPECT_EQ(a, b);

    // The radar position against PROJ's azimuthal equidistant forward
    // position of the radar from the centre (pixel 0 at the first corner,
    // y growing northwards, 1 km pixels).
    std::string xy;
    // proj prints metres east and north of the centre on a sphere of radius 6371000 m. The radar
    // lies west and south of the centre, so both numbers are negative.
    ASSERT_EQ(run_command("echo 24.6 60.2 | proj -f %.9f +proj=aeqd +R=6371000 +lat_0=60.3 +lon_0=24.8", &xy), 0);
    double x_m = 0, y_m = 0;
    ASSERT_EQ(std::sscanf(xy.c_str(), "%lf %lf", &x_m, &y_m), 2) << xy;
    // Adding 120 km moves the origin from the centre to the first corner. The result is in metres,
    // matched to within 1 m.
    EXPECT_NEAR(p.radar_x, (x_m / 1000.0 + 120.0) * 1000.0, 1.0);
    EXPECT_NEAR(p.radar_y, (y_m / 1000.0 + 120.0) * 1000.0, 1.0);
}

// 30 February passes the parser's day test. 640 bytes is the header alone: the two-gauge product
// is 80 bytes longer, 40 per record. With no rain value, header flag bit 1 stays set, and the span
// keeps its 3600 s default.
TEST_F(Gageimport, TimeAloneGivesAnEmptyProduct) {
    const run_result r = run(kConf, "TIME 200402301200\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const gauge_file::product p = product_of(r);
    EXPECT_EQ(p.bytes.size(), 640u);
    EXPECT_EQ(p.count, 0);
    EXPECT_EQ(p.gauge_flags, 2);
    EXPECT_EQ(p.span_seconds, 3600);
}

TEST_F(Gageimport, FailuresWriteNothing) {
    // Names run from G0 to G32767, so the last line is gauge number 32768, one more than a product
    // holds.
    std::string many = "TIME 200401011200\n";
    for (int i = 0; i < 32768; ++i) many += "CODE G" + std::to_string(i) + " LONLAT 1 2 RRATE 1\n";
    const struct {
        const char* what;
        std::string list;
        std::string log;
    } cases[] = {
        {"no TIME", "CODE G1 LONLAT 1 2 RRATE 1\n", "Error: ASCII file did not contain a TIME command\n"},
        {"a bad gauge line", "TIME 200401011200\nCODE G1 RRATE 1\n",
         "Gage line missing the LONLAT command\nSyntax error on ASCII file line 2\n"},
        {"a bad time", "TIME 194912311200\n", "Syntax error on ASCII file line 1\n"},
        {"32768 gauges", many, "Too many gages: 'G32767' would be gage 32768, a GAGE product holds at most 32767\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every failure must leave stdout empty, so no partial product is ever emitted before the
        // error is found.
        const run_result r = run(kConf, c.list);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.log);
    }
}

TEST_F(Gageimport, ThirtyTwoThousandSevenHundredSixtySevenGaugesFit) {
    std::string many = "TIME 200401011200\n";
    for (int i = 0; i < 32767; ++i) many += "CODE G" + std::to_string(i) + " LONLAT 1 2 RRATE 1\n";
    // An empty config works here, and the names count from 0, so the 32767th record is G32766.
    const run_result r = run({}, many);
    ASSERT_EQ(r.status, 0) << r.err;
    const gauge_file::product p = product_of(r);
    EXPECT_EQ(p.count, 32767);
    EXPECT_EQ(p.records.back().name, "G32766");
}

TEST_F(Gageimport, FullDeviceEndsWithStatusOne) {
    progrun::write_conf(w, "gageimport.conf", kConf);
    const fs::path in = w.dir / "gauges.txt";
    // The list is written without the array's terminating NUL.
    progrun::write_bytes(in, std::vector<uint8_t>(std::begin(kTwoGauges), std::end(kTwoGauges) - 1));
    // env -i clears the environment except the config directory, time zone and locale. Writing
    // stdout to /dev/full makes the product write fail with ENOSPC, and echo $? prints the exit
    // status.
    const std::string command = "cd " + w.dir.string() + " && env -i NIMB_CONFIG=" + w.conf.string() +
                                "/ TZ=UTC LC_ALL=C " + GAGEIMPORT_PROG + " < gauges.txt > /dev/full 2> err.txt; echo $?";
    std::string status;
    ASSERT_EQ(run_command(command, &status), 0);
    EXPECT_EQ(status, "1\n");
    const auto err = progrun::read_bytes(w.dir / "err.txt");
    EXPECT_EQ(std::string(err.begin(), err.end()), "Can not write the GAGE product: No space left on device\n");
}

TEST_F(Gageimport, DeviceSelectsTheProductName) {
    // With no option, device 0 picks the entry written as DEVICE 1, and -device:1 picks DEVICE 2.
    // A number without an entry falls back to DEFAULT_PNAME, and names are padded with spaces to
    // 12.
    const std::vector<std::string> conf = {"DEVICE 1 A", "DEVICE 2 B", "DEFAULT_PNAME DEF"};
    const struct {
        std::vector<std::string> args;
        const char* name;
    } cases[] = {
        {{}, "A           "},
        {{"-device:1"}, "B           "},
        {{"-device:0", "other", "-device:1"}, "B           "},  // the last one wins
        {{"-device:5"}, "DEF         "},
    };
    for (const auto& c : cases) {
        const run_result r = run(conf, "TIME 200401011200\n", c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(product_of(r).name, c.name);
    }
    // The last of several entries with the same number wins.
    const run_result r = run({"DEVICE 1 A", "DEVICE 1 C"}, "TIME 200401011200\n");
    EXPECT_EQ(product_of(r).name, "C           ");
}

TEST_F(Gageimport, CommandLineAndConfiguration) {
    run_result r = run({}, "TIME 200401011200\n", {"-device:x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Option -device: needs a device number, not 'x'\n");

    r = run({}, "TIME 200401011200\n", {"-h"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Options: -help         Print this list\n"
              "         -device:#     Specify device number\n"
              "         (all other arguments ignored)\n");

    r = run({"LOG TERM", "X_SIZE 10", "# fine", "BOGUS", "MAX_RANGE 50"}, "TIME 200401011200\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "Syntax error on config file line 2\nSyntax error on config file line 4\n"
              "GAGE product made, name:'DEFAULT', 12:00:00  1 JAN 2004, 0 gages\n");
    const gauge_file::product p = product_of(r);
    EXPECT_EQ(p.size_x, 480);  // the default width stays
    // 50 × 200000 / 480 = 20833.3, truncated to 20833.
    EXPECT_EQ(p.pixel_x, 20833);  // 50 km x 200000 / 480

    // Removing NIMB_CONFIG from the environment stops the run before any product is written, and
    // the error names the variable.
    r = run({}, "TIME 200401011200\n", {}, {{"NIMB_CONFIG", std::nullopt}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("NIMB_CONFIG"), std::string::npos) << r.err;
}

TEST_F(Gageimport, VerboseLogToTheLogFile) {
    // LOG FILE writes to gageimport.log in the working directory and nothing to stderr. VERBOSE
    // echoes every input line with its number, blank lines included.
    const run_result r = run({"LOG FILE", "VERBOSE"}, "TIME 200401011200\n  \n");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const auto log = progrun::read_bytes(w.dir / "gageimport.log");
    EXPECT_EQ(std::string(log.begin(), log.end()),
              "Verbose Logging On.\nLine 1: TIME 200401011200\nLine 2:   \n"
              "GAGE product made, name:'DEFAULT', 12:00:00  1 JAN 2004, 0 gages\n");
}

// By default nothing is logged, not even a failure.
TEST_F(Gageimport, NothingLoggedByDefault) {
    // CODE without LONLAT fails, but with no LOG line the failure goes nowhere.
    const run_result r = run({}, "CODE G1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
}

}  // namespace
