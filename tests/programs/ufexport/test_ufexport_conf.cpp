// ufexport's configuration: every keyword accepted and refused (a refused
// line changes nothing), and the file read by the program itself: syntax
// errors with their line numbers, decimals read the same under a
// decimal-comma locale.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/raw_builder.h"
#include "ufexport_conf.h"
#include "ufx_run.h"

namespace {

// next_token takes a mutable char*, so the line is copied into a NUL-terminated vector first. Each
// token points into that buffer, so the buffer must live until ufexport_conf_line has returned.
// The loop ends at the first null token, and the parser's bool result is handed back unchanged.
bool parse(ufexport_conf* conf, const std::string& line) {
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    std::vector<char*> tokens;
    int32_t position = 0;
    while (char* t = next_token(buffer.data(), &position)) tokens.push_back(t);
    return ufexport_conf_line(conf, static_cast<int>(tokens.size()), tokens.data());
}

// memcmp compares every byte of the struct, padding included. The check therefore holds only if a
// refused line left the config exactly as ufexport_conf_defaults laid it out.
bool unchanged(const ufexport_conf& c) {
    ufexport_conf fresh;
    ufexport_conf_defaults(&fresh);
    return std::memcmp(&c, &fresh, sizeof c) == 0;
}

// One case of the keyword table. holds is checked on the config after the line; refused lines use
// unchanged.
struct row {
    std::string line;
    bool accepted;
    std::function<bool(const ufexport_conf&)> holds;  // after the line
};

// Each row below starts from its own defaulted config, so no row's result depends on an earlier
// one.
TEST(UfexportConf, EveryKeyword) {
    const std::vector<row> rows = {
        {"ALLOW_SINGLE_SWEEP", true, [](const ufexport_conf& c) { return c.allow_single_sweep == 1; }},
        {"APPEND_TO_LOG", true, [](const ufexport_conf& c) { return c.append_to_log == 1; }},
        {"VERBOSE", true, [](const ufexport_conf& c) { return c.verbose == 1; }},
        {"LOG BOTH", true, [](const ufexport_conf& c) { return c.log.to_file == 1 && c.log.to_terminal == 1; }},
        {"LOG TERM", true, [](const ufexport_conf& c) { return c.log.to_file == 0 && c.log.to_terminal == 1; }},
        {"LOG", false, unchanged},
        {"LOG SOMETIMES", false, unchanged},
        {"DATA ZZ dBZ 0.5 -10", true,
         [](const ufexport_conf& c) {
             // data[1] still having an empty name shows that an accepted DATA line fills exactly
             // one entry and leaves the next one as the end marker.
             return c.data_count == 1 && std::strcmp(c.data[0].name, "ZZ") == 0 && c.data[0].data_type == 2 &&
                    c.data[0].scale == 0.5f && c.data[0].offset == -10.0f && c.data[1].name[0] == '\0';
         }},
        // Unlike ufimport, 16-bit types are welcome.
        {"DATA PH PhiDP2 2 0", true, [](const ufexport_conf& c) { return c.data[0].data_type == 24; }},
        {"DATA PH PhiDP2 2", false, unchanged},
        {"DATA PH NoSuchType 2 0", false, unchanged},
        {"DATA PH PhiDP2 0 0", false, unchanged},
        {"DATA PH PhiDP2 x 0", false, unchanged},
        {"DATA PH PhiDP2 1 y", false, unchanged},
        {"HORIZONTAL_BEAMWIDTH 1.25", true, [](const ufexport_conf& c) { return c.horizontal_beamwidth == 1.25f; }},
        {"HORIZONTAL_BEAMWIDTH 0.01", true, [](const ufexport_conf& c) { return c.horizontal_beamwidth == 0.01f; }},
        {"HORIZONTAL_BEAMWIDTH 0.009", false, unchanged},
        {"HORIZONTAL_BEAMWIDTH 90.5", false, unchanged},
        {"HORIZONTAL_BEAMWIDTH", false, unchanged},
        {"VERTICAL_BEAMWIDTH 90", true, [](const ufexport_conf& c) { return c.vertical_beamwidth == 90.0f; }},
        {"VERTICAL_BEAMWIDTH wide", false, unchanged},
        {"MIN_REFLECTIVITY -100", true, [](const ufexport_conf& c) { return c.min_reflectivity == -100.0f; }},
        {"MIN_REFLECTIVITY 12.5", true, [](const ufexport_conf& c) { return c.min_reflectivity == 12.5f; }},
        {"MIN_REFLECTIVITY 100.1", false, unchanged},
        {"MIN_REFLECTIVITY", false, unchanged},
        {"PROJECT_NAME ab", true, [](const ufexport_conf& c) { return std::memcmp(c.project_name, "ab      ", 8) == 0; }},
        {"PROJECT_NAME LONGPROJECTNAME", true,
         [](const ufexport_conf& c) { return std::memcmp(c.project_name, "LONGPROJ", 8) == 0; }},
        {"PROJECT_NAME", false, unchanged},
        {"VERBOSE2", false, unchanged},
        {"allow_single_sweep", false, unchanged},
    };
    // SCOPED_TRACE puts the configuration line into every failure report from this iteration.
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        ufexport_conf c;
        ufexport_conf_defaults(&c);
        EXPECT_EQ(parse(&c, r.line), r.accepted);
        EXPECT_TRUE(r.holds(c));
    }
}

