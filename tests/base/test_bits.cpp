// Bit arrays and the small array routines.
#include "base/bits.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cstring>
#include <random>
#include <vector>

namespace {

// bit_assign finds bit 9 as bit 1 of byte 1 (9 = 8 + 1), hence 0x02. It returns the bit's previous
// value: 0 on the first call, 1 on the repeat.
TEST(Bits, EdgeCases) {
    uint8_t bytes[2] = {0, 0};
    EXPECT_EQ(bit_assign(bytes, 9, 1), 0);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x02);
    EXPECT_EQ(bit_assign(bytes, 9, 1), 1);

    // Only the low 8 bits of the value count: 256 clears.
    EXPECT_EQ(bit_assign(bytes, 9, 256), 1);
    EXPECT_EQ(bytes[1], 0x00);
    // 0x1FF keeps 0xFF in its low byte, which is non-zero, so the bit is set again.
    EXPECT_EQ(bit_assign(bytes, 9, 0x1FF), 0);
    EXPECT_EQ(bytes[1], 0x02);

    uint16_t words[2] = {0xFFFF, 0xFFFF};
    // Bit 17 is bit 1 of word 1 (17 = 16 + 1), so 0xFFFF loses 0x0002 and becomes 0xFFFD; a second
    // clear returns 0.
    EXPECT_EQ(bit_clear16(words, 17), 1);
    EXPECT_EQ(words[0], 0xFFFF);
    EXPECT_EQ(words[1], 0xFFFD);
    EXPECT_EQ(bit_clear16(words, 17), 0);

    uint32_t longs[2] = {0, 0};
    // Bit 63 is the top bit of the second 32-bit word; bit 31, the first word's top bit, stays
    // clear.
    EXPECT_EQ(bit_set32(longs, 63), 0);
    EXPECT_EQ(longs[1], 0x80000000u);
    EXPECT_EQ(bit_test32(longs, 63), 1);
    EXPECT_EQ(bit_test32(longs, 31), 0);

    // The weights start at 12345 and rise by 10007, as the wrap test's model shows. So 2 × 12345 =
    // 24690, and 1 × 12345 + 1 × 22352 = 34697.
    EXPECT_EQ(weighted_checksum(std::vector<uint8_t>{2}.data(), 1), 24690u);
    EXPECT_EQ(weighted_checksum(std::vector<uint8_t>{1, 1}.data(), 2), 34697u);
    EXPECT_EQ(weighted_checksum(nullptr, 0), 0u);

    // Fills with a count of 0 or less write nothing.
    int32_t ints[3] = {7, 7, 7};
    // The arguments are array, value, count, so these two calls have counts of -5 and 0.
    fill_int32(ints, 1, -5);
    fill_int32(ints, 1, 0);
    EXPECT_EQ(ints[0], 7);
    // A count of 2 writes ints[0] and ints[1] only; ints[2] keeps its 7.
    fill_int32(ints, -1, 2);
    EXPECT_EQ(ints[0], -1);
    EXPECT_EQ(ints[1], -1);
    EXPECT_EQ(ints[2], 7);
}

// Each family against std::bitset, one random operation at a time.
template <typename Unit, typename Assign, typename Clear, typename Set, typename Test>
void check_family(Assign assign, Clear clear, Set set, Test test) {
    constexpr std::size_t units = 9;
    constexpr std::size_t bits = units * sizeof(Unit) * 8;
    // The seed depends on the unit size, so each family gets its own fixed sequence and a failure
    // repeats from run to run.
    std::mt19937 random(12345 + sizeof(Unit));
    std::vector<Unit> array(units);
    std::bitset<bits> model;
    for (std::size_t u = 0; u < units; ++u) {
        array[u] = static_cast<Unit>(random());
        for (std::size_t b = 0; b < sizeof(Unit) * 8; ++b) model[u * sizeof(Unit) * 8 + b] = (array[u] >> b) & 1u;
    }
    for (int step = 0; step < 5000; ++step) {
        const std::size_t n = random() % bits;
        const int previous = model[n] ? 1 : 0;
        switch (random() % 4) {
            case 0: {
                // Values up to 1023 also test assign above 255, where the model keeps only the low
                // byte, as the routine does.
                const int value = static_cast<int>(random() % 1024);
                ASSERT_EQ(assign(array.data(), n, value), previous);
                model[n] = (value & 0xFF) != 0;
                break;
            }
            case 1:
                ASSERT_EQ(clear(array.data(), n), previous);
                model[n] = false;
                break;
            case 2:
                ASSERT_EQ(set(array.data(), n), previous);
                model[n] = true;
                break;
            default:
                ASSERT_EQ(test(array.data(), n), previous);
                break;
        }
    }
    // A final sweep compares every bit, catching writes that spilled into bits the random steps
    // never tested.
    for (std::size_t n = 0; n < bits; ++n) {
        ASSERT_EQ((array[n / (sizeof(Unit) * 8)] >> (n % (sizeof(Unit) * 8))) & 1u, model[n] ? 1u : 0u) << n;
    }
}

