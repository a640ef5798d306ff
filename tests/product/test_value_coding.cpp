// Value coding of the data types: every code of every type against rules
// written out here independently of the library's own tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "product/data_types.h"
#include "product/product_records.h"
#include "product/value_coding.h"

namespace {

// Linear membership test of t in the list; an empty list gives false.
bool one_of(int t, std::initializer_list<int> list) {
    for (int x : list)
        if (x == t) return true;
    return false;
}

// Width of each type as the tester reads it.
int expected_bits(int t) {
    // The listed types are 16-bit and every other number, including negatives and numbers past the
    // table, counts as 8 bits, which WidthsAndTwins requires of data_type_bits outside 0 to 53.
    return one_of(t, {8,  9,  10, 11, 12, 13, 15, 20, 21, 22, 23, 24, 26, 28, 30, 33, 36,
                      37, 40, 41, 42, 43, 44, 45, 47, 49, 51, 53})
               ? 16
               : 8;
}

// Reads a 16-bit accumulation code as a 4-bit exponent e in the top bits and a 12-bit mantissa m:
// 0x1000 gives 4096, 0x2000 gives 8192, and 0x38CE gives (4096 + 2254) << 2 = 25400.
uint32_t accum(uint16_t c) {
    // The formula would give (4096 + 4095) << 14 = 0x07FFC000 here, so the all-ones code is taken
    // out first and maps to the all-ones accumulation.
    if (c == 0xFFFF) return 0xFFFFFFFFu;
    uint32_t e = c >> 12, m = c & 0xFFF;
    // With exponent 0 the mantissa is the value itself, so codes 0 to 0x0FFF decode to 0 to 4095
    // and the next exponent continues at 4096 with steps of 1.
    return e == 0 ? m : (0x1000u + m) << (e - 1);
}

// The decode rule of every type, from the type's family description.
float expected_value(int t, uint32_t v, const value_calib* k) {
    // The inch divisor is used only by types 13 and 37 and only when the calibration carries bit
    // 0x1000, the flag word passed to make_value_calib in the first test.
    const double inch = (k && (k->flags & 0x1000)) ? 25.4 : 1.0;
    // Code 0 decodes to -32 and code 254 to 95, so these types span -32 to 95.5 in half steps.
    if (one_of(t, {1, 2, 7})) return float(v / 2.0 - 32);
    // Types 3 and 4 scale by the calibration and decode to 0 without one; with a Nyquist of 26.5,
    // code 255 gives exactly 26.5 and code 128 gives 0.
    if (t == 3) return k ? float((v - 128.0) * k->nyquist / 127) : 0.0f;
    if (t == 4) return k ? float(v * double(k->width_scale) / 256) : 0.0f;
    if (t == 5) return float((v - 128.0) / 16);
    if (one_of(t, {8, 9, 10, 12, 15, 21, 22, 26, 28})) return float((v - 32768.0) / 100);
    if (t == 11) return float(v / 100.0);
    // The minus one runs on the unsigned accumulation, so code 1 decodes to 0 and code 0 wraps to
    // 4294967295, that is 429496.7295 before the inch divisor.
    if (t == 13) return float(uint32_t(accum(uint16_t(v)) - 1u) / 10000.0 / inch);
    if (t == 14) {
        if (!k || k->wavelength == 0 || v == 128) return 0.0f;
        // Code 128 is zero, codes above it grow from 0.25 at 129 to 0.25 × 600 at 255, and codes
        // below mirror them negatively down to code 1.
        float p = v < 128 ? float(-0.25 * std::pow(600.0, (127.0 - v) / 126))
                          : float(0.25 * std::pow(600.0, (v - 129.0) / 126));
        // The result is divided by the wavelength, so a null calibration or a zero wavelength
        // returns 0 before this step.
        return float(double(p) / k->wavelength);
    }
    // Code 1 is 0 degrees and code 255 is 180; code 0 falls one step below 0.
    if (one_of(t, {16, 50, 52})) return float((v - 1.0) * 180 / 254);
    if (t == 17) return float((v - 128.0) * 75 / 127);
    // The square is linear in the code: code 1 gives 0 and code 254 gives 1, while code 0 is held
    // at 0.
    if (one_of(t, {18, 19, 46, 48})) return v == 0 ? 0.0f : float(std::sqrt((v - 1.0) / 253));
    // Code 0 is held at 0, code 1 also gives 0, and code 65534 gives 1.
    if (one_of(t, {20, 23, 47, 49})) return v == 0 ? 0.0f : float((v - 1.0) / 65533);
    if (one_of(t, {24, 51, 53})) return float((v - 1.0) * 360 / 65534);
    if (one_of(t, {25, 27})) return float(v / 5.0 - 45.2);
    if (one_of(t, {29, 30, 38, 39})) return float(v);
    if (t == 32) return float(v / 10.0 - 0.1);
    if (t == 33) return float((v - 1.0) / 1000);
    if (t == 35) return float(v / 5.0 - 25.6);
    // The code is read as two's complement, so 0xFFFF is -1 and decodes to -0.001.
    if (one_of(t, {36, 40})) return float(int16_t(uint16_t(v)) / 1000.0);
    if (t == 37) return float(accum(uint16_t(v)) / 1000.0 / inch);
    if (one_of(t, {41, 42})) return float(int16_t(uint16_t(v)) / 100.0);
    if (one_of(t, {43, 44})) return float(v / 10.0);
    if (t == 45) return float((v - 32768.0) / 60);
    return 0.0f;  // 0, 6, 31, 34 and anything outside the table
}

// Equal values, two zeros included, pass before the relative test; a NaN on either side always
// fails because every comparison with it is false.
bool close(float a, float b) {
    if (a == b) return true;
    float scale = std::max(std::fabs(a), std::fabs(b));
    return std::fabs(a - b) <= scale * 2.5e-7f;  // two units in the last place
}

// In field order: Nyquist 26.5, width scale 13.25, wavelength 5.3 and no flags, the numbers the
// tests below trace their expectations with.
const value_calib CALIB = {26.5f, 13.25f, 5.3f, 0};
// Identical to CALIB but with the inch flag set, so types 13 and 37 are divided by 25.4.
const value_calib CALIB_INCH = {26.5f, 13.25f, 5.3f, VALUE_CALIB_INCHES};

}  // namespace

