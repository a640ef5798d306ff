// The gauge-list grammar and the configuration lines of gageimport, in
// process: what each line does to the records and the header, and the
// messages of the lines that fail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gageimport_conf.h"
#include "gauge_list.h"
#include "product/data_types.h"
#include "product/value_coding.h"
#include "support/forked_child.h"

namespace {

// A 32-bit binary angle as the records store it: to the nearest even unit.
constexpr double kBin4PerDegree = 4294967296.0 / 360.0;

// Same rounding as the records use: an even count of 2^32-per-turn units, wrapped into int32.
int32_t bin4(double degrees) {
    return static_cast<int32_t>(static_cast<uint32_t>(2 * std::llround(degrees * kBin4PerDegree / 2)));
}

// Zeroes every field, then sets terminal logging, a 16-byte space-padded site, one SKIP name
// (GSKIP), a 100 km range and 480 pixels. gauge_product_geometry derives the geometry from the
// range and size, so it must run after they are set.
gageimport_conf test_conf() {
    gageimport_conf conf;
    std::memset(static_cast<void*>(&conf), 0, sizeof conf);
    conf.log.to_terminal = 1;
    std::memcpy(conf.site_name, "SITE            ", 16);
    std::strcpy(conf.default_pname, "DEFAULT");
    std::strcpy(conf.skip[0], "GSKIP");
    conf.skip_count = 1;
    conf.geometry.max_range = 100.0;
    conf.geometry.x_size = 480;
    gauge_product_geometry(&conf.geometry);
    return conf;
}

// Codes a rate as DT_R with a fixed calibration; the tests compare stored rain codes against this.
uint16_t r_code(double mm_per_hour) {
    value_calib calib{};
    make_value_calib(&calib, 500, 0, 500, 0, 0);
    return value_to_code(static_cast<float>(mm_per_hour), DT_R, &calib);
}

// Feeds lines in order; the result of the last one, with what was logged.
struct fed {
    // -1 means no line was fed; otherwise it is the parser's result for the last line fed.
    int result = -1;
    std::string log;
    product_header header{};
    gauge_list list{};
};

// Builds a fresh header from conf, then feeds each line with a newline and NUL appended. It stops
// at the first line not accepted, so later lines are never parsed. The parser allocates the
// records, and the caller frees them.
fed feed(const std::vector<std::string>& lines, const gageimport_conf& conf) {
    fed f;
    init_gauge_product_header(&f.header, &conf, 0);
    testing::internal::CaptureStderr();
    for (const auto& text : lines) {
        std::vector<char> line(text.begin(), text.end());
        line.push_back('\n');
        line.push_back('\0');
        f.result = parse_gauge_line(line.data(), &f.header, &f.list, &conf);
        if (f.result != GAUGE_LINE_ACCEPTED) break;
    }
    f.log = testing::internal::GetCapturedStderr();
    return f;
}

struct line_case {
    const char* what;
    std::vector<std::string> lines;
    int result;
    // After a rejected line the count is that of the accepted lines before it; a duplicate leaves
    // 1.
    int count;                 // gauges in the list afterwards
    uint16_t rain_code;        // of the last gauge
    uint8_t quality;
    uint8_t flags;
    int16_t zr_a, zr_b;
    // Gauge bits: with no gauge it is 2; a Z/R without rain gives 3; any rain value clears bit 1.
    int32_t header_flags;
    int32_t span;
    std::string log;
};

TEST(GaugeLines, Table) {
    const gageimport_conf conf = test_conf();
    const uint16_t none = GAUGE_CODE_NONE;
    // RFALL uses the span in force when it is read: SPAN 30 on an earlier line turns 2 mm into 4
    // mm/h. On the same line after RFALL, SPAN 30 changes only the header. Z/R without rain sets
    // record flags 0x06 and leaves the rain code empty. A SKIP name gets flag 0x01.
    const line_case cases[] = {
        {"G1 with quality 7", {"CODE G1 LONLAT 24.5 60.2 RRATE 2.5 QUAL 7"}, 0, 1, r_code(2.5), 7, 0, 0, 0, 0, 3600, ""},
        {"RFALL with the default span", {"CODE G1 LONLAT 1 2 RFALL 2"}, 0, 1, r_code(2.0), 0, 0, 0, 0, 0, 3600, ""},
        {"RFALL after SPAN 30 on an earlier line", {"SPAN 30", "CODE G1 LONLAT 1 2 RFALL 2"}, 0, 1, r_code(4.0), 0, 0,
         0, 0, 0, 1800, ""},
        {"SPAN 30 after RFALL on the same line", {"CODE G1 LONLAT 1 2 RFALL 2 SPAN 30"}, 0, 1, r_code(2.0), 0, 0, 0, 0,
         0, 1800, ""},
        {"Z/R without rain", {"CODE G1 LONLAT 1 2 Z/R 200 1.6"}, 0, 1, none, 0, 0x06, 2000, 1600, 3, 3600, ""},
        {"Z/R with rain", {"CODE G1 LONLAT 1 2 Z/R 200 1.6 RRATE 1"}, 0, 1, r_code(1.0), 0, 0x02, 2000, 1600, 1, 3600,
         ""},
        {"last rain value wins", {"CODE G1 LONLAT 1 2 RRATE 1 RFALL 3"}, 0, 1, r_code(3.0), 0, 0, 0, 0, 0, 3600, ""},
        {"quality rounded", {"CODE G1 LONLAT 1 2 RRATE 1 QUAL 9.5"}, 0, 1, r_code(1.0), 10, 0, 0, 0, 0, 3600, ""},
        {"a word that is no command", {"CODE G2 FOO LONLAT 1 2 RRATE 1"}, 0, 1, r_code(1.0), 0, 0, 0, 0, 0, 3600, ""},
        {"REM skips one word", {"CODE G2 REM LONLAT LONLAT 1 2 RRATE 1"}, 0, 1, r_code(1.0), 0, 0, 0, 0, 0, 3600, ""},
        {"a SKIP name", {"CODE GSKIP LONLAT 1 2 RRATE 1"}, 0, 1, r_code(1.0), 0, 0x01, 0, 0, 0, 3600, ""},
        {"SPAN only", {"SPAN 60"}, 0, 0, 0, 0, 0, 0, 0, 2, 3600, ""},
        {"comment", {"# CODE G1 LONLAT 1 2"}, 0, 0, 0, 0, 0, 0, 0, 2, 3600, ""},
        {"empty line", {"   "}, 0, 0, 0, 0, 0, 0, 0, 2, 3600, ""},
        {"QUAL alone", {"QUAL 3"}, 0, 0, 0, 0, 0, 0, 0, 2, 3600, ""},
        {"duplicate G1", {"CODE G1 LONLAT 1 2 RRATE 1", "CODE G1 LONLAT 3 4 RRATE 2"}, 1, 1, r_code(1.0), 0, 0, 0, 0,
         0, 3600, "Duplicate gage name 'G1'\n"},
        {"no CODE", {"LONLAT 1 2 RRATE 1"}, 1, 0, 0, 0, 0, 0, 0, 2, 3600, "Gage line missing the CODE command\n"},
        {"no LONLAT", {"CODE G1 RRATE 1"}, 1, 0, 0, 0, 0, 0, 0, 2, 3600, "Gage line missing the LONLAT command\n"},
        {"no rain and no Z/R", {"CODE G1 LONLAT 1 2 QUAL 3"}, 1, 0, 0, 0, 0, 0, 0, 2, 3600,
         "Gage line missing RAIN or Z/R commands\n"},
        {"CODE without a name", {"CODE"}, 1, 0, 0, 0, 0, 0, 0, 2, 3600, ""},
        {"LONLAT out of range", {"CODE G1 LONLAT 181 2 RRATE 1"}, 1, 0, 0, 0, 0, 0, 0, 2, 3600, ""},
        {"latitude not a number", {"CODE G1 LONLAT 1 x RRATE 1"}, 1, 0, 0, 0, 0, 0, 0, 2, 3600, ""},
        {"negative rain", {"CODE G1 LONLAT 1 2 RRATE -1"}, 1, 0, 0, 0, 0, 0, 0, 2, 3600, ""},
        {"QUAL above 10", {"QUAL 10.5"}, 1, 0, 0, 0, 0, 0, 0, 2, 3600, ""},
        {"SPAN 0", {"SPAN 0"}, 1, 0, 0, 0, 0, 0, 0, 2, 3600, ""},
        {"SPAN 1441", {"SPAN 1441"}, 1, 0, 0, 0, 0, 0, 0, 2, 3600, ""},
        {"REM without its word", {"REM"}, 1, 0, 0, 0, 0, 0, 0, 2, 3600, ""},
        {"Z/R b above 10", {"CODE G1 LONLAT 1 2 Z/R 200 10.5"}, 1, 0, 0, 0, 0, 0, 0, 2, 3600, ""},
        // a x 10 must fit the record's int16: 3276.7 does, 3276.8 would wrap.
        {"Z/R a 3276.7", {"CODE G1 LONLAT 1 2 Z/R 3276.7 1"}, 0, 1, none, 0, 0x06, 32767, 1000, 3, 3600, ""},
        {"Z/R a 3276.8", {"CODE G1 LONLAT 1 2 Z/R 3276.8 1"}, 1, 0, 0, 0, 0, 0, 0, 2, 3600, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fed f = feed(c.lines, conf);
        EXPECT_EQ(f.result, c.result);
        EXPECT_EQ(f.log, c.log);
        // A wrong count stops the case before it reads a record that may not exist.
        ASSERT_EQ(f.list.count, c.count);
        EXPECT_EQ(f.header.config.specific.gage.span_seconds, c.span);
        // Header flags are compared only for accepted lines; a rejected line may leave them
        // part-way.
        if (c.result == 0) {
            EXPECT_EQ(f.header.config.specific.gage.gauge_flags, c.header_flags);
        }
        if (c.count > 0) {
            const gauge_record& r = f.list.records[c.count - 1];
            EXPECT_EQ(r.rain_code, c.rain_code);
            EXPECT_EQ(r.correction_code, 0);
            EXPECT_EQ(r.quality, c.quality);
            EXPECT_EQ(r.flags, c.flags);
            EXPECT_EQ(r.zr_a, c.zr_a);
            EXPECT_EQ(r.zr_b, c.zr_b);
        }
        // Frees each case's records, including the one record kept after a rejected duplicate.
        std::free(f.list.records);
    }
}

TEST(GaugeLines, RecordBytesOfG1) {
    const gageimport_conf conf = test_conf();
    // The 17-character code is cut to 15 characters plus a NUL in the 16-byte name field.
    fed f = feed({"CODE G1234567890ABCDEFG LONLAT 24.5 60.2 RRATE 2.5 QUAL 7"}, conf);
    ASSERT_EQ(f.result, 0);
    ASSERT_EQ(f.list.count, 1);
    const auto* b = reinterpret_cast<const uint8_t*>(&f.list.records[0]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b)), "G1234567890ABCD");  // first 15 characters
    for (int i = 15; i < 16; ++i) EXPECT_EQ(b[i], 0);
    int32_t lat, lon;
    std::memcpy(&lat, b + 16, 4);
    std::memcpy(&lon, b + 20, 4);
    EXPECT_EQ(lat, bin4(60.2));
    EXPECT_EQ(lon, bin4(24.5));
    // Bytes 34 to 39 of the 40-byte record are never set by the parser.
    for (int i = 34; i < 40; ++i) EXPECT_EQ(b[i], 0);
    std::free(f.list.records);
}

