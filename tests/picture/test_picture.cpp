// The picture record's kind detection, the format mapping with its
// messages, the palette copies and the loading front door.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "picture/picture.h"
#include "picture/picture_load.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory made by mkdtemp under /tmp, and TearDown removes it with
// everything in it, so files written by one test never reach another.
class PictureFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/picture_test_XXXXXX";
        // mkdtemp fills in the XXXXXX of name in place; a failed ASSERT in SetUp stops the test
        // before dir is set.
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The file is written in binary mode so that NUL and 0xFF bytes in the prefixes survive. The
    // stream is a temporary, so it is closed before the path is returned and read.
    std::string write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    fs::path dir;
};

// One detection row: a file prefix with the kind and the picture format expected once the file is
// padded to 30 bytes.
struct detect_case {
    const char* name;
    std::string prefix;
    int type_at_30;    // kind of prefix padded to 30 bytes
    int format_at_30;  // picture format of the same file
};

// The bytes are built from ints because some prefixes hold NUL (the TIFF ones), which a string
// literal would cut short.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Every prefix is tried padded with 'x' to 29 bytes (too short: unknown) and
// to 30 bytes.
const detect_case kDetect[] = {
    {"gif87a", "GIF87a", 1, 2},
    {"gif89a", "GIF89a", 1, 2},
    {"gif_other_version", "GIF88a", 0, 0},
    {"jpeg", bytes({0xFF, 0xD8, 0xFF, 0xE0}), 10, 3},
    {"jpeg_bad_third_byte", bytes({0xFF, 0xD8, 0xFE, 0xE0}), 0, 0},
    {"tiff_little_endian", bytes({'I', 'I', 42, 0}), 11, 4},
    {"tiff_big_endian", bytes({'M', 'M', 0, 42}), 11, 4},
    {"any_II_is_tiff", "IIfoo", 11, 4},
    {"any_MM_is_tiff", "MMbar", 11, 4},
    {"postscript", "%!PS-Adobe-3.0", 14, 5},
    {"postscript_ctrl_d", bytes({0x04, '%', '!', 'P', 'S'}), 14, 5},
    {"ctrl_d_without_postscript", bytes({0x04, '%', 'x'}), 0, 0},
    {"p1", "P1", 3, 6},
    {"p4", "P4", 3, 6},
    {"p6_whatever_follows", "P6@@@", 3, 6},
    {"p7", "P7", 0, 0},
    {"p0", "P0", 0, 0},
    {"text", "hello", 0, 0},
};

TEST_F(PictureFiles, DetectionByPrefixAndLength) {
    for (const auto& c : kDetect) {
        SCOPED_TRACE(c.name);
        // At 29 bytes every row must come out as unknown (0), whatever its prefix; the table's
        // values count only at 30. For example, "GIF87a" padded to 29 gives kind 0, format 0 and
        // the not-recognized message.
        for (const std::size_t length : {std::size_t{29}, std::size_t{30}}) {
            std::string content = c.prefix;
            content.resize(length, 'x');
            const std::string path = write(std::string(c.name) + "_" + std::to_string(length), content);
            const int expected_type = length == 30 ? c.type_at_30 : 0;
            const int expected_format = length == 30 ? c.format_at_30 : 0;
            EXPECT_EQ(detect_file_type(path.c_str()), expected_type) << length;
            ::testing::internal::CaptureStdout();
            EXPECT_EQ(get_picture_format(path.c_str()), expected_format) << length;
            const std::string out = ::testing::internal::GetCapturedStdout();
            // Output is expected only for unknown kinds; a recognised file prints nothing from
            // get_picture_format.
            EXPECT_EQ(out, expected_type == 0 ? "'" + path + "' not in a recognized format.\n" : "") << length;
        }
    }
}

