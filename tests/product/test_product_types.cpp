// Product types: names and properties, unique and time-stamped names, sweep
// file suffixes, product directories, extents, layers and task names.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/status.h"
#include "base/ymds.h"
#include "product/data_types.h"
#include "product/product_records.h"
#include "product/product_type_codes.h"
#include "product/product_types.h"

namespace {

// The product-type table, one row a line:
// type | long name | short name | code | rank | plan index | geometry class
const char* const TYPE_TABLE = R"(
| 1 | "PPI" | "PPI" | "PPI" | 12 | 8 | 1 |
| 2 | "RHI" | "RHI" | "RHI" | 16 | 0 | 2 |
| 3 | "CAPPI" | "CAPPI" | "CAP" | 2 | 2 | 5 |
| 4 | "Cross Section" | "XSECT" | "XSE" | 30 | 0 | 4 |
| 5 | "Echo Tops" | "TOPS" | "TOP" | 24 | 15 | 3 |
| 6 | "Tracking" | "TRACK" | "TRA" | 25 | 16 | 3 |
| 7 | "Hourly Rainfall" | "RAIN1" | "RN1" | 13 | 9 | 3 |
| 8 | "N Hours Rainfall" | "RAINN" | "RNN" | 14 | 10 | 3 |
| 9 | "Vol. Vel. Proc." | "VVP" | "VVP" | 27 | 0 | 6 |
| 10 | "Vert.Int. Liquid" | "VIL" | "VIL" | 26 | 18 | 3 |
| 11 | "Wind Shear" | "SHEAR" | "SHE" | 18 | 11 | 3 |
| 12 | "Warning" | "WARN" | "WRN" | 28 | 19 | 3 |
| 13 | "CATCH" | "CATCH" | "CAT" | 3 | 3 | 3 |
| 14 | "Range-Time Disp." | "RTI" | "RTI" | 17 | 0 | 8 |
| 15 | "Raw Data" | "RAW" | "RAW" | 15 | 0 | 6 |
| 16 | "Max with panels" | "MAX" | "MAX" | 10 | 0 | 3 |
| 17 | "User Map" | "USER" | "USE" | 31 | 17 | 3 |
| 18 | "User Section" | "VUSER" | "VUS" | 32 | 0 | 4 |
| 19 | "User Other" | "OTHER" | "OTH" | 33 | 0 | 6 |
| 20 | "Status" | "STAT" | "STA" | 21 | 0 | 6 |
| 21 | "Shear Line" | "SLINE" | "SLI" | 19 | 12 | 3 |
| 22 | "Horizontal Wind" | "WIND" | "WND" | 29 | 20 | 3 |
| 23 | "Beam Pattern" | "BEAM" | "BEA" | 1 | 0 | 7 |
| 24 | "Text" | "TEXT" | "TXT" | 23 | 0 | 6 |
| 25 | "Forecast" | "FCAST" | "FCA" | 6 | 4 | 3 |
| 26 | "Multi-Doppler" | "NDOP" | "NDP" | 11 | 7 | 5 |
| 27 | "Image" | "IMAGE" | "IMG" | 9 | 0 | 6 |
| 28 | "Composite" | "COMP" | "COM" | 4 | 0 | 6 |
| 29 | "TDWR" | "TDWR" | "TDW" | 22 | 14 | 3 |
| 30 | "GAGE" | "GAGE" | "GAG" | 7 | 5 | 3 |
| 31 | "DWELL" | "DWELL" | "DWE" | 5 | 0 | 6 |
| 32 | "Surface Rainfall" | "SRI" | "SRI" | 20 | 13 | 5 |
| 33 | "Echo Base" | "BASE" | "BAS" | 0 | 1 | 3 |
| 34 | "Height of Max Z" | "HMAX" | "HMX" | 8 | 6 | 3 |
| other | "UNKNOWN PRODUCT" | "?????" | "XXX" | 0 | 0 | 6 |
)";

// Strips spaces only; an all-space cell becomes an empty string.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Drops the first and last characters after trimming, which are the quotes around each name.
std::string unquote(const std::string& cell) {
    std::string c = trim(cell);
    return c.substr(1, c.size() - 2);
}

struct type_row {
    int type = -1;  // -1: every other number
    std::string long_name, short_name, code;
    int rank = 0, plan_index = 0, geometry_class = 0;
};

