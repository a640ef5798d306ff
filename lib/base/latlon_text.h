// Latitude and longitude as short texts of degrees and decimal minutes with
// a hemisphere letter, as bufrimport logs positions, and such texts read
// back into signed degrees.
//
// A position text is 10 characters in Latin-1: whole degrees in three
// places, the degree sign (byte 0xB0), minutes with one decimal in four
// places, an apostrophe and the hemisphere letter, e.g. " 28\xB038.9'S".
#pragma once

#include <cstddef>

inline constexpr int LATLON_TEXT_LENGTH = 10;

// Formats the angle (radians) into buffer (at most length bytes, the
// terminator included when it fits; give at least 11).  Angles beyond 90
// degrees (longitude 180) print as 90 (180), infinities included, with the
// hemisphere of their sign; NaN prints " ??\xB0??.?'?".  Returns buffer.
char* lat_to_text(double latitude, char* buffer, std::size_t length);
char* lon_to_text(double longitude, char* buffer, std::size_t length);

// The same from degrees, into one buffer of the module per routine that the
// next call overwrites.
const char* lat_degrees_text(float latitude);
const char* lon_degrees_text(float longitude);

// Signed degrees from a position text or any text of degrees, minutes and
// seconds separated by blanks, degree signs, apostrophes or double quotes
// (at most 79 characters read; a missing or non-numeric piece counts 0).
// Negative when the text holds "W", "S", "w" or "s".
double text_to_degrees(const char* text);
