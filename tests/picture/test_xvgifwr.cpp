// The GIF writer: files decoded by netpbm and PIL to the input palette's
// colours, byte-exact small files written out by hand from the format, and
// write failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "picture/xvgif.h"
#include "picture/xvgifwr.h"
#include "support/gif_decoders.h"

namespace {

namespace fs = std::filesystem;

using gifcheck::temp_dir;

// One picture for the writer tests: its pixel values, a palette padded to 256 entries, how many of
// those entries count as used, the writer's style flag, and an optional comment; an empty comment
// is passed to WriteGIF as null.
struct gif_case {
    std::string name;
    int width;
    int height;
    std::vector<uint8_t> pixels;
    std::vector<palette_entry> palette;  // 256 entries
    int color_count;
    int style;
    std::string comment;
};

// Fills the first entries from the list and leaves the rest black, so a palette of one colour
// still has 256 entries to index.
std::vector<palette_entry> palette_of(std::initializer_list<palette_entry> colours) {
    std::vector<palette_entry> palette(256, palette_entry{0, 0, 0, 0});
    int i = 0;
    for (const auto& c : colours) palette[i++] = c;
    return palette;
}

// The colour a decoder must show for pixel value v.
palette_entry expected_colour(const gif_case& c, uint8_t v) {
    // Values at or past color_count show entry 0; in beyond_count the values 2 and 200 must both
    // come out as {9,9,9}.
    const palette_entry e = v < c.color_count ? c.palette[v] : c.palette[0];
    if (c.style != GIF_STYLE_GREY) return e;
    // The weights sum to 32, so the shift gives a weighted mean: {255,0,0} becomes 2805 >> 5 = 87
    // and {0,200,100} becomes 3700 >> 5 = 115.
    const auto grey = static_cast<uint8_t>((11 * e.red + 16 * e.green + 5 * e.blue) >> 5);
    return palette_entry{grey, grey, grey, 0};
}

std::vector<gif_case> writer_cases() {
    std::vector<gif_case> cases;
    cases.push_back({"one_pixel", 1, 1, {0}, palette_of({{10, 20, 30, 0}}), 1, 0, ""});
    cases.push_back({"identical_256", 5, 3, std::vector<uint8_t>(15), std::vector<palette_entry>(256, {7, 8, 9, 0}),
                     256, 0, ""});
    // Values 0, 17, ..., 238 all point at the same colour, so every pixel must decode to {7,8,9}
    // however the writer maps them.
    for (int i = 0; i < 15; ++i) cases.back().pixels[i] = static_cast<uint8_t>(i * 17);
    cases.push_back({"three_colours", 7, 5, {}, palette_of({{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}}), 3, 0,
                     ""});
    for (int i = 0; i < 35; ++i) cases.back().pixels.push_back(static_cast<uint8_t>((i * i) % 3));
    cases.push_back({"grey_style", 2, 2, {0, 1, 1, 0}, palette_of({{255, 0, 0, 0}, {0, 200, 100, 0}}), 2,
                     GIF_STYLE_GREY, ""});
    cases.push_back({"comment_300", 3, 3, {0, 1, 0, 1, 0, 1, 0, 1, 0}, palette_of({{1, 2, 3, 0}, {200, 100, 50, 0}}),
                     2, 0, std::string(300, 'c')});
    // Overwrites the 300 c's with a repeating a to z run, so a comment that is cut or reordered
    // across sub-blocks is caught.
    for (int i = 0; i < 300; ++i) cases.back().comment[i] = static_cast<char>('a' + i % 26);
    cases.push_back({"beyond_count", 4, 1, {0, 1, 2, 200}, palette_of({{9, 9, 9, 0}, {50, 60, 70, 0}}), 2, 0, ""});
    // Noise over 256 colours: enough codes to fill the table and clear it.
    gif_case big{"random_600x400", 600, 400, std::vector<uint8_t>(600 * 400), std::vector<palette_entry>(256), 256,
                 0, ""};
    // A fixed seed keeps the noise, and so the written file, the same on every run.
    std::mt19937 random(20261214);
    for (int i = 0; i < 256; ++i) {
        big.palette[i] = palette_entry{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                       static_cast<uint8_t>((i * 7) % 256), 0};
    }
    for (auto& p : big.pixels) p = static_cast<uint8_t>(random() % 256);
    cases.push_back(big);
    return cases;
}

TEST(GifWriter, IndependentDecodersShowThePaletteColourOfEveryPixel) {
    temp_dir dir;
    ASSERT_FALSE(dir.path.empty());
    for (const auto& c : writer_cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir.path / (c.name + ".gif")).string();
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // A comment makes the writer emit GIF89a; without one the file must stay GIF87a.
        ASSERT_EQ(WriteGIF(file, c.pixels.data(), c.width, c.height, c.palette.data(), c.color_count, c.style,
                           c.comment.empty() ? nullptr : c.comment.c_str()),
                  1);
        ASSERT_EQ(std::fclose(file), 0);
        const std::string bytes = gifcheck::read_file(path);
        EXPECT_EQ(bytes.substr(0, 6), c.comment.empty() ? "GIF87a" : "GIF89a");

        // Decodes the same file with giftopnm and with PIL and checks both, so a quirk of either
        // decoder alone cannot hide a fault in the file.
        const gifcheck::decoded decoders[2] = {gifcheck::with_giftopnm(path), gifcheck::with_pil(path)};
        for (int which = 0; which < 2; ++which) {
            const auto& d = decoders[which];
            SCOPED_TRACE(which == 0 ? "giftopnm" : "PIL");
            ASSERT_TRUE(d.ok) << d.error;
            ASSERT_EQ(d.width, c.width);
            ASSERT_EQ(d.height, c.height);
            int wrong = 0;
            for (std::size_t i = 0; i < c.pixels.size(); ++i) {
                const palette_entry e = expected_colour(c, c.pixels[i]);
                // The && means wrong counts every bad pixel, while only the first five are
                // reported, which keeps a wholly wrong picture from flooding the log.
                if ((d.rgb[3 * i] != e.red || d.rgb[3 * i + 1] != e.green || d.rgb[3 * i + 2] != e.blue) &&
                    wrong++ < 5) {
                    ADD_FAILURE() << "pixel " << i << " value " << int(c.pixels[i]) << ": " << int(d.rgb[3 * i])
                                  << "," << int(d.rgb[3 * i + 1]) << "," << int(d.rgb[3 * i + 2]);
                }
            }
            EXPECT_EQ(wrong, 0);
        }
        // Only PIL's result is checked for the comment.
        EXPECT_EQ(decoders[1].comment, c.comment);
    }
}

