/*
 * Converts between binary angles and degrees or radians, and bisects and tests arcs of 16-bit
 * angles. Conversions into binary angles go through to_bin2 and to_bin4, which reduce the input
 * with fmod, round to the nearest unit and let unsigned wraparound fold the result into the
 * circle. The arc routines measure each distance as an unsigned difference upward from a, so an
 * arc crossing 0 needs no special case.
 */
#include "product/angles.h"

#include <cmath>
#include <numbers>

namespace {

// Half the 32-bit units per degree and per radian: the 32-bit conversions
// round at two-unit steps.
constexpr double HALF_BIN4_PER_DEGREE = 5965232.355555556;
constexpr double HALF_BIN4_PER_RADIAN = 341782637.7882162;
// One turn in radians as the 32-bit conversion reduces it.
constexpr double TURN_RADIANS = 6.28318530717958;

// floor(angle * units_per_turn_unit + 0.5) in 16 bits, the angle first
// reduced into one turn so that any finite input is defined.
uint16_t to_bin2(double angle, double turn, double units) {
    if (!std::isfinite(angle)) return 0;
    const double reduced = std::fmod(angle, turn);
    // fmod keeps the angle's sign, so n may be negative; masking its two's complement to 16 bits
    // wraps it: -90 degrees gives n = -16384, stored as 49152 (270 degrees).
    const auto n = static_cast<int64_t>(std::floor(reduced * units + 0.5));
    return static_cast<uint16_t>(static_cast<uint64_t>(n) & 0xFFFFu);
}

uint32_t to_bin4(double angle, double turn, double half_units) {
    if (!std::isfinite(angle)) return 0;
    double r = std::fmod(angle, turn);
    // A negative remainder moves up one turn, so the cast below never sees a negative count: -90
    // becomes 270.
    if (r < 0) r += turn;
    // r lies in 0..turn, so the half-unit count is at most 2^31; doubling it
    // to 2^32 wraps to 0.
    const auto half = static_cast<uint64_t>(std::floor(r * half_units + 0.5));
    return static_cast<uint32_t>(half * 2u);
}

}  // namespace

float bin2_to_deg(uint16_t angle) { return static_cast<float>(angle / BIN2_PER_DEGREE); }

double bin4_to_deg(uint32_t angle) { return angle / BIN4_PER_DEGREE; }

float bin2_to_deg180(uint16_t angle) {
    float d = bin2_to_deg(angle);
    // Only values above 180 move down, so 32768 stays 180 rather than -180.
    if (d > 180.0f) d -= 360.0f;
    return d;
}

double bin4_to_deg180(uint32_t angle) {
    double d = bin4_to_deg(angle);
    if (d > 180.0) d -= 360.0;
    return d;
}

float bin2_to_deg270(uint16_t angle) {
    float d = bin2_to_deg(angle);
    if (d > 270.0f) d -= 360.0f;
    return d;
}

double bin4_to_deg270(uint32_t angle) {
    double d = bin4_to_deg(angle);
    if (d > 270.0) d -= 360.0;
    return d;
}

float bin2_to_rad(int16_t angle) { return static_cast<float>(angle / BIN2_PER_RADIAN); }

double bin4_to_rad(int32_t angle) { return angle / BIN4_PER_RADIAN; }

uint16_t deg_to_bin2(float degrees) { return to_bin2(degrees, 360.0, BIN2_PER_DEGREE); }

uint16_t rad_to_bin2(float radians) { return to_bin2(radians, 2.0 * std::numbers::pi, BIN2_PER_RADIAN); }

uint32_t deg_to_bin4(double degrees) { return to_bin4(degrees, 360.0, HALF_BIN4_PER_DEGREE); }

uint32_t rad_to_bin4(double radians) { return to_bin4(radians, TURN_RADIANS, HALF_BIN4_PER_RADIAN); }

uint16_t bcd_to_bin2(uint16_t bcd) {
    const int hundreds = (bcd >> 12) & 0x3;
    const int tens = (bcd >> 8) & 0xF;
    const int units = (bcd >> 4) & 0xF;
    const int tenths = bcd & 0xF;
    const float degrees = static_cast<float>(100 * hundreds + 10 * tens + units) + 0.1f * static_cast<float>(tenths);
    return deg_to_bin2(degrees);
}

uint16_t bin2_midpoint(uint16_t a, uint16_t b) {
    // Read as int16, b - a is the signed shorter step from a to b; half of it added to a lands
    // mid-arc even across 0: a = 65000, b = 1000 gives a step of 1536 and the midpoint 232.
    const auto diff = static_cast<int16_t>(static_cast<uint16_t>(b - a));
    return static_cast<uint16_t>(a + (diff >> 1));
}

uint16_t bin2_mid_forward(uint16_t a, uint16_t b) {
    // Unsigned, the step always runs upward: a = 1000, b = 65000 gives 33000, where bin2_midpoint
    // gives 232.
    const auto diff = static_cast<uint16_t>(b - a);
    return static_cast<uint16_t>(a + diff / 2);
}

int bin2_outside_arc(uint16_t a, uint16_t b, uint16_t c) {
    return static_cast<uint16_t>(b - a) <= static_cast<uint16_t>(c - a) ? 1 : 0;
}

namespace {
int arc_side_of(uint16_t a, uint16_t b, uint16_t c) {
    // When a == b the complement length a - b is 0, so the result is -1 for every c.
    return static_cast<uint16_t>(b - c) < static_cast<uint16_t>(a - b) ? 1 : -1;
}
}  // namespace

int bin2_arc_side(uint16_t a, uint16_t b, uint16_t c) {
    if (a != b && static_cast<uint16_t>(c - a) > static_cast<uint16_t>(b - a)) return 0;
    return arc_side_of(a, b, c);
}

int bin2_arc_side_strict(uint16_t a, uint16_t b, uint16_t c) {
    if (!(static_cast<uint16_t>(c - a) < static_cast<uint16_t>(b - a))) return 0;
    return arc_side_of(a, b, c);
}
