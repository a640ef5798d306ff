/*
 * Tests the base memory helpers: rdx_malloc and rdx_free bookkeeping in a table of RDX_ALLOC_SLOTS
 * entries, fopen_unbuffered, prepare_block_for_fill, integer helpers, descending qsort comparators
 * and round_to_int32. The allocation table is shared process state, so FullTableAndReuse frees
 * every block it took before the next test uses the table.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/memory.h"
#include "base/status_codes.h"

namespace {

TEST(MemoryTable, FullTableAndReuse) {
    std::vector<void*> blocks(RDX_ALLOC_SLOTS);
    for (auto& b : blocks) ASSERT_EQ(rdx_malloc(16, &b), STATUS_OK);

    void* untouched = &blocks;
    // When the table is full, the allocation fails and the out pointer is left unchanged.
    EXPECT_EQ(rdx_malloc(16, &untouched), 0x6B002C);
    EXPECT_EQ(untouched, &blocks) << "block out left alone when the table is full";
    EXPECT_EQ(rdx_free(nullptr), 0x6B002B) << "no free slot for a null address to match";

    void* freed = blocks[70];
    // Freeing one block and allocating again fills the table once more, which the failing
    // allocation after it confirms.
    ASSERT_EQ(rdx_free(freed), STATUS_OK);
    void* again = nullptr;
    ASSERT_EQ(rdx_malloc(8, &again), STATUS_OK);
    blocks[70] = again;
    EXPECT_EQ(rdx_malloc(8, &untouched), 0x6B002C) << "the freed slot was reused";

    for (void* b : blocks) EXPECT_EQ(rdx_free(b), STATUS_OK);
}

TEST(MemoryTable, ForeignAndDoubleFree) {
    void* foreign = malloc(32);
    EXPECT_EQ(rdx_free(foreign), 0x6B002B);
    free(foreign);  // still ours to free: rdx_free left it alone

    void* block = nullptr;
    ASSERT_EQ(rdx_malloc(64, &block), STATUS_OK);
    EXPECT_EQ(rdx_free(block), STATUS_OK);
    EXPECT_EQ(rdx_free(block), 0x6B002B);
    // With free slots in the table, a null address finds an entry to match and the call succeeds,
    // unlike the full-table case.
    EXPECT_EQ(rdx_free(nullptr), STATUS_OK);
}

TEST(MemoryTable, FailedAllocationGivesErrnoStatus) {
    void* block = &block;
    // A size of -1 fails with EINVAL's status and the size attached, and the out pointer is set to
    // nullptr.
    const status_code st = rdx_malloc(-1, &block);
    EXPECT_EQ(status_base(st), status_from_errno(EINVAL));
    EXPECT_NE(status_slot(st), 0) << "the size is attached";
    EXPECT_EQ(block, nullptr);
}

TEST(MemoryFiles, UnbufferedOpen) {
    char dir[] = "/tmp/nimb_memXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/f";
    FILE* f = nullptr;
    // The third argument 1 opens for writing and 0 for reading, as these calls use it.
    ASSERT_EQ(fopen_unbuffered(path.c_str(), &f, 1), STATUS_OK);
    fputs("abc", f);
    // Unbuffered: the bytes are in the file before any flush.
    FILE* r = nullptr;
    ASSERT_EQ(fopen_unbuffered(path.c_str(), &r, 0), STATUS_OK);
    char text[8] = {};
    EXPECT_EQ(fread(text, 1, sizeof text, r), 3u);
    EXPECT_STREQ(text, "abc");
    fclose(r);
    fclose(f);

    const std::string missing = std::string(dir) + "/missing";
    EXPECT_EQ(status_base(fopen_unbuffered(missing.c_str(), &r, 0)), status_from_errno(ENOENT));
    EXPECT_EQ(r, nullptr);
    unlink(path.c_str());
    rmdir(dir);
}

// Readying a block is advice only: whatever the block and its neighbours
// hold stays as it was, for a huge block, a small one, a fill start past
// the end and no block at all.
TEST(MemoryBlocks, PreparingForFillKeepsContents) {
    // The block is 5 MiB + 12345 = 5255225 bytes, placed 4096 + 11 bytes into a buffer with a
    // 4096-byte margin on each side, so it is unaligned and its neighbours can be checked.
    const std::size_t bytes = (std::size_t{5} << 20) + 12345;
    std::vector<unsigned char> block(bytes + 2 * 4096);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 7 + 3);
    const std::vector<unsigned char> before = block;
    // A fill start equal to bytes, or one past it, lies outside the block.
    for (const std::size_t fill_from : {std::size_t{0}, std::size_t{4097}, bytes / 2, bytes, bytes + 1})
        prepare_block_for_fill(block.data() + 4096 + 11, bytes, fill_from);
    prepare_block_for_fill(block.data() + 100, 300, 0);
    prepare_block_for_fill(nullptr, bytes, 0);
    EXPECT_EQ(block, before);
}

TEST(MemoryIntegers, PowersBitsAndProducts) {
    struct {
        uint32_t n, floor_pow2;
        int log2, bits;
    } const cases[] = {
        {0, 0, -1, 0},   {1, 1, 0, 1},      {1000, 512, 9, 6},
        {1024, 1024, 10, 1}, {0xFFFFFFFFu, 0x80000000u, 31, 32},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(floor_power_of_two(c.n), c.floor_pow2) << c.n;
        EXPECT_EQ(floor_log2(c.n), c.log2) << c.n;
        EXPECT_EQ(bit_count(c.n), c.bits) << c.n;
    }

    uint32_t low = 0;
    // 0xFFFFFFFF squared is 0xFFFFFFFE00000001, giving high word 0xFFFFFFFE and low word 1. 2^16 ×
    // 2^16 = 2^32 gives high word 1, and a null low pointer is accepted.
    EXPECT_EQ(mul32x32(0xFFFFFFFFu, 0xFFFFFFFFu, &low), 0xFFFFFFFEu);
    EXPECT_EQ(low, 1u);
    EXPECT_EQ(mul32x32(0x10000u, 0x10000u, nullptr), 1u);

    struct {
        uint32_t a, b, g, l;
    } const divisors[] = {
        {12, 18, 6, 36}, {0, 5, 0, 0}, {5, 0, 0, 0}, {7, 7, 7, 7},
        // The product of these wraps 32 bits; the multiple itself fits.
        {65536 * 3, 65536 * 5, 65536, 65536u * 15},
    };
    for (const auto& d : divisors) {
        EXPECT_EQ(gcd(d.a, d.b), d.g) << d.a << "," << d.b;
        EXPECT_EQ(lcm(d.a, d.b), d.l) << d.a << "," << d.b;
    }
}

TEST(MemoryIntegers, SmallDenominator) {
    struct {
        double x;
        int limit, result;
    } const cases[] = {
        {0.25, 10, 4}, {0.3333, 3, 3}, {0.3333, 2, -1}, {-2.5, 4, 2}, {3.0, 5, 1}, {0.5, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(small_denominator(c.x, c.limit), c.result) << c.x << " " << c.limit;
}

TEST(MemoryIntegers, SmallRoutines) {
    // A fixed seed makes the draws repeatable. rand15 must stay within 15 bits, 0 to 32767.
    srand(7);
    for (int i = 0; i < 100; ++i) {
        const int r = rand15();
        EXPECT_GE(r, 0);
        EXPECT_LE(r, 32767);
    }
    EXPECT_EQ(null_routine(), 0);
}

template <typename T>
std::vector<T> sorted(std::vector<T> v, int (*cmp)(const void*, const void*)) {
    // v is taken by value, so the sorted copy is returned and the caller's list is untouched.
    qsort(v.data(), v.size(), sizeof(T), cmp);
    return v;
}

TEST(MemoryCompare, SortsFromTheGreatestDown) {
    EXPECT_EQ(sorted<int16_t>({3, -1, 7}, compare_desc_i16), (std::vector<int16_t>{7, 3, -1}));
    EXPECT_EQ(sorted<int8_t>({-128, 127, 0}, compare_desc_i8), (std::vector<int8_t>{127, 0, -128}));
    EXPECT_EQ(sorted<int32_t>({INT32_MIN, 5, INT32_MAX}, compare_desc_i32),
              (std::vector<int32_t>{INT32_MAX, 5, INT32_MIN}));
    // Unsigned routines read 0xFF.. as large, where the signed ones read -1.
    EXPECT_EQ(sorted<uint8_t>({1, 255, 128}, compare_desc_u8), (std::vector<uint8_t>{255, 128, 1}));
    EXPECT_EQ(sorted<uint16_t>({1, 65535, 2}, compare_desc_u16), (std::vector<uint16_t>{65535, 2, 1}));
    EXPECT_EQ(sorted<uint32_t>({1, 0xFFFFFFFFu, 2}, compare_desc_u32), (std::vector<uint32_t>{0xFFFFFFFFu, 2, 1}));
    EXPECT_EQ(sorted<float>({0.5f, -2.0f, 1.5f}, compare_desc_float), (std::vector<float>{1.5f, 0.5f, -2.0f}));
    EXPECT_EQ(sorted<double>({0.5, -2.0, 1.5}, compare_desc_double), (std::vector<double>{1.5, 0.5, -2.0}));

    const double nan = std::nan("");
    const double one = 1.0;
    // NaN compares equal to 1.0 in both orders.
    EXPECT_EQ(compare_desc_double(&nan, &one), 0);
    EXPECT_EQ(compare_desc_double(&one, &nan), 0);
}

TEST(IntegerHelpers, RoundToInt32) {
    const struct {
        double value;
        bool fits;
        int32_t rounded;
    } cases[] = {
        {2.5, true, 3}, {-2.5, true, -2}, {-2.51, true, -3}, {2147483647.4, true, 2147483647},
        {2147483647.5, false, 0}, {-2147483648.5, true, -2147483648}, {-2147483649.0, false, 0},
        {std::nan(""), false, 0}, {HUGE_VAL, false, 0},
    };
    for (const auto& c : cases) {
        int32_t out = 77;
        EXPECT_EQ(round_to_int32(c.value, &out), c.fits) << c.value;
        EXPECT_EQ(out, c.fits ? c.rounded : 77) << c.value;
    }
}

}  // namespace
