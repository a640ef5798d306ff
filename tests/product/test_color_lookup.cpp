// Colour scales: boundaries and codes, 8-bit tables, 16-bit threshold
// lists, pixel mapping against a linear scan, legends and display types.
// Expected codes come from the coding rules written out here, not from the
// library's value_to_code.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/status.h"
#include "product/color_lookup.h"
#include "product/data_types.h"
#include "product/product_type_codes.h"

namespace {

// ------------------------------------------------------------------ helpers

struct report {
    // Class of the reported status.
    status_code code;
    // Low 16 bits of the count word passed to the callback.
    int32_t count;
    // Number of the first argument.
    int64_t word;
};
// Every message reported during a ColorTest, in order; SetUp clears it.
std::vector<report> g_reports;

// Records the code, the low half of count_word and args[0].number for the test to inspect.
int32_t capture(status_code code, int32_t count_word, const status_arg args[4]) {
    g_reports.push_back({code, count_word & 0xFFFF, args[0].number});
    return 1;
}

class ColorTest : public ::testing::Test {
protected:
    // Clearing before installing the callback means each test sees only its own reports.
    void SetUp() override {
        g_reports.clear();
        set_message_callback(capture);
    }
    // Removing the callback keeps capture from running after the fixture ends.
    void TearDown() override { set_message_callback(nullptr); }
};

// In the cases below a linear scale's boundaries come out as (start - step) / 10 and then step /
// 10 per level: dBZ start 50, step 50 gives 0, 5, 10, 15, 20, and Diverg start -20, step 10 gives
// -3, -2, -1, 0, 1. V and W scales with start 999 or step 0 follow other rules.
color_scale linear_scale(int32_t flags, int32_t start, int32_t step, int16_t count) {
    color_scale s{};
    s.flags = flags;
    s.start = start;
    s.step = step;
    s.color_count = count;
    return s;
}

// Explicit levels first, first + step, ... (as 16-bit codes).
color_scale explicit_scale(int32_t flags, int16_t count, int first, int step) {
    // Value-initialised, so start, step and any unset field are zero.
    color_scale s{};
    s.flags = flags | COLOR_SCALE_EXPLICIT_LEVELS;
    s.color_count = count;
    // The cast through uint16_t keeps codes above 32767 as their bit pattern, e.g. 33267 is stored
    // as -32269.
    for (int i = 0; i < 16; ++i) s.levels[i] = static_cast<int16_t>(static_cast<uint16_t>(first + step * i));
    return s;
}

// Colour map: lower halves 10 + level, upper halves 20 + level.
struct color_map {
    // Slots 0 to 15 are read as the lower-half colours and 16 to 31 as the upper-half colours; the
    // tables expect 20 + k, not 0x7F00 | (20 + k).
    int16_t c[COLOR_MAP_SIZE];
    color_map() {
        for (int k = 0; k < 16; ++k) {
            c[k] = static_cast<int16_t>(10 + k);
            c[16 + k] = static_cast<int16_t>(0x7F00 | (20 + k));  // only the low byte counts
        }
    }
};
// Colour expected outside the scale: codes below boundary 0, above the last one, and code 0.
constexpr uint8_t EMPTY = 0;
// Colour expected on the top code, 255 in a table and 0xFFFF in a 16-bit list.
constexpr uint8_t TOP = 99;

// Physical value of a code of the types used here, from the coding rules.
float rule_value(int type, uint32_t v, const value_calib* k) {
    // Without a calibration V and W decode to 0, which is why every boundary of the uncalibrated V
    // case lands on code 128 or 129.
    switch (type) {
        case DT_DBZ: return float(v / 2.0 - 32);
        case DT_DBZ2: return float((v - 32768.0) / 100);
        case DT_V: return k ? float((v - 128.0) * k->nyquist / 127) : 0.0f;
        case DT_VC: return float((v - 128.0) * 75 / 127);
        case DT_W: return k ? float(v * double(k->width_scale) / 256) : 0.0f;
    }
    ADD_FAILURE() << "no rule for type " << type;
    return 0;
}

// The smallest code of the type's range whose value reaches x - 0.0001
// (one past the range when none does).
int32_t rule_code(int type, double x, const value_calib* k) {
    // The 0.0001 slack lets a code whose float value falls a hair short of the boundary still
    // count; for dBZ boundary 5 the first code with v / 2 - 32 >= 4.9999 is 74.
    const float target = float(x - 0.0001);
    // Code 0 and the top code are left out of the search for V, Vc and W, whose range runs from 1
    // to 254.
    const int lo = (type == DT_DBZ || type == DT_DBZ2) ? 0 : 1;
    const int hi = type == DT_DBZ2 ? 65534 : 254;
    for (int c = lo; c <= hi; ++c)
        if (rule_value(type, uint32_t(c), k) >= target) return c;
    return hi + 1;
}

// ------------------------------------------------------- boundaries, codes

struct boundary_case {
    const char* name;
    int type;
    color_scale scale;
    bool calibrated;
    value_calib calib;
    // Boundary values expected in order, so a scale of n colours lists n + 1.
    std::vector<float> values;         // boundaries 0..values.size()-1
    std::vector<int32_t> codes;        // when given: the boundary codes
    // When set, each boundary and each midpoint between boundaries must land on the code rule_code
    // finds.
    bool codes_by_rule;                // boundary and midpoint codes against rule_code
};

TEST_F(ColorTest, BoundariesAndCodes) {
    // Two calibrations that differ only in their first field, giving the Nyquist-based ranges the
    // V and Vc cases expect (20 and 10, the latter tripled for Vc).
    const value_calib nyq20 = {20.0f, 8.0f, 5.3f, 0};
    const value_calib nyq10 = {10.0f, 8.0f, 5.3f, 0};
    std::vector<float> dbz_levels;
    // Explicit levels 31767 + 500 i decode as DBZ2 hundredths: -10.01 + 5 i, from -10.01 up to
    // 64.99.
    for (int i = 0; i < 16; ++i) dbz_levels.push_back(float((31767 + 500 * i - 32768.0) / 100));
    // A seventeenth boundary is checked to show the scale keeps going past level 15 by its last
    // step.
    dbz_levels.push_back(dbz_levels[15] + 5.0f);  // 16: one more step of 14 -> 15
    std::vector<int32_t> dbz2_codes, dbz_codes;
    for (int i = 0; i < 17; ++i) {
        dbz2_codes.push_back(31767 + 500 * i);
        // -10.01 dBZ is code 2 × 21.99 = 43.98, the first code reaching it is 44, and each 5 dBZ
        // adds 10 codes.
        dbz_codes.push_back(44 + 10 * i);  // 2 (x + 32) of -10.01 + 5i, rounded up
    }

    const boundary_case cases[] = {
        {"dBZ linear", DT_DBZ, linear_scale(0, 50, 50, 4), false, {}, {0, 5, 10, 15, 20}, {64, 74, 84, 94, 104},
         true},
        {"V, step 0, no calibration", DT_V, linear_scale(0, 0, 0, 4), false, {}, {-1, -0.5f, 0, 0.5f, 1},
         // without a calibration every V code decodes to 0: code 128, 129 above 0
         {128, 128, 128, 129, 129}, false},
        {"V, step -5, Nyquist 20", DT_V, linear_scale(0, 0, -5, 4), true, nyq20, {-20, -10, 0, 10, 20}, {}, true},
        {"Vc, step 0, Nyquist 10 times 3", DT_VC, linear_scale(0, 0, 0, 4), true, nyq10, {-30, -15, 0, 15, 30}, {},
         true},
        {"V, step 40, centred", DT_V, linear_scale(0, 999, 40, 4), true, nyq20, {-8, -4, 0, 4, 8}, {}, true},
        {"V, step 40, 5 colours", DT_V, linear_scale(0, 0, 40, 5), true, nyq20, {-10, -6, -2, 2, 6, 10}, {}, true},
        {"W", DT_W, linear_scale(0, 999, 20, 4), true, nyq20, {0, 2, 4, 6, 8}, {}, true},
        {"dBZ2 default explicit", DT_DBZ2, explicit_scale(0, 14, 31767, 500), false, {}, dbz_levels, dbz2_codes,
         true},
        {"dBZ through its twin", DT_DBZ, explicit_scale(0, 14, 31767, 500), false, {}, dbz_levels, dbz_codes, true},
    };
    // The batch call and the single-boundary call must agree, so either can be changed without the
    // other drifting.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const value_calib* calib = c.calibrated ? &c.calib : nullptr;
        color_boundaries b;
        color_scale_boundaries(c.type, &c.scale, calib, nullptr, &b);
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_FLOAT_EQ(b.values[i], c.values[i]) << "boundary " << i;
            EXPECT_EQ(color_scale_boundary(c.type, &c.scale, calib, int(i)), b.values[i]);
        }
        for (std::size_t i = 0; i < c.codes.size(); ++i) EXPECT_EQ(b.codes[i], c.codes[i]) << "code " << i;
        if (c.codes_by_rule) {
            const int levels = int(c.values.size()) - 1;
            for (int i = 0; i <= levels; ++i) EXPECT_EQ(b.codes[i], rule_code(c.type, b.values[i], calib)) << i;
            for (int i = 0; i < levels; ++i) {
                const double mid = (double(b.values[i]) + b.values[i + 1]) / 2;
                EXPECT_EQ(b.mid_codes[i], rule_code(c.type, mid, calib)) << "midpoint " << i;
            }
        }
    }
    // None of these scales is out of range, so nothing may be reported.
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(ColorTest, ExplicitLevelsAreUnsignedCodesAndGoOnPastTheLastLevel) {
    // 31767 + 500 i passes 32767 at level 2: as signed numbers the codes
    // would turn negative and decode near -655 dBZ.
    const color_scale s = explicit_scale(0, 14, 31767, 500);
    // On an 8-bit dBZ type, explicit levels are read in DBZ2 units while the basis keeps 8 bits;
    // VIL, already 16-bit, has no such twin and keeps its own type.
    const color_scale_basis basis = color_scale_params(DT_DBZ, &s, nullptr);
    EXPECT_TRUE(basis.explicit_levels);
    EXPECT_EQ(basis.value_type, DT_DBZ2);
    EXPECT_EQ(basis.bits, 8);
    EXPECT_EQ(color_scale_params(DT_DBZ2, &s, nullptr).value_type, DT_DBZ2);
    EXPECT_EQ(color_scale_params(DT_VIL, &s, nullptr).value_type, DT_VIL);  // 16-bit, no twin

    color_scale uneven = s;
    // 38000 is (38000 - 32768) / 100 = 52.32 dBZ and 39000 is 62.32, so the last step grows to 10.
    uneven.levels[14] = static_cast<int16_t>(38000);  // 52.32
    uneven.levels[15] = static_cast<int16_t>(39000);  // 62.32: step of 10
    // Boundary 16 extends the last step: 62.32 + 10 = 72.32.
    EXPECT_FLOAT_EQ(color_scale_boundary(DT_DBZ2, &uneven, nullptr, 15), 62.32f);
    EXPECT_FLOAT_EQ(color_scale_boundary(DT_DBZ2, &uneven, nullptr, 16), 72.32f);
    int32_t code, mid;
    const color_scale_basis basis2 = color_scale_params(DT_DBZ2, &uneven, nullptr);
    // The code one step past is 39000 + 1000 = 40000; its midpoint 40500 lies halfway to the
    // following boundary at 41000.
    color_scale_boundary_value(DT_DBZ2, &uneven, &basis2, nullptr, 16, &code, &mid);
    EXPECT_EQ(code, 40000);
    EXPECT_EQ(mid, 40500);  // halfway to the boundary after it
}