std::vector<type_row> type_rows() {
    std::vector<type_row> rows;
    std::istringstream in(TYPE_TABLE);
    std::string line;
    while (std::getline(in, line)) {
        // The raw string starts with a newline, and that empty first line is skipped here.
        if (line.empty()) continue;
        std::vector<std::string> cells;
        // Cells lie between bars: pos starts at 1 to skip the leading bar, and the closing bar
        // ends the seventh cell, so a well-formed row yields exactly seven.
        for (size_t pos = 1, next; (next = line.find('|', pos)) != std::string::npos; pos = next + 1)
            cells.push_back(line.substr(pos, next - pos));
        EXPECT_EQ(cells.size(), 7u) << line;
        if (cells.size() != 7) continue;
        type_row r;
        std::string t = trim(cells[0]);
        r.type = t == "other" ? -1 : std::stoi(t);
        r.long_name = unquote(cells[1]);
        r.short_name = unquote(cells[2]);
        r.code = unquote(cells[3]);
        r.rank = std::stoi(trim(cells[4]));
        r.plan_index = std::stoi(trim(cells[5]));
        r.geometry_class = std::stoi(trim(cells[6]));
        rows.push_back(r);
    }
    return rows;
}

// Both ends of each pair are inclusive, so {1, 1, 3, 3} holds only 1 and 3.
bool in_list(int t, std::initializer_list<int> ranges) {
    // Pairs of first and last type.
    for (auto it = ranges.begin(); it != ranges.end(); it += 2)
        if (t >= it[0] && t <= it[1]) return true;
    return false;
}

}  // namespace

TEST(ProductTypes, EveryColumnOfEveryType) {
    std::vector<type_row> rows = type_rows();
    // 35 rows: types 1 to 34 in order, then the catch-all row for every other number.
    ASSERT_EQ(rows.size(), 35u);
    for (int i = 0; i < 34; ++i) ASSERT_EQ(rows[i].type, i + 1);
    for (const type_row& r : rows) {
        // Numbers are taken as signed 16-bit: 65536 + 1 is 1.
        std::vector<int> numbers = r.type > 0 ? std::vector<int>{r.type, r.type + 65536}
                                              : std::vector<int>{0, 35, -1, 1000, 65536 + 35};
        // The catch-all row is tried with 0, 35, -1, 1000 and 65536 + 35, which becomes 35 after
        // the 16-bit cut and so must not land on a known type.
        for (int t : numbers) {
            SCOPED_TRACE("type " + std::to_string(t));
            EXPECT_STREQ(product_type_name(t), r.long_name.c_str());
            EXPECT_STREQ(product_type_abbrev(t), r.short_name.c_str());
            EXPECT_STREQ(product_type_code3(t), r.code.c_str());
            // Every property comes from the same table row: long name, short name, three-letter
            // code, sort rank, plan index and geometry class.
            EXPECT_EQ(product_type_sort_rank(t), r.rank);
            EXPECT_EQ(plan_product_index(t), r.plan_index);
            EXPECT_EQ(product_geometry_class(t), r.geometry_class);
        }
    }
}

TEST(ProductTypes, RanksAndPlanIndexFollowTheShortNames) {
    // Alphabetical by short name, USER, VUSER and OTHER last.
    auto key = [](int t) {
        std::string a = product_type_abbrev(t);
        // Mapping USER, VUSER and OTHER to ~1, ~2 and ~3 puts them after every other short name,
        // since '~' follows digits and capital letters in ASCII, and keeps them in that order.
        if (a == "USER") return std::string("~1");
        if (a == "VUSER") return std::string("~2");
        if (a == "OTHER") return std::string("~3");
        return a;
    };
    std::vector<int> by_name;
    for (int t = 1; t <= 34; ++t) by_name.push_back(t);
    // Ranks 0 to 33 must follow this order, from BASE at rank 0 to OTHER at rank 33, and
    // product_type_at_rank must invert it.
    std::sort(by_name.begin(), by_name.end(), [&](int a, int b) { return key(a) < key(b); });
    for (int rank = 0; rank < 34; ++rank) {
        EXPECT_EQ(product_type_sort_rank(by_name[rank]), rank) << product_type_abbrev(by_name[rank]);
        EXPECT_EQ(product_type_at_rank(rank), by_name[rank]) << rank;
    }
    // Ranks past 33 or below 0 return type 1.
    for (int rank : {34, 100, -1}) EXPECT_EQ(product_type_at_rank(rank), 1) << rank;

    std::vector<int> plan;
    for (int t = 1; t <= 34; ++t)
        if (plan_product_index(t) != 0) plan.push_back(t);
    // 20 types have a nonzero plan index; sorted by short name, they must hold 1 to 20 in turn.
    ASSERT_EQ(plan.size(), 20u);
    std::sort(plan.begin(), plan.end(),
              [](int a, int b) { return std::string(product_type_abbrev(a)) < product_type_abbrev(b); });
    for (int i = 0; i < 20; ++i) EXPECT_EQ(plan_product_index(plan[i]), i + 1) << product_type_abbrev(plan[i]);
}

