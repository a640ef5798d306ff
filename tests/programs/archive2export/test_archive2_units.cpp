// The Archive II writer's rules, in-process: moment bytes, the volume
// coverage pattern, the sequence counter, the day number, the configuration
// and state lines, the volume header under a fixed clock.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "archive2_conf.h"
#include "archive2_writer.h"
#include "base/text.h"
#include "base/ymds.h"
#include "product/data_type_mask.h"
#include "support/raw_builder.h"

namespace {

// The reflectivity rows fit byte = 2 + 2·(value + 32): 10 gives 86 and 94.5 gives 255. Values
// below -32 give 0, and 120 is clamped to 255. A min_dbz of 10 turns 9.5 into 0 while 10 still
// encodes as 86.
TEST(Archive2Units, MomentBytes) {
    struct row {
        float value;
        int moment;
        bool fine;
        float min_dbz;
        int byte;
    };
    const std::vector<row> rows = {
        {-32.0f, A2_REFLECTIVITY, true, -1000, 2},  {-33.0f, A2_REFLECTIVITY, true, -1000, 0},
        {-32.5f, A2_REFLECTIVITY, true, -1000, 0},  {94.5f, A2_REFLECTIVITY, true, -1000, 255},
        {120.0f, A2_REFLECTIVITY, true, -1000, 255}, {10.0f, A2_REFLECTIVITY, true, -1000, 86},
        {9.5f, A2_REFLECTIVITY, true, 10, 0},       {10.0f, A2_REFLECTIVITY, true, 10, 86},
        {10.0f, A2_VELOCITY, true, 50, 149},        {10.0f, A2_VELOCITY, false, -1000, 139},
        {-64.0f, A2_VELOCITY, true, -1000, 2},      {-200.0f, A2_VELOCITY, false, -1000, 2},
        {200.0f, A2_VELOCITY, false, -1000, 255},   {0.0f, A2_WIDTH, false, -1000, 129},
        {4.0f, A2_WIDTH, true, 50, 137},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.value) + " moment " + std::to_string(r.moment));
        EXPECT_EQ(encode_moment_byte(r.value, r.moment, r.fine, r.min_dbz), r.byte);
    }
}

// Types 2 and 9 map to reflectivity, 3 and 10 to velocity, and 4 and 11 to width. Each other type
// checked gives A2_NO_MOMENT.
TEST(Archive2Units, MomentsOfDataTypes) {
    EXPECT_EQ(moment_for_data_type(2), A2_REFLECTIVITY);
    EXPECT_EQ(moment_for_data_type(9), A2_REFLECTIVITY);
    EXPECT_EQ(moment_for_data_type(3), A2_VELOCITY);
    EXPECT_EQ(moment_for_data_type(10), A2_VELOCITY);
    EXPECT_EQ(moment_for_data_type(4), A2_WIDTH);
    EXPECT_EQ(moment_for_data_type(11), A2_WIDTH);
    for (int t : {0, 1, 5, 7, 8, 17, 24}) EXPECT_EQ(moment_for_data_type(t), A2_NO_MOMENT) << t;
}

TEST(Archive2Units, CoveragePatternFromSweepCount) {
    // For the sweep counts checked, 7 or fewer give 32, 8 gives 31, 9 to 11 give 21, and 12 or
    // more give 11.
    const std::vector<std::pair<int, int>> rows = {{1, 32}, {7, 32}, {8, 31}, {9, 21}, {11, 21}, {12, 11}, {20, 11}};
    for (const auto& [sweeps, vcp] : rows) EXPECT_EQ(archive2_vcp(sweeps), vcp) << sweeps;
}

TEST(Archive2Units, SequenceWrapsAfter32767) {
    // The counter is shared state. Each take returns the current value and advances it, and after
    // 32767 it wraps to 0.
    archive2_set_sequence(32766);
    EXPECT_EQ(archive2_take_sequence(), 32766);
    EXPECT_EQ(archive2_take_sequence(), 32767);
    EXPECT_EQ(archive2_take_sequence(), 0);
    EXPECT_EQ(archive2_take_sequence(), 1);
}

