// The ASTERIX records and blocks byte for byte, the runs of a row, block
// splitting, and the configuration lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "asterix_conf.h"
#include "asterix_records.h"
#include "support/asterix_decode.h"

namespace {

using bytes = std::vector<uint8_t>;

// A block writer whose output is kept in memory.
struct block_sink {
    // max_block_size is set before the block is opened; data and size are valid only after a
    // flush, which written() does before copying. The destructor closes the block before the
    // stream it writes to, then frees the buffer open_memstream allocated.
    asterix_conf conf{};
    asterix_block block{};
    char* data = nullptr;
    std::size_t size = 0;
    FILE* out = nullptr;
    explicit block_sink(int32_t max_size = ASTERIX_DEFAULT_BLOCK_SIZE) {
        conf.max_block_size = max_size;
        out = open_memstream(&data, &size);
        EXPECT_TRUE(open_asterix_block(&block, &conf, out));
    }
    ~block_sink() {
        close_asterix_block(&block);
        std::fclose(out);
        std::free(data);
    }
    bytes written() {
        std::fflush(out);
        return bytes(data, data + size);
    }
};

// SAC 17 and SIC 42 appear as the bytes 17, 42 in every record the tests expect.
asterix_site kSite{17, 42, "*"};

// millis is ORed with YMDS_UTC, so it must stay below that flag's bits.
asterix_state state_at(uint32_t seconds, uint16_t millis, int f = 6, int rx = 0, int ry = 0) {
    asterix_state s{};
    s.picture_time.isec = seconds;
    s.picture_time.imills = static_cast<uint16_t>(millis | YMDS_UTC);
    s.scale_f = f;
    s.radar_x = rx;
    s.radar_y = ry;
    s.site = &kSite;
    return s;
}

TEST(AsterixRecords, StartAndEndOfPictureBytes) {
    struct row {
        uint32_t seconds;
        uint16_t millis;
        int f;
        bytes sop;
    };
    // Time is in 1/128 s and truncated: 1 s plus 7 ms is 128 = 00 00 80 and 1 s plus 8 ms is 129 =
    // 00 00 81. The scale f takes the top five bits of its byte: 6 gives 0x30, -3 gives 0xE8, -16
    // gives 0x80 and 15 gives 0x78.
    const row rows[] = {
        // 12:00:00.500: 43200 * 128 + 64 = 5529664
        {43200, 500, 6, {0xC1, 0xC0, 17, 42, 0xFE, 0x54, 0x60, 0x40, 0x30, 0, 0}},
        {0, 0, 0, {0xC1, 0xC0, 17, 42, 0xFE, 0, 0, 0, 0x00, 0, 0}},
        // 23:59:59.999: 86399 * 128 + 127; f = -3 is 11101 in the top five bits
        {86399, 999, -3, {0xC1, 0xC0, 17, 42, 0xFE, 0xA8, 0xBF, 0xFF, 0xE8, 0, 0}},
        {1, 7, -16, {0xC1, 0xC0, 17, 42, 0xFE, 0x00, 0x00, 0x80, 0x80, 0, 0}},
        {1, 8, 15, {0xC1, 0xC0, 17, 42, 0xFE, 0x00, 0x00, 0x81, 0x78, 0, 0}},
    };
    for (const row& r : rows) {
        block_sink sink;
        const asterix_state s = state_at(r.seconds, r.millis, r.f);
        // Set directly so the end-of-picture record carries 300, the 0x01 0x2C at its end.
        sink.block.vectors = 300;
        ASSERT_TRUE(status_ok(make_sop_record(s, &sink.block)));
        ASSERT_TRUE(status_ok(make_eop_record(s, &sink.block)));
        ASSERT_TRUE(status_ok(write_data_block(&sink.block)));
        // Block header 8 with a big-endian length of 3 + 11 + 10 = 24; the end record repeats the
        // start record's three time bytes.
        bytes expected = {8, 0, 3 + 11 + 10};
        expected.insert(expected.end(), r.sop.begin(), r.sop.end());
        const bytes eop = {0xC1, 0x90, 17, 42, 0xFF, r.sop[5], r.sop[6], r.sop[7], 0x01, 0x2C};
        expected.insert(expected.end(), eop.begin(), eop.end());
        EXPECT_EQ(sink.written(), expected) << r.seconds << "." << r.millis;
    }
}

TEST(AsterixRecords, VectorRecordOfEachIntensity) {
    const asterix_state s = state_at(0, 0);
    for (int k = 0; k < ASTERIX_INTENSITIES; ++k) {
        block_sink sink;
        vector_record record;
        init_vector_record(&record, k, s);
        append_vector(-128, 127, 255, &record);
        append_vector(5, -1, 1, &record);
        ASSERT_TRUE(status_ok(flush_vector_record(&record, &sink.block)));
        // Flushing empties the record and adds its 2 vectors to the block's count.
        EXPECT_EQ(record.count, 0);
        EXPECT_EQ(sink.block.vectors, 2);
        ASSERT_TRUE(status_ok(write_data_block(&sink.block)));
        // Six record bytes, with intensity k in the high nibble of k * 16 + 8, then count 2 and
        // each vector as x, y, length, so -128 is 0x80 and -1 is 0xFF.
        const bytes expected = {8, 0, 15, 0xF0, 17, 42, 2, static_cast<uint8_t>(k * 16 + 8), 2,
                                0x80, 0x7F, 0xFF, 0x05, 0xFF, 0x01};
        EXPECT_EQ(sink.written(), expected) << "intensity " << k;
    }
}

TEST(AsterixRecords, ColourIndicesAboveSevenSaturate) {
    // Colours 8 and up, 255 included, map to intensity 7.
    const int expected[16] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    for (int c = 0; c < 16; ++c) EXPECT_EQ(asterix_intensity(static_cast<uint8_t>(c)), expected[c]) << c;
    EXPECT_EQ(asterix_intensity(255), 7);
}

// Rows of colour bytes through extract_row_runs and the final flush, as
// write_vector_records does it, decoded again.
asterix8::picture runs_of(const std::vector<bytes>& rows, int rx, int ry, int32_t max_block = ASTERIX_DEFAULT_BLOCK_SIZE) {
    // Rows go in from the last to the first, then each intensity's record is flushed in order 0 to
    // 7, with start and end records around them, so records[0] is the start and the last record
    // the end.
    block_sink sink(max_block);
    const asterix_state s = state_at(0, 0, 6, rx, ry);
    vector_record records[ASTERIX_INTENSITIES];
    for (int k = 0; k < ASTERIX_INTENSITIES; ++k) init_vector_record(&records[k], k, s);
    EXPECT_TRUE(status_ok(make_sop_record(s, &sink.block)));
    for (int r = static_cast<int>(rows.size()) - 1; r >= 0; --r) {
        EXPECT_TRUE(status_ok(extract_row_runs(r, rows[r].data(), static_cast<int>(rows[r].size()), records, s,
                                               &sink.block)));
    }
    for (vector_record& record : records) EXPECT_TRUE(status_ok(flush_vector_record(&record, &sink.block)));
    EXPECT_TRUE(status_ok(make_eop_record(s, &sink.block)));
    EXPECT_TRUE(status_ok(write_data_block(&sink.block)));
    return asterix8::decode(sink.written());
}

TEST(AsterixRuns, RowOfOneIntensityIsOneVector) {
    // x and y are the run's start less the radar position: column 0 with rx 70 gives -70, row 0
    // with ry 3 gives -3.
    const asterix8::picture p = runs_of({bytes(200, 5)}, 70, 3);
    ASSERT_EQ(p.records.size(), 3u);
    EXPECT_EQ(p.records[1].intensity, 5);
    ASSERT_EQ(p.records[1].vectors.size(), 1u);
    EXPECT_EQ(p.records[1].vectors[0].x, -70);
    EXPECT_EQ(p.records[1].vectors[0].y, -3);
    EXPECT_EQ(p.records[1].vectors[0].length, 200);
    EXPECT_EQ(p.records[2].total, 1);
}

TEST(AsterixRuns, RunsOfEveryIntensityIncludingZeroAndSaturated) {
    // colours 0, 3, 9, 14 (the last two both intensity 7, so one run)
    const bytes row = {0, 0, 3, 9, 14, 14, 0};
    // With rx 2, zero runs start at -2 (length 2) and 4 (length 1); colour 3 at 0; colours 9, 14,
    // 14 merge into one intensity-7 run at 1 of length 3. Intensity 0 runs are kept.
    const asterix8::picture p = runs_of({row}, 2, 0);
    std::vector<std::vector<int>> got;  // intensity, x, length
    for (const auto& r : p.records) {
        for (const auto& v : r.vectors) got.push_back({r.intensity, v.x, v.length});
    }
    const std::vector<std::vector<int>> expected = {{0, -2, 2}, {0, 4, 1}, {3, 0, 1}, {7, 1, 3}};
    EXPECT_EQ(got, expected);
}

TEST(AsterixRuns, FullRecordsAreFlushedAtOnce) {
    // 300 runs of intensity 3 (and 300 of intensity 1 between them) in three rows.
    std::vector<bytes> rows(3, bytes(200));
    for (auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = i % 2 == 0 ? 3 : 1;
    }
    // Intensity 3 leads each row, so it reaches 255 vectors first and is flushed at once, then
    // intensity 1; the final flush sends the 45 left of each, in intensity order.
    const asterix8::picture p = runs_of(rows, 100, 1);
    std::vector<std::pair<int, std::size_t>> records;  // intensity, vectors
    for (const auto& r : p.records) {
        if (r.message_type == 2) records.emplace_back(r.intensity, r.vectors.size());
    }
    const std::vector<std::pair<int, std::size_t>> expected = {{3, 255}, {1, 255}, {1, 45}, {3, 45}};
    EXPECT_EQ(records, expected);
    // 6 record bytes plus 255 vectors of 3 bytes = 771.
    EXPECT_EQ(p.records[1].length, 771u);
    // The end record counts all 600 vectors.
    EXPECT_EQ(p.records.back().total, 600);
    // The top row goes out first: the first vector is of row 2.
    EXPECT_EQ(p.records[1].vectors[0].y, 1);
}

TEST(AsterixBlocks, SmallestBlockHoldsOneFullRecordEach) {
    // Colours cycle through 0 to 3 and shift by one per row, so every pixel is its own run: 6 *
    // 250 = 1500 vectors.
    std::vector<bytes> rows(6, bytes(250));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t i = 0; i < rows[r].size(); ++i) rows[r][i] = static_cast<uint8_t>((i + r) % 4);
    }
    const asterix8::picture p = runs_of(rows, 125, 3, ASTERIX_MIN_BLOCK_SIZE);
    int total = 0;
    std::vector<int> records_in_block(p.blocks.size());
    for (const auto& r : p.records) {
        total += static_cast<int>(r.vectors.size());
        ++records_in_block[r.block];
    }
    // No block goes over 780 bytes, the smallest block size the configuration accepts.
    for (const auto& b : p.blocks) EXPECT_LE(b.size(), 780u);
    for (const auto& r : p.records) {
        if (r.vectors.size() == 255) {
            EXPECT_EQ(records_in_block[r.block], 1) << "block " << r.block;
            // A full record takes a block alone: 3 header bytes plus 771 = 774.
            EXPECT_EQ(p.blocks[r.block].size(), 774u);
        }
    }
    EXPECT_EQ(total, 6 * 250);
    EXPECT_EQ(p.records.back().total, total);
    EXPECT_GT(p.blocks.size(), 6u);
}

