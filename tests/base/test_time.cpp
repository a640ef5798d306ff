/*
 * Exercises the ymds time stamp, which holds a date, the seconds of its day and a 16-bit imills
 * field with milliseconds in the low bits and flags such as YMDS_UTC above them. Arithmetic,
 * differences, epoch and UTC conversion, text formatting and parsing, and the clock are each
 * checked against worked cases. Local-time results depend on the process-wide TZ variable, so
 * every case that needs a zone calls use_zone first. Clock cases install a fixed reader through
 * set_clock_reader, and the fixture removes it in TearDown so a later test never sees a frozen
 * time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "base/ymds.h"
#include "support/run_command.h"

namespace {

// POSIX TZ strings count hours west of UTC, so "UTC0" has no offset and no daylight time.
const char* const UTC_ZONE = "UTC0";
// One hour east, with summer time from the last Sunday of March (at the default 02:00) to the last
// Sunday of October at 03:00.
const char* const CET_ZONE = "CET-1CEST,M3.5.0,M10.5.0/3";
// Five hours west, with daylight time from the second Sunday of March to the first Sunday of
// November.
const char* const EST_ZONE = "EST5EDT,M3.2.0,M11.1.0";

// setenv overwrites any earlier TZ, and tzset makes the C library read it again at once, so the
// next conversion uses the new zone instead of the one left by the case before.
void use_zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
}

// Seconds of day are h*3600 + m*60 + s, so 23:00:00 gives 82800. ms and flags are ORed into imills
// unchecked, so ms must stay inside YMDS_MILLIS_MASK or it would set flag bits.
ymds_time stamp(int year, int mon, int day, int h, int m, int s, int ms = 0, uint16_t flags = 0) {
    ymds_time t{};
    t.isec = static_cast<uint32_t>(h * 3600 + m * 60 + s);
    t.imills = static_cast<uint16_t>(ms | flags);
    t.iyear = static_cast<uint16_t>(year);
    t.imon = static_cast<uint16_t>(mon);
    t.iday = static_cast<uint16_t>(day);
    return t;
}

// The returned text lives in the local buffer, so it is copied into the std::string before the
// buffer goes out of scope.
std::string text_of(const ymds_time& t) {
    char text[YMDS_TEXT_SIZE];
    return ymds_to_text(&t, text);
}

// The fixed "now" of the clock seam.
struct timeval g_now;
// Hands out g_now and reports 0, so code that reads the time through the seam sees exactly what
// set_now stored.
int fixed_clock(struct timeval* now) {
    *now = g_now;
    return 0;
}

// set_now may be called several times in one test; each call replaces g_now and reinstalls the
// same reader, and TearDown passes nullptr to undo the install.
struct clock_fixture : ::testing::Test {
    void TearDown() override { set_clock_reader(nullptr); }
    void set_now(time_t sec, long usec) {
        g_now.tv_sec = sec;
        g_now.tv_usec = usec;
        set_clock_reader(fixed_clock);
    }
};

// ---- Arithmetic ---------------------------------------------------------

struct add_case {
    const char* tz;
    ymds_time start;
    // May be negative; expected is what ymds_to_text gives after the move.
    int32_t seconds;
    const char* expected;
};

// In CET, 27 March 12:00 local plus 86400 s lands at 13:00 because the 28th has only 23 local
// hours, while 30 October plus a day ends at 11:00 because the 31st has 25. 1900 is not a leap
// year (divisible by 100 but not 400), so the day before 1 March is 28 February; 2000 is, giving
// 29 February. 01:30 plus 3600 ends at 02:30 although that clock time does not exist in CET that
// night, so moves inside a day are plain second arithmetic.
TEST(TimeArithmetic, AddSecondsAcrossDaysMonthsYearsAndDst) {
    const add_case cases[] = {
        // Year and leap-day boundaries, local and UTC stamps alike.
        {UTC_ZONE, stamp(2003, 12, 31, 23, 0, 0), 86400, "23:00:00  1 JAN 2004"},
        {UTC_ZONE, stamp(2004, 3, 1, 0, 0, 0), -1, "23:59:59 29 FEB 2004"},
        {UTC_ZONE, stamp(2003, 12, 31, 23, 0, 0, 0, YMDS_UTC), 86400, "23:00:00  1 JAN 2004"},
        {UTC_ZONE, stamp(2004, 3, 1, 0, 0, 0, 0, YMDS_UTC), -1, "23:59:59 29 FEB 2004"},
        {CET_ZONE, stamp(2000, 3, 1, 0, 0, 0, 0, YMDS_UTC), -86400, "00:00:00 29 FEB 2000"},
        {CET_ZONE, stamp(1900, 3, 1, 0, 0, 0, 0, YMDS_UTC), -86400, "00:00:00 28 FEB 1900"},
        // In-day moves never touch the date.
        {CET_ZONE, stamp(2004, 3, 28, 1, 30, 0), 3600, "02:30:00 28 MAR 2004"},
        {CET_ZONE, stamp(2004, 3, 28, 0, 0, 10), -10, "00:00:00 28 MAR 2004"},
        // Local stamps leaving the day go through the zone: one real day
        // across the spring change ends an hour later on the clock...
        {CET_ZONE, stamp(2004, 3, 27, 12, 0, 0), 86400, "13:00:00 28 MAR 2004"},
        {EST_ZONE, stamp(2004, 3, 13, 12, 0, 0), 86400, "13:00:00 14 MAR 2004"},
        {CET_ZONE, stamp(2004, 10, 30, 12, 0, 0), 86400, "11:00:00 31 OCT 2004"},
        // ...UTC stamps do not depend on the host's zone.
        {CET_ZONE, stamp(2004, 3, 27, 12, 0, 0, 0, YMDS_UTC), 86400, "12:00:00 28 MAR 2004"},
        {EST_ZONE, stamp(2004, 3, 13, 12, 0, 0, 0, YMDS_UTC), 86400, "12:00:00 14 MAR 2004"},
        {EST_ZONE, stamp(2004, 11, 8, 1, 0, 0, 0, YMDS_UTC), -86400 - 3600, "00:00:00  7 NOV 2004"},
        {CET_ZONE, stamp(2004, 1, 1, 0, 0, 0, 0, YMDS_UTC), 366 * 86400, "00:00:00  1 JAN 2005"},
    };
    for (const auto& c : cases) {
        use_zone(c.tz);
        ymds_time t = c.start;
        ymds_add_seconds(c.seconds, &t);
        EXPECT_EQ(text_of(t), c.expected) << c.tz << " " << text_of(c.start) << " + " << c.seconds;
        // Whole seconds never reach imills, so the milliseconds and every flag bit come back as
        // they went in.
        EXPECT_EQ(t.imills, c.start.imills) << "flags and milliseconds stay";
    }
}

// Milliseconds borrow from and carry into seconds: 500 + 2750 = 3250 adds three seconds and leaves
// 250 ms, 500 - 2750 = -2250 takes three seconds away and leaves 750 ms; the last case carries
// through a year end.
TEST(TimeArithmetic, AddMillisecondsBorrowsAndCarries) {
    use_zone(UTC_ZONE);
    struct {
        ymds_time start;
        int32_t ms;
        const char* expected;
        int expected_ms;
    } const cases[] = {
        {stamp(2004, 3, 3, 12, 0, 0, 0), -1, "11:59:59  3 MAR 2004", 999},
        {stamp(2004, 3, 3, 12, 0, 0, 999), 1, "12:00:01  3 MAR 2004", 0},
        {stamp(2004, 3, 3, 12, 0, 0, 500), 2750, "12:00:03  3 MAR 2004", 250},
        {stamp(2004, 3, 3, 12, 0, 0, 500), -2750, "11:59:57  3 MAR 2004", 750},
        {stamp(2004, 12, 31, 23, 59, 59, 999, YMDS_UTC), 1, "00:00:00  1 JAN 2005", 0},
    };
    for (const auto& c : cases) {
        ymds_time t = c.start;
        ymds_add_ms(c.ms, &t);
        EXPECT_EQ(text_of(t), c.expected) << c.ms;
        EXPECT_EQ(t.imills & YMDS_MILLIS_MASK, c.expected_ms) << c.ms;
        // Bits above YMDS_MILLIS_MASK hold the flags, which must survive the carry.
        EXPECT_EQ(t.imills & ~YMDS_MILLIS_MASK, c.start.imills & ~YMDS_MILLIS_MASK);
    }
}

// Whole-second differences ignore milliseconds, so 12:00:01.000 minus 12:00:00.500 is 1 s but 500
// ms. Both results saturate in either sign: seconds at 366 days (31622400) and milliseconds at 21
// days (1814400000), which is why five years and two years give the same numbers and 30 days fits
// in seconds but not in milliseconds. Local stamps across the spring change are 23 h apart, across
// the autumn change 25 h; the EST UTC case spans 36 h, 129600 s.
TEST(TimeArithmetic, DifferencesAndTheirLimits) {
    struct {
        const char* tz;
        ymds_time a, b;
        int32_t seconds;
        int32_t ms;
    } const cases[] = {
        {UTC_ZONE, stamp(2004, 3, 3, 12, 0, 1, 0), stamp(2004, 3, 3, 12, 0, 0, 500), 1, 500},
        {UTC_ZONE, stamp(2004, 3, 3, 12, 0, 0, 500), stamp(2004, 3, 3, 12, 0, 1, 0), -1, -500},
        {UTC_ZONE, stamp(2004, 3, 4, 0, 0, 0, 0), stamp(2004, 3, 3, 23, 59, 59, 999), 1, 1},
        {UTC_ZONE, stamp(2009, 1, 1, 0, 0, 0), stamp(2004, 1, 1, 0, 0, 0), 31622400, 1814400000},
        {UTC_ZONE, stamp(2004, 1, 1, 0, 0, 0), stamp(2009, 1, 1, 0, 0, 0), -31622400, -1814400000},
        {UTC_ZONE, stamp(2004, 1, 31, 0, 0, 0), stamp(2004, 1, 1, 0, 0, 0), 30 * 86400, 1814400000},
        {UTC_ZONE, stamp(2004, 1, 1, 0, 0, 0), stamp(2004, 1, 31, 0, 0, 0), -30 * 86400, -1814400000},
        {UTC_ZONE, stamp(2005, 12, 31, 0, 0, 0), stamp(2004, 1, 1, 0, 0, 0), 31622400, 1814400000},
        // One calendar day across a daylight-time change: local stamps give
        // what the zone says, UTC stamps a plain day.
        {CET_ZONE, stamp(2004, 3, 28, 12, 0, 0), stamp(2004, 3, 27, 12, 0, 0), 82800, 82800000},
        {CET_ZONE, stamp(2004, 10, 31, 12, 0, 0), stamp(2004, 10, 30, 12, 0, 0), 90000, 90000000},
        {EST_ZONE, stamp(2004, 3, 14, 12, 0, 0), stamp(2004, 3, 13, 12, 0, 0), 82800, 82800000},
        {CET_ZONE, stamp(2004, 3, 28, 12, 0, 0, 0, YMDS_UTC), stamp(2004, 3, 27, 12, 0, 0, 0, YMDS_UTC),
         86400, 86400000},
        {EST_ZONE, stamp(2004, 11, 8, 12, 0, 0, 0, YMDS_UTC), stamp(2004, 11, 7, 0, 0, 0, 0, YMDS_UTC),
         129600, 129600000},
    };
    for (const auto& c : cases) {
        use_zone(c.tz);
        EXPECT_EQ(ymds_diff_seconds(&c.a, &c.b), c.seconds) << c.tz << " " << text_of(c.a) << " - " << text_of(c.b);
        EXPECT_EQ(ymds_diff_ms(&c.a, &c.b), c.ms) << c.tz << " " << text_of(c.a) << " - " << text_of(c.b);
    }
}

TEST(TimeArithmetic, LocalToUtc) {
    use_zone(CET_ZONE);  // a host zone with daylight time must not matter
    struct {
        ymds_time in;
        // Minutes west of UTC, as the 300 case shows by adding five hours.
        int offset;
        const char* expected;
    } const cases[] = {
        // Daylight stamp one hour east: two hours back.
        {stamp(2004, 7, 1, 12, 0, 0, 5, YMDS_DST), -60, "10:00:00  1 JUL 2004"},
        {stamp(2004, 7, 1, 12, 0, 0, 5, 0), -60, "11:00:00  1 JUL 2004"},
        {stamp(2004, 3, 28, 1, 0, 0, 5, YMDS_DST), -60, "23:00:00 27 MAR 2004"},
        {stamp(2004, 3, 27, 22, 0, 0, 5, 0), 300, "03:00:00 28 MAR 2004"},
    };
    // A YMDS_DST stamp loses one hour more, so 12:00 with -60 becomes 10:00 and without the flag
    // 11:00; 01:00 on 28 March minus two hours is 23:00 on the 27th. The output keeps the 5 ms,
    // drops YMDS_DST and sets YMDS_UTC.
    for (const auto& c : cases) {
        ymds_time out;
        ymds_local_to_utc(&out, &c.in, c.offset);
        EXPECT_EQ(text_of(out), c.expected);
        EXPECT_EQ(out.imills, YMDS_UTC | 5);
    }
    // A stamp already flagged YMDS_UTC comes back byte for byte, YMDS_LOCAL_DST included, and the
    // offset is not applied.
    const ymds_time utc = stamp(2004, 7, 1, 12, 0, 0, 5, YMDS_UTC | YMDS_LOCAL_DST);
    ymds_time out;
    ymds_local_to_utc(&out, &utc, -60);
    EXPECT_EQ(0, memcmp(&out, &utc, sizeof out));
}

namespace {

// A stamp of a date and the seconds of its day.
ymds_time day_stamp(int year, int month, int day, uint32_t seconds, uint16_t millis = 0) {
    ymds_time t{};
    t.iyear = static_cast<uint16_t>(year);
    t.imon = static_cast<uint16_t>(month);
    t.iday = static_cast<uint16_t>(day);
    // The seconds go in as given, not split into hours, and millis is stored raw, so a caller can
    // put flag bits in it.
    t.isec = seconds;
    t.imills = millis;
    return t;
}

// Epoch seconds of each stamp as Python's calendar.timegm gives them.
std::vector<long long> python_timegm(const std::vector<ymds_time>& stamps) {
    // One "year,month,day,seconds" word per stamp, separated by blanks, becomes the script's
    // argument list.
    std::string args;
    for (const ymds_time& t : stamps) {
        args.append(" ").append(std::to_string(t.iyear) + "," + std::to_string(t.imon) + "," +
                                std::to_string(t.iday) + "," + std::to_string(t.isec));
    }
    // calendar.timegm reads the tuple as UTC, so the script prints the zone-free epoch second of
    // each stamp, one per line, after splitting the seconds into hours, minutes and seconds.
    const std::string command =
        "/usr/bin/python3 -c 'import calendar, sys\n"
        "for a in sys.argv[1:]:\n"
        "    y, m, d, s = map(int, a.split(\",\"))\n"
        "    e = calendar.timegm((y, m, d, s // 3600, s // 60 % 60, s % 60, 0, 0, 0))\n"
        "    print(e)' " +
        args;
    std::vector<long long> values;
    std::string output;
    // A failed command yields an empty vector, which the size check in the caller turns into a
    // failure instead of a comparison against nothing.
    if (run_command(command, &output) != 0) return values;
    std::istringstream in(output);
    // Reading stops at the end of the output or at the first token that is not an integer.
    for (long long value = 0; in >> value;) values.push_back(value);
    return values;
}

}  // namespace

// Stamps sit on the epoch, leap days, the non-leap 2100, and both ends of the signed and unsigned
// 32-bit ranges (1901-12-13 20:45:52 is -2^31). Since every zone must give the same numbers,
// ymds_to_epoch treats stamps as UTC whatever TZ says, and the stamp with millis and flag bits set
// shows that imills has no effect.
TEST(TimeArithmetic, EpochSecondsAgreeWithPythonTimegmInAnyZone) {
    const std::vector<ymds_time> stamps = {
        day_stamp(1970, 1, 1, 0),          day_stamp(1970, 1, 2, 0),         day_stamp(1969, 12, 31, 86399),
        day_stamp(2000, 2, 29, 43200),     day_stamp(2000, 3, 1, 1),         day_stamp(2100, 2, 28, 86399),
        day_stamp(2100, 3, 1, 0),          day_stamp(2024, 3, 31, 3600 + 30), day_stamp(2024, 10, 27, 7200, 999 | 0x1400),
        day_stamp(2038, 1, 19, 11647),     day_stamp(2038, 1, 19, 11648),     day_stamp(2106, 2, 7, 23295),
        day_stamp(1901, 12, 13, 74752),    day_stamp(2003, 12, 31, 82800),
    };
    const std::vector<long long> wanted = python_timegm(stamps);
    ASSERT_EQ(wanted.size(), stamps.size());
    // Checks the reference itself: one day after the epoch must be 86400, so a broken Python run
    // cannot pass.
    EXPECT_EQ(wanted[1], 86400);
    EXPECT_EQ(wanted[9], 2147483647);   // 2038-01-19 03:14:07
    EXPECT_EQ(wanted[11], 4294967295);  // 2106-02-07 06:28:15, past 32 bits

    // Zone names rather than POSIX strings, read from the system zone database; one lies west of
    // UTC and one has a half-hour offset.
    for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        tzset();
        for (std::size_t i = 0; i < stamps.size(); ++i) EXPECT_EQ(ymds_to_epoch(&stamps[i]), wanted[i]) << i;
    }
}

// ymds_compare looks only at date and seconds, so a and b, which differ in milliseconds and in the
// YMDS_UTC flag, compare equal; ymds_compare_ms also orders by milliseconds and answers -1, 0 or
// 1.
TEST(TimeArithmetic, Comparisons) {
    const ymds_time a = stamp(2004, 3, 3, 12, 0, 0, 100, YMDS_UTC);
    const ymds_time b = stamp(2004, 3, 3, 12, 0, 0, 200, 0);
    const ymds_time c = stamp(2004, 3, 3, 12, 0, 1, 0, 0);
    const ymds_time d = stamp(2003, 12, 31, 23, 0, 0, 0, 0);
    EXPECT_EQ(ymds_compare(&a, &b), 0);
    EXPECT_EQ(ymds_compare_ms(&a, &b), -1);
    EXPECT_EQ(ymds_compare_ms(&b, &a), 1);
    EXPECT_EQ(ymds_compare(&c, &b), 1);
    EXPECT_EQ(ymds_compare(&d, &a), -1);

    ymds_time_wide wa, wb;
    ymds_to_wide(&wa, &a);
    ymds_to_wide(&wb, &b);
    // 100 ms becomes 100000 microseconds, and the flag bits are shifted down 10 and up 20 so they
    // sit in the same field above the microseconds.
    EXPECT_EQ(wa.microseconds, 100000 | (YMDS_UTC >> 10) << 20);
    // The answer follows the milliseconds, 100 against 200, even though wa's field also carries
    // the shifted flag.
    EXPECT_EQ(wide_compare(&wa, &wb), -1);
    EXPECT_EQ(wide_compare(&wa, &wa), 0);
    ymds_time back;
    wide_to_ymds(&back, &wa);
    // Converting back restores every field of a, flags and milliseconds included.
    EXPECT_EQ(0, memcmp(&back, &a, sizeof back));
}

TEST(TimeArithmetic, SmallHelpers) {
    struct {
        int in, out;
    } const years[] = {{0, 2000}, {49, 2049}, {50, 1950}, {99, 1999}, {100, 2000}, {101, 0}, {-1, 0}};
    for (const auto& y : years) EXPECT_EQ(expand_two_digit_year(y.in), y.out) << y.in;

    EXPECT_EQ(hms_to_seconds(1, 2, 3), 3723);
    // Parts are taken as signed 16-bit values: 65537 becomes 1 and -1 stays -1, so the sum is 3600
    // - 1 = 3599.
    EXPECT_EQ(hms_to_seconds(65536 + 1, 0, -1), 3599);  // each part is a 16-bit value

    int d, h, m, s;
    // 90061 = 86400 + 3600 + 60 + 1, one of each unit.
    seconds_to_dhms(90061, &d, &h, &m, &s);
    EXPECT_EQ((std::to_string(d) + ":" + std::to_string(h) + ":" + std::to_string(m) + ":" +
               std::to_string(s)),
              "1:1:1:1");
}

// ---- Text ---------------------------------------------------------------

TEST(TimeText, FormatsAndPlaceholders) {
    char text[32];
    struct {
        int32_t seconds;
        const char* full;
        const char* hm;
    } const times[] = {
        {0, "00:00:00", "00:00"},
        {90061, "25:01:01", "25:01"},
        {359999, "99:59:59", "99:59"},
        {360000, "**:**:**", "**:**"},
        {-1, "**:**:**", "**:**"},
        {INT32_MAX, "**:**:**", "**:**"},
    };
    // Hours are not taken modulo 24, so 90061 s prints 25:01:01; from 360000 s (100 h) up, and for
    // any negative value, stars fill the same width.
    for (const auto& t : times) {
        EXPECT_STREQ(format_time_of_day(t.seconds, text), t.full) << t.seconds;
        EXPECT_STREQ(format_time_hm(t.seconds, text), t.hm) << t.seconds;
    }

    struct {
        int year, month, day;
        const char* expected;
    } const dates[] = {
        {2004, 3, 5, " 5 MAR 2004"},
        {2004, 12, 31, "31 DEC 2004"},
        {2004, 13, 5, " 5 xxx 2004"},
        {2004, 0, 5, " 5 xxx 2004"},
        {999, 1, 1, " 1 JAN 0999"},
        {65535, 65535, 65535, "** xxx ****"},
        {-1, -1, -1, "** xxx ****"},
    };
    // Months outside 1 to 12 print "xxx", days are blank-padded to two places and years
    // zero-padded to four; negative or too large years and days print stars.
    for (const auto& d : dates) {
        EXPECT_STREQ(format_date(d.year, d.month, d.day, text), d.expected) << d.year << "/" << d.day;
    }
}

TEST(TimeText, StampTextsStayInsideTheirSizes) {
    // Fields read from a damaged file: every text keeps its size exactly.
    const ymds_time bad = {0xFFFFFFFFu, 0xFFFF, 65535, 65535, 65535};
    const ymds_time_wide wide_bad = {-5, 99, 1000, -1, 0};
    // Buffers start as '#' so a write past the terminator would show; each text ends one byte
    // short of its size, which pins YMDS_TEXT_SIZE at 21 and YMDS_HM_TEXT_SIZE at 18.
    char buffers[4][64];
    for (auto& b : buffers) memset(b, '#', sizeof b);
    ymds_to_text(&bad, buffers[0]);
    ymds_to_text_hm(&bad, buffers[1]);
    wide_to_text(&wide_bad, buffers[2]);
    wide_to_text_hm(&wide_bad, buffers[3]);
    const struct {
        size_t size;
        const char* expected;
    } cases[] = {
        {YMDS_TEXT_SIZE, "**:**:** ** xxx ****"},
        {YMDS_HM_TEXT_SIZE, "**:** ** xxx ****"},
        {YMDS_TEXT_SIZE, "**:**:** ** xxx ****"},
        {YMDS_HM_TEXT_SIZE, "**:** ** xxx ****"},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(buffers[i], cases[i].expected);
        EXPECT_EQ(strlen(buffers[i]) + 1, cases[i].size);
        EXPECT_EQ(buffers[i][cases[i].size], '#') << "nothing written past the text";
    }

    // The one-digit day leaves two blanks after the time.
    EXPECT_EQ(text_of(stamp(2004, 3, 5, 9, 5, 7)), "09:05:07  5 MAR 2004");
    char hm[YMDS_HM_TEXT_SIZE];
    const ymds_time t = stamp(2004, 3, 5, 9, 5, 7);
    EXPECT_STREQ(ymds_to_text_hm(&t, hm), "09:05  5 MAR 2004");
}

// Month lookup ignores case and accepts full names as well as abbreviations; two letters, empty
// text or unknown names give 0, and numbers outside 1 to 12 give "xxx".
TEST(TimeText, MonthNames) {
    EXPECT_STREQ(month_abbreviation(1), "JAN");
    EXPECT_STREQ(month_abbreviation(12), "DEC");
    EXPECT_STREQ(month_abbreviation(13), "xxx");
    struct {
        const char* text;
        int month;
    } const names[] = {{"JAN", 1}, {"feb", 2}, {"Sep", 9}, {"december", 12}, {"DE", 0}, {"", 0}, {"XYZ", 0}};
    for (const auto& n : names) EXPECT_EQ(parse_month_name(n.text), n.month) << n.text;
}

TEST(TimeText, ParsingTimesAndDates) {
    struct {
        const char* text;
        int32_t seconds;
    } const tods[] = {
        {"09:05:07", 32707}, {"9.5", 32700}, {"1,2,3", 3723}, {"  12", 43200}, {"", 0},
        {"01:00:00        59", 3600},  // only the first 15 characters count
    };
    // ':', '.' and ',' all separate fields, missing fields count as zero ("9.5" is 9:05:00 =
    // 32700) and leading blanks are skipped; empty text gives 0.
    for (const auto& t : tods) EXPECT_EQ(parse_time_of_day(t.text), t.seconds) << t.text;

    // What ymds_to_text writes reads back.
    const ymds_time original = stamp(2004, 3, 5, 9, 5, 7, 42, YMDS_UTC);
    char text[YMDS_TEXT_SIZE];
    ymds_to_text(&original, text);
    // imills starts at 321 to show that parse_time_date writes only the date and the seconds.
    ymds_time parsed = stamp(1, 1, 1, 0, 0, 0, 321);
    parse_time_date(text, &parsed);
    EXPECT_EQ(text_of(parsed), text);
    EXPECT_EQ(parsed.imills, 321) << "milliseconds and flags untouched";

    parse_time_date("9,5,7 5 mar 04", &parsed);
    // "04" is stored as year 4; expand_two_digit_year is a separate step.
    EXPECT_EQ(parsed.iyear, 4) << "a two-digit year stays";
    EXPECT_EQ(parsed.imon, 3);

    // A missing year zeroes isec, day, month and year together, while imills keeps 321.
    parse_time_date("09:05:07 5 MAR", &parsed);
    EXPECT_EQ(parsed.isec, 0u);
    EXPECT_EQ(parsed.iday, 0);
    EXPECT_EQ(parsed.imon, 0);
    EXPECT_EQ(parsed.iyear, 0);
    EXPECT_EQ(parsed.imills, 321);
}

TEST(TimeText, ZoneLabels) {
    struct {
        const char* zone;
        int offset;
        uint16_t flags;
        const char* expected;
    } const cases[] = {
        {"CEST", -60, YMDS_UTC, "UTC"},
        {"CEST", -60, 0, "CEST"},
        {"LONGZONENAME", 0, 0, "LONGZON"},
        {"AB CD", 0, 0, "AB"},
        {"", -120, 0, "+02"},
        {" X", 300, 0, "-05"},
        {"", 1200, 0, "???"},
        {"", -1080, 0, "???"},
        {"", -1020, 0, "+17"},
        {nullptr, 0, 0, "+00"},
    };
    for (const auto& c : cases) {
        // Four spare bytes preset to '#' show that nothing is written at index ZONE_LABEL_SIZE.
        char label[ZONE_LABEL_SIZE + 4];
        memset(label, '#', sizeof label);
        EXPECT_STREQ(time_zone_label(label, c.zone, c.offset, c.flags), c.expected)
            << (c.zone ? c.zone : "(null)") << " " << c.offset;
        EXPECT_EQ(label[ZONE_LABEL_SIZE], '#');
    }
}

// ---- Clock ----------------------------------------------------------------

using TimeClock = clock_fixture;

TEST_F(TimeClock, NowLocalAndUtc) {
    use_zone(CET_ZONE);
    // 2004-07-01 10:05:07.042 UTC = 12:05:07 CEST.
    set_now(1088676307, 42999);
    // Milliseconds are cut, not rounded: 42999 µs gives 42. In UTC mode the stamp gets YMDS_UTC
    // but keeps YMDS_LOCAL_DST as the host's state, and time_zone becomes "UTC" while zone still
    // names the host zone.
    ymds_time_full full;
    ymds_now_full(&full, 0);
    EXPECT_EQ(text_of(full.time), "12:05:07  1 JUL 2004");
    EXPECT_EQ(full.time.imills, 42 | YMDS_DST | YMDS_LOCAL_DST);
    EXPECT_STREQ(full.zone, "CEST");
    EXPECT_STREQ(full.time_zone, "CEST");
    EXPECT_EQ(full.offset, -60);
    EXPECT_EQ(full.zone_offset, -60);
    EXPECT_EQ(full.seconds, 1088676307);
    EXPECT_EQ(full.microseconds, 42999);
    // Counts from zero: 1 July 2004 follows 31+29+31+30+31+30 = 182 days.
    EXPECT_EQ(full.day_of_year, 182);
    EXPECT_EQ(full.day_number, 1088676307 / 86400 + 17);

    ymds_now_full(&full, 1);
    EXPECT_EQ(text_of(full.time), "10:05:07  1 JUL 2004");
    EXPECT_EQ(full.time.imills, 42 | YMDS_UTC | YMDS_LOCAL_DST);
    EXPECT_STREQ(full.time_zone, "UTC");
    EXPECT_STREQ(full.zone, "CEST");
    EXPECT_EQ(full.offset, 0);

    ymds_time t;
    ymds_now(&t, 0);
    EXPECT_EQ(text_of(t), "12:05:07  1 JUL 2004");

    set_now(1073001600, 0);  // 2004-01-02 00:00 UTC, winter
    ymds_now_full(&full, 0);
    // In winter and local mode no flag bit is set.
    EXPECT_EQ(full.time.imills, 0);
    EXPECT_STREQ(full.zone, "CET");
    EXPECT_EQ(full.day_number, 1073001600 / 86400 + 17);
}

// 1500 ms carries one second, so 00:00:00 UTC on 2 January becomes 19:00:01 EST on 1 January with
// 500 ms left and no daylight flags.
TEST(TimeClockFree, FromCalendarTime) {
    use_zone(EST_ZONE);
    ymds_time t;
    ymds_from_time(&t, 1088676307, 42, 1);
    EXPECT_EQ(text_of(t), "10:05:07  1 JUL 2004");
    EXPECT_EQ(t.imills, 42 | YMDS_UTC);
    ymds_from_time(&t, 1088676307, 42, 0);
    EXPECT_EQ(text_of(t), "06:05:07  1 JUL 2004");
    EXPECT_EQ(t.imills, 42 | YMDS_DST | YMDS_LOCAL_DST);
    ymds_from_time(&t, 1073001600, 1500, 0);
    EXPECT_EQ(text_of(t), "19:00:01  1 JAN 2004");
    EXPECT_EQ(t.imills, 500);
}

// ms_clock gives epoch milliseconds modulo 2^32 (1000000 s and 500000 µs give 1000000500) and
// fills the timeval when one is passed. Readings behind the last one by 10 s or by 1 ms return the
// last value; once the clock passes it the true reading returns, and a jump back of two minutes is
// taken as is.
TEST_F(TimeClock, MillisecondClockHoldsSmallStepsBack) {
    set_now(1000000, 500000);
    struct timeval reading {};
    const uint32_t start = ms_clock(&reading);
    EXPECT_EQ(start, static_cast<uint32_t>(1000000500ull));
    EXPECT_EQ(reading.tv_sec, 1000000);
    EXPECT_EQ(reading.tv_usec, 500000);

    set_now(1000000 - 10, 0);  // clock set back 10 s: the old value holds
    EXPECT_EQ(ms_clock(nullptr), start);
    set_now(1000000, 499000);  // still behind
    uint32_t got = 0;
    // ms_clock_get returns the same value it stores through its pointer.
    EXPECT_EQ(ms_clock_get(&got), start);
    EXPECT_EQ(got, start);
    set_now(1000001, 0);  // caught up
    EXPECT_EQ(ms_clock(nullptr), start + 500);

    set_now(1000001 - 120, 0);  // two minutes back: taken
    EXPECT_EQ(ms_clock(nullptr), start + 500 - 120000);

    // Modulo 2^32: a reading just past the wrap counts as forward.
    set_now(4294967, 295000);  // 2^32 - 1 ms, then 2 ms later past the wrap
    const uint32_t before = ms_clock(nullptr);
    set_now(4294967, 297000);
    EXPECT_EQ(ms_clock(nullptr), before + 2);
    // Unsigned subtraction gives the 2 ms step even though the raw values wrapped.
    EXPECT_EQ(ms_clock(nullptr) - before, 2u);
}

TEST_F(TimeClock, FirstReadingIsTakenAsIs) {
    set_now(5, 0);
    // 5 s and 0 µs read as 5000 ms.
    EXPECT_EQ(ms_clock(nullptr), 5000u);
}

// Negative elapsed times down to -59999 ms read as 0; -60000 and below come back unchanged.
TEST(TimeClockFree, ElapsedCountsSmallNegativeAsZero) {
    struct {
        int32_t in, out;
    } const cases[] = {{5, 5}, {0, 0}, {-1, 0}, {-59999, 0}, {-60000, -60000}, {INT32_MIN, INT32_MIN}};
    for (const auto& c : cases) EXPECT_EQ(ms_elapsed(c.in), c.out) << c.in;
}

}  // namespace