// ---------------------------------------------------------------- 8-bit tables

// "first-last:colour" for every run of equal colours.
std::string spans(const color_table& t) {
    std::string out;
    int first = 0;
    // Running to 256 flushes the last run; a run of one code prints as "first:colour".
    for (int code = 1; code <= 256; ++code) {
        if (code == 256 || t.colors[code] != t.colors[first]) {
            if (!out.empty()) out += ' ';
            out.append(std::to_string(first));
            if (code - 1 != first) out.append("-").append(std::to_string(code - 1));
            out.append(":").append(std::to_string(t.colors[first]));
            first = code;
        }
    }
    return out;
}

// Each level's lower half takes map colour 10 + level and its upper half 20 + level, e.g. codes 64
// to 68 are 10 and 69 to 73 are 20. An open bottom stretches level 0's lower colour down to code
// 1, an open top stretches the last upper colour up to 254; code 0 stays EMPTY.
TEST_F(ColorTest, EightBitTablesAsCodeSpans) {
    // dBZ 0, 5, 10, 15, 20 are codes 64, 74, 84, 94, 104; midpoints 69, 79, 89, 99.
    // Height 0, 1, 2, 3, 4 km are codes 1, 11, 21, 31, 41; midpoints 6, 16, 26.
    struct table_case {
        const char* name;
        int type;
        color_scale scale;
        const char* spans;
    } cases[] = {
        {"closed", DT_DBZ, linear_scale(0, 50, 50, 4),
         "0-63:0 64-68:10 69-73:20 74-78:11 79-83:21 84-88:12 89-93:22 94-98:13 99-103:23 104-254:0 255:99"},
        {"bottom open", DT_DBZ, linear_scale(COLOR_SCALE_BOTTOM_OPEN, 50, 50, 4),
         "0:0 1-68:10 69-73:20 74-78:11 79-83:21 84-88:12 89-93:22 94-98:13 99-103:23 104-254:0 255:99"},
        {"top open", DT_DBZ, linear_scale(COLOR_SCALE_TOP_OPEN, 50, 50, 4),
         "0-63:0 64-68:10 69-73:20 74-78:11 79-83:21 84-88:12 89-93:22 94-98:13 99-254:23 255:99"},
        {"both open", DT_DBZ, linear_scale(COLOR_SCALE_BOTTOM_OPEN | COLOR_SCALE_TOP_OPEN, 50, 50, 4),
         "0:0 1-68:10 69-73:20 74-78:11 79-83:21 84-88:12 89-93:22 94-98:13 99-254:23 255:99"},
        {"height", DT_HEIGHT, linear_scale(0, 10, 10, 4),
         "0:0 1-5:10 6-10:20 11-15:11 16-20:21 21-25:12 26-30:22 31-253:0 254:13 255:99"},
        {"height, top open", DT_HEIGHT, linear_scale(COLOR_SCALE_TOP_OPEN, 10, 10, 4),
         "0:0 1-5:10 6-10:20 11-15:11 16-20:21 21-25:12 26-253:22 254:13 255:99"},
    };
    const color_map map;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        color_lookup lookup;
        // Filling with 0xEE makes any table entry the build leaves unwritten show up in the spans.
        std::memset(&lookup, 0xEE, sizeof lookup);
        legend_entry legend[LEGEND_LEVELS];
        build_color_lookup(c.type, &c.scale, map.c, EMPTY, TOP, &lookup, nullptr, legend);
        EXPECT_EQ(spans(lookup.table), c.spans);
        if (c.type == DT_HEIGHT) {
            for (const auto& l : legend[3].labels) EXPECT_STREQ(l, "???");
            EXPECT_STREQ(legend[2].labels[4], (c.scale.flags & COLOR_SCALE_TOP_OPEN) ? "---" : "3");
        }
    }
    EXPECT_TRUE(g_reports.empty());
}