TEST(Archive2Units, DayNumberAndMilliseconds) {
    uint16_t date = 0;
    uint32_t ms = 0;
    // Day numbers start at 1 on the Unix epoch. The milliseconds combine seconds of the day with
    // the 999 set beside the 0x0800 flag: 86399·1000 + 999 = 86399999.
    julian_date_and_ms(ymds_time{0, 0x0800, 1970, 1, 1}, &date, &ms);
    EXPECT_EQ(date, 1);
    EXPECT_EQ(ms, 0u);
    julian_date_and_ms(ymds_time{86399, 0x0800 | 999, 2004, 6, 1}, &date, &ms);
    EXPECT_EQ(date, 12570 + 1);  // 2004-06-01 is 12570 days after 1970-01-01
    EXPECT_EQ(ms, 86399999u);
}

bool split_and(const std::string& line, const std::function<bool(int, char**)>& f) {
    // The line is copied into a writable, NUL-terminated buffer that the tokens point into. f must
    // not keep the pointers after this call returns.
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    std::vector<char*> tokens;
    int32_t position = 0;
    while (char* t = next_token(buffer.data(), &position)) tokens.push_back(t);
    return f(static_cast<int>(tokens.size()), tokens.data());
}

TEST(Archive2Units, ConfigurationLines) {
    struct row {
        std::string line;
        bool accepted;
        std::function<bool(const archive2_conf&)> holds;
    };
    // A rejected line must leave every byte of the configuration equal to fresh defaults.
    const auto unchanged = [](const archive2_conf& c) {
        archive2_conf fresh;
        archive2_conf_defaults(&fresh);
        return std::memcmp(&c, &fresh, sizeof c) == 0;
    };
    // DESIRED_DOP_RES accepts 125.5 but rejects 0.5 and 10001. MIN_REFLECTIVITY accepts -100 but
    // rejects 101. A missing or non-numeric argument, a LOG without a known word, and an unknown
    // keyword are all refused.
    const std::vector<row> rows = {
        {"APPEND_TO_LOG", true, [](const archive2_conf& c) { return c.append_to_log == 1; }},
        {"IGNORE_RAY_TIMES", true, [](const archive2_conf& c) { return c.ignore_ray_times == 1; }},
        {"VERBOSE", true, [](const archive2_conf& c) { return c.verbose == 1; }},
        {"LOG FILE", true, [](const archive2_conf& c) { return c.log.to_file == 1; }},
        {"LOG", false, unchanged},
        {"LOG ALWAYS", false, unchanged},
        {"DESIRED_DOP_RES 125.5", true, [](const archive2_conf& c) { return c.desired_dop_res == 125.5f; }},
        {"DESIRED_DOP_RES 0.5", false, unchanged},
        {"DESIRED_DOP_RES 10001", false, unchanged},
        {"DESIRED_REF_RES 1", true, [](const archive2_conf& c) { return c.desired_ref_res == 1.0f; }},
        {"DESIRED_REF_RES", false, unchanged},
        {"MIN_REFLECTIVITY -100", true, [](const archive2_conf& c) { return c.min_reflectivity == -100.0f; }},
        {"MIN_REFLECTIVITY 101", false, unchanged},
        {"MIN_REFLECTIVITY low", false, unchanged},
        {"OTHER", false, unchanged},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        archive2_conf c;
        archive2_conf_defaults(&c);
        EXPECT_EQ(split_and(r.line, [&](int n, char** t) { return archive2_conf_line(&c, n, t); }), r.accepted);
        EXPECT_TRUE(r.holds(c));
    }
}

