// gribexport end to end: section 1 as ecCodes reads it, refusals, the
// locale of the log, and the configuration file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "grib_conf.h"
#include "grib_run.h"
#include "support/le_bytes.h"

namespace {

using namespace gribrun;

const std::vector<std::string> kConf = {
    "LOG TERM",
    "TABLE2 DBZ 211 1.0 1 0",
    "TABLE2 RAINACC 61 1.0 1 0",
};

std::map<std::string, std::string> grib_keys(const fs::path& file, const std::string& keys) {
    std::string out;
    EXPECT_EQ(shell("grib_ls -p " + keys + " '" + file.string() + "'", &out), 0) << out;
    std::istringstream lines(out);
    std::string line, names_line, values_line;
    std::getline(lines, line);
    std::getline(lines, names_line);
    std::getline(lines, values_line);
    std::istringstream names(names_line), values(values_line);
    std::map<std::string, std::string> result;
    std::string name, value;
    while (names >> name && values >> value) result[name] = value;
    return result;
}

struct section1_case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::map<std::string, std::string> expected;
};

void PrintTo(const section1_case& c, std::ostream* os) { *os << c.name; }

const section1_case kSection1[] = {
    {"cappi_utc",
     {"--type", "CAPPI", "--info", "height=1549", "--time", "2004-06-01T12:00:00"},
     {},
     {{"indicatorOfParameter", "211"}, {"indicatorOfTypeOfLevel", "103"}, {"level", "15"},
      {"dataDate", "20040601"}, {"dataTime", "1200"}, {"stepRange", "0"}, {"validityTime", "1200"}}},
    {"tops",
     {"--type", "TOPS", "--time", "2000-01-01T00:00:00"},
     {},
     {{"indicatorOfTypeOfLevel", "200"}, {"level", "0"}, {"dataDate", "20000101"}, {"yearOfCentury", "100"},
      {"centuryOfReferenceTimeOfData", "20"}}},
    {"rain1_end_of_hour",
     {"--type", "RAIN1", "--data-type", "37", "--time", "2004-06-01T12:00:00", "--count", "1"},
     {},
     {{"indicatorOfParameter", "61"}, {"indicatorOfTypeOfLevel", "1"}, {"dataDate", "20040601"},
      {"dataTime", "1100"}, {"stepRange", "0-1"}, {"timeRangeIndicator", "4"}, {"validityDate", "20040601"},
      {"validityTime", "1200"}, {"numberIncludedInAverage", "1"}}},
    {"rainn_6h_across_midnight",
     {"--type", "RAINN", "--data-type", "37", "--info", "span_hours=6", "--count", "5", "--time",
      "2004-06-02T03:00:00"},
     {},
     {{"dataDate", "20040601"}, {"dataTime", "2100"}, {"stepRange", "0-6"}, {"validityDate", "20040602"},
      {"validityTime", "300"}, {"numberIncludedInAverage", "5"}}},
    {"cappi_local_zone",
     {"--type", "CAPPI", "--time", "2004-06-01T12:00:00", "--time-flags", "0x0400", "--zone", "-120"},
     {},
     {{"dataDate", "20040601"}, {"dataTime", "1000"}}},
    // 00:30 CEST on the night clocks go forward: 22:30 UTC the day before,
    // whatever the zone of the host.
    {"dst_night",
     {"--type", "CAPPI", "--time", "2004-03-28T00:30:00", "--time-flags", "0x0400", "--zone", "-120"},
     {{"TZ", "CET-1CEST,M3.5.0,M10.5.0/3"}},
     {{"dataDate", "20040327"}, {"dataTime", "2230"}}},
};

class Section1 : public testing::TestWithParam<section1_case> {};

TEST_P(Section1, AsEcCodesReadsIt) {
    const section1_case& c = GetParam();
    workspace w;
    w.write_conf(kConf);
    std::vector<std::string> args = c.args;
    for (const char* a : {"--projection", "MERCATOR", "--size", "4", "3", "--pattern", "rows"}) args.push_back(a);
    build_product(w.path("in.prod"), args);
    const run_result r = run_gribexport(w, w.path("in.prod"), c.env);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string keys;
    // Code-table keys as numbers, not as ecCodes' names for them.
    for (const auto& [name, value] : c.expected) {
        keys += (keys.empty() ? "" : ",") + name + (name.rfind("indicatorOf", 0) == 0 ? ":i" : "");
    }
    const auto got = grib_keys(w.path("out.grib"), keys);
    for (const auto& [name, value] : c.expected) EXPECT_EQ(got.at(name), value) << name;
}

INSTANTIATE_TEST_SUITE_P(Gribexport, Section1, testing::ValuesIn(kSection1),
                         [](const testing::TestParamInfo<section1_case>& info) { return std::string(info.param.name); });

// ---- Refusals -----------------------------------------------------------------

struct refusal_case {
    const char* name;
    std::vector<std::string> args;
    std::string line;  // the last line logged
    int truncate = 0;  // bytes cut from the end of the product file
};

