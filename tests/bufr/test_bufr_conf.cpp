// The BUFR programs' configuration: keywords, SITE lines, line numbers and
// the log sink.
#include "bufr/bufr_conf.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace {

// Fixture that gives each test a fresh temporary directory and points NIMB_CONFIG at it, so
// read_bufr_conf finds the test's bufrexport.conf there. dir_ keeps a trailing slash because file
// names are appended to it directly.
class BufrConf : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/bufrconfXXXXXX";
        // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the name of the
        // directory it created.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = std::string(pattern) + "/";
        setenv("NIMB_CONFIG", dir_.c_str(), 1);
    }
    // Only the two files the tests create are removed before rmdir, because rmdir fails on a
    // directory that is not empty.
    void TearDown() override {
        ::unlink((dir_ + "bufrexport.conf").c_str());
        ::unlink((dir_ + "log").c_str());
        ::rmdir(dir_.c_str());
    }
    // Reads text as bufrexport.conf; returns what went to standard error.
    std::string read(const std::string& text, bufr_conf* conf) {
        // The temporary ofstream is destroyed at the end of this statement, which flushes and
        // closes the file before read_bufr_conf opens it.
        std::ofstream(dir_ + "bufrexport.conf") << text;
        // Syntax errors are observed through stderr. The tests compare the captured text with
        // exact "Syntax error on .conf file line N" messages.
        testing::internal::CaptureStderr();
        // Only the bare file name is passed; the directory comes from NIMB_CONFIG, which SetUp
        // sets.
        read_bufr_conf(conf, "bufrexport.conf");
        return testing::internal::GetCapturedStderr();
    }
    std::string dir_;
};

// A well-formed SITE line. Its fields are WMO block 6, WMO station 240, name Dresden, site number
// 3, time-zone minutes -60, latitude 51.12 and longitude 13.76, in the order the table test checks
// them.
const std::string SITE = "SITE 6 240 Dresden 3 -60 51.12 13.76";

TEST_F(BufrConf, Defaults) {
    bufr_conf conf;
    // Filling conf with 0x5A bytes first means every field checked below must have been written by
    // read_bufr_conf itself on an empty file, not left at zero by chance.
    std::memset(&conf, 0x5A, sizeof conf);
    EXPECT_EQ(read("", &conf), "");
    EXPECT_EQ(conf.log.to_file, 1);
    EXPECT_EQ(conf.log.to_terminal, 0);
    EXPECT_EQ(conf.log.file, nullptr);
    // Summing the five flags checks that all of them are zero in one assertion; this works because
    // none of them is expected to be negative.
    EXPECT_EQ(conf.verbose + conf.append + conf.gts + conf.site_source_station + conf.location_corners, 0);
    EXPECT_EQ(conf.min_reflectivity, -1000.0f);
    EXPECT_STREQ(conf.gts_source, "0000");
    EXPECT_STREQ(conf.gts_bulletin_id, "00");
    EXPECT_EQ(conf.site_count, 0);
}

