// Universal Format records: word order, text words, positions, years and
// framing, checked against records laid out by the independent builder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/uf_builder.h"
#include "product/uf_records.h"

namespace {

// UF text words are fixed width with no terminator, so exactly n bytes are taken.
std::string text(const char* field, std::size_t n) { return std::string(field, n); }

// Two fields: CZ with a MISSING gate, and VR with the Nyquist and flag words of a velocity header.
// The optional header is on, which moves the data header to word 60.
uftest::uf_ray sample_ray() {
    uftest::uf_ray ray;
    ray.radar = "RADAR-AB";
    ray.site = "SITE XYZ";
    ray.facility = "FACILITY";
    ray.azimuth = 123.5;
    ray.sweep_number = 3;
    ray.ray_number = 77;
    ray.optional_header = true;
    ray.volume_hour = 11;
    ray.volume_minute = 59;
    ray.volume_second = 58;
    uftest::uf_field cz;
    cz.name = "CZ";
    cz.gates = {2000, -150, uftest::MISSING};
    uftest::uf_field vr;
    vr.name = "VR";
    vr.nyquist = 1325;
    vr.velocity_flag = 7;
    vr.gates = {500, -500};
    ray.fields = {cz, vr};
    return ray;
}

// A view only: the record points into bytes, which must outlive it.
uf_record record_of(const std::vector<uint8_t>& bytes) { return {bytes.data(), static_cast<int32_t>(bytes.size())}; }

TEST(UfRecords, HeadersReadInHostOrderWithTextInFileOrder) {
    const std::vector<uint8_t> bytes = uftest::ray_record(sample_ray());
    const uf_record rec = record_of(bytes);

    uf_mandatory_header m{};
    ASSERT_TRUE(uf_get_mandatory(rec, &m));
    EXPECT_EQ(text(m.uf, 2), "UF");
    EXPECT_EQ(text(m.radar_name, 8), "RADAR-AB");
    EXPECT_EQ(text(m.site_name, 8), "SITE XYZ");
    EXPECT_EQ(text(m.time_zone, 2), "UT");
    EXPECT_EQ(text(m.facility, 8), "FACILITY");
    // record_length counts 16-bit words, half the byte size.
    EXPECT_EQ(m.record_length, static_cast<int16_t>(bytes.size() / 2));
    // Positions are 1-based word numbers: word 46 starts at byte 90 and word 60 at byte 118, as
    // the write-back test compares.
    EXPECT_EQ(m.optional_position, 46);
    EXPECT_EQ(m.data_header_position, 60);
    EXPECT_EQ(m.sweep_number, 3);
    EXPECT_EQ(m.ray_number, 77);
    // Azimuth is stored in 64ths of a degree: 123.5 × 64 = 7904.
    EXPECT_EQ(m.azimuth, 123 * 64 + 32);
    EXPECT_EQ(m.missing_value, uftest::MISSING);
    EXPECT_EQ(m.longitude[2], 32);

    uf_optional_header o{};
    ASSERT_TRUE(uf_get_optional(rec, &o));
    // Names that the ray did not set come from the builder, padded with spaces.
    EXPECT_EQ(text(o.project_name, 8), "PROJECT ");
    EXPECT_EQ(text(o.tape_name, 8), "TAPE    ");
    EXPECT_EQ(o.volume_hour, 11);
    EXPECT_EQ(o.volume_minute, 59);
    EXPECT_EQ(o.volume_second, 58);

    uf_data_header d{};
    int declared = 0;
    ASSERT_TRUE(uf_get_data_header(rec, m.data_header_position, &d, &declared));
    ASSERT_EQ(d.fields_in_record, 2);
    EXPECT_EQ(declared, 2);
    EXPECT_EQ(text(d.field[0].name, 2), "CZ");
    EXPECT_EQ(text(d.field[1].name, 2), "VR");

    uf_field_header f{};
    // Read with UF_VELOCITY_FIELD_WORDS, so nyquist and velocity_flag are filled.
    ASSERT_TRUE(uf_get_field_header(rec, d.field[1].position, UF_VELOCITY_FIELD_WORDS, &f));
    EXPECT_EQ(text(f.threshold_name, 2), "NO");
    EXPECT_EQ(text(f.edit_code, 2), "ED");
    EXPECT_EQ(f.nyquist, 1325);
    EXPECT_EQ(f.velocity_flag, 7);
    // The data begins 21 words after the field header's own position.
    EXPECT_EQ(f.data_position, d.field[1].position + 21);
    EXPECT_EQ(uf_field_header_words(d.field[1].position, f), 21);
    int16_t values[2] = {};
    // Reads the two VR gates starting at data_position.
    ASSERT_TRUE(uf_get_field_data(rec, f.data_position, 2, values));
    EXPECT_EQ(values[0], 500);
    EXPECT_EQ(values[1], -500);
}

// Converting back to file order gives the original bytes: the text words
// are swapped twice, everything else once.
TEST(UfRecords, HeadersWriteBackToTheSameBytes) {
    const std::vector<uint8_t> bytes = uftest::ray_record(sample_ray());
    const uf_record rec = record_of(bytes);

    uf_mandatory_header m{};
    ASSERT_TRUE(uf_get_mandatory(rec, &m));
    // Swapping puts the host-order words back in file order; the mandatory header starts at byte
    // 0.
    uf_mandatory_swap(&m);
    EXPECT_EQ(std::memcmp(&m, bytes.data(), sizeof m), 0);

    uf_optional_header o{};
    ASSERT_TRUE(uf_get_optional(rec, &o));
    uf_optional_swap(&o);
    // (46 − 1) × 2 = 90.
    EXPECT_EQ(std::memcmp(&o, bytes.data() + 90, sizeof o), 0);

    uf_data_header d{};
    int declared = 0;
    ASSERT_TRUE(uf_get_data_header(rec, 60, &d, &declared));
    const int cz_position = d.field[0].position;
    // Swaps the three leading words and then two words for each of the two fields.
    uf_data_header_swap(&d, 2);
    // Word 60 starts at byte 118, and 6 + 4 × 2 bytes cover those seven words.
    EXPECT_EQ(std::memcmp(&d, bytes.data() + 2 * 59, 6 + 4 * 2), 0);

    uf_field_header f{};
    ASSERT_TRUE(uf_get_field_header(rec, cz_position, UF_FIELD_WORDS, &f));
    uf_field_header_swap(&f, UF_FIELD_WORDS);
    // A field header at word p starts at byte 2 × (p − 1).
    EXPECT_EQ(std::memcmp(&f, bytes.data() + 2 * (cz_position - 1), 2 * UF_FIELD_WORDS), 0);
}

TEST(UfRecords, TwoDigitYears) {
    struct row {
        int word, year;
    };
    // Words 0 to 49 become 20xx, 50 to 99 become 19xx, and four-digit years pass unchanged.
    for (const row r : {row{99, 1999}, row{49, 2049}, row{50, 1950}, row{0, 2000}, row{1998, 1998}, row{2004, 2004}})
        EXPECT_EQ(uf_full_year(r.word), r.year) << r.word;

    uftest::uf_ray ray = sample_ray();
    // Year word 4 gives 2004, a leap year, so 29 February is a valid day.
    ray.year = 4;
    ray.month = 2;
    ray.day = 29;
    ray.hour = 23;
    ray.minute = 59;
    ray.second = 30;
    const std::vector<uint8_t> bytes = uftest::ray_record(ray);
    uf_mandatory_header m{};
    ASSERT_TRUE(uf_get_mandatory(record_of(bytes), &m));
    const ymds_time t = uf_ray_time(m);
    EXPECT_EQ(t.iyear, 2004);
    EXPECT_EQ(t.imon, 2);
    EXPECT_EQ(t.iday, 29);
    // 23 × 3600 + 59 × 60 + 30 = 86370 seconds into the day.
    EXPECT_EQ(t.isec, 86370u);
    EXPECT_EQ(t.imills, YMDS_UTC);  // UF times are UT
}

// The velocity words are read only when the header has room for them
// before its data.
TEST(UfRecords, FieldHeaderWordsFollowTheDataPosition) {
    struct row {
        int header_words, gap;
        int expected;
    };
    // The words before the data, header plus gap, are counted up to 21: 19+0, 20+0 and 21+0 give
    // themselves, while 21+5 and 19+3 both stop at 21.
    for (const row r : {row{19, 0, 19}, row{20, 0, 20}, row{21, 0, 21}, row{21, 5, 21}, row{19, 3, 21}}) {
        uftest::uf_ray ray;
        uftest::uf_field vr;
        vr.name = "VR";
        vr.header_words = r.header_words;
        vr.data_gap = r.gap;
        vr.gates = {1, 2, 3};
        ray.fields = {vr};
        const std::vector<uint8_t> bytes = uftest::ray_record(ray);
        uf_data_header d{};
        int declared = 0;
        // Without the optional header, the data header sits at word 46, where sample_ray had its
        // optional one.
        ASSERT_TRUE(uf_get_data_header(record_of(bytes), 46, &d, &declared));
        uf_field_header f{};
        // The count under test follows from the field's position and f.data_position.
        ASSERT_TRUE(uf_get_field_header(record_of(bytes), d.field[0].position, UF_FIELD_WORDS, &f));
        EXPECT_EQ(uf_field_header_words(d.field[0].position, f), r.expected) << r.header_words << "+" << r.gap;
    }
}

TEST(UfRecords, HeadersOutsideTheRecordReadAsShort) {
    std::vector<uint8_t> bytes = uftest::ray_record(sample_ray());
    const uf_record whole = record_of(bytes);
    uf_field_header f{};
    // Starts three words before the end of the record, so the header runs past it.
    EXPECT_FALSE(uf_get_field_header(whole, static_cast<int>(bytes.size() / 2) - 3, UF_FIELD_WORDS, &f));
    EXPECT_EQ(f.gate_count, 0);  // the part outside reads as zeros
    int16_t v[4];
    // Word 0 lies before the first 1-based word.
    EXPECT_FALSE(uf_get_field_data(whole, 0, 1, v));
    // 80 bytes make 40 words, fewer than the 45 words that come before word 46, so the mandatory
    // header reads as short.
    const uf_record short_record{bytes.data(), 80};
    uf_mandatory_header m{};
    EXPECT_FALSE(uf_get_mandatory(short_record, &m));
    EXPECT_EQ(m.missing_value, 0);
}

// Framing: a clean end, a record cut short, a partial length word, a
// length outside the limit; the trailing length word may be missing at the
// very end.
TEST(UfRecords, Framing) {
    // frame puts a 4-byte length word before and after the record, the eight bytes that rec.length
    // leaves out below.
    const std::vector<uint8_t> one = uftest::frame(uftest::ray_record(sample_ray()));
    struct row {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<uf_read_result> results;
    };
    std::vector<uint8_t> two = one;
    two.insert(two.end(), one.begin(), one.end());
    // Dropping 10 bytes loses the trailer and 6 record bytes, so the record cannot be completed.
    std::vector<uint8_t> cut(one.begin(), one.end() - 10);
    // Dropping only the trailer still gives one record and then the end.
    std::vector<uint8_t> no_trailer(one.begin(), one.end() - 4);
    std::vector<uint8_t> partial = one;
    // Two bytes after a good record are too few for a length word.
    partial.insert(partial.end(), {0, 0});
    // A length word of 7F FF FF FF with only two bytes after it.
    std::vector<uint8_t> huge = {0x7F, 0xFF, 0xFF, 0xFF, 1, 2};
    std::vector<uint8_t> zero = {0, 0, 0, 0};
    const std::vector<row> rows = {
        {"two records", two, {UF_RECORD_OK, UF_RECORD_OK, UF_RECORD_END}},
        {"empty file", {}, {UF_RECORD_END}},
        {"record cut short", cut, {UF_RECORD_ERROR}},
        {"no trailing length", no_trailer, {UF_RECORD_OK, UF_RECORD_END}},
        {"partial length word", partial, {UF_RECORD_OK, UF_RECORD_ERROR}},
        {"length over the limit", huge, {UF_RECORD_ERROR}},
        {"length zero", zero, {UF_RECORD_ERROR}},
    };
    for (const row& r : rows) {
        // Each case reads from offset 0 of its own bytes, as many times as it lists results.
        uf_source source{r.bytes.data(), r.bytes.size(), 0};
        for (std::size_t i = 0; i < r.results.size(); ++i) {
            uf_record rec{};
            const uf_read_result got = uf_next_record(&source, &rec);
            EXPECT_EQ(got, r.results[i]) << r.name << " read " << i;
            // Each good record is the payload of one, without its two length words.
            if (got == UF_RECORD_OK) {
                EXPECT_EQ(rec.length, static_cast<int32_t>(one.size() - 8)) << r.name;
                EXPECT_EQ(std::memcmp(rec.bytes, one.data() + 4, one.size() - 8), 0) << r.name;
            }
        }
    }
}

TEST(UfRecords, WrittenRecordsAreFramedAsBuilt) {
    const std::vector<uint8_t> rec = uftest::ray_record(sample_ray());
    // The file from tmpfile goes away on fclose.
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // Read back with its 8 extra bytes, the written record must equal the builder's own framing.
    ASSERT_TRUE(uf_write_record(f, rec.data(), static_cast<int32_t>(rec.size())));
    std::rewind(f);
    std::vector<uint8_t> back(rec.size() + 8);
    ASSERT_EQ(std::fread(back.data(), 1, back.size(), f), back.size());
    std::fclose(f);
    EXPECT_EQ(back, uftest::frame(rec));
}

}  // namespace
