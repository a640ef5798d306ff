// ufimport's configuration: every keyword, accepted and refused, and the
// device sections; the syntax-error lines on standard error with their
// numbers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "ufimport_conf.h"

namespace {

// Splits a line as the configuration reader does and hands it over.
int parse(uf_config* conf, const std::string& line, int device = 0) {
    // Same splitting as the reader. Returns ParseConfigLine's result: 0 when the line is accepted,
    // 1 when it is refused. device is the section being read for.
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    std::vector<char*> tokens;
    int32_t position = 0;
    while (char* t = next_token(buffer.data(), &position)) tokens.push_back(t);
    return ParseConfigLine(conf, static_cast<int>(tokens.size()), tokens.data(), device);
}

using check = std::function<bool(const uf_config&)>;

// One keyword case, checked on a freshly initialised config.
struct row {
    std::string line;
    bool accepted;
    check field;  // holds after the line (for a refused line: nothing changed)
};

// Byte comparison with InitConfig's result, padding included. A refused line must therefore leave
// every byte as initialised.
bool unchanged(const uf_config& c) {
    uf_config fresh;
    InitConfig(&fresh);
    return std::memcmp(&c, &fresh, sizeof c) == 0;
}

// "LOG NONE" and "FIXED_ANGLE_CHANGE 0" count as accepted yet match the fresh config, so they
// restate defaults. VERBOSE and VERBOSE2 each set their own flag only.
TEST(UfimportConf, EveryKeyword) {
    const std::vector<row> rows = {
        {"ALLOW_MIXED_BIN_SPACING", true, [](const uf_config& c) { return c.allow_mixed_bin_spacing == 1; }},
        {"APPEND_TO_LOG", true, [](const uf_config& c) { return c.append_to_log == 1; }},
        {"VERBOSE", true, [](const uf_config& c) { return c.verbose == 1 && c.verbose2 == 0; }},
        {"VERBOSE2", true, [](const uf_config& c) { return c.verbose2 == 1 && c.verbose == 0; }},
        {"LOG BOTH", true, [](const uf_config& c) { return c.log.to_file == 1 && c.log.to_terminal == 1; }},
        {"LOG FILE", true, [](const uf_config& c) { return c.log.to_file == 1 && c.log.to_terminal == 0; }},
        {"LOG TERM", true, [](const uf_config& c) { return c.log.to_file == 0 && c.log.to_terminal == 1; }},
        {"LOG NONE", true, unchanged},
        {"LOG", false, unchanged},
        {"LOG term", false, unchanged},
        {"DATA ZZ dBZ 0.5 -10", true,
         [](const uf_config& c) {
             return c.data_count == 1 && std::strcmp(c.data[0].name, "ZZ") == 0 && c.data[0].data_type == 2 &&
                    c.data[0].scale == 0.5f && c.data[0].offset == -10.0f && c.data[1].name[0] == '\0';
         }},
        {"DATA VV V 1 0", true, [](const uf_config& c) { return c.data[0].data_type == 3; }},
        {"DATA ZZ dBZ 0.5", false, unchanged},
        {"DATA ZZ dbz 1 0", false, unchanged},     // type names are case-sensitive
        {"DATA ZZ dBZ 0 0", false, unchanged},     // scale 0
        {"DATA ZZ dBZ x 0", false, unchanged},
        {"DATA ZZ dBZ 1 y", false, unchanged},
        {"DATA ZZ dBZ2 1 0", false, unchanged},    // 16-bit types are not stored
        {"DATA VV V2 1 0", false, unchanged},
        {"FIXED_ANGLE_CHANGE 0.25", true, [](const uf_config& c) { return c.fixed_angle_tolerance == 0.25f; }},
        {"FIXED_ANGLE_CHANGE 0", true, unchanged},
        {"FIXED_ANGLE_CHANGE -1", false, unchanged},
        {"FIXED_ANGLE_CHANGE", false, unchanged},
        {"FIXED_ANGLE_CHANGE abc", false, unchanged},
        {"RAY_REQUIRES CZ", true, [](const uf_config& c) { return std::strcmp(c.required_field, "CZ") == 0; }},
        {"RAY_REQUIRES", false, unchanged},
        {"SITE KTLX* Oklahoma 360", true,
         [](const uf_config& c) {
             // The site name is blank-padded to 16 characters and not terminated. Without a fourth
             // and fifth word, times_utc is 0 and zone_name is empty.
             const uf_site_entry& e = c.sites[0];
             return c.site_count == 1 && std::strcmp(e.uf_name, "KTLX*") == 0 &&
                    std::memcmp(e.site_name, "Oklahoma        ", 16) == 0 && e.zone == 360 && e.times_utc == 0 &&
                    e.zone_name[0] == '\0';
         }},
        {"SITE \"AB CD   \" Two -120 CEST-LONGNAME UTC", true,
         [](const uf_config& c) {
             // Quotes keep the inner spaces of the UF name. The zone name is cut to 7 characters
             // ("CEST-LO"), and only an upper-case UTC sets times_utc; "utc" is refused further
             // down.
             const uf_site_entry& e = c.sites[0];
             return std::strcmp(e.uf_name, "AB CD   ") == 0 && e.zone == -120 && e.times_utc == 1 &&
                    std::strcmp(e.zone_name, "CEST-LO") == 0;
         }},
        {"SITE A B 0 Z LOCAL", true, [](const uf_config& c) { return c.sites[0].times_utc == 0; }},
        {"SITE A B 960", true, [](const uf_config& c) { return c.sites[0].zone == 960; }},
        {"SITE A B 961", false, unchanged},
        {"SITE A B -961", false, unchanged},
        {"SITE A B", false, unchanged},
        {"SITE A B zz", false, unchanged},
        {"SITE A B 0 Z utc", false, unchanged},
        {"SWEEP_SKIP 1 3", true,
         [](const uf_config& c) {
             // Index i is input sweep i + 1, and 0 means dropped. Skipping 1 and 3 gives sweep 2
             // -> 1, sweep 4 -> 2, and sweep 40 (index 39) -> 40 - 2 = 38.
             return c.sweep_map[0] == 0 && c.sweep_map[1] == 1 && c.sweep_map[2] == 0 && c.sweep_map[3] == 2 &&
                    c.sweep_map[39] == 38;
         }},
        {"SWEEP_SKIP", false, unchanged},
        {"SWEEP_SKIP 41", false, unchanged},
        {"SWEEP_SKIP 0", false, unchanged},
        {"SWEEP_SKIP 2 x", false, unchanged},
        {"TASK KTLX* PPI 0.5 VOLUME_A", true,
         [](const uf_config& c) {
             // PPI is stored as sweep_mode 1 and RHI as 3. With no sixth word, calibration
             // defaults to -30.
             const uf_task_entry& e = c.tasks[0];
             return c.task_count == 1 && std::strcmp(e.uf_name, "KTLX*") == 0 && e.sweep_mode == 1 &&
                    e.fixed_angle == 0.5f && std::strcmp(e.task_name, "VOLUME_A") == 0 && e.calibration == -30.0f;
         }},
        {"TASK K RHI 90 AVERYLONGTASKNAME 50", true,
         [](const uf_config& c) {
             // The task name is cut to 12 characters. Calibration is accepted from -100 up to 50;
             // 50.5 is refused.
             const uf_task_entry& e = c.tasks[0];
             return e.sweep_mode == 3 && std::strcmp(e.task_name, "AVERYLONGTAS") == 0 && e.calibration == 50.0f;
         }},
        {"TASK K PPI 0.5 T -100", true, [](const uf_config& c) { return c.tasks[0].calibration == -100.0f; }},
        {"TASK K PPI 0.5 T 50.5", false, unchanged},
        {"TASK K PPI 0.5 T x", false, unchanged},
        {"TASK K CAPPI 0.5 T", false, unchanged},
        {"TASK K PPI x T", false, unchanged},
        {"TASK K PPI 0.5", false, unchanged},
        {"WAVE_LENGTH_OVERRIDE 5.33", true, [](const uf_config& c) { return c.wavelength_override == 5.33f; }},
        {"WAVE_LENGTH_OVERRIDE 0", false, unchanged},
        {"WAVE_LENGTH_OVERRIDE 21474836", true, [](const uf_config& c) { return c.wavelength_override == 21474836.0f; }},
        {"WAVE_LENGTH_OVERRIDE 3e7", false, unchanged},  // hundredths of a cm past 32 bits
        {"WAVE_LENGTH_OVERRIDE 21474836.48", false, unchanged},
        {"WAVE_LENGTH_OVERRIDE", false, unchanged},
        {"DEVICE_NUMBER 2", true, [](const uf_config& c) { return c.device_section == 2; }},
        {"DEVICE_NUMBER", false, unchanged},
        {"DEVICE_NUMBER x", false, unchanged},
        {"VERBOSE3", false, unchanged},
        {"verbose", false, unchanged},
    };
    // Each row gets its own InitConfig'd config. Results are compared as 0 for accepted and 1 for
    // refused.
    for (const row& r : rows) {
        uf_config conf;
        InitConfig(&conf);
        EXPECT_EQ(parse(&conf, r.line), r.accepted ? 0 : 1) << r.line;
        EXPECT_TRUE(r.field(conf)) << r.line;
    }
}

// The tables keep growing across calls on one config. Each fills to its maximum and refuses one
// more line, with no entry added.
TEST(UfimportConf, TablesAreBounded) {
    uf_config conf;
    InitConfig(&conf);
    for (int i = 0; i < UF_DATA_MAX; ++i) EXPECT_EQ(parse(&conf, "DATA Z" + std::to_string(i % 10) + " dBZ 1 0"), 0);
    EXPECT_EQ(parse(&conf, "DATA ZZ dBZ 1 0"), 1);
    EXPECT_EQ(conf.data[UF_DATA_MAX].name[0], '\0');  // the search still ends
    for (int i = 0; i < UF_SITE_MAX; ++i) EXPECT_EQ(parse(&conf, "SITE A B 0"), 0);
    EXPECT_EQ(parse(&conf, "SITE A B 0"), 1);
    for (int i = 0; i < UF_TASK_MAX; ++i) EXPECT_EQ(parse(&conf, "TASK A PPI 0 T"), 0);
    EXPECT_EQ(parse(&conf, "TASK A PPI 0 T"), 1);
}

// Each SWEEP_SKIP line rebuilds the whole map.
TEST(UfimportConf, SweepSkipReplacesTheMap) {
    // SWEEP_SKIP 1 is undone by the later SWEEP_SKIP 2, so sweep 1 maps to itself again. Sweep
    // numbers outside 1..40, such as 0 and 41, map to 0.
    uf_config conf;
    InitConfig(&conf);
    ASSERT_EQ(parse(&conf, "SWEEP_SKIP 1"), 0);
    ASSERT_EQ(parse(&conf, "SWEEP_SKIP 2"), 0);
    EXPECT_EQ(MapSweepNumber(conf, 1), 1);
    EXPECT_EQ(MapSweepNumber(conf, 2), 0);
    EXPECT_EQ(MapSweepNumber(conf, 3), 2);
    EXPECT_EQ(MapSweepNumber(conf, 0), 0);
    EXPECT_EQ(MapSweepNumber(conf, 41), 0);
}

// A file with device sections, bad lines and a comment, read for device 1
// ("-device:1", the second DEVICE_NUMBER section).
TEST(UfimportConf, FileWithDeviceSections) {
    namespace fs = std::filesystem;
    // mkdtemp replaces the XXXXXX in place, so pattern must be a writable array.
    char pattern[] = "/tmp/ufimport_conf_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    std::ofstream(dir / "ufimport.conf") << "# ufimport\n"
                                           "LOG TERM\n"
                                           "BOGUS line\n"
                                           "DEVICE_NUMBER 1\n"
                                           "SITE ONE One 0\n"
                                           "BOGUS in another section\n"
                                           "DEVICE_NUMBER 2\n"
                                           "SITE TWO Two 60\n"
                                           "FIXED_ANGLE_CHANGE -3\n"
                                           "DEVICE_NUMBER zz\n"
                                           "VERBOSE\n";
    // The trailing slash matters: the file name is appended straight to this value. setenv changes
    // the whole test process and is not undone here.
    setenv("NIMB_CONFIG", (dir.string() + "/").c_str(), 1);
    testing::internal::CaptureStderr();
    // Reads into the global uf_conf, the one the program itself uses.
    ReadConfig(&uf_conf, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "Syntax error on config file line 3\n"
              "Syntax error on config file line 9\n"
              "Syntax error on config file line 10\n");
    EXPECT_EQ(uf_conf.log.to_terminal, 1);
    ASSERT_EQ(uf_conf.site_count, 1);
    EXPECT_EQ(std::string(uf_conf.sites[0].uf_name), "TWO");
    EXPECT_EQ(uf_conf.device_section, 2);
    EXPECT_EQ(uf_conf.verbose, 1);  // still in section 2: the bad DEVICE_NUMBER changed nothing

    testing::internal::CaptureStderr();
    // site_count and verbose drop back to 0 after the first read set them. ReadConfig therefore
    // starts from defaults each time, while LOG TERM before any DEVICE_NUMBER still applies.
    ReadConfig(&uf_conf, 5);  // no section applies after the first DEVICE_NUMBER
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Syntax error on config file line 3\n"
              "Syntax error on config file line 10\n");  // DEVICE_NUMBER lines are always read
    EXPECT_EQ(uf_conf.site_count, 0);
    EXPECT_EQ(uf_conf.verbose, 0);
    EXPECT_EQ(uf_conf.log.to_terminal, 1);
    // The directory and its file are removed only when every ASSERT above has passed.
    fs::remove_all(dir);
}

}  // namespace