TEST(ProductTypes, MembershipTests) {
    for (int t = -2; t <= 40; ++t) {
        SCOPED_TRACE("type " + std::to_string(t));
        // The loop runs past both ends, from -2 to 40, so out-of-range numbers take the same
        // defaults: all but 9 and 22 use the header projection, and all but 15 and 20 count as
        // images.
        EXPECT_EQ(product_type_uses_header_projection(t), t == 9 || t == 22 ? 0 : 1);
        EXPECT_EQ(product_is_image(t), t == 15 || t == 20 ? 0 : 1);
        EXPECT_EQ(product_type_in_group1(t), in_list(t, {1, 1, 3, 3, 5, 5, 10, 11, 32, 34}));
        EXPECT_EQ(product_type_in_group2(t), in_list(t, {1, 16, 21, 23, 25, 26, 28, 28, 31, 34}));
        const bool g3 = in_list(t, {1, 5, 9, 11, 14, 16, 21, 23, 32, 34});
        EXPECT_EQ(product_type_in_group3(t), g3);
        EXPECT_EQ(product_type_in_group3_not_raw(t), g3 && t != 15);
        const bool track = in_list(t, {1, 1, 3, 3, 5, 5, 7, 11, 13, 13, 16, 17, 32, 34});
        const bool fcast = in_list(t, {1, 1, 3, 3, 5, 5, 10, 11, 17, 17, 32, 34});
        const bool comp = in_list(t, {1, 1, 3, 3, 5, 5, 7, 7, 10, 12, 17, 17, 32, 34});
        // Kinds 6 and 12 take the same source types, as do kinds 28 and 31; kind 7 takes only 3
        // and 32, and any other kind, negative included, takes none.
        EXPECT_EQ(product_type_feeds(t, 6), track);
        EXPECT_EQ(product_type_feeds(t, 12), track);
        EXPECT_EQ(product_type_feeds(t, 7), t == 3 || t == 32);
        EXPECT_EQ(product_type_feeds(t, 25), fcast);
        EXPECT_EQ(product_type_feeds(t, 28), comp);
        EXPECT_EQ(product_type_feeds(t, 31), comp);
        for (int kind : {0, 1, 8, 13, 15, 30, 35, -1}) EXPECT_EQ(product_type_feeds(t, kind), 0) << kind;
    }
}

TEST(ProductTypes, ShortNamePrefixes) {
    struct row {
        const char* text;
        int type;
    };
    // A short name matches when the text starts with it, so PPIX and HMAX.dat match and PP does
    // not; RAINN gives 8, not 7, because the fifth letter must match as well, and case counts, so
    // ppi fails.
    const row rows[] = {{"RAINN", 8}, {"RAIN1", 7}, {"PPIX", 1}, {"X", 0},      {"", 0},
                        {"PP", 0},    {"VUSER", 18}, {"USER", 17}, {"ppi", 0},  {"HMAX.dat", 34}};
    for (const row& r : rows) EXPECT_EQ(product_type_from_abbrev(r.text), r.type) << r.text;
    // Each short name parses back to its own type.
    for (int t = 1; t <= 34; ++t) EXPECT_EQ(product_type_from_abbrev(product_type_abbrev(t)), t);
}

// ---------------------------------------------------------------------------
// Names of files.

namespace {

// Stands in for the clock with 1000000 s and 123000 µs, 1000000123 ms in all; the test masks that
// with 0x0FFFFFFF to get the seed.
int fixed_clock(struct timeval* now) {
    now->tv_sec = 1000000;  // 10^9 ms: seed 1000000000 & 0x0FFFFFFF
    now->tv_usec = 123000;
    return 0;
}

// Four base-33 digits, most significant first, from an alphabet without I, O and Q; each n below
// 33^4 = 1185921 gets its own string.
std::string base33(int32_t n) {
    const char* alphabet = "0123456789ABCDEFGHJKLMNPRSTUVWXYZ";
    std::string s(4, '0');
    for (int i = 3; i >= 0; --i) {
        s[i] = alphabet[n % 33];
        n /= 33;
    }
    return s;
}

}  // namespace

