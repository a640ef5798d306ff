/*
 * Tests the readers that parse the text printed by the HDF dump tool: the projection name, the
 * acquisition time, the centre degrees, the resolution pair and the image dimensions. Each reader
 * gets an in-memory FILE made by dump_stream, and the tests check both what it returns and what it
 * writes on success and refusal. The last test swaps in a fixed clock through set_clock_reader and
 * sets TZ per case. It then checks how acquisition_to_stored moves a UTC acquisition time into a
 * stored local time plus a zone in minutes, and restores the clock reader and TZ at the end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/ymds.h"
#include "hdfsat_dump.h"
#include "product/projection.h"

namespace {

// A dump text as the tool prints it for a char8 field of order 1: one
// character and three blanks a line.
std::string one_per_line(const std::string& text) {
    // Each character is followed by three blanks and a newline, so "ab" becomes "a   \nb   \n".
    std::string out;
    for (char c : text) out += std::string(1, c) + "   \n";
    return out;
}

struct dump_stream {
    std::string text;
    FILE* file;
    // fmemopen reads straight from text's buffer, so text is declared and built first and must
    // live as long as file. An empty text opens /dev/null instead, which gives end of file at
    // once.
    explicit dump_stream(std::string t) : text(std::move(t)) {
        file = text.empty() ? std::fopen("/dev/null", "r") : fmemopen(text.data(), text.size(), "r");
    }
    ~dump_stream() { std::fclose(file); }
};

// The tool's reply for a missing vdata, which every reader must refuse.
const char* const not_found_vdata = "Vdata with name 'x': not found\n";

TEST(HdfDumpReaders, Projection) {
    struct case_row { std::string dump; bool ok; uint8_t projection; const char* name; };
    // The name keeps the leading '=' and the projection falls back to PROJ_AED both for an unknown
    // name (stere) and on refusal. A dump not laid out one character per line, such as the spaced
    // text, is refused.
    const case_row cases[] = {
        {one_per_line("+proj=nsper +a=6378137"), true, PROJ_PERSPECTIVE, "=nsper"},
        {one_per_line("+proj=merc +lat_ts=60"), true, PROJ_MERCATOR, "=merc"},
        {one_per_line("+proj=aeqd +lat_0=60"), true, PROJ_AED, "=aeqd"},
        {one_per_line("+proj=gnom +lat_0=60"), true, PROJ_GNOMONIC, "=gnom"},
        {one_per_line("+proj=stere +lat_0=90"), true, PROJ_AED, "=stere"},
        // Ten characters at most: the name is cut, not run past.
        {one_per_line("+proj=abcdefghijklmnmerc"), true, PROJ_AED, "=abcdefghi"},
        {not_found_vdata, false, PROJ_AED, ""},
        {"+ p r o j = m e r c\n", false, PROJ_AED, ""},
        {"", false, PROJ_AED, ""},
    };
    for (const auto& c : cases) {
        dump_stream in(c.dump);
        // Preset to 99 so the checks show the reader writes PROJ_AED even when it fails.
        uint8_t projection = 99;
        char name[HDF_PROJECTION_NAME_LIMIT + 1];
        EXPECT_EQ(read_projection_dump(in.file, &projection, name), c.ok) << c.dump;
        EXPECT_EQ(projection, c.projection) << c.dump;
        EXPECT_STREQ(name, c.name) << c.dump;
    }
}

TEST(HdfDumpReaders, AcquisitionTime) {
    struct case_row { std::string dump; bool ok; int year, month, day, seconds; };
    // Worked: 10:45 is 10*3600 + 45*60 = 38700 s, and 23:59 is 86340 s. Month names match in any
    // case and text after the minutes is ignored. Day 0 or 32, hour 24, minute 60, a one-digit
    // minute and a non-digit day are all refused.
    const case_row cases[] = {
        {one_per_line("13 DEC 2026 10:45"), true, 2026, 12, 13, 38700},
        {one_per_line("01 Jan 2024 00:00 trailing"), true, 2024, 1, 1, 0},
        {one_per_line("31 MAR 2024 23:59"), true, 2024, 3, 31, 86340},
        {one_per_line("13 XYZ 2026 10:45"), false, 0, 0, 0, 0},
        {one_per_line("00 DEC 2026 10:45"), false, 0, 0, 0, 0},
        {one_per_line("32 DEC 2026 10:45"), false, 0, 0, 0, 0},
        {one_per_line("13 DEC 2026 24:00"), false, 0, 0, 0, 0},
        {one_per_line("13 DEC 2026 10:60"), false, 0, 0, 0, 0},
        {one_per_line("13 DEC 2026 10:4"), false, 0, 0, 0, 0},
        {one_per_line("1a DEC 2026 10:45"), false, 0, 0, 0, 0},
        {not_found_vdata, false, 0, 0, 0, 0},
        {"1 3   D E C   2 0 2 6   1 0 : 4 5\n", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        dump_stream in(c.dump);
        ymds_time t{};
        // ASSERT so that a wrong verdict stops the test before the fields of a refused case are
        // read.
        ASSERT_EQ(read_time_dump(in.file, &t), c.ok) << c.dump;
        if (!c.ok) continue;
        EXPECT_EQ(t.iyear, c.year);
        EXPECT_EQ(t.imon, c.month);
        EXPECT_EQ(t.iday, c.day);
        EXPECT_EQ(t.isec, static_cast<uint32_t>(c.seconds));
        EXPECT_EQ(t.imills, YMDS_UTC);
    }
}

TEST(HdfDumpReaders, CentreAndResolution) {
    struct degree_row { std::string dump; double limit; bool ok; double value; };
    // The limit is inclusive: 90.000001 is over 90 and -180.5 is beyond 180, so both are refused.
    const degree_row degrees[] = {
        {"60.000000 \n", 90, true, 60.0},
        {"-24.500000 \n", 180, true, -24.5},
        {"90.000001 \n", 90, false, 0},
        {"-180.5\n", 180, false, 0},
        {not_found_vdata, 90, false, 0},
        {"", 90, false, 0},
    };
    for (const auto& c : degrees) {
        dump_stream in(c.dump);
        double value = 0;
        ASSERT_EQ(read_degrees_dump(in.file, c.limit, &value), c.ok) << c.dump;
        if (c.ok) { EXPECT_DOUBLE_EQ(value, c.value); }
    }
    struct resolution_row { std::string dump; bool ok; double x, y; };
    // A resolution needs two lines, both positive: a single value, a zero and a negative value are
    // each refused.
    const resolution_row resolutions[] = {
        {"1.000000 \n2.500000 \n", true, 1.0, 2.5},
        {"1.000000 \n", false, 0, 0},
        {"0.000000 \n1.000000 \n", false, 0, 0},
        {"1.000000 \n-1.000000 \n", false, 0, 0},
        {not_found_vdata, false, 0, 0},
    };
    for (const auto& c : resolutions) {
        dump_stream in(c.dump);
        double x = 0, y = 0;
        ASSERT_EQ(read_resolution_dump(in.file, &x, &y), c.ok) << c.dump;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(x, c.x);
            EXPECT_DOUBLE_EQ(y, c.y);
        }
    }
}

TEST(HdfDumpReaders, Dimensions) {
    const std::string header =
        "File name: fixture.hdf \n\nVariable Name = IMAGE\n\t Index = 0\n\t Type= 8-bit unsigned integer\n"
        "\t Ref. = 2\n\t Compression method = NONE\n\t Rank = 2\n\t Number of attributes = 0\n"
        "\t Dim0: Name=y\n\t\t Size = 3\n\t\t Scale Type = number-type not set\n"
        "\t\t Number of attributes = 0\n\t Dim1: Name=x\n\t\t Size = 4\n";
    struct case_row { std::string dump; bool ok; int rows, columns; };
    // Rows come from the dimension named y and columns from x, whatever their order. In the second
    // case Dim0 is x = 4000 and Dim1 is y = 17, so rows are 17 and columns are 4000. A missing
    // dimension, a size of 0 or a misspelt Size line is refused.
    const case_row cases[] = {
        {header, true, 3, 4},
        {"\t Dim0: Name=x\n\t\t Size = 4000\n\t Dim1: Name=y\n\t\t Size = 17\n", true, 17, 4000},
        {"\t Dim0: Name=y\n\t\t Size = 3\n", false, 0, 0},
        {"\t Dim0: Name=y\n\t\t Size = 0\n\t Dim1: Name=x\n\t\t Size = 4\n", false, 0, 0},
        {"\t Dim0: Name=y\n\t\t Sise = 3\n\t Dim1: Name=x\n\t\t Size = 4\n", false, 0, 0},
        {"SDS with name 'IMAGE': not found\n", false, 0, 0},
    };
    for (const auto& c : cases) {
        dump_stream in(c.dump);
        int32_t rows = 0, columns = 0;
        ASSERT_EQ(read_dimensions_dump(in.file, &rows, &columns), c.ok) << c.dump;
        if (c.ok) {
            EXPECT_EQ(rows, c.rows);
            EXPECT_EQ(columns, c.columns);
        }
    }
}

time_t fixed_now = 0;
// Stands in for the clock and reports fixed_now with zero microseconds. This lets each case choose
// whether the host is in summer time.
int fixed_clock(struct timeval* now) {
    now->tv_sec = fixed_now;
    now->tv_usec = 0;
    return 0;
}

TEST(HdfAcquisitionTime, FixedEasternEuropeanMove) {
    struct case_row {
        const char* zone; time_t now; int year, month, day, seconds;
        int want_year, want_month, want_day, want_seconds; uint16_t want_flags; int want_zone;
    };
    const time_t winter = 1796460000;  // 2026-12-05
    const time_t summer = 1783000000;  // 2026-07-02
    const time_t summer_2024 = 1719000000;
    const char* eet = "EET-2EEST,M3.5.0/3,M10.5.0/4";
    const char* cet = "CET-1CEST,M3.5.0,M10.5.0/3";
    // The target is Eastern European time whatever TZ says; TZ only decides, at the fixed now,
    // whether summer time is in force. Standard: 38700 + 7200 = 45900 with zone -120. Summer:
    // 38700 + 10800 = 49500 with zone -180 and YMDS_LOCAL_DST, even for a December acquisition.
    // 84600 + 7200 = 91800 passes midnight, becoming the next day at 5400. The CET case under
    // summer time also moves three hours: 84600 + 10800 = 95400 gives the next day at 9000.
    const case_row cases[] = {
        {eet, winter, 2026, 12, 13, 38700, 2026, 12, 13, 45900, 0, -120},
        {eet, summer, 2026, 12, 13, 38700, 2026, 12, 13, 49500, YMDS_LOCAL_DST, -180},
        {eet, winter, 2026, 12, 13, 84600, 2026, 12, 14, 5400, 0, -120},
        // Across the host's own daylight change the move stays three hours.
        {cet, summer_2024, 2024, 3, 30, 84600, 2024, 3, 31, 9000, YMDS_LOCAL_DST, -180},
    };
    const char* saved = std::getenv("TZ");
    // TZ is copied because the pointer getenv gave can be invalidated by the setenv calls below.
    std::string old = saved ? saved : "";
    set_clock_reader(fixed_clock);
    for (const auto& c : cases) {
        setenv("TZ", c.zone, 1);
        // tzset makes the local-time functions see the new TZ before the conversion runs.
        tzset();
        fixed_now = c.now;
        ymds_time acquisition{static_cast<uint32_t>(c.seconds), YMDS_UTC, static_cast<uint16_t>(c.year),
                              static_cast<uint16_t>(c.month), static_cast<uint16_t>(c.day)};
        ymds_time stored{};
        int16_t zone = 0;
        acquisition_to_stored(&acquisition, &stored, &zone);
        EXPECT_EQ(stored.iyear, c.want_year);
        EXPECT_EQ(stored.imon, c.want_month);
        EXPECT_EQ(stored.iday, c.want_day);
        EXPECT_EQ(stored.isec, static_cast<uint32_t>(c.want_seconds));
        EXPECT_EQ(stored.imills, c.want_flags);
        EXPECT_EQ(zone, c.want_zone);
        // Stored + zone gives back the acquisition time.
        ymds_time back = stored;
        // The flags are cleared so that only the date and seconds go into the epoch comparison.
        back.imills = 0;
        EXPECT_EQ(ymds_to_epoch(&back) + 60 * zone, ymds_to_epoch(&acquisition));
    }
    // Restores the real clock and the caller's TZ, so later tests see the host as it was.
    set_clock_reader(nullptr);
    if (saved) setenv("TZ", old.c_str(), 1); else unsetenv("TZ");
    tzset();
}

}  // namespace
