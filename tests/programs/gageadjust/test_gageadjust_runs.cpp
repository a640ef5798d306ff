// gageadjust end to end: the corrected product against an independent
// computation (PROJ positions, great circles and bilinear weights written
// here), the gauge product's new codes, the plain copy, the flag word, the
// name override, and the refusals that must leave both inputs alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "support/gauge_product.h"
#include "support/le_bytes.h"
#include "support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using progrun::run_result;

// Converts degrees to radians in great_circle_km.
constexpr double kPi = 3.14159265358979323846;

// One geographic position, filled from the longitude and latitude that invproj prints.
struct latlon {
    double lat, lon;  // degrees
};

// Pixel positions of the fixture (AED at 60 N 25 E, centre pixel 20, 1 km)
// to latitude and longitude through PROJ.
std::vector<latlon> pixels_to_latlon(const std::vector<std::pair<double, double>>& pixels) {
    // Each pixel becomes an AED offset in metres from the centre pixel 20. Pixel (12.3, 14.2), for
    // example, goes in as -7700 -5800. Twelve significant digits keep the fractional pixels.
    std::ostringstream in;
    in.precision(12);
    for (const auto& [x, y] : pixels) in << (x - 20.0) * 1000.0 << ' ' << (y - 20.0) * 1000.0 << '\n';
    std::string out;
    const std::string command =
        "invproj -f %.10f +proj=aeqd +R=6371000 +lat_0=60 +lon_0=25 <<'END'\n" + in.str() + "END\n";
    // invproj runs on the same sphere as great_circle_km (R = 6371 km). The here-document gives it
    // one point per line.
    EXPECT_EQ(run_command(command, &out), 0);
    std::istringstream s(out);
    std::vector<latlon> result;
    // invproj prints longitude first, so the pair is read in that order and stored as {lat, lon}.
    double lon = 0, lat = 0;
    while (s >> lon >> lat) result.push_back({lat, lon});
    // A short parse means invproj rejected a line; the raw output is shown with the failure.
    EXPECT_EQ(result.size(), pixels.size()) << out;
    return result;
}

// Haversine distance on the 6371 km sphere. Rounding can push sqrt(h) a hair above 1, so it is
// capped before asin.
double great_circle_km(latlon a, latlon b) {
    const double p1 = a.lat * kPi / 180, p2 = b.lat * kPi / 180, dl = (b.lon - a.lon) * kPi / 180;
    const double h = std::pow(std::sin((p2 - p1) / 2), 2) + std::cos(p1) * std::cos(p2) * std::pow(std::sin(dl / 2), 2);
    return 2 * 6371.0 * std::asin(std::min(1.0, std::sqrt(h)));
}

// Each test gets a fresh workspace from SetUp, which TearDown removes, so files never carry over
// between tests.
class Gageadjust : public ::testing::Test {
protected:
    void SetUp() override { w = progrun::make_workspace("gageadjust"); }
    void TearDown() override { progrun::remove_workspace(w); }

    // Full path of a file inside the test's workspace.
    std::string p(const std::string& name) const { return (w.dir / name).string(); }

