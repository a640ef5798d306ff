// archive2export run as a user runs it, on raw products of the test ingest
// builder (through the library's ingest-to-raw writer) and of the test raw
// builder; the volume read back by the independent Archive II checker and
// compared with the test's own transcription of the rules.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "product/ingest_records.h"
#include "product/product_records.h"
#include "product/raw_file.h"
#include "product/value_coding.h"
#include "support/ingest_builder.h"
#include "support/program_runner.h"
#include "support/raw_builder.h"
#include "support/raw_library.h"
#include "support/run_command.h"

namespace {

namespace fs = std::filesystem;

// Data type codes handed to the ingest builder and to code_to_value; kDBZ2 is the type the stream
// test widens to 16 bits per bin.
constexpr int kDBZ = 2, kV = 3, kW = 4, kDBZ2 = 9;

using line = std::map<std::string, std::string>;

// status stays -1 when the checker never ran, which run_a2 allows when the program wrote nothing
// to standard output; fault is the first line of the checker's standard error, volume its "volume"
// line, and messages holds its "message" lines in output order.
struct check_result {
    int status = -1;
    std::string fault;
    line volume;
    std::vector<line> messages;
};

// Each remaining word of the form key=value becomes one entry; words without '=' are dropped and a
// repeated key keeps its last value.
line parse(std::istringstream& words) {
    line out;
    for (std::string w; words >> w;) {
        const auto eq = w.find('=');
        if (eq != std::string::npos) out[w.substr(0, eq)] = w.substr(eq + 1);
    }
    return out;
}

// The checker's standard error goes to a file beside the volume, and only its first line is kept
// as the fault; the path is wrapped in single quotes for the shell, so it must not itself contain
// one.
check_result check_file(const std::string& path) {
    std::string output;
    check_result r;
    r.status = run_command("/usr/bin/python3 " NIMB_SOURCE_DIR "/tests/support/archive2_check.py '" + path +
                               "' 2>'" + path + ".err'",
                           &output);
    std::ifstream err(path + ".err");
    std::getline(err, r.fault);
    std::istringstream lines(output);
    for (std::string l; std::getline(lines, l);) {
        std::istringstream words(l);
        std::string kind;
        words >> kind;
        if (kind == "volume") r.volume = parse(words);
        if (kind == "message") r.messages.push_back(parse(words));
    }
    return r;
}

// Splits a comma list such as "0,129,255" into integers; an empty value gives an empty vector,
// while an empty item ("1,,2") makes std::stoi throw.
std::vector<int> numbers(const std::string& value) {
    std::vector<int> out;
    std::istringstream in(value);
    for (std::string item; std::getline(in, item, ',');) out.push_back(std::stoi(item));
    return out;
}

// Each test gets a fresh directory, removed again by the destructor, so the state file and any
// volumes last only as long as this object; state() yields empty text when the state file cannot
// be opened.
struct workspace {
    progrun::workspace w = progrun::make_workspace("archive2export");
    ~workspace() { progrun::remove_workspace(w); }
    std::string path(const std::string& name) const { return (w.dir / name).string(); }
    std::string state_path() const { return (w.conf / "archive2export.state").string(); }
    std::string state() const {
        std::ifstream in(state_path());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// check is filled only when run_a2 captured output; otherwise it keeps its default with status -1.
struct run_result {
    progrun::run_result run;
    check_result check;
};

// With `to` empty, the program reads the RAW product on standard input, and its standard output is
// saved as out.ar2 and read by the checker; with `to` set, a shell sends standard output to that
// path, "$0" being the program, "$1" the input and "$2" the target, and nothing is checked.
run_result run_a2(const workspace& w, const le::bytes& input, std::vector<std::string> conf,
                  const std::map<std::string, std::optional<std::string>>& env = {}, const std::string& to = "") {
    conf.insert(conf.begin(), "LOG TERM");
    progrun::write_conf(w.w, "archive2export.conf", conf);
    const std::string in = w.path("input.raw");
    progrun::write_bytes(in, input);
    progrun::run_spec spec;
    spec.env = progrun::environment(w.w, env);
    run_result r;
    if (to.empty()) {
        spec.program = ARCHIVE2EXPORT_PROG;
        spec.stdin_path = in;
        r.run = progrun::run(spec);
        // Refusal runs that write nothing are not passed to the checker.
        if (!r.run.out.empty()) {
            progrun::write_bytes(w.path("out.ar2"), std::vector<uint8_t>(r.run.out.begin(), r.run.out.end()));
            r.check = check_file(w.path("out.ar2"));
        }
    } else {
        spec.program = "/bin/sh";
        spec.args = {"-c", "exec \"$0\" < \"$1\" > \"$2\"", ARCHIVE2EXPORT_PROG, in, to};
        r.run = progrun::run(spec);
    }
    return r;
}

// Returns the first file with this sweep and data type; a missing one throws, ending the test with
// an exception.
const rawtest::ingest_file& file_of(const rawtest::ingest_volume& v, int sweep, int type) {
    for (const rawtest::ingest_file& f : v.files)
        if (f.sweep == sweep && f.data_type == type) return f;
    throw std::runtime_error("no such file");
}

// timegm reads the fields as UTC, then isec seconds of the day are added, so 1 June 2004 with isec
// 43200 lands at noon of that day.
int64_t stamp_epoch(const le::stamp& s) {
    std::tm t{};
    t.tm_year = s.year - 1900, t.tm_mon = s.month - 1, t.tm_mday = s.day;
    return static_cast<int64_t>(timegm(&t)) + s.isec;
}

// The test's transcription of the moment byte.
int moment_byte(double v, int moment, double nyquist, double min_dbz) {
    // Reflectivity: values below min_dbz give 0, otherwise half-dB steps from -33, e.g. -31.5
    // gives (1.5)*2 = 3, and results of 1 or less also become 0.
    if (moment == 0) {
        if (v < min_dbz) return 0;
        const double b = std::floor((v + 33) * 2 + 0.5);
        return b <= 1 ? 0 : b > 255 ? 255 : static_cast<int>(b);
    }
    // Velocity uses 1 m/s steps (v + 129) once the Nyquist reaches 63.5, and half steps otherwise;
    // both put 0 at 129, e.g. -64 gives (0.5)*2 = 1.
    const double b = moment == 1 && nyquist >= 63.5 ? std::floor(v + 129 + 0.5) : std::floor((v + 64.5) * 2 + 0.5);
    // For velocity and width, results of 1 or less become 2, and results above 255 are held at
    // 255.
    return b <= 1 ? 2 : b > 255 ? 255 : static_cast<int>(b);
}

// Every ray of every moment gets code 1 in bin 0 and code 255 in bin 4; both fall on reflectivity
// gates, which take every fourth bin (0, 4, 8, 12).
rawtest::ingest_volume three_moments(int sweeps = 2, int rays = 6) {
    rawtest::ingest_volume v = rawtest::simple_volume(sweeps, {kDBZ, kV, kW}, rays, 16, 21);
    for (rawtest::ingest_file& f : v.files) {
        for (auto& slot : f.slots) {
            slot->bins[0] = 1;     // the lowest code
            slot->bins[4] = 255;   // the top code
        }
    }
    return v;
}

// ---- A whole volume -----------------------------------------------------------------------

struct volume_case {
    // zone is the record zone in minutes, added to the expected times as 60 * zone seconds, so
    // -120 moves them back 7200 s; ignore_ray_times adds the IGNORE_RAY_TIMES configuration line.
    const char* name;
    int16_t zone;
    bool ignore_ray_times;
};

// Lets gtest print a case by its name.
void PrintTo(const volume_case& c, std::ostream* os) { *os << c.name; }

class Archive2Volume : public ::testing::TestWithParam<volume_case> {};

// The calibration is read back from the built product's header so the expected bytes use the same
// conversion the program sees; TZ is set to a zone other than UTC, while the expected times use
// only the record zone.
TEST_P(Archive2Volume, EveryMessageFollowsTheRules) {
    const volume_case& c = GetParam();
    rawtest::ingest_volume v = three_moments();
    v.record_zone = c.zone;
    const le::bytes raw = rawtest::library_raw(v);
    const product_header ph = le::object_from<product_header>(raw);
    value_calib calib;
    calib_from_header(&calib, &ph.end, 0);
    workspace w;
    std::vector<std::string> conf = {"MIN_REFLECTIVITY -20"};
    if (c.ignore_ray_times) conf.push_back("IGNORE_RAY_TIMES");
    const auto r = run_a2(w, raw, conf, {{"TZ", "Europe/Berlin"}});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    ASSERT_EQ(r.check.status, 0) << r.check.fault;
    EXPECT_NE(r.run.err.find("Converted RAW product: VOLTEST , Date: 12:00:00  1 JUN 2004\n"), std::string::npos)
        << r.run.err;
    EXPECT_EQ(r.check.volume.at("name"), "ARCHIVE2.000");
    // The volume date counts days from 1 for 1 January 1970, as in t / 86400 + 1 below; the
    // tolerance of one covers a run that crosses midnight.
    const int64_t today = static_cast<int64_t>(std::time(nullptr)) / 86400 + 1;
    EXPECT_NEAR(std::stoll(r.check.volume.at("date")), today, 1);
    // A first volume with no state file numbers itself 0 under the product's date.
    EXPECT_EQ(w.state(), "DATE 2004 6 1\nEXTENSION 0\n");
    // 2 sweeps of 6 rays, one message each.
    ASSERT_EQ(r.check.messages.size(), 12u);

    const int moments[] = {kDBZ, kV, kW};
    for (int s = 1; s <= 2; ++s) {
        for (int l = 0; l < 6; ++l) {
            SCOPED_TRACE("sweep " + std::to_string(s) + " ray " + std::to_string(l));
            const line& m = r.check.messages[static_cast<size_t>((s - 1) * 6 + l)];
            EXPECT_EQ(m.at("seq"), std::to_string((s - 1) * 6 + l));
            const rawtest::ingest_file& f = file_of(v, s, kDBZ);
            const rawtest::ingest_ray& ray = *f.slots[static_cast<size_t>(l)];
            // The ray's time offset is added unless IGNORE_RAY_TIMES is set, in which case every
            // ray carries the sweep start time.
            const int64_t t = stamp_epoch(f.start) + (c.ignore_ray_times ? 0 : ray.time) + 60LL * c.zone;
            EXPECT_EQ(m.at("date"), std::to_string(t / 86400 + 1));
            // Milliseconds of the day come from whole seconds only, so they are always a multiple
            // of 1000.
            EXPECT_EQ(m.at("ms"), std::to_string((t % 86400) * 1000));
            EXPECT_EQ(m.at("unambiguous"), "1499");  // 299792.458 / 2000 km
            EXPECT_EQ(m.at("az"), std::to_string(ray.azimuth));
            EXPECT_EQ(m.at("aznum"), std::to_string(l + 1));
            // First ray of the first sweep 3, first ray of a later sweep 0, last ray of the last
            // sweep 4, last ray of an earlier sweep 2, and 1 for every other ray.
            const int status = l == 0 ? (s == 1 ? 3 : 0) : l == 5 ? (s == 2 ? 4 : 2) : 1;
            EXPECT_EQ(m.at("status"), std::to_string(status));
            EXPECT_EQ(m.at("el"), std::to_string(ray.elevation));
            EXPECT_EQ(m.at("elnum"), std::to_string(s));
            EXPECT_EQ(m.at("srange"), "1000");
            EXPECT_EQ(m.at("drange"), "1000");
            EXPECT_EQ(m.at("ssize"), "1000");  // 250 m bins, every 4th
            EXPECT_EQ(m.at("dsize"), "250");
            EXPECT_EQ(m.at("sgates"), "4");
            EXPECT_EQ(m.at("dgates"), "16");
            // The pointers chain the moment blocks: reflectivity at 100, velocity at 100 + 4
            // surveillance gates = 104, width at 104 + 16 Doppler gates = 120.
            EXPECT_EQ(m.at("refptr"), "100");
            EXPECT_EQ(m.at("velptr"), "104");
            EXPECT_EQ(m.at("widptr"), "120");
            // The resolution word follows the same 63.5 Nyquist boundary that moment_byte uses to
            // pick velocity steps.
            EXPECT_EQ(m.at("resolution"), calib.nyquist < 63.5f ? "2" : "4");
            EXPECT_EQ(m.at("vcp"), "32");
            // Nyquist in hundredths, rounded half up.
            EXPECT_EQ(m.at("nyquist"), std::to_string(static_cast<int>(std::floor(calib.nyquist * 100 + 0.5))));
            EXPECT_EQ(m.at("attenuation"), "0");
            const char* keys[] = {"ref", "vel", "width"};
            for (int k = 0; k < 3; ++k) {
                // Reflectivity takes every fourth 250 m bin, up to 4 gates; velocity and width
                // take each bin, up to 16 gates.
                const int factor = k == 0 ? 4 : 1;
                const auto& bins = file_of(v, s, moments[k]).slots[static_cast<size_t>(l)]->bins;
                std::vector<int> want;
                for (size_t g = 0; g * factor < bins.size() && g < (k == 0 ? 4u : 16u); ++g) {
                    const uint8_t code = bins[g * factor];
                    // Code 0 is expected as byte 0 directly, without going through code_to_value.
                    want.push_back(code == 0 ? 0
                                             : moment_byte(code_to_value(code, moments[k], &calib), k, calib.nyquist,
                                                           -20));
                }
                EXPECT_EQ(numbers(m.at(keys[k])), want) << keys[k];
            }
            EXPECT_EQ(numbers(m.at("ref"))[0], 0);  // -31.5 dBZ, under MIN_REFLECTIVITY
        }
    }
}

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Cases, Archive2Volume,
                         ::testing::Values(volume_case{"local_site", -120, false}, volume_case{"utc_site", 0, false},
                                           volume_case{"ignore_ray_times", -120, true}),
                         [](const ::testing::TestParamInfo<volume_case>& i) { return std::string(i.param.name); });

// ---- Gate plans -------------------------------------------------------------------------------

TEST(Archive2GatePlan, CapsAndReflectivityOnly) {
    // words lists only the fields to compare in the first message; every other field goes
    // unchecked.
    struct row {
        std::vector<int> types;
        int bins;
        int32_t step_cm;
        std::vector<std::string> conf;
        std::map<std::string, std::string> words;
    };
    // First row: 2000 bins of 250 m give 460 surveillance gates of 1 km and 920 Doppler gates of
    // 250 m, so velptr = 100 + 460 = 560 and widptr = 560 + 920 = 1480. Without width the width
    // pointer is 0, and DESIRED_DOP_RES 500 doubles the Doppler gate size.
    const std::vector<row> rows = {
        {{kDBZ, kV, kW}, 2000, 25000, {}, {{"sgates", "460"}, {"dgates", "920"}, {"ssize", "1000"},
                                         {"refptr", "100"}, {"velptr", "560"}, {"widptr", "1480"}}},
        {{kDBZ, kV}, 2000, 25000, {"DESIRED_DOP_RES 500"}, {{"dgates", "920"}, {"dsize", "500"}, {"widptr", "0"}}},
        {{kDBZ}, 100, 100000, {}, {{"sgates", "100"}, {"ssize", "1000"}, {"velptr", "0"}, {"widptr", "0"},
                                  {"dgates", "0"}, {"dsize", "0"}, {"resolution", "2"}}},
        {{kV}, 40, 15000, {"DESIRED_DOP_RES 200"}, {{"refptr", "0"}, {"velptr", "100"}, {"dgates", "20"},
                                                   {"dsize", "300"}}},
    };
    // Third row: reflectivity alone clears every Doppler field. Fourth row: velocity alone over 40
    // bins of 150 m (6 km) with DESIRED_DOP_RES 200 expects 300 m gates, 20 of them.
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.bins) + " bins of " + std::to_string(r.step_cm) + " cm");
        // One sweep of 2 rays, built through the test raw builder rather than the library writer.
        rawtest::ingest_volume v = rawtest::simple_volume(1, r.types, 2, r.bins, 3);
        v.bin_step_cm = r.step_cm;
        workspace w;
        const auto res = run_a2(w, rawtest::build_raw(rawtest::raw_from_volume(v)), r.conf);
        ASSERT_EQ(res.run.status, 0) << res.run.err;
        ASSERT_EQ(res.check.status, 0) << res.check.fault;
        ASSERT_EQ(res.check.messages.size(), 2u);
        for (const auto& [key, value] : r.words) EXPECT_EQ(res.check.messages[0].at(key), value) << key;
    }
}

