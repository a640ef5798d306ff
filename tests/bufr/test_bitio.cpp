// Bit streams: bit order, padding, patching, growth, limits.
#include "bufr/bitio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

// bitio_o_close hands back a heap buffer the caller owns, so its length bytes are copied and the
// buffer released with std::free; the handle is closed afterwards.
std::vector<uint8_t> close_output(int handle, int32_t* length) {
    uint8_t* buffer = bitio_o_close(handle, length);
    std::vector<uint8_t> bytes(buffer, buffer + *length);
    std::free(buffer);
    return bytes;
}

// Fields go in most significant bit first and the last byte is padded with zero bits: 0x1ABC in 13
// bits is 1101010111100, giving 11010101 and then 11100 padded to 11100000, so 0xD5 0xE0. An empty
// stream still closes to one zero byte.
TEST(Bitio, AppendsMostSignificantFirstAndPadsAtClose) {
    struct Case {
        std::vector<std::pair<uint32_t, int>> fields;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {{{0x1ABC, 13}}, {0xD5, 0xE0}},
        {{{1, 1}, {0, 1}, {1, 1}}, {0xA0}},
        {{{0xFFFFFFFFu, 32}}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {{{0x3, 2}, {0x12345678u, 32}, {0x5, 3}}, {0xC4, 0x8D, 0x15, 0x9E, 0x28}},
        {{{0xFF, 4}}, {0xF0}},  // only the low bits count
        {{}, {0x00}},           // an empty stream is one byte
    };
    for (const Case& c : cases) {
        const int h = bitio_o_open();
        ASSERT_GE(h, 0);
        for (auto [value, bits] : c.fields) ASSERT_GT(bitio_o_append(h, value, bits), 0);
        int32_t length = 0;
        EXPECT_EQ(close_output(h, &length), c.bytes);
        EXPECT_EQ(length, static_cast<int32_t>(c.bytes.size()));
    }
}

// bitio_o_outp writes a field at a bit offset without moving the append position, so the size
// stays 3 bytes and 1234 lands as 0x0004D2. Four zero bits at offset 26 turn the appended 11111111
// into 11000011, 0xC3.
TEST(Bitio, OutpPatchesWithoutMoving) {
    const int h = bitio_o_open();
    bitio_o_append(h, 0, 24);
    bitio_o_outp(h, 1234, 24, 0);
    EXPECT_EQ(bitio_o_size(h), 3);
    // Clearing bits works too.
    bitio_o_append(h, 0xFF, 8);
    bitio_o_outp(h, 0x0, 4, 26);
    int32_t length = 0;
    EXPECT_EQ(close_output(h, &length), (std::vector<uint8_t>{0x00, 0x04, 0xD2, 0xC3}));
}

// A fresh stream already counts one byte; 8001 bits touch 1001 bytes, the last holding a single 1
// as 0x80. After close the size is 0 and a second close gives nullptr.
TEST(Bitio, SizeCountsTouchedBytesAndGrows) {
    const int h = bitio_o_open();
    EXPECT_EQ(bitio_o_size(h), 1);
    for (int i = 0; i < 8001; ++i) bitio_o_append(h, 1, 1);
    EXPECT_EQ(bitio_o_size(h), 1001);
    int32_t length = 0;
    const std::vector<uint8_t> bytes = close_output(h, &length);
    EXPECT_EQ(length, 1001);
    EXPECT_EQ(bytes[999], 0xFF);
    EXPECT_EQ(bytes[1000], 0x80);
    EXPECT_EQ(bitio_o_size(h), 0);
    EXPECT_EQ(bitio_o_close(h, &length), nullptr);
}

TEST(Bitio, ReadsBackWhatWasWritten) {
    // A fixed seed keeps the field sequence repeatable.
    std::mt19937 random(29);
    std::vector<std::pair<uint32_t, int>> fields;
    const int h = bitio_o_open();
    for (int i = 0; i < 5000; ++i) {
        const int bits = 1 + static_cast<int>(random() % 32);
        // 1u << 32 is undefined, so the full mask is written out for 32-bit fields.
        const uint32_t value = static_cast<uint32_t>(random()) & (bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1u);
        fields.emplace_back(value, bits);
        ASSERT_GT(bitio_o_append(h, value, bits), 0);
    }
    int32_t length = 0;
    const std::vector<uint8_t> bytes = close_output(h, &length);
    const int in = bitio_i_open(bytes.data(), length);
    for (auto [value, bits] : fields) {
        uint32_t read = 0;
        ASSERT_EQ(bitio_i_read(in, &read, bits), 1);
        ASSERT_EQ(read, value);
    }
    bitio_i_close(in);
}

// 0xA5 is 10100101: a 16-bit read past the end fails and leaves value and position alone, the next
// 3 bits give 5, a 6-bit read fails because 5 bits remain, and those bits, 00101, give 5. A
// zero-bit read succeeds even at the end, and a closed handle reads nothing.
TEST(Bitio, ShortReadLeavesValueAndPosition) {
    const uint8_t data[] = {0xA5};
    const int h = bitio_i_open(data, 1);
    uint32_t value = 77;
    EXPECT_EQ(bitio_i_read(h, &value, 16), 0);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(bitio_i_read(h, &value, 3), 1);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(bitio_i_read(h, &value, 6), 0);
    EXPECT_EQ(bitio_i_read(h, &value, 5), 1);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(bitio_i_read(h, &value, 1), 0);
    EXPECT_EQ(bitio_i_read(h, &value, 0), 1);
    bitio_i_close(h);
    EXPECT_EQ(bitio_i_read(h, &value, 1), 0);
}

// Input and output streams share ten handles, each opened at the lowest free index, with -1 once
// all are taken; output handles are closed with bitio_o_close and their buffers freed, input ones
// with bitio_i_close.
TEST(Bitio, TenHandlesAtMost) {
    const uint8_t data[] = {0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(i % 2 == 0 ? bitio_o_open() : bitio_i_open(data, 1), i);
    EXPECT_EQ(bitio_o_open(), -1);
    EXPECT_EQ(bitio_i_open(data, 1), -1);
    bitio_i_close(3);
    EXPECT_EQ(bitio_o_open(), 3);  // the lowest free handle
    for (int h = 0; h < 10; ++h) {
        if (h % 2 == 0 || h == 3) {
            int32_t length = 0;
            std::free(bitio_o_close(h, &length));
        } else {
            bitio_i_close(h);
        }
    }
}

// Each broken precondition ends the process with a message the pattern matches: an unopened
// handle, a width over 32 bits, and a patch past the buffer.
TEST(BitioDeathTest, BrokenPreconditionsEndTheProgram) {
    EXPECT_DEATH(bitio_o_append(4, 1, 1), "bios\\[handle\\].used");
    EXPECT_DEATH(
        {
            const int h = bitio_o_open();
            bitio_o_append(h, 1, 33);
        },
        "nbits");
    EXPECT_DEATH(
        {
            const int h = bitio_o_open();
            bitio_o_outp(h, 1, 8, 8000);
        },
        "inside the buffer");
}

}  // namespace