// Names cycle Z0..Z9 twice, so repeated names are accepted. The table takes 20 entries and refuses
// the 21st, and data[20] stays empty as the terminator.
TEST(UfexportConf, TwentyDataLinesAtMost) {
    ufexport_conf c;
    ufexport_conf_defaults(&c);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(parse(&c, "DATA Z" + std::to_string(i % 10) + " dBZ 1 0"));
    EXPECT_FALSE(parse(&c, "DATA ZZ dBZ 1 0"));
    EXPECT_EQ(c.data_count, 20);
    EXPECT_EQ(c.data[20].name[0], '\0');
}

TEST(UfexportConf, TheProgramReportsBadLinesAndReadsDecimalsInAnyLocale) {
    rawtest::ingest_volume v = rawtest::simple_volume(1, {2}, 2, 4, 5);
    ufxrun::workspace w;
    const auto r = ufxrun::run_ufexport(
        w, rawtest::build_raw(rawtest::raw_from_volume(v)),
        {"# a comment", "HORIZONTAL_BEAMWIDTH 1.25", "NO_SUCH_KEYWORD", "VERTICAL_BEAMWIDTH 1,5", "MIN_REFLECTIVITY"},
        {{"LC_ALL", "de_DE.UTF-8"}});
    // Syntax errors are only reported on standard error; the run must still end with status 0 and
    // write output.
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_NE(r.run.err.find("Syntax error on ufexport.conf file line 4\n"), std::string::npos) << r.run.err;
    EXPECT_NE(r.run.err.find("Syntax error on ufexport.conf file line 6\n"), std::string::npos) << r.run.err;
    EXPECT_EQ(r.run.err.find("file line 3\n"), std::string::npos);
    ASSERT_EQ(r.check.status, 0) << r.check.fault;
    // Beamwidths come out in 1/64 degree: 1.25 x 64 = 80. The accepted "1,5" yields 1 x 64 = 64
    // below.
    EXPECT_EQ(r.check.records.at(0).fields.at(0).at("hbeam"), "80");  // 1.25 x 64
    // "1,5" reads as 1 in every locale (the number ends at the comma).
    EXPECT_EQ(r.check.records.at(0).fields.at(0).at("vbeam"), "64");
}

// No input or configuration is written here. -h alone must print the usage to standard error, end
// with status 1 and write nothing to standard output.
TEST(UfexportConf, HelpPrintsTheUsage) {
    ufxrun::workspace w;
    progrun::run_spec spec;
    spec.program = UFEXPORT_PROG;
    spec.args = {"-h"};
    spec.env = progrun::environment(w.w);
    const progrun::run_result r = progrun::run(spec);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Options: -help\n         (all other arguments ignored)\n");
    EXPECT_TRUE(r.out.empty());
}

}  // namespace
