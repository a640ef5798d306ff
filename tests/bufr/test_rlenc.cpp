// Run-length image rows: the row code, its limits, and expansion.
#include "bufr/rlenc.h"
#include "support/bufr_rows.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// Codes the rows into a fresh value array; empty when a row is refused.
bool code_rows(const std::vector<std::vector<uint8_t>>& rows, std::vector<double>* out) {
    varfl* values = nullptr;
    int32_t count = 0;
    bool ok = VAL_TO_ARRAY(&values, static_cast<varfl>(rows.size()), &count) == 1;
    for (std::size_t r = 0; ok && r < rows.size(); ++r) {
        ok = rlenc_compress_line(static_cast<int32_t>(r), rows[r].data(), static_cast<int32_t>(rows[r].size()), &values,
                                 &count) == 1;
    }
    out->assign(values, values + count);
    std::free(values);
    return ok;
}

std::vector<double> code_row(const std::vector<uint8_t>& row) {
    std::vector<double> all;
    EXPECT_TRUE(code_rows({row}, &all));
    // Drops the leading row count, so the result starts with the row number.
    return std::vector<double>(all.begin() + 1, all.end());
}

// Alternating 0 and 1, so no two neighbouring pixels are equal.
std::vector<uint8_t> distinct(int n) {
    std::vector<uint8_t> row;
    for (int i = 0; i < n; ++i) row.push_back(static_cast<uint8_t>(i % 2));
    return row;
}

class Expand : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/rlencXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/image";
    }
    void TearDown() override {
        ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
    }
    std::string contents() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Any old file is removed first, because the expander will not replace an existing path (see
    // NeverFollowsOrReplacesAFile).
    int expand(const std::vector<double>& values, int32_t* used) {
        ::unlink(path_.c_str());
        return rlenc_expand_to_file(path_.c_str(), values.data(), static_cast<int32_t>(values.size()), used);
    }
    std::string dir_;
    std::string path_;
};