TEST(ValueCoding, CalibFromRadarParametersAndHeader) {
    // The expected numbers follow 1000 × 0.053 / 4 = 13.25 with the wavelength argument 530 read
    // in hundredths as 5.3; ratio code 2 multiplies only the Nyquist, while the width scale keeps
    // the single-rate 13.25.
    value_calib c;
    make_value_calib(&c, 1000, 2, 530, 0, 0x1000);
    EXPECT_FLOAT_EQ(c.nyquist, 39.75f);  // 13.25 tripled by ratio code 2
    EXPECT_FLOAT_EQ(c.width_scale, 13.25f);
    EXPECT_FLOAT_EQ(c.wavelength, 5.3f);
    EXPECT_EQ(c.flags, 0x1000);

    // Zero-initialised, so only the four fields set below reach calib_from_header.
    product_header h{};
    h.end.prf = 1000;
    h.end.prf_ratio_code = 1;
    h.end.wavelength = 530;
    h.end.polarization_mode = 2;
    // The last argument 0 gives a flag word of 0, unlike the 0x1000 passed above.
    calib_from_header(&c, &h.end, 0);
    EXPECT_FLOAT_EQ(c.nyquist, 13.25f);  // doubled, then halved by mode word 2
    EXPECT_FLOAT_EQ(c.width_scale, 6.625f);
    EXPECT_FLOAT_EQ(c.wavelength, 5.3f);
    EXPECT_EQ(c.flags, 0);
}

TEST(ValueCoding, GoldenEncodings) {
    // A zero Nyquist and width scale make V code 128 and W code 1 for any value, as the rows with
    // &n0 expect.
    const value_calib n0 = {0.0f, 0.0f, 5.3f, 0};
    // A wavelength of 2 doubles every Kdp value before it meets the dead band, so ±0.12 stays at
    // 128 while ±0.125 reaches the first code on either side.
    const value_calib lam = {26.5f, 13.25f, 2.0f, 0};
    struct row {
        int type;
        float value;
        const value_calib* calib;
        uint16_t code;
    };
    // Values beyond a type's range clamp to its end codes (dBZ 100 gives 254, Rho 2 gives 65534),
    // null calibrations send V to 128 and W to 1, phases and directions wrap before coding, and
    // the no-coding types with numbers outside the table give 1.
    const row rows[] = {
        {DT_DBZ, -40.0f, nullptr, 0},      {DT_DBZ, 100.0f, nullptr, 254},
        {DT_DBZ, 95.5f, nullptr, 254},     // t = 255 clamped
        {DT_DBZ, 0.25f, nullptr, 65},      // t = 64.5: halves go up
        {DT_DBZ, -31.75f, nullptr, 1},     // t = 0.5
        {DT_DBZ, -32.0f, nullptr, 0},      {DT_DBZ2, -327.68f, nullptr, 0},
        {DT_DBZ2, 400.0f, nullptr, 65534}, {DT_DBZ2, 0.005f, nullptr, 32769},
        {DT_V, 10.0f, &n0, 128},           {DT_V, -10.0f, &n0, 128},
        {DT_V, 10.0f, nullptr, 128},       {DT_V, 1000.0f, &CALIB, 254},
        {DT_V, -1000.0f, &CALIB, 1},       {DT_W, 3.0f, &n0, 1},
        {DT_W, 3.0f, nullptr, 1},          {DT_W, 13.25f, &CALIB, 254},
        {DT_W, 0.0f, &CALIB, 1},           {DT_ZDR, 0.03125f, nullptr, 129},  // t = 128.5
        {DT_R, -5.0f, nullptr, 1},         {DT_R, 0.0f, nullptr, 1},
        {DT_R, 0.4094f, nullptr, 0x0FFF},  // a = 4094 + 1
        {DT_R, 0.4095f, nullptr, 0x1000},
        {DT_RAIN, -5.0f, nullptr, 0},      {DT_RAIN, 4.095f, nullptr, 0x0FFF},
        {DT_RAIN, 4.096f, nullptr, 0x1000}, {DT_RAIN, 8.193f, nullptr, 0x2000},
        {DT_RAIN, 1.0f, &CALIB_INCH, 0x38CE},  // 25400: exponent 3, (25400 >> 2) & 0xFFF
        {DT_RAIN, 2.0e6f, nullptr, 0xFFFE},
        {DT_DIRECT, 359.96f, nullptr, 0},  // t = 3599.6 rounds to 3600, which is 0
        {DT_DIRECT, -10.0f, nullptr, 0},   {DT_DIRECT, 359.94f, nullptr, 3599},
        {DT_AXIS, 90.0f, nullptr, 900},
        {DT_KDP, 0.12f, &lam, 128},        // x * lambda = 0.24 inside the dead band
        {DT_KDP, -0.12f, &lam, 128},       {DT_KDP, 0.125f, &lam, 129},  // 0.25 -> 129
        {DT_KDP, -0.125f, &lam, 127},      {DT_KDP, 1.0e6f, &lam, 254},
        {DT_KDP, -1.0e6f, &lam, 1},        {DT_KDP, 5.0f, nullptr, 128},
        {DT_PHIDP, -10.0f, nullptr, 241},  // 170 degrees
        {DT_PHIDP, 180.0f, nullptr, 1},    {DT_PHIDP, 540.0f, nullptr, 1},
        {DT_PHIDP2, -90.0f, nullptr, 49152},  // 270 degrees: t = 49151.5
        {DT_SQI, 1.0f, nullptr, 254},      {DT_SQI, 2.0f, nullptr, 254},
        {DT_SQI, 0.0f, nullptr, 1},        {DT_RHOHV2, 0.0f, nullptr, 1},
        {DT_RHOHV2, 1.0f, nullptr, 65534}, {DT_RHOHV2, 2.0f, nullptr, 65534},
        {DT_DIVERG, -40.0f, nullptr, 0x8001}, {DT_DIVERG, -0.001f, nullptr, 0xFFFF},
        {DT_DEFORM, 40.0f, nullptr, 0x7FFF}, {DT_VERT_V, -1.0f, nullptr, 0xFF9C},
        {DT_SPEED, 400.0f, nullptr, 0x7FFF}, {DT_HEIGHT, 30.0f, nullptr, 253},
        {DT_VIL, 0.0f, nullptr, 1},        {DT_TIME, 0.0f, nullptr, 32768},
        {DT_FLAGS, 0.0f, nullptr, 1},      {DT_FLAGS2, 70000.0f, nullptr, 65534},
        {DT_XHDR, 5.0f, nullptr, 1},       {DT_NULL, 5.0f, nullptr, 1},
        {31, 5.0f, nullptr, 1},            {54, 5.0f, nullptr, 1},
        {-1, 5.0f, nullptr, 1},
    };
    // Each row is checked on its own, and the message names the type and value of any row that
    // fails.
    for (const row& r : rows)
        EXPECT_EQ(value_to_code(r.value, r.type, r.calib), r.code) << "type " << r.type << " value " << r.value;
}

