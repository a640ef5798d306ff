// The TIFF reader and its raster getter on files made by PIL and libtiff's
// tools: each case's picture colours against the values the fixture was
// made from, and the refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "picture/picture_load.h"
#include "picture/xvtiff.h"
#include "support/gif_decoders.h"
#include "support/run_command.h"

namespace {

using gifcheck::temp_dir;

void make(const std::string& command) {
    std::string output;
    ASSERT_EQ(run_command("(" + command + ") 2>&1", &output), 0) << command << "\n" << output;
}

// Writes base fixtures with PIL, and beside each "<name>.rgb": the colour
// every pixel must show, top row first.
const char kMaker[] = R"PY(
import sys
from PIL import Image, TiffImagePlugin
d = sys.argv[1]
W, H = 37, 11
def save(name, im, colours, **kw):
    im.save(d + '/' + name + '.tif', **kw)
    open(d + '/' + name + '.rgb', 'wb').write(bytes(c for rgb in colours for c in rgb))
grey = [(x * 7 + y * 13) % 256 for y in range(H) for x in range(W)]
im = Image.new('L', (W, H)); im.putdata(grey)
save('grey8', im, [(v, v, v) for v in grey], description='hello tiff')
ifd = TiffImagePlugin.ImageFileDirectory_v2(); ifd[280] = 50; ifd[281] = 50; ifd.tagtype[280] = ifd.tagtype[281] = 3
im.save(d + '/flat.tif', tiffinfo=ifd)
bw = [1 if (x + y) % 3 == 0 else 0 for y in range(H) for x in range(W)]
im = Image.new('1', (W, H)); im.putdata([255 * v for v in bw])
save('bw1', im, [(255 * v,) * 3 for v in bw])
for name, mode in (('grey16le', 'I;16'), ('grey16be', 'I;16B')):
    im = Image.new(mode, (W, H)); im.putdata([0x1234] * (W * H))
    save(name, im, [(18, 18, 18)] * (W * H))
pal = [(i * 3 % 256, i * 5 % 256, 255 - i) for i in range(256)]
idx = [(x * 11 + y) % 256 for y in range(H) for x in range(W)]
im = Image.new('P', (W, H)); im.putpalette([c for rgb in pal for c in rgb]); im.putdata(idx)
save('palette8', im, [pal[i] for i in idx])
cols = [((x % 16) * 16, (y % 4) * 80, 200 if x % 2 else 30) for y in range(H) for x in range(W)]
im = Image.new('RGB', (W, H)); im.putdata(cols)
save('rgb', im, cols)
ifd = TiffImagePlugin.ImageFileDirectory_v2(); ifd[281] = (100, 100, 100); ifd.tagtype[281] = 3
im.save(d + '/rgb.tif.max', format='TIFF', tiffinfo=ifd)
im = Image.new('RGBA', (W, H)); im.putdata([c + (x % 256,) for x, c in enumerate(cols)])
save('rgba', im, cols)
photo = [(min(255, x * 6 + y), min(255, 120 + y * 9), min(255, 200 - x * 3)) for y in range(H) for x in range(W)]
im = Image.new('RGB', (W, H)); im.putdata(photo)
save('photo', im, photo)
im = Image.new('I', (W, H)); im.putdata([5] * (W * H))
im.save(d + '/int32.tif')
)PY";