// Boundary codes run 100, 120, ... and midpoints 110, 130, ..., so the ninth level starts past
// 255.
TEST_F(ColorTest, TableWithCodesOver255IsReportedAndLeftEmpty) {
    color_boundaries b{};
    for (int i = 0; i < 17; ++i) {
        b.codes[i] = 100 + 20 * i;
        b.mid_codes[i] = 110 + 20 * i;
    }
    const color_map map;
    color_table table;
    std::memset(&table, 0xEE, sizeof table);
    // Levels 0..6 end at code 240: in range.
    EXPECT_EQ(fill_color_table(&table, &b, 0, 7, false, map.c, 7, TOP), STATUS_OK);
    EXPECT_TRUE(g_reports.empty());
    // Level 7 starts at 240 and its midpoint is 250; level 8 would start at 260.
    EXPECT_EQ(fill_color_table(&table, &b, 0, 8, false, map.c, 7, TOP), STATUS_OK);
    // The level's start and midpoint are checked but not the end it shares with the next level, so
    // 8 colours pass and 9 fail; the failing table is left wholly empty colour.
    EXPECT_EQ(fill_color_table(&table, &b, 0, 9, false, map.c, 7, TOP), ST_COLOR_CODE_RANGE);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].code, ST_COLOR_CODE_RANGE);
    EXPECT_EQ(spans(table), "0-255:7");
    // A height scale leaves its last level out, so 9 colours check 8 levels.
    EXPECT_EQ(fill_color_table(&table, &b, 0, 9, true, map.c, 7, TOP), STATUS_OK);
    // A midpoint past 255 fails the same way, even with every start in range.
    b.mid_codes[3] = 256;
    EXPECT_EQ(fill_color_table(&table, &b, 0, 4, false, map.c, 7, TOP), ST_COLOR_CODE_RANGE);
    EXPECT_EQ(spans(table), "0-255:7");
}