TEST(ValueCoding, GoldenDecodings) {
    EXPECT_NEAR(code_to_value(0, DT_R, nullptr), 429496.73f, 0.01f);  // 0 - 1 wraps
    EXPECT_EQ(code_to_value(1, DT_R, nullptr), 0.0f);
    // Code 0x1000 is accumulation 4096; minus one gives 4095, then the divisions by 10000 and by
    // 25.4 follow the inch flag of CALIB_INCH.
    EXPECT_FLOAT_EQ(code_to_value(0x1000, DT_R, &CALIB_INCH), float(4095 / 10000.0 / 25.4));
    EXPECT_EQ(code_to_value(0, DT_DBZ, nullptr), -32.0f);  // code 0 decodes by its rule
    // Without a calibration, V, W and Kdp decode every code to 0, not only the centre code.
    EXPECT_EQ(code_to_value(200, DT_V, nullptr), 0.0f);
    EXPECT_EQ(code_to_value(200, DT_W, nullptr), 0.0f);
    EXPECT_EQ(code_to_value(200, DT_KDP, nullptr), 0.0f);
    EXPECT_EQ(code_to_value(128, DT_KDP, &CALIB), 0.0f);
    // The top V code decodes to exactly the Nyquist of the calibration.
    EXPECT_EQ(code_to_value(255, DT_V, &CALIB), 26.5f);
    EXPECT_EQ(code_to_value(0xFFFF, DT_DIVERG, nullptr), -0.001f);
    // 0x8000 is -32768 as two's complement and divides by 100 to the lowest vertical speed.
    EXPECT_EQ(code_to_value(0x8000, DT_VERT_V, nullptr), -327.68f);
    EXPECT_EQ(code_to_value(77, DT_XHDR, nullptr), 0.0f);
    // A type outside the table decodes to 0 even when a calibration is given.
    EXPECT_EQ(code_to_value(77, 99, &CALIB), 0.0f);
}

TEST(ValueCoding, NaNEncodesAsTheLowestCode) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct row {
        int type;
        uint16_t code;
    };
    // Most types give code 1 for NaN; dBZ, dBZ2, Rain and Direct give 0, and the two's-complement
    // Diverg and Speed give 0x8001, -32767, the lowest code of their signed range.
    const row rows[] = {{DT_DBZ, 0},   {DT_V, 1},      {DT_W, 1},        {DT_ZDR, 1},    {DT_DBZ2, 0},
                        {DT_W2, 1},    {DT_R, 1},      {DT_KDP, 1},      {DT_PHIDP, 1},  {DT_VC, 1},
                        {DT_SQI, 1},   {DT_RHOHV2, 1}, {DT_PHIDP2, 1},   {DT_LDRH, 1},   {DT_FLAGS, 1},
                        {DT_FLAGS2, 1}, {DT_HEIGHT, 1}, {DT_VIL, 1},     {DT_SHEAR, 1},  {DT_DIVERG, 0x8001},
                        {DT_RAIN, 0},  {DT_SPEED, 0x8001}, {DT_DIRECT, 0}, {DT_TIME, 1}, {DT_NULL, 1}};
    // CALIB is passed so the types that scale by a calibration are coded by their own rule and not
    // by the null-calibration fallbacks.
    for (const row& r : rows) EXPECT_EQ(value_to_code(nan, r.type, &CALIB), r.code) << "type " << r.type;
}

// Every code of every type (and of a few numbers outside the table), with and
// without a calibration and with the inch flag.
TEST(ValueCoding, EveryCodeDecodesByItsFamilyRule) {
    // The null entry exercises the branches that return 0 without a calibration, and CALIB_INCH
    // exercises the divisor of types 13 and 37.
    const value_calib* calibs[] = {nullptr, &CALIB, &CALIB_INCH};
    std::vector<int> types;
    for (int t = 0; t < DT_COUNT; ++t) types.push_back(t);
    // Numbers outside the table must decode every code to 0.
    types.insert(types.end(), {-1, 54, 255});
    for (int t : types) {
        // Every code the width allows is tried, including codes outside the range a type's encoder
        // produces.
        const uint32_t top = expected_bits(t) == 16 ? 65535 : 255;
        for (const value_calib* k : calibs) {
            // Counted per type and calibration: a failure beyond the third is not reported again,
            // but the first already fails the test.
            int bad = 0;
            for (uint32_t v = 0; v <= top; ++v) {
                float got = code_to_value(uint16_t(v), t, k);
                float want = expected_value(t, v, k);
                if (!close(got, want) && ++bad <= 3)
                    ADD_FAILURE() << "type " << t << " code " << v << " got " << got << " want " << want;
            }
        }
    }
}

