/*
 * Reads the latitude and longitude words of a configuration line, rejects missing, non-numeric or
 * out-of-range values, and writes both outputs as 32-bit binary angles only on success.
 */
#include "product/conf_latlon.h"

#include "base/config_file.h"
#include "product/angles.h"

bool config_parse_latlon(int token_count, char* tokens[], int32_t* lat, int32_t* lon) {
    double latitude = 0.0;
    double longitude = 0.0;
    if (token_count < 3 || !config_parse_real(tokens[1], &latitude) || !config_parse_real(tokens[2], &longitude)) {
        return false;
    }
    if (latitude < -90.0 || latitude > 90.0 || longitude < -180.0 || longitude > 180.0) return false;
    *lat = static_cast<int32_t>(deg_to_bin4(latitude));
    *lon = static_cast<int32_t>(deg_to_bin4(longitude));
    return true;
}