TEST(ProductTypes, UniqueNamesCountFromTheClockAndRepeatAfterAFullCycle) {
    set_clock_reader(fixed_clock);
    // The counter starts from the clock's milliseconds cut to 28 bits and goes up by one before
    // each name is formed, so the first name uses seed + 1 and the type adds only its three-letter
    // code.
    const int32_t seed = int32_t(uint32_t(1000000123u) & 0x0FFFFFFFu);
    const std::string first = unique_product_name(PT_CAPPI);
    EXPECT_EQ(first, "CAP" + base33((seed + 1) % 1185921));
    EXPECT_EQ(std::string(unique_product_name(PT_PPI)), "PPI" + base33((seed + 2) % 1185921));
    // An unknown type still moves the counter on but takes the XXX code.
    EXPECT_EQ(std::string(unique_product_name(99)), "XXX" + base33((seed + 3) % 1185921));
    std::string last;
    // Calls 2 and 3 came before; this loop makes calls 4 to 1185921, so the next counter is seed +
    // 1185922, equal to seed + 1 modulo 1185921.
    for (int i = 3; i < 1185921; ++i) unique_product_name(PT_CAPPI);
    EXPECT_EQ(std::string(unique_product_name(PT_CAPPI)), first);  // the 1185921st call after the first
    // Clears the fixed clock before the test ends.
    set_clock_reader(nullptr);
}

TEST(ProductTypes, StampedNames) {
    char name[STAMPED_NAME_SIZE];
    // Fields run seconds of day, milliseconds, year, month, day; 13:05:02 is 47102 s.
    ymds_time t = {13 * 3600 + 5 * 60 + 2, 0, 2004, 7, 9};
    EXPECT_EQ(format_stamped_name(name, "KMX", &t), 0);
    // Three-character code, then two digits each for year, month, day, hour, minute and second,
    // then a full stop.
    EXPECT_STREQ(name, "KMX040709130502.");

    struct row {
        const char* code;
        ymds_time time;
        const char* name;
        int result;
    };
    // A field too large for two digits is held at 99 and the call returns 1, while the year keeps
    // only its last two digits, so 2100 prints 00 with result 0; in the all-ones row the hours are
    // held at 99, but 4294967295 % 3600 = 1695 s still gives 28 minutes 15 seconds, and year 65535
    // prints 35.
    const row rows[] = {
        {"KMX", {0, 0, 2004, 120, 9}, "KMX049909000000.", 1},       // month limited
        {"KMX", {0, 0, 1999, 12, 100}, "KMX991299000000.", 1},      // day limited
        {"KMX", {86399, 0, 2100, 1, 1}, "KMX000101235959.", 0},
        {"KMX", {100 * 3600, 0, 2004, 1, 1}, "KMX040101990000.", 1},  // hours limited
        {"KMX", {0xFFFFFFFFu, 0, 65535, 65535, 65535}, "KMX359999992815.", 1},
        {"AB", {0, 0, 2004, 1, 1}, " AB040101000000.", 0},          // right-aligned in three
        {"", {0, 0, 2004, 1, 1}, "   040101000000.", 0},
        {"LONGER", {0, 0, 2004, 1, 1}, "LON040101000000.", 0},      // never more than three
    };
    for (const row& r : rows) {
        // Filling with 'x' shows that a null ends the name right after the full stop.
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(format_stamped_name(name, r.code, &r.time), r.result) << r.name;
        EXPECT_STREQ(name, r.name);
    }
}

TEST(ProductTypes, ParsingStampedNames) {
    char prefix[8];
    ymds_time t;
    std::memset(&t, 0, sizeof t);
    t.imills = 0x0855;
    // Only the stem before the first full stop is read: its last twelve characters are the date
    // digits and everything before them is the prefix.
    EXPECT_EQ(parse_stamped_name("KMX040709130502.uf", prefix, sizeof prefix, &t), 0);
    EXPECT_STREQ(prefix, "KMX");
    // 04 and 99 give 2004 and 1999; with the round trip below, 00 to 49 map to 20xx and 50 to 99
    // map to 19xx.
    EXPECT_EQ(t.iyear, 2004);
    EXPECT_EQ(t.imon, 7);
    EXPECT_EQ(t.iday, 9);
    EXPECT_EQ(t.isec, 13u * 3600 + 5 * 60 + 2);
    EXPECT_EQ(t.imills, 0x0855) << "the milliseconds word is left alone";

    // The 16-character prefix needs 17 bytes with its null, more than the 8 given.
    EXPECT_EQ(parse_stamped_name("/tmp/ufimportKMX990131235959", prefix, sizeof prefix, &t), 1)
        << "a prefix longer than its room fails";
    char wide[40];
    EXPECT_EQ(parse_stamped_name("/tmp/ufimportKMX990131235959", wide, sizeof wide, &t), 0);
    EXPECT_STREQ(wide, "/tmp/ufimportKMX");
    EXPECT_EQ(t.iyear, 1999);

    const char* bad[] = {"KMX041309130502.uf",  // month 13
                         "KMX040700130502",     // day 0
                         "KMX040732130502",     // day 32
                         "KMX040709240502",     // hour 24
                         "KMX040709136002",     // minute 60
                         "KMX040709130560",     // second 60
                         "KMX04070913050x",     // not a digit
                         "KMX 40709130502",
                         "040709130502",        // stem not longer than 12
                         "K.040709130502",      // the stem ends at the first full stop
                         "",
                         "KMXKMX0407091305"};   // the last twelve characters are not all digits
    for (const char* name : bad) {
        // Filling with 0x5A and "junk" shows that every failure empties the prefix and zeroes the
        // whole time, milliseconds included.
        std::memset(&t, 0x5A, sizeof t);
        std::strcpy(prefix, "junk");
        EXPECT_EQ(parse_stamped_name(name, prefix, sizeof prefix, &t), 1) << name;
        EXPECT_STREQ(prefix, "") << name;
        const ymds_time zero = {};
        EXPECT_EQ(std::memcmp(&t, &zero, sizeof t), 0) << name;
    }
    // A null name fails the same way.
    EXPECT_EQ(parse_stamped_name(nullptr, prefix, sizeof prefix, &t), 1);
}