// code -> value -> code gives the code back, clamped to the type's code range,
// except at the wrap points listed with each type.
TEST(ValueCoding, CodesRoundTripExceptAtTheWrapPoints) {
    struct row {
        int type;
        // For the two's-complement types lo and hi are signed, so -32767 to 32767 covers every
        // code but 0x8000.
        int32_t lo, hi;  // code range (signed for two's-complement types)
        const value_calib* calib;
    };
    const row rows[] = {
        {1, 0, 254, nullptr},          {2, 0, 254, nullptr},         {7, 0, 254, nullptr},
        {3, 1, 254, &CALIB},           {4, 1, 254, &CALIB},          {5, 1, 254, nullptr},
        {8, 0, 65534, nullptr},        {9, 0, 65534, nullptr},       {10, 0, 65534, nullptr},
        {12, 0, 65534, nullptr},       {15, 0, 65534, nullptr},      {21, 0, 65534, nullptr},
        {22, 0, 65534, nullptr},       {26, 0, 65534, nullptr},      {28, 0, 65534, nullptr},
        {11, 1, 65534, nullptr},       {14, 1, 254, &CALIB},         {16, 1, 254, nullptr},
        {50, 1, 254, nullptr},         {52, 1, 254, nullptr},        {17, 1, 254, nullptr},
        {18, 1, 254, nullptr},         {19, 1, 254, nullptr},        {46, 1, 254, nullptr},
        {48, 1, 254, nullptr},         {20, 1, 65534, nullptr},      {23, 1, 65534, nullptr},
        {47, 1, 65534, nullptr},       {49, 1, 65534, nullptr},      {24, 1, 65534, nullptr},
        {51, 1, 65534, nullptr},       {53, 1, 65534, nullptr},      {25, 1, 254, nullptr},
        {27, 1, 254, nullptr},         {29, 1, 254, nullptr},        {38, 1, 254, nullptr},
        {39, 1, 254, nullptr},         {30, 1, 65534, nullptr},      {32, 1, 253, nullptr},
        {33, 1, 65534, nullptr},       {35, 1, 254, nullptr},        {36, -32767, 32767, nullptr},
        {40, -32767, 32767, nullptr},  {41, -32767, 32767, nullptr}, {42, -32767, 32767, nullptr},
        {43, 0, 3599, nullptr},        {44, 0, 3599, nullptr},       {45, 1, 65534, nullptr},
    };
    for (const row& r : rows) {
        const bool is_signed = r.lo < 0;
        const uint32_t top = expected_bits(r.type) == 16 ? 65535 : 255;
        int bad = 0;
        for (uint32_t c = 0; c <= top; ++c) {
            // Signed types read the code as two's complement, so 0xFFFF is -1 and 0x8000 is
            // -32768, which the clamp below lifts to -32767.
            int32_t v = is_signed ? int16_t(uint16_t(c)) : int32_t(c);
            // Codes outside the range come back as its nearest end: for type 5, code 0 returns 1
            // and code 255 returns 254.
            int32_t want = v < r.lo ? r.lo : (v > r.hi ? r.hi : v);
            // Phases: the top code is a full turn (0 again) and code 0 is just
            // below a full turn.
            if (one_of(r.type, {16, 50, 52}) && c == 255) want = 1;
            // The 8-bit phases wrap every 180 degrees, as the golden rows show (180 gives 1, -10
            // gives 241); code 0 decodes to -180/254 degrees, which wraps to the step just below
            // 180, code 254.
            if (one_of(r.type, {16, 50, 52}) && c == 0) want = 254;
            // The 16-bit phases wrap every 360 degrees: code 65535 decodes to 360 and returns as
            // code 1, code 0 decodes to -360/65534 and returns as 65534.
            if (one_of(r.type, {24, 51, 53}) && c == 65535) want = 1;
            if (one_of(r.type, {24, 51, 53}) && c == 0) want = 65534;
            // Directions: 360 degrees and more is 0.
            if (one_of(r.type, {43, 44}) && c >= 3600) want = 0;
            // Truncates signed expectations to 16 bits, so -1 becomes 0xFFFF to compare with the
            // encoder's output.
            uint16_t want_code = uint16_t(want);
            uint16_t got = value_to_code(code_to_value(uint16_t(c), r.type, r.calib), r.type, r.calib);
            if (got != want_code && ++bad <= 3)
                ADD_FAILURE() << "type " << r.type << " code " << c << " -> " << got << ", want " << want_code;
        }
    }
}

// Rain rate and rainfall: the value is rounded to single precision, so codes
// come back exactly only while the step of the accumulation code is wider than
// that rounding; every code comes back within one step.
TEST(ValueCoding, AccumulationTypesRoundTripWithinOneStep) {
    for (int t : {DT_R, DT_RAIN}) {
        // Codes 0, 0xFFFE and 0xFFFF are left out: 0 wraps in the decode, and the top two are
        // reserved by the accumulation code.
        for (uint32_t c = 1; c < 0xFFFE; ++c) {
            uint16_t got = value_to_code(code_to_value(uint16_t(c), t, nullptr), t, nullptr);
            // Below 0x3000 the exponent is at most 2, so the steps are 1 or 2 accumulation units
            // and each code returns exactly.
            if (c < 0x3000) {
                ASSERT_EQ(got, c) << "type " << t;
            } else {
                ASSERT_LE(std::abs(int(got) - int(c)), 1) << "type " << t << " code " << c;
            }
        }
    }
}

// value ~ offset + gain x code for the linear families.
TEST(ValueCoding, GainAndOffsetAgreeWithTheDecode) {
    const value_calib* calibs[] = {nullptr, &CALIB};
    for (const value_calib* k : calibs) {
        for (int t = 0; t < DT_COUNT; ++t) {
            // Deliberate differences, kept because ODIM files carry them:
            if (one_of(t, {0, 6, 31, 34})) continue;      // no coding: decode 0, gain 1
            if (one_of(t, {36, 41, 42})) continue;        // two's-complement codes: the offset
                                                          // (-32.768, -327.68) reads them as unsigned
                                                          // with the sign bit as a bias
            if (one_of(t, {18, 19, 46, 48})) continue;    // 8-bit SQI and Rho: square-root coding
            if (t == 14) continue;                        // Kdp: logarithmic coding
            if (one_of(t, {13, 37})) continue;            // R and Rain: accumulation code, gain 1/4096
            if (one_of(t, {3, 4}) && k == nullptr) continue;  // V and W without a calibration: gain 1, offset 1/0
            // Both are read with the same calibration as the decode they are compared with.
            const float gain = data_type_gain(t, k);
            const float offset = data_type_offset(t, k);
            // Deform keeps offset 0: only its non-negative codes are linear.
            const uint32_t top = t == 40 ? 32767 : (expected_bits(t) == 16 ? 65535 : 255);
            // Code 0 of the 16-bit correlations is "no data" and decodes to 0.
            const uint32_t first = one_of(t, {20, 23, 47, 49}) ? 1 : 0;
            int bad = 0;
            for (uint32_t c = first; c <= top; ++c) {
                // Computed in double so the comparison measures the library's float decode and not
                // rounding in the linear reference.
                double linear = double(offset) + double(gain) * c;
                double decoded = code_to_value(uint16_t(c), t, k);
                // An absolute floor of 1e-6 plus about one float rounding of each term, so large
                // offsets such as -327.68 get proportional room.
                double tol = 1e-6 + 3e-7 * (std::fabs(offset) + std::fabs(double(gain) * c));
                if (std::fabs(linear - decoded) > tol && ++bad <= 3)
                    ADD_FAILURE() << "type " << t << " code " << c << " linear " << linear << " decoded " << decoded;
            }
        }
    }
}

