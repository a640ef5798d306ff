/*
 * Converts between the stored codes of radar data types and their physical values. Each data type
 * maps through FAMILY to one coding rule. code_to_value, value_to_code, data_type_gain and
 * data_type_offset all switch on that family. The velocity, width, Kdp and rain rules read a
 * value_calib built by make_value_calib or calib_from_header, while the other rules ignore it.
 * convert_twin_array uses TWIN and BITS to move arrays between an 8-bit type and its 16-bit
 * counterpart. The file also clamps display limits, packs 32-bit accumulations into 16-bit
 * exponent/mantissa codes, and encodes and decodes two 16-bit float formats, keeping a lazily
 * built decode table per flag setting.
 */
#include "product/value_coding.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "product/data_types.h"
#include "product/prf.h"
#include "product/product_records.h"

namespace {

// The coding rules fall into families of types that share one rule.
enum family : uint8_t {
    F_NONE,          // no coding: 0 and code 1
    F_DBZ,           // v/2 - 32
    F_V,             // velocity scaled by the Nyquist velocity
    F_W,             // spectrum width scaled by the width scale
    F_ZDR,           // (v - 128)/16
    F_CENTI16,       // (v - 32768)/100
    F_W2,            // v/100
    F_R,             // rain rate from the accumulation code
    F_KDP,           // logarithmic Kdp
    F_PHI8,          // 8-bit phase, 0..180 degrees
    F_VC,            // corrected velocity, +-75 m/s
    F_RHO8,          // square-root coded correlation
    F_RHO16,         // linear correlation
    F_PHI16,         // 16-bit phase, 0..360 degrees
    F_LDR,           // v/5 - 45.2
    F_FLAGS8,        // the code itself
    F_FLAGS16,       // the code itself
    F_HEIGHT,        // v/10 - 0.1
    F_VIL,           // (v - 1)/1000
    F_SHEAR,         // v/5 - 25.6
    F_MILLI_SIGNED,  // two's complement / 1000
    F_RAIN,          // rainfall from the accumulation code
    F_CENTI_SIGNED,  // two's complement / 100
    F_DIRECT,        // v/10, 0..360 degrees
    F_TIME,          // (v - 32768)/60
};

// Indexed by data type; any entries not given default to F_NONE.
constexpr family FAMILY[DT_COUNT] = {
    F_NONE,         F_DBZ,    F_DBZ,          F_V,            F_W,           F_ZDR,       // 0-5
    F_NONE,         F_DBZ,    F_CENTI16,      F_CENTI16,      F_CENTI16,     F_W2,        // 6-11
    F_CENTI16,      F_R,      F_KDP,          F_CENTI16,      F_PHI8,        F_VC,        // 12-17
    F_RHO8,         F_RHO8,   F_RHO16,        F_CENTI16,      F_CENTI16,     F_RHO16,     // 18-23
    F_PHI16,        F_LDR,    F_CENTI16,      F_LDR,          F_CENTI16,     F_FLAGS8,    // 24-29
    F_FLAGS16,      F_NONE,   F_HEIGHT,       F_VIL,          F_NONE,        F_SHEAR,     // 30-35
    F_MILLI_SIGNED, F_RAIN,   F_FLAGS8,       F_FLAGS8,       F_MILLI_SIGNED, F_CENTI_SIGNED,  // 36-41
    F_CENTI_SIGNED, F_DIRECT, F_DIRECT,       F_TIME,         F_RHO8,        F_RHO16,     // 42-47
    F_RHO8,         F_RHO16,  F_PHI8,         F_PHI16,        F_PHI8,        F_PHI16,     // 48-53
};

// Code width in bits per data type, read through data_type_bits.
constexpr uint8_t BITS[DT_COUNT] = {
    8,  8,  8,  8,  8,  8,  8,  8,  16, 16, 16, 16, 16, 16, 8,  16, 8,  8,
    8,  8,  16, 16, 16, 16, 16, 8,  16, 8,  16, 8,  16, 8,  8,  16, 8,  8,
    16, 16, 8,  8,  16, 16, 16, 16, 16, 16, 8,  16, 8,  16, 8,  16, 8,  16,
};

// The 8-bit/16-bit counterpart of each data type, -1 when there is none; the pairs point at each
// other, for example 1 ↔ 8 and 14 ↔ 15.
constexpr int8_t TWIN[DT_COUNT] = {
    -1, 8,  9,  10, 11, 12, -1, 21, 1,  2,  3,  4,  5,  -1, 15, 14, 24, 22,
    23, 20, 19, 7,  17, 18, 16, 26, 25, 28, 27, 30, 29, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 47, 46, 49, 48, 51, 50, 53, 52,
};

// Out-of-range types take F_NONE, so they decode as 0 and encode as code 1.
family family_of(int data_type) {
    return (data_type >= 0 && data_type < DT_COUNT) ? FAMILY[data_type] : F_NONE;
}

// Without a calibration, values stay in millimetres.
bool in_inches(const value_calib* calib) {
    return calib != nullptr && (calib->flags & VALUE_CALIB_INCHES) != 0;
}

// Rounds the scaled number to single precision, clamps it to [lo, hi] and
// rounds it to the nearest code (halves up).  NaN gives lo.
int32_t scaled_code(double scaled, int32_t lo, int32_t hi) {
    float t = static_cast<float>(scaled);
    // Written as a negated comparison so that NaN also takes this branch; for example, 2 × (10.3 +
    // 32) = 84.6 becomes code 85.
    if (!(t >= static_cast<float>(lo))) return lo;
    if (t > static_cast<float>(hi)) return hi;
    return static_cast<int32_t>(std::floor(static_cast<double>(t) + 0.5));
}

// Values below 4096 are stored as is; larger ones keep the 12 bits below the leading one, with
// exponent = leading-bit position − 11. For example, 10000 has bit_width 14, so e = 2 and m =
// (10000 >> 1) & 0xFFF = 904, giving code 0x2388. Lower bits are dropped, not rounded, and 2^27
// and up would need exponent 16, which 4 bits cannot hold.
uint16_t accum_code(uint32_t a) {
    if (a == 0xFFFFFFFFu) return ACCUM_CODE_NONE;
    if (a >= 0x08000000u) return ACCUM_CODE_OVERFLOW;
    if (a < 4096u) return static_cast<uint16_t>(a);
    int e = std::bit_width(a) - 1 - 11;  // highest set bit - 11
    uint32_t m = (a >> (e - 1)) & 0xFFFu;
    return static_cast<uint16_t>(e << 12 | m);
}

// Code of an accumulation given as a scaled number (t below 0 counts as 0).
uint16_t accumulation_code(double scaled, uint32_t plus) {
    float t = static_cast<float>(scaled);
    // plus is added after rounding; F_R passes 1, which code_to_value subtracts again.
    double a = !(t >= 0.0f) ? 0.0 : std::floor(static_cast<double>(t) + 0.5);
    a += plus;
    // 134217728 is 2^27, the same bound that accum_code reports as overflow.
    if (a >= 134217728.0) return ACCUM_CODE_OVERFLOW;
    return accum_code(static_cast<uint32_t>(a));
}

// The code is logarithmic in a = Kdp × wavelength, with 126 steps per factor of 600 starting from
// |a| = 0.25; a = 0.25 gives 129 + 0 = 129, and negatives mirror below 128. 128 stands for zero,
// and NaN gives 1.
uint16_t kdp_code(float x, const value_calib* calib) {
    if (calib == nullptr) return 128;
    if (std::isnan(x)) return 1;
    double a = static_cast<double>(x) * calib->wavelength;
    if (a > 0.2438) return static_cast<uint16_t>(scaled_code(129.0 + 126.0 * std::log(4.0 * a) / std::log(600.0), 128, 254));
    if (a < -0.2438) return static_cast<uint16_t>(scaled_code(127.0 - 126.0 * std::log(-4.0 * a) / std::log(600.0), 1, 128));
    return 128;
}

// The inverse of kdp_code: code 129 gives 0.25 / wavelength, and codes below 128 give negative
// values.
double kdp_value(uint32_t v, const value_calib* calib) {
    if (calib == nullptr || calib->wavelength == 0.0f || v == 128) return 0.0;
    float product;
    if (v < 128)
        product = static_cast<float>(-0.25 * std::pow(600.0, (127.0 - v) / 126.0));
    else
        product = static_cast<float>(0.25 * std::pow(600.0, (v - 129.0) / 126.0));
    return static_cast<double>(product) / calib->wavelength;
}

// x mod period with the result in [0, period) for negative x too.
double phase_in_period(float x, double period) {
    // fmod keeps the sign of x, so −30 degrees in a 180-degree period becomes 150.
    double r = std::fmod(static_cast<double>(x), period);
    if (r < 0.0) r += period;
    return r;
}

// Stores the low 16 bits in two's complement, so −5 becomes 0xFFFB.
uint16_t signed_code(int32_t c) { return static_cast<uint16_t>(static_cast<int16_t>(c)); }

// memcpy lets the buffer be unaligned; codes are read in native byte order.
uint16_t load16(const void* base, int32_t i) {
    uint16_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + 2 * static_cast<std::size_t>(i), 2);
    return v;
}

