/*
 * Formats angles given in radians as ten-character texts of degrees, decimal minutes and a
 * hemisphere letter, and parses such texts back into signed degrees. angle_to_text formats both
 * axes, which differ only in their clamp and letters. The degree wrappers convert to radians first
 * and write into static buffers, and text_to_degrees sums up to three numeric pieces.
 */
#include "base/latlon_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/config_file.h"
#include "base/text.h"

namespace {

constexpr double DEGREES_PER_RADIAN = 57.29577951308238;
constexpr double RADIANS_PER_DEGREE = 0.017453292519943278;
constexpr char DEGREE_SIGN = '\xB0';
constexpr int TEXT_LIMIT = 79;

char* angle_to_text(double angle, double limit, char negative, char positive, char* buffer, std::size_t length) {
    char text[32];
    if (std::isnan(angle)) {
        // A corrupt position has no degrees to print; keep the shape.
        std::strcpy(text, " ?? ??.?'?");
    } else {
        const double a = std::fmin(std::fabs(angle * DEGREES_PER_RADIAN), limit);
        // Rounding to tenths of a minute before splitting lets a carry roll into the degrees:
        // 28.648 degrees gives 17188.8, rounded to 17189, so 28 degrees and 389 tenths, printed
        // 38.9'.
        const long t = static_cast<long>(std::floor(a * 600.0 + 0.5));
        c_snprintf(text, sizeof text, "%3ld %4.1f'%c", t / 600, static_cast<double>(t % 600) / 10.0,
                   angle >= 0 ? positive : negative);
    }
    // Position 3 is the blank after the three degree places in both texts, and it becomes the
    // degree sign here.
    text[3] = DEGREE_SIGN;
    // strncpy's contract: at most length bytes, the rest of them zero.
    std::memset(buffer, 0, length);
    std::memcpy(buffer, text, std::min(length, std::strlen(text) + 1));
    return buffer;
}

}  // namespace

char* lat_to_text(double latitude, char* buffer, std::size_t length) {
    return angle_to_text(latitude, 90.0, 'S', 'N', buffer, length);
}

char* lon_to_text(double longitude, char* buffer, std::size_t length) {
    return angle_to_text(longitude, 180.0, 'W', 'E', buffer, length);
}

const char* lat_degrees_text(float latitude) {
    static char buffer[20];
    return lat_to_text(latitude * RADIANS_PER_DEGREE, buffer, sizeof buffer);
}

const char* lon_degrees_text(float longitude) {
    static char buffer[20];
    return lon_to_text(longitude * RADIANS_PER_DEGREE, buffer, sizeof buffer);
}

double text_to_degrees(const char* text) {
    char work[TEXT_LIMIT + 1];
    std::strncpy(work, text, TEXT_LIMIT);
    work[TEXT_LIMIT] = '\0';
    const bool negative = std::strpbrk(work, "WSws") != nullptr;
    const char separators[] = {' ', DEGREE_SIGN, '\'', '"', '\0'};
    double parts[3] = {0.0, 0.0, 0.0};
    int n = 0;
    char* rest = nullptr;
    for (char* piece = strtok_r(work, separators, &rest); piece != nullptr && n < 3;
         piece = strtok_r(nullptr, separators, &rest)) {
        double value = 0.0;
        parts[n++] = config_parse_real(piece, &value) ? value : 0.0;
    }
    // Pieces that are not found stay 0: "28 30'S" gives 28, 30 and the letter S, which adds 0 when
    // it does not parse, so 28 + 30/60 = 28.5, negated to -28.5.
    const double degrees = parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
    return negative ? -degrees : degrees;
}