TEST(ValueCoding, GainsAndOffsetsOfTheExceptions) {
    const value_calib lam0 = {26.5f, 13.25f, 0.0f, 0};
    // The gain is one accumulation step of the first exponent and the offset is the minus one of
    // the decode: -1/10000.
    EXPECT_EQ(data_type_gain(DT_R, nullptr), 1.0f / 4096);
    EXPECT_EQ(data_type_offset(DT_R, nullptr), -0.0001f);
    EXPECT_EQ(data_type_gain(DT_RAIN, nullptr), 1.0f / 4096);
    // Rain has no minus one in its decode, so its offset is 0.
    EXPECT_EQ(data_type_offset(DT_RAIN, nullptr), 0.0f);
    EXPECT_EQ(data_type_gain(DT_V, nullptr), 1.0f);
    EXPECT_EQ(data_type_offset(DT_V, nullptr), 1.0f);
    EXPECT_EQ(data_type_gain(DT_W, nullptr), 1.0f);
    EXPECT_EQ(data_type_offset(DT_W, nullptr), 0.0f);
    // With a calibration the Kdp offset is -150 divided by the wavelength; a null calibration or a
    // zero wavelength leaves -150 undivided.
    EXPECT_EQ(data_type_gain(DT_KDP, &CALIB), 0.072812f);
    EXPECT_EQ(data_type_offset(DT_KDP, &CALIB), float(-150 / double(5.3f)));
    EXPECT_EQ(data_type_offset(DT_KDP, nullptr), -150.0f);
    EXPECT_EQ(data_type_offset(DT_KDP, &lam0), -150.0f);
    // A single gain for the square-root SQI coding; GainAndOffsetAgreeWithTheDecode skips these
    // types for that reason.
    EXPECT_EQ(data_type_gain(DT_SQI, nullptr), 0.00278391f);
    EXPECT_EQ(data_type_offset(DT_SQI, nullptr), 0.0f);
    // -32768/1000 for Diverg and -32768/100 for vertical speed and speed, the lowest signed code
    // scaled by each type's divisor.
    EXPECT_EQ(data_type_offset(DT_DIVERG, nullptr), -32.768f);
    EXPECT_EQ(data_type_offset(DT_DEFORM, nullptr), 0.0f);
    EXPECT_EQ(data_type_offset(DT_VERT_V, nullptr), -327.68f);
    EXPECT_EQ(data_type_offset(DT_SPEED, nullptr), -327.68f);
    // No-coding types and numbers outside the table get gain 1 and offset 0.
    EXPECT_EQ(data_type_gain(DT_XHDR, nullptr), 1.0f);
    EXPECT_EQ(data_type_gain(99, nullptr), 1.0f);
    EXPECT_EQ(data_type_offset(99, nullptr), 0.0f);
    // The fractional constants as single-precision numbers.
    EXPECT_EQ(data_type_gain(DT_RHOHV2, nullptr), 0.000015259488f);
    EXPECT_EQ(data_type_gain(DT_PHIDP, nullptr), 0.70866144f);
    EXPECT_EQ(data_type_gain(DT_PHIDP2, nullptr), 0.0054933317f);
    EXPECT_EQ(data_type_gain(DT_TIME, nullptr), 0.016666668f);
    // -32768/60 as a float, the offset of the time coding.
    EXPECT_EQ(data_type_offset(DT_TIME, nullptr), -546.13336f);
    // 75/127 and -128 × 75/127, the step and the code-0 value of type 17.
    EXPECT_EQ(data_type_gain(DT_VC, nullptr), 0.5905512f);
    EXPECT_EQ(data_type_offset(DT_VC, nullptr), -75.59055f);
}

TEST(ValueCoding, WidthsAndTwins) {
    // Each pair joins an 8-bit type to its 16-bit twin.
    const int pairs[][2] = {{1, 8},   {2, 9},   {3, 10},  {4, 11},  {5, 12},  {7, 21},
                            {14, 15}, {16, 24}, {17, 22}, {18, 23}, {19, 20}, {25, 26},
                            {27, 28}, {29, 30}, {46, 47}, {48, 49}, {50, 51}, {52, 53}};
    // The range runs past both ends of the table, so unknown numbers must report no twin and 8
    // bits.
    for (int t = -2; t < 300; ++t) {
        // -1 means no twin, which is also the answer for any number in no pair.
        int want = -1;
        for (const auto& p : pairs) {
            if (p[0] == t) want = p[1];
            if (p[1] == t) want = p[0];
        }
        EXPECT_EQ(data_type_twin(t), want) << t;
        EXPECT_EQ(data_type_bits(t), t >= 0 && t < 54 ? expected_bits(t) : 8) << t;
        if (want >= 0) {
            // Twinning is its own inverse, and twins always differ in width.
            EXPECT_EQ(data_type_twin(data_type_twin(t)), t);
            EXPECT_NE(data_type_bits(t), data_type_bits(want));
        }
    }
}

