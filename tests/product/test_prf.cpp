// PRF, Nyquist velocity, unambiguous range, pulse-width code and the
// signal-processor model helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "product/prf.h"

TEST(Prf, NyquistVelocities) {
    // 13.25 is 1000 × 530 / 40000; mode 2 halves it to 6.625, while mode 1 gives the same as mode
    // 0.
    EXPECT_FLOAT_EQ(nyquist_velocity(1000, 530, 0), 13.25f);
    EXPECT_FLOAT_EQ(nyquist_velocity(1000, 530, 2), 6.625f);
    EXPECT_FLOAT_EQ(nyquist_velocity(1000, 530, 1), 13.25f);
    struct row {
        int16_t ratio, mode;
        float v;
    };
    // Ratio codes 1, 2 and 3 scale the base 13.25 by 2, 3 and 4, and codes 4 and -1 leave it as it
    // is; mode 2 halves the scaled value, so code 2 gives 13.25 × 3 / 2 = 19.875.
    const row rows[] = {{0, 0, 13.25f}, {1, 0, 26.5f}, {2, 0, 39.75f}, {3, 0, 53.0f},
                        {4, 0, 13.25f}, {-1, 0, 13.25f}, {2, 2, 19.875f}, {3, 2, 26.5f}};
    for (const row& r : rows)
        EXPECT_FLOAT_EQ(unfolded_nyquist_velocity(1000, r.ratio, 530, r.mode), r.v) << r.ratio << "/" << r.mode;
}

TEST(Prf, SecondPrfAndRatioCode) {
    // Codes 1 to 3 give the high PRF times 2/3, 3/4 and 4/5, so 1200 gives 800, 900 and 960; any
    // other code returns the high PRF unchanged.
    EXPECT_FLOAT_EQ(low_prf_from_ratio(1200, 1), 800.0f);
    EXPECT_FLOAT_EQ(low_prf_from_ratio(1200, 2), 900.0f);
    EXPECT_FLOAT_EQ(low_prf_from_ratio(1200, 3), 960.0f);
    EXPECT_FLOAT_EQ(low_prf_from_ratio(1000, 1), 666.6667f);
    EXPECT_FLOAT_EQ(low_prf_from_ratio(1200, 0), 1200.0f);
    EXPECT_FLOAT_EQ(low_prf_from_ratio(1200, 9), 1200.0f);
    struct row {
        float high, low;
        int16_t code;
    };
    // By low/high ratio, 0.9 and 0.8 give code 3, 0.775 and 0.75 give code 2, and 0.708, 0.667 and
    // 0.1 give code 1, while 0.95 and 0.901 give 0; a zero, negative or NaN PRF also gives 0.
    const row rows[] = {{1000, 800, 3}, {1000, 750, 2}, {1000, 667, 1}, {1000, 950, 0}, {0, 800, 0},
                        {1000, 0, 0},   {-5, 800, 0},   {1000, 900, 3}, {1000, 901, 0}, {1000, 775, 2},
                        {1000, 708, 1}, {1000, 100, 1}, {std::numeric_limits<float>::quiet_NaN(), 800, 0}};
    for (const row& r : rows) EXPECT_EQ(prf_ratio_code(r.high, r.low), r.code) << r.high << ":" << r.low;
    // Each ratio code's own second PRF gives the code back.
    for (int16_t code = 1; code <= 3; ++code) EXPECT_EQ(prf_ratio_code(1000, low_prf_from_ratio(1000, code)), code);
}

TEST(Prf, UnambiguousRange) {
    // The range scales as 1/PRF, so 250 gives four times the figure for 1000; a PRF of zero or
    // below gives 0 with no division.
    EXPECT_FLOAT_EQ(unambiguous_range_km(1000), 149.89625f);
    EXPECT_FLOAT_EQ(unambiguous_range_km(250), 599.585f);
    EXPECT_EQ(unambiguous_range_km(0), 0.0f);
    EXPECT_EQ(unambiguous_range_km(-300), 0.0f);
}