TEST(ProductTypes, StampedNamesRoundTrip) {
    char name[STAMPED_NAME_SIZE];
    char prefix[4];
    // The years run from 1950 to 2049, the two edges of the two-digit year window, and the seconds
    // from 0 to 86399.
    const ymds_time times[] = {{0, 0, 2000, 1, 1},        {86399, 0, 2049, 12, 31}, {45296, 0, 1950, 6, 15},
                               {3600, 0, 1999, 2, 28},     {7322, 0, 2024, 10, 5}};
    for (const ymds_time& in : times) {
        ASSERT_EQ(format_stamped_name(name, "RAD", &in), 0);
        ymds_time out = {};
        ASSERT_EQ(parse_stamped_name(name, prefix, sizeof prefix, &out), 0) << name;
        EXPECT_STREQ(prefix, "RAD");
        EXPECT_EQ(out.isec, in.isec) << name;
        EXPECT_EQ(out.iyear, in.iyear) << name;
        EXPECT_EQ(out.imon, in.imon) << name;
        EXPECT_EQ(out.iday, in.iday) << name;
    }
}

TEST(ProductTypes, SweepFileSuffixes) {
    // The sweep number is zero-padded to at least two digits and the data type's name follows; an
    // unknown type gives XXXXXX.
    EXPECT_STREQ(sweep_file_suffix(DT_DBZ, 3), "03dBZ");
    EXPECT_STREQ(sweep_file_suffix(DT_DBZ2, 12), "12dBZ2");
    EXPECT_STREQ(sweep_file_suffix(DT_VERT_V, 0), "00Vert_V");
    EXPECT_STREQ(sweep_file_suffix(99, 5), "05XXXXXX");
    EXPECT_STREQ(sweep_file_suffix(DT_V, 100), "100V");
    // Numbers of three digits or more print in full, and so do negatives down to the most negative
    // int.
    EXPECT_STREQ(sweep_file_suffix(DT_V, -2147483647 - 1), "-2147483648V");
}

// ---------------------------------------------------------------------------
// Product directories.

namespace {

// Prints the status in hex, the low 16 bits of the count word and the first argument when it is
// text, so the death test can match the line on stderr.
int32_t print_code(status_code code, int32_t count_word, const status_arg args[4]) {
    std::fprintf(stderr, "status %X count %d %s\n", unsigned(code), count_word & 0xFFFF,
                 (count_word & 0xFFFF) >= 1 && args[0].kind == status_arg::text ? args[0].str : "-");
    return 1;
}

}  // namespace

TEST(ProductTypes, ProductDirectoriesAreReadOnceAndKept) {
    // Raw-data products take their directory from NIMB_PRODUCT_RAW and all others from
    // NIMB_PRODUCT; when copy is given it receives the same string.
    setenv("NIMB_PRODUCT", "/data/product/", 1);
    setenv("NIMB_PRODUCT_RAW", "/data/raw/", 1);
    char copy[PRODUCT_DIRECTORY_SIZE];
    EXPECT_STREQ(product_directory(PT_PPI, copy), "/data/product/");
    EXPECT_STREQ(copy, "/data/product/");
    EXPECT_STREQ(product_directory(PT_RAW, copy), "/data/raw/");
    EXPECT_STREQ(copy, "/data/raw/");
    // Changing the variable after the first read has no effect: the earlier directory is still
    // returned.
    setenv("NIMB_PRODUCT", "/elsewhere/", 1);
    EXPECT_STREQ(product_directory(PT_CAPPI, nullptr), "/data/product/");
}