void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }

const refusal_case kRefusals[] = {
    {"bad_identifier", {"--type", "CAPPI", "--negative", "bad-header-id"}, "File header contains invalid ID.\n"},
    {"product_type", {"--type", "PPI"}, "Product type PPI (1) not supported.\n"},
    {"ndop", {"--type", "NDOP", "--value-bytes", "1"}, "Product type NDOP (26) not supported.\n"},
    {"no_table2", {"--type", "CAPPI", "--data-type", "4"}, "Data type W is not supported.\n"},
    {"projection", {"--type", "CAPPI", "--projection", "AED"}, "Projection type Azimuthal Eqdist (0) not supported.\n"},
    {"three_d", {"--type", "CAPPI", "--size", "4", "3", "2"}, "3D products not supported\n"},
    {"size_below_image", {"--type", "CAPPI", "--size", "4", "4", "--negative", "short-data"},
     "Product size 648 is below the 656 bytes of its 4 x 4 image\n"},
    {"truncated", {"--type", "CAPPI", "--size", "4", "4"}, "Bad read2, got10, wanted16\n", 6},
    {"short_header", {"--type", "CAPPI", "--negative", "short-file"}, "Bad read, got100, wanted640\n"},
};

class Refusals : public testing::TestWithParam<refusal_case> {};

std::string last_line(const std::string& text) {
    const std::size_t end = text.size() > 0 && text.back() == '\n' ? text.size() - 1 : text.size();
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1);
}

TEST_P(Refusals, ExitOneWithItsLineAndNoOutput) {
    const refusal_case& c = GetParam();
    workspace w;
    w.write_conf(kConf);
    std::vector<std::string> args = c.args;
    if (std::find(args.begin(), args.end(), "--projection") == args.end()) {
        args.push_back("--projection");
        args.push_back("MERCATOR");
    }
    build_product(w.path("in.prod"), args);
    if (c.truncate > 0) {
        std::vector<uint8_t> bytes = read_bytes(w.path("in.prod"));
        bytes.resize(bytes.size() - static_cast<std::size_t>(c.truncate));
        write_bytes(w.path("in.prod"), bytes);
    }
    const run_result r = run_gribexport(w, w.path("in.prod"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r.err), c.line) << r.err;
    EXPECT_EQ(r.err.find("Converted"), std::string::npos);
    EXPECT_EQ(r.out.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Gribexport, Refusals, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<refusal_case>& info) { return std::string(info.param.name); });

TEST(Gribexport, RefusesAMessageOf16MiB) {
    workspace w;
    w.write_conf(kConf);
    // 3000 x 3000 rainfall codes in tenths of a millimetre need 21 bits each: 23.6 MB.
    build_product(w.path("in.prod"), {"--type", "RAIN1", "--data-type", "37", "--projection", "EDC", "--size", "3000",
                                      "3000", "--pixel", "1000", "1000", "--pattern", "ramp"});
    const run_result r = run_gribexport(w, w.path("in.prod"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r.err), "GRIB message of 24749730 bytes is too long, edition 1 allows at most 16777215\n")
        << r.err;
    EXPECT_EQ(r.out.size(), 0u);
}

TEST(Gribexport, HelpShowsTheUsage) {
    workspace w;
    w.write_conf(kConf);
    progrun::run_spec spec;
    spec.program = GRIBEXPORT_PROG;
    spec.args = {"-x", "-help"};
    spec.env = progrun::environment(w.w);
    const run_result r = progrun::run(spec);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Options: -help\n         (all other options ignored)\n");
    EXPECT_EQ(r.out, "");
}

TEST(Gribexport, FullDiskIsAFailure) {
    workspace w;
    w.write_conf(kConf);
    build_product(w.path("in.prod"), {"--type", "CAPPI", "--projection", "MERCATOR"});
    const run_result r = run_gribexport(w, w.path("in.prod"), {}, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r.err), "Errno 28 in fwrite\n") << r.err;
    EXPECT_EQ(r.err.find("Converted"), std::string::npos);
}

TEST(Gribexport, LogNumbersIgnoreTheLocale) {
    workspace w;
    w.write_conf({"LOG TERM", "VERBOSE", "TABLE2 DBZ 211 0.5 0 -1"});
    // Codes 0..3: the no-echo mark and -31.5, -31, -30.5 dBZ, halved.
    build_product(w.path("in.prod"), {"--type", "CAPPI", "--projection", "MERCATOR", "--size", "4", "1", "--pattern",
                                      "ramp"});
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        const run_result r = run_gribexport(w, w.path("in.prod"), {{"LC_ALL", locale}});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("BDS contains 4 values, 2 bits each, Minimum: -15.75, Maximum: -15.25\n"),
                  std::string::npos)
            << locale << "\n" << r.err;
        EXPECT_NE(r.err.find("Grib Scaling:0.50000, DSF:0, BSF:-1\n"), std::string::npos) << locale << "\n" << r.err;
        EXPECT_NE(r.err.find("Section 4, size:12.\n"), std::string::npos) << r.err;
    }
}