// Writes into memory with style 0 and returns the bytes. The buffer is read only after fclose,
// which finishes it. A failing write returns "failed", which no expected byte string equals.
std::string written(const uint8_t* pixels, int width, int height, const palette_entry* palette, int count,
                    const char* comment = nullptr) {
    char* buffer = nullptr;
    std::size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    const int result = WriteGIF(file, pixels, width, height, palette, count, 0, comment);
    std::fclose(file);
    std::string bytes(buffer, size);
    std::free(buffer);
    return result == 1 ? bytes : "failed";
}

TEST(GifWriter, SmallFilesAreByteExact) {
    // 1 x 1, one colour: a table of two entries (the colour and black),
    // minimum code size 2, then clear (4), the pixel (0) and end (5) in
    // three codes of 3 bits: 100 000 101 -> 0x44 0x01.
    const auto one = palette_of({{10, 20, 30, 0}});
    const uint8_t pixel = 0;
    // The explicit length is needed because the bytes contain zeros, which would end a plain
    // string literal early.
    const std::string one_pixel("GIF87a\x01\x00\x01\x00\xF0\x00\x00"
                                "\x0A\x14\x1E\x00\x00\x00"
                                "\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                                "\x02\x02\x44\x01\x00\x3B",
                                35);
    EXPECT_EQ(written(&pixel, 1, 1, one.data(), 1), one_pixel);

    // 2 x 2 of three colours 0 1 / 2 0: a table of four entries; codes
    // clear(4), 0, 1, 2 in 3 bits; code 8 is assigned after the fourth code,
    // so 0 and end(5) go out in 4 bits: 0x50444 over 20 bits.
    const auto three = palette_of({{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}});
    const uint8_t pixels[4] = {0, 1, 2, 0};
    const std::string three_colours("GIF87a\x02\x00\x02\x00\xF1\x00\x00"
                                    "\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x00\x00\x00"
                                    "\x2C\x00\x00\x00\x00\x02\x00\x02\x00\x00"
                                    "\x02\x03\x44\x04\x05\x00\x3B",
                                    42);
    EXPECT_EQ(written(pixels, 2, 2, three.data(), 3), three_colours);
}