TEST(ProductTypes, LongProductDirectoryIsCut) {
    const std::string long_dir(200, 'd');
    // 200 characters are cut to the first 79, both in the result and in the copy.
    setenv("NIMB_PRODUCT", long_dir.c_str(), 1);
    char copy[PRODUCT_DIRECTORY_SIZE];
    EXPECT_EQ(std::string(product_directory(PT_PPI, copy)), long_dir.substr(0, 79));
    EXPECT_EQ(std::string(copy), long_dir.substr(0, 79));
}

TEST(ProductTypesDeathTest, UnsetProductDirectoryEndsTheProgram) {
    // The threadsafe style runs each death statement in a freshly started copy of the test
    // program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    unsetenv("NIMB_PRODUCT");
    unsetenv("NIMB_PRODUCT_RAW");
    set_message_callback(print_code);
    // With its variable unset, the call reports status 0x6B0023 with the variable's name to the
    // callback and exits with code 1.
    EXPECT_EXIT(product_directory(PT_PPI, nullptr), testing::ExitedWithCode(1), "status 6B0023 count 1 NIMB_PRODUCT\n");
    EXPECT_EXIT(product_directory(PT_RAW, nullptr), testing::ExitedWithCode(1),
                "status 6B0023 count 1 NIMB_PRODUCT_RAW\n");
    setenv("NIMB_PRODUCT_RAW", "/raw/", 1);
    EXPECT_STREQ(product_directory(PT_RAW, nullptr), "/raw/");  // the other variable is not needed
    set_message_callback(nullptr);
}

// ---------------------------------------------------------------------------
// Extents and layers.

namespace {

// size_z is 1, so the layer helpers see a single layer unless a test sets more.
product_configuration config_of(int type, int32_t xp, int32_t xs, int32_t yp, int32_t ys) {
    product_configuration c{};
    c.product_type = uint16_t(type);
    c.size_x = xp;
    c.pixel_size_x = xs;
    c.size_y = yp;
    c.pixel_size_y = ys;
    c.size_z = 1;
    return c;
}

void put_int32(product_configuration* c, int header_offset, int32_t v) {
    // Header offsets count from 12 bytes before the configuration, so offset 180 writes 168 bytes
    // into product_configuration; this sets the type-specific words by position, not by name.
    std::memcpy(reinterpret_cast<uint8_t*>(c) + header_offset - 12, &v, 4);
}

}  // namespace

TEST(ProductTypes, Extents) {
    struct row {
        int type;
        int32_t xp, xs, yp, ys, at180, at188;
        double x_km, y_km;
    };
    // Pixel counts times pixel sizes are divided by 100000 to give km: PPI halves the product, so
    // 480 × 100000 / 2 gives 240 km, while RHI-like sections use the full 500 × 20000, 100 km. RTI
    // puts yp × ys on x, which is 0 when ys is 0, while its y falls back to the x size (100 ×
    // 20000, 20 km). VVP, RAW and BEAM take both extents from offset 180, TDWR only y, and WIND
    // both from 188. CAPPI's 3 × 3 = 9 halves to 4, 0.00004 km. 40000 × 400000 needs 64 bits.
    const row rows[] = {
        {PT_PPI, 480, 100000, 400, 50000, 0, 0, 240.0, 100.0},
        {PT_PPI, 481, 100001, 400, 0, 0, 0, 240.5024, 200.002},  // halves toward zero; y size 0 uses x size
        {PT_RHI, 500, 20000, 100, 10000, 0, 0, 100.0, 10.0},
        {PT_XSECT, 500, 20000, 100, 10000, 0, 0, 100.0, 10.0},
        {PT_VUSER, 500, 20000, 100, 10000, 0, 0, 100.0, 10.0},
        {PT_RTI, 500, 20000, 100, 10000, 0, 0, 10.0, 10.0},
        {PT_RTI, 500, 20000, 100, 0, 0, 0, 0.0, 20.0},
        {PT_VVP, 500, 20000, 100, 10000, 15000000, 0, 150.0, 150.0},
        {PT_RAW, 1, 1, 1, 1, 25000000, 0, 250.0, 250.0},
        {PT_BEAM, 1, 1, 1, 1, -100000, 0, -1.0, -1.0},
        {PT_TDWR, 400, 100000, 300, 100000, 9000000, 0, 200.0, 90.0},
        {PT_MAX, 600, 100000, 600, 100000, 0, 100, 250.0, 250.0},
        {PT_WIND, 600, 100000, 600, 100000, 0, 12300000, 123.0, 123.0},
        {PT_CAPPI, 3, 3, 3, 3, 0, 0, 0.00004, 0.00004},
        {PT_IMAGE, 1000, 1000, 800, 1000, 0, 0, 5.0, 4.0},
        {PT_GAGE, 1000, 1000, 800, 1000, 0, 0, 5.0, 4.0},
        {0, 480, 100000, 400, 50000, 0, 0, 0.0, 0.0},
        {PT_OTHER, 480, 100000, 400, 50000, 0, 0, 0.0, 0.0},
        {PT_STAT, 480, 100000, 400, 50000, 0, 0, 0.0, 0.0},
        {PT_TEXT, 480, 100000, 400, 50000, 0, 0, 0.0, 0.0},
        {PT_COMP, 480, 100000, 400, 50000, 0, 0, 0.0, 0.0},
        {PT_DWELL, 480, 100000, 400, 50000, 0, 0, 0.0, 0.0},
        {35, 480, 100000, 400, 50000, 0, 0, 0.0, 0.0},
        // A large satellite picture: the products exceed 32 bits.
        {PT_IMAGE, 40000, 400000, 30000, 400000, 0, 0, 80000.0, 60000.0},
        {PT_RHI, 2147483647, 2147483647, 2147483647, 2147483647, 0, 0, 4611686014132420609.0 / 100000,
         4611686014132420609.0 / 100000},
    };
    for (const row& r : rows) {
        product_configuration c = config_of(r.type, r.xp, r.xs, r.yp, r.ys);
        put_int32(&c, 180, r.at180);
        put_int32(&c, 188, r.at188);
        SCOPED_TRACE("type " + std::to_string(r.type));
        EXPECT_NEAR(product_x_extent_km(&c), r.x_km, 1e-9 * std::max(1.0, std::fabs(r.x_km)));
        EXPECT_NEAR(product_y_extent_km(&c), r.y_km, 1e-9 * std::max(1.0, std::fabs(r.y_km)));
        // product_extent_km, given the same fields, must match the x extent exactly.
        EXPECT_EQ(product_extent_km(r.type, r.xp, r.xs, r.yp, r.ys, &c.specific), product_x_extent_km(&c));
    }
}

