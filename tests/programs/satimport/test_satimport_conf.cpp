// satimport.conf lines: what each keyword stores and which lines are bad.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "satimport_conf.h"

namespace {

// Parses one line (split at blanks) into a fresh record with the defaults.
bool parse(const std::string& line, satimport_conf* conf) {
    // Zeroing the whole record first gives every field a known start, so the bad-line test can
    // expect zero in centre_lat, radar_lon, projection and log.to_terminal after a refused line.
    std::memset(static_cast<void*>(conf), 0, sizeof *conf);
    // This is the default the bad-line test checks for: "UNKNOWN" and nine blanks, 16 characters
    // in all.
    pad_field(conf->site_name, "UNKNOWN", SATIMPORT_SITE_NAME_LENGTH);
    conf->max_range = 100.0;
    // The parser gets a writable NUL-ended copy of the line; next_token is called until it returns
    // null, and the tokens go over as an argv-like array with their count.
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    std::vector<char*> tokens;
    int32_t position = 0;
    while (char* t = next_token(text.data(), &position)) tokens.push_back(t);
    return parse_satimport_conf_line(static_cast<int>(tokens.size()), tokens.data(), conf);
}

TEST(SatimportConf, GoodLines) {
    satimport_conf c;
    ASSERT_TRUE(parse("CENTER_LATLON -33.5 151.25", &c));
    // Degrees become 32-bit binary angles, 2^32 units per turn: -33.5 * 11930464.71 =
    // -399670567.8, which rounds to -399670568.
    EXPECT_EQ(c.centre_lat, static_cast<int32_t>(std::llround(-33.5 * 4294967296.0 / 360.0)));
    EXPECT_EQ(c.centre_lon, static_cast<int32_t>(std::llround(151.25 * 4294967296.0 / 360.0)));
    ASSERT_TRUE(parse("RADAR_LATLON 90 -180 extra", &c));
    // 90 degrees is a quarter turn, 2^30; -180 is half a turn, 0x80000000, which as int32_t is the
    // most negative value. The third token is ignored.
    EXPECT_EQ(c.radar_lat, 0x40000000);
    EXPECT_EQ(c.radar_lon, static_cast<int32_t>(0x80000000u));
    ASSERT_TRUE(parse("MAX_RANGE 250.5", &c));
    EXPECT_DOUBLE_EQ(c.max_range, 250.5);
    ASSERT_TRUE(parse("PROJECTION MERCATOR", &c));
    EXPECT_EQ(c.projection, 1);
    ASSERT_TRUE(parse("ROTATE180", &c));
    EXPECT_EQ(c.rotate, 1);
    ASSERT_TRUE(parse("VERBOSE", &c));
    EXPECT_EQ(c.verbose, 1);
    ASSERT_TRUE(parse("SITENAME AVERYLONGSITENAME_CUT", &c));
    EXPECT_EQ(std::string(c.site_name, 16), "AVERYLONGSITENAM");
    ASSERT_TRUE(parse("SITENAME \"Two words\"", &c));
    EXPECT_EQ(std::string(c.site_name, 16), "Two words       ");
    ASSERT_TRUE(parse("LOG BOTH", &c));
    EXPECT_EQ(c.log.to_file, 1);
    EXPECT_EQ(c.log.to_terminal, 1);
    // A line starting with # is accepted and changes nothing.
    ASSERT_TRUE(parse("# CENTER_LATLON 1 2", &c));
    EXPECT_EQ(c.centre_lat, 0);
}

TEST(SatimportConf, BadLinesChangeNothing) {
    const char* bad[] = {
        "CENTER_LATLON 45",    "CENTER_LATLON 91 0",   "CENTER_LATLON 0 180.5", "CENTER_LATLON x 0",
        "RADAR_LATLON 0 abc",  "MAX_RANGE 0.5",        "MAX_RANGE 10001",       "MAX_RANGE",
        "MAX_RANGE km",        "LOG LOUD",             "LOG",                   "SITENAME",
        "log TERM",            "UNKNOWN_KEYWORD 1",    "PROJECTION",
    };
    // Each bad line gets a fresh record and must both fail and leave every checked field at
    // parse's defaults.
    for (const char* line : bad) {
        satimport_conf c;
        EXPECT_FALSE(parse(line, &c)) << line;
        EXPECT_EQ(c.centre_lat, 0) << line;
        EXPECT_EQ(c.radar_lon, 0) << line;
        EXPECT_DOUBLE_EQ(c.max_range, 100.0) << line;
        EXPECT_EQ(c.log.to_terminal, 0) << line;
        EXPECT_EQ(c.projection, 0) << line;
        EXPECT_EQ(std::string(c.site_name, 16), "UNKNOWN         ") << line;
    }
    // An unknown projection name is stored as 255 and still reported.
    satimport_conf c;
    EXPECT_FALSE(parse("PROJECTION NOSUCH", &c));
    EXPECT_EQ(c.projection, 255);
}

}  // namespace
