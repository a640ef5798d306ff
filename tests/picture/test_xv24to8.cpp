// Colour reduction as properties over synthetic pictures: exact mapping up
// to 256 colours, median cut beyond, precision halving past 32768 colours,
// and the converter and the two quantisers no program calls.
#include <gtest/gtest.h>

#include <cmath>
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

// slow_quant's grid: a cell of the colour space spans 8 red, 4 green and 8
// blue values; its centre is what the median cut averages.
uint32_t cell_centre_of(uint32_t v) {
    const uint32_t r = (v >> 16 & 255) / 8 * 8 + 4, g = (v >> 8 & 255) / 4 * 4 + 2, b = (v & 255) / 8 * 8 + 4;
    return r << 16 | g << 8 | b;
}

// Squared distance with red, green and blue differences weighted 2, 3, 1.
double weighted2(const uint8_t* rgb, uint32_t v) {
    const double dr = 2.0 * (rgb[0] - int(v >> 16 & 255)), dg = 3.0 * (rgb[1] - int(v >> 8 & 255)),
                 db = double(rgb[2] - int(v & 255));
    return dr * dr + dg * dg + db * db;
}

struct quantised {
    int result;
    std::vector<uint8_t> out;
    uint32_t palette[256];
    uint32_t colour(std::size_t p) const { return palette[out[p]]; }
};

quantised slow(const std::vector<uint8_t>& rgb, int width, int height, int wanted) {
    quantised q;
    q.out.assign(static_cast<std::size_t>(width) * height, 0);
    uint8_t red[256], green[256], blue[256];
    std::fill(red, red + 256, 0xAA);
    std::fill(green, green + 256, 0xAA);
    std::fill(blue, blue + 256, 0xAA);
    q.result = slow_quant(rgb.data(), width, height, q.out.data(), red, green, blue, wanted);
    for (int i = 0; i < 256; ++i) q.palette[i] = uint32_t{red[i]} << 16 | uint32_t{green[i]} << 8 | blue[i];
    return q;
}

TEST(SlowQuant, FewCellCentresMapExactly) {
    const struct {
        int distinct;
        int wanted;
    } cases[] = {{1, 256}, {2, 2}, {7, 7}, {40, 64}, {256, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distinct);
        std::mt19937 random(c.distinct);
        std::set<uint32_t> set;
        while (static_cast<int>(set.size()) < c.distinct) set.insert(cell_centre_of(random() & 0xFFFFFF));
        const std::vector<uint32_t> distinct(set.begin(), set.end());
        std::vector<uint32_t> colours;
        for (int i = 0; i < 29 * 21; ++i) colours.push_back(distinct[i % distinct.size()]);
        std::shuffle(colours.begin(), colours.end(), random);
        const quantised q = slow(picture_of(colours), 29, 21, c.wanted);
        ASSERT_EQ(q.result, 0);
        // One entry per colour, the rest of the wanted ones black and the
        // entries beyond untouched.
        EXPECT_EQ(std::set<uint32_t>(q.palette, q.palette + c.distinct), set);
        for (int i = c.distinct; i < 256; ++i) EXPECT_EQ(q.palette[i], i < c.wanted ? 0u : 0xAAAAAAu) << i;
        for (std::size_t p = 0; p < colours.size(); ++p) ASSERT_EQ(q.colour(p), colours[p]) << "pixel " << p;
    }
}

TEST(SlowQuant, CellCountsStopAt65535) {
    // Two neighbouring cells, 100000 and 65535 pixels: with the counts
    // capped both weigh the same and the one colour is their midpoint.
    std::vector<uint32_t> colours(100000, 0x040204);
    colours.resize(165535, 0x0C060C);
    const quantised q = slow(picture_of(colours), 165535, 1, 1);
    ASSERT_EQ(q.result, 0);
    EXPECT_EQ(q.palette[0], 0x080408u);
    EXPECT_EQ(std::set<uint8_t>(q.out.begin(), q.out.end()), std::set<uint8_t>{0});
}

