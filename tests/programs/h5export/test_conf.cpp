// h5export.conf: every keyword, valid and invalid, read through the shared
// configuration-file reader.
#include "h5export_conf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Kept static so the lists of the last read stay reachable.
h5export_conf g_conf{};

std::string syntax_errors(const std::vector<int>& lines) {
    std::string text;
    for (int line : lines) text += "Syntax error on .conf file line " + std::to_string(line) + "\n";
    return text;
}

std::string repeat_values(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text.append(" ").append(std::to_string(i));
    return text;
}

void expect_defaults_except_log(const h5export_conf& c) {
    EXPECT_EQ(c.site_count, 0);
    EXPECT_EQ(c.task_count, 0);
    EXPECT_EQ(c.default_angle_count, 0);
    EXPECT_EQ(c.doppler_time_offset, 0);
    EXPECT_EQ(c.verbose, 0);
    EXPECT_EQ(c.verbose2, 0);
    EXPECT_EQ(c.append_to_log, 0);
    EXPECT_EQ(c.default_wavelength, 5.0f);
    EXPECT_EQ(c.default_pulsewidth, 1.0f);
    EXPECT_EQ(c.default_beamwidth, 1.0f);
    EXPECT_EQ(c.default_prf, 500);
}

void expect_defaults(const h5export_conf& c) {
    expect_defaults_except_log(c);
    EXPECT_EQ(c.log.to_file, 1);
    EXPECT_EQ(c.log.to_terminal, 0);
}

struct ConfCase {
    const char* name;
    std::optional<std::string> content;  // none: no file at all
    std::vector<int> bad_lines;
    std::function<void(const h5export_conf&)> check;
};

const std::string kLongLine = [] {
    // The first 159 characters end in blanks; the rest is read as line 2.
    std::string line = "DEFAULT WAVELENGTH 6.5";
    line.resize(159, ' ');
    return line + "LOG TERM\n";
}();

const std::string kAngles42 = "DEFAULT ANGLES" + repeat_values(42) + "\n";
const std::string kAngles43 = "DEFAULT ANGLES" + repeat_values(43) + "\n";
const std::string kAngles50 = "DEFAULT ANGLES" + repeat_values(50) + "\n";  // 43 reach the reader

const std::string kInvalid = std::string() +
    "LOG\n"                                                     // 1 value missing
    "LOG ALL\n"                                                 // 2
    "LOG both\n"                                                // 3 values are case-sensitive
    "log BOTH\n"                                                // 4 so are keywords
    "DEFAULT\n"                                                 // 5
    "DEFAULT PRF\n"                                             // 6 fewer than three tokens
    "DEFAULT ANGLES 1 x 3\n"                                    // 7
    + kAngles43 +                                               // 8 room for 42
    "DEFAULT PULSEWIDTH 0.05\n"                                 // 9
    "DEFAULT PULSEWIDTH 100.5\n"                                // 10
    "DEFAULT WAVELENGTH abc\n"                                  // 11
    "DEFAULT BEAMWIDTH .\n"                                     // 12
    "DEFAULT PRF x\n"                                           // 13
    "DEFAULT COLOR 3\n"                                         // 14
    "DOPPLER_TIME_OFFSET\n"                                     // 15
    "DOPPLER_TIME_OFFSET 3601\n"                                // 16
    "DOPPLER_TIME_OFFSET x\n"                                   // 17
    "SITE 1 sys NAME 1 place nod 0 UTC UTC\n"                   // 18 nine values
    "SITE 100000 sys NAME 1 place nod 0 UTC UTC 0\n"            // 19 WMO
    "SITE -1 sys NAME 1 place nod 0 UTC UTC 0\n"                // 20
    "SITE 1 sys NAME 31 place nod 0 UTC UTC 0\n"                // 21 site number
    "SITE 1 sys NAME x place nod 0 UTC UTC 0\n"                 // 22
    "SITE 1 sys NAME 1 place nod 961 UTC UTC 0\n"               // 23 zone minutes
    "SITE 1 sys NAME 1 place nod 0 UTC GMT 0\n"                 // 24 LOCAL or UTC
    "SITE 1 sys NAME 1 place nod 0 UTC utc 0\n"                 // 25
    "SITE 1 sys NAME 1 place nod 0 UTC UTC x\n"                 // 26
    "TASK SCAN * * * SCAN DBZ * * * t1 t2\n"                    // 27 eleven values
    "TASK SCAN * x * SCAN DBZ * * * t1 t2 area\n"               // 28 elevation
    "TASK SCAN * * * SCAN DBZ x * * t1 t2 area\n"               // 29 xsize
    "TASK SCAN * * * SCAN DBZ * x * t1 t2 area\n"               // 30 xscale
    "VERBOSE3\n"                                                // 31
    "\"\"\n"                                                    // 32 an empty keyword
    + kAngles50;                                                // 33