    // The rainfall fixture with a pattern of codes 1000..3999, a few 0 and 65535.
    void make_rain(const std::string& extra = "") {
        // The product is built with the constant pattern, and then its pixel codes are overwritten
        // in place.
        ASSERT_EQ(build_product(p("rain.prd"), std::string(kRainArgs) + " " + extra), "");
        auto b = progrun::read_bytes(p("rain.prd"));
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                // Codes run through 1000..3999, e.g. (1,0) gives 1037. Zero and 65535 mark invalid
                // pixels. The 65535 test comes second, so it wins where both match, as at (0,0).
                uint16_t code = static_cast<uint16_t>(1000 + (x * 37 + y * 11) % 3000);
                if ((x * 7 + y * 3) % 29 == 0) code = 0;
                if ((x * 5 + y * 13) % 31 == 0) code = 65535;
                // Pixel codes are little-endian 16-bit values from byte 640, row by row, 40 per
                // row.
                le::put_u16(b, 640 + 2 * (y * 40 + x), code);
            }
        }
        progrun::write_bytes(p("rain.prd"), b);
    }

    // A gauge at a fractional pixel position. A negative rate means no rate is given.
    struct gauge {
        std::string name;
        double x, y, rate;
        int flags;
    };

    // Gauge positions go through PROJ in one batch, so positions[k] belongs to gauges[k].
    void make_gauges(const std::vector<gauge>& gauges) {
        std::vector<std::pair<double, double>> pixels;
        for (const auto& g : gauges) pixels.push_back({g.x, g.y});
        const auto positions = pixels_to_latlon(pixels);
        std::string args = "--type GAGE";
        char text[200];
        for (std::size_t k = 0; k < gauges.size(); ++k) {
            // Writes the gauge as name,lat,lon,rate code,5,flags. A negative rate is written as
            // 0xFFFF instead of a rate code.
            std::snprintf(text, sizeof text, " --gauge %s,%.10f,%.10f,%d,5,%d", gauges[k].name.c_str(),
                          positions[k].lat, positions[k].lon,
                          gauges[k].rate < 0 ? 0xFFFF : gauge_file::r_code(gauges[k].rate), gauges[k].flags);
            args += text;
        }
        ASSERT_EQ(build_product(p("gauges.prd"), args), "");
    }

    // The fixture's box means lie near 2.5 mm, below the default 3.  A
    // prefix ("ulimit ...; ") runs the program through a shell line.
    run_result run(const std::vector<std::string>& args,
                   const std::vector<std::string>& conf = {"LOG TERM", "MIN_VALID_RADAR 1"},
                   const std::string& prefix = "") {
        // The configuration is rewritten before every run, so a case's conf never leaks into the
        // next run.
        progrun::write_conf(w, "gageadjust.conf", conf);
        if (prefix.empty()) return progrun::run({GAGEADJUST_PROG, args, progrun::environment(w), "", -1});
        // sh sees the program as $0 and the arguments as $@. exec replaces the shell, so the
        // status and output are the program's own after the prefix's limits take effect.
        std::vector<std::string> shell = {"-c", prefix + "exec \"$0\" \"$@\"", GAGEADJUST_PROG};
        shell.insert(shell.end(), args.begin(), args.end());
        return progrun::run({"/bin/sh", shell, progrun::environment(w), "", -1});
    }

    // The input of the memory-limits test at a size where the correction
    // grid (181 x 181 nodes, 256 KiB) is the last and a separately mapped
    // allocation: 100 gauges around 60.1 N 24.5 E on an 1800 x 1800 product
    // of 1 km pixels, written as big_rain.prd and many.prd.
    void make_memory_limits_input() {
        // The big input uses a constant 4000 code over 1800 x 1800 pixels.
        ASSERT_EQ(build_product(p("big_rain.prd"),
                                "--type RAIN1 --data-type 37 --size 1800 1800 --pattern const:4000 --pixel 100000 100000"
                                " --site DEMOSITE --lat 60.2 --lon 24.9 --proj-lat 60.2 --proj-lon 24.9"
                                " --time 2004-06-01T12:00:00"),
                  "");
        std::string args = "--type GAGE";
        for (int i = 0; i < 100; ++i) {
            // Latitudes are 60.10, 60.11 or 60.12 by i / 40. Longitudes run 24.10..24.99 and wrap
            // to 24.10 at i = 90. Rates cycle 2..10 mm.
            args += " --gauge G" + std::to_string(i) + ",60." + std::to_string(i / 40 + 10) + ",24." +
                    std::to_string(i % 90 + 10) + "," + std::to_string(gauge_file::r_code(i % 9 + 2.0));
        }
        ASSERT_EQ(build_product(p("many.prd"), args), "");
    }

    // The smallest address-space limit in KB (within 4 KB) under which the
    // run succeeds; the gauge product is put back and the output removed
    // after every run.
    long smallest_passing_limit_kb(const std::vector<std::string>& args, const std::string& gauges) {
        const auto pristine = progrun::read_bytes(gauges);
        // A binary search in KB, starting from 1024 KB as failing and 1 GiB as passing. Each probe
        // halves the gap, and the loop stops once the two bounds are within 4 KB.
        long fail = 1024, pass = 1L << 20;
        while (pass - fail > 4) {
            const long mid = (fail + pass) / 2;
            // The assignment moves whichever bound the probe's outcome matches.
            const run_result r = run(args, {"LOG TERM", "MIN_VALID_RADAR 1"}, "ulimit -v " + std::to_string(mid) + "; ");
            (r.status == 0 ? pass : fail) = mid;
            // A passing run writes correction codes into the gauge product, so it is restored to
            // keep every probe on the same input.
            progrun::write_bytes(gauges, pristine);
            // args[2] is the output. Removing it keeps the next probe from being refused with
            // "already exists".
            fs::remove(args[2]);
        }
        return pass;
    }

    progrun::workspace w;
};