void store16(void* base, int32_t i, uint16_t v) {
    std::memcpy(static_cast<uint8_t*>(base) + 2 * static_cast<std::size_t>(i), &v, 2);
}

// Reduces an integral double modulo m into [0, m).
double wrap(double r, double m) {
    r = std::fmod(r, m);
    if (r < 0.0) r += m;
    return r;
}

uint16_t swap_bytes(uint16_t c) { return static_cast<uint16_t>(c << 8 | c >> 8); }

uint32_t float_bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, 4);
    return b;
}

// Layout: 5-bit exponent in bits 11–15, sign in bit 10, and 10 mantissa bits below the hidden one;
// decoding gives mantissa × 2^(e−40). Negatives store the one's complement of the 11-bit mantissa,
// bit 12 of the float rounds, and d reaching 0x800 or −1024 means the rounding carried into the
// next exponent. For example, 1.0 gives n = 127 − 97 = 30 and code 0xF000, while −1.0 gives d =
// −1024, n = 29 and code 0xEC00.
uint16_t encode_format0(float x) {
    if (std::isnan(x) || x == 0.0f) return 0;
    if (x >= 4.0f) return 0xFBFF;
    if (x <= -4.0f) return 0xFC00;
    uint32_t bits = float_bits(x);
    int32_t sign = static_cast<int32_t>(bits >> 31);
    int32_t biased = static_cast<int32_t>((bits >> 23) & 0xFF);
    int32_t d = static_cast<int32_t>((bits >> 13) & 0x3FF) + 0x400;
    if (sign) d = ~d;
    d += static_cast<int32_t>((bits >> 12) & 1) ^ sign;
    int32_t n = biased - (d == 0x800 ? 96 : 97);
    if (d == -1024) n -= 1;
    // Magnitudes below the smallest exponent become 0.
    if (n < 0) return 0;
    // Rounding just below +4 carries into an exponent the format lacks.
    if (n > 31) return 0xFBFF;
    return static_cast<uint16_t>(n << 11 | sign << 10 | (d & 0x3FF));
}