TEST(Rlenc, CodesRowsAsLaidOut) {
    struct Case {
        std::vector<uint8_t> row;
        std::vector<double> code;
    };
    const std::vector<uint8_t> row300(300, 9);
    std::vector<uint8_t> row256(256, 4);
    // The layout is the row number and the parcel count, then for each parcel its run count, the
    // (length, value) pairs, its single count and the singles. {5,5,5,7} gives one parcel with run
    // (3,5) and single 7. {7,5,5,5} needs two parcels, because a parcel's singles follow its runs.
    // 300 nines split into runs of 255 and 45. An empty row still has one empty parcel.
    const Case cases[] = {
        {{5, 5, 5, 7}, {0, 1, 1, 3, 5, 1, 7}},
        {{7, 5, 5, 5}, {0, 2, 0, 1, 7, 1, 3, 5, 0}},
        {row300, {0, 1, 2, 255, 9, 45, 9, 0}},
        {row256, {0, 1, 1, 255, 4, 1, 4}},
        {{3}, {0, 1, 0, 1, 3}},
        {{1, 2, 2, 3, 3, 4}, {0, 2, 0, 1, 1, 2, 2, 2, 2, 3, 1, 4}},
        {{}, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(code_row(c.row), c.code) << c.row.size() << " pixels";
        // The same numbers written into the caller's room instead.
        varfl room[RLENC_CODE_ROOM];
        int32_t n = -1;
        ASSERT_EQ(rlenc_code_line(0, c.row.data(), static_cast<int32_t>(c.row.size()), room, &n), 1);
        EXPECT_EQ(std::vector<double>(room, room + n), c.code) << c.row.size() << " pixels";
    }
}

TEST(Rlenc, RowLimits) {
    std::vector<double> out;
    // 996 distinct pixels: 1000 numbers in the plain code, four parcels here.
    ASSERT_TRUE(code_rows({distinct(996)}, &out));
    // 1006 is the row number, plus the parcel count, plus a run count and a single count for each
    // of the four parcels (8), plus the 996 pixels. One more is the leading row count.
    EXPECT_EQ(out.size(), 1u + 1006u);
    EXPECT_EQ(out[2], 4);
    EXPECT_FALSE(code_rows({distinct(997)}, &out));
    // 1000 equal pixels are accepted and 1001 are refused, so a row holds at most 1000 pixels.
    EXPECT_TRUE(code_rows({std::vector<uint8_t>(1000, 1)}, &out));
    EXPECT_FALSE(code_rows({std::vector<uint8_t>(1001, 1)}, &out));
    varfl room[RLENC_CODE_ROOM];
    int32_t n = 0;
    EXPECT_EQ(rlenc_code_line(0, distinct(996).data(), 996, room, &n), 1);
    EXPECT_EQ(n, 1006);
    EXPECT_EQ(rlenc_code_line(0, distinct(997).data(), 997, room, &n), 0);
    EXPECT_EQ(rlenc_code_line(0, std::vector<uint8_t>(1001, 1).data(), 1001, room, &n), 0);
}

TEST(Rlenc, LongStretchesKeepCountsWithinEightBits) {
    std::vector<uint8_t> singles = distinct(300);
    std::vector<uint8_t> pairs;
    for (int i = 0; i < 300; ++i) pairs.insert(pairs.end(), 2, static_cast<uint8_t>(i % 2));
    for (const auto& row : {singles, pairs}) {
        std::vector<double> out;
        ASSERT_TRUE(code_rows({row}, &out));
        // Walk the parcels: every count fits 8 bits.
        std::size_t at = 3;
        for (double p = 0; p < out[2]; ++p) {
            ASSERT_LE(out[at], 255);
            at += 1 + 2 * static_cast<std::size_t>(out[at]);
            ASSERT_LE(out[at], 255);
            at += 1 + static_cast<std::size_t>(out[at]);
        }
        // The walk ending exactly at the end shows that the parcels account for every number.
        EXPECT_EQ(at, out.size());
        image_rows rows;
        std::size_t used = 0;
        ASSERT_TRUE(decode_rows_from_values(out, 0, &rows, &used));
        EXPECT_EQ(rows, image_rows{row});
    }
}

TEST_F(Expand, RandomRowsComeBackOrAreRefused) {
    // The fixed seed makes the 400 trials the same on every run.
    std::mt19937 random(6105);
    int refused = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const int width = 1 + static_cast<int>(random() % 1000);
        std::vector<uint8_t> row;
        // Even trials use random pixels; odd trials use runs of 1 to 8 equal pixels.
        if (trial % 2 == 0) {
            for (int i = 0; i < width; ++i) row.push_back(static_cast<uint8_t>(random() % 16));
        } else {
            while (static_cast<int>(row.size()) < width) {
                const int length = 1 + static_cast<int>(random() % 8);
                const uint8_t value = static_cast<uint8_t>(random() % 16);
                for (int i = 0; i < length && static_cast<int>(row.size()) < width; ++i) row.push_back(value);
            }
        }
        std::vector<double> out;
        // The support helper's plain code length decides whether a row should be accepted, with
        // 1000 as the limit.
        const bool fits = plain_row_code_length(row) <= 1000;
        ASSERT_EQ(code_rows({row}, &out), fits) << "trial " << trial;
        if (!fits) {
            ++refused;
            continue;
        }
        int32_t used = 0;
        ASSERT_EQ(expand(out, &used), 1);
        EXPECT_EQ(used, static_cast<int32_t>(out.size()));
        EXPECT_EQ(contents(), std::string(row.begin(), row.end())) << "trial " << trial;
    }
    // Guards that the seed produces at least one refused row, so that branch is really tested.
    EXPECT_GT(refused, 0);
    std::vector<uint8_t> noisy;
    for (int i = 0; i < 1000; ++i) noisy.push_back(static_cast<uint8_t>(i % 2));
    std::vector<double> out;
    EXPECT_FALSE(code_rows({noisy}, &out));
}

TEST_F(Expand, ExpandsWholeImagesAndCountsValues) {
    const std::vector<std::vector<uint8_t>> rows = {{5, 5, 5, 7}, {7, 5, 5, 5}, std::vector<uint8_t>(300, 2)};
    std::vector<double> out;
    ASSERT_TRUE(code_rows(rows, &out));
    // used is checked below to count only the image, so this value must not be consumed.
    out.push_back(42);  // a value after the image is not read
    int32_t used = 0;
    ASSERT_EQ(expand(out, &used), 1);
    EXPECT_EQ(used, static_cast<int32_t>(out.size()) - 1);
    std::string expected;
    for (const auto& row : rows) expected.append(row.begin(), row.end());
    EXPECT_EQ(contents(), expected);
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    // The created file is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Expand, RefusesBadCodes) {
    // One row with one parcel holding runs of 3000 and 101 pixels, 3101 in all. ok_row uses 100
    // instead, and 3100 is accepted.
    const std::vector<double> wide_row = {1, 0, 1, 2, 3000, 1, 101, 5, 0};
    const struct {
        const char* what;
        std::vector<double> values;
    } cases[] = {
        {"no values", {}},
        {"too few values", {1, 0, 1, 1, 3, 5}},
        {"fractional count", {1.5, 0, 1, 0, 1, 7}},
        {"negative count", {1, 0, -1}},
        {"run of 0", {1, 0, 1, 1, 0, 5, 0}},
        {"run of 70000", {1, 0, 1, 1, 70000, 5, 0}},
        {"pixel 256", {1, 0, 1, 0, 1, 256}},
        {"pixel -1", {1, 0, 1, 1, 2, -1, 0}},
        {"row of 3101 pixels", wide_row},
        {"NaN count", {1, 0, std::nan("")}},
    };
    for (const auto& c : cases) {
        int32_t used = -7;
        EXPECT_EQ(expand(c.values, &used), 0) << c.what;
        // A refused image leaves used untouched at -7.
        EXPECT_EQ(used, -7) << c.what;
        EXPECT_NE(::access(path_.c_str(), F_OK), 0) << c.what << ": a refused image leaves no file";
    }
    int32_t used = 0;
    const std::vector<double> ok_row = {1, 0, 1, 2, 3000, 1, 100, 5, 0};
    EXPECT_EQ(expand(ok_row, &used), 1);
}