TEST_F(Gageadjust, CorrectedPixelsAgreeWithAnIndependentComputation) {
    make_rain();
    // G3 carries flag 1 and is expected to be skipped. G4 sits on the edge column x = 0. Only G1
    // and G2 should yield factors.
    const std::vector<gauge> gauges = {
        {"G1", 12.3, 14.2, 6.0, 0}, {"G2", 30.2, 25.7, 3.5, 0}, {"G3", 20.1, 20.1, 9.0, 1}, {"G4", 0.0, 5.0, 5.0, 0},
    };
    make_gauges(gauges);
    const auto rain_in = progrun::read_bytes(p("rain.prd"));
    const auto gauges_in = progrun::read_bytes(p("gauges.prd"));
    const run_result r = run({p("rain.prd"), p("gauges.prd"), p("out.prd")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(progrun::read_bytes(p("rain.prd")), rain_in);

    // The factors: gauge rain over the mean of the valid codes of the 5 x 5
    // box, clamped to 0.5..2.
    auto code_at = [&](const std::vector<uint8_t>& b, int x, int y) { return le::get_u16(b, 640 + 2 * (y * 40 + x)); };
    std::vector<double> factors;
    std::vector<latlon> gauge_positions;
    std::vector<uint16_t> expected_codes;
    // Only G1 and G2 are converted, since they are the only gauges that enter the grid.
    const auto positions = pixels_to_latlon({{12.3, 14.2}, {30.2, 25.7}});
    for (int k = 0; k < 2; ++k) {
        const gauge& g = gauges[k];
        double sum = 0;
        int valid = 0;
        // Bounds round to the nearest pixel. G1 at x = 12.3 spans floor(10.8)..floor(14.8), i.e.
        // 10..14, and at y = 14.2 spans 12..16, giving a 5 x 5 box.
        for (int y = static_cast<int>(std::floor(g.y - 2 + 0.5)); y <= static_cast<int>(std::floor(g.y + 2 + 0.5)); ++y) {
            for (int x = static_cast<int>(std::floor(g.x - 2 + 0.5)); x <= static_cast<int>(std::floor(g.x + 2 + 0.5));
                 ++x) {
                const uint16_t c = code_at(rain_in, x, y);
                if (c == 0 || c == 65535) continue;
                sum += gauge_file::rain_value(c);
                ++valid;
            }
        }
        // At least 13 of the 25 box pixels must be valid for the mean to be meaningful.
        ASSERT_GE(valid * 4, 50) << "the fixture keeps half the box valid";
        // The rate goes through its code and back so the expected factor uses the same quantised
        // rate the program reads from the file.
        const double rate = gauge_file::r_value(gauge_file::r_code(g.rate));
        // Clamping can return exactly 2.0, which lets the G1 check use exact equality.
        const double f = std::clamp(rate / (sum / valid), 0.5, 2.0);
        factors.push_back(f);
        gauge_positions.push_back(positions[k]);
        // Each expected correction code is the dBZ2 code of the factor in decibels, 10 log10 f.
        expected_codes.push_back(gauge_file::dbz2_code(10 * std::log10(f)));
    }
    EXPECT_EQ(factors[0], 2.0) << "G1 is clamped";
    EXPECT_GT(factors[1], 0.5);
    EXPECT_LT(factors[1], 2.0);

    // The gauge product: the four correction codes and nothing else changed.
    gauge_file::product after;
    ASSERT_EQ(gauge_file::read(progrun::read_bytes(p("gauges.prd")), &after), "");
    EXPECT_EQ(after.records[0].correction_code, expected_codes[0]);
    // G2's factor is unclamped, so the rounding of its code may differ by one.
    EXPECT_NEAR(after.records[1].correction_code, expected_codes[1], 1);
    EXPECT_EQ(after.records[2].correction_code, 0xFFFF);  // skipped
    EXPECT_EQ(after.records[3].correction_code, 0xFFFF);  // on the edge x = 0
    auto unchanged = after.bytes;
    // Each gauge record is 40 bytes from byte 640, with its correction code at byte 26. These
    // codes are zeroed so the rest can be compared with the input. This assumes the builder wrote
    // zeros there.
    for (int k = 0; k < 4; ++k) le::put_u16(unchanged, 640 + 40 * k + 26, 0);
    EXPECT_EQ(unchanged, gauges_in);

    // The grid at every 10th pixel and the bilinear weights.
    std::vector<std::pair<double, double>> node_pixels;
    // Grid nodes sit at every 10th pixel, 0..40 on each axis, 25 nodes in row-major order as g[j *
    // 5 + i].
    for (int j = 0; j < 5; ++j) {
        for (int i = 0; i < 5; ++i) node_pixels.push_back({10.0 * i, 10.0 * j});
    }
    const auto nodes = pixels_to_latlon(node_pixels);
    std::vector<double> g(25);
    for (int n = 0; n < 25; ++n) {
        double num = 0, den = 0;
        for (int k = 0; k < 2; ++k) {
            // Inverse-distance weighting over the two factors. A floor of 1 km keeps a node lying
            // on a gauge from dividing by zero.
            const double d = std::max(1.0, great_circle_km(nodes[n], gauge_positions[k]));
            num += factors[k] / d;
            den += 1 / d;
        }
        g[n] = num / den;
    }
    const auto out = progrun::read_bytes(p("out.prd"));
    ASSERT_EQ(out.size(), rain_in.size());
    // A corrected RAIN1 output carries flag word 0x0008 at byte 184.
    EXPECT_EQ(le::get_i16(out, 184), 0x0008);
    int compared = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const uint16_t c = code_at(rain_in, x, y);
            // Invalid codes 0 and 65535 must pass through unchanged.
            if (c == 0 || c == 65535) {
                EXPECT_EQ(code_at(out, x, y), c);
                continue;
            }
            const int i = x / 10, j = y / 10, i1 = std::min(i + 1, 4), j1 = std::min(j + 1, 4);
            // fx and fy weight the lower node. Pixel x = 13 gives i = 1, fx = 0.7, i.e. 70 % node
            // 1 and 30 % node 2.
            const double fx = (10 - x % 10) / 10.0, fy = (10 - y % 10) / 10.0;
            const double corr = fx * fy * g[j * 5 + i] + (1 - fx) * fy * g[j * 5 + i1] + fx * (1 - fy) * g[j1 * 5 + i] +
                                (1 - fx) * (1 - fy) * g[j1 * 5 + i1];
            // The expected code scales the pixel's rain by the interpolated correction. Rounding
            // allows a difference of one code.
            const int expected = gauge_file::rain_code(gauge_file::rain_value(c) * corr);
            ASSERT_NEAR(code_at(out, x, y), expected, 1) << x << "," << y;
            ++compared;
        }
    }
    // Most of the 1600 pixels are valid, so fewer than 1400 comparisons would mean the invalid
    // pattern grew.
    EXPECT_GT(compared, 1400);
}

