// Position texts byte for byte (degree sign 0xB0), read back, and the same
// under a comma-decimal locale.
#include "base/latlon_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace {

struct text_case {
    const char* name;
    bool longitude;
    double radians;
    const char* text;
};

// Lets gtest print a case by its name.
void PrintTo(const text_case& c, std::ostream* os) { *os << c.name; }

constexpr double kInf = std::numeric_limits<double>::infinity();

// Each text has ten characters: degrees padded to three, the degree byte, minutes to one decimal
// padded to four, an apostrophe and the hemisphere. -0.5 rad is 28.6479 degrees, and 0.6479 × 60 =
// 38.87 gives 38.9'S. Rounding carries, so 10.9999 degrees prints as 11 degrees 0.0'. Out-of-range
// and infinite angles clamp to 90 or 180 with their sign, and NaN prints question marks.
const text_case kTexts[] = {
    {"lat_zero", false, 0.0, "  0\xB0 0.0'N"},
    {"lon_zero", true, 0.0, "  0\xB0 0.0'E"},
    {"lat_minus_half", false, -0.5, " 28\xB0" "38.9'S"},
    {"lon_minus_half", true, -0.5, " 28\xB0" "38.9'W"},
    {"lat_two_radians", false, 2.0, " 90\xB0 0.0'N"},
    {"lon_four_radians", true, 4.0, "180\xB0 0.0'E"},
    {"lat_next_degree", false, 10.9999 * M_PI / 180.0, " 11\xB0 0.0'N"},
    {"lon_next_degree", true, -10.9999 * M_PI / 180.0, " 11\xB0 0.0'W"},
    {"lon_large", true, 2.5, "143\xB0" "14.4'E"},
    {"lat_nan", false, std::nan(""), " ??\xB0??.?'?"},
    {"lon_nan", true, std::nan(""), " ??\xB0??.?'?"},
    {"lat_plus_inf", false, kInf, " 90\xB0 0.0'N"},
    {"lat_minus_inf", false, -kInf, " 90\xB0 0.0'S"},
    {"lon_plus_inf", true, kInf, "180\xB0 0.0'E"},
    {"lon_minus_inf", true, -kInf, "180\xB0 0.0'W"},
};

class Texts : public ::testing::TestWithParam<text_case> {};

TEST_P(Texts, ByteForByteInAnyLocale) {
    const text_case& c = GetParam();
    // Checked in the C locale and a comma-decimal one; a locale the system lacks is skipped.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        if (std::setlocale(LC_ALL, locale) == nullptr) continue;
        char buffer[11];
        const char* out = c.longitude ? lon_to_text(c.radians, buffer, sizeof buffer)
                                      : lat_to_text(c.radians, buffer, sizeof buffer);
        // The functions return the buffer they were given.
        EXPECT_EQ(out, buffer);
        EXPECT_EQ(std::string(buffer), c.text) << locale;
        const float degrees = static_cast<float>(c.radians * 180.0 / M_PI);
        // The float-degree forms are compared only for finite angles under one radian.
        if (std::isfinite(c.radians) && std::fabs(c.radians) < 1.0) {
            EXPECT_EQ(std::string(c.longitude ? lon_degrees_text(degrees) : lat_degrees_text(degrees)), c.text);
        }
    }
    // Restores the C locale so later tests are not affected.
    std::setlocale(LC_ALL, "C");
}

INSTANTIATE_TEST_SUITE_P(Angles, Texts, ::testing::ValuesIn(kTexts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextToDegrees, ReadsPositionTextsAndPlainNumbers) {
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        if (std::setlocale(LC_ALL, locale) == nullptr) continue;
        // 28 + 38.9/60 = 28.648333, and S or W makes it negative.
        EXPECT_NEAR(text_to_degrees(" 28\xB0" "38.9'S"), -28.648333, 1e-6) << locale;
        EXPECT_NEAR(text_to_degrees(" 28\xB0" "38.9'W"), -28.648333, 1e-6);
        EXPECT_NEAR(text_to_degrees("  0\xB0 0.0'N"), 0.0, 1e-12);
        // Plain numbers are degrees, minutes and seconds: 12 + 30/60 + 36/3600 = 12.51.
        EXPECT_NEAR(text_to_degrees("12 30 36"), 12.51, 1e-9);
        EXPECT_NEAR(text_to_degrees("12\xB0" "30'36\"e"), 12.51, 1e-9);
        // After a leading letter, 12 counts as minutes and 30 as seconds, giving about 0.208333.
        EXPECT_NEAR(text_to_degrees("N 12 30"), 0.0 + 12.0 / 60.0 + 30.0 / 3600.0, 1e-9);
        EXPECT_NEAR(text_to_degrees(""), 0.0, 0.0);
    }
    std::setlocale(LC_ALL, "C");
    // Only the first 79 characters count.
    const std::string padded = std::string(79, ' ') + "S";
    EXPECT_EQ(text_to_degrees((std::string("5") + padded).c_str()), 5.0);
}

}  // namespace