TEST(ValueCoding, AccumulationCodeRoundTripsEveryCode) {
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        // The library's decode must match the tester's accum for every code, 0xFFFF included.
        uint32_t a = code16_to_accum(uint16_t(c));
        ASSERT_EQ(a, accum(uint16_t(c))) << c;
        uint16_t back;
        // Encoding one value at a time must return the exact code, so every code is the only code
        // of its accumulation.
        accum_to_code16(&a, 1, &back);
        ASSERT_EQ(back, c) << c;
    }
    struct row {
        uint32_t value;
        uint16_t code;
    };
    // Values between two codes go to the lower one; 0x07FF8000, the value of 0xFFFE, holds up to
    // 0x07FFBFFF; from 0x07FFC000, where 0xFFFF's formula would land, the code is 0xFFFF; values
    // from 0x08000000 to 0xFFFFFFFE clamp to 0xFFFE, and only all-ones gives 0xFFFF again.
    const row rows[] = {{0, 0},
                        {4095, 0x0FFF},
                        {4096, 0x1000},
                        {8191, 0x1FFF},
                        {8192, 0x2000},
                        {8193, 0x2000},  // lower bits dropped, not rounded
                        {8195, 0x2001},
                        {0x07FF7FFF, 0xFFFD},
                        {0x07FF8000, 0xFFFE},
                        {0x07FFBFFF, 0xFFFE},
                        {0x07FFC000, 0xFFFF},
                        {0x07FFFFFF, 0xFFFF},
                        {0x08000000, 0xFFFE},
                        {0xFFFFFFFE, 0xFFFE},
                        {0xFFFFFFFF, 0xFFFF}};
    std::vector<uint32_t> in;
    for (const row& r : rows) in.push_back(r.value);
    std::vector<uint16_t> out(in.size());
    // The whole table goes through one batched call, with the count passed as int32.
    accum_to_code16(in.data(), int32_t(in.size()), out.data());
    for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], rows[i].code) << std::hex << in[i];
    EXPECT_EQ(code16_to_accum(0x2000), 8192u);
}

TEST(ValueCoding, ValueAndStepLimits) {
    struct row {
        int type;
        float value, limited;
    };
    // Values clamp to a type's limits (type 1 at -40 gives -32), values inside them pass unchanged
    // (type 7 at 500), and number 200 outside the table is returned as given.
    const row values[] = {{1, -40, -32},  {9, 100, 96},     {3, -400, -327},  {41, 400, 327},  {11, -1, 0},
                          {4, 101, 100},  {12, 9, 8},       {13, 600, 500},   {23, 1.5f, 1},   {29, 300, 255},
                          {30, -3, 0},    {30, 70000, 65535}, {32, 26, 25},   {33, 70, 65},    {35, -26, -25},
                          {36, 33, 32},   {37, 1e5f, 10000}, {40, -1, 0},     {45, 61, 60},    {7, 500, 500},
                          {46, -9, -9},   {200, 7, 7},      {2, 50, 50}};
    for (const row& r : values) EXPECT_EQ(data_type_value_limits(r.type, r.value), r.limited) << r.type;
    // Steps below a type's minimum rise to it (type 1 at 0 gives 0.1), steps above its maximum
    // drop to it (type 2 at 60 gives 50), and a zero step of types 3 and 7 stays 0.
    const row steps[] = {{1, 0.0f, 0.1f}, {2, 60, 50},   {8, 0.05f, 0.1f}, {11, 25, 20},  {41, 25, 20},
                         {5, 9, 8},       {13, 200, 100}, {18, 2, 1},      {32, 11, 10},  {33, 70, 65},
                         {35, 30, 25},    {40, 40, 32},  {37, 2e4f, 10000}, {45, 70, 60}, {3, 0.0f, 0.0f},
                         {10, -1, 0},     {10, 30, 20},  {29, 0.5f, 1},    {30, 200, 128}, {7, 0.0f, 0.0f},
                         {14, 99, 99}};
    for (const row& r : steps) EXPECT_EQ(data_type_step_limits(r.type, r.value), r.limited) << r.type;
}

// ---------------------------------------------------------------------------
// Array conversion between twins.

namespace {

std::vector<uint8_t> convert16to8(int type, const std::vector<uint16_t>& in, const value_calib* k) {
    // Two extra bytes of 0xAA fill show which bytes the conversion wrote: the pad byte after an
    // odd count, and nothing past it.
    std::vector<uint8_t> out(in.size() + 2, 0xAA);
    convert_twin_array(type, int32_t(in.size()), in.data(), out.data(), k);
    return out;
}

std::vector<uint16_t> convert8to16(int type, const std::vector<uint8_t>& in, const value_calib* k) {
    // One extra word of 0xAAAA past the codes, which the velocity round trip removes before
    // narrowing again.
    std::vector<uint16_t> out(in.size() + 1, 0xAAAA);
    convert_twin_array(type, int32_t(in.size()), in.data(), out.data(), k);
    return out;
}

}  // namespace

TEST(ConvertTwinArray, SixteenToEightBitsFollowsEachRule) {
    std::vector<uint16_t> all(65536);
    for (uint32_t c = 0; c < 65536; ++c) all[c] = uint16_t(c);
    const value_calib* calibs[] = {nullptr, &CALIB};
    for (const value_calib* k : calibs) {
        for (int t = 0; t < DT_COUNT; ++t) {
            if (expected_bits(t) != 16) continue;
            std::vector<uint8_t> out = convert16to8(t, all, k);
            const int twin = data_type_twin(t);
            int bad = 0;
            for (uint32_t c = 0; c < 65536; ++c) {
                int want;
                // Code 0 narrows to 0 for every type.
                if (c == 0) {
                    want = 0;
                } else if (twin < 0) {
                    want = 1;
                } else if (t == 11) {
                    // W2 narrows by 256/(width scale × 100): with CALIB that is about 0.193 per
                    // code, and without a calibration the gain is 0, so every non-zero code gives
                    // 1.
                    float g = k ? float(256.0 / (double(k->width_scale) * 100)) : 0.0f;
                    int64_t r = int64_t(std::floor(double(g) * c + 0.5)) % 65536;
                    // The rounded code is reduced modulo 65536, a result of 0 becomes 1, and
                    // anything from 256 up is held at 255.
                    want = r == 0 ? 1 : (r >= 256 ? 255 : int(r));
                } else if (t == 10 || t == 22) {
                    // V2 and type 22 narrow by 1/(100 × gain) around 32768, with the Nyquist over
                    // 127 as the V2 gain when a calibration is given and 1 without.
                    float gain = t == 10 ? (k ? float(k->nyquist / 127.0) : 1.0f) : 0.5905512f;
                    float s = float(1.0 / (100.0 * gain));
                    int64_t r = int64_t(std::floor(double(s) * (double(c) - 32768) + 0.5));
                    // Adding 128 and reducing modulo 256 folds results beyond the 8-bit range
                    // round instead of clamping; the double modulo keeps negative results in 0 to
                    // 255, and a result of 0 becomes 1.
                    int b = int(((r + 128) % 256 + 256) % 256);
                    want = b == 0 ? 1 : b;
                } else {
                    // Every other twin narrows by decoding the 16-bit code and coding the value as
                    // the 8-bit twin.
                    want = value_to_code(code_to_value(uint16_t(c), t, k), twin, k) & 0xFF;
                }
                if (out[c] != want && ++bad <= 3)
                    ADD_FAILURE() << "type " << t << " code " << c << " got " << int(out[c]) << " want " << want;
            }
            // 65536 codes is an even count, so the byte after the last code keeps its fill.
            EXPECT_EQ(out[65536], 0xAA) << "an even count writes no pad byte";
        }
    }
}

