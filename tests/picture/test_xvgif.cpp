// The GIF reader on files made by PIL, netpbm's pamtogif and giflib's
// gifbuild, checked against PIL's decoding and the files' own tables, and
// on truncated, changed and crafted files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/picture_load.h"
#include "picture/xvgif.h"
#include "support/gif_decoders.h"
#include "support/run_command.h"

namespace {

namespace fs = std::filesystem;

using gifcheck::temp_dir;

// Runs a shell command that must succeed.
void make(const std::string& command) {
    std::string output;
    // The command runs in a subshell with stderr merged into stdout, so a failing tool's
    // diagnostics appear in the assertion message.
    ASSERT_EQ(run_command("(" + command + ") 2>&1", &output), 0) << command << "\n" << output;
}

// A gifbuild description written to a file and built into path.
void gifbuild(const temp_dir& dir, const std::string& name, const std::string& description) {
    // The description is saved next to the output as name.txt, and gifbuild turns that text into
    // the GIF on its standard output.
    ASSERT_TRUE(gifcheck::write_file(dir.at(name + ".txt"), description));
    make("gifbuild '" + dir.at(name + ".txt") + "' > '" + dir.at(name) + "'");
}

// A 3 x 2 screen whose two-entry global map is black, named 'a', and white, named 'b'; images
// appended after it draw their pixels with these letters.
const char kTwoColourScreen[] =
    "screen width 3\nscreen height 2\nscreen map\n\trgb 0 0 0 is a\n\trgb 255 255 255 is b\nend\n\n";

// The picture's colours against a decoder's triples.
void expect_colours(const picture& pic, const gifcheck::decoded& d) {
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(pic.width, d.width);
    ASSERT_EQ(pic.height, d.height);
    int wrong = 0;
    for (int i = 0; i < pic.width * pic.height; ++i) {
        const palette_entry& e = pic.palette[pic.pixels[i]];
        // wrong++ counts every mismatch, but only the first five are reported one by one; the
        // total is checked after the loop.
        if ((e.red != d.rgb[3 * i] || e.green != d.rgb[3 * i + 1] || e.blue != d.rgb[3 * i + 2]) && wrong++ < 5) {
            ADD_FAILURE() << "pixel " << i << " value " << int(pic.pixels[i]);
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The result of LoadGIF together with both captured streams; the caller must free pic.
struct loaded {
    int result = 0;
    picture pic{};
    std::string out;
    std::string err;
};

// Both streams are captured around LoadGIF so tests can compare its messages exactly.
loaded load(const std::string& path) {
    loaded l;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    l.result = LoadGIF(path.c_str(), &l.pic);
    l.out = ::testing::internal::GetCapturedStdout();
    l.err = ::testing::internal::GetCapturedStderr();
    return l;
}

TEST(GifReader, FixturesDecodeAsPilShowsThem) {
    temp_dir dir;
    // Interlaced, 10 rows of distinct greys.
    make("pgmramp -tb -maxval 255 3 10 | pamtogif -interlace > '" + dir.at("interlaced.gif") + "'");
    // From PIL, 37 x 23 over 200 colours (interlaced, as PIL writes it).
    make("/usr/bin/python3 -c \"from PIL import Image\n"
         "im = Image.new('P', (37, 23))\n"
         "im.putpalette([(i * 5 + k * 40) % 256 for i in range(200) for k in range(3)])\n"
         "im.putdata([(x * 7 + y * 3) % 200 for y in range(23) for x in range(37)])\n"
         "im.save('" + dir.at("plain.gif") + "')\"");
    gifbuild(dir, "local.gif", std::string(kTwoColourScreen) +
                                   "image # 1\nimage left 0\nimage top 0\nimage map\n\trgb 10 20 30 is x\n"
                                   "\trgb 40 50 60 is y\nend\nimage bits 3 by 2\nxyx\nyyx\n");
    gifbuild(dir, "two_images.gif", std::string(kTwoColourScreen) +
                                        "image # 1\nimage left 0\nimage top 0\nimage bits 3 by 2\naba\nbba\n\n"
                                        "image # 2\nimage left 0\nimage top 0\nimage bits 3 by 2\nbbb\nbbb\n");
    // No trailer: the plain file less its last byte.
    const std::string plain = gifcheck::read_file(dir.at("plain.gif"));
    // 0x3B is the GIF trailer. Dropping it gives a file that must still decode like the plain one.
    ASSERT_EQ(plain.back(), '\x3B');
    ASSERT_TRUE(gifcheck::write_file(dir.at("no_trailer.gif"), plain.substr(0, plain.size() - 1)));

    const struct {
        const char* name;
        int interlaced;
    } cases[] = {{"interlaced.gif", 1}, {"plain.gif", 1}, {"local.gif", 0}, {"two_images.gif", 0},
                 {"no_trailer.gif", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        loaded l = load(dir.at(c.name));
        ASSERT_EQ(l.result, 1) << l.out << l.err;
        expect_colours(l.pic, gifcheck::with_pil(dir.at(c.name)));
        // The search is for ", interlaced." because "non-interlaced." also contains "interlaced."
        // and would match either way.
        EXPECT_NE(std::string(l.pic.full_info).find(c.interlaced ? ", interlaced." : "non-interlaced."),
                  std::string::npos)
            << l.pic.full_info;
        free_picture(&l.pic);
    }

    // The interlaced rows land in order: row r holds the ramp's value of r.
    loaded l = load(dir.at("interlaced.gif"));
    ASSERT_EQ(l.result, 1);
    // pgmramp -tb grows top to bottom. With width 3, pixel 3 * r starts row r, so rising reds show
    // that the interlaced passes were placed at their true rows.
    for (int r = 1; r < 10; ++r) EXPECT_GT(l.pic.palette[l.pic.pixels[3 * r]].red, l.pic.palette[l.pic.pixels[3 * (r - 1)]].red);
    free_picture(&l.pic);

    // The local table overwrites the first palette entries.
    l = load(dir.at("local.gif"));
    // The local map (10 20 30, 40 50 60) lands in entries 0 and 1 and sets the colour count to 2.
    EXPECT_EQ(l.pic.palette[0].red, 10);
    EXPECT_EQ(l.pic.palette[1].blue, 60);
    EXPECT_EQ(l.pic.color_count, 2);
    free_picture(&l.pic);

    // Through the loader of every kind.
    picture pic{};
    ASSERT_EQ(load_picture_file(dir.at("two_images.gif").c_str(), &pic), 1);
    EXPECT_STREQ(pic.short_info, "3x2 GIF87.");
    // "aba" / "bba" gives 0 1 0 1 1 0: the first image is kept, not the all-'b' second one.
    EXPECT_EQ(std::vector<uint8_t>(pic.pixels, pic.pixels + 6), (std::vector<uint8_t>{0, 1, 0, 1, 1, 0}));
    free_picture(&pic);
}

TEST(GifReader, AspectByteRefusesOnlyGif87a) {
    temp_dir dir;
    gifbuild(dir, "aspect87.gif", std::string("pixel aspect byte 49\n") + kTwoColourScreen +
                                      "image # 1\nimage left 0\nimage top 0\nimage bits 3 by 2\naba\nbab\n");
    std::string bytes = gifcheck::read_file(dir.at("aspect87.gif"));
    ASSERT_EQ(bytes.substr(0, 6), "GIF87a");
    // Offset 12 of the screen descriptor is the aspect byte (6 signature + 2 width + 2 height +
    // flags + background). Setting bytes[4] to '9' turns GIF87a into GIF89a with everything else
    // the same.
    ASSERT_EQ(bytes[12], 49);
    bytes[4] = '9';
    ASSERT_TRUE(gifcheck::write_file(dir.at("aspect89.gif"), bytes));

    loaded refused = load(dir.at("aspect87.gif"));
    EXPECT_EQ(refused.result, 0);
    EXPECT_EQ(refused.out, "corrupt GIF file (screen descriptor)\n");
    // A refused screen descriptor leaves no pixel buffer behind.
    EXPECT_EQ(refused.pic.pixels, nullptr);
    loaded accepted = load(dir.at("aspect89.gif"));
    ASSERT_EQ(accepted.result, 1);
    expect_colours(accepted.pic, gifcheck::with_pil(dir.at("aspect89.gif")));
    // full_info ends with the file's size in bytes.
    EXPECT_EQ(std::string(accepted.pic.full_info),
              "GIF89, 1 bit per pixel, non-interlaced.  (" + std::to_string(bytes.size()) + " bytes)");
    free_picture(&accepted.pic);
}

TEST(GifReader, NoColourTableTakesTheDefaultColours) {
    temp_dir dir;
    std::string description = "screen width 4\nscreen height 1\nscreen map\n";
    const char keys[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) description += "\trgb 1 1 1 is " + std::string(1, keys[i]) + "\n";
    gifbuild(dir, "table.gif", description + "end\n\nimage # 1\nimage left 0\nimage top 0\nimage bits 4 by 1\n07cf\n");
    // The same file with its global table taken out.
    std::string bytes = gifcheck::read_file(dir.at("table.gif"));
    // Byte 10 holds the screen flags: 0x80 marks a global table and 3 in the low bits means
    // 2^(3+1) = 16 entries, 48 bytes at offset 13. Clearing the flag and erasing those bytes
    // leaves a valid file with no table.
    ASSERT_EQ(static_cast<uint8_t>(bytes[10]) & 0x87, 0x83);
    bytes[10] = static_cast<char>(static_cast<uint8_t>(bytes[10]) & 0x7F);
    bytes.erase(13, 48);
    ASSERT_TRUE(gifcheck::write_file(dir.at("none.gif"), bytes));

    loaded l = load(dir.at("none.gif"));
    ASSERT_EQ(l.result, 1) << l.out;
    // The warning goes to stderr, and the pixel values stay those of the stored codes.
    EXPECT_EQ(l.err, "No colormap in this GIF file.  Assuming EGA colors.\n");
    EXPECT_EQ(std::vector<uint8_t>(l.pic.pixels, l.pic.pixels + 4), (std::vector<uint8_t>{0, 7, 12, 15}));
    const uint8_t expected[16][3] = {{0, 0, 0},       {0, 0, 128},     {0, 128, 0},     {0, 128, 128},
                                     {128, 0, 0},     {128, 0, 128},   {128, 128, 0},   {200, 200, 200},
                                     {100, 100, 100}, {100, 100, 255}, {100, 255, 100}, {100, 255, 255},
                                     {255, 100, 100}, {255, 100, 255}, {255, 255, 100}, {255, 255, 255}};
    // All 256 entries are checked against i % 16: the 16 default colours repeat across the whole
    // palette.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(l.pic.palette[i].red, expected[i % 16][0]) << i;
        EXPECT_EQ(l.pic.palette[i].green, expected[i % 16][1]) << i;
        EXPECT_EQ(l.pic.palette[i].blue, expected[i % 16][2]) << i;
    }
    free_picture(&l.pic);
}

TEST(GifReader, LiteralsBeyondTheGlobalMaskComeOutAsTwoZeros) {
    temp_dir dir;
    // A two-colour screen (bit mask 1) and an eight-colour local table, so
    // the code size is 3: every pixel is its own literal code.
    std::string description = std::string(kTwoColourScreen) + "image # 1\nimage left 0\nimage top 0\nimage map\n";
    for (int i = 0; i < 8; ++i) description += "\trgb " + std::to_string(10 * (i + 1)) + " 0 0 is " + std::to_string(i) + "\n";
    gifbuild(dir, "literal.gif", description + "end\nimage bits 3 by 2\n153\n012\n");
    const std::string bytes = gifcheck::read_file(dir.at("literal.gif"));
    // Offset 13 + 6 (two-entry global map) + 10 (image descriptor) + 24 (eight-entry local map) is
    // the LZW minimum code size byte.
    ASSERT_EQ(bytes[13 + 6 + 10 + 24], 3);  // code-size byte

    // PIL shows the stored values; the rule here turns literal 5 and 3 into
    // two 0 pixels each, and the picture is full after six.
    const gifcheck::decoded pil = gifcheck::with_pil(dir.at("literal.gif"));
    ASSERT_TRUE(pil.ok);
    // PIL's second pixel is literal 5, local entry 5, so red 10 * 6 = 60.
    EXPECT_EQ(pil.rgb[3], 60);
    loaded l = load(dir.at("literal.gif"));
    ASSERT_EQ(l.result, 1);
    // The literals 1 5 3 0 1 2 trace as: 1 stays 1; 5 and 3 exceed the global mask 1 and become 0
    // 0 each; 0 adds a sixth pixel and fills the 3 x 2 picture, so the last 1 and 2 are never
    // placed.
    EXPECT_EQ(std::vector<uint8_t>(l.pic.pixels, l.pic.pixels + 6), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0}));
    free_picture(&l.pic);
}

// Sends standard output and standard error to /dev/null while alive.
struct quiet {
    // The descriptors are duplicated in the member initialisers, before the constructor body
    // redirects them, so the destructor can put them back.
    int saved_out = dup(1);
    int saved_err = dup(2);
    quiet() {
        // Flushing first sends text already buffered to the real terminal, not to /dev/null.
        std::fflush(stdout);
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        // After dup2, descriptors 1 and 2 refer to /dev/null, so the extra one is closed.
        close(null);
    }
    ~quiet() {
        // Flushing before restoring keeps text written while quiet out of the restored streams.
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(saved_out, 1);
        dup2(saved_err, 2);
        close(saved_out);
        close(saved_err);
    }
};

// Parses bytes from a buffer of exactly their size: any read past the data
// is a sanitizer finding.
int parse_exact(const std::string& bytes) {
    // The vector has exactly the input's size. A std::string's storage carries a terminating NUL
    // after the data, which could hide a one-byte over-read.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    picture pic{};
    const int result = gif_parse_buffer(copy.data(), copy.size(), &pic);
    free_picture(&pic);
    return result;
}

// GIF stores 16-bit fields low byte first.
std::string le16(int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

TEST(GifReader, DamagedAndCraftedFilesEndInZeroOrOne) {
    temp_dir dir;
    make("pgmramp -diagonal -maxval 255 13 11 | pamtogif > '" + dir.at("plain.gif") + "'");
    make("pgmramp -tb -maxval 255 5 10 | pamtogif -interlace > '" + dir.at("interlaced.gif") + "'");
    gifbuild(dir, "two.gif", std::string(kTwoColourScreen) +
                                 "image # 1\nimage left 0\nimage top 0\nimage bits 3 by 2\naba\nbba\n\n"
                                 "image # 2\nimage left 0\nimage top 0\nimage bits 3 by 2\nbbb\nbbb\n");
    const std::string fixtures[3] = {gifcheck::read_file(dir.at("plain.gif")),
                                     gifcheck::read_file(dir.at("interlaced.gif")),
                                     gifcheck::read_file(dir.at("two.gif"))};
    std::vector<int> results;
    {
        quiet q;
        for (const auto& f : fixtures) {
            // Every prefix, from empty to the whole file, is parsed.
            for (std::size_t n = 0; n <= f.size(); ++n) results.push_back(parse_exact(f.substr(0, n)));
        }
        const std::string& base = fixtures[2];
        // Each byte of two.gif is set to each of the 256 values, so there are size × 256 parses.
        for (std::size_t at = 0; at < base.size(); ++at) {
            for (int v = 0; v < 256; ++v) {
                std::string changed = base;
                changed[at] = static_cast<char>(v);
                results.push_back(parse_exact(changed));
            }
        }
    }
    // Only 0 or 1 may come back. The check runs after quiet is gone, so a failure message is
    // visible.
    for (int r : results) ASSERT_TRUE(r == 0 || r == 1);
    // The untouched plain fixture must still parse to 1, which shows parse_exact can succeed at
    // all.
    EXPECT_EQ(parse_exact(fixtures[0]), 1);

    // Crafted headers.
    const std::string screen8 = std::string("GIF89a") + le16(4) + le16(4) + "\xF7\x00\x00";
    const std::string image = std::string("\x2C") + le16(0) + le16(0);
    // Each crafted header gives its expected result and the exact stdout message. The data rows
    // use flags 0x80 (a two-entry table, 6 bytes), then the image descriptor, then image flags 0,
    // code size 2 (3-bit codes) and one 10-byte sub-block. Ten bytes give 80 / 3 = 26 codes; 300 ×
    // 300 = 90000 fits under 26 × 4097 = 106522, but 400 × 400 = 160000 does not. Code size 11 is
    // accepted and 12 is refused.
    const struct {
        const char* name;
        std::string bytes;
        int result;
        const char* message;
    } crafted[] = {
        {"depth-8 table in 30 bytes", screen8 + std::string(30 - 13, '\x01'), 0, "no image data found in GIF file\n"},
        {"65535 x 65535 with 10 data bytes",
         std::string("GIF89a") + le16(1) + le16(1) + std::string("\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 9) + image +
             le16(65535) + le16(65535) + std::string("\x00\x02\x0A", 3) + std::string(10, '\x55') + std::string("\x00\x3B", 2),
         0, "GIF image of 65535x65535 pixels is too large\n"},
        // Ten data bytes of 3-bit codes hold 26 codes, at most 26 x 4097
        // pixels: 300 x 300 is read as far as the data go, 400 x 400 and a
        // fuzzer's 16383 x 65535 (a gigabyte of zeros) are refused.
        {"300 x 300 with 10 data bytes",
         std::string("GIF89a") + le16(1) + le16(1) + std::string("\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 9) + image +
             le16(300) + le16(300) + std::string("\x00\x02\x0A", 3) + std::string(10, '\x55') + std::string("\x00\x3B", 2),
         1, ""},
        {"400 x 400 with 10 data bytes",
         std::string("GIF89a") + le16(1) + le16(1) + std::string("\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 9) + image +
             le16(400) + le16(400) + std::string("\x00\x02\x0A", 3) + std::string(10, '\x55') + std::string("\x00\x3B", 2),
         0, "GIF image of 400x400 pixels is more than its data can hold\n"},
        {"16383 x 65535 with 10 data bytes",
         std::string("GIF89a") + le16(1) + le16(1) + std::string("\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 9) + image +
             le16(16383) + le16(65535) + std::string("\x00\x02\x0A", 3) + std::string(10, '\x55') + std::string("\x00\x3B", 2),
         0, "GIF image of 16383x65535 pixels is more than its data can hold\n"},
        {"code size 11", std::string("GIF89a") + le16(1) + le16(1) + std::string("\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 9) +
                             image + le16(2) + le16(2) + std::string("\x00\x0B\x03\x00\x04\x01\x00\x3B", 8),
         1, ""},
        {"code size 12", std::string("GIF89a") + le16(1) + le16(1) + std::string("\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 9) +
                             image + le16(2) + le16(2) + std::string("\x00\x0C\x03\x00\x04\x01\x00\x3B", 8),
         0, "corrupt GIF file (LZW code size 12)\n"},
        {"code size 255", std::string("GIF89a") + le16(1) + le16(1) + std::string("\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 9) +
                              image + le16(2) + le16(2) + std::string("\x00\xFF\x03\x00\x04\x01\x00\x3B", 8),
         0, "corrupt GIF file (LZW code size 255)\n"},
    };
    for (const auto& c : crafted) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Only stdout is compared; stderr is captured just to keep it out of the test log.
        EXPECT_EQ(parse_exact(c.bytes), c.result);
        const std::string out = ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, c.message);
    }
}

TEST(GifReader, TruncatedDataKeepsThePictureWithZeros) {
    temp_dir dir;
    make("pgmramp -diagonal -maxval 255 40 30 | pamtogif > '" + dir.at("full.gif") + "'");
    const std::string full = gifcheck::read_file(dir.at("full.gif"));
    // Only the first half of the file is kept, which cuts into the image data.
    ASSERT_TRUE(gifcheck::write_file(dir.at("cut.gif"), full.substr(0, full.size() / 2)));
    loaded whole = load(dir.at("full.gif"));
    loaded cut = load(dir.at("cut.gif"));
    ASSERT_EQ(whole.result, 1);
    ASSERT_EQ(cut.result, 1);
    // The truncation warning goes to stderr, and the result is still 1.
    EXPECT_NE(cut.err.find("This GIF file seems to be truncated.  Winging it.\n"), std::string::npos);
    const int count = 40 * 30;
    int same = 0;
    while (same < count && cut.pic.pixels[same] == whole.pic.pixels[same]) ++same;
    // Some leading pixels decode as in the whole file, but not all of them.
    EXPECT_GT(same, 0);
    EXPECT_LT(same, count);
    // From 64 pixels past the first difference onward, every pixel must be 0; the pixels just
    // after the difference are not checked.
    for (int i = same + 64; i < count; ++i) ASSERT_EQ(cut.pic.pixels[i], 0) << i;
    free_picture(&whole.pic);
    free_picture(&cut.pic);
}

}  // namespace