// --------------------------------------------------------------- 16-bit lists

struct list_entry {
    uint16_t threshold;
    uint8_t color;
    // Lets whole lists be compared with EXPECT_EQ.
    bool operator==(const list_entry&) const = default;
};
std::vector<list_entry> entries(const color_list16& l) {
    std::vector<list_entry> out;
    // Only the first count entries are collected.
    for (int i = 0; i < l.count; ++i) out.push_back({l.thresholds[i], l.colors[i]});
    return out;
}
// Prints the colour as a number rather than a character in gtest's failure messages.
void PrintTo(const list_entry& e, std::ostream* os) { *os << e.threshold << ":" << int(e.color); }

// Eleven entries are expected for four levels: threshold 1 for the area below the scale, a
// boundary and a midpoint per level, the top boundary, and 0xFFFF for TOP. Code 0 falls below
// threshold 1 and takes the below colour.
TEST_F(ColorTest, SixteenBitListHoldsTwoPerLevelAndTheEnds) {
    // dBZ2 0, 5, 10, 15, 20 dBZ: codes 32768 + 500 i; midpoints 250 above.
    const color_map map;
    struct list_case {
        const char* name;
        int32_t flags;
        uint8_t first, top_of_scale;
    } cases[] = {
        {"closed", 0, EMPTY, EMPTY},
        {"open", COLOR_SCALE_BOTTOM_OPEN | COLOR_SCALE_TOP_OPEN, 10, 23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With open ends the entry at 1 takes level 0's lower colour and the top boundary keeps
        // the last upper colour, 23.
        const color_scale s = linear_scale(c.flags, 50, 50, 4);
        color_lookup lookup;
        build_color_lookup(DT_DBZ2, &s, map.c, EMPTY, TOP, &lookup, nullptr, nullptr);
        EXPECT_EQ(lookup.list16.count, 2 * 4 + 3);
        EXPECT_EQ(lookup.list16.below, EMPTY);
        const std::vector<list_entry> want = {{1, c.first},      {32768, 10},          {33018, 20}, {33268, 11},
                                              {33518, 21},      {33768, 12},          {34018, 22}, {34268, 13},
                                              {34518, 23},      {34768, c.top_of_scale}, {0xFFFF, TOP}};
        EXPECT_EQ(entries(lookup.list16), want);
    }
}

TEST_F(ColorTest, SignedListAscendsAsUnsignedNumbers) {
    // Diverg codes are thousandths in two's complement.  Scale: one unit per
    // level, boundary 0 at start - 1.
    const color_map map;
    const int32_t open = COLOR_SCALE_BOTTOM_OPEN | COLOR_SCALE_TOP_OPEN;
    // 16-bit two's complement of a negative number of thousandths, e.g. neg(-3000) is 65536 - 3000
    // = 62536.
    auto neg = [](int v) { return uint16_t(v & 0xFFFF); };
    struct signed_case {
        const char* name;
        int type;
        color_scale scale;
        uint8_t below;
        // Expected list after code 0 is dropped: positive codes come first because they sort lower
        // as unsigned numbers.
        std::vector<list_entry> list;
    } cases[] = {
        {"spanning zero", DT_DIVERG, linear_scale(open, -20, 10, 4), 13,  // -3 -2.5 ... 0 0.5 1
         {{500, 23},
          {1000, 23},
          {0x7FFF, EMPTY},
          {0x8000, 10},
          {neg(-3000), 10},
          {neg(-2500), 20},
          {neg(-2000), 11},
          {neg(-1500), 21},
          {neg(-1000), 12},
          {neg(-500), 22}}},  // the segment at code 0 is the below colour
        {"all positive", DT_DIVERG, linear_scale(0, 20, 10, 2), EMPTY,  // 1 1.5 2 2.5 3
         {{1000, 10}, {1500, 20}, {2000, 11}, {2500, 21}, {3000, EMPTY}, {0x7FFF, EMPTY}, {0x8000, EMPTY}}},
        {"all negative", DT_DEFORM, linear_scale(open, -60, 10, 2), 21,  // -7 -6.5 -6 -5.5 -5
         {{0x7FFF, EMPTY},
          {0x8000, 10},
          {neg(-7000), 10},
          {neg(-6500), 20},
          {neg(-6000), 11},
          {neg(-5500), 21},
          {neg(-5000), 21}}},
        {"Vert_V in hundredths", DT_VERT_V, linear_scale(0, -5, 10, 2), 21,  // -1.5 -1 -0.5 0 0.5
         {{50, EMPTY}, {0x7FFF, EMPTY}, {0x8000, EMPTY}, {neg(-150), 10}, {neg(-100), 20}, {neg(-50), 11},
          {neg(-0), 21}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "neg(-0)" is code 0, which is never listed.
        c.list.erase(std::remove_if(c.list.begin(), c.list.end(), [](const list_entry& e) { return e.threshold == 0; }),
                     c.list.end());
        color_lookup lookup;
        build_color_lookup(c.type, &c.scale, map.c, EMPTY, TOP, &lookup, nullptr, nullptr);
        EXPECT_EQ(lookup.list16.below, c.below);
        EXPECT_EQ(entries(lookup.list16), c.list);
        // Thresholds must rise strictly as unsigned numbers for the search to find the right one.
        for (int i = 1; i < lookup.list16.count; ++i)
            EXPECT_LT(lookup.list16.thresholds[i - 1], lookup.list16.thresholds[i]);
    }
    // Pixels of the scale spanning zero.
    color_lookup lookup;
    build_color_lookup(DT_DIVERG, &cases[0].scale, map.c, EMPTY, TOP, &lookup, nullptr, nullptr);
    // Codes 0 and 499 lie below the first threshold and take below (13); 500 and 2000 fall in the
    // open top (23); 0x8000 and neg(-3001) fall in the open bottom (10); neg(-1) and neg(-500) sit
    // in level 2's upper half (22).
    const uint16_t row[] = {0, 499, 500, 2000, 0x7FFF, 0x8000, neg(-3001), neg(-3000), neg(-1), neg(-500)};
    uint8_t out[10];
    ASSERT_EQ(map_pixels_bytes(row, 10, &lookup, 16, out), STATUS_OK);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 10), (std::vector<uint8_t>{13, 13, 23, 23, EMPTY, 10, 10, 10, 22, 22}));
}

TEST_F(ColorTest, ColourCountsOutsideTheRangeAreReportedAndHeld) {
    const color_map map;
    struct count_case {
        int16_t given;
        int taken;
        bool reported;
    } cases[] = {{1, 2, true}, {0, 2, true}, {20, 16, true}, {-3, 16, true}, {16, 16, false}, {2, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        g_reports.clear();
        const color_scale s = linear_scale(0, 50, 50, c.given);
        color_lookup lookup;
        build_color_lookup(DT_DBZ2, &s, map.c, EMPTY, TOP, &lookup, nullptr, nullptr);
        // The list length follows the held count: 2 × taken + 3.
        EXPECT_EQ(lookup.list16.count, 2 * c.taken + 3);
        ASSERT_EQ(g_reports.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(g_reports[0].code, ST_COLOR_COUNT);
        }
        EXPECT_EQ(color_count_in_range(c.given), c.taken);
    }
}

// ------------------------------------------------------------- pixel mapping

// The colour of a code by a linear scan of the list.
template <typename Code, typename List>
uint8_t scan_color(Code code, const List& l) {
    // Reference search: negative counts use no entry, counts over 256 use 256, and the last
    // threshold not above the code sets the colour.
    const int n = std::min(l.count, 256);
    uint8_t color = l.below;
    for (int i = 0; i < n; ++i)
        if (code >= Code(l.thresholds[i])) color = l.colors[i];
    return color;
}

TEST_F(ColorTest, SixteenBitSearchMatchesALinearScanForEveryCountAndCode) {
    std::mt19937 rng(1234);
    std::vector<uint16_t> all(65536);
    for (int i = 0; i < 65536; ++i) all[std::size_t(i)] = uint16_t(i);
    std::vector<uint8_t> got(65536), want(65536);
    std::vector<int32_t> counts;
    // Covers negative, empty, every size up to 256, and an oversized count.
    for (int n = -2; n <= 256; ++n) counts.push_back(n);
    counts.push_back(1000);  // held at 256
    for (int32_t n : counts) {
        color_lookup lookup;
        color_list16& l = lookup.list16;
        l.count = n;
        const int used = std::clamp(n, 0, 256);
        for (int i = 0; i < 256; ++i) l.thresholds[i] = uint16_t(rng());
        // Only the entries in use are sorted, as a real list would be.
        std::sort(l.thresholds, l.thresholds + used);
        // Entries past the count would attract any probe that reads them.
        for (int i = used; i < 256; ++i) l.thresholds[i] = 0;
        for (auto& c : l.colors) c = uint8_t(rng());
        l.below = uint8_t(rng());
        for (int i = 0; i < 65536; ++i) want[std::size_t(i)] = scan_color(uint16_t(i), l);
        // Short rows are searched pixel by pixel, a whole image goes through
        // a table made by the same search; rows after it reuse the table.
        for (int row : {50, 65536, 1000}) {
            // 0xEE marks pixels the mapping never wrote.
            std::fill(got.begin(), got.end(), 0xEE);
            for (int start = 0; start < 65536; start += row) {
                const int len = std::min(row, 65536 - start);
                ASSERT_EQ(map_pixels_bytes(all.data() + start, len, &lookup, 16, got.data() + start), STATUS_OK);
            }
            // Every row length must agree with the reference, including the row that follows the
            // whole image.
            ASSERT_EQ(got, want) << "count " << n << ", rows of " << row;
        }
    }
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(ColorTest, ThirtyTwoBitSearchMatchesALinearScan) {
    std::mt19937 rng(99);
    for (int n = 0; n <= 256; ++n) {
        color_lookup lookup;
        color_list32& l = lookup.list32;
        l.count = n;
        for (int i = 0; i < 256; ++i) l.thresholds[i] = int32_t(rng());
        std::sort(l.thresholds, l.thresholds + n);
        // Unused entries are set to the lowest code so any probe that reads them sees a threshold
        // every code passes.
        for (int i = n; i < 256; ++i) l.thresholds[i] = INT32_MIN;
        for (auto& c : l.colors) c = uint8_t(rng());
        l.below = uint8_t(rng());
        // The extremes, each threshold with its neighbours, and random codes exercise every edge
        // of the search.
        std::vector<int32_t> codes = {INT32_MIN, INT32_MAX, 0, -1};
        for (int i = 0; i < n; ++i)
            for (int d : {-1, 0, 1}) codes.push_back(int32_t(int64_t(l.thresholds[i]) + d));  // may wrap: fine
        for (int i = 0; i < 2000; ++i) codes.push_back(int32_t(rng()));
        std::vector<uint8_t> got(codes.size());
        ASSERT_EQ(map_pixels_bytes(codes.data(), int32_t(codes.size()), &lookup, 32, got.data()), STATUS_OK);
        for (std::size_t i = 0; i < codes.size(); ++i)
            ASSERT_EQ(got[i], scan_color(codes[i], l)) << "count " << n << " code " << codes[i];
    }
}

TEST_F(ColorTest, CodeOnAThresholdTakesItsColour) {
    color_lookup lookup;
    lookup.list16.count = 3;
    const uint16_t thresholds[] = {10, 20, 30};
    std::copy(thresholds, thresholds + 3, lookup.list16.thresholds);
    lookup.list16.below = 1;
    lookup.list16.colors[0] = 2;
    lookup.list16.colors[1] = 3;
    lookup.list16.colors[2] = 4;
    // A code equal to a threshold takes that threshold's colour; 0 lies below 10 and takes below,
    // and 0xFFFF takes the last colour.
    const uint16_t row[] = {9, 10, 19, 20, 29, 30, 0xFFFF, 0};
    uint8_t out[8];
    map_pixels_bytes(row, 8, &lookup, 16, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{1, 2, 2, 3, 3, 4, 4, 1}));
}

TEST_F(ColorTest, ListChangedBetweenImagesIsFollowed) {
    color_lookup lookup{};
    lookup.list16.count = 2;
    lookup.list16.thresholds[0] = 100;
    lookup.list16.thresholds[1] = 200;
    lookup.list16.below = 1;
    lookup.list16.colors[0] = 2;
    lookup.list16.colors[1] = 3;
    std::vector<uint16_t> image(100000, 150);
    image[0] = 250;
    std::vector<uint8_t> out(image.size());
    // A first image of 100000 pixels maps 250 to 3 and 150 to 2.
    map_pixels_bytes(image.data(), int32_t(image.size()), &lookup, 16, out.data());
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 2);
    // Each change must be seen on the next image: colours[0] = 9 gives 150 colour 9; threshold 140
    // moves 150 into colour 3; threshold 160 puts 150 below (9); count 1 drops 200, so 250 takes
    // colour 2.
    for (auto change : {0, 1, 2, 3}) {
        color_lookup changed = lookup;
        if (change == 0) changed.list16.colors[0] = 9;
        if (change == 1) changed.list16.thresholds[1] = 140;
        if (change == 2) changed.list16.below = 9, changed.list16.thresholds[0] = 160;
        if (change == 3) changed.list16.count = 1;
        map_pixels_bytes(image.data(), int32_t(image.size()), &changed, 16, out.data());
        EXPECT_EQ(out[1], (std::array<int, 4>{9, 3, 9, 2}[std::size_t(change)])) << change;
        EXPECT_EQ(out[0], (std::array<int, 4>{3, 3, 3, 2}[std::size_t(change)])) << change;
    }
}

TEST_F(ColorTest, OtherPixelWidthsAreReportedAndWriteNothing) {
    color_lookup lookup{};
    const uint8_t row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t out[8];
    // The 0xAB fill shows that rejected calls write nothing.
    std::memset(out, 0xAB, sizeof out);
    EXPECT_EQ(map_pixels_bytes(row, 4, &lookup, 12, out), ST_COLOR_PIXEL_WIDTH);
    EXPECT_EQ(map_pixels_nibbles(row, 2, &lookup, 32, out), ST_COLOR_PIXEL_WIDTH);
    EXPECT_EQ(map_pixels_nibbles(row, 2, &lookup, 4, out), ST_COLOR_PIXEL_WIDTH);
    for (uint8_t b : out) EXPECT_EQ(b, 0xAB);
    // Each rejection reports once, with a count of 1 and the rejected width as its argument.
    ASSERT_EQ(g_reports.size(), 3u);
    const int widths[] = {12, 32, 4};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_reports[std::size_t(i)].code, ST_COLOR_PIXEL_WIDTH);
        EXPECT_EQ(g_reports[std::size_t(i)].count, 1);
        EXPECT_EQ(g_reports[std::size_t(i)].word, widths[i]);
    }
}