TEST_F(BufrConf, OneTableOfLines) {
    using check = std::function<bool(const bufr_conf&)>;
    // Each case is one line, whether it must parse without error, and a predicate on the result. A
    // rejected line leaves its field at the default. GTS_SOURCE needs exactly four characters and
    // GTS_BULLETIN_ID two. SITE names are cut to 16 characters and extra trailing fields are
    // ignored. These are refused: latitude 91, longitude 181, time zone -961, block 128, station
    // 1024, site 31, or a missing field. A time zone of 960 is accepted. Leading digits are read
    // from "6x" and "+60abc", but "x6" is refused. A line starting with # is ignored.
    const struct {
        std::string line;
        bool good;
        check effect;
    } cases[] = {
        {"APPEND_TO_LOG", true, [](const bufr_conf& c) { return c.append == 1; }},
        {"VERBOSE", true, [](const bufr_conf& c) { return c.verbose == 1; }},
        {"BUFR_LOCATION CORNERS", true, [](const bufr_conf& c) { return c.location_corners == 1; }},
        {"BUFR_LOCATION CENTER", true, [](const bufr_conf& c) { return c.location_corners == 0; }},
        {"BUFR_LOCATION EDGES", false, [](const bufr_conf& c) { return c.location_corners == 0; }},
        {"GTS ON", true, [](const bufr_conf& c) { return c.gts == 1; }},
        {"GTS OFF", true, [](const bufr_conf& c) { return c.gts == 0; }},
        {"GTS", false, [](const bufr_conf& c) { return c.gts == 0; }},
        {"GTS_BULLETIN_ID 42", true, [](const bufr_conf& c) { return std::strcmp(c.gts_bulletin_id, "42") == 0; }},
        {"GTS_BULLETIN_ID 4", false, [](const bufr_conf& c) { return std::strcmp(c.gts_bulletin_id, "00") == 0; }},
        {"GTS_SOURCE EDZW", true, [](const bufr_conf& c) { return std::strcmp(c.gts_source, "EDZW") == 0; }},
        {"GTS_SOURCE EDZ", false, [](const bufr_conf& c) { return std::strcmp(c.gts_source, "0000") == 0; }},
        {"GTS_SOURCE EDZWX", false, [](const bufr_conf& c) { return std::strcmp(c.gts_source, "0000") == 0; }},
        {"LOG BOTH", true, [](const bufr_conf& c) { return c.log.to_file == 1 && c.log.to_terminal == 1; }},
        {"LOG TERM", true, [](const bufr_conf& c) { return c.log.to_file == 0 && c.log.to_terminal == 1; }},
        {"LOG NONE", true, [](const bufr_conf& c) { return c.log.to_file == 0 && c.log.to_terminal == 0; }},
        {"LOG FILE", true, [](const bufr_conf& c) { return c.log.to_file == 1 && c.log.to_terminal == 0; }},
        {"LOG SOMETIMES", false, [](const bufr_conf& c) { return c.log.to_file == 1; }},
        {"MIN_REFLECTIVITY 20", true, [](const bufr_conf& c) { return c.min_reflectivity == 20.0f; }},
        {"MIN_REFLECTIVITY 200", false, [](const bufr_conf& c) { return c.min_reflectivity == -1000.0f; }},
        {"MIN_REFLECTIVITY x", false, [](const bufr_conf& c) { return c.min_reflectivity == -1000.0f; }},
        {"SITE_SOURCE STATION", true, [](const bufr_conf& c) { return c.site_source_station == 1; }},
        {"SITE_SOURCE CENTER", true, [](const bufr_conf& c) { return c.site_source_station == 0; }},
        {"SITE_SOURCE", false, [](const bufr_conf& c) { return c.site_source_station == 0; }},
        {"NO_SUCH_KEYWORD 1", false, [](const bufr_conf&) { return true; }},
        {"# SITE 1 2 x 3 4 5 6", true, [](const bufr_conf& c) { return c.site_count == 0; }},
        {SITE, true,
         [](const bufr_conf& c) {
             const bufr_site& s = c.site[0];
             // lat and lon are stored as the degree values multiplied by the constant below, so
             // they are compared within 1e-12 rather than exactly.
             return c.site_count == 1 && s.wmo_block == 6 && s.wmo_station == 240 && s.site_number == 3 &&
                    s.tz_minutes == -60 && std::strcmp(s.name, "Dresden") == 0 &&
                    std::fabs(s.lat - 51.12 * 0.017453292519943278) < 1e-12 &&
                    std::fabs(s.lon - 13.76 * 0.017453292519943278) < 1e-12;
         }},
        {SITE + " extra", true, [](const bufr_conf& c) { return c.site_count == 1; }},
        {"SITE 6 240 AVeryLongSiteNameOf25 3 0 51 13", true,
         [](const bufr_conf& c) { return std::strcmp(c.site[0].name, "AVeryLongSiteNam") == 0; }},
        {"SITE 6 240 Dresden 3 -60 91 13.76", false, [](const bufr_conf& c) { return c.site_count == 0; }},
        {"SITE 6 240 Dresden 3 -60 51 181", false, [](const bufr_conf& c) { return c.site_count == 0; }},
        {"SITE 6 240 Dresden 3 -961 51 13", false, [](const bufr_conf& c) { return c.site_count == 0; }},
        {"SITE 6 240 Dresden 3 960 51 13", true, [](const bufr_conf& c) { return c.site[0].tz_minutes == 960; }},
        {"SITE 128 240 Dresden 3 0 51 13", false, [](const bufr_conf& c) { return c.site_count == 0; }},
        {"SITE 6 1024 Dresden 3 0 51 13", false, [](const bufr_conf& c) { return c.site_count == 0; }},
        {"SITE 6 240 Dresden 31 0 51 13", false, [](const bufr_conf& c) { return c.site_count == 0; }},
        {"SITE 6 240 Dresden 3 0 51", false, [](const bufr_conf& c) { return c.site_count == 0; }},
        {"SITE 6x 240 Dresden 3 +60abc 51 13", true, [](const bufr_conf& c) { return c.site[0].wmo_block == 6 && c.site[0].tz_minutes == 60; }},
        {"SITE x6 240 Dresden 3 0 51 13", false, [](const bufr_conf& c) { return c.site_count == 0; }},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh zero-initialised conf, so one line's effect cannot leak into the
        // next case. Rejected lines still show -1000, "0000" and "00", so read_bufr_conf itself
        // must fill in those defaults.
        bufr_conf conf{};
        const std::string errors = read(c.line + "\n", &conf);
        EXPECT_EQ(errors, c.good ? "" : "Syntax error on .conf file line 1\n") << c.line;
        EXPECT_TRUE(c.effect(conf)) << c.line;
    }
}

