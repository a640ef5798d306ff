// Binary angles: a full circle is the whole range of an unsigned integer,
// so angle arithmetic wraps by itself.  16-bit angles (65536 per circle)
// carry antenna and product angles; 32-bit angles (2^32 per circle) carry
// latitudes and longitudes (stored signed: south and west negative).
#pragma once

#include <cstdint>

// Units per degree and per radian.
inline constexpr double BIN2_PER_DEGREE = 182.04444444444445;
inline constexpr double BIN2_PER_RADIAN = 10430.378350470464;
inline constexpr double BIN4_PER_DEGREE = 11930464.711111112;
inline constexpr double BIN4_PER_RADIAN = 683565275.5764323;

// Binary angle to degrees: 0..<360, or -180 < d <= 180 (deg180), or
// -90 < d <= 270 (deg270, elevations).
float bin2_to_deg(uint16_t angle);
double bin4_to_deg(uint32_t angle);
float bin2_to_deg180(uint16_t angle);
double bin4_to_deg180(uint32_t angle);
float bin2_to_deg270(uint16_t angle);
double bin4_to_deg270(uint32_t angle);

// Signed binary angle to radians.
float bin2_to_rad(int16_t angle);
double bin4_to_rad(int32_t angle);

// Degrees or radians to a binary angle, rounded to the nearest unit; any
// angle wraps into one turn.  Defined for every input: NaN and infinities
// give 0.  The 32-bit forms are always even (exact to two units).
uint16_t deg_to_bin2(float degrees);
uint16_t rad_to_bin2(float radians);
uint32_t deg_to_bin4(double degrees);
uint32_t rad_to_bin4(double radians);

// A BCD angle word (bits 12-13 hundreds, 8-11 tens, 4-7 units, 0-3 tenths
// of a degree; bits 14-15 ignored) to a 16-bit binary angle.
uint16_t bcd_to_bin2(uint16_t bcd);

// Midpoint of a and b along the shorter arc.
uint16_t bin2_midpoint(uint16_t a, uint16_t b);
// Midpoint of the arc that runs from a upward to b.
uint16_t bin2_mid_forward(uint16_t a, uint16_t b);
// 1 when c is not strictly inside the upward arc from a to b (c == a is
// inside, c == b outside; with a == b every c is outside), else 0.
int bin2_outside_arc(uint16_t a, uint16_t b, uint16_t c);
// 0 when c lies beyond the upward arc a..b (end included in the arc; a == b
// is the full circle); otherwise 1 when c is nearer b than the arc's
// complement is long ((b - c) < (a - b)), else -1.
int bin2_arc_side(uint16_t a, uint16_t b, uint16_t c);
// 0 unless c is strictly inside the upward arc a..b (a == b never);
// otherwise as bin2_arc_side.
int bin2_arc_side_strict(uint16_t a, uint16_t b, uint16_t c);