TEST_F(ColorTest, NibblesPutTheFirstPixelLow) {
    color_lookup table;
    // The table maps each 8-bit code to its low four bits.
    for (int i = 0; i < 256; ++i) table.table.colors[i] = uint8_t(i % 16);
    const uint8_t row8[] = {1, 2, 3, 4, 0x1F, 0x2E};
    uint8_t out[3];
    EXPECT_EQ(map_pixels_nibbles(row8, 3, &table, 8, out), STATUS_OK);
    // Pixels 1 and 2 pack as 0x21, 3 and 4 as 0x43, and 0x1F and 0x2E (colours 15 and 14) as 0xEF:
    // the first pixel in the low nibble.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0x21, 0x43, 0xEF}));

    color_lookup list;
    list.list16.count = 2;
    list.list16.thresholds[0] = 100;
    list.list16.thresholds[1] = 1000;
    list.list16.below = 5;
    list.list16.colors[0] = 6;
    list.list16.colors[1] = 7;
    const uint16_t row16[] = {1000, 50, 100, 999};
    // 1000 maps to 7 and 50 to 5, giving 0x57; 100 and 999 both map to 6, giving 0x66.
    EXPECT_EQ(map_pixels_nibbles(row16, 2, &list, 16, out), STATUS_OK);
    EXPECT_EQ(out[0], 0x57);
    EXPECT_EQ(out[1], 0x66);
}

