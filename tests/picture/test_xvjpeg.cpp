// The JPEG reader on files made by libjpeg-turbo's cjpeg and wrjpgcom:
// grey and colour pictures against djpeg's decoding, comment markers, and
// corrupt comment lengths.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "picture/picture_load.h"
#include "picture/xvjpeg.h"
#include "support/gif_decoders.h"
#include "support/run_command.h"

namespace {

using gifcheck::temp_dir;

// Runs the command in a subshell with its stderr folded into the captured output, so a failing
// tool's message shows in the assertion.
void make(const std::string& command) {
    std::string output;
    ASSERT_EQ(run_command("(" + command + ") 2>&1", &output), 0) << command << "\n" << output;
}

// A raw PPM or PGM text's samples after its header.
std::vector<uint8_t> samples_of(const std::string& bytes, int* width, int* height, int* channels) {
    std::istringstream in(bytes);
    std::string magic;
    int maxval = 0;
    in >> magic >> *width >> *height >> maxval;
    // Skips the single whitespace byte after maxval. Every byte after it is taken as one sample,
    // so this fits files whose maxval is at most 255.
    in.get();
    *channels = magic == "P6" ? 3 : 1;
    const std::size_t at = static_cast<std::size_t>(in.tellg());
    return std::vector<uint8_t>(bytes.begin() + static_cast<long>(at), bytes.end());
}

// One LoadJPEG call: its return value, the picture it filled, and what it printed to stdout.
struct loaded {
    int result = 0;
    picture pic{};
    std::string out;
};

loaded load(const std::string& path) {
    loaded l;
    ::testing::internal::CaptureStdout();
    l.result = LoadJPEG(path.c_str(), &l.pic);
    l.out = ::testing::internal::GetCapturedStdout();
    return l;
}

TEST(JpegReader, GreyAndColourPicturesMatchDjpeg) {
    temp_dir dir;
    make("ppmpat -g3 -randomseed 5 61 33 > '" + dir.at("colour.ppm") + "'");
    make("cjpeg -quality 90 '" + dir.at("colour.ppm") + "' > '" + dir.at("colour.jpg") + "'");
    make("cjpeg -grayscale '" + dir.at("colour.ppm") + "' > '" + dir.at("grey.jpg") + "'");

    loaded grey = load(dir.at("grey.jpg"));
    ASSERT_EQ(grey.result, 1);
    // The message gives the file's size in bytes, so the expected text is built from the file as
    // written.
    EXPECT_EQ(grey.out, "Loading 61x33 Greyscale JPEG (" + std::to_string(gifcheck::read_file(dir.at("grey.jpg")).size()) +
                            " bytes)...");
    EXPECT_EQ(grey.pic.color_kind, PICTURE_GREY);
    EXPECT_EQ(grey.pic.is_24bit, 0);
    EXPECT_STREQ(grey.pic.short_info, "61x33 Greyscale  JPEG. ");
    // A greyscale load gets an identity ramp, so each pixel value is its own grey level and can be
    // compared with djpeg's samples directly.
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(grey.pic.palette[i].red, i);
        ASSERT_EQ(grey.pic.palette[i].blue, i);
    }
    std::string decoded;
    ASSERT_EQ(run_command("djpeg -pnm '" + dir.at("grey.jpg") + "'", &decoded), 0);
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> expected = samples_of(decoded, &width, &height, &channels);
    ASSERT_EQ(channels, 1);
    EXPECT_EQ(std::vector<uint8_t>(grey.pic.pixels, grey.pic.pixels + 61 * 33), expected);
    free_picture(&grey.pic);

    loaded colour = load(dir.at("colour.jpg"));
    ASSERT_EQ(colour.result, 1);
    EXPECT_EQ(colour.pic.color_kind, PICTURE_COLOR);
    EXPECT_EQ(colour.pic.is_24bit, 0);
    ASSERT_EQ(run_command("djpeg -pnm '" + dir.at("colour.jpg") + "'", &decoded), 0);
    expected = samples_of(decoded, &width, &height, &channels);
    ASSERT_EQ(channels, 3);
    ASSERT_EQ(colour.pic.width, width);
    // The distinct pixel values must fit an 8-bit palette.
    std::set<int> used(colour.pic.pixels, colour.pic.pixels + width * height);
    EXPECT_LE(used.size(), 256u);
    // Each pixel's palette colour lies near djpeg's full-colour value: the
    // two-pass quantiser dithers, so allow a tolerance per sample.
    int far = 0;
    for (int i = 0; i < width * height; ++i) {
        const palette_entry& e = colour.pic.palette[colour.pic.pixels[i]];
        const int d = std::abs(e.red - expected[3 * i]) + std::abs(e.green - expected[3 * i + 1]) +
                      std::abs(e.blue - expected[3 * i + 2]);
        // 96 is the limit on the summed difference over all three samples, so for example 32 per
        // channel passes.
        if (d > 96) ++far;
    }
    EXPECT_EQ(far, 0);
    free_picture(&colour.pic);