TEST(ProductTypes, Layers) {
    product_configuration c = config_of(PT_CAPPI, 100, 1000, 80, 1000);
    c.data_type = DT_DBZ2;
    c.size_z = 10;
    c.pixel_size_z = 50000;
    c.specific.cappi.height = 150000;
    EXPECT_EQ(product_layer_count(&c), 10);
    struct row {
        int32_t request, height;
        int64_t offset;
    };
    // The layer is (request - base) / step rounded to nearest, halves up: (390000 - 150000) /
    // 50000 = 4.8 gives layer 5 at 150000 + 5 × 50000 = 400000, and the offset is layer × 100 × 80
    // pixels × 2 bytes for DT_DBZ2; requests below the base clamp to layer 0 and those above the
    // top to layer 9.
    const row cappi[] = {{390000, 400000, 5 * 100 * 80 * 2},  // layer 5
                         {374999, 350000, 4 * 100 * 80 * 2},
                         {375000, 400000, 5 * 100 * 80 * 2},  // halfway goes up
                         {0, 150000, 0},
                         {-2147483647 - 1, 150000, 0},
                         {2147483647, 600000, 9 * 100 * 80 * 2}};
    for (const row& r : cappi) {
        int64_t offset = -1;
        EXPECT_EQ(product_layer_at(&c, r.request, &offset), r.height) << r.request;
        EXPECT_EQ(offset, r.offset) << r.request;
    }
    c.data_type = DT_DBZ;
    int64_t offset = -1;
    EXPECT_EQ(product_layer_at(&c, 390000, &offset), 400000);
    // DT_DBZ takes one byte a pixel, so the offset halves.
    EXPECT_EQ(offset, 5 * 100 * 80);

    c.size_z = 0;
    // size_z 0 still counts one layer, and 80 is held at 50.
    EXPECT_EQ(product_layer_count(&c), 1);
    EXPECT_EQ(product_layer_at(&c, 390000, &offset), 150000);
    EXPECT_EQ(offset, 0);
    c.size_z = 80;
    EXPECT_EQ(product_layer_count(&c), 50);
    c.size_z = 10;
    // A zero step gives the base layer at offset 0, with no division by the step.
    c.pixel_size_z = 0;
    EXPECT_EQ(product_layer_at(&c, 390000, &offset), 150000);
    EXPECT_EQ(offset, 0);

    product_configuration n = config_of(PT_NDOP, 10, 1000, 20, 1000);
    n.size_z = 3;
    n.pixel_size_z = 1000;
    n.ndop_base_height = 2000;
    EXPECT_EQ(product_layer_count(&n), 3);
    // NDOP counts from ndop_base_height: (3400 - 2000) / 1000 = 1.4 rounds to layer 1 at height
    // 3000, and each pixel takes 12 bytes in the offset.
    EXPECT_EQ(product_layer_at(&n, 3400, &offset), 3000);
    EXPECT_EQ(offset, 1 * 10 * 20 * 12);

    product_configuration s = config_of(PT_SRI, 10, 1000, 20, 1000);
    s.size_z = 5;
    s.specific.sri.surface_height = 1500;
    EXPECT_EQ(product_layer_count(&s), 1);
    // SRI has one layer whatever size_z says, at surface_height × 100 = 150000 for any request.
    EXPECT_EQ(product_layer_at(&s, 99999, &offset), 150000);
    EXPECT_EQ(offset, 0);

    product_configuration p = config_of(PT_PPI, 10, 1000, 20, 1000);
    p.size_z = 5;
    EXPECT_EQ(product_layer_count(&p), 1);
    // PPI has a single layer at height 0 and offset 0.
    EXPECT_EQ(product_layer_at(&p, 5000, &offset), 0);
    EXPECT_EQ(offset, 0);
}