TEST(GifWriter, CommentGoesOutInSubBlocksOf255) {
    const auto palette = palette_of({{1, 1, 1, 0}});
    const uint8_t pixel = 0;
    const std::string comment(300, 'x');
    const std::string bytes = written(&pixel, 1, 1, palette.data(), 1, comment.c_str());
    // 300 bytes go out as a block of 255 (0xFF) and one of 45 (0x2D), followed by the zero byte
    // that ends the extension and then the image's 0x2C.
    const std::string expected = std::string("\x21\xFE\xFF", 3) + std::string(255, 'x') + "\x2D" +
                                 std::string(45, 'x') + std::string("\x00\x2C", 2);
    EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
    // The extension starts after the 13-byte header and the 6 bytes of a two-entry colour table.
    EXPECT_EQ(bytes.substr(13 + 6, expected.size()), expected);
    // An empty comment counts as no comment.
    EXPECT_EQ(written(&pixel, 1, 1, palette.data(), 1, "").substr(0, 6), "GIF87a");
}

TEST(GifWriter, FailuresAndEmptyPicturesGiveZero) {
    const auto palette = palette_of({{1, 1, 1, 0}, {2, 2, 2, 0}});
    std::vector<uint8_t> pixels(200 * 200);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 2);
    // Every write to /dev/full fails, so the writer must report 0 and not 1.
    FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(WriteGIF(full, pixels.data(), 200, 200, palette.data(), 2, 0, "c"), 0);
    std::fclose(full);

    char* buffer = nullptr;
    std::size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    // A zero width and a zero colour count must both be refused before anything is written, which
    // the empty stream proves.
    EXPECT_EQ(WriteGIF(file, pixels.data(), 0, 5, palette.data(), 2, 0, nullptr), 0);
    EXPECT_EQ(WriteGIF(file, pixels.data(), 5, 5, palette.data(), 0, 0, nullptr), 0);
    std::fclose(file);
    EXPECT_EQ(size, 0u);
    std::free(buffer);
}

TEST(GifWriter, OurReaderGivesBackPixelsAndPalette) {
    temp_dir dir;
    std::vector<palette_entry> palette(256);
    for (int i = 0; i < 256; ++i) {
        palette[i] = palette_entry{static_cast<uint8_t>(i), static_cast<uint8_t>(i ^ 0x55), static_cast<uint8_t>(3 * i), 0};
    }
    std::mt19937 random(7);
    std::vector<uint8_t> pixels(321 * 123);
    for (auto& p : pixels) p = static_cast<uint8_t>(random() % 256);
    const std::string path = (dir.path / "round.gif").string();
    FILE* file = std::fopen(path.c_str(), "wb");
    // Odd dimensions and noise over all 256 values exercise the whole table. The comment makes the
    // file GIF89a.
    ASSERT_EQ(WriteGIF(file, pixels.data(), 321, 123, palette.data(), 256, 0, "round trip"), 1);
    std::fclose(file);
    picture pic{};
    ASSERT_EQ(LoadGIF(path.c_str(), &pic), 1);
    ASSERT_EQ(pic.width, 321);
    ASSERT_EQ(pic.height, 123);
    EXPECT_EQ(std::vector<uint8_t>(pic.pixels, pic.pixels + pixels.size()), pixels);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(pic.palette[i].red, palette[i].red);
        EXPECT_EQ(pic.palette[i].green, palette[i].green);
        EXPECT_EQ(pic.palette[i].blue, palette[i].blue);
    }
    free_picture(&pic);
}

}  // namespace