TEST_F(PictureFiles, UnreadableFileAndNoPath) {
    const std::string missing = (dir / "missing.pgm").string();
    // An unreadable path and a null path both give -1, apart from the 0 of readable but unknown
    // content.
    EXPECT_EQ(detect_file_type(missing.c_str()), -1);
    EXPECT_EQ(detect_file_type(nullptr), -1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(get_picture_format(missing.c_str()), 0);
    // The exact output is pinned, including the newline and two trailing spaces with nothing after
    // them.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Can't open file '" + missing + "'\n  ");
}

TEST(Palette, FromRgbClearsPadsAndBackAgain) {
    uint8_t red[256], green[256], blue[256];
    for (int i = 0; i < 256; ++i) {
        red[i] = static_cast<uint8_t>(i);
        green[i] = static_cast<uint8_t>(255 - i);
        blue[i] = static_cast<uint8_t>(i * 7);
    }
    palette_entry palette[256];
    // Filling with 0xA5 makes the pads nonzero beforehand, so the check below shows that
    // palette_from_rgb writes pad as 0 rather than leaving it.
    std::memset(palette, 0xA5, sizeof palette);
    palette_from_rgb(palette, red, green, blue);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(palette[i].red, red[i]);
        EXPECT_EQ(palette[i].green, green[i]);
        EXPECT_EQ(palette[i].blue, blue[i]);
        EXPECT_EQ(palette[i].pad, 0) << i;
    }
    uint8_t r2[256], g2[256], b2[256];
    // The copy back out must give the three channel arrays exactly as they went in.
    rgb_from_palette(r2, g2, b2, palette);
    EXPECT_EQ(std::memcmp(r2, red, 256), 0);
    EXPECT_EQ(std::memcmp(g2, green, 256), 0);
    EXPECT_EQ(std::memcmp(b2, blue, 256), 0);
}

struct load_case {
    const char* name;
    std::string content;  // padded with a comment line to at least 30 bytes when short
    int result;
    std::string out;      // standard output, "%s" standing for the path
};

std::string expand(std::string text, const std::string& path) {
    for (std::size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, path);
    return text;
}

TEST_F(PictureFiles, LoadPictureFile) {
    // zero_size shows the reader's message followed by the loader's two lines.
    // postscript_has_no_reader is recognised, so there is no not-recognized line, only the
    // loader's failure lines.
    const load_case cases[] = {
        {"pgm", "P2\n# padding comment to reach thirty\n2 1\n255\n7 9\n", 1, ""},
        {"zero_size", "P2\n# padding comment to reach thirty\n0 0\n255\n", 0,
         "%s:  Image size 0x0 is empty or too large to read.\nCouldn't load file '%s'.\n"
         "Image size '0x0' not allowed.\n"},
        // The reader fails after it has the size: still a failure.
        {"garbage_data", "P2\n# padding comment to reach thirty\n2 1\n255\n7 x9\n", 0,
         "%s:  Garbage characters in image data.\nCouldn't load file '%s'.\n"},
        {"unknown", "just some text that is long enough\n", 0, "'%s' not in a recognized format.\n"},
        {"postscript_has_no_reader", "%!PS-Adobe-3.0 and more text to fill\n", 0, "Couldn't load file '%s'.\n"
                                                                                "Image size '0x0' not allowed.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.content);
        picture pic{};
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(load_picture_file(path.c_str(), &pic), c.result);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), expand(c.out, path));
        // For the pgm case, "2 1" gives width 2 and the data row "7 9" puts 9 at pixels[1].
        if (c.result == 1) {
            EXPECT_EQ(pic.width, 2);
            ASSERT_NE(pic.pixels, nullptr);
            EXPECT_EQ(pic.pixels[1], 9);
        }
        // The picture is freed after failures too; it starts zero-initialised.
        free_picture(&pic);
    }
    picture pic{};
    const std::string missing = (dir / "none").string();
    ::testing::internal::CaptureStdout();
    // A missing file fails the whole load with the same open message that get_picture_format
    // prints.
    EXPECT_EQ(load_picture_file(missing.c_str(), &pic), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Can't open file '" + missing + "'\n  ");
}

}  // namespace
