/*
 * Converts radar pulse settings into derived figures: Nyquist velocity before and after dual-PRF
 * unfolding, the lower PRF and ratio code of a PRF pair, unambiguous range, and the small-value
 * pulse-width code. A second group gives per-model signal-processor sizes and limits, turns sample
 * counts into 16-bit periods, and reads small lists of hundredths. All functions are stateless,
 * and hold guards the period and list conversions.
 */
#include "product/prf.h"

#include <cmath>
#include <cstdlib>

namespace {

// Speed of light in km/s, the figure the range rules use.
constexpr double LIGHT_KM_S = 299792.5;

// Multiplier for the unfolded velocity; unknown codes, single PRF included, give 1.
double ratio_factor(int16_t ratio_code) {
    switch (ratio_code) {
        case PRF_RATIO_2_3: return 2.0;
        case PRF_RATIO_3_4: return 3.0;
        case PRF_RATIO_4_5: return 4.0;
        default: return 1.0;
    }
}

// Holds a double in [lo, hi] before it is turned into an integer, so that no
// out-of-range conversion can happen.
double hold(double v, double lo, double hi) {
    // Written as !(v >= lo) so that NaN also maps to lo.
    if (!(v >= lo)) return lo;
    if (v > hi) return hi;
    return v;
}

uint16_t period_code(double sixths) {
    // Rounds half up: n = 6000 gives sixths 1000 and period 1000, n = 60 gives 100000, which is
    // held to 65535, and negative counts give code 1.
    double period = std::floor(1e6 / sixths + 0.5);
    return static_cast<uint16_t>(hold(period, 1.0, 65535.0));
}

}  // namespace

float nyquist_velocity(int32_t prf_hz, int32_t wavelength, int16_t mode_word) {
    // PRF 1000 Hz and wavelength 533 give 1000 x 533 / 40000 = 13.325 m/s, halved to 6.6625 in
    // mode 2; ratio code 2 would triple it in the unfolded form.
    float v = static_cast<float>(static_cast<double>(prf_hz) * wavelength / 40000.0);
    if (mode_word == POLARIZATION_MODE_HALF) v *= 0.5f;
    return v;
}

float unfolded_nyquist_velocity(int32_t prf_hz, int16_t ratio_code, int32_t wavelength, int16_t mode_word) {
    float v = static_cast<float>(static_cast<double>(prf_hz) * wavelength / 40000.0);
    v = static_cast<float>(v * ratio_factor(ratio_code));
    if (mode_word == POLARIZATION_MODE_HALF) v *= 0.5f;
    return v;
}

float low_prf_from_ratio(int32_t prf_hz, int16_t ratio_code) {
    double p = prf_hz;
    switch (ratio_code) {
        case PRF_RATIO_2_3: return static_cast<float>(p * 2.0 / 3.0);
        case PRF_RATIO_3_4: return static_cast<float>(p * 3.0 / 4.0);
        case PRF_RATIO_4_5: return static_cast<float>(p * 4.0 / 5.0);
        default: return static_cast<float>(p);
    }
}

int16_t prf_ratio_code(float high_prf, float low_prf) {
    // Non-positive or NaN PRFs fail these tests and fall back to single PRF before the division.
    if (!(high_prf > 0.0f) || !(low_prf > 0.0f)) return PRF_RATIO_SINGLE;
    double r = static_cast<double>(low_prf) / high_prf;
    // The cut-offs lie midway between neighbouring ratios (1 and 0.8, 0.8 and 0.75, 0.75 and 2/3),
    // so 900 / 1200 = 0.75 gives code 2.
    if (r > 0.9) return PRF_RATIO_SINGLE;
    if (r > 0.775) return PRF_RATIO_4_5;
    if (r > 0.708) return PRF_RATIO_3_4;
    return PRF_RATIO_2_3;
}

float unambiguous_range_km(int32_t prf_hz) {
    if (prf_hz <= 0) return 0.0f;
    return static_cast<float>(LIGHT_KM_S / (2.0 * prf_hz));
}

float pulse_width_from_code(uint16_t code) {
    // Code 10000 gives 0.1, and 0xFFFF gives 55535 x 0.0001 + 0.1 = 5.6535.
    if (code >= 10000) return static_cast<float>((code - 10000) * 0.0001 + 0.1);
    return static_cast<float>(code * 0.00001);
}