// Layout: 4-bit exponent, sign in bit 11 and 11 mantissa bits, decoded as mantissa × 2^(e−25), so
// 1.0 gives code 0xE000. Exponent 0 is reserved for tiny values, which are stored as a 12-bit
// two's complement count of 2^−24 steps.
uint16_t encode_format1(float x) {
    if (std::isnan(x)) return 0;
    if (x >= 4.0f) return 0xF7FF;
    if (x <= -4.0f) return 0xF800;
    if (x > -0.0001221299f && x < 0.0001220703f) {
        // 16777216 is 2^24; the clamp keeps the result within the 12-bit signed field.
        double d = std::floor(static_cast<double>(x) * 16777216.0 + 0.5);
        if (d < -2048.0) d = -2048.0;
        if (d > 2047.0) d = 2047.0;
        return static_cast<uint16_t>(static_cast<int32_t>(d) & 0xFFF);
    }
    uint32_t bits = float_bits(x);
    int32_t sign = static_cast<int32_t>(bits >> 31);
    int32_t biased = static_cast<int32_t>((bits >> 23) & 0xFF);
    int32_t d = static_cast<int32_t>((bits >> 12) & 0x7FF) + 0x800;
    if (sign) d = ~d;
    d += static_cast<int32_t>((bits >> 11) & 1) ^ sign;
    int32_t n = biased - (d == 0x1000 ? 112 : 113);
    if (d == -2048) n -= 1;
    if (n < 0) return 0;
    // Rounding just below +4 carries into an exponent the format lacks.
    if (n > 15) return 0xF7FF;
    return static_cast<uint16_t>(n << 12 | sign << 11 | (d & 0x7FF));
}