TEST(Bits, FamiliesAgreeWithBitset) {
    check_family<uint8_t>(bit_assign, bit_clear, bit_set, bit_test);
    check_family<uint16_t>(bit_assign16, bit_clear16, bit_set16, bit_test16);
    check_family<uint32_t>(bit_assign32, bit_clear32, bit_set32, bit_test32);
}

TEST(Bits, FillsWriteCountCopies) {
    float f[4] = {};
    fill_float(f, 2.5f, 3);
    EXPECT_EQ(f[2], 2.5f);
    EXPECT_EQ(f[3], 0.0f);
    double d[4] = {};
    fill_double(d, -1e300, 4);
    EXPECT_EQ(d[3], -1e300);
    uint32_t u32[2] = {};
    fill_uint32(u32, 0xFFFFFFFFu, 1);
    EXPECT_EQ(u32[0], 0xFFFFFFFFu);
    EXPECT_EQ(u32[1], 0u);
    int16_t i16[3] = {};
    fill_int16(i16, -32768, 3);
    EXPECT_EQ(i16[2], -32768);
    uint16_t u16[3] = {};
    fill_uint16(u16, 0xFFFF, 2);
    EXPECT_EQ(u16[1], 0xFFFF);
    EXPECT_EQ(u16[2], 0);
}

TEST(Bits, StridedCopiesAndNegation) {
    const uint8_t source[12] = {1, 2, 3, 4, 0x80, 6, 0, 8, 255, 10, 11, 12};
    uint8_t out[4];
    std::memset(out, 0xAA, sizeof out);
    // For a count of 3, copy_every_2nd takes source[0], [2] and [4] and leaves out[3] at its 0xAA
    // fill. copy_every_4th then takes source[0], [4] and [8].
    copy_every_2nd(source, out, 3);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(out[2], 0x80);
    EXPECT_EQ(out[3], 0xAA);
    copy_every_4th(source, out, 3);
    EXPECT_EQ(out[1], 0x80);
    EXPECT_EQ(out[2], 255);
    // Negation is modulo 256: -1 gives 255, -0x80 gives 0x80 and -0 gives 0. The every-4th pass
    // gives 255, 0x80 and -255 = 1.
    negate_every_2nd(source, out, 4);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[2], 0x80);  // -128 modulo 256
    EXPECT_EQ(out[3], 0);
    negate_every_4th(source, out, 3);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0x80);
    EXPECT_EQ(out[2], 1);

    const int16_t values[4] = {1, -1, 32767, -32768};
    int16_t negated[4];
    negate_int16(values, negated, 4);
    EXPECT_EQ(negated[0], -1);
    EXPECT_EQ(negated[1], 1);
    EXPECT_EQ(negated[2], -32767);
    // -(-32768) does not fit in 16 bits and wraps back to -32768.
    EXPECT_EQ(negated[3], -32768);
}

TEST(Bits, ChecksumWeightsWrapAt24Bits) {
    // w(i) passes 2^24 after 1676 steps; compare with a direct sum in 64 bits.
    std::vector<uint8_t> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    uint64_t sum = 0;
    uint64_t weight = 12345;
    for (uint8_t b : bytes) {
        sum += weight * b;
        weight = (weight + 10007) % (1u << 24);
    }
    // The 64-bit sum is cut to 32 bits, so the routine's result must match the exact weighted sum
    // modulo 2^32.
    EXPECT_EQ(weighted_checksum(bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<uint32_t>(sum));
}

}  // namespace
