// Pulse repetition frequency, Nyquist velocity, unambiguous range, the
// small-value code of pulse widths, and signal-processor model helpers.
//
// PRFs are in Hz, wavelengths in hundredths of a centimetre.  The PRF ratio
// code of dual-PRF unfolding: 0 single PRF, 1 ratio 2:3, 2 ratio 3:4, 3 ratio
// 4:5.  A polarization mode word of 2 halves the Nyquist velocity.
#pragma once

#include <cstdint>

inline constexpr int16_t PRF_RATIO_SINGLE = 0;
inline constexpr int16_t PRF_RATIO_2_3 = 1;
inline constexpr int16_t PRF_RATIO_3_4 = 2;
inline constexpr int16_t PRF_RATIO_4_5 = 3;

// Polarization mode word that halves the Nyquist velocity.
inline constexpr int16_t POLARIZATION_MODE_HALF = 2;

// Small-value code meaning 5.6535 or more.
inline constexpr uint16_t PULSE_WIDTH_CODE_MAX = 0xFFFF;

// Single-PRF Nyquist velocity in m/s: PRF x wavelength / 40000.
float nyquist_velocity(int32_t prf_hz, int32_t wavelength, int16_t mode_word);
// Nyquist velocity after dual-PRF unfolding: 2, 3 or 4 times the single-PRF
// one for ratio codes 1, 2, 3.
float unfolded_nyquist_velocity(int32_t prf_hz, int16_t ratio_code, int32_t wavelength, int16_t mode_word);
// The second, lower PRF of a ratio code (the PRF itself for single PRF).
float low_prf_from_ratio(int32_t prf_hz, int16_t ratio_code);
// The ratio code whose ratio is nearest low / high; 0 when either is <= 0.
int16_t prf_ratio_code(float high_prf, float low_prf);
// Unambiguous range in km; 0 for a PRF of 0 or less.
float unambiguous_range_km(int32_t prf_hz);

// Small-value code: 0..9999 count steps of 0.00001; 10000 and above are
// 0.1 + (code - 10000) x 0.0001; 0xFFFF is 5.6535 or more.  Pulse widths are
// coded so, in microseconds.
float pulse_width_from_code(uint16_t code);
uint16_t pulse_width_to_code(float value);

// Signal-processor models (codes 5 and 6 form one family, 7 and 8 another).
int32_t dsp_model_limit(int32_t model);      // 63 for model 8, else 7
int32_t dsp_is_model8(int32_t model);        // 1 for model 8, else 0
int32_t dsp_is_model56(int32_t model);       // 1 for models 5 and 6, else 0
int32_t dsp_is_not_model56(int32_t model);   // 0 for models 5 and 6, else 1
int32_t dsp_model_size(int32_t model);       // 3072 model 8, 1024 model 5, else 2048
int32_t dsp_model_bits(int32_t model);       // 11 for models 5..8, else 0
int32_t dsp_size_256(int32_t model);         // 1024 for model 8, else 256
int32_t dsp_size_128(int32_t model);         // 1024 for model 8, else 128
int32_t dsp_constant_7();
int32_t dsp_constant_8192();
int32_t dsp_constant_92();
float dsp_one_sixth();
float dsp_five_sixths();

// Usable range limit in km of a model at a PRF, never below 0.
float dsp_range_limit(int32_t model, int32_t prf_hz);

// Pulse period from a sample count n: 1e6 / (n / 6), rounded and held in
// 1..65535; 0xFFFF when n / 6 is not above 0 (the float form) or n is 0.
uint16_t dsp_period_from_count(int32_t n);
uint16_t dsp_period_from_count_f(float n);
// The unrounded period as a float, held in 1..65535; 65535 for n = 0.
float dsp_period_value(int32_t n);

// A list of up to four values in hundredths; its count is used held in 1..4.
struct dsp_value_list {
    int32_t count;
    int32_t values[4];
};

int32_t dsp_list_count(const dsp_value_list* list);
// The entry at index (held in 0..count-1) divided by 100.
float dsp_list_value(const dsp_value_list* list, int32_t index);
// Index of the entry nearest a value in hundredths (the first of equally
// near ones).
int32_t dsp_nearest_list_index(const dsp_value_list* list, int32_t hundredths);
// The same for a value in units, rounded to hundredths first.
int32_t dsp_nearest_list_index_f(const dsp_value_list* list, float value);