TEST(Prf, PulseWidthCode) {
    // Codes below 10000 count steps of 0.00001, and codes from 10000 count 0.1 plus steps of
    // 0.0001: 10500 is 0.1 + 500 × 0.0001 = 0.15, and 0xFFFF is 0.1 + 55535 × 0.0001 = 5.6535.
    EXPECT_FLOAT_EQ(pulse_width_from_code(80), 0.0008f);
    EXPECT_FLOAT_EQ(pulse_width_from_code(10500), 0.15f);
    EXPECT_FLOAT_EQ(pulse_width_from_code(10000), 0.1f);
    EXPECT_FLOAT_EQ(pulse_width_from_code(9999), 0.09999f);
    EXPECT_FLOAT_EQ(pulse_width_from_code(0xFFFF), 5.6535f);
    struct row {
        float value;
        uint16_t code;
    };
    // Encoding follows the same two scales, so 2.0 gives 10000 + 19000 = 29000; values at or below
    // zero give 0, and anything past 5.6535, infinity included, gives 0xFFFF.
    const row rows[] = {{2.0f, 29000},  {0.05f, 5000},  {6.0f, 0xFFFF}, {-1.0f, 0},     {0.0f, 0},
                        {0.1f, 10000},  {0.8f, 17000},  {5.6534f, 65534}, {5.6535f, 0xFFFF},
                        {0.00002f, 2}, {std::numeric_limits<float>::infinity(), 0xFFFF}};
    for (const row& r : rows) EXPECT_EQ(pulse_width_to_code(r.value), r.code) << r.value;
    // Every code below 0xFFFF comes back unchanged after decode and encode, so rounding in
    // pulse_width_to_code never shifts a value to a neighbouring code.
    for (uint32_t c = 0; c < 0xFFFF; ++c)
        ASSERT_EQ(pulse_width_to_code(pulse_width_from_code(uint16_t(c))), c) << c;
}

TEST(Prf, ProcessorModels) {
    struct row {
        int32_t model, limit, is8, is56, not56, size, bits, s256, s128;
    };
    // Models 4 and 9 expect identical rows, model 8 alone is flagged as model 8, and models 5 and
    // 6 differ only in size.
    const row rows[] = {
        {4, 7, 0, 0, 1, 2048, 0, 256, 128},  {5, 7, 0, 1, 0, 1024, 11, 256, 128},
        {6, 7, 0, 1, 0, 2048, 11, 256, 128}, {7, 7, 0, 0, 1, 2048, 11, 256, 128},
        {8, 63, 1, 0, 1, 3072, 11, 1024, 1024}, {9, 7, 0, 0, 1, 2048, 0, 256, 128},
    };
    for (const row& r : rows) {
        EXPECT_EQ(dsp_model_limit(r.model), r.limit) << r.model;
        EXPECT_EQ(dsp_is_model8(r.model), r.is8) << r.model;
        EXPECT_EQ(dsp_is_model56(r.model), r.is56) << r.model;
        EXPECT_EQ(dsp_is_not_model56(r.model), r.not56) << r.model;
        EXPECT_EQ(dsp_model_size(r.model), r.size) << r.model;
        EXPECT_EQ(dsp_model_bits(r.model), r.bits) << r.model;
        EXPECT_EQ(dsp_size_256(r.model), r.s256) << r.model;
        EXPECT_EQ(dsp_size_128(r.model), r.s128) << r.model;
    }
    EXPECT_EQ(dsp_constant_7(), 7);
    EXPECT_EQ(dsp_constant_8192(), 8192);
    EXPECT_EQ(dsp_constant_92(), 92);
    EXPECT_EQ(dsp_one_sixth(), 0.16666667f);
    EXPECT_EQ(dsp_five_sixths(), 0.8333333f);
}

