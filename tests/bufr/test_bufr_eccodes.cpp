// Our sections 3 and 4, wrapped into a message, decoded by ecCodes'
// bufr_dump with an overlay made from the shipped descr.txt.
#include "bufr/bufr.h"
#include "bufr/rlenc.h"
#include "support/bufr_message.h"
#include "support/bufr_rows.h"
#include "support/run_command.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Fixture that loads the shipped descriptor table and builds an ecCodes overlay from it in a
// temporary directory, so bufr_dump can decode the local descriptors as well as the standard ones.
class Eccodes : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/bufreccXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // NIMB_SOURCE_DIR is a macro naming the source tree, so the test reads the same descr.txt
        // the programs ship.
        descr_ = std::string(NIMB_SOURCE_DIR) + "/config/descr.txt";
        ASSERT_EQ(read_descriptor_table(descr_.c_str()), 1);
        ASSERT_TRUE(make_eccodes_overlay(descr_, dir_ + "/overlay"));
    }
    void TearDown() override {
        // The tables loaded in SetUp are freed here. rm -rf is used because the overlay under dir_
        // is a directory tree that unlink and rmdir alone would not remove.
        free_bufr_tables();
        std::string ignored;
        run_command("rm -rf '" + dir_ + "'", &ignored);
    }
    // Encodes and wraps; returns the message path.
    std::string write_message(const std::vector<bufr_descriptor>& list, const std::vector<double>& values,
                              std::vector<uint8_t>* section4 = nullptr) {
        uint8_t* s3 = nullptr;
        uint8_t* s4 = nullptr;
        int32_t l3 = 0, l4 = 0;
        // The encoder allocates both sections and reports their lengths; note that the section 4
        // outputs come before the section 3 outputs in the argument order. A result of 1 means
        // success.
        EXPECT_EQ(bufr_encode_data_sections(list.data(), static_cast<int32_t>(list.size()), values.data(),
                                            static_cast<int32_t>(values.size()), &s4, &s3, &l4, &l3),
                  1);
        const std::vector<uint8_t> v3(s3, s3 + l3), v4(s4, s4 + l4);
        // The buffers are released with std::free once copied, so the encoder's allocations must
        // come from malloc.
        std::free(s3);
        std::free(s4);
        if (section4 != nullptr) *section4 = v4;
        const std::vector<uint8_t> message = wrap_bufr_message(v3, v4);
        const std::string path = dir_ + "/message.bufr";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(message.data()),
                                                    static_cast<std::streamsize>(message.size()));
        return path;
    }
    std::string dump(const std::string& path, const std::string& options = "-jf") {
        std::string output;
        // eccodes_overlay_env gives a prefix that makes bufr_dump use the overlay. stderr is
        // merged into output so any decoder complaint appears both in the failure message and in
        // what is parsed.
        const int status = run_command(eccodes_overlay_env(dir_ + "/overlay") + "bufr_dump " + options + " '" + path + "' 2>&1", &output);
        EXPECT_EQ(status, 0) << output;
        return output;
    }
    std::string dir_;
    std::string descr_;
};

// VAL_TO_ARRAY first appends the row count. Each rlenc_compress_line call then appends one row's
// code, growing image and count. The finished array is copied onto the end of values and then
// freed.
void append_image(const std::vector<std::vector<uint8_t>>& rows, std::vector<double>* values) {
    varfl* image = nullptr;
    int32_t count = 0;
    ASSERT_EQ(VAL_TO_ARRAY(&image, static_cast<varfl>(rows.size()), &count), 1);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(rlenc_compress_line(static_cast<int32_t>(r), rows[r].data(), static_cast<int32_t>(rows[r].size()),
                                      &image, &count),
                  1);
    }
    values->insert(values->end(), image, image + count);
    std::free(image);
}