    // Through the loader of every kind.
    picture pic{};
    ::testing::internal::CaptureStdout();
    // Also checks that the general loader reaches the JPEG reader for this file.
    EXPECT_EQ(load_picture_file(dir.at("colour.jpg").c_str(), &pic), 1);
    ::testing::internal::GetCapturedStdout();
    free_picture(&pic);
}

TEST(JpegReader, CommentMarkersAreJoinedAndZeroBytesDropThem) {
    temp_dir dir;
    make("pgmramp -lr 16 16 | cjpeg -grayscale > '" + dir.at("plain.jpg") + "'");
    // -replace sets the first comment to "ab" and the second wrjpgcom adds "cd", so the file
    // carries two comment markers, which the reader must join.
    make("wrjpgcom -replace -comment ab '" + dir.at("plain.jpg") + "' | wrjpgcom -comment cd > '" +
         dir.at("abcd.jpg") + "'");
    loaded l = load(dir.at("abcd.jpg"));
    ASSERT_EQ(l.result, 1);
    ASSERT_NE(l.pic.comment, nullptr);
    EXPECT_STREQ(l.pic.comment, "abcd");
    free_picture(&l.pic);

    // A third marker "x\0y" (length 5) after the two: dropped again.
    std::string bytes = gifcheck::read_file(dir.at("abcd.jpg"));
    // The marker goes in right after the two-byte start-of-image. Its length of 5 counts the two
    // length bytes plus x, the zero byte and y.
    bytes.insert(2, std::string("\xFF\xFE\x00\x05x\x00y", 7));
    ASSERT_TRUE(gifcheck::write_file(dir.at("zero.jpg"), bytes));
    l = load(dir.at("zero.jpg"));
    ASSERT_EQ(l.result, 1);
    ASSERT_NE(l.pic.comment, nullptr);
    EXPECT_STREQ(l.pic.comment, "abcd");
    free_picture(&l.pic);
}

TEST(JpegReader, CommentLengthBelowTwoIsAFatalLibraryError) {
    temp_dir dir;
    make("pgmramp -lr 16 16 | cjpeg -grayscale > '" + dir.at("plain.jpg") + "'");
    const std::string plain = gifcheck::read_file(dir.at("plain.jpg"));
    for (int length : {0, 1}) {
        SCOPED_TRACE(length);
        std::string bytes = plain;
        // Lengths 0 and 1 cannot even cover the two length bytes themselves.
        bytes.insert(2, std::string("\xFF\xFE\x00", 3) + static_cast<char>(length) + "abcd");
        const std::string path = dir.at("bad" + std::to_string(length) + ".jpg");
        ASSERT_TRUE(gifcheck::write_file(path, bytes));
        // The child process must exit with code 1 and print the library's message, because without
        // the seam a fatal error ends the program.
        EXPECT_EXIT(
            {
                picture pic{};
                LoadJPEG(path.c_str(), &pic);
            },
            ::testing::ExitedWithCode(1), "Bogus marker length");
    }
}