uint16_t pulse_width_to_code(float value) {
    double v = value;
    if (v < 0.0) return 0;
    // Rounds to the nearest step: 0.05 gives 5000 and 1.0 gives 9000 + 10000 = 19000; NaN fails
    // every test and takes the maximum code.
    if (v < 0.1) return static_cast<uint16_t>(std::floor(v * 100000.0 + 0.5));
    if (v < 5.6535) return static_cast<uint16_t>(std::floor((v - 0.1) * 10000.0 + 0.5) + 10000.0);
    return PULSE_WIDTH_CODE_MAX;
}

int32_t dsp_model_limit(int32_t model) { return model == 8 ? 63 : 7; }
int32_t dsp_is_model8(int32_t model) { return model == 8 ? 1 : 0; }
int32_t dsp_is_model56(int32_t model) { return (model == 5 || model == 6) ? 1 : 0; }
int32_t dsp_is_not_model56(int32_t model) { return (model == 5 || model == 6) ? 0 : 1; }

int32_t dsp_model_size(int32_t model) {
    if (model == 8) return 3072;
    if (model == 5) return 1024;
    return 2048;
}

int32_t dsp_model_bits(int32_t model) { return (model >= 5 && model <= 8) ? 11 : 0; }
int32_t dsp_size_256(int32_t model) { return model == 8 ? 1024 : 256; }
int32_t dsp_size_128(int32_t model) { return model == 8 ? 1024 : 128; }
int32_t dsp_constant_7() { return 7; }
int32_t dsp_constant_8192() { return 8192; }
int32_t dsp_constant_92() { return 92; }
float dsp_one_sixth() { return 0.16666667f; }
float dsp_five_sixths() { return 0.8333333f; }

float dsp_range_limit(int32_t model, int32_t prf_hz) {
    // PRF 1000 gives a = 149.896 km, so model 5 yields 149.896 - 84 - 10 = 55.896 and model 7
    // yields 149.896 - 32 - 10 = 107.896.
    double a = prf_hz > 0 ? (LIGHT_KM_S / 2.0) / prf_hz : 0.0;
    double limit;
    if (dsp_is_model56(model)) {
        limit = a - 84.0;
        if (limit > 992.0) limit = 992.0;
    } else {
        limit = a - 32.0;
        if (limit > 650.0) limit = 650.0;
    }
    // The 10 km is taken after the cap, so results top out at 982 or 640.
    limit -= 10.0;
    if (limit < 0.0) limit = 0.0;
    return static_cast<float>(limit);
}

// The count is divided as a floating number: n / 6 in integers would be 0
// for counts below 6 and divide by zero.
uint16_t dsp_period_from_count(int32_t n) {
    if (n == 0) return 0xFFFF;
    return period_code(n / 6.0);
}

uint16_t dsp_period_from_count_f(float n) {
    double sixths = n / 6.0;
    // Unlike the integer form, negative and NaN counts also give 0xFFFF here.
    if (!(sixths > 0.0)) return 0xFFFF;
    return period_code(sixths);
}

float dsp_period_value(int32_t n) {
    if (n == 0) return 65535.0f;
    return static_cast<float>(hold(1e6 / (n / 6.0), 1.0, 65535.0));
}

int32_t dsp_list_count(const dsp_value_list* list) {
    int32_t n = list->count;
    // Holding the count in 1..4 keeps every index into values in bounds; a count of 0 still reads
    // values[0].
    if (n < 1) return 1;
    if (n > 4) return 4;
    return n;
}

float dsp_list_value(const dsp_value_list* list, int32_t index) {
    int32_t n = dsp_list_count(list);
    if (index < 0) index = 0;
    if (index > n - 1) index = n - 1;
    return static_cast<float>(list->values[index] / 100.0);
}

int32_t dsp_nearest_list_index(const dsp_value_list* list, int32_t hundredths) {
    int32_t n = dsp_list_count(list);
    int32_t best = 0;
    int64_t best_distance = -1;
    for (int32_t i = 0; i < n; ++i) {
        // The difference is taken in 64 bits so extreme int32 values cannot overflow; the strict <
        // below keeps the first of equal distances.
        int64_t d = std::llabs(static_cast<int64_t>(list->values[i]) - hundredths);
        if (best_distance < 0 || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

int32_t dsp_nearest_list_index_f(const dsp_value_list* list, float value) {
    // 1.234 becomes floor(123.4 + 0.5) = 123; hold keeps huge values inside int32 before the
    // conversion.
    double h = hold(std::floor(static_cast<double>(value) * 100.0 + 0.5), -2147483648.0, 2147483647.0);
    return dsp_nearest_list_index(list, static_cast<int32_t>(h));
}
