// A position on a configuration line: "KEYWORD latitude longitude".
#pragma once

#include <cstdint>

// tokens[1] and tokens[2] as latitude (-90 to 90) and longitude (-180 to
// 180) in degrees, read locale-independently, into 32-bit binary angles.
// False (nothing changed) when either is missing, not a number or out of
// range.
bool config_parse_latlon(int token_count, char* tokens[], int32_t* lat, int32_t* lon);
