// Data-type masks against std::bitset, and the byte-order helpers.
#include <gtest/gtest.h>

#include <bitset>
#include <cstring>
#include <random>
#include <vector>

#include "product/data_type_mask.h"

namespace {

using type_set = std::bitset<160>;

// A mask holding set, with word 1 (never part of the set) given.
data_type_mask mask_of(const type_set& set, uint32_t word1) {
    // Types below 32 go to word 0 and type t from 32 up goes to word t / 32 + 1, so word 1 carries
    // no type and words 2 to 5 hold types 32 to 159; type 33, for instance, becomes bit 1 of word
    // 2, value 0x2.
    data_type_mask m{};
    for (int t = 0; t < 160; ++t) {
        if (!set[t]) continue;
        const int word = t < 32 ? 0 : t / 32 + 1;
        m.word[word] |= uint32_t{1} << (t % 32);
    }
    // Word 1 is written after the loop with the caller's value, so each check can see whether an
    // operation left it as it was.
    m.word[1] = word1;
    return m;
}

void expect_holds(const data_type_mask& m, const type_set& set) {
    // Types 160 to 255 lie past the six words and must read 0 whatever the bits hold; ASSERT stops
    // at the first wrong type, so a bad mask logs one line.
    for (int t = 0; t < 256; ++t) ASSERT_EQ(mask_test(m, t), t < 160 && set[t] ? 1 : 0) << "type " << t;
}

TEST(Mask, SetOperationsMatchBitsets) {
    std::mt19937 rng(160);
    for (int round = 0; round < 300; ++round) {
        type_set a, b;
        // Sparse, dense and empty sets alike.
        const unsigned density = rng() % 4;
        for (int t = 0; t < 160; ++t) {
            // d = 0 leaves both sets empty, the case where mask_is_empty must return 1 and the two
            // masks compare equal.
            a[t] = density != 0 && rng() % 4 < density;
            b[t] = density != 0 && rng() % 4 < 4 - density;
        }
        // The two masks get different random word-1 values, so an operation that took word 1 from
        // its second argument would fail the m.word[1] checks.
        const uint32_t wa = rng(), wb = rng();
        const data_type_mask ma = mask_of(a, wa), mb = mask_of(b, wb);
        expect_holds(ma, a);

        data_type_mask m = ma;
        mask_and(m, mb);
        expect_holds(m, a & b);
        EXPECT_EQ(m.word[1], wa);
        m = ma;
        mask_or(m, mb);
        expect_holds(m, a | b);
        EXPECT_EQ(m.word[1], wa);
        m = ma;
        mask_remove(m, mb);
        expect_holds(m, a & ~b);
        EXPECT_EQ(m.word[1], wa);

        EXPECT_EQ(mask_is_empty(ma), a.none() ? 1 : 0);
        EXPECT_EQ(mask_equal(ma, mb), a == b ? 1 : 0);
        EXPECT_EQ(mask_equal(ma, mask_of(a, wb)), 1);  // word 1 is never compared

        // Setting and clearing one type at a time rebuilds the set.
        data_type_mask built{};
        built.word[1] = wb;
        for (int t = 0; t < 160; ++t)
            if (a[t]) mask_set(built, t);
        EXPECT_EQ(mask_equal(built, ma), 1);
        EXPECT_EQ(built.word[1], wb);
        // Clearing every type, set or not, must zero the type words while word 1 still holds wb.
        for (int t = 0; t < 160; ++t) mask_clear(built, t);
        EXPECT_EQ(mask_is_empty(built), 1);
        EXPECT_EQ(built.word[1], wb);
    }
}

TEST(Mask, EdgeCases) {
    data_type_mask m{};
    mask_set(m, 33);
    EXPECT_EQ(m.word[2], 0x2u);
    EXPECT_EQ(m.word[1], 0u);
    EXPECT_EQ(mask_test(m, 33), 1);
    EXPECT_EQ(mask_test(m, 1), 0);

    data_type_mask full;
    // Every byte is 0xFF, word 1 included, so the reads at 160 and 255 show that types past 159
    // read 0 even when bits are present.
    std::memset(&full, 0xFF, sizeof full);
    EXPECT_EQ(mask_test(full, 159), 1);
    EXPECT_EQ(mask_test(full, 160), 0);
    EXPECT_EQ(mask_test(full, 255), 0);

    const data_type_mask before = m;
    // Type 200 is out of range, so setting it changes no byte of m (memcmp covers the whole
    // struct) and clearing it leaves type 159 set in full.
    mask_set(m, 200);
    mask_clear(full, 200);
    EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
    EXPECT_EQ(mask_test(full, 159), 1);

    data_type_mask only_word1{};
    only_word1.word[1] = 0xFFFFFFFF;
    // Word 1 alone, all ones, still counts as empty and as equal to an all-zero mask.
    EXPECT_EQ(mask_is_empty(only_word1), 1);
    EXPECT_EQ(mask_equal(only_word1, data_type_mask{}), 1);
}

TEST(Mask, Defaults) {
    const struct {
        void (*make)(data_type_mask&);
        std::vector<int> types;
    } cases[] = {
        {mask_default_1byte, {1, 2, 3, 4, 5, 14, 16, 18, 19, 25, 27, 29, 46, 48, 50, 52}},
        {mask_default_2byte, {8, 9, 10, 11, 12, 15, 20, 23, 24, 26, 28, 30, 47, 49, 51, 53}},
    };
    for (const auto& c : cases) {
        data_type_mask m;
        // Filling with 0xFF first shows that each default writes the whole mask instead of adding
        // bits to what was there.
        std::memset(&m, 0xFF, sizeof m);
        c.make(m);
        type_set expected;
        for (int t : c.types) expected[t] = true;
        expect_holds(m, expected);
        EXPECT_EQ(m.word[1], 0u);  // the defaults clear all six words
    }
}

TEST(ByteOrder, Swaps) {
    uint8_t bytes[] = {0xAA, 0x01, 0x02, 0x03, 0x04, 0xBB};
    // A count of 0 swaps nothing.
    swap_words(bytes + 1, 0);
    EXPECT_EQ(bytes[1], 0x01);
    // Two 16-bit words starting at an odd address are swapped byte by byte; the guard bytes 0xAA
    // and 0xBB around them stay, so nothing past the count is touched.
    swap_words(bytes + 1, 2);  // not aligned
    const uint8_t swapped[] = {0xAA, 0x02, 0x01, 0x04, 0x03, 0xBB};
    EXPECT_EQ(std::memcmp(bytes, swapped, sizeof bytes), 0);

    uint16_t w = 0x1234;
    swap_bytes2(&w);
    EXPECT_EQ(w, 0x3412);
    uint32_t d = 0x12345678;
    swap_bytes4(&d);
    EXPECT_EQ(d, 0x78563412u);
}

TEST(ByteOrder, FieldsAtOffsets) {
    uint8_t b[11] = {};
    put_be16(b, 1, 0x0102);
    put_be32(b, 3, 0x03040506);
    put_le16(b, 7, 0x0807);
    EXPECT_EQ(get_be16(b, 1), 0x0102);
    EXPECT_EQ(get_be32(b, 3), 0x03040506u);
    EXPECT_EQ(get_le16(b, 7), 0x0807);
    // A little-endian read across the fields: b[5] to b[8] hold 05 06 07 08, giving 0x08070605.
    EXPECT_EQ(get_le32(b, 5), 0x08070605u);
    const uint8_t expected[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0};
    EXPECT_EQ(std::memcmp(b, expected, sizeof b), 0);

    put_be_f32(b, 1, -1.5f);  // 0xBFC00000
    EXPECT_EQ(b[1], 0xBF);
    EXPECT_EQ(b[2], 0xC0);
    EXPECT_EQ(get_be_f32(b, 1), -1.5f);
    // Little-endian at offset 6: b[6] takes the low byte 0xD4 and b[9] the high byte 0xA1.
    put_le32(b, 6, 0xA1B2C3D4);
    EXPECT_EQ(b[6], 0xD4);
    EXPECT_EQ(b[9], 0xA1);

    // Three octets: the low 24 bits, the high byte dropped.
    put_be24(b, 8, 0xFFABCDEF);
    // b[7] keeps the 0xC3 from put_le32, so the 24-bit store starts at offset 8 and writes only
    // b[8] to b[10].
    EXPECT_EQ(b[7], 0xC3);
    EXPECT_EQ(b[8], 0xAB);
    EXPECT_EQ(b[9], 0xCD);
    EXPECT_EQ(b[10], 0xEF);
}

}  // namespace
