// gribexport's byte helpers, product check and section builders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "grib_message.h"
#include "grib_sections.h"
#include "product/product_records.h"
#include "support/le_bytes.h"

namespace {

// Copies a block's size bytes into a vector, so it can be compared after the block is freed.
std::vector<uint8_t> bytes_of_block(const grib_block& block) {
    return std::vector<uint8_t>(block.bytes, block.bytes + block.size);
}

// Encodes x with ibm_float into a fresh 4-octet vector, ready to compare with expected octets.
std::vector<uint8_t> ibm(double x) {
    std::vector<uint8_t> b(4);
    ibm_float(b.data(), x);
    return b;
}

TEST(GribBytes, IbmFloat) {
    struct Case {
        double x;
        std::vector<uint8_t> octets;
    };
    // Expected octets follow IBM's base-16 single format: a sign bit, an exponent with excess 64,
    // then a 24-bit fraction. 16.0 is 0.1 hex times 16^2, giving exponent 66 (0x42) and fraction
    // 0x100000; 1.0 is 0.1 hex times 16^1, giving 0x41.
    const Case cases[] = {
        {0.0, {0x00, 0x00, 0x00, 0x00}},
        {-0.0, {0x00, 0x00, 0x00, 0x00}},
        {16.0, {0x42, 0x10, 0x00, 0x00}},
        {1.0, {0x41, 0x10, 0x00, 0x00}},
        {-0.5, {0xC0, 0x80, 0x00, 0x00}},
        {118.625, {0x42, 0x76, 0xA0, 0x00}},
        {-32.0, {0xC2, 0x20, 0x00, 0x00}},
        // 1 - 2^-30 rounds to a mantissa of 2^24: the exponent grows instead.
        {1.0 - std::ldexp(1.0, -30), {0x41, 0x10, 0x00, 0x00}},
        {0.1, {0x40, 0x19, 0x99, 0x9A}},
        // Smallest normal number and below: 16^-65 and a value the format cannot hold.
        {std::pow(16.0, -65), {0x00, 0x10, 0x00, 0x00}},
        {1e-90, {0x00, 0x00, 0x00, 0x00}},
        // Largest: (1 - 16^-6) * 16^63; beyond it the largest number of the sign.
        {(1.0 - std::pow(16.0, -6)) * std::pow(16.0, 63), {0x7F, 0xFF, 0xFF, 0xFF}},
        {1e80, {0x7F, 0xFF, 0xFF, 0xFF}},
        {-1e80, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) EXPECT_EQ(ibm(c.x), c.octets) << c.x;
}

TEST(GribBytes, SignMagnitudeAndAngles) {
    // put_angle24 takes radians and writes thousandths of a degree in 24 bits, with the sign in
    // the top bit: -12.5 degrees gives 0x80 followed by 12500 (0x30D4), and 179.9995 degrees
    // rounds up to 180000.
    uint8_t b[3];
    put_angle24(b, -12.5 * M_PI / 180.0);
    EXPECT_EQ(b[0], 0x80);
    EXPECT_EQ(b[1], 0x30);
    EXPECT_EQ(b[2], 0xD4);
    put_angle24(b, 179.9995 * M_PI / 180.0);
    EXPECT_EQ((b[0] << 16 | b[1] << 8 | b[2]), 180000);
    // sign_magnitude keeps the magnitude in the low bits and sets bit 15 of the 16-bit field for
    // negatives, so -100 is 0x8000 | 0x64 and zero carries no sign.
    EXPECT_EQ(sign_magnitude(-2, 16), 0x8002u);
    EXPECT_EQ(sign_magnitude(2, 16), 0x0002u);
    EXPECT_EQ(sign_magnitude(-100, 16), 0x8064u);
    EXPECT_EQ(sign_magnitude(0, 16), 0u);

    // The big-endian writers share one buffer, each overwriting the leading octets the previous
    // one wrote.
    uint8_t w[4] = {};
    put_u32_be(w, 0x01020304);
    EXPECT_EQ(w[0], 1);
    EXPECT_EQ(w[3], 4);
    put_u24_be(w, 0xAABBCC);
    EXPECT_EQ(w[0], 0xAA);
    EXPECT_EQ(w[2], 0xCC);
    put_u16_be(w, 0x1234);
    EXPECT_EQ(w[0], 0x12);
    EXPECT_EQ(w[1], 0x34);
}

TEST(GribBytes, MsbBitNumbering) {
    // Bit 0 is the most significant bit of octet 0 and bit 15 the least significant of octet 1;
    // any nonzero value sets the bit (7 acts like 1) and zero clears it.
    uint8_t b[2] = {0, 0};
    set_bit_msb(b, 0, 1);
    EXPECT_EQ(b[0], 0x80);
    set_bit_msb(b, 9, 1);
    EXPECT_EQ(b[1], 0x40);
    set_bit_msb(b, 15, 7);
    EXPECT_EQ(b[1], 0x41);
    set_bit_msb(b, 15, 0);
    EXPECT_EQ(b[1], 0x40);
    b[0] = 0xFF;
    clear_bit_msb(b, 7);
    EXPECT_EQ(b[0], 0xFE);
}

// A product header written field by field at its byte offsets.
struct header_spec {
    // Defaults describe a 4 x 3, one-level, 8-bit CAPPI in Mercator with 1 km pixels (pixel sizes
    // are in centimetres), which check_grib_product accepts under table2_conf.
    int product_type = 3;  // CAPPI
    int data_type = 2;     // dBZ
    int projection = 1;    // MERCATOR
    int size_x = 4;
    int size_y = 3;
    int size_z = 1;
    int32_t pixel_cm = 100000;
    int32_t info180 = 0;
    int32_t info184 = 0;
    int16_t span_hours = 0;
    int16_t count = 1;
    int16_t zone = 0;
    // The first field counts seconds of the day, here 43200 for 12:00.
    le::stamp time{12 * 3600, 0x0800, 2004, 6, 1};
    // Written at offset 0; check_grib_product refuses 26, as ProductRefusals shows.
    int16_t id = 27;
};

product_header make_header(const header_spec& s, std::size_t data_bytes) {
    // Offsets the spec does not name stay zero; offset 4 holds the whole file length, 640 header
    // bytes plus the image.
    le::bytes b(640);
    le::put_i16(b, 0, s.id);
    le::put_i16(b, 2, 8);
    le::put_i32(b, 4, static_cast<int32_t>(640 + data_bytes));
    le::put_i16(b, 12, 26);
    le::put_u16(b, 24, static_cast<uint16_t>(s.product_type));
    le::put_stamp(b, 44, s.time);
    le::put_text(b, 74, "UNIT", 12);
    le::put_i32(b, 100, s.pixel_cm);
    le::put_i32(b, 104, s.pixel_cm);
    le::put_i32(b, 112, s.size_x);
    le::put_i32(b, 116, s.size_y);
    le::put_i32(b, 120, s.size_z);
    le::put_u16(b, 142, static_cast<uint16_t>(s.data_type));
    le::put_u8(b, 158, static_cast<uint8_t>(s.projection));
    le::put_i32(b, 180, s.info180);
    le::put_i32(b, 184, s.info184);
    // span_hours at 186 overlaps the upper half of the 32-bit info184 at 184, so it is written
    // only when set and only after info184; writing a zero would cut 1000000 (0x000F4240) down to
    // 0x4240.
    if (s.span_hours != 0) le::put_i16(b, 186, s.span_hours);
    le::put_text(b, 348, std::string("8.08\0\0\0\0", 8), 8);
    le::put_i16(b, 438, s.zone);
    le::put_i32(b, 440, 0x2AAAAAAA);  // 60 degrees north
    le::put_i32(b, 452, 1000);
    le::put_i32(b, 480, 530);
    le::put_i16(b, 502, s.count);
    le::put_i32(b, 572, 0x2AAAAAAA);
    // Builds the product_header from the 640 bytes laid out in little-endian order.
    return le::object_from<product_header>(b);
}

grib_conf table2_conf() {
    grib_conf conf{};
    conf.log.to_terminal = 1;
    // Every kind gets decimal scale 1, binary scale 0, scale 1.0 and its own parameter number 200
    // + k, so PDS octet 9 shows which kind was picked. Logging to the terminal puts messages on
    // stderr, where the tests capture them.
    for (int k = 0; k < GRIB_KIND_COUNT; ++k) conf.entries[k] = grib_param_entry{1, 0, 1.0f, static_cast<uint8_t>(200 + k)};
    conf.centre = 7;
    conf.process = 8;
    conf.subcentre = 9;
    return conf;
}

// Checks a header with a 12-byte image (4 x 3 at one byte each), then returns section 1 as bytes,
// with the bit-map flag as given.
std::vector<uint8_t> pds_of(const header_spec& s, bool bitmap = false) {
    const grib_conf conf = table2_conf();
    grib_params params{};
    EXPECT_EQ(check_grib_product(make_header(s, 12), conf, &params), STATUS_OK);
    grib_block pds{};
    EXPECT_EQ(make_pds(params, conf, bitmap, &pds), STATUS_OK);
    std::vector<uint8_t> bytes = bytes_of_block(pds);
    free_grib_block(&pds);
    return bytes;
}

TEST(GribSections, ProductDefinition) {
    header_spec cappi;
    cappi.info180 = 1549;  // cm
    cappi.time = {13 * 3600 + 45 * 60 + 30, 0x0800, 2000, 2, 29};
    const std::vector<uint8_t> p = pds_of(cappi, true);
    // GRIB1 section 1 reads: length 28, table 3, centre 7, process 8, grid 255, flags 192 (grid
    // and bit map), parameter 200, and level type 103 at 15 (1549 cm rounded to metres). Then
    // comes year of century 100, then month, day, hour and minute with the 30 seconds dropped. It
    // ends with hour units, century 20, subcentre 9 and decimal scale 1.
    const std::vector<uint8_t> expected = {0, 0, 28, 3, 7, 8, 255, 192, 200, 103, 0, 15, 100, 2, 29, 13, 45,
                                           1, 0, 0, 0, 0, 0, 0, 20, 9, 0, 1};
    EXPECT_EQ(p, expected);

    header_spec vil;
    vil.product_type = 10;
    vil.data_type = 2;
    vil.info180 = 0;
    vil.info184 = 1000000;
    const std::vector<uint8_t> v = pds_of(vil);
    // Without a bit map, octet 8 is 128 (grid only). Level type 104 is a layer whose bottom and
    // top come from info180 and info184 in hectometres, so 1000000 cm gives 100. Year 2004 gives
    // year of century 4 and century 21.
    EXPECT_EQ(v[7], 128);
    EXPECT_EQ(v[9], 104);
    EXPECT_EQ(v[10], 0);    // bottom
    EXPECT_EQ(v[11], 100);  // top, hectometres
    EXPECT_EQ(v[12], 4);
    EXPECT_EQ(v[24], 21);
}

TEST(GribSections, AccumulationTimesAndZones) {
    struct Case {
        const char* name;
        int product_type;
        int16_t span;
        int16_t zone;
        le::stamp time;
        std::vector<int> octets13to23;  // yy mm dd hh mi unit P1 P2 TRI N(2)
    };
    // Times move to UTC by adding the zone in minutes. For example, 03:00 with -120 becomes 01:00,
    // and less 6 hours of span gives 19:00 the day before; 22:00 with +300 becomes 03:00 the next
    // day. Accumulations use time range 4 from P1 0 to P2 = span (1 for RAIN1), with N taken from
    // count; the CAPPI leaves N at 0.
    const Case cases[] = {
        // RAIN1 ending 12:00 UTC: from 11:00, 0 to 1 hour.
        {"rain1", 7, 0, 0, {12 * 3600, 0x0800, 2004, 6, 1}, {4, 6, 1, 11, 0, 1, 0, 1, 4, 0, 3}},
        // RAINN of 6 hours ending 03:00 local, zone -120 (UTC 01:00): from 19:00 the day before.
        {"rainn", 8, 6, -120, {3 * 3600, 0, 2004, 1, 1}, {3, 12, 31, 19, 0, 1, 0, 6, 4, 0, 3}},
        // A local CAPPI stamped with daylight time: the zone alone moves it.
        {"local", 3, 0, 300, {22 * 3600, 0x0400, 2004, 3, 28}, {4, 3, 29, 3, 0, 1, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        header_spec s;
        s.product_type = c.product_type;
        // Rain products need the 16-bit data type 37; 2 is dBZ.
        s.data_type = c.product_type == 3 ? 2 : 37;
        s.span_hours = c.span;
        s.zone = c.zone;
        s.time = c.time;
        s.count = 3;
        const std::vector<uint8_t> p = pds_of(s);
        ASSERT_EQ(p.size(), 28u);
        // Octets 13 to 23 sit at indices 12 to 22.
        const std::vector<int> got(p.begin() + 12, p.begin() + 23);
        EXPECT_EQ(got, c.octets13to23) << c.name;
    }
}

TEST(GribSections, ProductRefusals) {
    struct Case {
        const char* name;
        header_spec spec;
        bool drop_dbz;
        std::string line;
    };
    header_spec bad_id;
    bad_id.id = 26;
    header_spec ppi;
    ppi.product_type = 1;
    header_spec ndop;
    ndop.product_type = 26;
    header_spec vil_type;
    vil_type.product_type = 10;
    vil_type.data_type = 33;
    header_spec aed;
    aed.projection = 0;
    header_spec three_d;
    three_d.size_z = 2;
    const Case cases[] = {
        {"id", bad_id, false, "File header contains invalid ID.\n"},
        {"ppi", ppi, false, "Product type PPI (1) not supported.\n"},
        {"ndop", ndop, false, "Product type NDOP (26) not supported.\n"},
        {"vil data", vil_type, false, "Data type VIL is not supported.\n"},
        {"no table2", header_spec{}, true, "Data type dBZ is not supported.\n"},
        {"aed", aed, false, "Projection type Azimuthal Eqdist (0) not supported.\n"},
        {"3d", three_d, false, "3D products not supported\n"},
    };
    for (const Case& c : cases) {
        grib_conf conf = table2_conf();
        // A zero TABLE2 parameter counts as no entry, which is how the "no table2" case refuses
        // dBZ. Every case expects the same status and exactly one stderr line.
        if (c.drop_dbz) conf.entries[GRIB_DBZ].parameter = 0;
        grib_params params{};
        testing::internal::CaptureStderr();
        EXPECT_EQ(check_grib_product(make_header(c.spec, 12), conf, &params), 0x6B000F) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.name;
    }
}

TEST(GribSections, ImageSizeCheck) {
    const grib_conf conf = table2_conf();
    struct Case {
        int x, y, data_type;
        std::size_t data_bytes;
        bool ok;
    };
    // data_bytes must equal x * y times one byte for dBZ (2) or two for rainfall (37), and sizes
    // of zero or less fail. 65536 x 65536 x 2 = 2^33 wraps to 0 in 32 bits, so that case must
    // still be refused for 100 bytes. Every refusal logs and every pass is silent.
    const Case cases[] = {
        {4, 3, 2, 12, true},  {4, 3, 2, 11, false}, {4, 3, 37, 24, true}, {4, 3, 37, 23, false},
        {0, 3, 2, 12, false}, {4, -1, 2, 12, false},
        {65536, 65536, 37, 100, false},  // x * y * 2 overflows 32 bits
    };
    for (const Case& c : cases) {
        header_spec s;
        s.size_x = c.x;
        s.size_y = c.y;
        s.data_type = c.data_type;
        testing::internal::CaptureStderr();
        const status_code st = check_grib_image_size(make_header(s, c.data_bytes), conf);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(st == STATUS_OK, c.ok) << c.x << "x" << c.y << " " << c.data_bytes;
        EXPECT_EQ(log.empty(), c.ok) << log;
    }
}

// Sections 3 and 4 of a small image.
struct packed_sections {
    status_code status;
    std::vector<uint8_t> bms;
    std::vector<uint8_t> bds;
    std::string log;
};

// The header of the description followed by the image.
std::vector<uint8_t> product_of(const header_spec& s, const std::vector<uint8_t>& data) {
    // The header fills the first 640 bytes and the image follows at offset 640, where make_bms_bds
    // reads it.
    std::vector<uint8_t> product(640 + data.size());
    const product_header h = make_header(s, data.size());
    std::memcpy(product.data(), &h, 640);
    std::memcpy(product.data() + 640, data.data(), data.size());
    return product;
}

packed_sections pack(const header_spec& s, const std::vector<uint8_t>& data, grib_param_entry entry) {
    grib_conf conf = table2_conf();
    // The same entry serves 8-bit dBZ and 16-bit rainfall, so one helper covers both pixel widths.
    conf.entries[GRIB_DBZ] = entry;
    conf.entries[GRIB_RAINACC] = entry;
    const std::vector<uint8_t> product = product_of(s, data);
    grib_params params{};
    // params come from the header alone; make_bms_bds then reads the pixels from the full product.
    EXPECT_EQ(check_grib_product(make_header(s, data.size()), conf, &params), STATUS_OK);
    grib_block bms{}, bds{};
    testing::internal::CaptureStderr();
    packed_sections out{};
    out.status = make_bms_bds(product.data(), params, conf, &bms, &bds);
    out.log = testing::internal::GetCapturedStderr();
    // Blocks are copied out before they are freed; a refused product leaves them empty, as
    // BitCountEdges checks.
    out.bms = bytes_of_block(bms);
    out.bds = bytes_of_block(bds);
    free_grib_block(&bms);
    free_grib_block(&bds);
    return out;
}

TEST(GribSections, BitMapAndPacking) {
    header_spec s;  // 4 x 3 dBZ: value = code / 2 - 32, scaled by 10
    // 255 is missing, 0 is no echo, and other codes map by code / 2 - 32, so 64 is 0 dBZ and 80 is
    // 8 dBZ.
    const std::vector<uint8_t> data = {64, 66, 255, 70, 0, 64, 255, 255, 80, 64, 64, 64};
    const packed_sections p = pack(s, data, grib_param_entry{1, 2, 1.0f, 1});
    ASSERT_EQ(p.status, STATUS_OK);
    // 12 pixels: two octets of map, already even: length 8, 4 unused bits
    // that stay 1; missing pixels 2, 6, 7.
    EXPECT_EQ(p.bms, (std::vector<uint8_t>{0, 0, 8, 4, 0, 0, 0xDC, 0xFF}));
    // Values 0, 10, 30, 80 (x10), step 4: b = floor(log2(80/4 + 1)) + 1 = 5.
    // 9 present values x 5 bits + 88 = 133 bits, 18 octets, 11 unused.
    ASSERT_EQ(p.bds.size(), 18u);
    EXPECT_EQ(p.bds[2], 18);
    EXPECT_EQ(p.bds[3], 11);
    // Octet 4 carries only the 11 unused bits; octets 5-6 hold E in sign-magnitude, octets 7-10
    // the IBM reference value, and octet 11 the bit count.
    EXPECT_EQ(p.bds[4], 0x00);
    EXPECT_EQ(p.bds[5], 0x02);  // E = 2
    EXPECT_EQ(std::vector<uint8_t>(p.bds.begin() + 6, p.bds.begin() + 10), ibm(0.0));
    EXPECT_EQ(p.bds[10], 5);
    // Codes 64 66 70 0 64 80 64 64 64 -> steps 0 2 7 mark(31) 0 20 0 0 0.
    const uint32_t words[] = {0, 2, 7, 31, 0, 20, 0, 0, 0};
    // Each step is floor(value / 4): 66 is 1 dBZ, 10 after scaling, which gives 2. The no-echo
    // code 0 packs as 31, the all-ones 5-bit word. The loop puts bit b of value i at stream bit 5i
    // + b, most significant first, in the 7 octets after the 11-octet header.
    std::vector<uint8_t> packed(7, 0);
    for (std::size_t i = 0; i < 9; ++i) {
        for (int bit = 0; bit < 5; ++bit) {
            if ((words[i] >> (4 - bit)) & 1) {
                const std::size_t n = i * 5 + static_cast<std::size_t>(bit);
                packed[n / 8] |= static_cast<uint8_t>(0x80 >> (n % 8));
            }
        }
    }
    EXPECT_EQ(std::vector<uint8_t>(p.bds.begin() + 11, p.bds.end()), packed);
    // Minimum and maximum are logged in the scaled values, here 0 and 80.
    EXPECT_EQ(p.log, "BDS contains 9 values, 5 bits each, Minimum:  0.00, Maximum: 80.00\n");
}

// A message whose values run over several of the pieces section 4 is
// written in: 120000 8-bit dBZ pixels at 10 bits each, written to a file and
// compared with the test's own packing.
TEST(GribSections, LargeImageWrittenInPieces) {
    header_spec s;
    s.size_x = 400;
    s.size_y = 300;
    std::vector<uint8_t> data(static_cast<std::size_t>(s.size_x) * s.size_y);
    // A fixed linear congruential sequence gives the same image on every run: about 1.5% missing
    // (255), 1.5% no echo (0), and the rest codes 64 to 254.
    uint32_t seed = 12345;
    for (uint8_t& code : data) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t r = (seed >> 8) % 200;
        code = r < 3 ? 255 : r < 6 ? 0 : static_cast<uint8_t>(64 + r % 191);  // missing, no echo, 64..254
    }
    // Pinning codes 64 and 254 fixes the span. 254 is 95 dBZ, or 950 steps at x10, which needs 10
    // bits and leaves the all-ones word 1023 for no echo.
    data[0] = 64;
    data[1] = 254;
    grib_conf conf = table2_conf();
    conf.entries[GRIB_DBZ] = grib_param_entry{1, 0, 1.0f, 1};  // x 10, step 1: code c packs 5 (c - 64)
    const std::vector<uint8_t> product = product_of(s, data);
    grib_params params{};
    ASSERT_EQ(check_grib_product(make_header(s, data.size()), conf, &params), STATUS_OK);

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    testing::internal::CaptureStderr();
    const status_code st = write_grib_message(product.data(), params, conf, file);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(st, STATUS_OK);
    // After the write the file position is at the end, so ftell gives the message length.
    std::vector<uint8_t> message(static_cast<std::size_t>(std::ftell(file)));
    std::rewind(file);
    ASSERT_EQ(std::fread(message.data(), 1, message.size(), file), message.size());
    std::fclose(file);

    // 10-bit words, most significant bit first, then zeros to an even length.
    std::vector<uint8_t> values;
    uint64_t bits = 0;
    int pending = 0;
    for (uint8_t code : data) {
        if (code == 255) continue;
        // (c / 2 - 32) * 10 equals 5 (c - 64); no echo packs as 1023.
        const uint32_t word = code == 0 ? 1023 : 5u * (code - 64u);
        bits = bits << 10 | word;
        pending += 10;
        // Whole octets leave as soon as 8 bits are pending; the final partial octet is shifted
        // left so its spare bits are zero.
        while (pending >= 8) {
            pending -= 8;
            values.push_back(static_cast<uint8_t>(bits >> pending));
        }
    }
    if (pending > 0) values.push_back(static_cast<uint8_t>(bits << (8 - pending)));
    // Section 4 has an 11-octet header, so one zero octet is added when needed to make the section
    // length even.
    if ((11 + values.size()) % 2 != 0) values.push_back(0);
    // Ensures the packed data really exceeds 131072 octets.
    ASSERT_GT(values.size(), 2u * 65536u);

    const std::size_t total = message.size();
    // Octets 5 to 7 of section 0 hold the total length.
    EXPECT_EQ((message[4] << 16) | (message[5] << 8) | message[6], static_cast<int>(total));
    EXPECT_EQ(std::string(message.end() - 4, message.end()), "7777");
    // Section 4 is found from the end: before the 4-octet end marker lie its data and, before
    // that, its 11-octet header.
    const std::size_t bds_at = total - 4 - 11 - values.size();
    EXPECT_EQ((message[bds_at] << 16) | (message[bds_at + 1] << 8) | message[bds_at + 2],
              static_cast<int>(11 + values.size()));
    // Octet 11 of section 4 is the bit count, 10 here.
    EXPECT_EQ(message[bds_at + 10], 10);
    EXPECT_EQ(std::vector<uint8_t>(message.begin() + static_cast<std::ptrdiff_t>(bds_at + 11), message.end() - 4),
              values);
}

TEST(GribSections, BitCountEdges) {
    header_spec s;
    s.data_type = 37;  // 16-bit rainfall
    s.product_type = 7;
    // All equal: one bit, no bit map.
    std::vector<uint8_t> same;
    for (int i = 0; i < 12; ++i) {
        // Each pixel holds the little-endian code 0x3039.
        same.push_back(0x39);
        same.push_back(0x30);
    }
    const packed_sections equal = pack(s, same, grib_param_entry{0, 0, 1.0f, 61});
    ASSERT_EQ(equal.status, STATUS_OK);
    EXPECT_TRUE(equal.bms.empty());
    EXPECT_EQ(equal.bds[10], 1);
    EXPECT_EQ(equal.bds.size(), 14u);  // 12 + 88 bits in 7 words

    // A span of 2^31 steps: beyond 30 bits.
    std::vector<uint8_t> wide = same;
    wide[0] = 0x01;
    wide[1] = 0x00;
    wide[2] = 0xFE;
    wide[3] = 0xFF;  // 0xFFFE: 134 million mm
    // Decimal scale 3 with binary scale -5 stretches the span from code 0x0001 to 0xFFFE beyond 30
    // bits. The product is refused, and the log names the scale factors and a bit count of 32.
    const packed_sections over = pack(s, wide, grib_param_entry{3, -5, 1.0f, 61});
    EXPECT_EQ(over.status, 0x6B000F);
    EXPECT_TRUE(over.bds.empty());
    EXPECT_EQ(over.log.rfind("DATA SCALING ERROR: DSF:3, BSF:-5, Min:", 0), 0u) << over.log;
    EXPECT_NE(over.log.find(", Bits:32\n"), std::string::npos) << over.log;
}

}  // namespace
