// The test product builder: its files read back through the byte reader, and
// its header compared with one made through the product records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "product/product_records.h"
#include "support/le_bytes.h"

namespace {

namespace fs = std::filesystem;

// Runs the Python product builder into a fresh temporary directory and checks the bytes it writes.
// Each test either reads single fields at fixed little-endian offsets through the le accessors or
// compares the header with one made through init_product_header and the product records. SetUp
// makes the directory with mkdtemp and TearDown removes it, so each test starts with no product
// file. build writes product.bin on every call, so a later build in the same test replaces the
// file from an earlier one.
struct ProductBuilderFiles : ::testing::Test {
    fs::path dir;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nimb-builder-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, which needs the writable buffer that data() gives
        // on a non-const string; a failed ASSERT here stops the test before any build runs.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal, or an empty dir left by a failed SetUp,
        // from throwing out of TearDown.
        fs::remove_all(dir, ec);
    }

    // Runs the builder with args into a file of the test directory and
    // returns its bytes.
    le::bytes build(const std::string& args) {
        const fs::path out = dir / "product.bin";
        // NIMB_SOURCE_DIR is joined by literal concatenation, so it must expand to a string
        // literal; the output path is single-quoted for the shell.
        const std::string command = "/usr/bin/python3 " NIMB_SOURCE_DIR "/tests/support/product_builder.py " + args +
                                    " '" + out.string() + "'";
        // EXPECT rather than ASSERT, so the bytes are still read after a failing run; a missing
        // file gives an empty vector, which the callers' size checks report.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(out, std::ios::binary);
        return le::bytes(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(ProductBuilderFiles, Ppi) {
    const le::bytes b = build("--type PPI --size 5 4 --data-type 2 --info elevation=-0.5 --site KEMPEN "
                              "--name PPI_LOW --time 2004-06-01T12:00:00 --zone -60 --lat 51.5 --lon -7.25 "
                              "--prf 1200 --wavelength 532 --pattern const:7");
    // 640 header bytes plus 5 × 4 × 1 pixels of one byte each.
    ASSERT_EQ(b.size(), 640u + 20u);
    EXPECT_EQ(le::get_i16(b, 0), 27);
    // Offset 4 holds the whole file size, header included.
    EXPECT_EQ(le::get_i32(b, 4), 660);
    EXPECT_EQ(le::get_i16(b, 12), 26);
    EXPECT_EQ(le::get_u16(b, 24), 1);
    EXPECT_EQ(le::get_i32(b, 112), 5);
    EXPECT_EQ(le::get_i32(b, 116), 4);
    EXPECT_EQ(le::get_i32(b, 120), 1);
    EXPECT_EQ(le::get_u16(b, 142), 2);
    // -0.5 × 65536 / 360 ≈ -91.02.
    EXPECT_EQ(le::get_i16(b, 176), -91);  // -0.5 degrees as a 16-bit binary angle
    // 12:00:00 is 43200 seconds into the day; with no fraction in the time, the second word
    // carries only 0x0800, against 0x0800 | 678 for the .678 in the CAPPI test.
    EXPECT_EQ(le::get_stamp(b, 44), (le::stamp{43200, 0x0800, 2004, 6, 1}));
    // Text fields are padded with spaces to their full width, 12 and 16 bytes here, with no
    // terminator.
    EXPECT_EQ(le::get_text(b, 74, 12), "PPI_LOW     ");
    EXPECT_EQ(le::get_text(b, 422, 16), "KEMPEN          ");
    EXPECT_EQ(le::get_i16(b, 438), -60);
    EXPECT_EQ(le::get_i32(b, 440), 614418932);    // 51.5 degrees
    EXPECT_EQ(le::get_i32(b, 444), -86495870);    // -7.25 degrees
    EXPECT_EQ(le::get_i32(b, 452), 1200);
    EXPECT_EQ(le::get_i32(b, 480), 532);
    // const:7 fills every data byte after the header with 7.
    for (std::size_t i = 640; i < b.size(); ++i) EXPECT_EQ(b[i], 7);
}

TEST_F(ProductBuilderFiles, CappiMatchesAHeaderMadeThroughTheRecords) {
    const le::bytes b = build("--type CAPPI --size 3 2 2 --pixel 50000 60000 70000 --radar 1500 1000 0 "
                              "--data-type 9 --source-data-type 2 --projection MERCATOR --site SITE1 "
                              "--source BUILDER --name CAP_2KM --time 2010-01-02T03:04:05.678 "
                              "--zone 0 --local-zone -60 --zone-name CET --info height=200000 --info pseudo=1 "
                              "--colors 0x100,-320,50,3,2,10,20,30 --pattern ramp");
    // 3 × 2 × 2 values of two bytes each follow the 640-byte header, 24 bytes in all.
    ASSERT_EQ(b.size(), 640u + 3 * 2 * 2 * 2);
    EXPECT_EQ(le::get_i32(b, 4), 640 + 24);
    // Value 11 sits at byte 640 + 2 × 11, so ramp writes each value's own index.
    EXPECT_EQ(le::get_u16(b, 640 + 2 * 11), 11);  // 16-bit values, ramp

    ymds_time_full full{};
    // 3:04:05 is 11105 seconds into the day; the 678 milliseconds go in the low bits beside
    // 0x0800.
    full.time = {3 * 3600 + 4 * 60 + 5, 0x0800 | 678, 2010, 1, 2};
    // Copies the terminator as well, four bytes.
    std::memcpy(full.zone, "CET", 4);
    full.offset = 0;
    full.zone_offset = -60;
    product_header h;
    init_product_header(&h, &full, "SITE1", "BUILDER", "CAP_2KM");
    // The header is made without the data, so the 664 total that the builder wrote at offset 4 is
    // set by hand.
    h.header.size = 640 + 24;
    product_configuration& c = h.config;
    // These numbers must equal what the builder writes for CAPPI and MERCATOR, or the byte
    // comparison fails.
    c.product_type = 3;
    c.pixel_size_x = 50000;
    c.pixel_size_y = 60000;
    c.pixel_size_z = 70000;
    c.size_x = 3;
    c.size_y = 2;
    c.size_z = 2;
    c.radar_x = 1500;
    c.radar_y = 1000;
    c.data_type = 9;
    c.source_data_type = 2;
    c.projection_type = 1;
    c.specific.cappi.height = 200000;
    c.specific.cappi.flags = CAPPI_FLAG_PSEUDO;
    // The --colors list in order: 0x100 as COLOR_SCALE_EXPLICIT_LEVELS, then -320, 50, 3, 2 and
    // the three levels.
    c.colors = {COLOR_SCALE_EXPLICIT_LEVELS, -320, 50, 3, 2, {10, 20, 30}};

    le::bytes mine = le::bytes_of(h);
    le::bytes theirs(b.begin(), b.begin() + 640);
    // Bytes 32 to 43 are zeroed in both copies and so left out of the comparison; the other 628
    // header bytes must match exactly.
    std::fill(mine.begin() + 32, mine.begin() + 44, 0);
    std::fill(theirs.begin() + 32, theirs.begin() + 44, 0);
    // One EXPECT per byte reports the offset of every byte that differs.
    for (std::size_t i = 0; i < 640; ++i) EXPECT_EQ(mine[i], theirs[i]) << "byte " << i;
}

TEST_F(ProductBuilderFiles, RawHeader) {
    const le::bytes b = build("--type RAW --info mask=1,2,33,159,160 --info last_bin_range=24000000 "
                              "--raw-records 3");
    // --raw-records 3 gives three 6144-byte records, header included, and the file size at offset
    // 4 counts all of them.
    ASSERT_EQ(b.size(), 3u * 6144);
    EXPECT_EQ(le::get_i32(b, 4), 3 * 6144);
    EXPECT_EQ(le::get_u16(b, 24), 15);
    EXPECT_EQ(le::get_u32(b, 176), 0x6u);          // types 1 and 2
    EXPECT_EQ(le::get_i32(b, 180), 24000000);
    EXPECT_EQ(le::get_u32(b, 196), 0u);            // word 1 is not part of the set
    EXPECT_EQ(le::get_u32(b, 200), 0x2u);          // type 33
    // With offset 200 covering types 32 to 63, offset 212 is three words on and covers types 128
    // to 159, so type 159 is its top bit.
    EXPECT_EQ(le::get_u32(b, 212), 0x80000000u);   // type 159; 160 has no bit
    // Only zeros follow the header.
    for (std::size_t i = 640; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;
}

TEST_F(ProductBuilderFiles, NegativeVariants) {
    struct negative_case {
        const char* kind;
        std::size_t size;
        std::size_t offset;  // field that shows the fault
        int32_t value;       // its value (int32 or int16 by width)
        int width;
    } cases[] = {
        {"short-file", 100, 0, 27, 2},
        {"bad-header-id", 640 + 80, 0, 26, 2},
        {"bad-config-id", 640 + 80, 12, 27, 2},
        {"size-mismatch", 640 + 80, 4, 640 + 80 + 1000, 4},
        {"short-data", 640 + 40, 4, 640 + 40, 4},
        {"unknown-type", 640 + 80, 24, 99, 2},
        {"zero-pixel", 640 + 80, 100, 0, 4},
    };
    for (const auto& c : cases) {
        // Labels each failure with its case.
        SCOPED_TRACE(c.kind);
        const le::bytes b = build(std::string("--negative ") + c.kind);
        EXPECT_EQ(b.size(), c.size);
        // width picks a 16- or 32-bit read at offset; short-file still has a readable id at offset
        // 0 within its 100 bytes.
        EXPECT_EQ(c.width == 2 ? le::get_i16(b, c.offset) : le::get_i32(b, c.offset), c.value);
    }
}

}  // namespace
