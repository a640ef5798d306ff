// A raw product's header completed from its ingest header: every copied
// field lands at its product-header offset, nothing else moves.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "product/raw_header.h"
#include "support/le_bytes.h"

namespace {

// One copied field: length bytes from ingest offset from to product offset to.
struct copy {
    size_t to, from, length;
};

// Product-header offset <- ingest-header offset, bytes.
const copy COPIES[] = {
    {364, 100, 12}, {404, 160, 2}, {422, 162, 16}, {406, 144, 16}, {438, 178, 2},  {448, 188, 2},
    {450, 190, 2},  {560, 228, 4}, {460, 626, 2},  {452, 760, 4},  {456, 764, 4},  {462, 768, 2},
    {464, 774, 2},  {466, 778, 12}, {570, 796, 2}, {480, 1744, 4}, {504, 1770, 2}, {484, 1772, 4},
    {488, 1264, 4}, {492, 1268, 4}, {614, 232, 2}, {624, 236, 8},  {356, 136, 8},
    {176, 628, 4},  {196, 632, 20},  // the RAW mask: word 0, words 1..5
    {180, 1268, 4},                  // RAW: range of the last bin
};

// Fills a 4884-byte ingest header with i x 37 + 11 mod 256, so nearby bytes differ and a copy from
// a wrong offset shows; byte 100, for instance, holds 127.
le::bytes sentinel_ingest() {
    le::bytes in(4884);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 37 + 11);
    le::put_text(in, 2068, "VOLSCAN_A", 12);
    le::put_i16(in, 188, 100);  // ground height
    le::put_i16(in, 190, 20);   // antenna height
    // -3 stored in 16 bits must appear as -3 in the 32-bit field at product offset 496.
    le::put_i16(in, 1274, -3);  // output bins, sign-extended
    return in;
}

TEST(RawHeader, SentinelIngestHeaderFieldsLandAtTheirOffsets) {
    const le::bytes in = sentinel_ingest();
    // Every product byte starts as 0xEE, so a byte outside the expected fields that no longer
    // holds it was changed where nothing should be written.
    le::bytes before(640, 0xEE);
    le::put_u16(before, 24, 15);  // RAW
    le::put_text(before, 86, "PPI_B", 12);
    product_header h = le::object_from<product_header>(before);
    const ingest_header ingest = le::object_from<ingest_header>(in);

    // The last argument 7 is subtracted from the heights: offset 616 must hold 100 + 20 - 7 = 113.
    header_from_ingest(&h, &ingest, "ufimport        ", 7);
    const le::bytes out = le::bytes_of(h);

    // Collects every byte the completion may write; all others must keep 0xEE.
    std::set<size_t> touched;
    for (const copy& c : COPIES) {
        SCOPED_TRACE(testing::Message() << "product offset " << c.to);
        EXPECT_EQ(le::get_text(out, c.to, c.length), le::get_text(in, c.from, c.length));
        for (size_t i = 0; i < c.length; ++i) touched.insert(c.to + i);
    }
    struct {
        size_t offset;
        int64_t value;
        size_t length;
    } set_values[] = {
        {0, 27, 2}, {2, 8, 2}, {4, 0, 4},
        {98, 0x6082, 2},
        {478, in[790], 2}, {568, in[791], 2},  // bytes widened without sign
        {496, -3, 4},
        {502, 1, 2}, {580, 0, 2},
        {352, 0, 4},
        {616, 100 + 20 - 7, 2},
    };
    for (const auto& v : set_values) {
        SCOPED_TRACE(testing::Message() << "product offset " << v.offset);
        // Two-byte fields compare as int16 and four-byte ones as int32, so -3 checks the sign
        // extension.
        if (v.length == 2) {
            EXPECT_EQ(le::get_i16(out, v.offset), static_cast<int16_t>(v.value));
        } else {
            EXPECT_EQ(le::get_i32(out, v.offset), static_cast<int32_t>(v.value));
        }
        for (size_t i = 0; i < v.length; ++i) touched.insert(v.offset + i);
    }
    EXPECT_EQ(le::get_text(out, 332, 16), "ufimport        ");
    EXPECT_EQ(le::get_text(out, 348, 4), "8.08");
    EXPECT_EQ(le::get_text(out, 86, 12), "VOLSCAN_B   ");
    for (size_t i = 332; i < 352; ++i) touched.insert(i);
    for (size_t i = 86; i < 98; ++i) touched.insert(i);
    // Offsets 24 and 25 hold the product type placed there beforehand.
    touched.insert(24);
    touched.insert(25);
    for (size_t i = 0; i < 640; ++i) {
        if (touched.count(i) == 0) {
            EXPECT_EQ(out[i], 0xEE) << "byte " << i << " changed";
        }
    }
}