// ------------------------------------------------------------------- legends

using labels = std::array<std::string, 5>;
struct legend_case {
    const char* name;
    int type;
    color_scale scale;
    // Five labels per level: the lower boundary, three quarter points and the upper boundary, e.g.
    // "0", "1.2", "2.5", "3.8", "5".
    std::vector<labels> entries;  // from entry 0
    // Marks the cases also run under a decimal-comma locale.
    bool decimal;
};

std::vector<legend_case> legend_cases() {
    const int32_t bottom = COLOR_SCALE_BOTTOM_OPEN, top = COLOR_SCALE_TOP_OPEN;
    return {
        // Integer style: every label ends in 0, so whole numbers.
        {"dBZ whole",
         DT_DBZ,
         linear_scale(0, 50, 50, 4),
         {{"0", "1.2", "2.5", "3.8", "5"},
          {"5", "6.2", "7.5", "8.8", "10"},
          {"10", "11.2", "12.5", "13.8", "15"},
          {"15", "16.2", "17.5", "18.8", "20"},
          {"????", "????", "????", "????", "????"}},
         false},
        // Labels ending in 5, all short: one decimal kept.
        {"dBZ halves",
         DT_DBZ,
         linear_scale(0, 75, 25, 2),
         {{"5.0", "5.62", "6.25", "6.88", "7.5"}, {"7.5", "8.12", "8.75", "9.38", "10.0"}},
         false},
        // Long labels, no short one ending in 1..9: whole numbers.
        {"dBZ long labels rounded",
         DT_DBZ,
         linear_scale(0, -100, 205, 2),
         {{"-30", "-25.4", "-20.2", "-15.1", "-10"}, {"-10", "-4.9", "0.2", "5.4", "11"}},
         false},
        // Long labels and a short "-5.5": whole numbers from 10 up only.
        {"dBZ large whole",
         DT_DBZ,
         linear_scale(0, -105, 25, 4),
         {{"-13", "-12.4", "-11.8", "-11.1", "-10"},
          {"-10", "-9.88", "-9.25", "-8.62", "-8.0"},
          {"-8.0", "-7.38", "-6.75", "-6.12", "-5.5"},
          {"-5.5", "-4.88", "-4.25", "-3.62", "-3.0"}},
         false},
        // Decimal style, one decimal needed, tenths suffice.
        {"R tenths",
         DT_R,
         linear_scale(0, 5, 5, 4),
         {{"0.0", "0.12", "0.25", "0.38", "0.5"},
          {"0.5", "0.62", "0.75", "0.88", "1.0"},
          {"1.0", "1.12", "1.25", "1.38", "1.5"},
          {"1.5", "1.62", "1.75", "1.88", "2.0"}},
         true},
        // Decimal style, wholes suffice.
        {"Rain wholes",
         DT_RAIN,
         linear_scale(0, 10, 10, 4),
         {{"0", "0.25", "0.50", "0.75", "1"},
          {"1", "1.2", "1.5", "1.8", "2"},
          {"2", "2.2", "2.5", "2.8", "3"},
          {"3", "3.2", "3.5", "3.8", "4"}},
         true},
        // Decimal style, hundredths needed (VIL codes are thousandths + 1).
        {"VIL hundredths",
         DT_VIL,
         explicit_scale(0, 4, 1, 250),
         {{"0.00", "0.062", "0.125", "0.188", "0.25"},
          {"0.25", "0.312", "0.375", "0.438", "0.50"},
          {"0.50", "0.562", "0.625", "0.688", "0.75"},
          {"0.75", "0.812", "0.875", "0.938", "1"}},
         true},
        // Decimal style, wholes and tenths suffice.
        {"SQI wholes and tenths",
         DT_SQI,
         linear_scale(0, 5, 5, 2),
         {{"0.0", "0.12", "0.25", "0.38", "0.5"}, {"0.5", "0.62", "0.75", "0.88", "1"}},
         true},
        // Open ends.
        {"dBZ open",
         DT_DBZ,
         linear_scale(bottom | top, 50, 50, 4),
         {{"---", "1.2", "<5", "3.8", "<5"},
          {"5", "6.2", "7.5", "8.8", "10"},
          {"10", "11.2", "12.5", "13.8", "15"},
          {">15", "16.2", ">15", "18.8", "---"}},
         false},
        // KDP2 in hundredths from 32768: -0.5 -0.25 0 0.25 0.5.
        {"KDP2 open bottom, <-.25",
         DT_KDP2,
         explicit_scale(bottom, 4, 32718, 25),
         {{"---", "-0.438", "<-.25", "-0.312", "<-.25"},
          {"-0.25", "-0.188", "-0.125", "-0.062", "0.00"},
          {"0.00", "0.062", "0.125", "0.188", "0.25"},
          {"0.25", "0.312", "0.375", "0.438", "0.50"}},
         true},
    };
}