float decode_float16(uint16_t code, int flags) {
    // The swap comes first because encoding swaps last.
    if (flags & FLOAT16_SWAP) code = swap_bytes(code);
    if ((flags & FLOAT16_FORMAT1) == 0) {
        // Code 0 is kept for zero, since the general rule would give 1024 × 2^−40.
        if (code == 0) return 0.0f;
        int e = code >> 11;
        int bits = code & 0x3FF;
        int m = (code & 0x400) ? bits - 2048 : bits + 0x400;
        return std::ldexp(static_cast<float>(m), e - 40);
    }
    int e = code >> 12;
    if (e == 0) {
        int low = code & 0xFFF;
        if (low & 0x800) low -= 4096;
        return std::ldexp(static_cast<float>(low), -24);
    }
    int bits = code & 0x7FF;
    int m = (code & 0x800) ? bits - 4096 : bits + 0x800;
    return std::ldexp(static_cast<float>(m), e - 25);
}

// Decode tables of float16_decode_cached, one per value of flags & 3; built
// on first use, kept until the program ends.
float* float16_tables[4] = {};

}  // namespace

// The wavelength argument is divided by 100 before it is stored. nyquist includes the PRF ratio
// for the velocity rule, while width_scale uses the plain Nyquist velocity.
void make_value_calib(value_calib* calib, int32_t prf_hz, int16_t ratio_code, int32_t wavelength,
                      int16_t mode_word, int32_t flags) {
    calib->nyquist = unfolded_nyquist_velocity(prf_hz, ratio_code, wavelength, mode_word);
    calib->width_scale = nyquist_velocity(prf_hz, wavelength, mode_word);
    calib->wavelength = static_cast<float>(wavelength / 100.0);
    calib->flags = flags;
}

void calib_from_header(value_calib* calib, const product_end* end, int32_t flags) {
    make_value_calib(calib, end->prf, static_cast<int16_t>(end->prf_ratio_code), end->wavelength,
                     end->polarization_mode, flags);
}

// Example: a DBZ code of 100 gives 100 / 2 − 32 = 18. The velocity and width rules give 0 without
// a calibration.
float code_to_value(uint16_t code, int data_type, const value_calib* calib) {
    const uint32_t v = code;
    const double inch = in_inches(calib) ? 25.4 : 1.0;
    double x = 0.0;
    switch (family_of(data_type)) {
        case F_NONE: x = 0.0; break;
        case F_DBZ: x = v / 2.0 - 32.0; break;
        case F_V: x = calib ? (v - 128.0) * calib->nyquist / 127.0 : 0.0; break;
        case F_W: x = calib ? v * static_cast<double>(calib->width_scale) / 256.0 : 0.0; break;
        case F_ZDR: x = (v - 128.0) / 16.0; break;
        case F_CENTI16: x = (v - 32768.0) / 100.0; break;
        case F_W2: x = v / 100.0; break;
        case F_R: {
            // The 1 added by the encoder is removed here; the two rain rules divide by 25.4 when
            // the inch flag is set.
            uint32_t a = code16_to_accum(code) - 1u;  // code 0 wraps to 0xFFFFFFFF
            x = a / 10000.0;
            if (inch != 1.0) x /= inch;
            break;
        }
        case F_KDP: x = kdp_value(v, calib); break;
        case F_PHI8: x = (v - 1.0) * 180.0 / 254.0; break;
        case F_VC: x = (v - 128.0) * 75.0 / 127.0; break;
        case F_RHO8: x = v == 0 ? 0.0 : std::sqrt((v - 1.0) / 253.0); break;
        case F_RHO16: x = v == 0 ? 0.0 : (v - 1.0) / 65533.0; break;
        case F_PHI16: x = (v - 1.0) * 360.0 / 65534.0; break;
        case F_LDR: x = v / 5.0 - 45.2; break;
        case F_FLAGS8:
        case F_FLAGS16: x = v; break;
        case F_HEIGHT: x = v / 10.0 - 0.1; break;
        case F_VIL: x = (v - 1.0) / 1000.0; break;
        case F_SHEAR: x = v / 5.0 - 25.6; break;
        case F_MILLI_SIGNED: x = static_cast<int16_t>(code) / 1000.0; break;
        case F_RAIN:
            x = code16_to_accum(code) / 1000.0;
            if (inch != 1.0) x /= inch;
            break;
        case F_CENTI_SIGNED: x = static_cast<int16_t>(code) / 100.0; break;
        case F_DIRECT: x = v / 10.0; break;
        case F_TIME: x = (v - 32768.0) / 60.0; break;
    }
    return static_cast<float>(x);
}