// Only bits 0x0002, 0x0080, 0x2000 and 0x4000 survive: 0x0800 is cleared and 0xFFFF becomes their
// sum 0x6082.
TEST(RawHeader, FlagsKeepOnlyFourBits) {
    struct {
        uint16_t in, out;
    } cases[] = {{0x0800, 0}, {0x0002, 0x0002}, {0x0080, 0x0080}, {0x2000, 0x2000}, {0x4000, 0x4000}, {0xFFFF, 0x6082}};
    const le::bytes in = sentinel_ingest();
    const ingest_header ingest = le::object_from<ingest_header>(in);
    for (const auto& c : cases) {
        product_header h{};
        h.config.product_type = 15;
        h.config.flags = c.in;
        header_from_ingest(&h, &ingest, "x               ", 0);
        EXPECT_EQ(h.config.flags, c.out) << std::hex << c.in;
    }
}

// radar_y becomes (ground + antenna height - base) x 100000 / pixel_size_y, truncated: (120 - 30)
// x 100000 / 50000 = 180, (120 - 200) gives -160, and a zero y size gives 0.
TEST(RawHeader, RhiRadarHeightInPixels) {
    struct {
        int32_t y_size;
        int16_t base;
        int32_t radar_y;
    } cases[] = {
        {50000, 0, 240},   // 120 m x 100000 / 50000 cm
        {50000, 30, 180},
        {0, 0, 0},         // no y pixel size: nothing to divide by
        {70000, 0, 171},   // truncated toward zero
        {50000, 200, -160},
    };
    le::bytes in = sentinel_ingest();
    const ingest_header ingest = le::object_from<ingest_header>(in);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y_size << " " << c.base);
        product_header h{};
        h.config.product_type = 2;  // RHI
        h.config.pixel_size_y = c.y_size;
        h.config.radar_y = 777;
        header_from_ingest(&h, &ingest, "x               ", c.base);
        EXPECT_EQ(h.config.radar_y, c.radar_y);
        // Not RAW: the specific information stays as it was.
        EXPECT_EQ(h.config.specific.raw.mask_word0, 0u);
    }
}

// Word 0 goes to offset 176 and words 1 to 5 to offsets 196 to 215, leaving 180 untouched; reading
// back gives the same mask.
TEST(RawHeader, MaskWordsInTheSpecificInformation) {
    data_type_mask m{{0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555, 0x66666666}};
    product_header h{};
    raw_header_put_mask(&h.config.specific, &m);
    const le::bytes b = le::bytes_of(h);
    EXPECT_EQ(le::get_u32(b, 176), 0x11111111u);
    for (size_t w = 1; w < 6; ++w) EXPECT_EQ(le::get_u32(b, 196 + 4 * (w - 1)), m.word[w]);
    EXPECT_EQ(le::get_u32(b, 180), 0u);
    data_type_mask back{};
    raw_header_get_mask(&back, &h.config.specific);
    EXPECT_EQ(std::memcmp(&back, &m, sizeof m), 0);
}

}  // namespace