const ConfCase kCases[] = {
    {"missing file", std::nullopt, {}, expect_defaults},
    {"empty file, blank lines and comments",
     "\n   \n# LOG NONE\n   #VERBOSE\n\t# SITE 1\n",
     {},
     expect_defaults},
    {"every keyword valid",
     "APPEND_TO_LOG\n"
     "LOG BOTH extra tokens are ignored\n"
     "VERBOSE\n"
     "DEFAULT ANGLES 0.5 1.5 -2.5\n"
     "DEFAULT BEAMWIDTH 0.95\n"
     "DEFAULT PRF 999.5\n"
     "DEFAULT PULSEWIDTH 0.8\n"
     "DEFAULT WAVELENGTH 5.33cm\n"
     "DOPPLER_TIME_OFFSET -3600\n"
     "SITE 12345 \"NIMB system\" VAN* 3 \"Van Place\" VAN -120 EET UTC 1.5\n"
     "SITE 0 s2 KEM 30 Kemi KEM 960 X LOCAL -2\n"
     "TASK PVOL van* * d... SCAN DBZ * * * t1 t2 \"area one\"\n"
     "TASK IMAGE * 0.5 S PPI DBZ 500 1000.0 \"+proj=aeqd *\" t1 t2 NONE\n",
     {},
     [](const h5export_conf& c) {
         EXPECT_EQ(c.append_to_log, 1);
         EXPECT_EQ(c.log.to_file, 1);
         EXPECT_EQ(c.log.to_terminal, 1);
         EXPECT_EQ(c.verbose, 1);
         EXPECT_EQ(c.verbose2, 0);
         ASSERT_EQ(c.default_angle_count, 3);
         EXPECT_EQ(c.default_angles[0], 0.5f);
         EXPECT_EQ(c.default_angles[2], -2.5f);
         EXPECT_EQ(c.default_beamwidth, 0.95f);
         EXPECT_EQ(c.default_prf, 1000);
         EXPECT_EQ(c.default_pulsewidth, 0.8f);
         EXPECT_EQ(c.default_wavelength, 5.33f);
         EXPECT_EQ(c.doppler_time_offset, -3600);

         ASSERT_EQ(c.site_count, 2);
         const h5_site_entry& s = c.sites[0];
         EXPECT_EQ(s.wmo, 12345);
         EXPECT_STREQ(s.system, "NIMB system");
         EXPECT_STREQ(s.site_name, "VAN*");
         EXPECT_EQ(s.site_number, 3);
         EXPECT_STREQ(s.place, "Van Place");
         EXPECT_STREQ(s.node, "VAN");
         EXPECT_EQ(s.zone_minutes, -120);
         EXPECT_STREQ(s.zone_text, "EET");
         EXPECT_EQ(s.utc, 1);
         EXPECT_EQ(s.site_value, 1.5f);
         EXPECT_EQ(c.sites[1].wmo, 0);
         EXPECT_EQ(c.sites[1].site_number, 30);
         EXPECT_EQ(c.sites[1].zone_minutes, 960);
         EXPECT_EQ(c.sites[1].utc, 0);
         EXPECT_EQ(c.sites[1].site_value, -2.0f);

         ASSERT_EQ(c.task_count, 2);
         const h5_task_entry& t = c.tasks[0];
         EXPECT_STREQ(t.object, "PVOL");
         EXPECT_STREQ(t.place, "van*");
         EXPECT_EQ(t.any_elevation, 1);
         EXPECT_EQ(t.any_doppler, 0);
         EXPECT_EQ(t.doppler, 1);
         EXPECT_STREQ(t.product, "SCAN");
         EXPECT_STREQ(t.quantity, "DBZ");
         EXPECT_EQ(t.any_xsize, 1);
         EXPECT_EQ(t.any_xscale, 1.0f);
         EXPECT_STREQ(t.projdef, "*");
         EXPECT_STREQ(t.task_text1, "t1");
         EXPECT_STREQ(t.task_text2, "t2");
         EXPECT_STREQ(t.area, "area one");
         const h5_task_entry& u = c.tasks[1];
         EXPECT_EQ(u.any_elevation, 0);
         EXPECT_EQ(u.elevation, 0.5f);
         EXPECT_EQ(u.any_doppler, 0);
         EXPECT_EQ(u.doppler, 0);
         EXPECT_EQ(u.any_xsize, 0);
         EXPECT_EQ(u.xsize, 500);
         EXPECT_EQ(u.any_xscale, 0.0f);
         EXPECT_EQ(u.xscale, 1000.0f);
         EXPECT_STREQ(u.projdef, "+proj=aeqd *");
         EXPECT_STREQ(u.area, "NONE");
     }},
    {"every keyword invalid", kInvalid,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
      30, 31, 32, 33},
     expect_defaults},
    {"the other LOG values",
     "LOG NONE\n", {}, [](const h5export_conf& c) {
         EXPECT_EQ(c.log.to_file, 0);
         EXPECT_EQ(c.log.to_terminal, 0);
         expect_defaults_except_log(c);
     }},
    {"LOG TERM, VERBOSE2 alone",
     "LOG TERM\nVERBOSE2\n", {}, [](const h5export_conf& c) {
         EXPECT_EQ(c.log.to_file, 0);
         EXPECT_EQ(c.log.to_terminal, 1);
         EXPECT_EQ(c.verbose, 1);
         EXPECT_EQ(c.verbose2, 1);
     }},
    {"limits accepted: 42 angles, pulse widths 0.1 and 100, offset 3600, WMO 99999",
     (kAngles42 + "DEFAULT PULSEWIDTH 0.1\nDEFAULT PULSEWIDTH 100\nDOPPLER_TIME_OFFSET +3600\n"
                  "SITE 99999 s N 0 p n -960 z LOCAL 0\n"),
     {}, [](const h5export_conf& c) {
         ASSERT_EQ(c.default_angle_count, 42);
         EXPECT_EQ(c.default_angles[41], 41.0f);
         EXPECT_EQ(c.default_pulsewidth, 100.0f);
         EXPECT_EQ(c.doppler_time_offset, 3600);
         ASSERT_EQ(c.site_count, 1);
         EXPECT_EQ(c.sites[0].wmo, 99999);
         EXPECT_EQ(c.sites[0].zone_minutes, -960);
     }},
    {"over-long line read as two lines", kLongLine + "BAD\n", {3},
     [](const h5export_conf& c) {
         EXPECT_EQ(c.default_wavelength, 6.5f);
         EXPECT_EQ(c.log.to_file, 0);
         EXPECT_EQ(c.log.to_terminal, 1);
     }},
    {"a rejected SITE line leaves the others in order",
     "SITE 1 s A 1 pa na 0 z UTC 0\n"
     "SITE 2 s B 2 pb nb 0 z UTC\n"
     "SITE 3 s C 3 pc nc 0 z UTC 0\n",
     {2}, [](const h5export_conf& c) {
         ASSERT_EQ(c.site_count, 2);
         EXPECT_EQ(c.sites[0].wmo, 1);
         EXPECT_EQ(c.sites[1].wmo, 3);
         EXPECT_STREQ(c.sites[1].node, "nc");
     }},
    {"text tokens cut to their fields",
     "SITE 1 system_of_20_chars_ abcdefghijklmnopqrs 1 place_of_20_chars__ NODE 0 ZONETEXT9 UTC 0\n"
     "TASK object_of_20_char place_of_20_chars * Doppler product_20_chars quantity_20_chars * * "
     "p text_of_13_ch TEXT_OF_13_CH area_name_that_is_longer_than_31\n",
     {}, [](const h5export_conf& c) {
         ASSERT_EQ(c.site_count, 1);
         EXPECT_STREQ(c.sites[0].system, "system_of_20_ch");
         EXPECT_STREQ(c.sites[0].site_name, "abcdefghijklmnop");
         EXPECT_STREQ(c.sites[0].place, "place_of_20_cha");
         EXPECT_STREQ(c.sites[0].node, "NOD");
         EXPECT_STREQ(c.sites[0].zone_text, "ZONETEX");
         ASSERT_EQ(c.task_count, 1);
         EXPECT_STREQ(c.tasks[0].object, "object_of_20_ch");
         EXPECT_STREQ(c.tasks[0].place, "place_of_20_cha");
         EXPECT_EQ(c.tasks[0].doppler, 1);
         EXPECT_STREQ(c.tasks[0].product, "product_20_char");
         EXPECT_STREQ(c.tasks[0].quantity, "quantity_20_cha");
         EXPECT_STREQ(c.tasks[0].task_text1, "text_of_13_c");
         EXPECT_STREQ(c.tasks[0].task_text2, "TEXT_OF_13_C");
         EXPECT_STREQ(c.tasks[0].area, "area_name_that_is_longer_than_3");
     }},
};

TEST(Conf, EveryKeywordValidAndInvalid) {
    char templ[] = "/tmp/h5conf.XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string dir = std::string(templ) + "/";
    ASSERT_EQ(setenv("NIMB_CONFIG", dir.c_str(), 1), 0);
    const std::string path = dir + "h5export.conf";

    for (const ConfCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        if (c.content) std::ofstream(path) << *c.content;
        testing::internal::CaptureStderr();
        read_conf_file(&g_conf);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), syntax_errors(c.bad_lines));
        c.check(g_conf);
    }
    std::filesystem::remove_all(templ);
}

TEST(Conf, MissingNimbConfigEndsTheProgram) {
    unsetenv("NIMB_CONFIG");
    EXPECT_EXIT(read_conf_file(&g_conf), testing::ExitedWithCode(1), "");
}

}  // namespace
