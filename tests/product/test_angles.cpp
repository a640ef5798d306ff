// Binary angles: conversions, wrapping, and the arc helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "product/angles.h"

namespace {

TEST(Angles, Bin2DegreeRoundTripForEveryAngle) {
    for (uint32_t b = 0; b < 65536; ++b) {
        const auto angle = static_cast<uint16_t>(b);
        ASSERT_EQ(deg_to_bin2(bin2_to_deg(angle)), angle) << b;
    }
}

TEST(Angles, DegreesToBin2) {
    const struct {
        float degrees;
        uint16_t bin2;
    } cases[] = {
        {90.0f, 16384},  {-90.0f, 49152},  {360.0f, 0},       {0.0f, 0},      {180.0f, 32768},
        {450.0f, 16384}, {-450.0f, 49152}, {720.5f, 91},      {-0.5f, 65445},
        {2e7f, 36409},   // 2e7 degrees = 55555 turns + 200 degrees: beyond a 32-bit product
        {0.00274658203125f, 1},  // exactly half a unit rounds up
    };
    for (const auto& c : cases) EXPECT_EQ(deg_to_bin2(c.degrees), c.bin2) << c.degrees;
}

TEST(Angles, Bin2ToDegreeForms) {
    EXPECT_FLOAT_EQ(bin2_to_deg(16384), 90.0f);
    EXPECT_FLOAT_EQ(bin2_to_deg180(49152), -90.0f);
    EXPECT_FLOAT_EQ(bin2_to_deg180(32768), 180.0f);   // -180 < result <= 180
    EXPECT_FLOAT_EQ(bin2_to_deg270(49152), 270.0f);   // -90 < result <= 270
    EXPECT_NEAR(bin2_to_deg270(60000), -30.41f, 0.005f);
    EXPECT_FLOAT_EQ(bin2_to_rad(16384), static_cast<float>(std::numbers::pi / 2));
    EXPECT_FLOAT_EQ(bin2_to_rad(-16384), static_cast<float>(-std::numbers::pi / 2));
    EXPECT_EQ(rad_to_bin2(static_cast<float>(std::numbers::pi / 2)), 16384);
    EXPECT_EQ(rad_to_bin2(static_cast<float>(-std::numbers::pi / 2)), 49152);
}

TEST(Angles, DegreesAndRadiansToBin4) {
    EXPECT_EQ(deg_to_bin4(-90.0), 3221225472u);
    EXPECT_EQ(deg_to_bin4(450.0), 1073741824u);
    EXPECT_DOUBLE_EQ(bin4_to_deg180(3221225472u), -90.0);
    EXPECT_DOUBLE_EQ(bin4_to_deg180(1073741824u), 90.0);
    EXPECT_DOUBLE_EQ(bin4_to_deg270(3221225472u), 270.0);
    EXPECT_EQ(deg_to_bin4(359.99999999), 0u);  // rounds to a full turn
    EXPECT_EQ(deg_to_bin4(-1e-20), 0u);         // -tiny + 360 is 360: a full turn
    EXPECT_EQ(deg_to_bin4(1e300), deg_to_bin4(std::fmod(1e300, 360.0)));
    EXPECT_EQ(rad_to_bin4(-std::numbers::pi / 2), 3221225472u);
    EXPECT_EQ(rad_to_bin4(6.28318530717958), 0u);
    EXPECT_NEAR(bin4_to_rad(1073741824), std::numbers::pi / 2, 1e-12);
    EXPECT_NEAR(bin4_to_rad(std::numeric_limits<int32_t>::min()), -std::numbers::pi, 1e-14);

    std::mt19937 rng(5);
    std::uniform_real_distribution<double> any(-1000.0, 1000.0);
    for (int i = 0; i < 10000; ++i) {
        const double d = any(rng);
        const uint32_t b = deg_to_bin4(d);
        ASSERT_EQ(b % 2, 0u) << d;
        ASSERT_EQ(rad_to_bin4(d) % 2, 0u) << d;
        // Exact to two units: back and forth within one unit of a degree's
        // 32-bit scale.
        const double back = bin4_to_deg(b);
        double diff = std::fmod(back - d, 360.0);
        if (diff > 180) diff -= 360;
        if (diff < -180) diff += 360;
        ASSERT_LE(std::fabs(diff), 1.0 / BIN4_PER_DEGREE + 1e-9) << d;
    }
}

TEST(Angles, NonFiniteInputsGiveZero) {
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (double v : bad) {
        EXPECT_EQ(deg_to_bin2(static_cast<float>(v)), 0);
        EXPECT_EQ(rad_to_bin2(static_cast<float>(v)), 0);
        EXPECT_EQ(deg_to_bin4(v), 0u);
        EXPECT_EQ(rad_to_bin4(v), 0u);
    }
    // Huge finite inputs are defined: the angle is reduced into one turn.
    EXPECT_EQ(deg_to_bin2(3e38f), deg_to_bin2(static_cast<float>(std::fmod(3e38f, 360.0))));
    EXPECT_EQ(rad_to_bin2(-3e38f), rad_to_bin2(static_cast<float>(std::fmod(-3e38f, 2 * std::numbers::pi))));
}

TEST(Angles, BcdAngles) {
    EXPECT_EQ(bcd_to_bin2(0x3599), deg_to_bin2(359.9f));
    EXPECT_EQ(bcd_to_bin2(0x0900), 16384);
    EXPECT_EQ(bcd_to_bin2(0xC900), 16384);  // bits 14-15 ignored
    EXPECT_EQ(bcd_to_bin2(0x0005), deg_to_bin2(0.5f));
}

TEST(Angles, Midpoints) {
    EXPECT_EQ(bin2_midpoint(65000, 1000), 232);  // across north
    EXPECT_EQ(bin2_midpoint(1000, 65000), 232);
    EXPECT_EQ(bin2_midpoint(100, 300), 200);
    EXPECT_EQ(bin2_mid_forward(1000, 65000), 33000);
    EXPECT_EQ(bin2_mid_forward(65000, 1000), 232);
}

TEST(Angles, ArcTests) {
    const struct {
        uint16_t a, b, c;
        int outside, side, strict;
    } cases[] = {
        {100, 200, 100, 0, 1, 1},       // the start is inside
        {100, 200, 150, 0, 1, 1},
        {100, 200, 200, 1, 1, 0},       // the end is outside, yet on the arc for bin2_arc_side
        {100, 200, 300, 1, 0, 0},
        {65000, 1000, 0, 0, 1, 1},      // across north
        {65000, 1000, 2000, 1, 0, 0},
        {0, 40000, 1000, 0, -1, -1},    // far from b on a long arc
        {0, 40000, 30000, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << " " << c.c);
        EXPECT_EQ(bin2_outside_arc(c.a, c.b, c.c), c.outside);
        EXPECT_EQ(bin2_arc_side(c.a, c.b, c.c), c.side);
        EXPECT_EQ(bin2_arc_side_strict(c.a, c.b, c.c), c.strict);
    }
    // An empty arc (a == b): everything is outside, bin2_arc_side takes it as
    // the full circle, the strict form as nothing.
    for (uint32_t x = 0; x < 65536; ++x) {
        const auto c = static_cast<uint16_t>(x);
        ASSERT_EQ(bin2_outside_arc(100, 100, c), 1) << x;
        ASSERT_NE(bin2_arc_side(100, 100, c), 0) << x;
        ASSERT_EQ(bin2_arc_side_strict(100, 100, c), 0) << x;
    }
}

}  // namespace