std::string from_hex(const std::string& hex) {
    std::string bytes;
    // Reads two hex digits at a time. A trailing odd digit is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// A picture larger than its file could hold at a bit a block is refused
// before it is decoded.  The first is a fuzzer's find: 255 bytes of an
// arithmetic-coded 53264 x 255 colour picture, decoded from filler.
TEST(JpegReader, PictureLargerThanItsFileIsRefused) {
    temp_dir dir;
    ASSERT_TRUE(gifcheck::write_file(dir.at("found.jpg"), from_hex(
        "ffd8ffe000104a46494600010100000100010000ffdb004300080606ffdd0004070605080707070909080a0c140d0c0b"
        "0b0c1912130f141d1a1f1e1d1a1c1c20242e2720222c231c1c2837292c30313434341f28393d38323c2e333432ffdb00"
        "43010909090c0b0c180d0d1832211cffc000112132323232323232323232323232323232323232323232323232323232"
        "3232323232323232323232323232323a323232323232ffc900110800ffd01003012200021101031101ffcc000a001010"
        "0501101105ffdd00040001ffda000c03010002110311003f00ff00a4cada84d7e2451d93bb3116926cffa89934ff5b6d"
        "c890ed8bd736ca055473467a23ffd9")));
    make("pgmramp -lr 16 16 | cjpeg -grayscale > '" + dir.at("plain.jpg") + "'");
    std::string wide = gifcheck::read_file(dir.at("plain.jpg"));
    const std::size_t sof = wide.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // In the frame header the height sits at bytes 5 to 6 and the width at bytes 7 to 8, both
    // big-endian, so 0x0100 and 0xFF00 give 256 rows and 65280 columns.
    wide[sof + 5] = '\x01';  // 256 rows of 65280 columns
    wide[sof + 6] = '\x00';
    wide[sof + 7] = '\xFF';
    wide[sof + 8] = '\x00';
    ASSERT_TRUE(gifcheck::write_file(dir.at("wide.jpg"), wide));
    const std::string sizes[2][2] = {{"found.jpg", "53264x255 pixels are more than 255 bytes can hold"},
                                     {"wide.jpg", "65280x256 pixels are more than " + std::to_string(wide.size()) +
                                                      " bytes can hold"}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(c[0]);
        loaded l = load(dir.at(c[0]));
        EXPECT_EQ(l.result, 0);
        // The refusal names the file and compares the pixel count with the file's real size.
        // Neither pixels nor a comment may be left behind.
        EXPECT_NE(l.out.find(dir.at(c[0]) + ":  can't read JPEG file - " + c[1]), std::string::npos) << l.out;
        EXPECT_EQ(l.pic.pixels, nullptr);
        EXPECT_EQ(l.pic.comment, nullptr);
    }
}

// With the seam on, fatal errors (a bad marker length, a file cut inside its
// header before or after its comment was taken) return 0 after
// the library's message, with nothing kept and nothing left open.
TEST(JpegReader, FatalErrorReturnsThroughTheSeam) {
    temp_dir dir;
    make("pgmramp -lr 16 16 | cjpeg -grayscale | wrjpgcom -comment note > '" + dir.at("plain.jpg") + "'");
    const std::string plain = gifcheck::read_file(dir.at("plain.jpg"));
    std::string bad_length = plain;
    // A comment length of 1, the same bad length as the exit test, but here with the seam on.
    bad_length.insert(2, std::string("\xFF\xFE\x00\x01" "abcd", 8));
    struct row { const char* name; std::string bytes; const char* message; };
    const row rows[] = {
        {"bad_length", bad_length, "Bogus marker length"},
        {"cut_header", plain.substr(0, 4), "JPEG datastream contains no image"},
        {"cut_after_comment", plain.substr(0, plain.find("\xFF\xC0") + 3), "Bogus marker length"},
        {"not_jpeg", "GIF89a and more", "Not a JPEG file"},
    };
    // The setting persists past this call, so it is switched off again at 431 so that later tests
    // keep the exiting behaviour.
    jpeg_set_return_on_error(true);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = dir.at(std::string(r.name) + ".jpg");
        ASSERT_TRUE(gifcheck::write_file(path, r.bytes));
        picture pic{};
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(LoadJPEG(path.c_str(), &pic), 0);
        ::testing::internal::GetCapturedStdout();
        // With the seam on, the library's message still goes to stderr before LoadJPEG returns 0.
        EXPECT_NE(::testing::internal::GetCapturedStderr().find(r.message), std::string::npos);
        EXPECT_EQ(pic.pixels, nullptr);
        EXPECT_EQ(pic.comment, nullptr);
    }
    // A good file still reads whole with the seam on.
    loaded l = load(dir.at("plain.jpg"));
    jpeg_set_return_on_error(false);
    ASSERT_EQ(l.result, 1);
    EXPECT_STREQ(l.pic.comment, "note");
    free_picture(&l.pic);
}

}  // namespace