void expect_legend(const legend_case& c) {
    legend_entry legend[LEGEND_LEVELS];
    // 0xEE shows any label left unwritten.
    std::memset(legend, 0xEE, sizeof legend);
    color_scale_boundaries(c.type, &c.scale, nullptr, legend, nullptr);
    for (std::size_t i = 0; i < c.entries.size(); ++i)
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(legend[i].labels[j], c.entries[i][std::size_t(j)]) << "entry " << i << " label " << j;
    for (int i = color_count_in_range(c.scale.color_count); i < LEGEND_LEVELS; ++i)
        for (const auto& l : legend[i].labels) EXPECT_STREQ(l, "????") << "entry " << i;
}

TEST_F(ColorTest, LegendLabels) {
    for (const auto& c : legend_cases()) {
        SCOPED_TRACE(c.name);
        expect_legend(c);
    }
}

TEST_F(ColorTest, DecimalLabelsAreTheSameUnderADecimalCommaLocale) {
    // German number formatting would print a comma, so the decimal cases show whether labels are
    // built independently of the locale.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup.sh installs the locale";
    for (const auto& c : legend_cases()) {
        if (!c.decimal) continue;
        SCOPED_TRACE(c.name);
        expect_legend(c);
    }
    // Restores the C locale so later tests format numbers as before; a failed ASSERT above leaves
    // it unchanged.
    std::setlocale(LC_ALL, "C");
}

