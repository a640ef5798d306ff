// Colour reduction as properties over synthetic pictures: exact mapping up
// to 256 colours, median cut beyond, precision halving past 32768 colours,
// and the two quantisers no program calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "picture/xv24to8.h"

namespace {

std::vector<uint8_t> picture_of(const std::vector<uint32_t>& colours) {
    std::vector<uint8_t> rgb;
    for (uint32_t v : colours) {
        rgb.push_back(static_cast<uint8_t>(v >> 16));
        rgb.push_back(static_cast<uint8_t>(v >> 8));
        rgb.push_back(static_cast<uint8_t>(v));
    }
    return rgb;
}

// 40000 colours in 20000 pairs that one halving of the samples (to
// 0..127) merges: (2k + 1) and (2k + 2) both become k.
std::vector<uint32_t> forty_thousand() {
    std::vector<uint32_t> colours;
    for (uint32_t j = 0; j < 20000; ++j) {
        const uint32_t r = 2 * (j % 127) + 1, g = 2 * (j / 127 % 128) + 1, b = 2 * (j / (127 * 128)) + 1;
        colours.push_back(r << 16 | g << 8 | b);
        colours.push_back((r + 1) << 16 | g << 8 | b);
    }
    return colours;
}

int distance2(const uint8_t* rgb, const palette_entry& e) {
    const int dr = rgb[0] - e.red, dg = rgb[1] - e.green, db = rgb[2] - e.blue;
    return dr * dr + dg * dg + db * db;
}

TEST(Conv24to8, FewColoursMapExactlyWithASortedPalette) {
    for (int distinct : {1, 256}) {
        SCOPED_TRACE(distinct);
        std::vector<uint32_t> colours;
        std::mt19937 random(distinct);
        std::vector<uint32_t> set;
        for (int i = 0; i < distinct; ++i) set.push_back((random() & 0xFFFFFF) | 1);
        std::sort(set.begin(), set.end());
        set.erase(std::unique(set.begin(), set.end()), set.end());
        ASSERT_EQ(static_cast<int>(set.size()), distinct);
        for (int i = 0; i < 4 * distinct; ++i) colours.push_back(set[(i * 7919) % distinct]);
        const auto rgb = picture_of(colours);
        palette_entry palette[256];
        uint8_t* out = Conv24to8(rgb.data(), static_cast<int>(colours.size()), 1, 256, palette);
        ASSERT_NE(out, nullptr);
        for (std::size_t p = 0; p < colours.size(); ++p) {
            const palette_entry& e = palette[out[p]];
            ASSERT_EQ(uint32_t{e.red} << 16 | uint32_t{e.green} << 8 | e.blue, colours[p]);
            if (distinct == 1) {
                ASSERT_EQ(out[p], 0);
            }
        }
        for (int i = 1; i < distinct; ++i) {
            EXPECT_LT(uint32_t{palette[i - 1].red} << 16 | uint32_t{palette[i - 1].green} << 8 | palette[i - 1].blue,
                      uint32_t{palette[i].red} << 16 | uint32_t{palette[i].green} << 8 | palette[i].blue);
        }
        std::free(out);
    }
}

TEST(Conv24to8, ManyColoursMapToTheirNearestEntry) {
    const struct {
        int distinct;
        int maxval;  // of the samples the median cut worked on
    } cases[] = {{257, 255}, {40000, 127}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distinct);
        std::vector<uint32_t> colours = forty_thousand();
        if (c.distinct == 257) {
            colours.clear();
            for (int i = 0; i < c.distinct; ++i) colours.push_back(static_cast<uint32_t>(i) * 65521u % 0x1000000u);
        }
        const auto rgb = picture_of(colours);
        palette_entry palette[256];
        uint8_t* out = Conv24to8(rgb.data(), c.distinct, 1, 256, palette);
        ASSERT_NE(out, nullptr);
        std::set<int> used(out, out + c.distinct);
        EXPECT_LE(used.size(), 256u);
        // Every pixel's entry is the nearest one to its (reduced) colour.
        for (int p = 0; p < c.distinct; ++p) {
            uint8_t reduced[3];
            for (int k = 0; k < 3; ++k) {
                reduced[k] = static_cast<uint8_t>(rgb[3 * p + k] * c.maxval / 255 * 255 / c.maxval);
            }
            const int mine = distance2(reduced, palette[out[p]]);
            for (int i = 0; i < 256; ++i) {
                // Entries are scaled back to 0..255 after the mapping, so
                // allow the rounding of that scaling.
                ASSERT_LE(mine, distance2(reduced, palette[i]) + (c.maxval == 255 ? 0 : 3 * 2 * 2 * 255))
                    << "pixel " << p;
            }
        }
        std::free(out);
    }
}

TEST(Conv24to8, HalvingScalesThePaletteBackBy255Over127) {
    const std::vector<uint32_t> colours = forty_thousand();
    const auto rgb = picture_of(colours);
    std::vector<uint8_t> out(colours.size());
    uint8_t red[256] = {}, green[256] = {}, blue[256] = {};
    ASSERT_EQ(ppmquant(rgb.data(), 40000, 1, out.data(), red, green, blue, 256), 0);
    std::set<int> possible;
    for (int v = 0; v <= 127; ++v) possible.insert(v * 255 / 127);
    std::set<int> twice;  // what a second halving (to 0..63) would give
    for (int v = 0; v <= 63; ++v) twice.insert(v * 255 / 63);
    bool finer_than_twice = false;
    for (int i = 0; i < 256; ++i) {
        EXPECT_TRUE(possible.count(red[i]) && possible.count(green[i]) && possible.count(blue[i])) << i;
        finer_than_twice = finer_than_twice || !twice.count(red[i]) || !twice.count(green[i]);
    }
    EXPECT_TRUE(finer_than_twice);
}

TEST(Conv24to8, UncalledQuantisersStayInRange) {
    std::mt19937 random(99);
    const int width = 61, height = 37;
    std::vector<uint8_t> rgb(3 * width * height);
    for (auto& s : rgb) s = static_cast<uint8_t>(random());
    std::vector<uint8_t> out(width * height);
    uint8_t red[256], green[256], blue[256];
    ASSERT_EQ(quick_quant(rgb.data(), width, height, out.data(), red, green, blue), 0);
    EXPECT_EQ(red[0xE0], 255);
    EXPECT_EQ(green[0x1C], 255);
    EXPECT_EQ(blue[3], 255);
    // conv8to24 inverts an exact mapping.
    palette_entry palette[256];
    std::vector<uint8_t> few(3 * width * height);
    for (std::size_t i = 0; i < few.size(); ++i) few[i] = static_cast<uint8_t>((i / 3 % 5) * 50 + i % 3);
    uint8_t* pixels = Conv24to8(few.data(), width, height, 256, palette);
    ASSERT_NE(pixels, nullptr);
    for (int i = 0; i < 256; ++i) {
        red[i] = palette[i].red;
        green[i] = palette[i].green;
        blue[i] = palette[i].blue;
    }
    uint8_t* back = conv8to24(pixels, width, height, red, green, blue);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(back, back + few.size()), few);
    std::free(pixels);
    std::free(back);
}

}  // namespace