// ---- Configuration --------------------------------------------------------------

struct conf_case {
    const char* line;
    bool accepted;
    std::function<bool(const grib_conf&)> effect;
};

TEST(GribConf, Lines) {
    const conf_case cases[] = {
        {"", true, [](const grib_conf& c) { return c.log.to_file == 1 && c.log.to_terminal == 0; }},
        {"# TABLE2 DBZ 9 1 0 0", true, [](const grib_conf& c) { return c.entries[GRIB_DBZ].parameter == 0; }},
        {"APPEND_TO_LOG", true, [](const grib_conf& c) { return c.append_to_log == 1; }},
        {"VERBOSE", true, [](const grib_conf& c) { return c.verbose == 1; }},
        {"LOG BOTH", true, [](const grib_conf& c) { return c.log.to_file == 1 && c.log.to_terminal == 1; }},
        {"LOG TERM", true, [](const grib_conf& c) { return c.log.to_file == 0 && c.log.to_terminal == 1; }},
        {"LOG NONE", true, [](const grib_conf& c) { return c.log.to_file == 0 && c.log.to_terminal == 0; }},
        {"LOG ALL", false, nullptr},
        {"LOG", false, nullptr},
        {"ID CENTER 98", true, [](const grib_conf& c) { return c.centre == 98; }},
        {"ID PROCESS 255", true, [](const grib_conf& c) { return c.process == 255; }},
        {"ID SUBCENTER 0", true, [](const grib_conf& c) { return c.subcentre == 0; }},
        {"ID OTHER 7", true, [](const grib_conf& c) { return c.centre == 0 && c.process == 0; }},
        {"ID CENTER 256", false, nullptr},
        {"ID CENTER -1", false, nullptr},
        {"ID CENTER x", false, nullptr},
        {"ID CENTER", false, nullptr},
        {"MIN_REFLECTIVITY -12.5", true, [](const grib_conf& c) { return c.min_reflectivity == -12.5f; }},
        {"MIN_REFLECTIVITY 100.5", false, nullptr},
        {"MIN_REFLECTIVITY", false, nullptr},
        {"TABLE2 DBZ 211 0.5 -2 3", true,
         [](const grib_conf& c) {
             const grib_param_entry& e = c.entries[GRIB_DBZ];
             return e.parameter == 211 && e.scale == 0.5f && e.dsf == -2 && e.bsf == 3;
         }},
        {"TABLE2 HEIGHT 8 1e3 100 -100", true,
         [](const grib_conf& c) {
             const grib_param_entry& e = c.entries[GRIB_HEIGHT];
             return e.parameter == 8 && e.scale == 1000.0f && e.dsf == 100 && e.bsf == -100;
         }},
        {"TABLE2 RAINRATE 59 1 0 0 extra", true, [](const grib_conf& c) { return c.entries[GRIB_RAINRATE].parameter == 59; }},
        {"TABLE2 VIL 59 1 0 0", false, nullptr},
        {"TABLE2 DBZ 256 1 0 0", false, nullptr},
        {"TABLE2 DBZ 1 x 0 0", false, nullptr},
        {"TABLE2 DBZ 1 1 101 0", false, nullptr},
        {"TABLE2 DBZ 1 1 0 -101", false, nullptr},
        {"TABLE2 DBZ 1 1 0", false, nullptr},
        {"table2 DBZ 1 1 0 0", false, nullptr},
        {"UNKNOWN", false, nullptr},
    };
    const fs::path dir = fs::temp_directory_path() / ("gribconf" + std::to_string(getpid()));
    fs::create_directories(dir);
    setenv("NIMB_CONFIG", (dir.string() + "/").c_str(), 1);
    for (const conf_case& c : cases) {
        // The line under test is line 2, after a comment.
        std::ofstream(dir / "gribexport.conf") << "# gribexport\n" << c.line << "\n";
        grib_conf conf{};
        testing::internal::CaptureStderr();
        read_grib_conf(&conf, "gribexport.conf");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.accepted ? "" : "Syntax error on .conf file line 2\n") << c.line;
        if (c.effect) {
            EXPECT_TRUE(c.effect(conf)) << c.line;
        }
        if (!c.accepted) {
            EXPECT_EQ(conf.log.to_file, 1) << c.line;
            EXPECT_EQ(conf.centre, 0) << c.line;
            EXPECT_EQ(conf.min_reflectivity, -1000.0f) << c.line;
            EXPECT_EQ(conf.entries[GRIB_DBZ].parameter, 0) << c.line;
        }
    }
    // No file: the defaults.
    fs::remove(dir / "gribexport.conf");
    grib_conf conf{};
    conf.verbose = 1;
    read_grib_conf(&conf, "gribexport.conf");
    EXPECT_EQ(conf.verbose, 0);
    EXPECT_EQ(conf.log.to_file, 1);
    EXPECT_EQ(conf.min_reflectivity, -1000.0f);
    fs::remove_all(dir);
}

}  // namespace