TEST(SlowQuant, DitheringStaysNearThePicture) {
    const int width = 64, height = 48;
    std::vector<uint32_t> colours;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) colours.push_back(uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | (x + y) * 2);
    }
    for (int seed = 0; seed < 20; ++seed) colours[(seed * 7919) % colours.size()] = 0xFF00FF;
    const auto rgb = picture_of(colours);
    for (int wanted : {4, 16, 64}) {
        SCOPED_TRACE(wanted);
        const quantised q = slow(rgb, width, height, wanted);
        ASSERT_EQ(q.result, 0);
        ASSERT_LE(*std::max_element(q.out.begin(), q.out.end()), wanted - 1);
        // The diffused error is limited to 32, so the colour looked up lies
        // within 32 (and half a cell) of the pixel, and the entry found is
        // no farther from it than the pixel's own nearest entry.
        const uint8_t reach_rgb[3] = {36, 34, 36};
        const double reach = std::sqrt(weighted2(reach_rgb, 0));
        std::vector<uint32_t> nearest_colour(colours.size());
        for (std::size_t p = 0; p < colours.size(); ++p) {
            double nearest = 1e30;
            for (int i = 0; i < wanted; ++i) {
                const double d = weighted2(&rgb[3 * p], q.palette[i]);
                if (d < nearest) {
                    nearest = d;
                    nearest_colour[p] = q.palette[i];
                }
            }
            ASSERT_LE(std::sqrt(weighted2(&rgb[3 * p], q.colour(p))), std::sqrt(nearest) + 2 * reach) << "pixel " << p;
        }
        if (wanted > 16) continue;  // plain mapping is about as close already
        // The diffusion keeps local averages: over 8 x 8 blocks the mean
        // colour is much nearer the picture's than plain nearest-entry
        // mapping gets it.
        double dithered_error = 0, nearest_error = 0;
        for (int by = 0; by < height; by += 8) {
            for (int bx = 0; bx < width; bx += 8) {
                double picture[3] = {}, dithered[3] = {}, plain[3] = {};
                for (int y = by; y < by + 8; ++y) {
                    for (int x = bx; x < bx + 8; ++x) {
                        const std::size_t p = static_cast<std::size_t>(y) * width + x;
                        for (int k = 0; k < 3; ++k) {
                            const int shift = 16 - 8 * k;
                            picture[k] += rgb[3 * p + k];
                            dithered[k] += q.colour(p) >> shift & 255;
                            plain[k] += nearest_colour[p] >> shift & 255;
                        }
                    }
                }
                for (int k = 0; k < 3; ++k) {
                    dithered_error += std::abs(dithered[k] - picture[k]) / 64;
                    nearest_error += std::abs(plain[k] - picture[k]) / 64;
                }
            }
        }
        EXPECT_LT(dithered_error, 0.7 * nearest_error);
    }
}

TEST(SlowQuant, FirstPixelTakesTheNearestEntry) {
    // The first pixel receives no diffused error: its entry is the one
    // nearest (weighted 2, 3, 1; the first of equals) to its cell's centre.
    for (int seed = 0; seed < 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::vector<uint32_t> colours;
        for (int i = 0; i < 300; ++i) colours.push_back(random() & 0xFFFFFF);
        const auto rgb = picture_of(colours);
        const int wanted = 2 + seed % 12;
        const quantised q = slow(rgb, 20, 15, wanted);
        ASSERT_EQ(q.result, 0);
        const uint32_t centre = cell_centre_of(colours[0]);
        const uint8_t at[3] = {uint8_t(centre >> 16), uint8_t(centre >> 8), uint8_t(centre)};
        int best = 0;
        for (int i = 1; i < wanted; ++i) {
            if (weighted2(at, q.palette[i]) < weighted2(at, q.palette[best])) best = i;
        }
        EXPECT_EQ(q.out[0], best);
    }
}

TEST(SlowQuant, RowsAlternateDirection) {
    // Two entries, black B and white W (cell centres, so they are exact),
    // and two greys N and M side by side, each mapped to W when it comes
    // first: its large dark error, limited to 32, then turns the other one
    // into B.  Even rows hold "N M B B ...", odd rows "... B B N M": when
    // rows alternate direction M comes first in the odd rows; taken all
    // left to right, N would come first everywhere.
    const uint32_t B = 0x040204, W = 0xFCFEFC, M = 0x848284, N = 0x8C8C8C;
    const int width = 40;
    std::vector<uint32_t> colours;
    for (int y = 0; y < 4; ++y) {
        std::vector<uint32_t> row(width, B);
        const int n = y % 2 == 0 ? 0 : width - 2;
        row[n] = N;
        row[n + 1] = M;
        colours.insert(colours.end(), row.begin(), row.end());
    }
    // Enough white that the greys do not move W's average.
    colours.insert(colours.end(), 60 * width, W);
    const quantised q = slow(picture_of(colours), width, static_cast<int>(colours.size()) / width, 2);
    ASSERT_EQ(q.result, 0);
    ASSERT_EQ(std::set<uint32_t>(q.palette, q.palette + 2), (std::set<uint32_t>{B, W}));
    for (int y = 0; y < 4; ++y) {
        SCOPED_TRACE(y);
        const std::size_t n = static_cast<std::size_t>(y) * width + (y % 2 == 0 ? 0 : width - 2);
        EXPECT_EQ(q.colour(n), y % 2 == 0 ? W : B);
        EXPECT_EQ(q.colour(n + 1), y % 2 == 0 ? B : W);
    }
}

TEST(SlowQuant, RefusesAnEmptyPicture) {
    const std::vector<uint8_t> rgb(3, 0);
    uint8_t out[1], red[256], green[256], blue[256];
    EXPECT_EQ(slow_quant(rgb.data(), 0, 1, out, red, green, blue, 8), 1);
    EXPECT_EQ(slow_quant(rgb.data(), 1, 0, out, red, green, blue, 8), 1);
    EXPECT_EQ(slow_quant(nullptr, 1, 1, out, red, green, blue, 8), 1);
}

}  // namespace