TEST(Archive2Units, StateLinesAndTheNextExtension) {
    struct row {
        std::string line;
        bool accepted;
        archive2_state after;
    };
    const archive2_state start{2024, 5, 6, 7};
    // A rejected line must leave the state untouched, and an unknown keyword is accepted without
    // changing it. EXTENSION takes values up to 2147483647 and refuses negatives and 2147483648.
    const std::vector<row> rows = {
        {"DATE 2025 1 2", true, {2025, 1, 2, 7}},
        {"DATE 2025 1", false, start},
        {"DATE 2025 x 2", false, start},
        {"EXTENSION 12", true, {2024, 5, 6, 12}},
        {"EXTENSION 5000", true, {2024, 5, 6, 5000}},
        {"EXTENSION -1", false, start},
        {"EXTENSION 2147483648", false, start},
        {"EXTENSION", false, start},
        {"SOMETHING else", true, start},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        archive2_state s = start;
        EXPECT_EQ(split_and(r.line, [&](int n, char** t) { return parse_state_line(&s, n, t); }), r.accepted);
        EXPECT_EQ(std::memcmp(&s, &r.after, sizeof s), 0);
    }
    struct next_row {
        archive2_state before;
        int y, m, d;
        int32_t extension;
    };
    // On the same day the extension goes up by one, and at 999 or above it wraps to 0. A different
    // day is stored and the extension restarts at 0.
    for (const next_row& n : std::vector<next_row>{{{0, 0, 0, 0}, 2024, 5, 6, 0},
                                                   {{2024, 5, 6, 0}, 2024, 5, 6, 1},
                                                   {{2024, 5, 6, 998}, 2024, 5, 6, 999},
                                                   {{2024, 5, 6, 999}, 2024, 5, 6, 0},
                                                   {{2024, 5, 6, 5000}, 2024, 5, 6, 0},
                                                   {{2024, 5, 6, 2147483647}, 2024, 5, 6, 0},
                                                   {{2024, 5, 6, 41}, 2024, 5, 7, 0}}) {
        archive2_state s = n.before;
        next_extension(&s, n.y, n.m, n.d);
        EXPECT_EQ(s.extension, n.extension);
        EXPECT_EQ(s.year * 10000 + s.month * 100 + s.day, n.y * 10000 + n.m * 100 + n.d);
    }
}

int fixed_clock(struct timeval* now) {
    now->tv_sec = 1718323200 + 3 * 3600 + 25;  // 2024-06-14 03:00:25.250 UTC
    now->tv_usec = 250000;
    return 0;
}

TEST(Archive2Units, VolumeHeaderCarriesTheExtensionAndTheGenerationTime) {
    // The clock reader is replaced so the header's time is fixed. It is reset to nullptr
    // afterwards so other tests read the real clock.
    set_clock_reader(fixed_clock);
    const le::bytes raw = rawtest::build_raw(rawtest::raw_from_volume(rawtest::simple_volume(1, {2}, 2, 4, 1)));
    archive2_conf conf;
    archive2_conf_defaults(&conf);
    char* text = nullptr;
    size_t length = 0;
    // open_memstream collects the volume in a growing buffer. text and length are final only after
    // fclose.
    std::FILE* out = open_memstream(&text, &length);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(write_archive2_volume(raw.data(), raw.size(), 42, &conf, out), STATUS_OK);
    std::fclose(out);
    set_clock_reader(nullptr);
    // The output is a 24-byte volume header followed by two 2432-byte records.
    ASSERT_EQ(length, 24u + 2 * 2432u);
    // The header starts with "ARCHIVE2." and the extension 42 written as three digits.
    EXPECT_EQ(std::string(text, 12), "ARCHIVE2.042");
    // The big-endian day number is the seconds divided by 86400, plus 1. The next field holds the
    // milliseconds of the day: (3·3600 + 25)·1000 + 250 = 10825250.
    EXPECT_EQ(get_be32(text, 12), 1718323200u / 86400 + 1);
    EXPECT_EQ(get_be32(text, 16), (3u * 3600 + 25) * 1000 + 250);
    EXPECT_EQ(get_be32(text, 20), 0u);
    std::free(text);
}

}  // namespace