TEST_F(ColorTest, LegendHoldsTheBoundaries) {
    legend_entry legend[LEGEND_LEVELS];
    const color_scale s = linear_scale(0, 50, 50, 4);
    color_scale_boundaries(DT_DBZ, &s, nullptr, legend, nullptr);
    // Every legend entry holds its boundaries, including those past the four colours: 5 i and 5 (i
    // + 1).
    for (int i = 0; i < LEGEND_LEVELS; ++i) {
        EXPECT_FLOAT_EQ(legend[i].lower, 5.0f * i);
        EXPECT_FLOAT_EQ(legend[i].upper, 5.0f * (i + 1));
    }
}

TEST_F(ColorTest, LabelsAreCutToTheirField) {
    // Rain code 0xFFFF is 4294967.295 mm: ">4294967" does not fit.
    color_scale s = explicit_scale(COLOR_SCALE_TOP_OPEN, 2, 1000, 0);
    s.levels[1] = -1;
    legend_entry legend[LEGEND_LEVELS];
    color_scale_boundaries(DT_RAIN, &s, nullptr, legend, nullptr);
    // The open-top entry's lower label is cut to the field, and its upper label reads "---".
    EXPECT_STREQ(legend[1].labels[0], ">429496");
    EXPECT_STREQ(legend[1].labels[4], "---");
    // Boundaries beyond int32 print as the int32 limit, cut.
    const color_scale huge = linear_scale(0, 0, INT32_MAX, 16);
    color_scale_boundaries(DT_DBZ, &huge, nullptr, legend, nullptr);
    EXPECT_STREQ(legend[15].labels[4], "2147483");
    const color_scale low = linear_scale(0, INT32_MIN, 1, 16);
    color_scale_boundaries(DT_DBZ, &low, nullptr, legend, nullptr);
    EXPECT_STREQ(legend[0].labels[0], "-214748");
}

// Random scales for every type, including -1 and DT_COUNT, must leave every label terminated
// within LEGEND_LABEL_SIZE and the 64 guard bytes after the legend untouched.
TEST_F(ColorTest, RandomLevelsOfEveryTypeStayInsideTheLabelFields) {
    std::mt19937 rng(7);
    const value_calib calib = {26.5f, 13.25f, 5.3f, 0};
    struct guarded {
        legend_entry legend[LEGEND_LEVELS];
        unsigned char guard[64];
    };
    for (int type = -1; type <= DT_COUNT; ++type) {
        for (int round = 0; round < 50; ++round) {
            color_scale s{};
            // rng() % 4 picks zero to three times the top-open flag, so the flag word varies.
            s.flags = COLOR_SCALE_EXPLICIT_LEVELS | int32_t(rng() % 4) * COLOR_SCALE_TOP_OPEN;
            s.color_count = int16_t(2 + rng() % 15);
            for (auto& l : s.levels) l = int16_t(rng());
            // Every fifth round swaps in a linear scale with random start and step.
            if (round % 5 == 0) {  // linear scales with any start and step
                s.flags &= ~COLOR_SCALE_EXPLICIT_LEVELS;
                s.start = int32_t(rng());
                s.step = int32_t(rng());
            }
            guarded g;
            std::memset(&g, 0xEE, sizeof g);
            color_scale_boundaries(type, &s, round % 2 ? &calib : nullptr, g.legend, nullptr);
            for (const auto& e : g.legend)
                for (const auto& l : e.labels) ASSERT_NE(std::memchr(l, 0, LEGEND_LABEL_SIZE), nullptr);
            for (unsigned char b : g.guard) ASSERT_EQ(b, 0xEE);
        }
    }
}

// --------------------------------------------------------------- display type

TEST_F(ColorTest, DisplayTypeAndFirstDisplayableProduct) {
    // For a CAPPI the display type is the product's own data type.
    product_configuration config{};
    display_settings settings{};
    config.product_type = PT_CAPPI;
    config.data_type = DT_DBZ;
    EXPECT_EQ(product_display_type(&config, &settings), DT_DBZ);
    config.product_type = PT_VVP;
    const struct {
        uint8_t flags;
        uint32_t selection;
        int type;
    } vvp[] = {{0, 0x10, 0},          {1, 0x10, DT_VERT_V}, {1, 0x40, DT_DIVERG}, {1, 0x200, DT_DBZ2},
               {1, 0x8000, DT_DBZ2}, {1, 0x800, DT_DEFORM}, {1, 0x50, 0},        {3, 0x40, DT_DIVERG}};
    for (const auto& v : vvp) {
        settings.flags = v.flags;
        settings.selection = v.selection;
        EXPECT_EQ(product_display_type(&config, &settings), v.type) << v.selection;
    }

    // Zeroing makes every header unused until set below.
    auto products = std::make_unique<display_products>();
    std::memset(products.get(), 0, sizeof *products);
    auto set = [&](int i, int product_type, int data_type) {
        products->headers[i].config.product_type = uint16_t(product_type);
        products->headers[i].config.data_type = uint16_t(data_type);
    };
    set(0, PT_PPI, DT_DBZ);
    set(1, PT_PPI, DT_V);
    // The first header with a data type is picked; a DT_NULL type makes the search move on.
    EXPECT_EQ(first_displayable_product(products.get()), &products->headers[0]);
    set(0, PT_PPI, DT_NULL);
    EXPECT_EQ(first_displayable_product(products.get()), &products->headers[1]);
    set(1, 0, DT_V);  // unused header
    set(2, PT_RAIN1, DT_NULL);
    set(3, PT_VVP, DT_DBZ);
    // Header 1 has no product type, header 2's type is DT_NULL, and header 3's VVP has no display
    // type with zeroed settings, so none qualifies and the first header comes back.
    EXPECT_EQ(first_displayable_product(products.get()), &products->headers[0]);
    // Flags 1 with selection 0x40 give the VVP the Diverg display type, as in the table above, so
    // header 3 becomes the first displayable one.
    products->settings = {1, {}, 0x40};
    EXPECT_EQ(first_displayable_product(products.get()), &products->headers[3]);
}

}  // namespace