TEST_F(BufrConf, TwentySitesAndLineNumbers) {
    std::string text;
    // Builds 21 SITE lines with stations 0 to 20 and names S0 to S20.
    for (int i = 0; i < 21; ++i) text += "SITE 6 " + std::to_string(i) + " S" + std::to_string(i) + " 3 0 51 13\n";
    bufr_conf conf{};
    EXPECT_EQ(read(text, &conf), "Syntax error on .conf file line 21\n");
    EXPECT_EQ(conf.site_count, 20);
    EXPECT_EQ(conf.site[19].wmo_station, 19u);

    // A line of 120 characters is read as two lines; both count.
    const std::string long_text = "GTS ON" + std::string(74, ' ') + "GTS_SOURCE_TOO_LONG 1" + std::string(19, ' ') + "\nBAD\n";
    // 6 characters of "GTS ON", plus 74 blanks, plus the 21 characters of "GTS_SOURCE_TOO_LONG 1",
    // plus 19 blanks, make exactly 120 before the newline.
    ASSERT_EQ(long_text.find('\n'), 120u);
    EXPECT_EQ(read(long_text, &conf), "Syntax error on .conf file line 2\nSyntax error on .conf file line 3\n");
    EXPECT_EQ(conf.gts, 1);
}

// For each LOG keyword, text sent through bufr_conf_log and bufr_conf_logf must reach stderr only
// when terminal logging is on, and conf.log.file only when file logging is on.
TEST_F(BufrConf, LogSinkFollowsTheSwitches) {
    const std::string log_path = dir_ + "log";
    const struct {
        const char* keyword;
        bool terminal;
        bool file;
    } cases[] = {{"NONE", false, false}, {"TERM", true, false}, {"FILE", false, true}, {"BOTH", true, true}};
    for (const auto& c : cases) {
        bufr_conf conf{};
        read(std::string("LOG ") + c.keyword + "\n", &conf);
        // The test opens the log itself and stores it in conf.log.file, because read_bufr_conf
        // leaves file null. Mode "w" truncates it, so each case starts from an empty log.
        FILE* file = std::fopen(log_path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        conf.log.file = file;
        testing::internal::CaptureStderr();
        bufr_conf_log(&conf, "text\n");
        // The printf-style call must format like printf: "%d %.1f" with 7 and 2.5 gives "7 2.5".
        bufr_conf_logf(&conf, "%d %.1f\n", 7, 2.5);
        const std::string terminal = testing::internal::GetCapturedStderr();
        // Closing before reading flushes the FILE buffer; without that, logged could be empty even
        // when file logging is on.
        std::fclose(file);
        std::ifstream in(log_path);
        const std::string logged((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(terminal, c.terminal ? "text\n7 2.5\n" : "") << c.keyword;
        EXPECT_EQ(logged, c.file ? "text\n7 2.5\n" : "") << c.keyword;
    }
}

TEST(BufrConfDeathTest, UnsetConfigDirectoryEndsTheProgram) {
    unsetenv("NIMB_CONFIG");
    bufr_conf conf{};
    // Without NIMB_CONFIG the reader exits with status 1. EXPECT_EXIT matches "NIMB_CONFIG" as a
    // regular expression against what the child wrote to stderr.
    EXPECT_EXIT(read_bufr_conf(&conf, "bufrexport.conf"), testing::ExitedWithCode(1), "NIMB_CONFIG");
}

}  // namespace