TEST(ConvertTwinArray, EightToSixteenBitsFollowsEachRule) {
    std::vector<uint8_t> all(256);
    for (int c = 0; c < 256; ++c) all[c] = uint8_t(c);
    const value_calib* calibs[] = {nullptr, &CALIB};
    for (const value_calib* k : calibs) {
        for (int t = 0; t < DT_COUNT; ++t) {
            if (expected_bits(t) != 8) continue;
            std::vector<uint16_t> out = convert8to16(t, all, k);
            const int twin = data_type_twin(t);
            for (int c = 0; c < 256; ++c) {
                int want;
                if (twin < 0) {
                    // The types without a twin are checked as bytes after the loop.
                    want = -1;  // checked below as 8-bit output
                } else if (c == 0) {
                    want = 0;
                } else if (t == 4) {
                    // W widens by width scale × 100 / 256: with CALIB about 5.18 per code, so code
                    // 255 gives 1320; without a calibration every code gives 0.
                    float g = k ? float(double(k->width_scale) * 100 / 256) : 0.0f;
                    want = int(std::floor(double(g) * c + 0.5));
                } else if (t == 3 || t == 17) {
                    float gain = t == 3 ? (k ? float(k->nyquist / 127.0) : 1.0f) : 0.5905512f;
                    // V and type 17 widen to 32768 + 100 × gain × (code − 128): with CALIB code
                    // 255 gives 32768 + 2650 = 35418.
                    want = int((int64_t(std::floor(100.0 * gain * (c - 128) + 0.5)) + 32768) % 65536);
                } else {
                    want = value_to_code(code_to_value(uint16_t(c), t, k), twin, k);
                }
                if (want >= 0) {
                    ASSERT_EQ(out[c], want) << "type " << t << " code " << c;
                }
            }
            if (twin < 0) {  // no twin: one byte per code, 1 for every non-zero code
                // The output buffer is read as bytes, since these types write one byte per code.
                const auto* bytes = reinterpret_cast<const uint8_t*>(out.data());
                for (int c = 0; c < 256; ++c) ASSERT_EQ(bytes[c], c == 0 ? 0 : 1) << "type " << t;
            }
        }
    }
}

TEST(ConvertTwinArray, VelocityBeyondTheEightBitRangeFolds) {
    // +2N in V2 codes: 100 * 2N + 32768.
    const uint16_t two_n = uint16_t(std::lround(100 * 2 * 26.5 + 32768));
    // 38068 narrows by 127/2650 to 254 steps above centre; three codes make an odd count.
    std::vector<uint8_t> out = convert16to8(DT_V2, {two_n, 32768, 0}, &CALIB);
    EXPECT_EQ(out[0], 126);  // 254 + 128 folds round to 126 instead of clamping to 254
    EXPECT_EQ(out[1], 128);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0) << "odd count: a 0 byte follows the last code";
    EXPECT_EQ(out[4], 0xAA);
}

TEST(ConvertTwinArray, ZeroNyquistGivesTheCentreCode) {
    const value_calib n0 = {0.0f, 0.0f, 5.3f, 0};
    // With a zero Nyquist every non-zero code narrows to the centre code and code 0 stays 0.
    std::vector<uint8_t> out = convert16to8(DT_V2, {0, 1, 32768, 40000, 65535}, &n0);
    EXPECT_EQ(out[0], 0);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(out[i], 128) << i;
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(value_to_code(float(i), DT_V, &n0), 128);  // the same as the single-value coding
}

TEST(ConvertTwinArray, TinyWidthScaleStaysInRange) {
    // Tiny, negative and subnormal width scales make the narrowing gain far beyond the range of a
    // byte, or negative.
    for (float s : {1e-30f, 1e-40f, -1e-30f, 1e-45f}) {
        const value_calib tiny = {1.0f, s, 5.3f, 0};
        std::vector<uint16_t> in = {0, 1, 2, 3, 1000, 65535};
        std::vector<uint8_t> out = convert16to8(DT_W2, in, &tiny);
        EXPECT_EQ(out[0], 0);
        for (size_t i = 1; i < in.size(); ++i) {
            EXPECT_GE(out[i], 1) << s;
            EXPECT_LE(out[i], 255) << s;
        }
    }
}

TEST(ConvertTwinArray, VelocityThroughSixteenBitsAndBack) {
    std::vector<uint8_t> all(256);
    for (int c = 0; c < 256; ++c) all[c] = uint8_t(c);
    for (int t : {DT_V, DT_VC}) {
        std::vector<uint16_t> wide = convert8to16(t, all, &CALIB);
        // Drops the extra word convert8to16 appends, so the narrowing sees exactly 256 codes.
        wide.pop_back();
        std::vector<uint8_t> back = convert16to8(data_type_twin(t), wide, &CALIB);
        for (int c = 0; c < 256; ++c) EXPECT_EQ(back[c], c) << "type " << t;
    }
}

// ---------------------------------------------------------------------------
// 16-bit floats.