// ---- The stream -------------------------------------------------------------------------------

TEST(Archive2Stream, SweepWithoutCompleteRaysWritesNothing) {
    // Three sweeps of four rays each.
    rawtest::ingest_volume v = three_moments(3, 4);
    // Every velocity ray of sweep 1 is removed, so that sweep has no ray with all its moments.
    for (rawtest::ingest_file& f : v.files)
        if (f.sweep == 1 && f.data_type == kV) f.slots[0].reset(), f.slots[1].reset(), f.slots[2].reset(), f.slots[3].reset();
    for (rawtest::ingest_file& f : v.files)
        if (f.sweep == 2 && f.data_type == kW) f.missing = true;  // no ingest file: the look-ahead
    workspace w;
    const auto r = run_a2(w, rawtest::library_raw(v), {});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    ASSERT_EQ(r.check.status, 0) << r.check.fault;
    ASSERT_EQ(r.check.messages.size(), 4u);  // sweep 3 only
    // The first message written still carries status 0, not 3, because it opens sweep 3 rather
    // than sweep 1.
    EXPECT_EQ(r.check.messages[0].at("status"), "0");
    EXPECT_EQ(r.check.messages[0].at("elnum"), "3");
    // The last ray of sweep 3 closes the volume with status 4.
    EXPECT_EQ(r.check.messages[3].at("status"), "4");
}