// Most 8-bit rules clamp to 1..254 and most 16-bit rules to 1..65534, keeping 0 and the top code
// out of reach, though some rules use different bounds. For example, DBZ 20 gives 2 × 52 = 104.
// Without a usable calibration, velocity returns the centre code 128 and width returns 1.
uint16_t value_to_code(float value, int data_type, const value_calib* calib) {
    const double x = value;
    const double inch = in_inches(calib) ? 25.4 : 1.0;
    switch (family_of(data_type)) {
        case F_NONE: return 1;
        case F_DBZ: return static_cast<uint16_t>(scaled_code(2.0 * (x + 32.0), 0, 254));
        case F_V:
            if (calib == nullptr || calib->nyquist == 0.0f) return 128;
            return static_cast<uint16_t>(scaled_code(x * 127.0 / calib->nyquist + 128.0, 1, 254));
        case F_W:
            if (calib == nullptr || calib->width_scale == 0.0f) return 1;
            return static_cast<uint16_t>(scaled_code(x * 256.0 / calib->width_scale, 1, 254));
        case F_ZDR: return static_cast<uint16_t>(scaled_code(16.0 * x + 128.0, 1, 254));
        case F_CENTI16: return static_cast<uint16_t>(scaled_code(100.0 * x + 32768.0, 0, 65534));
        case F_W2: return static_cast<uint16_t>(scaled_code(100.0 * x, 1, 65534));
        case F_R: return accumulation_code(10000.0 * x * inch, 1);
        case F_KDP: return kdp_code(value, calib);
        case F_PHI8:
            return static_cast<uint16_t>(scaled_code(phase_in_period(value, 180.0) * 254.0 / 180.0 + 1.0, 1, 254));
        // 1.69333 is 127 / 75, mapping ±75 m/s onto 1..255 around 128.
        case F_VC: return static_cast<uint16_t>(scaled_code(1.6933333333333334 * x + 128.0, 1, 254));
        case F_RHO8: {
            // Correlation is coded by its square, so 0.9 gives 253 × 0.81 = 204.93, which rounds
            // to 205, and code 206; decoding gives √(205/253) ≈ 0.9002.
            float t = static_cast<float>(253.0 * x * x);
            if (std::isnan(t)) return 1;
            if (t > 253.0f) t = 253.0f;
            return static_cast<uint16_t>(std::floor(static_cast<double>(t) + 0.5) + 1.0);
        }
        // The +1 after the clamp places the codes in 1..65534.
        case F_RHO16: return static_cast<uint16_t>(scaled_code(65533.0 * x, 0, 65533) + 1);
        case F_PHI16:
            return static_cast<uint16_t>(
                scaled_code(phase_in_period(value, 360.0) * 65534.0 / 360.0 + 1.0, 1, 65534));
        case F_LDR: return static_cast<uint16_t>(scaled_code(5.0 * (x + 45.2), 1, 254));
        case F_FLAGS8: return static_cast<uint16_t>(scaled_code(x, 1, 254));
        case F_FLAGS16: return static_cast<uint16_t>(scaled_code(x, 1, 65534));
        case F_HEIGHT: return static_cast<uint16_t>(scaled_code(10.0 * (x + 0.1), 1, 253));
        case F_VIL: return static_cast<uint16_t>(scaled_code(1000.0 * (x + 0.001), 1, 65534));
        case F_SHEAR: return static_cast<uint16_t>(scaled_code(5.0 * (x + 25.6), 1, 254));
        case F_MILLI_SIGNED: return signed_code(scaled_code(1000.0 * x, -32767, 32767));
        case F_RAIN: return accumulation_code(1000.0 * x * inch, 0);
        case F_CENTI_SIGNED: return signed_code(scaled_code(100.0 * x, -32767, 32767));
        case F_DIRECT: {
            int32_t c = scaled_code(10.0 * x, 0, 3600);
            // 360.0 degrees rounds to 3600 and is stored as 0, the same direction as north.
            return static_cast<uint16_t>(c == 3600 ? 0 : c);
        }
        case F_TIME: return static_cast<uint16_t>(scaled_code(60.0 * x + 32768.0, 1, 65534));
    }
    return 1;
}