TEST_F(Gageadjust, WithoutUsableGaugesTheOutputIsAPlainCopy) {
    make_rain();
    // None of the three gauges yields a correction, so the output must equal the input byte for
    // byte.
    make_gauges({{"G1", 12.3, 14.2, 6.0, 1}, {"G2", 20.0, 20.0, -1, 6}, {"G3", 20.0, 20.0, 1.0, 0}});
    const run_result r = run({p("rain.prd"), p("gauges.prd"), p("out.prd")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string cmp;
    EXPECT_EQ(run_command("cmp " + p("rain.prd") + " " + p("out.prd"), &cmp), 0) << cmp;
}

TEST_F(Gageadjust, OtherRainProductsKeepTheirFlagWord) {
    // A USER product is not RAIN1, so its flag word must survive rather than becoming 0x0008.
    make_rain("--type USER");
    auto b = progrun::read_bytes(p("rain.prd"));
    le::put_u16(b, 184, 0x1234);
    progrun::write_bytes(p("rain.prd"), b);
    make_gauges({{"G1", 12.3, 14.2, 6.0, 0}});
    const run_result r = run({p("rain.prd"), p("gauges.prd"), p("out.prd")},
                             {"LOG TERM", "MIN_VALID_RADAR 1", "OVERRIDE_PRODUCT_NAME ABCDEFGHIJKLMNOPQ"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto out = progrun::read_bytes(p("out.prd"));
    EXPECT_EQ(le::get_u16(out, 184), 0x1234);
    // The override name is cut to the 12 bytes of the name field at byte 74.
    EXPECT_EQ(le::get_text(out, 74, 12), "ABCDEFGHIJKL");
    // The pixels still differ, showing that the correction was applied to this product type too.
    EXPECT_NE(std::vector<uint8_t>(out.begin() + 640, out.end()), std::vector<uint8_t>(b.begin() + 640, b.end()));
}

TEST_F(Gageadjust, RefusalsLeaveBothInputsAlone) {
    make_rain();
    make_gauges({{"G1", 12.3, 14.2, 6.0, 0}});
    const auto rain = progrun::read_bytes(p("rain.prd"));
    const auto gauges = progrun::read_bytes(p("gauges.prd"));
    ASSERT_EQ(build_product(p("dbz.prd"), "--type PPI --size 40 40 --data-type 9"), "");
    auto short_rain = rain;
    short_rain.resize(rain.size() - 2);
    progrun::write_bytes(p("short.prd"), short_rain);
    auto big_n = gauges;
    // The gauge count at byte 618 is set to 2 while the file holds a single record.
    le::put_i16(big_n, 618, 2);
    progrun::write_bytes(p("bign.prd"), big_n);
    progrun::write_bytes(p("existing.prd"), {1, 2, 3});
    // The name is padded with 'x' to exactly 160 characters, including the workspace directory.
    const std::string long_name = p(std::string(160 - p("").size(), 'x'));
    ASSERT_EQ(long_name.size(), 160u);
    // The big inputs are made before the loop, so they belong to the file count checked in every
    // case.
    make_memory_limits_input();
    const auto many = progrun::read_bytes(p("many.prd"));
    // The output, out.prd, is also what the other cases must never leave behind.
    const std::vector<std::string> big_run = {p("big_rain.prd"), p("many.prd"), p("out.prd")};
#ifndef NIMB_SANITIZED_BUILD
    // Half the grid below the peak: the corrections are computed, the grid
    // is not to be had.
    const std::string after_corrections =
        "ulimit -v " + std::to_string(smallest_passing_limit_kb(big_run, p("many.prd")) - 128) + "; ";
#endif

    // One refusal: its arguments, a fragment expected in stderr, and an optional shell prefix.
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string message;
        std::string prefix = "";  // shell limits before the program
    } cases[] = {
        {"swapped", {p("gauges.prd"), p("rain.prd"), p("out.prd")}, "data type is not Rain"},
        {"truncated rainfall", {p("short.prd"), p("gauges.prd"), p("out.prd")}, "file shorter than its pixels"},
        {"N beyond the file", {p("rain.prd"), p("bign.prd"), p("out.prd")}, "file shorter than its gauge records"},
        {"dBZ product", {p("dbz.prd"), p("gauges.prd"), p("out.prd")}, "data type is not Rain"},
        {"rainfall as gauges", {p("rain.prd"), p("rain.prd"), p("out.prd")}, "product type is not GAGE"},
        {"existing output", {p("rain.prd"), p("gauges.prd"), p("existing.prd")}, "already exists"},
        {"two names", {p("rain.prd"), p("gauges.prd")}, "ERROR: gageadjust requires 3 filenames!\n"},
        {"160 characters", {p("rain.prd"), p("gauges.prd"), long_name}, "longer than 159 characters"},
#ifndef NIMB_SANITIZED_BUILD  // the sanitizer reserves terabytes of address space
        {"no memory for the grid after the corrections", big_run, "<malloc>", after_corrections},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case runs with the same default conf, so only the arguments and the prefix differ.
        const run_result r = run(c.args, {"LOG TERM", "MIN_VALID_RADAR 1"}, c.prefix);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Every refusal must end with status 1 and must leave no output, not even for the
        // 160-character name.
        EXPECT_FALSE(fs::exists(p("out.prd")));
        EXPECT_FALSE(fs::exists(long_name));
        EXPECT_EQ(progrun::read_bytes(p("rain.prd")), rain);
        EXPECT_EQ(progrun::read_bytes(p("gauges.prd")), gauges);
        EXPECT_EQ(progrun::read_bytes(p("many.prd")), many);
        EXPECT_EQ(progrun::read_bytes(p("existing.prd")), (std::vector<uint8_t>{1, 2, 3}));
        std::size_t entries = 0;
        for (const auto& e : fs::directory_iterator(w.dir)) entries += e.is_regular_file();
        // Eight regular files exist before the loop. Any temporary left behind by a refusal would
        // raise the count.
        EXPECT_EQ(entries, 8u) << "no temporary output left";
    }

    // One character shorter than the refused name is accepted and written.
    const std::string name159 = long_name.substr(0, 159);
    const run_result r = run({p("rain.prd"), p("gauges.prd"), name159});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(name159));
}

// An output that cannot be written (the file size limit): the run ends
// with the write's own status naming the output, as its last line, and
// leaves no output; the cancelled commit adds no line of its own.
TEST_F(Gageadjust, AFailedOutputWriteIsTheLastWord) {
    make_rain();
    make_gauges({{"G1", 12.3, 14.2, 6.0, 0}});
    // The gauge product is small enough to be rewritten under the size limit, while the rain
    // product's copy is not.
    ASSERT_LT(fs::file_size(p("gauges.prd")), 1024u);
    ASSERT_GT(fs::file_size(p("rain.prd")), 1024u);
    progrun::write_conf(w, "gageadjust.conf", {"LOG TERM", "MIN_VALID_RADAR 1"});
    // trap '' XFSZ ignores the file-size signal, so the oversized write fails with an error status
    // instead of killing the program.
    const run_result r = progrun::run({"/bin/sh",
                                       {"-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\" \"$@\"", GAGEADJUST_PROG,
                                        p("rain.prd"), p("gauges.prd"), p("out.prd")},
                                       progrun::environment(w), "", -1});
    EXPECT_EQ(r.status, 1) << r.err;
    ASSERT_FALSE(r.lines.empty());
    // The last line of the run's output must name the output path.
    EXPECT_NE(r.lines.back().find(p("out.prd")), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(p("out.prd")));
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(w.dir)) entries += e.is_regular_file();
    // Only the two inputs may remain once the failed write is cancelled.
    EXPECT_EQ(entries, 2u) << "no temporary output left";
}

TEST_F(Gageadjust, HelpAndConfiguration) {
    // -h prints the usage and exits with 1.
    run_result r = run({"-h"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Options: -help\n         (all other arguments ignored)\n");
    make_rain();
    make_gauges({{"G1", 12.3, 14.2, 6.0, 0}});
    r = run({p("rain.prd"), "-x", p("gauges.prd"), p("out.prd"), "extra"},
            {"LOG TERM", "VERBOSE", "MIN_CORRECTION 0", "MAX_CORRECTION 101", "MIN_VALID_COVERAGE 0",
             "RADAR_AVERAGE 1", "BOGUS", "MIN_VALID_RADAR 1"});
    EXPECT_EQ(r.status, 0);
    // VERBOSE adds G1's pixel position and its clamped correction, 2.00.
    EXPECT_EQ(r.err,
              "Syntax error on config file line 3\nSyntax error on config file line 4\n"
              "Syntax error on config file line 5\nSyntax error on config file line 7\n"
              "Gage:           G1:  12.3, 14.2\nCorrection:  2.00\n");
}

}  // namespace