TEST(Archive2Stream, TheLastTypeOfAMomentFeedsIt) {
    // One sweep of 3 rays, 8 bins, holding two reflectivity types; the test expects the
    // reflectivity bytes to come from kDBZ2.
    rawtest::ingest_volume v = rawtest::simple_volume(1, {kDBZ, kDBZ2}, 3, 8, 4);
    for (rawtest::ingest_file& f : v.files) {
        if (f.data_type == kDBZ2) {
            f.bits_per_bin = 16;
            for (auto& slot : f.slots) {
                std::vector<uint8_t> wide;
                // Each 8-bit code b becomes the little-endian 16-bit code b | 0x8000, e.g. 5 is
                // stored as 05 80 and read below as 0x8005; 0 stays 0.
                for (uint8_t b : slot->bins) wide.push_back(b), wide.push_back(b == 0 ? 0 : 0x80);
                slot->bins = wide;
            }
        } else {
            f.slots[1].reset();  // a dBZ ray absent: the message is still written
        }
    }
    const le::bytes raw = rawtest::library_raw(v);
    const product_header ph = le::object_from<product_header>(raw);
    value_calib calib;
    calib_from_header(&calib, &ph.end, 0);
    workspace w;
    // With DESIRED_REF_RES 250 each of the 8 bins is its own reflectivity gate, so the loop below
    // compares all 8.
    const auto r = run_a2(w, raw, {"DESIRED_REF_RES 250"});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    ASSERT_EQ(r.check.status, 0) << r.check.fault;
    ASSERT_EQ(r.check.messages.size(), 3u);
    for (int l = 0; l < 3; ++l) {
        const auto& bins = file_of(v, 1, kDBZ2).slots[static_cast<size_t>(l)]->bins;
        std::vector<int> want;
        for (size_t g = 0; g < 8; ++g) {
            const uint16_t code = static_cast<uint16_t>(bins[2 * g] | bins[2 * g + 1] << 8);
            // A threshold of -1000 lets no value fall under it, and the Nyquist argument is not
            // used for reflectivity.
            want.push_back(code == 0 ? 0 : moment_byte(code_to_value(code, kDBZ2, &calib), 0, 0, -1000));
        }
        EXPECT_EQ(numbers(r.check.messages[static_cast<size_t>(l)].at("ref")), want);
    }
}