// For the linear rules, value = offset + gain × code; for example DBZ gives −32 + 0.5 × code. The
// logarithmic and accumulation rules return fixed approximations instead.
float data_type_gain(int data_type, const value_calib* calib) {
    switch (family_of(data_type)) {
        case F_NONE: return 1.0f;
        case F_DBZ: return 0.5f;
        case F_V: return calib ? static_cast<float>(calib->nyquist / 127.0) : 1.0f;
        case F_W: return calib ? static_cast<float>(calib->width_scale / 256.0) : 1.0f;
        case F_ZDR: return 0.0625f;
        case F_CENTI16:
        case F_W2:
        case F_CENTI_SIGNED: return 0.01f;
        case F_R:
        case F_RAIN: return 1.0f / 4096.0f;
        case F_KDP: return 0.072812f;
        case F_PHI8: return static_cast<float>(180.0 / 254.0);
        case F_VC: return 0.5905512f;
        case F_RHO8: return 0.00278391f;
        case F_RHO16: return static_cast<float>(1.0 / 65533.0);
        case F_PHI16: return static_cast<float>(360.0 / 65534.0);
        case F_LDR:
        case F_SHEAR: return 0.2f;
        case F_FLAGS8:
        case F_FLAGS16: return 1.0f;
        case F_HEIGHT:
        case F_DIRECT: return 0.1f;
        case F_VIL:
        case F_MILLI_SIGNED: return 0.001f;
        case F_TIME: return static_cast<float>(1.0 / 60.0);
    }
    return 1.0f;
}

float data_type_offset(int data_type, const value_calib* calib) {
    switch (family_of(data_type)) {
        case F_NONE: return 0.0f;
        case F_DBZ: return -32.0f;
        case F_V: return calib ? static_cast<float>(-calib->nyquist * 128.0 / 127.0) : 1.0f;
        case F_W: return 0.0f;
        case F_ZDR: return -8.0f;
        case F_CENTI16:
        case F_CENTI_SIGNED: return -327.68f;
        case F_W2: return 0.0f;
        case F_R: return -0.0001f;
        case F_RAIN: return 0.0f;
        case F_KDP:
            if (calib == nullptr || calib->wavelength == 0.0f) return -150.0f;
            return static_cast<float>(-150.0 / calib->wavelength);
        case F_PHI8: return static_cast<float>(-180.0 / 254.0);
        case F_VC: return -75.59055f;
        case F_RHO8: return 0.0f;
        case F_RHO16: return static_cast<float>(-1.0 / 65533.0);
        case F_PHI16: return static_cast<float>(-360.0 / 65534.0);
        case F_LDR: return -45.2f;
        case F_FLAGS8:
        case F_FLAGS16: return 0.0f;
        case F_HEIGHT: return -0.1f;
        case F_VIL: return -0.001f;
        case F_SHEAR: return -25.6f;
        // Only DT_DIVERG gets an offset within the millisigned rule.
        case F_MILLI_SIGNED: return data_type == DT_DIVERG ? -32.768f : 0.0f;
        case F_DIRECT: return 0.0f;
        case F_TIME: return -546.13336f;
    }
    return 0.0f;
}

int data_type_bits(int data_type) {
    // Unknown types count as 8-bit.
    return (data_type >= 0 && data_type < DT_COUNT) ? BITS[data_type] : 8;
}

int data_type_twin(int data_type) {
    return (data_type >= 0 && data_type < DT_COUNT) ? TWIN[data_type] : -1;
}