TEST(GaugeLines, TimeBounds) {
    const gageimport_conf conf = test_conf();
    // isec is hours × 3600 + minutes × 60, so 12:00 gives 43200. Accepted years run from 1950 to
    // 3000, months from 1 to 12 and days from 1 to 31, with no check of the month's length.
    const struct {
        const char* time;
        bool ok;
        uint32_t isec;
    } cases[] = {
        {"200402301200", true, 43200},  // 30 February passes the 1..31 test
        {"200401312400", true, 86400},
        {"200401312401", false, 0},  // 24:01 is 86460 s, above 86401
        {"195001010000", true, 0},
        {"300012312359", true, 86340},
        {"194912311200", false, 0},
        {"300101011200", false, 0},
        {"200413011200", false, 0},
        {"200400011200", false, 0},
        {"200401321200", false, 0},
        {"2004013112", false, 0},
        {"2004010100-1", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        std::string line = "TIME ";
        line += c.time;
        fed f = feed({line}, conf);
        EXPECT_EQ(f.result, c.ok ? 0 : 1);
        if (c.ok) {
            EXPECT_EQ(f.header.config.data_time.isec, c.isec);
            EXPECT_EQ(f.header.config.product_time.isec, c.isec);
            EXPECT_EQ(f.header.config.data_time.imills, 0);
        } else {
            // A rejected TIME leaves the header's data time as initialised, its year 0.
            EXPECT_EQ(f.header.config.data_time.iyear, 0);
        }
    }
}

// Numbers read the same under a decimal-comma locale.
TEST(GaugeLines, NumbersIgnoreTheLocale) {
    // The test needs the de_DE.UTF-8 locale installed; without it the assertion ends the test.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    const gageimport_conf conf = test_conf();
    // SPAN 7.5 is 450 s, so RFALL 2.5 becomes 2.5 × 60 / 7.5 = 20 mm/h. QUAL 6.5 rounds to 7, and
    // Z/R times ten gives 2005 and 1550.
    fed f = feed({"SPAN 7.5", "CODE G1 LONLAT 24.5 60.25 RFALL 2.5 QUAL 6.5 Z/R 200.5 1.55"}, conf);
    // The locale goes back to C before any assertion can return early, so later tests in the
    // process never run under the comma locale.
    std::setlocale(LC_ALL, "C");
    ASSERT_EQ(f.result, 0) << f.log;
    ASSERT_EQ(f.list.count, 1);
    EXPECT_EQ(f.header.config.specific.gage.span_seconds, 450);
    EXPECT_EQ(f.list.records[0].rain_code, r_code(20.0));
    EXPECT_EQ(f.list.records[0].quality, 7);
    EXPECT_EQ(f.list.records[0].zr_a, 2005);
    EXPECT_EQ(f.list.records[0].zr_b, 1550);
    EXPECT_EQ(f.list.records[0].latitude, bin4(60.25));
    std::free(f.list.records);
}

struct conf_case {
    std::string line;
    bool ok;
};

TEST(GageimportConf, Lines) {
    const conf_case cases[] = {
        {"CENTER_LATLON 60 25", true}, {"CENTER_LATLON 91 25", false}, {"CENTER_LATLON 60", false},
        {"DEFAULT_PNAME GAGES", true}, {"DEFAULT_PNAME", false},
        {"DEVICE 1 A", true}, {"DEVICE x A", false}, {"DEVICE 1", false},
        {"LOG BOTH", true}, {"LOG FILE", true}, {"LOG TERM", true}, {"LOG NONE", true}, {"LOG SOME", false},
        {"MAX_RANGE 1", true}, {"MAX_RANGE 1000", true}, {"MAX_RANGE 0.9", false}, {"MAX_RANGE 1001", false},
        {"PROJECTION MERCATOR", true}, {"PROJECTION NOWHERE", false},
        {"RADAR_LATLON 60.5 24.5", true}, {"SITENAME HEL", true}, {"SKIP G9", true}, {"VERBOSE", true},
        {"X_SIZE 16", true}, {"X_SIZE 3100", true}, {"X_SIZE 15", false}, {"X_SIZE 3101", false},
        {"# comment", true}, {"UNKNOWN 1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        gageimport_conf conf = test_conf();
        std::string text = c.line;
        std::vector<char*> tokens;
        // strtok splits text's own buffer in place, so the tokens point into text, which outlives
        // the parse call.
        for (char* t = std::strtok(text.data(), " "); t != nullptr; t = std::strtok(nullptr, " ")) tokens.push_back(t);
        // True means the line was accepted. The limits are MAX_RANGE 1 to 1000, X_SIZE 16 to 3100
        // and latitudes up to 90.
        EXPECT_EQ(parse_gageimport_conf_line(static_cast<int>(tokens.size()), tokens.data(), &conf), c.ok);
    }
}

TEST(GageimportConf, ListsHoldSixteen) {
    gageimport_conf conf = test_conf();
    conf.skip_count = 0;
    // Seventeen entries of each kind: the first 16 are accepted and the 17th is refused by both
    // lists.
    for (int i = 0; i < 17; ++i) {
        std::string name = "G";
        name += std::to_string(i);
        std::string number = std::to_string(i + 1);
        char skip[] = "SKIP";
        char device[] = "DEVICE";
        char* skip_tokens[] = {skip, name.data()};
        char* device_tokens[] = {device, number.data(), name.data()};
        EXPECT_EQ(parse_gageimport_conf_line(2, skip_tokens, &conf), i < 16) << i;
        EXPECT_EQ(parse_gageimport_conf_line(3, device_tokens, &conf), i < 16) << i;
    }
    EXPECT_EQ(conf.device_count, 16);
    // DEVICE 16 is the last one kept and is stored as 15.
    EXPECT_EQ(conf.devices[15].number, 15);  // stored minus 1
    EXPECT_EQ(conf.skip_count, 16);
}

// A list that cannot grow ends the run: its line is logged with the gauge's
// name, nothing is written, exit status 1.
void* refuse_growth(void*, std::size_t) { return nullptr; }

// The child redirects stdin, stdout and stderr to the files and the pipe, and installs an
// allocator that refuses every request, so even the first gauge cannot be stored.
TEST(GageimportRun, AllocationFailureWritesNothing) {
    char dir_template[] = "/tmp/gageimport_alloc_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    const std::string in = dir + "/in.txt";
    const std::string out = dir + "/out.prd";
    FILE* f = std::fopen(in.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("TIME 200401011200\nCODE G7 LONLAT 1 2 RRATE 1\n", f);
    std::fclose(f);

    const child_result r = run_in_child([&](int output_fd) {
        const int in_fd = open(in.c_str(), O_RDONLY);
        // The output file is created empty before the run, so a size of 0 afterwards shows that
        // nothing reached stdout.
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in_fd, STDIN_FILENO);
        dup2(out_fd, STDOUT_FILENO);
        dup2(output_fd, STDERR_FILENO);
        gageimport_conf conf = test_conf();
        set_gauge_list_realloc(refuse_growth);
        return gageimport_run(&conf, 0);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "Out of memory for gage 'G7', no GAGE product made\n");
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    unlink(in.c_str());
    unlink(out.c_str());
    rmdir(dir.c_str());
}

}  // namespace
