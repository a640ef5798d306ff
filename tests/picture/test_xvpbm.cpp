// The PBM-family reader over small files written here: every format, the
// sample shifts and scales, comments, truncation, garbage and sizes it must
// refuse.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "picture/xvpbm.h"

namespace {

namespace fs = std::filesystem;

std::string raw(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

struct grey {
    int index;
    int value;
};

struct pbm_case {
    const char* name;
    std::string content;
    int result;
    int width, height;
    int is_24bit;
    int color_kind;
    std::vector<int> pixels;   // all of them; empty when the read fails
    std::vector<grey> palette; // greys expected at some entries
    const char* kind;          // "PBM", "PGM" or "PPM" of the info texts (null: not checked)
    const char* form;          // "ascii" or "raw"
    const char* comment;       // null: none
    std::vector<const char*> messages;  // each printed as "<path>:  <text>\n"
    std::string extra_out = {};         // further standard output after the messages
};

const pbm_case kCases[] = {
    {"p1_10_wide", "P1\n10 2\n1 0 1 0 1 0 1 0 1 1\n0000000001\n", 1, 10, 2, 0, 4,
     {1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {{0, 255}, {1, 0}}, "PBM", "ascii", nullptr, {}},
    // Each row starts a new byte; the low six bits of a row's second byte are unused.
    {"p4_10_wide", "P4\n10 2\n" + raw({0xAA, 0x7F, 0x00, 0x80}), 1, 10, 2, 0, 4,
     {1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, {{0, 255}, {1, 0}}, "PBM", "raw", nullptr, {}},
    {"p4_truncated", "P4\n10 2\n" + raw({0xFF, 0xC0, 0xFF}), 1, 10, 2, 0, 4,
     {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}, {}, "PBM", "raw", nullptr,
     {"File appears to be truncated."}},
    {"p2_maxval_100", "P2\n3 1\n100\n0 50 100\n", 1, 3, 1, 0, 2, {0, 50, 100}, {{0, 0}, {50, 127}, {100, 255}},
     "PGM", "ascii", nullptr, {}},
    // A sample above maxval is taken as maxval.
    {"p2_above_maxval", "P2\n2 1\n100\n200 99999\n", 1, 2, 1, 0, 2, {100, 100}, {{100, 255}}, "PGM", "ascii",
     nullptr, {}},
    {"p5_maxval_255", "P5\n4 1\n255\n" + raw({0, 1, 128, 255}), 1, 4, 1, 0, 2, {0, 1, 128, 255},
     {{1, 1}, {255, 255}}, "PGM", "raw", nullptr, {}},
    {"p5_maxval_100_clamped", "P5\n3 1\n100\n" + raw({0, 100, 200}), 1, 3, 1, 0, 2, {0, 100, 100}, {{100, 255}},
     "PGM", "raw", nullptr, {}},
    // Two-byte samples, most significant byte first, shifted right by 2.
    {"p5_maxval_1023", "P5\n4 1\n1023\n" + raw({0x03, 0xFF, 0x00, 0x04, 0x02, 0x00, 0x00, 0x03}), 1, 4, 1, 0, 2,
     {255, 1, 128, 0}, {{0, 0}, {77, 77}, {255, 255}}, "PGM", "raw", nullptr, {}},
    {"p3_maxval_15", "P3\n2 1\n15\n15 7 0 1 2 3\n", 1, 2, 1, 1, 1, {255, 119, 0, 17, 34, 51}, {}, "PPM", "ascii",
     nullptr, {}},
    {"p3_maxval_15_clamped", "P3\n1 1\n15\n20 15 16\n", 1, 1, 1, 1, 1, {255, 255, 255}, {}, "PPM", "ascii", nullptr,
     {}},
    {"p6_maxval_255", "P6\n2 1\n255\n" + raw({1, 2, 3, 250, 251, 252}), 1, 2, 1, 1, 1, {1, 2, 3, 250, 251, 252}, {},
     "PPM", "raw", nullptr, {}},
    // n = 150 after one halving: 300 -> 150 -> 255; 150 -> 75 -> 127.
    {"p6_maxval_300", "P6\n1 1\n300\n" + raw({0x01, 0x2C, 0x00, 0x96, 0x00, 0x00}), 1, 1, 1, 1, 1, {255, 127, 0},
     {}, "PPM", "raw", nullptr, {}},
    {"p6_maxval_65535", "P6\n1 1\n65535\n" + raw({0x12, 0x34, 0xFF, 0xFF, 0x00, 0xFF}), 1, 1, 1, 1, 1,
     {0x12, 0xFF, 0x00}, {}, "PPM", "raw", nullptr, {}},
    {"p3_maxval_300_ascii", "P3\n1 1\n300\n300 150 1\n", 1, 1, 1, 1, 1, {255, 127, 0}, {}, "PPM", "ascii", nullptr,
     {}},
    // The first blank of a comment line is dropped wherever it stands.
    {"comments", "P2\n# hello world\n2 #abc def\n1\n255 # x\n1 2\n", 1, 2, 1, 0, 2, {1, 2}, {}, "PGM", "ascii",
     "hello world\nabcdef\nx\n", {}},
    {"bitmap_comment_keeps_blanks", "P1\n2 1\n# a b\n1 0\n", 1, 2, 1, 0, 4, {1, 0}, {}, "PBM", "ascii", " a b\n",
     {}},
    // The last number lacks its ending character: stored, but not counted.
    {"p2_no_final_newline", "P2\n3 1\n255\n1 2 3", 1, 3, 1, 0, 2, {1, 2, 3}, {}, "PGM", "ascii", nullptr,
     {"File appears to be truncated."}},
    {"p2_truncated", "P2\n3 1\n255\n1 2\n", 1, 3, 1, 0, 2, {1, 2, 0}, {}, "PGM", "ascii", nullptr,
     {"File appears to be truncated."}},
    {"p5_truncated", "P5\n4 1\n255\n" + raw({9, 8}), 1, 4, 1, 0, 2, {9, 8, 0, 0}, {}, "PGM", "raw", nullptr,
     {"File appears to be truncated."}},
    {"p6_16bit_truncated", "P6\n1 1\n65535\n" + raw({0x40, 0x00, 0x80}), 1, 1, 1, 1, 1, {0x40, 0, 0}, {}, "PPM",
     "raw", nullptr, {"File appears to be truncated."}},
    {"minus_sign_in_data", "P2\n2 1\n255\n-1 2\n", 0, 2, 1, 0, 2, {}, {}, nullptr, nullptr, nullptr,
     {"Garbage characters in image data."}},
    {"bitmap_digit_2", "P1\n2 1\n1 2 0\n", 0, 2, 1, 0, 4, {}, {}, nullptr, nullptr, nullptr,
     {"Garbage characters in image data."}},
    {"sample_beyond_int", "P2\n1 1\n255\n99999999999\n", 0, 1, 1, 0, 2, {}, {}, nullptr, nullptr, nullptr,
     {"Garbage characters in image data."}},
    {"maxval_0", "P2\n# dropped\n2 1\n0\n1 2\n", 0, 2, 1, 0, 0, {}, {}, nullptr, nullptr, nullptr,
     {"Garbage characters in header."}},
    {"width_2_pow_31", "P5\n2147483648 1\n255\n", 0, 214748364, 1, 0, 0, {}, {}, nullptr, nullptr, nullptr,
     {"Garbage characters in header."}},
    {"size_70000_squared", "P5\n70000 70000\n255\n", 0, 70000, 70000, 0, 0, {}, {}, nullptr, nullptr, nullptr,
     {"Image size 70000x70000 is empty or too large to read."}},
    {"pixmap_over_limit", "P6\n32768 16384\n255\n", 0, 32768, 16384, 0, 0, {}, {}, nullptr, nullptr, nullptr,
     {"Image size 32768x16384 is empty or too large to read."}},
    // A fuzzer's find: sizes clipped to 2111111111 each, whose pixmap byte
    // count once overflowed 64 bits before the header was refused.
    {"fuzz_pixmap_sizes_past_int", "P3" + raw({0x05, ' ', 0xd2, 0xf4}) + "2111111111111111111 " +
                                       raw({0xd2, 0xf4}) + "2111111111111111112",
     0, 2111111111, 2111111111, 0, 0, {}, {}, nullptr, nullptr, nullptr, {"Garbage characters in header."}},
    {"pixmap_sizes_near_int_max", "P6\n2147483647 2147483647\n255\n", 0, 2147483647, 2147483647, 0, 0, {}, {},
     nullptr, nullptr, nullptr, {"Image size 2147483647x2147483647 is empty or too large to read."}},
    {"zero_height", "P4\n8 0\n", 0, 8, 0, 0, 0, {}, {}, nullptr, nullptr, nullptr,
     {"Image size 8x0 is empty or too large to read."}},
    {"p7", "P7\n1 1\n", 0, -1, -1, 0, 0, {}, {}, nullptr, nullptr, nullptr, {"unknown format"}},
};

class Pbm : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/xvpbm_test_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// A header whose samples need more bytes than the whole file has is refused
// before any pixel is allocated; a file that is merely short of its body is
// still read as far as it goes (the truncated cases above).  The first two
// rows are fuzzers' finds: a 22-byte P1 file once read 282 million samples
// past its end, and a 17-byte P3 file allocated, zeroed and scaled a
// billion samples.
TEST_F(Pbm, HeaderPromisingMoreThanTheFileCanHoldIsRefused) {
    struct row { const char* name; std::string content; int result; const char* message; };
    const row rows[] = {
        {"fuzz_p1", "P150\n5655352" + raw({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}) + "00\n", 0,
         "Image size 50x5655352 is more than the file can hold."},
        {"fuzz_p3", "P3333333331\n1\"1P3", 0, "Image size 333333331x1 is more than the file can hold."},
        {"p1", "P1\n20000 20000\n1 0 1\n", 0, "Image size 20000x20000 is more than the file can hold."},
        {"p2", "P2\n20000 20000\n255\n7 8\n", 0, "Image size 20000x20000 is more than the file can hold."},
        {"p3", "P3\n10000 10000\n255\n1 2 3\n", 0, "Image size 10000x10000 is more than the file can hold."},
        {"p5_16bit", "P5\n3 3\n65535\n" + raw({0x01, 0x00, 0xff}), 0,
         "Image size 3x3 is more than the file can hold."},
        {"p6", "P6\n4 4\n255\n" + raw({1, 2, 3}), 0, "Image size 4x4 is more than the file can hold."},
        // Ten bytes hold a row of 80 bits, not one of 88.
        {"p4_fits", "P4\n80 1\n" + raw({0xA0, 0x01}), 1, "File appears to be truncated."},
        {"p4_over", "P4\n88 1\n" + raw({0xA0, 0x01}), 0, "Image size 88x1 is more than the file can hold."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = (dir / r.name).string();
        std::ofstream(path, std::ios::binary) << r.content;
        picture pic{};
        ::testing::internal::CaptureStdout();
        const int result = LoadPBM(path.c_str(), &pic);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(out, path + ":  " + r.message + "\n");
        if (result == 1) {
            ASSERT_NE(pic.pixels, nullptr);
            EXPECT_EQ(pic.pixels[0], 1);
            EXPECT_EQ(pic.pixels[79], 0);
        } else {
            EXPECT_EQ(pic.pixels, nullptr);
            EXPECT_EQ(pic.comment, nullptr);
        }
        free_picture(&pic);
    }
}

TEST(PbmBound, LeastDataBytesOfEachForm) {
    EXPECT_EQ(pbm_least_data_bytes(1, 10, 2, 1), 20);
    EXPECT_EQ(pbm_least_data_bytes(2, 3, 1, 255), 5);
    EXPECT_EQ(pbm_least_data_bytes(3, 1, 1, 255), 5);
    EXPECT_EQ(pbm_least_data_bytes(4, 9, 2, 1), 4);
    EXPECT_EQ(pbm_least_data_bytes(5, 4, 1, 255), 4);
    EXPECT_EQ(pbm_least_data_bytes(5, 4, 1, 256), 8);
    EXPECT_EQ(pbm_least_data_bytes(6, 2, 1, 65535), 12);
    // Counts past 64 bits stay at the largest count instead of wrapping.
    EXPECT_EQ(pbm_least_data_bytes(3, INT32_MAX, INT32_MAX, 255), INT64_MAX - 1);
    EXPECT_EQ(pbm_least_data_bytes(6, INT32_MAX, INT32_MAX, 65535), INT64_MAX);
    EXPECT_EQ(pbm_least_data_bytes(6, INT32_MAX, 1, 65535), int64_t{6} * INT32_MAX);
}

TEST_F(Pbm, EveryFormatAndFault) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        std::ofstream(path, std::ios::binary) << c.content;
        picture pic{};
        pic.width = pic.height = -1;
        std::memset(pic.palette, 0xEE, sizeof pic.palette);

        ::testing::internal::CaptureStdout();
        const int result = LoadPBM(path.c_str(), &pic);
        const std::string out = ::testing::internal::GetCapturedStdout();

        EXPECT_EQ(result, c.result);
        std::string expected_out;
        for (const char* m : c.messages) expected_out += path + ":  " + m + "\n";
        EXPECT_EQ(out, expected_out + c.extra_out);
        EXPECT_EQ(pic.width, c.width);
        EXPECT_EQ(pic.height, c.height);
        if (c.result == 0) {
            EXPECT_EQ(pic.pixels, nullptr);
            EXPECT_EQ(pic.comment, nullptr);
            continue;
        }
        EXPECT_EQ(pic.stored_width, c.width);
        EXPECT_EQ(pic.stored_height, c.height);
        EXPECT_EQ(pic.is_24bit, c.is_24bit);
        EXPECT_EQ(pic.color_kind, c.color_kind);
        ASSERT_NE(pic.pixels, nullptr);
        const std::vector<int> got(pic.pixels, pic.pixels + c.pixels.size());
        EXPECT_EQ(got, c.pixels);
        for (const auto& g : c.palette) {
            const palette_entry& e = pic.palette[g.index];
            EXPECT_EQ(e.red, g.value) << g.index;
            EXPECT_EQ(e.green, g.value) << g.index;
            EXPECT_EQ(e.blue, g.value) << g.index;
            EXPECT_EQ(e.pad, 0) << g.index;
        }
        if (c.is_24bit) {
            EXPECT_EQ(pic.palette[0].red, 0xEE) << "a pixmap leaves the palette alone";
        }
        if (c.kind != nullptr) {
            EXPECT_EQ(std::string(pic.full_info), std::string(c.kind) + ", " + c.form + " format.  (" +
                                                      std::to_string(c.content.size()) + " bytes)");
            EXPECT_EQ(std::string(pic.short_info),
                      std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.kind + ".");
        }
        if (c.comment == nullptr) {
            EXPECT_EQ(pic.comment, nullptr);
        } else {
            ASSERT_NE(pic.comment, nullptr);
            EXPECT_STREQ(pic.comment, c.comment);
        }
        free_picture(&pic);
    }
}

TEST_F(Pbm, CommentLineKeepsAtMost250Characters) {
    const std::string path = (dir / "long.pgm").string();
    std::ofstream(path, std::ios::binary) << "P2\n#" << std::string(300, 'c') << "\n# short\n1 1\n9\n3\n";
    picture pic{};
    ASSERT_EQ(LoadPBM(path.c_str(), &pic), 1);
    ASSERT_NE(pic.comment, nullptr);
    EXPECT_EQ(std::string(pic.comment), std::string(250, 'c') + "\nshort\n");
    free_picture(&pic);
}

TEST_F(Pbm, MissingFileGivesZeroQuietly) {
    picture pic{};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(LoadPBM((dir / "none.pgm").c_str(), &pic), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(pic.pixels, nullptr);
}

TEST(PbmNumbers, GetintCountsAndFlags) {
    // A number ended by the end of the file is returned but not counted; a
    // comma separates like a blank; a sign is garbage.
    const std::string text = "12,34 +5 7";
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    ASSERT_NE(f, nullptr);
    picture pic{};
    pbm_reset_state("mem");
    EXPECT_EQ(getint(f, &pic), 12);
    EXPECT_EQ(getint(f, &pic), 34);
    EXPECT_FALSE(pbm_garbage());
    EXPECT_EQ(getint(f, &pic), 5);
    EXPECT_TRUE(pbm_garbage());
    EXPECT_EQ(pbm_sample_count(), 3);
    EXPECT_EQ(getint(f, &pic), 7);
    EXPECT_EQ(pbm_sample_count(), 3);
    EXPECT_EQ(getint(f, &pic), 0);
    std::fclose(f);

    const std::string two = raw({0x12, 0x34, 0x56});
    f = fmemopen(const_cast<char*>(two.data()), two.size(), "r");
    pbm_reset_state("mem");
    EXPECT_EQ(get_raw16(f), 0x1234);
    EXPECT_EQ(get_raw16(f), 0);
    EXPECT_EQ(pbm_sample_count(), 1);
    std::fclose(f);
}

}  // namespace