// Converts count codes of in_type to its twin's width, and code 0 stays 0 in every branch. 16-bit
// input writes bytes, plus a zero pad byte when count is odd, so out then needs count + 1 bytes.
// 8-bit input with a twin writes 2 × count bytes. A type with no twin yields a 0/1 presence byte
// per code.
void convert_twin_array(int in_type, int32_t count, const void* in, void* out, const value_calib* calib) {
    if (count <= 0) return;
    const int twin = data_type_twin(in_type);
    const auto* in8 = static_cast<const uint8_t*>(in);
    auto* out8 = static_cast<uint8_t*>(out);

    if (data_type_bits(in_type) == 16) {
        if (twin < 0) {
            for (int32_t i = 0; i < count; ++i) out8[i] = load16(in, i) != 0 ? 1 : 0;
        } else if (in_type == DT_W2) {
            // 16-bit width is value × 100 and 8-bit width is value × 256 / width_scale, so g = 256
            // / (width_scale × 100); with width_scale 8, a code of 400 (4 m/s) becomes 128.
            float g = 0.0f;
            if (calib != nullptr && calib->width_scale != 0.0f)
                g = static_cast<float>(256.0 / (static_cast<double>(calib->width_scale) * 100.0));
            for (int32_t i = 0; i < count; ++i) {
                uint16_t c = load16(in, i);
                if (c == 0) {
                    out8[i] = 0;
                    continue;
                }
                // In double and reduced before any conversion: a tiny width
                // scale makes g huge.
                double r = std::floor(static_cast<double>(g) * c + 0.5);
                if (!std::isfinite(r)) {
                    out8[i] = 255;
                    continue;
                }
                r = wrap(r, 65536.0);
                // After reduction, 0 is moved up to 1 so a nonzero width never reads as no data,
                // and codes past 255 are held at 255.
                out8[i] = r == 0.0 ? 1 : (r >= 256.0 ? 255 : static_cast<uint8_t>(r));
            }
        } else if (in_type == DT_V2 || in_type == DT_VC2) {
            const float gain = data_type_gain(twin, calib);
            // s = 127 / (100 × Nyquist); with Nyquist 16, a code of 32768 + 1600 (16 m/s) gives
            // 127, and then 255.
            const float s = static_cast<float>(1.0 / (100.0 * gain));
            for (int32_t i = 0; i < count; ++i) {
                uint16_t c = load16(in, i);
                if (c == 0) {
                    out8[i] = 0;
                    continue;
                }
                // A zero Nyquist velocity leaves no scale: every velocity is
                // the centre code, as value_to_code gives it.
                if (!std::isfinite(s)) {
                    out8[i] = 128;
                    continue;
                }
                double r = std::floor(static_cast<double>(s) * (c - 32768.0) + 0.5);
                if (!std::isfinite(r)) {
                    out8[i] = 128;
                    continue;
                }
                // Velocities beyond the 8-bit range fold round.
                double b = wrap(r + 128.0, 256.0);
                // As with width, a result of 0 is moved to 1 so it stays distinct from no data.
                out8[i] = b == 0.0 ? 1 : static_cast<uint8_t>(b);
            }
        } else {
            for (int32_t i = 0; i < count; ++i) {
                uint16_t c = load16(in, i);
                out8[i] = c == 0 ? 0
                                 : static_cast<uint8_t>(value_to_code(code_to_value(c, in_type, calib), twin, calib));
            }
        }
        if (count & 1) out8[count] = 0;
        return;
    }

    if (twin < 0) {
        for (int32_t i = 0; i < count; ++i) out8[i] = in8[i] != 0 ? 1 : 0;
    } else if (in_type == DT_W) {
        // The inverse of the DT_W2 scaling: with width_scale 8, code 128 becomes 400.
        const float g = calib ? static_cast<float>(static_cast<double>(calib->width_scale) * 100.0 / 256.0) : 0.0f;
        for (int32_t i = 0; i < count; ++i) {
            uint8_t c = in8[i];
            double r = c == 0 ? 0.0 : std::floor(static_cast<double>(g) * c + 0.5);
            store16(out, i, std::isfinite(r) ? static_cast<uint16_t>(wrap(r, 65536.0)) : 65535);
        }
    } else if (in_type == DT_V || in_type == DT_VC) {
        // k is hundredths per 8-bit step, so code 255 becomes 32768 + round(k × 127).
        const double k = 100.0 * data_type_gain(in_type, calib);
        for (int32_t i = 0; i < count; ++i) {
            uint8_t c = in8[i];
            double r = c == 0 ? 0.0 : std::floor(k * (c - 128.0) + 0.5) + 32768.0;
            store16(out, i, std::isfinite(r) ? static_cast<uint16_t>(wrap(r, 65536.0)) : 0);
        }
    } else {
        for (int32_t i = 0; i < count; ++i) {
            uint8_t c = in8[i];
            store16(out, i, c == 0 ? 0 : value_to_code(code_to_value(c, in_type, calib), twin, calib));
        }
    }
}