TEST_F(Eccodes, DecodesOurListAndImage) {
    const std::vector<bufr_descriptor> list = {
        {3, 1, 1},   {3, 1, 11}, {3, 1, 12}, {3, 13, 9},  {3, 13, 10}, {3, 21, 8},
        {2, 1, 131}, {0, 7, 1},  {2, 1, 0},  {2, 2, 129}, {0, 2, 135}, {2, 2, 0},
        {2, 4, 8},   {0, 30, 21}, {0, 30, 22}, {2, 4, 0}, {3, 21, 192}, {0, 33, 3}};
    // 63 dBZ is code 127 of 7 bits, all ones: ecCodes shows it missing.
    std::vector<double> values = {6, 240, 2004, 3,   7,   5,     9,   10, 2, 20,  63, -0.1,
                                  2, 1.5, 409.3, 6,   200, 1.6,   123, 0.512, 5, 480, 6, 480};
    // image_at is the index where the image numbers start, here 24, so the dumped values can be
    // decoded as rows from that point.
    const std::size_t image_at = values.size();
    // Every row but the last ends in a single pixel (ecCodes 2.28 drops the
    // row after one that ends in a run); the others hold runs of 255,
    // parcels without runs and parcels without single pixels.
    std::vector<std::vector<uint8_t>> rows = {{5, 5, 5, 7}, {1, 2, 3, 3, 3, 4}, std::vector<uint8_t>(300, 6)};
    // Row 2 becomes 300 sixes followed by a single 1. It codes a run longer than 255 and still
    // ends in a single pixel.
    rows[2].push_back(1);
    // 300 single pixels continue in a second parcel.
    std::vector<uint8_t> singles;
    // Alternating 0 and 1 leaves no two neighbours equal, so this row has no runs at all.
    for (int i = 0; i < 300; ++i) singles.push_back(static_cast<uint8_t>(i % 2));
    rows.push_back(singles);
    rows.push_back({9, 9, 9, 9});
    append_image(rows, &values);
    // The value for 0 33 3, which follows the image in the list.
    values.push_back(1);

    const auto dumped = bufr_dump_values(dump(write_message(list, values)));
    // bufr_dump must report one value per coded number for the indexes below to line up.
    ASSERT_EQ(dumped.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Index 10 holds the 63 dBZ value.
        if (i == 10) {
            EXPECT_TRUE(std::isnan(dumped[i].second)) << "63 dBZ shows as missing";
            continue;
        }
        EXPECT_NEAR(dumped[i].second, values[i], 1e-9) << i << " " << dumped[i].first;
    }
    // With the 2 4 8 operator in force, value 20 is reported as the associated field and value 21
    // under the key of 0 30 21.
    EXPECT_EQ(dumped[20].first, "associatedField");
    EXPECT_EQ(dumped[21].first, "e030021");
    std::vector<double> seen;
    for (const auto& p : dumped) seen.push_back(p.second);
    image_rows decoded;
    std::size_t used = 0;
    // The rows are decoded from ecCodes' numbers, not from ours, which shows that the decoder
    // reads the row code the same way.
    ASSERT_TRUE(decode_rows_from_values(seen, image_at, &decoded, &used));
    EXPECT_EQ(decoded, rows);
    EXPECT_EQ(dumped.back().first, "e033003");
}

TEST_F(Eccodes, ImageBitsDecodeIndependently) {
    // Rows that end in runs, checked by the test's own decoder of the bits.
    std::vector<std::vector<uint8_t>> rows = {{7, 5, 5, 5}, {5, 5, 5, 7}, std::vector<uint8_t>(256, 3), {}, {15}};
    std::vector<uint8_t> noisy;
    // Mostly alternating pixels, but every 16th pixel becomes 1 and joins its two odd neighbours
    // into a run of three 1s.
    for (int i = 0; i < 300; ++i) noisy.push_back(static_cast<uint8_t>(i % 16 == 0 ? 1 : i % 2));
    rows.push_back(noisy);
    std::vector<double> values;
    append_image(rows, &values);
    values.push_back(2);
    std::vector<uint8_t> section4;
    // A minimal list: the image sequence followed by the 0 33 3 quality value 2.
    const std::string path = write_message({{3, 21, 192}, {0, 33, 3}}, values, &section4);
    image_rows decoded;
    std::size_t end_bit = 0;
    // Decoding starts 32 bits into section 4, after its length and reserved byte. end_bit receives
    // the first bit after the image.
    ASSERT_TRUE(decode_rows_from_bits(section4, 32, row_bit_widths{}, &decoded, &end_bit));
    EXPECT_EQ(decoded, rows);
    // Reads the three bits at end_bit. The two bytes containing it are joined, then shifted so
    // that those bits end lowest. For example, with end_bit % 8 == 0 the shift is 13, which keeps
    // the top three bits of the first byte.
    const unsigned quality = ((section4[end_bit / 8] << 8 | section4[end_bit / 8 + 1]) >> (13 - end_bit % 8)) & 7u;
    EXPECT_EQ(quality, 2u);
    // ecCodes reads the message through without an error.
    dump(path);
}

}  // namespace
