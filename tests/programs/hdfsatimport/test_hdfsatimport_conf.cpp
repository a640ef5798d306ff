// hdfsatimport's configuration lines: every keyword, its bad forms, and the
// keyword's one spelling.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hdfsatimport_conf.h"

namespace {

// words is taken by value, so its strings are owned and writable, and the char* array points
// straight into them.
bool parse(hdfsatimport_conf* conf, std::vector<std::string> words) {
    std::vector<char*> tokens;
    for (std::string& w : words) tokens.push_back(w.data());
    return parse_hdfsatimport_conf_line(static_cast<int>(tokens.size()), tokens.data(), conf);
}

// The site name is 16 blank-padded bytes with no terminator, as the comparisons below expect.
hdfsatimport_conf defaults() {
    hdfsatimport_conf conf{};
    std::memcpy(conf.site_name, "UNKNOWN         ", 16);
    conf.perspective_correction = 1.014296;
    return conf;
}

TEST(HdfsatimportConf, Lines) {
    hdfsatimport_conf conf = defaults();
    EXPECT_TRUE(parse(&conf, {"LOG", "BOTH"}));
    EXPECT_EQ(conf.log.to_file, 1);
    EXPECT_EQ(conf.log.to_terminal, 1);
    // Only this spelling, without the second I, is the keyword; the usual spelling is refused
    // below.
    EXPECT_TRUE(parse(&conf, {"PERSPECTIVE_CORRECTON", "0.5"}));
    EXPECT_DOUBLE_EQ(conf.perspective_correction, 0.5);
    EXPECT_TRUE(parse(&conf, {"RADAR_LATLON", "-90", "180"}));
    // Consistent with degrees scaled by 2^32/360: -90 is -2^30, or 0xC0000000 as a 32-bit pattern,
    // and 180 is 2^31, which wraps to 0x80000000.
    EXPECT_EQ(conf.radar_lat, static_cast<int32_t>(0xC0000000u));
    EXPECT_EQ(conf.radar_lon, static_cast<int32_t>(0x80000000u));
    EXPECT_TRUE(parse(&conf, {"SITENAME", "AVERYLONGSITENAMEINDEED"}));
    // Longer names are cut to the 16-byte field.
    EXPECT_EQ(std::string(conf.site_name, 16), "AVERYLONGSITENAM");
    EXPECT_TRUE(parse(&conf, {"VERBOSE"}));
    EXPECT_EQ(conf.verbose, 1);

    // Each bad line must be refused and leave every field as it was; the log sum stays 2 from the
    // earlier LOG BOTH.
    const hdfsatimport_conf before = conf;
    const std::vector<std::vector<std::string>> bad = {
        {"LOG", "SOMETIMES"}, {"LOG"},
        {"PERSPECTIVE_CORRECTION", "1.0"},  // not the keyword's spelling
        {"PERSPECTIVE_CORRECTON"}, {"PERSPECTIVE_CORRECTON", "x"},
        {"RADAR_LATLON", "91", "0"}, {"RADAR_LATLON", "0", "-180.5"}, {"RADAR_LATLON", "10"},
        {"SITENAME"}, {"PROJECTION", "AED"},
    };
    for (const auto& line : bad) {
        EXPECT_FALSE(parse(&conf, line)) << line[0];
        EXPECT_EQ(conf.log.to_file + conf.log.to_terminal, 2) << line[0];
        EXPECT_EQ(conf.perspective_correction, before.perspective_correction) << line[0];
        EXPECT_EQ(conf.radar_lat, before.radar_lat) << line[0];
        EXPECT_EQ(conf.radar_lon, before.radar_lon) << line[0];
        EXPECT_EQ(std::memcmp(conf.site_name, before.site_name, 16), 0) << line[0];
    }
}

}  // namespace