TEST(Prf, RangeLimit) {
    struct row {
        int32_t model, prf;
        float km;
    };
    // At PRF 1000 the expected limits sit 42 km below unambiguous_range_km(1000) = 149.89625 for
    // models 7 and 8, and 94 km below it for models 5 and 6; a PRF of zero or below gives 0, and
    // so does 5000 for model 7.
    const row rows[] = {{7, 1000, 107.89625f}, {8, 1000, 107.89625f}, {5, 1000, 55.89625f},
                        {6, 1000, 55.89625f},  {7, 100, 640.0f},      {5, 100, 982.0f},
                        {7, 0, 0.0f},          {5, -10, 0.0f},        {7, 5000, 0.0f}};
    for (const row& r : rows) EXPECT_FLOAT_EQ(dsp_range_limit(r.model, r.prf), r.km) << r.model << "/" << r.prf;
}

TEST(Prf, PeriodsFromSampleCounts) {
    // Counts below 6 divide as floating numbers (no division by zero).
    struct row {
        int32_t n;
        uint16_t code;
        float value;
    };
    // The expected codes equal 6000000 / n held to 1..65535: 600 gives 10000, 96 gives 62500, and
    // 700 gives 8571 (8571.4287 as a float); 91 would give 65934 and is held at 65535, -6 and
    // 7000000 are held at 1, and 0 gives 0xFFFF.
    const row rows[] = {{0, 0xFFFF, 65535.0f}, {600, 10000, 10000.0f}, {3, 65535, 65535.0f},
                        {1, 65535, 65535.0f},  {7, 65535, 65535.0f},   {96, 62500, 62500.0f},
                        {91, 65535, 65535.0f}, {700, 8571, 8571.4287f}, {-6, 1, 1.0f},
                        {7000000, 1, 1.0f}};
    for (const row& r : rows) {
        EXPECT_EQ(dsp_period_from_count(r.n), r.code) << r.n;
        // The float version maps every count at or below zero to 0xFFFF, where the integer version
        // gives 1 for -6.
        EXPECT_EQ(dsp_period_from_count_f(float(r.n)), r.n <= 0 ? 0xFFFF : r.code) << r.n;
        EXPECT_FLOAT_EQ(dsp_period_value(r.n), r.value) << r.n;
    }
    EXPECT_EQ(dsp_period_from_count_f(-3.0f), 0xFFFF);
    EXPECT_EQ(dsp_period_from_count_f(std::numeric_limits<float>::quiet_NaN()), 0xFFFF);
    // 0.5 would give 12000000, so it is held at 65535 like the small counts.
    EXPECT_EQ(dsp_period_from_count_f(0.5f), 65535);
}

TEST(Prf, ValueLists) {
    // Entries are read as hundredths, so 80 is 0.8 and 200 is 2.0, and only the first count
    // entries are used.
    const dsp_value_list list = {3, {80, 200, 140, 9999}};
    EXPECT_EQ(dsp_list_count(&list), 3);
    EXPECT_FLOAT_EQ(dsp_list_value(&list, 1), 2.0f);
    EXPECT_FLOAT_EQ(dsp_list_value(&list, 3), 1.4f);   // index held at count - 1
    EXPECT_FLOAT_EQ(dsp_list_value(&list, -2), 0.8f);  // and at 0
    EXPECT_EQ(dsp_nearest_list_index(&list, 150), 2);
    EXPECT_EQ(dsp_nearest_list_index(&list, 110), 0);  // 80 and 140 equally near: the first
    EXPECT_EQ(dsp_nearest_list_index(&list, 10000), 1);  // the fourth value is past the count
    // 2.0 and 1.4 are equally near 1.7, so the earlier index 1 wins, as with 110.
    EXPECT_EQ(dsp_nearest_list_index_f(&list, 1.7f), 1);
    EXPECT_EQ(dsp_nearest_list_index_f(&list, 0.0f), 0);
    const dsp_value_list none = {0, {50, 60, 70, 80}};
    const dsp_value_list many = {9, {50, 60, 70, 80}};
    // The count is held to 1..4, so a count of 0 uses one entry and a count of 9 uses all four.
    EXPECT_EQ(dsp_list_count(&none), 1);
    EXPECT_EQ(dsp_list_count(&many), 4);
    EXPECT_EQ(dsp_nearest_list_index(&none, 80), 0);
    EXPECT_EQ(dsp_nearest_list_index(&many, 80), 3);
    EXPECT_FLOAT_EQ(dsp_list_value(&many, 7), 0.8f);
}
