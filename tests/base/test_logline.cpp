/*
 * Tests log_line_timestamped, log_printf_local_zone and log_line_local_zone against a log_target's
 * two switches and its FILE*. The fixture sets TZ to Central European rules and installs
 * fixed_clock through set_clock_reader, so every line starts with a known prefix; TearDown puts
 * the reader back with nullptr. Terminal output is checked through gtest's stderr capture, and
 * file output by reading a tmpfile back from its start.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

#include "base/logline.h"
#include "base/ymds.h"

namespace {

// Counts clock readings, so a test can require exactly one reading per log call whatever the
// destinations are.
int g_reads = 0;

// 09:05:07.042 on 3 March 2004 in Central European time (08:05:07 UTC).
int fixed_clock(struct timeval* now) {
    ++g_reads;
    struct tm tm {};
    tm.tm_year = 104;
    tm.tm_mon = 2;
    tm.tm_mday = 3;
    tm.tm_hour = 8;
    tm.tm_min = 5;
    tm.tm_sec = 7;
    // timegm reads tm as UTC; with TZ one hour east the line shows 09:05:07. tv_usec 42999 is
    // printed as .042, so milliseconds are cut off, not rounded.
    now->tv_sec = timegm(&tm);
    now->tv_usec = 42999;
    return 0;
}

struct LogLine : ::testing::Test {
    FILE* file = nullptr;
    void SetUp() override {
        // In POSIX TZ form, standard time is one hour east and summer time starts on the last
        // Sunday of March, so 3 March is in CET and the zone name is CET.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
        set_clock_reader(fixed_clock);
        file = tmpfile();
        ASSERT_NE(file, nullptr);
    }
    void TearDown() override {
        set_clock_reader(nullptr);
        fclose(file);
    }
    std::string file_text() {
        rewind(file);
        std::string s;
        for (int c; (c = fgetc(file)) != EOF;) s += static_cast<char>(c);
        return s;
    }
};

// The day is padded to two characters (" 3"), the month is an upper-case abbreviation, and a colon
// separates the stamp from the text.
const std::string LINE = " 3 MAR 2004 09:05:07.042:text\n";

TEST_F(LogLine, SwitchesChooseTheDestinations) {
    struct {
        uint8_t to_file, to_terminal;
        bool in_file, on_terminal;
    } const cases[] = {{1, 1, true, true}, {1, 0, true, false}, {0, 1, false, true}, {0, 0, false, false}};
    for (const auto& c : cases) {
        // Emptying and rewinding the file before each case lets file_text see only this case's
        // output.
        ASSERT_EQ(ftruncate(fileno(file), 0), 0);
        rewind(file);
        const log_target target{c.to_file, c.to_terminal, file};
        g_reads = 0;
        testing::internal::CaptureStderr();
        log_line_timestamped(&target, "text\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.on_terminal ? LINE : "");
        EXPECT_EQ(file_text(), c.in_file ? LINE : "");
        EXPECT_EQ(g_reads, 1) << "one clock reading for both destinations";
    }
}

TEST_F(LogLine, WithoutTargetGoesToStandardError) {
    testing::internal::CaptureStderr();
    log_line_timestamped(nullptr, "text\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), LINE);
}

TEST_F(LogLine, LocalTimeAndZoneNameInFront) {
    const log_target both{1, 1, file};
    testing::internal::CaptureStderr();
    log_printf_local_zone(&both, "%s %.1f\n", "value", 2.5);
    const std::string line = "09:05:07  3 MAR 2004 CET:value 2.5\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    EXPECT_EQ(file_text(), line);

    const log_target none{0, 0, file};
    testing::internal::CaptureStderr();
    log_line_local_zone(&none, "quiet\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // A target with both switches off writes nothing, so the file still holds only the earlier
    // line.
    EXPECT_EQ(file_text(), line);
}

}  // namespace