// ---- The state file ------------------------------------------------------------------------------

TEST(Archive2State, NumbersTheVolumesOfADay) {
    struct row {
        const char* name;
        std::optional<std::string> before;  // state text, none: no file
        const char* extension;              // in the volume header
        const char* after;
        const char* logged;                 // part of standard error, or ""
    };
    const std::vector<row> rows = {
        {"no_file", std::nullopt, "000", "DATE 2004 6 1\nEXTENSION 0\n", ""},
        {"same_day", "DATE 2004 6 1\nEXTENSION 0\n", "001", "DATE 2004 6 1\nEXTENSION 1\n", ""},
        {"wraps", "DATE 2004 6 1\nEXTENSION 999\n", "000", "DATE 2004 6 1\nEXTENSION 0\n", ""},
        {"edited_5000", "DATE 2004 6 1\nEXTENSION 5000\n", "000", "DATE 2004 6 1\nEXTENSION 0\n", ""},
        {"another_day", "DATE 2004 5 31\nEXTENSION 17\n", "000", "DATE 2004 6 1\nEXTENSION 0\n", ""},
        {"negative", "DATE 2004 6 1\nEXTENSION -1\n", "001", "DATE 2004 6 1\nEXTENSION 1\n",
         "Syntax error in archive2export.state line 2\n"},
        {"comment_and_unknown", "# numbered by hand\nSTATION X\nDATE 2004 6 1\nEXTENSION 3\n", "004",
         "DATE 2004 6 1\nEXTENSION 4\n", ""},
    };
    // One product serves every row; its date, 1 June 2004, is what the DATE lines are compared
    // with.
    const le::bytes raw = rawtest::build_raw(rawtest::raw_from_volume(rawtest::simple_volume(1, {kDBZ}, 2, 4, 2)));
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        workspace w;
        // The state file is written only for rows that have prior text, so no_file runs without
        // one.
        if (c.before) std::ofstream(w.state_path()) << *c.before;
        const auto r = run_a2(w, raw, {});
        ASSERT_EQ(r.run.status, 0) << r.run.err;
        EXPECT_EQ(r.check.volume.at("name"), std::string("ARCHIVE2.") + c.extension);
        EXPECT_EQ(w.state(), c.after);
        // Searching for "" always succeeds, so rows with an empty logged field place no condition
        // on standard error.
        EXPECT_NE(r.run.err.find(c.logged), std::string::npos) << r.run.err;
    }
}