// ---------------------------------------------------------------------------
// Task names.

namespace {

// Task names are fixed 12-character fields with no terminating null, so exactly 12 characters are
// compared.
std::string field(const char* f) { return std::string(f, 12); }

}  // namespace

TEST(ProductTypes, ExpandingTaskNames) {
    struct row {
        const char* name;  // 12 characters
        int count, position;
        const char* names[3];
    };
    // After the underscore, X or * expands to A, B and C, and a mix of A, B and C lists just those
    // letters in order, with position giving the underscore's index; an underscore at index 0, or
    // none, leaves the name whole with count 1 and position 0.
    const row rows[] = {
        {"SURV_X      ", 3, 4, {"SURV_A      ", "SURV_B      ", "SURV_C      "}},
        {"SURV_*      ", 3, 4, {"SURV_A      ", "SURV_B      ", "SURV_C      "}},
        {"SURV_AC     ", 2, 4, {"SURV_A      ", "SURV_C      ", "            "}},
        {"SURV_AB     ", 2, 4, {"SURV_A      ", "SURV_B      ", "            "}},
        {"SURV_BC     ", 2, 4, {"SURV_B      ", "SURV_C      ", "            "}},
        {"SURV_ABC    ", 3, 4, {"SURV_A      ", "SURV_B      ", "SURV_C      "}},
        {"SURV_B      ", 1, 4, {"SURV_B      ", "            ", "            "}},
        {"_X          ", 1, 0, {"_X          ", "            ", "            "}},
        {"_AB         ", 1, 0, {"_AB         ", "            ", "            "}},
        {"X_AB        ", 2, 1, {"X_A         ", "X_B         ", "            "}},
        {"_ABC        ", 1, 0, {"_ABC        ", "            ", "            "}},
        {"VOLUMESCAN_X", 3, 10, {"VOLUMESCAN_A", "VOLUMESCAN_B", "VOLUMESCAN_C"}},
        {"SURVEILLANCE", 1, 0, {"SURVEILLANCE", "            ", "            "}},
        {"            ", 1, 0, {"            ", "            ", "            "}},
    };
    for (const row& r : rows) {
        char names[3][TASK_NAME_LENGTH];
        // Filling with 'x' shows that entries past the count are overwritten with blanks.
        std::memset(names, 'x', sizeof names);
        int position = -1;
        EXPECT_EQ(expand_task_names(r.name, names, &position), r.count) << r.name;
        EXPECT_EQ(position, r.position) << r.name;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(field(names[i]), field(r.names[i])) << r.name << " name " << i;
    }
}

TEST(ProductTypes, MergingTaskNames) {
    struct row {
        const char* name;
        const char* other;
        const char* merged;
    };
    // The name's part from its underscore replaces the other name's suffix, so PPI_B with
    // VOLSCAN_A gives VOLSCAN_B; LONGVOLUME plus _ABC makes 14 characters, which are cut to 12.
    const row rows[] = {
        {"PPI_B       ", "VOLSCAN_A   ", "VOLSCAN_B   "},
        {"PPI         ", "VOLSCAN_A   ", "VOLSCAN_A   "},  // no suffix: the other name whole
        {"PPI_X       ", "VOLSCAN_A   ", "VOLSCAN_X   "},
        {"PPI_ABC     ", "LONGVOLUME_A", "LONGVOLUME_A"},  // cut to 12 characters
        {"PPI_AC      ", "A           ", "_AC         "},  // fewer than two characters: empty
        {"PPI_C       ", "            ", "_C          "},
    };
    for (const row& r : rows) {
        char name[TASK_NAME_LENGTH];
        std::memcpy(name, r.name, TASK_NAME_LENGTH);
        merge_task_name(name, r.other);
        EXPECT_EQ(field(name), field(r.merged)) << r.name << " + " << r.other;
    }
}
