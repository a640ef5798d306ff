// Every refusal of ufimport's first pass, its guards and its start-up, as
// one table: a mutation of a base UF volume, configuration lines, the log
// line expected and the exit status.  Each run must leave nothing in the
// temporary directory, and a refused run no output file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/uf_builder.h"
#include "ufimport_runner.h"

namespace {

using rays_t = std::vector<uftest::uf_ray>;
using bytes_t = std::vector<uint8_t>;
using env_t = std::map<std::string, std::optional<std::string>>;

// Two sweeps of 36 rays, 16 gates of CZ and VR (Nyquist 13.25 m/s).
rays_t base_volume() {
    // The other volume_spec fields keep the builder's defaults: two sweeps of CZ and VR, and the
    // site matching BASE_CONF.
    uftest::volume_spec spec;
    spec.rays = 36;
    spec.step = 10;
    spec.nyquist = 13.25;
    return uftest::make_volume(spec);
}

// Each row's conf lines are appended after these, so a row can add sites and tasks but not remove
// TESTSITE.
const std::vector<std::string> BASE_CONF = {"LOG TERM", "SITE TESTSITE Test 0 UTC UTC", "TASK TESTSITE PPI 0.5 TASK_A"};

// Throws if the ray has no such field, which fails the current row through the exception.
uftest::uf_field& field(uftest::uf_ray& ray, const std::string& name) {
    for (uftest::uf_field& f : ray.fields)
        if (f.name == name) return f;
    throw std::runtime_error("no field " + name);
}

// 1 sweep of 110 rays; RAY_REQUIRES SW skips the rays before `first_with_sw`.
void rays_without_sw(rays_t& rays, int first_with_sw) {
    uftest::volume_spec spec;
    spec.fixed_angles = {0.5};
    spec.rays = 110;
    spec.step = 3;
    spec.nyquist = 13.25;
    rays = uftest::make_volume(spec);
    for (int i = first_with_sw; i < 110; ++i) {
        uftest::uf_field sw = rays[i].fields[0];
        sw.name = "SW";
        rays[i].fields.push_back(sw);
    }
}

// mutate works on rays, mutate_bytes on the serialised file. env and args override the defaults,
// and descriptors, when set, runs the program under a shell with that file limit.
struct row {
    const char* name;
    std::function<void(rays_t&)> mutate;
    std::vector<std::string> conf;  // after the base lines
    std::vector<std::string> expected;  // log lines that must appear, in order
    int status;
    std::function<void(bytes_t&)> mutate_bytes = nullptr;
    env_t env = {};
    std::function<std::vector<std::string>(const ufrun::workspace&)> args = nullptr;
    int descriptors = 0;  // when not 0, the run's limit of open files
};

// Mutation for rows whose volume stays as built.
const auto none = [](rays_t&) {};

// Every row gets its own workspace and a fresh base volume, so rows are independent.
TEST(UfimportRefusals, Table) {
    const std::vector<row> rows = {
        {"accepted as it is", none, {}, {}, 0},
        {"sweep mode not supported", [](rays_t& r) { for (auto& x : r) x.sweep_mode = 2; }, {},
         {"ERROR, sweep mode 2 not supported\n"}, 1},
        {"first ray not in sweep 1", [](rays_t& r) { for (auto& x : r) ++x.sweep_number; }, {},
         {"ERROR, the first ray must be sweep 1 not 2\n"}, 1},
        {"first ray in sweep 2 with sweep 1 skipped", [](rays_t& r) { for (auto& x : r) ++x.sweep_number; },
         {"SWEEP_SKIP 1"}, {}, 0},
        {"sweep mode change", [](rays_t& r) { r[4].sweep_mode = 3; }, {}, {"ERROR, sweep mode change from 1 to 3\n"}, 1},
        {"sweep skips", [](rays_t& r) { for (auto& x : r) if (x.sweep_number == 2) x.sweep_number = 3; }, {},
         {"ERROR, sweep skips from 1 to 3\n"}, 1},
        {"fixed angle change", [](rays_t& r) { r[4].fixed_angle = 0.6; }, {},
         {"ERROR: fixed angle changed from  0.50 to  0.59 in sweep 1.\n"}, 1},
        {"numbers in the log do not follow the user's locale", [](rays_t& r) { r[4].fixed_angle = 0.6; }, {},
         {"ERROR: fixed angle changed from  0.50 to  0.59 in sweep 1.\n"}, 1, nullptr,
         env_t{{"LC_ALL", "de_DE.UTF-8"}}},
        {"fixed angle change within the tolerance", [](rays_t& r) { r[4].fixed_angle = 0.6; },
         {"FIXED_ANGLE_CHANGE 0.1"}, {}, 0},
        {"fixed angle wrapping through north: 0.19 degrees",
         [](rays_t& r) {
             // All 36 rays of sweep 1 sit at 359.9 except ray 4 at 0.1. The change across north is
             // about 0.2, so tolerance 0.1 is refused and 0.25 in the next row is accepted.
             for (int i = 0; i < 36; ++i) r[i].fixed_angle = r[i].elevation = i == 4 ? 0.1 : 359.9;
         },
         {"FIXED_ANGLE_CHANGE 0.1"}, {"ERROR: fixed angle changed from 359.91 to  0.09 in sweep 1.\n"}, 1},
        {"fixed angle wrapping within the tolerance",
         [](rays_t& r) {
             for (int i = 0; i < 36; ++i) r[i].fixed_angle = r[i].elevation = i == 4 ? 0.1 : 359.9;
         },
         {"FIXED_ANGLE_CHANGE 0.25"}, {}, 0},
        {"sweep of one ray", [](rays_t& r) { r.erase(r.begin() + 37, r.end()); }, {},
         {"ERROR, sweep 2 does not have at least 2 rays.\n"}, 1},
        {"sweep without an angle step", [](rays_t& r) { for (int i = 0; i < 36; ++i) r[i].azimuth = 10; }, {},
         {"ERROR, sweep 1 does not have at least 2 rays.\n"}, 1},
        {"no convertible field",
         [](rays_t& r) {
             // The comma operator renames both fields of every ray to names no default DATA
             // mapping knows.
             for (auto& x : r) x.fields[0].name = "XX", x.fields[1].name = "YY";
         },
         {}, {"WARNING: UF data type 'XX' not Converted.\n", "WARNING: UF data type 'YY' not Converted.\n",
              "ERROR: First ray contains no valid data types.\n"}, 1},
        {"a DATA line rejected for scale 0 adds no name",
         [](rays_t& r) { for (auto& x : r) x.fields[0].name = "ZZ", x.fields[1].name = "YY"; },
         {"DATA ZZ dBZ 0 0"}, {"ERROR: First ray contains no valid data types.\n"}, 1},
        {"no consistent data types", [](rays_t& r) { r[2].fields[0].name = "SW", r[2].fields.resize(1); }, {},
         {"ERROR: No consistent data types at sweep 1, ray 3.\n"}, 1},
        {"data types change", [](rays_t& r) { r[2].fields.resize(1); r[5].fields.resize(1); }, {},
         {"WARNING: Data types change at sweep 1, ray 3.\n"}, 0},
        {"Nyquist velocity zero", [](rays_t& r) { for (auto& x : r) field(x, "VR").nyquist = 0; }, {},
         {"ERROR: Nyquist velocity 0.0000 m/s to close to zero in sweep 1.\n"}, 1},
        {"Nyquist velocity change", [](rays_t& r) { field(r[3], "VR").nyquist = 2000; }, {},
         {"ERROR: Nyquist velocity changed from 13.25 to 20.00 m/s in sweep 1.\n"}, 1},
        {"PRT change", [](rays_t& r) { field(r[3], "VR").prt_us = 800; }, {},
         {"ERROR, PRT change from 1000 to 800 microseconds in sweep 1.\n"}, 1},
        {"bin spacing change", [](rays_t& r) { field(r[3], "VR").gate_spacing_m = 500; }, {},
         {"ERROR, Bin spacing changed from 250 to 500 meters in sweep 1.\n"}, 1},
        {"mixed bin spacing with the first gate off by 125 m",
         [](rays_t& r) { for (auto& x : r) field(x, "VR").gate_spacing_m = 500; }, {"ALLOW_MIXED_BIN_SPACING"},
         {"ERROR: Start range changed from 0.125 to 0.000 km in sweep 1.\n"}, 1},
        {"mixed bin spacing", [](rays_t& r) {
             // VR uses 500 m gates with its first gate 250 m further out than the default row
             // above, which starts 125 m off.
             for (auto& x : r) field(x, "VR").gate_spacing_m = 500, field(x, "VR").range_adjust_m = 250;
         },
         {"ALLOW_MIXED_BIN_SPACING"}, {}, 0},
        {"bin count above 3072", [](rays_t& r) { field(r[1], "CZ").gates.resize(3073); }, {},
         {"ERROR, Bin count 3073 exceeds max 3072 supported by NIMB in sweep 1.\n"}, 1},
        {"start range change", [](rays_t& r) { field(r[3], "CZ").range_adjust_m = 200; }, {},
         {"ERROR: Start range changed from 0.125 to 0.200 km in sweep 1.\n"}, 1},
        {"wavelength change", [](rays_t& r) { field(r[3], "CZ").wavelength = 340; }, {},
         {"ERROR, Wave length changed from 5.30 to 5.31 cm in sweep 1.\n"}, 1},
        {"wavelength change with an override", [](rays_t& r) { field(r[3], "CZ").wavelength = 340; },
         {"WAVE_LENGTH_OVERRIDE 5.3"}, {}, 0},
        {"no ray has the required field", none, {"RAY_REQUIRES ZZ"},
         {"WARNING: UF data type ZZ missing from sweep 1, ray 1.\n", "ERROR, no rays passed the test criteria.\n"}, 1},
        {"100 rays skipped", [](rays_t& r) { rays_without_sw(r, 100); }, {"RAY_REQUIRES SW"},
         {"WARNING: UF data type SW missing from sweep 1, ray 100.\n"}, 0},
        {"101 rays skipped", [](rays_t& r) { rays_without_sw(r, 101); }, {"RAY_REQUIRES SW"},
         {"ERROR: Ray skip count exceeded 100.\n"}, 1},
        {"site not configured", [](rays_t& r) { for (auto& x : r) x.site = "OTHERSIT"; }, {},
         {"ERROR, UF sitename 'OTHERSIT' not found in config site list\n"}, 1},
        {"short site name needs a pattern", [](rays_t& r) { for (auto& x : r) x.site = "ABC"; },
         {"SITE ABC Abc 0", "TASK ABC* PPI 0 T"}, {"ERROR, UF sitename 'ABC     ' not found in config site list\n"}, 1},
        {"short site name through a pattern", [](rays_t& r) { for (auto& x : r) x.site = "ABC"; },
         {"SITE ABC* Abc 0", "TASK \"ABC     \" PPI 0 T"}, {}, 0},
        {"no task for the site", [](rays_t& r) { for (auto& x : r) x.site = "TESTSIT2"; }, {"SITE TESTSIT2 T2 0"},
         {"ERROR, UF sitename 'TESTSIT2', mode 1, fixed angle  0.50 not found in config task list\n"}, 1},
        {"no task for the sweep mode", none, {"TASK TESTSITE RHI 0.5 T"}, {}, 0},
        {"file cut inside a record", none, {}, {"Read error.\n"}, 1, [](bytes_t& b) { b.erase(b.end() - 10, b.end()); }},
        {"partial length word at the end", none, {}, {"Read error.\n"}, 1,
         [](bytes_t& b) { b.insert(b.end(), {0, 0}); }},
        {"field data outside the record", [](rays_t& r) { field(r[3], "CZ").data_position = 30000; }, {},
         {"ERROR: UF record 4 is cut short.\n"}, 1},
        {"field scale 0", [](rays_t& r) { field(r[3], "CZ").scale = 0; }, {},
         {"ERROR: Scale factor 0 in field CZ of sweep 1.\n"}, 1},
        {"gate spacing 0", [](rays_t& r) { field(r[0], "VR").gate_spacing_m = 0; }, {},
         {"ERROR: Gate spacing 0 meters in field VR of sweep 1.\n"}, 1},
        {"negative gate spacing", [](rays_t& r) { field(r[40], "CZ").gate_spacing_m = -250; }, {},
         {"ERROR: Gate spacing -250 meters in field CZ of sweep 2.\n"}, 1},
        {"negative gate count", [](rays_t& r) { field(r[3], "CZ").gate_count = -5; }, {},
         {"ERROR: Gate count -5 in field CZ of sweep 1.\n"}, 1},
        {"without a LOG line nothing is logged", [](rays_t& r) { for (auto& x : r) x.site = "OTHERSIT"; },
         {"LOG NONE"}, {}, 1},
        // The log is off without the file: the missing file is named on
        // standard error, and the defaults know no site.
        {"no configuration file", none, {},
         {"Can not open configuration file: '/nonexistent/ufimport.conf': No such file or directory\n"}, 1, nullptr,
         env_t{{"NIMB_CONFIG", "/nonexistent/"}}},
        {"NIMB_TEMP too long", none, {}, {"ERROR: NIMB_TEMP is longer than 80 characters.\n"}, 1, nullptr,
         env_t{{"NIMB_TEMP", "/tmp/" + std::string(76, 'x') + "/"}}},
        {"NIMB_TEMP not a directory", none, {},
         {"ERROR: Can not create a temporary directory under '/nonexistent/dir/'.\n"}, 1, nullptr,
         env_t{{"NIMB_TEMP", "/nonexistent/dir/"}}},
        {"raw product cannot be written", none, {}, {"Message #18, Facility #204.\n"}, 1, nullptr, {},
         [](const ufrun::workspace& w) {
             // The output path lies in a subdirectory that does not exist, so the product cannot
             // be written.
             return std::vector<std::string>{"-if:x", "-ip:" + w.input.string(), "-op:" + (w.dir / "no/out.raw").string()};
         }},
        // The standard streams and the input take 4 descriptors: one more
        // lets the ingest files of a one-type volume be made one at a time,
        // but neither the two of a sweep of CZ and VR, nor the output and an
        // ingest file together when the writer reads them back.  Either
        // failure names the ingest file.
        {"ingest file cannot be made", none, {}, {}, 1, nullptr, {}, nullptr, 5},
        {"ingest file cannot be read back", [](rays_t& r) { for (auto& x : r) x.fields.resize(1); }, {}, {}, 1,
         nullptr, {}, nullptr, 5},
        {"missing -if", none, {}, {"ERROR: missing -if command line option\n"}, 1, nullptr, {},
         [](const ufrun::workspace& w) {
             return std::vector<std::string>{"-ip:" + w.input.string(), "-op:" + w.output.string()};
         }},
        {"missing -ip", none, {}, {"ERROR: missing -ip command line option\n"}, 1, nullptr, {},
         [](const ufrun::workspace& w) { return std::vector<std::string>{"-if:x", "-op:" + w.output.string()}; }},
        {"missing -op", none, {}, {"ERROR: missing -op command line option\n"}, 1, nullptr, {},
         [](const ufrun::workspace& w) { return std::vector<std::string>{"-if:x", "-ip:" + w.input.string()}; }},
        {"empty input read as a stream", none, {}, {"ERROR, no rays passed the test criteria.\n"}, 1, nullptr, {},
         [](const ufrun::workspace& w) {
             return std::vector<std::string>{"-if:x", "-ip:/dev/null", "-op:" + w.output.string()};
         }},
        {"input cannot be opened", none, {"VERBOSE"}, {"Verbose Logging On.\n", "Can not open input file: '/nonexistent.uf'\n"}, 1,
         nullptr, {}, [](const ufrun::workspace& w) {
             return std::vector<std::string>{"-if:x", "-ip:/nonexistent.uf", "-op:" + w.output.string()};
         }},
    };

    // Expected lines are searched in order: each one must appear at or after the previous match in
    // the log lines.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const ufrun::workspace w = ufrun::make_workspace("refusal");
        rays_t rays = base_volume();
        r.mutate(rays);
        bytes_t bytes = uftest::uf_file(rays);
        if (r.mutate_bytes) r.mutate_bytes(bytes);
        uftest::write_file(w.input.string(), bytes);
        std::vector<std::string> conf = BASE_CONF;
        conf.insert(conf.end(), r.conf.begin(), r.conf.end());
        ufrun::write_conf(w, conf);

        std::vector<std::string> args = r.args ? r.args(w) : ufrun::default_args(w);
        std::string program = UFIMPORT_PROG;
        // -c takes the script, then the program as $0 and the real arguments as $@. Descriptors 3
        // to 9 inherited from this test process are closed so they do not count against ulimit -n.
        if (r.descriptors > 0) {
            // Descriptors this process may hand down are closed first.
            args.insert(args.begin(), {"-c",
                                       "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ulimit -n " +
                                           std::to_string(r.descriptors) + " && exec \"$0\" \"$@\"",
                                       program});
            program = "/bin/sh";
        }
        const ufrun::run_result res = ufrun::run(args, ufrun::environment(w, r.env), program);
        EXPECT_EQ(res.status, r.status) << res.err;
        // at moves forward only, so a later expected line found before an earlier one still fails.
        auto at = res.lines.begin();
        for (const std::string& line : r.expected) {
            at = std::find(at, res.lines.end(), line);
            EXPECT_NE(at, res.lines.end()) << "missing: " << line << "in:\n" << res.err;
        }
        // An output file must exist exactly when the run succeeded.
        EXPECT_EQ(ufrun::fs::exists(w.output), r.status == 0) << "output file after status " << res.status;
        // This row has no expected lines; its check is that standard error stays completely empty.
        if (std::string(r.name) == "without a LOG line nothing is logged") {
            EXPECT_EQ(res.err, "");
        }
        // Descriptor rows list no expected lines. The last log line must instead name a file under
        // the temp directory's ufimport path.
        if (r.descriptors > 0) {
            ASSERT_FALSE(res.lines.empty());
            EXPECT_NE(res.lines.back().find(w.temp.string() + "/ufimport"), std::string::npos) << res.err;
        }
        // The temporary directory must be empty after each run, whether it succeeded or failed.
        EXPECT_TRUE(ufrun::temp_entries(w).empty()) << "temporary files left";
        ufrun::remove_workspace(w);
    }
}

TEST(UfimportRefusals, UsageEndsWithStatusOne) {
    const ufrun::workspace w = ufrun::make_workspace("usage");
    ufrun::write_conf(w, BASE_CONF);
    // -h, -help and -hx must each print the usage on standard error and end with status 1.
    for (const char* help : {"-h", "-help", "-hx"}) {
        const ufrun::run_result r = ufrun::run({"-if:x", help}, ufrun::environment(w));
        EXPECT_EQ(r.status, 1) << help;
        EXPECT_EQ(r.err,
                  "ufimport options:\n"
                  "  -device:#  -- Specify origin 0 device number\n"
                  "  -help      -- Print this list\n"
                  "  -if:<file> -- Specify input filename\n"
                  "  -ip:<path> -- Specify input pathname\n"
                  "  -op:<path> -- Specify output pathname\n"
                  "   (all other arguments ignored)\n")
            << help;
    }
    // NIMB_CONFIG is given an empty optional; the run must then end with status 1.
    const ufrun::run_result missing = ufrun::run(ufrun::default_args(w), ufrun::environment(w, {{"NIMB_CONFIG", {}}}));
    EXPECT_EQ(missing.status, 1);
    ufrun::remove_workspace(w);
}

}  // namespace