TEST(Archive2State, FailuresLeaveTheStateAlone) {
    const std::string before = "DATE 2004 6 1\nEXTENSION 7\n";
    {
        workspace w;
        std::ofstream(w.state_path()) << before;
        rawtest::raw_spec spec = rawtest::raw_from_volume(rawtest::simple_volume(1, {kDBZ}, 2, 4, 2));
        // This ingest id makes the run fail, and the state text must not change.
        spec.ingest_id = 3;
        const auto r = run_a2(w, rawtest::build_raw(spec), {});
        EXPECT_EQ(r.run.status, 1);
        EXPECT_EQ(w.state(), before);
    }
    {
        workspace w;
        std::ofstream(w.state_path()) << before;
        // Standard output goes to /dev/full, where writes fail; the program must report a write
        // error, leave out the success line and keep the old state.
        const auto r = run_a2(w, rawtest::build_raw(rawtest::raw_from_volume(rawtest::simple_volume(1, {kDBZ}, 2, 4, 2))),
                              {}, {}, "/dev/full");
        EXPECT_EQ(r.run.status, 1);
        EXPECT_NE(r.run.err.find("Write error\n"), std::string::npos) << r.run.err;
        EXPECT_EQ(r.run.err.find("Converted"), std::string::npos);
        EXPECT_EQ(w.state(), before);
    }
    {
        // A state file that cannot be written: the volume is out, the run fails.
        workspace w;
        // A directory at the state path makes the state file unwritable; the volume is still
        // complete and valid, yet the exit status is 1.
        fs::create_directory(w.state_path());
        const auto r = run_a2(w, rawtest::build_raw(rawtest::raw_from_volume(rawtest::simple_volume(1, {kDBZ}, 2, 4, 2))),
                              {});
        EXPECT_EQ(r.run.status, 1);
        EXPECT_EQ(r.check.status, 0) << r.check.fault;
        EXPECT_NE(r.run.err.find("Can not write the state file archive2export.state"), std::string::npos) << r.run.err;
        EXPECT_EQ(r.run.err.find("Converted"), std::string::npos);
    }
}