// Fed one value at a time: complete with its last value, refusing any
// further one, and the file kept only when complete.
TEST_F(Expand, ValueByValue) {
    // Two rows. Row 0 is run (3,5) and single 7. Row 1 has no runs and singles 8 and 9, so the
    // expected bytes are 5 5 5 7 8 9.
    const std::vector<double> values = {2, 0, 1, 1, 3, 5, 1, 7, 1, 1, 0, 2, 8, 9};
    static rlenc_expander e;
    ::unlink(path_.c_str());
    ASSERT_EQ(rlenc_expand_open(&e, path_.c_str()), 1);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Before its last value, the image is never reported complete.
        EXPECT_EQ(rlenc_expand_complete(&e), 0) << i;
        ASSERT_EQ(rlenc_expand_value(&e, values[i]), 1) << i;
    }
    EXPECT_EQ(rlenc_expand_complete(&e), 1);
    EXPECT_EQ(e.used, static_cast<int32_t>(values.size()));
    ASSERT_EQ(rlenc_expand_close(&e, path_.c_str(), 1), 1);
    EXPECT_EQ(contents(), std::string("\5\5\5\7\10\11", 6));

    ::unlink(path_.c_str());
    ASSERT_EQ(rlenc_expand_open(&e, path_.c_str()), 1);
    for (double v : values) rlenc_expand_value(&e, v);
    // A value after the image is complete is refused, and afterwards the expander no longer counts
    // as complete, so close returns 0 and removes the file.
    EXPECT_EQ(rlenc_expand_value(&e, 0), 0);
    EXPECT_EQ(rlenc_expand_complete(&e), 0);
    EXPECT_EQ(rlenc_expand_close(&e, path_.c_str(), 1), 0);
    EXPECT_NE(::access(path_.c_str(), F_OK), 0);

    ASSERT_EQ(rlenc_expand_open(&e, path_.c_str()), 1);
    // After only the row count the image is incomplete, so close returns 0 and leaves no file.
    EXPECT_EQ(rlenc_expand_value(&e, 1), 1);
    EXPECT_EQ(rlenc_expand_close(&e, path_.c_str(), 1), 0);
    EXPECT_NE(::access(path_.c_str(), F_OK), 0);
}

TEST_F(Expand, NeverFollowsOrReplacesAFile) {
    const std::string target = dir_ + "/target";
    { std::ofstream(target) << "keep"; }
    // path_ is a symlink to target, and the expander must refuse it rather than write through it.
    ASSERT_EQ(::symlink(target.c_str(), path_.c_str()), 0);
    const std::vector<double> values = {1, 0, 1, 0, 1, 7};
    int32_t used = 0;
    EXPECT_EQ(rlenc_expand_to_file(path_.c_str(), values.data(), 6, &used), 0);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
    ::unlink(path_.c_str());
    ::unlink(target.c_str());
}

TEST_F(Expand, CodesARawImageFile) {
    const std::vector<std::vector<uint8_t>> rows = {{1, 1, 2}, {3, 4, 4}};
    {
        std::ofstream out(path_, std::ios::binary);
        // The raw image has two rows of three bytes, with no separators.
        for (const auto& row : rows) out.write(reinterpret_cast<const char*>(row.data()), 3);
    }
    varfl* values = nullptr;
    int32_t count = 0;
    ASSERT_EQ(rlenc(path_.c_str(), 2, 3, &values, &count), 1);
    const std::vector<double> out(values, values + count);
    std::free(values);
    image_rows decoded;
    std::size_t used = 0;
    ASSERT_TRUE(decode_rows_from_values(out, 0, &decoded, &used));
    EXPECT_EQ(decoded, rows);
    EXPECT_EQ(used, out.size());

    values = nullptr;
    testing::internal::CaptureStderr();
    // Asking for three rows from a six-byte file fails with a read error.
    EXPECT_EQ(rlenc(path_.c_str(), 3, 3, &values, &count), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "read error from file '" + path_ + "'\n");
    std::free(values);
    // values is reset so the next call starts a fresh array.
    values = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(rlenc((dir_ + "/missing").c_str(), 1, 3, &values, &count), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error opening '" + dir_ + "/missing'\n");
}

}  // namespace