// Clamps a value to the display range of its type. Unlisted types and NaN come back unchanged,
// because every comparison with NaN is false.
float data_type_value_limits(int data_type, float value) {
    float lo, hi;
    switch (data_type) {
        case DT_DBT: case DT_DBZ: case DT_DBT2: case DT_DBZ2: lo = -32.0f; hi = 96.0f; break;
        case DT_V: case DT_V2: case DT_VERT_V: lo = -327.0f; hi = 327.0f; break;
        case DT_W: case DT_W2: lo = 0.0f; hi = 100.0f; break;
        case DT_ZDR: case DT_ZDR2: lo = -8.0f; hi = 8.0f; break;
        case DT_R: lo = 0.0f; hi = 500.0f; break;
        case DT_SQI: case DT_SQI2: lo = 0.0f; hi = 1.0f; break;
        case DT_FLAGS: lo = 0.0f; hi = 255.0f; break;
        case DT_FLAGS2: lo = 0.0f; hi = 65535.0f; break;
        case DT_HEIGHT: lo = 0.0f; hi = 25.0f; break;
        case DT_VIL: lo = 0.0f; hi = 65.0f; break;
        case DT_SHEAR: lo = -25.0f; hi = 25.0f; break;
        case DT_DIVERG: lo = -32.0f; hi = 32.0f; break;
        case DT_RAIN: lo = 0.0f; hi = 10000.0f; break;
        case DT_DEFORM: lo = 0.0f; hi = 32.0f; break;
        case DT_TIME: lo = 0.0f; hi = 60.0f; break;
        default: return value;
    }
    if (value < lo) return lo;
    if (value > hi) return hi;
    return value;
}

float data_type_step_limits(int data_type, float value) {
    // The lower bound is 0.1 except for velocity (0) and flags (1).
    float lo = 0.1f, hi;
    switch (data_type) {
        case DT_DBT: case DT_DBZ: case DT_DBT2: case DT_DBZ2: hi = 50.0f; break;
        case DT_W: case DT_W2: case DT_VERT_V: hi = 20.0f; break;
        case DT_ZDR: case DT_ZDR2: hi = 8.0f; break;
        case DT_R: hi = 100.0f; break;
        case DT_SQI: case DT_SQI2: hi = 1.0f; break;
        case DT_HEIGHT: hi = 10.0f; break;
        case DT_VIL: hi = 65.0f; break;
        case DT_SHEAR: hi = 25.0f; break;
        case DT_DIVERG: case DT_DEFORM: hi = 32.0f; break;
        case DT_RAIN: hi = 10000.0f; break;
        case DT_TIME: hi = 60.0f; break;
        case DT_V: case DT_V2: lo = 0.0f; hi = 20.0f; break;
        case DT_FLAGS: case DT_FLAGS2: lo = 1.0f; hi = 128.0f; break;
        default: return value;
    }
    if (value < lo) return lo;
    if (value > hi) return hi;
    return value;
}

// codes must hold count entries.
void accum_to_code16(const uint32_t* values, int32_t count, uint16_t* codes) {
    for (int32_t i = 0; i < count; ++i) codes[i] = accum_code(values[i]);
}

// The inverse of accum_code; bits dropped when encoding come back as zeros, so 0x2388 gives (4096
// + 904) << 1 = 10000.
uint32_t code16_to_accum(uint16_t code) {
    if (code == ACCUM_CODE_NONE) return 0xFFFFFFFFu;
    uint32_t e = code >> 12;
    uint32_t m = code & 0xFFFu;
    if (e == 0) return m;
    return (0x1000u + m) << (e - 1);
}

uint16_t float16_from_float(float value, int flags) {
    uint16_t code = (flags & FLOAT16_FORMAT1) ? encode_format1(value) : encode_format0(value);
    // The swap comes last so decode_float16 can undo it first.
    return (flags & FLOAT16_SWAP) ? swap_bytes(code) : code;
}

float float16_to_float(uint16_t code, int flags) { return decode_float16(code, flags); }

void float16_encode(uint16_t* codes, const float* values, int32_t count, int flags) {
    for (int32_t i = 0; i < count; ++i) codes[i] = float16_from_float(values[i], flags);
}

void float16_decode(float* values, const uint16_t* codes, int32_t count, int flags) {
    for (int32_t i = 0; i < count; ++i) values[i] = decode_float16(codes[i], flags);
}

void float16_decode_cached(float* values, const uint16_t* codes, int32_t count, int flags) {
    // There is one table for each of the low two flag bits, the only bits the table build passes
    // on. It holds 65536 floats, indexed directly by code.
    float*& table = float16_tables[flags & 3];
    if (table == nullptr) {
        auto* t = static_cast<float*>(std::malloc(65536 * sizeof(float)));
        if (t == nullptr) {
            // If the allocation fails, this call decodes directly and the next call tries to build
            // the table again.
            float16_decode(values, codes, count, flags);
            return;
        }
        for (uint32_t c = 0; c < 65536; ++c) t[c] = decode_float16(static_cast<uint16_t>(c), flags & 3);
        table = t;
    }
    for (int32_t i = 0; i < count; ++i) values[i] = table[codes[i]];
}