// ---- Refusals -------------------------------------------------------------------------------------

struct refusal {
    // output_allowed marks faults found after writing may have started, where partial output is
    // tolerated; env sets extra variables for that case only.
    const char* name;
    std::function<le::bytes()> input;
    const char* message;
    bool output_allowed = false;
    std::map<std::string, std::optional<std::string>> env = {};
};

void PrintTo(const refusal& c, std::ostream* os) { *os << c.name; }

// Two sweeps of 4 rays with 8 bins, reflectivity and velocity by default; change edits the spec
// before the bytes are built.
le::bytes small_raw(const std::function<void(rawtest::raw_spec&)>& change, std::vector<int> types = {kDBZ, kV}) {
    rawtest::raw_spec spec = rawtest::raw_from_volume(rawtest::simple_volume(2, types, 4, 8, 2));
    change(spec);
    return rawtest::build_raw(spec);
}

class Archive2Refusals : public ::testing::TestWithParam<refusal> {};

// Every refusal must exit with 1, log its message, never log the success line, and never create a
// state file.
TEST_P(Archive2Refusals, EndWithStatusOne) {
    const refusal& c = GetParam();
    workspace w;
    const auto r = run_a2(w, c.input(), {}, c.env);
    EXPECT_EQ(r.run.status, 1);
    EXPECT_NE(r.run.err.find(c.message), std::string::npos) << r.run.err;
    EXPECT_EQ(r.run.err.find("Converted"), std::string::npos);
    if (!c.output_allowed) {
        EXPECT_TRUE(r.run.out.empty());
    }
    EXPECT_FALSE(fs::exists(w.state_path()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Archive2Refusals,
    ::testing::Values(
        refusal{"not_raw", [] {
                    le::bytes b = small_raw([](rawtest::raw_spec&) {});
                    // Overwrites the 16-bit word at byte 24; the expected message shows the
                    // program reads it as the product type.
                    le::put_u16(b, 24, 1);
                    return b;
                }, "Sorry, Product type must be RAW.\n"},
        refusal{"single_sweep", [] {
                    return small_raw([](rawtest::raw_spec& s) {
                        // One sweep left, with raw_flags set to 1, which the expected message ties
                        // to sweep-by-sweep products.
                        s.sweeps.resize(1);
                        s.raw_flags = 1;
                    });
                }, "Sorry, sweep-by-sweep RAW products are not supported.\n"},
        refusal{"no_moment", [] { return small_raw([](rawtest::raw_spec&) {}, {1, 5}); },
                "Sorry, recorded data not convertable to Archive2\n"},
        refusal{"bad_ids", [] { return small_raw([](rawtest::raw_spec& s) { s.product_id = 26; }); },
                "File headers contain invalid ID's\n"},
        refusal{"rhi", [] { return small_raw([](rawtest::raw_spec& s) { s.volume.scan_mode = 2; }); },
                "Task must be a PPI.\n"},
        refusal{"range_resolution", [] { return small_raw([](rawtest::raw_spec& s) { s.volume.bin_step_cm = 55; }); },
                "Task has invalid range resolution of  0.55 meters.\n", false, {{"LC_ALL", "de_DE.UTF-8"}}},
        refusal{"size_word_6000", [] {
                    le::bytes b = small_raw([](rawtest::raw_spec&) {});
                    // The 32-bit word at byte 4 is set to 6000, which the message reports as the
                    // product size.
                    le::put_i32(b, 4, 6000);
                    return b;
                }, "Product size 6000 is below"},
        refusal{"short_header", [] { return le::bytes(100, 0); }, "Bad read, got100, wanted640\n"},
        refusal{"truncated", [] { return small_raw([](rawtest::raw_spec& s) { s.truncate_bytes = 100; }); },
                "Bad read2, got"},
        refusal{"ray_code_without_end",
                [] { return small_raw([](rawtest::raw_spec& s) { s.drop_end_word.push_back({1, 7}); }); },
                "ray code without its end word", true},
        refusal{"record_number", [] { return small_raw([](rawtest::raw_spec& s) { s.record_numbers[3] = 5; }); },
                "Block header mismatch (5) at block 3\n", true}),
    [](const ::testing::TestParamInfo<refusal>& i) { return std::string(i.param.name); });

TEST(Archive2Program, SyntaxErrorsAndHelp) {
    workspace w;
    const auto r = run_a2(w, small_raw([](rawtest::raw_spec&) {}), {"DESIRED_REF_RES 0", "NOPE", "VERBOSE"});
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_NE(r.run.err.find("Syntax error on archive2export.conf file line 2\n"), std::string::npos) << r.run.err;
    EXPECT_NE(r.run.err.find("Syntax error on archive2export.conf file line 3\n"), std::string::npos);
    EXPECT_NE(r.run.err.find("Sweep began at: "), std::string::npos);

    progrun::run_spec spec;
    spec.program = ARCHIVE2EXPORT_PROG;
    // -h prints the usage on standard error and exits with 1, without reading any input.
    spec.args = {"-h"};
    spec.env = progrun::environment(w.w);
    const progrun::run_result help = progrun::run(spec);
    EXPECT_EQ(help.status, 1);
    EXPECT_EQ(help.err, "Options: -help\n         (all other arguments ignored)\n");
}

}  // namespace

namespace {

// ---- The checker itself ---------------------------------------------------------------------------

TEST(Archive2Check, RefusesDamagedVolumes) {
    // A volume the checker accepts, to be damaged in one place per row.
    workspace w;
    const auto r = run_a2(w, small_raw([](rawtest::raw_spec&) {}), {});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    ASSERT_EQ(r.check.status, 0) << r.check.fault;
    const std::vector<uint8_t> good(r.run.out.begin(), r.run.out.end());
    // Writes a 16-bit value high byte first, the order the checker expects.
    const auto put16 = [](std::vector<uint8_t>& b, size_t at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v >> 8);
        b[at + 1] = static_cast<uint8_t>(v);
    };
    // Offset of the second message, taking a 24-byte volume header and 2432-byte messages; the
    // fields below are offsets into it.
    const size_t second = 24 + 2432;  // the second message
    struct damage {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
        const char* fault;
    };
    const std::vector<damage> rows = {
        {"short_frame", [](std::vector<uint8_t>& b) { b.erase(b.end() - 10, b.end()); }, "file size"},
        {"size_word", [&](std::vector<uint8_t>& b) { put16(b, second + 12, 1207); }, "size 1207"},
        {"sequence", [&](std::vector<uint8_t>& b) { put16(b, second + 16, 5); }, "sequence 5 after 0"},
        {"status_order", [&](std::vector<uint8_t>& b) { put16(b, second + 40, 0); }, "radial status 0"},
        {"pointer_past_area", [&](std::vector<uint8_t>& b) { put16(b, second + 64, 2399); }, "outside the moment area"},
        {"times_differ", [&](std::vector<uint8_t>& b) { b[second + 31] ^= 1; }, "differs"},
        {"volume_name", [](std::vector<uint8_t>& b) { b[10] = 'x'; }, "volume header name"},
        {"azimuth_number", [&](std::vector<uint8_t>& b) { put16(b, second + 38, 3); }, "azimuth number 3"},
    };
    // Each row starts from a fresh copy of the good volume, so only one fault is present at a
    // time.
    for (const damage& d : rows) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> bytes = good;
        d.change(bytes);
        progrun::write_bytes(w.path("damaged.ar2"), bytes);
        const check_result c = check_file(w.path("damaged.ar2"));
        EXPECT_EQ(c.status, 1);
        EXPECT_NE(c.fault.find(d.fault), std::string::npos) << c.fault;
    }
}

}  // namespace