TEST(AsterixBlocks, RecordLargerThanTheBlockIsRefused) {
    block_sink sink(100);
    bytes record(98, 0);
    // 3 header bytes plus 97 fill a 100-byte block exactly, while 98 do not fit.
    EXPECT_TRUE(status_ok(add_record(record.data(), 97, &sink.block)));
    EXPECT_FALSE(status_ok(add_record(record.data(), 98, &sink.block)));
}

// One configuration line through the parser, from the defaults.
struct conf_case {
    std::vector<std::string> tokens;
    bool accepted;
};

// Copies the tokens so argv can point at writable characters.
bool parse_line(asterix_conf* conf, const std::vector<std::string>& tokens) {
    std::vector<std::string> copies = tokens;
    std::vector<char*> argv;
    for (auto& t : copies) argv.push_back(t.data());
    return parse_asterix_conf_line(static_cast<int>(argv.size()), argv.data(), conf);
}

TEST(AsterixConf, Lines) {
    // SAC and SIC must be 0 to 255 and a pattern must follow; MAX_BLOCK_SIZE must be 780 to 65535;
    // LOG takes BOTH, FILE, TERM or NONE; APPEND_TO_LOG and VERBOSE take nothing; a leading '#'
    // makes the line a comment.
    const conf_case cases[] = {
        {{"SITE", "0", "255", "ABC*"}, true},
        {{"SITE", "255", "0", "X"}, true},
        {{"SITE", "256", "0", "X"}, false},
        {{"SITE", "-1", "0", "X"}, false},
        {{"SITE", "1", "256", "X"}, false},
        {{"SITE", "x1", "2", "X"}, false},
        {{"SITE", "1", "2"}, false},
        {{"MAX_BLOCK_SIZE", "780"}, true},
        {{"MAX_BLOCK_SIZE", "779"}, false},
        {{"MAX_BLOCK_SIZE", "65535"}, true},
        {{"MAX_BLOCK_SIZE", "65536"}, false},
        {{"MAX_BLOCK_SIZE"}, false},
        {{"LOG", "BOTH"}, true},
        {{"LOG", "FILE"}, true},
        {{"LOG", "TERM"}, true},
        {{"LOG", "NONE"}, true},
        {{"LOG", "SOMETIMES"}, false},
        {{"LOG"}, false},
        {{"APPEND_TO_LOG"}, true},
        {{"VERBOSE"}, true},
        {{"#SITE", "x"}, true},
        {{"SITES", "1", "2", "X"}, false},
    };
    for (const conf_case& c : cases) {
        // Each case parses into fresh defaults, so earlier cases leave no state behind.
        asterix_conf conf{};
        conf.max_block_size = ASTERIX_DEFAULT_BLOCK_SIZE;
        EXPECT_EQ(parse_line(&conf, c.tokens), c.accepted) << c.tokens[0] << " " << (c.tokens.size() > 1 ? c.tokens[1] : "");
    }

    asterix_conf conf{};
    ASSERT_TRUE(parse_line(&conf, {"SITE", "7", "9", "A_VERY_LONG_SITE_PATTERN"}));
    // The pattern is kept to its first 16 characters.
    EXPECT_STREQ(conf.sites[0].pattern, "A_VERY_LONG_SITE");
    EXPECT_EQ(conf.sites[0].sac, 7);
    EXPECT_EQ(conf.sites[0].sic, 9);
    ASSERT_TRUE(parse_line(&conf, {"MAX_BLOCK_SIZE", "780"}));
    EXPECT_EQ(conf.max_block_size, 780);
    ASSERT_TRUE(parse_line(&conf, {"LOG", "BOTH"}));
    EXPECT_EQ(conf.log.to_file, 1);
    EXPECT_EQ(conf.log.to_terminal, 1);
    ASSERT_TRUE(parse_line(&conf, {"LOG", "NONE"}));
    // NONE clears both the file and the terminal flag.
    EXPECT_EQ(conf.log.to_file + conf.log.to_terminal, 0);
    // One site is already stored, so this fills the table to ASTERIX_MAX_SITES; the next SITE line
    // is refused and the count stays there.
    for (int i = 1; i < ASTERIX_MAX_SITES; ++i) ASSERT_TRUE(parse_line(&conf, {"SITE", "1", "1", "S"}));
    EXPECT_FALSE(parse_line(&conf, {"SITE", "1", "1", "TWENTYFIRST"}));
    EXPECT_EQ(conf.site_count, ASTERIX_MAX_SITES);
}

}  // namespace