namespace {

float expected_float16(uint16_t code, int flags) {
    // Flag 2 swaps the two bytes before either layout is read: 1.0 with flags 2 is 0x00F0.
    if (flags & 2) code = uint16_t((code >> 8) | (code << 8));
    // Flag 1 clear: a 5-bit exponent above bit 11, with bit 10 choosing a negative mantissa;
    // 0xF000 is 1024 × 2^(30 − 40) = 1, and code 0 alone reads as 0.
    if ((flags & 1) == 0) {
        if (code == 0) return 0.0f;
        int e = code >> 11, bits = code & 0x3FF;
        // Negative mantissas run from -2048 to -1025: 0xFC00 is -2048 × 2^-9 = -4, while 0xFBFF is
        // 2047 × 2^-9 = 3.998046875.
        double m = (code & 0x400) ? bits - 2048 : 0x400 + bits;
        return float(m * std::pow(2.0, e - 40));
    }
    // Flag 1 set: a 4-bit exponent above bit 12, with bit 11 choosing a negative mantissa.
    int e = code >> 12;
    if (e == 0) {
        int low = code & 0xFFF;
        // Exponent 0 is a plain 12-bit signed number times 2^-24: 0x07FF is 2047 × 2^-24 and
        // 0x0800 is -2048 × 2^-24.
        return float((low >= 2048 ? low - 4096 : low) * std::pow(2.0, -24));
    }
    int bits = code & 0x7FF;
    double m = (code & 0x800) ? bits - 4096 : 0x800 + bits;
    // 0xE000 has exponent 14 and mantissa 2048, so 2048 × 2^-11 = 1.
    return float(m * std::pow(2.0, e - 25));
}

// Compares representations, so -0 and 0, and NaNs with different bits, count as different.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(Float16, EveryCodeOfEveryFlagValue) {
    std::vector<uint16_t> codes(65536);
    for (uint32_t c = 0; c < 65536; ++c) codes[c] = uint16_t(c);
    for (int flags = 0; flags < 4; ++flags) {
        std::vector<float> direct(65536), cached(65536), again(65536);
        float16_decode(direct.data(), codes.data(), 65536, flags);
        // The first cached call builds the table, so it runs ahead of the call that reads from it.
        float16_decode_cached(cached.data(), codes.data(), 65536, flags);
        float16_decode_cached(again.data(), codes.data(), 65536, flags);  // from the built table
        std::vector<uint16_t> encoded(65536);
        // Encodes the decoded floats, so the comparison below checks that encoding inverts
        // decoding.
        float16_encode(encoded.data(), direct.data(), 65536, flags);
        for (uint32_t c = 0; c < 65536; ++c) {
            const uint16_t code = uint16_t(c);
            ASSERT_TRUE(same_bits(direct[c], expected_float16(code, flags))) << "flags " << flags << " code " << c;
            ASSERT_TRUE(same_bits(cached[c], direct[c])) << "flags " << flags << " code " << c;
            ASSERT_TRUE(same_bits(again[c], direct[c])) << "flags " << flags << " code " << c;
            // The single-value decode must give the same bits as the array decodes.
            ASSERT_TRUE(same_bits(float16_to_float(code, flags), direct[c]));
            // Every code is the one code of its value.
            ASSERT_EQ(encoded[c], code) << "flags " << flags << " code " << c;
            ASSERT_EQ(float16_from_float(direct[c], flags), code);
        }
    }
}

TEST(Float16, GoldenEncodings) {
    struct row {
        float value;
        int flags;
        uint16_t code;
    };
    // Values of 4 and above encode as the largest positive code and -4 and below as the largest
    // negative one; NaN encodes as 0 in both layouts.
    const row rows[] = {
        {1.0f, 0, 0xF000},          {1.0f, 1, 0xE000},
        {1.0f, 2, 0x00F0},          {1.0f, 3, 0x00E0},
        {0.0f, 0, 0x0000},          {0.0f, 1, 0x0000},
        {-0.0f, 0, 0x0000},         {4.0f, 0, 0xFBFF},
        {100.0f, 0, 0xFBFF},        {-4.0f, 0, 0xFC00},
        {-100.0f, 0, 0xFC00},       {4.0f, 1, 0xF7FF},
        {-4.0f, 1, 0xF800},         {-1e9f, 1, 0xF800},
        // Rounding just below +4 used to carry into a missing exponent and
        // give 0; it gives the largest code, as 4 does.
        {3.9990234375f, 0, 0xFBFF}, {3.999f, 0, 0xFBFF},
        {3.99951171875f, 1, 0xF7FF}, {3.9999f, 1, 0xF7FF},
        {3.998046875f, 0, 0xFBFF},  {3.9990234375f, 1, 0xF7FF},
        {3.9990234375f, 2, 0xFFFB},
        // Halves round away from zero.
        {1.0f + 1.0f / 2048, 0, 0xF001}, {-(1.0f + 1.0f / 2048), 0, 0xF7FF},
        {1.0f + 1.0f / 4096, 1, 0xE001},
        {std::ldexp(1.0f, -31), 0, 0x0000},  // below the smallest exponent
        {std::ldexp(1.0f, -30), 0, 0x0000},  // 1024 * 2^-40 would be code 0, which reads as 0
        {std::ldexp(2047.0f, -24), 1, 0x07FF},
        {std::ldexp(2047.6f, -24), 1, 0x07FF},  // held at 2047 in the small range
        {-std::ldexp(2048.0f, -24), 1, 0x0800},
        {std::ldexp(2048.0f, -24), 1, 0x1000},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0x0000},
        {std::numeric_limits<float>::quiet_NaN(), 1, 0x0000},
    };
    for (const row& r : rows)
        EXPECT_EQ(float16_from_float(r.value, r.flags), r.code) << r.value << " flags " << r.flags;
    // The decodes of the golden codes: 1.0 in both layouts, then the largest value each layout
    // reaches.
    EXPECT_EQ(float16_to_float(0xF000, 0), 1.0f);
    EXPECT_EQ(float16_to_float(0xE000, 1), 1.0f);
    EXPECT_EQ(float16_to_float(0x0000, 0), 0.0f);  // not 1024 * 2^-40
    EXPECT_EQ(float16_to_float(0xFBFF, 0), 3.998046875f);
    EXPECT_EQ(float16_to_float(0xF7FF, 1), 3.9990234375f);
}