std::vector<uint8_t> bytes_of(const std::string& path) {
    const std::string s = gifcheck::read_file(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Every pixel's palette colour within tolerance of the 37 x 11 expected
// colours, top row first; the first few misses are reported.
void expect_colours(const picture& pic, const std::vector<uint8_t>& expected, int tolerance) {
    ASSERT_EQ(pic.width, 37);
    ASSERT_EQ(pic.height, 11);
    ASSERT_EQ(expected.size(), 3u * 37 * 11);
    EXPECT_EQ(pic.is_24bit, 0);
    int wrong = 0;
    for (int p = 0; p < 37 * 11; ++p) {
        const palette_entry& e = pic.palette[pic.pixels[p]];
        const int got[3] = {e.red, e.green, e.blue};
        for (int k = 0; k < 3; ++k) {
            if (std::abs(got[k] - expected[3 * p + k]) > tolerance && wrong++ < 3) {
                ADD_FAILURE() << "pixel " << p % 37 << "," << p / 37 << " sample " << k << ": " << got[k] << " vs "
                              << int{expected[3 * p + k]};
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

struct tiff_case {
    const char* name;
    const char* base;      // fixture made by PIL
    const char* command;   // turns $IN (a copy of the base) into $OUT; empty: the base itself
    int tolerance;         // per sample
    bool flip;             // rows come out bottom to top
    bool invert;           // min-is-white: colours inverted
    int max_sample;        // samples scaled by 255 / max_sample, clamped (0: none)
    bool colormap;         // PIL's 16-bit colour map holds v x 256: entries read as that / 257
};

std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

TEST(TiffReader, FixturesShowTheColoursTheyWereMadeFrom) {
    temp_dir dir;
    make("/usr/bin/python3 -c \"$(cat <<'EOF'\n" + std::string(kMaker) + "\nEOF\n)\" '" + dir.path.string() + "'");
    const tiff_case cases[] = {
        {"grey8", "grey8", "", 0, false, false, 0, false},
        {"grey8_lzw", "grey8", "tiffcp -c lzw $IN $OUT", 0, false, false, 0, false},
        {"grey8_packbits_tiles", "grey8", "tiffcp -c packbits -t -w 16 -l 16 $IN $OUT", 0, false, false, 0, false},
        {"bw1", "bw1", "", 0, false, false, 0, false},
        {"bw1_min_is_white", "bw1", "cp $IN $OUT && tiffset -s 262 0 $OUT", 0, false, true, 0, false},
        {"grey16le", "grey16le", "", 0, false, false, 0, false},
        {"grey16be", "grey16le", "tiffcp -B $IN $OUT", 0, false, false, 0, false},
        {"grey16be_pil", "grey16be", "", 0, false, false, 0, false},
        {"palette8", "palette8", "", 0, false, false, 0, true},
        {"rgb", "rgb", "", 0, false, false, 0, false},
        {"rgba", "rgba", "", 0, false, false, 0, false},
        {"rgb_tiles", "rgb", "tiffcp -t -w 16 -l 16 $IN $OUT", 0, false, false, 0, false},
        {"rgb_separate", "rgb", "tiffcp -p separate $IN $OUT", 0, false, false, 0, false},
        {"rgb_separate_tiles", "rgb", "tiffcp -p separate -t -w 16 -l 16 $IN $OUT", 0, false, false, 0, false},
        {"rgb_orientation4", "rgb", "cp $IN $OUT && tiffset -s 274 4 $OUT", 0, true, false, 0, false},
        {"rgb_max100", "rgb", "cp $IN.max $OUT", 0, false, false, 100, false},
        {"photo_reduced", "photo", "", 24, false, false, 0, false},
        {"ycbcr_jpeg", "photo", "tiffcp -c jpeg:90 $IN $OUT", 24, false, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.at(std::string(c.base) + ".tif");
        std::string path = in;
        if (c.command[0] != '\0') {
            path = dir.at(std::string(c.name) + ".tif");
            std::string command = c.command;
            for (std::size_t at; (at = command.find("$IN")) != std::string::npos;) command.replace(at, 3, in);
            for (std::size_t at; (at = command.find("$OUT")) != std::string::npos;) command.replace(at, 4, path);
            make(command);
        }
        const std::vector<uint8_t> expected = bytes_of(dir.at(std::string(c.base) + ".rgb"));
        picture pic{};
        ::testing::internal::CaptureStderr();
        const int result = ReadTIFF(path.c_str(), &pic);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(result, 1) << err;
        std::vector<uint8_t> want(expected.size());
        for (int y = 0; y < 11; ++y) {
            for (int x = 0; x < 37; ++x) {
                const int source = (c.flip ? 10 - y : y) * 37 + x;
                for (int k = 0; k < 3; ++k) {
                    int v = expected[3 * source + k];
                    if (c.invert) v = 255 - v;
                    if (c.colormap) v = v * 256 / 257;
                    if (c.max_sample != 0) v = v >= c.max_sample ? 255 : v * 255 / c.max_sample;
                    want[3 * (y * 37 + x) + k] = static_cast<uint8_t>(v);
                }
            }
        }
        expect_colours(pic, want, c.tolerance);
        free_picture(&pic);
    }
}

TEST(TiffReader, InfoCommentsAndRefusals) {
    temp_dir dir;
    make("/usr/bin/python3 -c \"$(cat <<'EOF'\n" + std::string(kMaker) + "\nEOF\n)\" '" + dir.path.string() + "'");
    picture pic{};
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(ReadTIFF(dir.at("grey8.tif").c_str(), &pic), 1);
    ::testing::internal::GetCapturedStderr();
    ASSERT_NE(pic.comment, nullptr);
    EXPECT_STREQ(pic.comment, "hello tiff");
    EXPECT_EQ(pic.color_kind, PICTURE_GREY);
    EXPECT_NE(std::string(pic.full_info).find("TIFF, 8-bit, min-is-black format."), std::string::npos);
    free_picture(&pic);

    make("cp '" + dir.at("grey8.tif") + "' '" + dir.at("marker.tif") + "' && tiffset -s 270 \"$(printf '\\367\\377\\353\\370')\" '" +
         dir.at("marker.tif") + "'");
    pic = picture{};
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(ReadTIFF(dir.at("marker.tif").c_str(), &pic), 1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(pic.comment, nullptr);
    free_picture(&pic);

    // Max = Min falls back to the full range, with a warning.
    pic = picture{};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ReadTIFF(dir.at("flat.tif").c_str(), &pic), 1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("give no range"), std::string::npos);
    EXPECT_EQ(pic.palette[200].red, 200);
    free_picture(&pic);

    pic = picture{};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ReadTIFF(dir.at("int32.tif").c_str(), &pic), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Sorry, can not handle 32-bit pictures"), std::string::npos);
    EXPECT_EQ(pic.pixels, nullptr);

    // Uncompressed samples must all be in the file: a picture whose rows the
    // file cannot hold is refused before its raster is made.  The first is
    // a fuzzer's find (216 bytes for 18761 x 4774 one-bit pixels, put
    // together row by row from strips that could not be read).
    const std::string found = from_hex(
        "49492a001a00000026a612c20b76825820bb69aa088fa50010010e00000103000100000049492a000101030001000000"
        "a612c20b76825820bb69aaed8fa50010010e00000103000100000049492a000103000100000005800000060103000100"
        "0000030002000f000000da06000000000e01020013000000ea0600001101040001000000080000001501030001000000"
        "0100000016030001000000010000000d0102000f000000da0000160103000100000000040000170104000100000018ff"
        "f9001c010300010000000100000028010300010000006564");
    ASSERT_TRUE(gifcheck::write_file(dir.at("found.tif"), found));
    // The second find: 199 bytes for 15624 x 63238 pixels of compression 0,
    // which no decoder reads.
    const std::string found_unknown_compression = from_hex(
        "49492a001a000000dbac12f4b08269692ec2054abb50010010000e000001030001000000083d00000101030001000000"
        "06f7ff000201030001000000010000000301030001000000000000000a01030001000000010000000d0102000f000000"
        "c80000000e01020013000000d800000011010400010000000800000015010300010000000100fa001401030001000000"
        "002000001701040001000000110004001c01030001000000010000002801160103000000020000000000000053740300"
        "01000000060000");
    ASSERT_TRUE(gifcheck::write_file(dir.at("found_compression_0.tif"), found_unknown_compression));
    // The third: 212 bytes of Group 4 fax data for 63240 x 16430 pixels; a
    // fax row takes at least a bit, so 16430 rows need more than the file.
    const std::string found_fax = from_hex(
        "49492a001c00000026ac12f4b0409a56174111f76111d041300100100e00000103000100000008f70000010103000100"
        "00002e4000000201030001000000010000000301030001000000040000000601030001000000000000000a0103000100"
        "0000010000000d0102000f000000ca0000000e01020013000000da000000110104000100000008000000150103000100"
        "0000010000001601030001000000002000001701040001000000140000001c0103000100000001006420496e70757400"
        "00636f6e76657274656420504e4d2066696c6500");
    ASSERT_TRUE(gifcheck::write_file(dir.at("found_fax.tif"), found_fax));
    // The fourth: 211 bytes of LZW data for 16392 x 17969 pixels, more than
    // LZW can expand them to.
    const std::string found_lzw = from_hex(
        "49492a0022000000800a6042935c14d7038241a1106861ad5f0f57c3221118364e020e00000103000100000008400000"
        "010103000100000031460c9bfd7f00000100000008000000030103000100000005000000440103000103000001000000"
        "0a01030001000000010000000e01020013000000e0000000110104000100000008000001000000000400001701040000"
        "16010300010000000004000017010400010000001c0103000100000001000000000000007374616e6461726420496e70"
        "757400006e74656572766f63642050696c6500");
    ASSERT_TRUE(gifcheck::write_file(dir.at("found_lzw.tif"), found_lzw));
    make("cp '" + dir.at("grey8.tif") + "' '" + dir.at("tall.tif") + "' && tiffset -s 257 100000 '" +
         dir.at("tall.tif") + "'");
    for (const char* name : {"found.tif", "found_compression_0.tif", "found_fax.tif", "found_lzw.tif", "tall.tif"}) {
        SCOPED_TRACE(name);
        pic = picture{};
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ReadTIFF(dir.at(name).c_str(), &pic), 0);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("pixels is more than the file can hold"),
                  std::string::npos);
        EXPECT_EQ(pic.pixels, nullptr);
        EXPECT_EQ(pic.comment, nullptr);
    }

    // Through the loader of every kind.
    pic = picture{};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_picture_file(dir.at("rgb.tif").c_str(), &pic), 1);
    ::testing::internal::GetCapturedStderr();
    free_picture(&pic);
}

// Layouts no tool here writes, made byte by byte by tests/support's
// builder: 2- and 4-bit greys, palettes of 4-bit indices and of 8-bit
// colour-map values, uncompressed YCbCr with chroma blocks of 2 x 2 (in
// strips and in tiles), 1 x 1, 4 x 2 and 4 x 1 (partial at the right and
// bottom edges), and a 16-bit palette.  YCbCr colours come from libtiff's own conversion (tiff2rgba).
TEST(TiffReader, HandBuiltFixtures) {
    temp_dir dir;
    make("/usr/bin/python3 " NIMB_SOURCE_DIR "/tests/support/tiff_builder.py '" + dir.path.string() + "'");
    const struct {
        const char* name;
        const char* expected;  // "<name>.rgb" from the builder, or the YCbCr file tiff2rgba decodes
        bool from_libtiff;
        int tolerance;
        const char* warning;  // in the reader's messages; null: no message at all
    } cases[] = {
        {"grey2_black", "grey2_black", false, 0, nullptr},
        {"grey2_white", "grey2_white", false, 0, nullptr},
        {"grey4_black", "grey4_black", false, 0, nullptr},
        {"grey4_white", "grey4_white", false, 0, nullptr},
        {"palette4_wide", "palette4_wide", false, 0, nullptr},
        {"palette4_narrow", "palette4_narrow", false, 0, "Assuming 8-bit colormap"},
        {"palette8_narrow", "palette8_narrow", false, 0, "Assuming 8-bit colormap"},
        {"ycbcr22", "ycbcr22", true, 2, nullptr},
        {"ycbcr22_tiles", "ycbcr22", true, 2, nullptr},
        {"ycbcr22_rec709", "ycbcr22_rec709", true, 2, nullptr},
        {"ycbcr11", "ycbcr11", true, 2, nullptr},
        {"ycbcr42", "ycbcr42", true, 2, nullptr},
        {"ycbcr41", "ycbcr41", true, 2, nullptr},
        // libtiff itself refuses these two; the reader takes the defaults.
        {"ycbcr22_luma_green_0", "ycbcr22", true, 2, "LumaGreen 0"},
        {"ycbcr22_flat_reference", "ycbcr22", true, 2, "white equal to black"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.at(std::string(c.name) + ".tif");
        std::string expected_path = dir.at(std::string(c.expected) + ".rgb");
        if (c.from_libtiff) {
            const std::string rgba = dir.at(std::string(c.expected) + ".rgba.tif");
            expected_path = dir.at(std::string(c.expected) + ".libtiff.rgb");
            make("tiff2rgba -c none '" + dir.at(std::string(c.expected) + ".tif") + "' '" + rgba +
                 "' && /usr/bin/python3 -c 'import sys; from PIL import Image; "
                 "open(sys.argv[2], \"wb\").write(Image.open(sys.argv[1]).convert(\"RGB\").tobytes())' '" +
                 rgba + "' '" + expected_path + "'");
        } else {
            // libtiff reads the fixture's every strip without a complaint.
            std::string complaints;
            EXPECT_EQ(run_command("tiffinfo -D '" + path + "' 2>&1 >/dev/null", &complaints), 0);
            EXPECT_EQ(complaints, "");
        }
        picture pic{};
        ::testing::internal::CaptureStderr();
        const int result = ReadTIFF(path.c_str(), &pic);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(result, 1) << err;
        if (c.warning == nullptr) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find(c.warning), std::string::npos) << err;
        }
        expect_colours(pic, bytes_of(expected_path), c.tolerance);
        free_picture(&pic);
    }

    // A 16-bit palette is refused before its colour map is used.
    picture pic{};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ReadTIFF(dir.at("palette16.tif").c_str(), &pic), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Can not handle format"), std::string::npos);
    EXPECT_EQ(pic.pixels, nullptr);
}

}  // namespace
