// Product records: layout read back through the independent byte reader,
// header initialisation against a golden buffer, and zone conversions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "base/ymds.h"
#include "product/product_records.h"
#include "support/le_bytes.h"

namespace {

// ---- Layout: every field read back at its byte offset ---------------------

// One field of a record: where the format puts it and how to store a value
// into it through the struct.
template <typename R>
struct field {
    // One field of a record: its name, byte offset and width, whether it is text, and a routine
    // that stores a value into it.
    const char* name;
    std::size_t offset;
    std::size_t width;
    bool text;
    void (*store)(R&, const uint8_t*);  // width sentinel bytes, little-endian for numbers
};

// Assembles width bytes little-endian, highest byte first, then casts through the unsigned type so
// signed fields take the two's-complement value. For example, bytes 0x80, 0x81 give 0x8180 for an
// int16_t.
template <typename T>
T number_from(const uint8_t* p) {
    uint64_t v = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) v = v << 8 | p[i];
    return static_cast<T>(static_cast<std::make_unsigned_t<T>>(v));
}

// Builds a numeric field, taking the width from the member's own size. remove_cvref_t hands
// number_from the plain member type.
#define NUM(R, off, member)                                                                           \
    field<R> {                                                                                        \
        #member, off, sizeof(R::member), false, [](R& r, const uint8_t* p) {                          \
            r.member = number_from<std::remove_cvref_t<decltype(r.member)>>(p);                       \
        }                                                                                             \
    }
// Text fields are stored as raw bytes, with no terminator or padding.
#define TEXT(R, off, member)                                                                          \
    field<R> {                                                                                        \
        #member, off, sizeof(R::member), true,                                                        \
            [](R& r, const uint8_t* p) { std::memcpy(r.member, p, sizeof(R::member)); }               \
    }

// Distinct sentinel bytes for a field: no byte is 0, neighbours differ.
std::vector<uint8_t> sentinel(std::size_t offset, std::size_t width, bool text) {
    // Text gets letters A to Z chosen by absolute offset, numbers get 0x80 ORed with the low 7
    // bits of the offset. Neither is ever 0, and adjacent bytes differ. For example, offset 100
    // and width 4 give E4 E5 E6 E7.
    std::vector<uint8_t> s(width);
    for (std::size_t k = 0; k < width; ++k)
        s[k] = text ? static_cast<uint8_t>('A' + (offset + k) % 26) : static_cast<uint8_t>(0x80 | ((offset + k) & 0x7F));
    return s;
}

// Stores a sentinel through every field, then reads the record's bytes with
// the byte reader: each field holds its sentinel at its offset, every byte no
// field names is still 0.
template <typename R>
void check_layout(const std::vector<field<R>>& fields) {
    R record;
    // Zeroing the whole record, padding included, makes untouched bytes read 0 below.
    std::memset(&record, 0, sizeof record);
    // Values go in through the struct members but are read back through the independent byte
    // reader, so a member at the wrong offset is caught.
    for (const auto& f : fields) f.store(record, sentinel(f.offset, f.width, f.text).data());
    const le::bytes b = le::bytes_of(record);
    std::vector<int> covered(sizeof(R), 0);
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        const auto expected = sentinel(f.offset, f.width, f.text);
        if (f.text) {
            EXPECT_EQ(le::get_text(b, f.offset, f.width), std::string(expected.begin(), expected.end()));
        } else {
            EXPECT_EQ(le::get_uint(b, f.offset, f.width), le::get_uint(expected, 0, f.width));
        }
        // Counting claims per byte catches two fields overlapping.
        for (std::size_t i = f.offset; i < f.offset + f.width; ++i) ++covered[i];
    }
    for (std::size_t i = 0; i < sizeof(R); ++i) {
        EXPECT_LE(covered[i], 1) << "two fields claim byte " << i;
        if (covered[i] == 0) {
            // A byte no field names must still be 0; a member wider or placed other than stated
            // would have written there.
            EXPECT_EQ(b[i], 0) << "byte " << i << " belongs to no field";
        }
    }
}

using H = product_header;

// A 12-byte stamp: isec in 4 bytes at off, then imills, iyear, imon and iday as 2-byte fields at
// +4, +6, +8 and +10.
#define STAMP(off, member)                                                                 \
    NUM(H, off, member.isec), NUM(H, off + 4, member.imills), NUM(H, off + 6, member.iyear), \
        NUM(H, off + 8, member.imon), NUM(H, off + 10, member.iday)

// Bytes of fields not listed here, such as some reserved ones, must stay zero. The configuration
// lies from 12 with its own structure header at 12, and the end section from 332.
TEST(ProductRecordsLayout, EveryHeaderFieldAtItsOffset) {
    std::vector<field<H>> fields = {
        NUM(H, 0, header.id), NUM(H, 2, header.version), NUM(H, 4, header.size),
        NUM(H, 8, header.reserved), NUM(H, 10, header.flags),
        NUM(H, 12, config.header.id), NUM(H, 14, config.header.version), NUM(H, 16, config.header.size),
        NUM(H, 20, config.header.reserved), NUM(H, 22, config.header.flags),
        NUM(H, 24, config.product_type), NUM(H, 26, config.reserved0), NUM(H, 28, config.reserved1),
        STAMP(32, config.generation_time), STAMP(44, config.data_time), STAMP(56, config.product_time),
        TEXT(H, 74, config.product_name), TEXT(H, 86, config.task_name), NUM(H, 98, config.flags),
        NUM(H, 100, config.pixel_size_x), NUM(H, 104, config.pixel_size_y), NUM(H, 108, config.pixel_size_z),
        NUM(H, 112, config.size_x), NUM(H, 116, config.size_y), NUM(H, 120, config.size_z),
        NUM(H, 124, config.radar_x), NUM(H, 128, config.radar_y), NUM(H, 132, config.radar_z),
        NUM(H, 142, config.data_type), NUM(H, 144, config.reserved4[0]), NUM(H, 148, config.reserved4[1]),
        NUM(H, 152, config.reserved4[2]), NUM(H, 156, config.source_data_type),
        NUM(H, 158, config.projection_type), NUM(H, 164, config.law_a), NUM(H, 168, config.law_b),
        NUM(H, 228, config.ndop_base_height),
        NUM(H, 284, config.colors.flags), NUM(H, 288, config.colors.start), NUM(H, 292, config.colors.step),
        NUM(H, 296, config.colors.color_count), NUM(H, 298, config.colors.color_set),
        NUM(H, 300, config.colors.levels[0]), NUM(H, 302, config.colors.levels[1]),
        NUM(H, 316, config.colors.levels[8]), NUM(H, 330, config.colors.levels[15]),
        TEXT(H, 332, end.source_name), TEXT(H, 348, end.software_version), TEXT(H, 356, end.ingest_version),
        STAMP(364, end.volume_time), NUM(H, 404, end.local_zone), TEXT(H, 406, end.site_name),
        TEXT(H, 422, end.site_name2), NUM(H, 438, end.record_zone), NUM(H, 440, end.latitude),
        NUM(H, 444, end.longitude), NUM(H, 448, end.ground_height), NUM(H, 450, end.antenna_height),
        NUM(H, 452, end.prf), NUM(H, 456, end.pulse_width), NUM(H, 460, end.copy_460),
        NUM(H, 462, end.prf_ratio_code), NUM(H, 464, end.samples), TEXT(H, 466, end.copy_466),
        NUM(H, 478, end.copy_478), NUM(H, 480, end.wavelength), NUM(H, 484, end.last_bin_range),
        NUM(H, 488, end.first_bin_range), NUM(H, 492, end.last_bin_range2), NUM(H, 496, end.output_bins),
        NUM(H, 502, end.time_range_word), NUM(H, 504, end.polarization_mode), NUM(H, 560, end.ingest_flags),
        NUM(H, 564, end.composite_sites), NUM(H, 568, end.copy_568), NUM(H, 570, end.copy_570),
        NUM(H, 572, end.projection_latitude), NUM(H, 576, end.projection_longitude),
        NUM(H, 580, end.zero_580), NUM(H, 614, end.copy_614), NUM(H, 616, end.radar_height),
        NUM(H, 618, end.gauge_count), TEXT(H, 624, end.zone_name),
    };
    check_layout(fields);
}

// The views of the 40 product-specific bytes, one product type at a time.
TEST(ProductRecordsLayout, SpecificInfoViewsAtTheirOffsets) {
    // Each view is checked on its own because all of them overlay the same bytes; checked
    // together, they would claim bytes twice.
    const std::vector<std::pair<const char*, std::vector<field<H>>>> views = {
        {"PPI", {NUM(H, 176, config.specific.ppi.elevation)}},
        {"RHI", {NUM(H, 176, config.specific.rhi.azimuth)}},
        {"CAPPI", {NUM(H, 180, config.specific.cappi.height), NUM(H, 184, config.specific.cappi.flags)}},
        {"XSECT",
         {NUM(H, 176, config.specific.xsect.azimuth), NUM(H, 188, config.specific.xsect.x_distance),
          NUM(H, 192, config.specific.xsect.y_distance)}},
        {"TOPS", {NUM(H, 180, config.specific.tops.threshold)}},
        {"RAIN", {NUM(H, 184, config.specific.rain.flags), NUM(H, 186, config.specific.rain.span_hours)}},
        {"VVP",
         {NUM(H, 176, config.specific.vvp.min_range), NUM(H, 180, config.specific.vvp.max_range),
          NUM(H, 184, config.specific.vvp.low_height), NUM(H, 188, config.specific.vvp.high_height),
          NUM(H, 192, config.specific.vvp.level_count), NUM(H, 200, config.specific.vvp.flags)}},
        {"VIL", {NUM(H, 180, config.specific.vil.bottom_height), NUM(H, 184, config.specific.vil.top_height)}},
        {"CATCH", {NUM(H, 180, config.specific.catchment.span_hours)}},
        {"RAW",
         {NUM(H, 176, config.specific.raw.mask_word0), NUM(H, 180, config.specific.raw.last_bin_range),
          NUM(H, 184, config.specific.raw.width_conversion), NUM(H, 188, config.specific.raw.flags),
          NUM(H, 196, config.specific.raw.mask_words[0]), NUM(H, 200, config.specific.raw.mask_words[1]),
          NUM(H, 204, config.specific.raw.mask_words[2]), NUM(H, 208, config.specific.raw.mask_words[3]),
          NUM(H, 212, config.specific.raw.mask_words[4])}},
        {"MAX", {NUM(H, 188, config.specific.max.side_panel_width)}},
        {"WIND", {NUM(H, 188, config.specific.wind.extent)}},
        {"BEAM", {NUM(H, 180, config.specific.beam.extent)}},
        {"GAGE", {NUM(H, 176, config.specific.gage.span_seconds), NUM(H, 180, config.specific.gage.gauge_flags)}},
        {"SRI", {NUM(H, 192, config.specific.sri.surface_height)}},
    };
    for (const auto& [name, fields] : views) {
        SCOPED_TRACE(name);
        check_layout(fields);
    }
}

// ---- Header initialisation ------------------------------------------------

timeval g_now;
// Replaces the clock, so the generation time written by init is fixed; 0 is returned as success.
int fixed_clock(timeval* now) {
    *now = g_now;
    return 0;
}

// Installs the fixed clock before each test and restores the default with nullptr afterwards.
struct ProductRecordsInit : ::testing::Test {
    void SetUp() override {
        g_now = {1086091505, 250000};  // 2004-06-01 12:05:05.250 UTC
        set_clock_reader(fixed_clock);
    }
    void TearDown() override { set_clock_reader(nullptr); }
};

// The high bits of imills carry flags and the low bits the 250 milliseconds; isec is 12:05:05 as
// seconds.
const le::stamp NOW_UTC{12 * 3600 + 5 * 60 + 5, 0x0800 | 250, 2004, 6, 1};

// The zone offset of -60 is what init writes to the local-zone field at 404, and offset 0 goes to
// the record zone at 438.
ymds_time_full sample_full() {
    ymds_time_full f{};
    f.time = {10 * 3600 + 30 * 60, 0x1800 | 123, 2004, 5, 31};  // UTC, local zone in daylight time
    std::memcpy(f.zone, "CEST\0\0\0", 8);
    std::memcpy(f.time_zone, "UTC\0\0\0\0", 8);
    f.offset = 0;
    f.zone_offset = -60;
    return f;
}

TEST_F(ProductRecordsInit, InitProductHeaderMatchesGoldenBuffer) {
    const ymds_time_full full = sample_full();
    product_header h;
    // Filling with 0xEE shows that init writes every byte.
    std::memset(&h, 0xEE, sizeof h);  // nothing of an old record may survive
    init_product_header(&h, &full, "SITE_NAME_16CHRS", "UFIMPORT", "PPI_LOW");

    // Golden image: 640 zero bytes except those set below.
    le::bytes g(640, 0);
    // Flags word 1 in the product header's and the configuration's structure headers.
    for (std::size_t at : {std::size_t{0}, std::size_t{12}}) le::put_i16(g, at + 10, 1);
    // Product header structure id 27, version 8, size 640; the configuration follows with id 26,
    // version 6, size 320.
    le::put_i16(g, 0, 27);
    le::put_i16(g, 2, 8);
    le::put_i32(g, 4, 640);
    le::put_i16(g, 12, 26);
    le::put_i16(g, 14, 6);
    le::put_i32(g, 16, 320);
    const le::stamp t{10 * 3600 + 30 * 60, 0x1800 | 123, 2004, 5, 31};
    // Data, nominal and volume times all take the given time unchanged, flags included.
    le::put_stamp(g, 44, t);   // data time
    le::put_stamp(g, 56, t);   // nominal time
    le::put_stamp(g, 364, t);  // volume time
    // The product name fills both the product-name and task-name fields, blank-padded to 12.
    le::put_text(g, 74, "PPI_LOW", 12);
    le::put_text(g, 86, "PPI_LOW", 12);
    // The third argument of init goes to the source name at 332.
    le::put_text(g, 332, "UFIMPORT", 16);
    // The two version fields are NUL-padded, unlike the names.
    le::put_text(g, 348, "8.08", 8, '\0');
    le::put_text(g, 356, "8.08", 8, '\0');
    // The local zone is taken from zone_offset.
    le::put_i16(g, 404, -60);
    le::put_text(g, 406, "SITE_NAME_16CHRS", 16);
    le::put_text(g, 422, "SITE_NAME_16CHRS", 16);
    le::put_i16(g, 438, 0);
    // init also writes 500 at 452 and at 480.
    le::put_i32(g, 452, 500);
    le::put_text(g, 466, "", 12);
    le::put_i32(g, 480, 500);
    le::put_i16(g, 502, 1);
    // The zone name comes from the time's zone text, NUL-padded.
    le::put_text(g, 624, "CEST", 8, '\0');

    le::bytes b = le::bytes_of(h);
    // The generation time is checked against the fixed clock, then zeroed so the byte comparison
    // covers only the rest.
    EXPECT_EQ(le::get_stamp(b, 32), NOW_UTC);  // generation time: "now", in UTC
    std::fill(b.begin() + 32, b.begin() + 44, 0);
    // Compares byte by byte so a failure names the offset.
    for (std::size_t i = 0; i < 640; ++i) EXPECT_EQ(b[i], g[i]) << "byte " << i;
}

// With no time, the data, nominal and volume stamps, both zones and the zone name are zero, but
// the generation time still comes from the clock. Alone, init_product_configuration puts the same
// values 12 bytes earlier: generation at 20, data at 32.
TEST_F(ProductRecordsInit, InitWithoutTimeLeavesTimesAndZonesZero) {
    product_header h;
    std::memset(&h, 0xEE, sizeof h);
    init_product_header(&h, nullptr, "S", "P", "X");
    const le::bytes b = le::bytes_of(h);
    for (std::size_t at : {44, 56, 364}) EXPECT_EQ(le::get_stamp(b, at), le::stamp{}) << at;
    EXPECT_EQ(le::get_stamp(b, 32), NOW_UTC);
    EXPECT_EQ(le::get_i16(b, 404), 0);
    EXPECT_EQ(le::get_i16(b, 438), 0);
    EXPECT_EQ(le::get_text(b, 624, 8), std::string(8, '\0'));

    product_configuration c;
    std::memset(&c, 0xEE, sizeof c);
    init_product_configuration(&c, nullptr, "X");
    const le::bytes cb = le::bytes_of(c);
    EXPECT_EQ(le::get_stamp(cb, 20), NOW_UTC);
    EXPECT_EQ(le::get_stamp(cb, 32), le::stamp{});
    EXPECT_EQ(le::get_i16(cb, 0), 26);
    EXPECT_EQ(le::get_i32(cb, 4), 320);
}

// Names are fixed fields: cut to their width, blank-padded, never terminated.
// The site and source names may be short C strings held in buffers exactly as
// long as the text (the sanitizer build catches any read past them).
TEST_F(ProductRecordsInit, NamesFillTheirFields) {
    // Cases are exact width, too long (cut to width), short (blank-padded) and empty (all blanks).
    struct name_case {
        std::string product, site;
        std::string product_field, site_field;
    } cases[] = {
        {"ABCDEFGHIJKL", "0123456789ABCDEF", "ABCDEFGHIJKL", "0123456789ABCDEF"},
        {"ABCDEFGHIJKLMNOP", "0123456789ABCDEFGHIJ", "ABCDEFGHIJKL", "0123456789ABCDEF"},
        {"AB", "XY", "AB          ", "XY              "},
        {"", "", std::string(12, ' '), std::string(16, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product + "/" + c.site);
        // The site text without terminator when it has 16 or more characters,
        // else terminated: the buffer ends right after what may be read.
        const std::size_t n = c.site.size() >= 16 ? 16 : c.site.size() + 1;
        auto site = std::make_unique<char[]>(n);
        std::memcpy(site.get(), c.site.c_str(), n);
        product_header h;
        // The site buffer serves as both the site and the source name.
        init_product_header(&h, nullptr, site.get(), site.get(), c.product.c_str());
        const le::bytes b = le::bytes_of(h);
        EXPECT_EQ(le::get_text(b, 74, 12), c.product_field);
        EXPECT_EQ(le::get_text(b, 86, 12), c.product_field);
        // The product name fields run from 74 to 97; a spill would reach the flags at 98.
        EXPECT_EQ(le::get_u16(b, 98), 0);  // nothing spills into the flags
        EXPECT_EQ(le::get_text(b, 406, 16), c.site_field);
        EXPECT_EQ(le::get_text(b, 422, 16), c.site_field);
        EXPECT_EQ(le::get_text(b, 332, 16), c.site_field);
        EXPECT_EQ(le::get_text(b, 348, 8), std::string("8.08\0\0\0\0", 8));
    }
}

// ---- Zone conversions -----------------------------------------------------

constexpr int32_t TO_UTC = ZONE_CONVERT | ZONE_TO_UTC;
// Without ZONE_TO_UTC, a conversion goes to local time.
constexpr int32_t TO_LOCAL = ZONE_CONVERT;

struct zone_case {
    const char* what;
    ymds_time in;
    int16_t record_zone;  // 438
    int16_t local_zone;   // 404
    const char* zone_name;
    int32_t flags;
    ymds_time out;
    // Minutes added to the time by the conversion, or 0 when it is left as is.
    int16_t minutes;
    const char* label;
};

constexpr uint16_t DST = YMDS_DST, UTC = YMDS_UTC, LDST = YMDS_LOCAL_DST;

// Zones are minutes to add for UTC, and a daylight flag moves the shift one hour further. For
// example, for "to UTC of daylight time", 43200 with record zone -60 and DST shifts by -120
// minutes to 36000, the UTC flag replacing DST. For the year end, 81000 + 300×60 = 99000 passes
// 86400, giving 12600 on the next day.
const zone_case ZONE_CASES[] = {
    {"no conversion: label from the zone name", {43200, DST | 5, 2004, 6, 1}, -60, -120, "CEST", 0,
     {43200, DST | 5, 2004, 6, 1}, 0, "CEST"},
    {"no conversion of a UTC time", {43200, UTC, 2004, 6, 1}, -60, -120, "CEST", 0, {43200, UTC, 2004, 6, 1}, 0,
     "UTC"},
    {"no conversion, no zone name: hours east", {43200, 0, 2004, 6, 1}, -120, 0, "", 0, {43200, 0, 2004, 6, 1},
     0, "+02"},
    {"to UTC of a UTC time", {43200, UTC | 7, 2004, 6, 1}, -60, -60, "CET", TO_UTC, {43200, UTC | 7, 2004, 6, 1},
     0, "UTC"},
    {"to UTC of daylight time drops the flag", {43200, DST, 2004, 6, 1}, -60, 300, "CEST", TO_UTC,
     {36000, UTC, 2004, 6, 1}, -120, "UTC"},
    {"to UTC across the year end", {81000, 0, 2004, 12, 31}, 300, 0, "EST", TO_UTC, {12600, UTC, 2005, 1, 1},
     300, "UTC"},
    {"to UTC back into a leap day", {3600, DST, 2004, 3, 1}, -60, 0, "CEST", TO_UTC, {82800, UTC, 2004, 2, 29},
     -120, "UTC"},
    {"to local in daylight time", {82800, UTC | LDST, 2004, 6, 30}, 0, -60, "CEST", TO_LOCAL,
     {3600, DST | LDST, 2004, 7, 1}, 120, "CEST"},
    {"to local in standard time, no zone name", {3600, UTC, 2004, 1, 1}, -60, 300, "", TO_LOCAL,
     {72000, 0, 2003, 12, 31}, -300, "-05"},
    {"to local of a local time", {43200, DST, 2004, 6, 1}, -60, 300, "", TO_LOCAL, {43200, DST, 2004, 6, 1}, 0,
     "+01"},
};

// Compares every byte, so the flag bits in imills must match too.
bool same_time(const ymds_time& a, const ymds_time& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The readable time plus the raw imills, for failure messages.
std::string text_of(const ymds_time& t) {
    char text[YMDS_TEXT_SIZE];
    return std::string(ymds_to_text(&t, text)) + " flags " + std::to_string(t.imills);
}

// A zeroed header carrying only the case's data time, zones and zone name. The name is copied up
// to the field's width without a terminator.
product_header header_for(const zone_case& c) {
    product_header h;
    std::memset(&h, 0, sizeof h);
    h.config.data_time = c.in;
    h.end.record_zone = c.record_zone;
    h.end.local_zone = c.local_zone;
    std::memcpy(h.end.zone_name, c.zone_name, strnlen(c.zone_name, sizeof h.end.zone_name));
    return h;
}

TEST(ProductRecordsZone, HeaderTimeToZone) {
    for (const auto& c : ZONE_CASES) {
        SCOPED_TRACE(c.what);
        const product_header h = header_for(c);
        ymds_time out{};
        // Label and minutes start as junk to show that the call writes them.
        char label[ZONE_LABEL_SIZE] = "junk";
        int16_t minutes = 99;
        header_time_to_zone(&out, label, &minutes, c.flags, &h);
        EXPECT_TRUE(same_time(out, c.out)) << text_of(out) << " expected " << text_of(c.out);
        EXPECT_EQ(minutes, c.minutes);
        EXPECT_STREQ(label, c.label);
    }
}

// time_to_zone uses its one zone for both header zones: the rows give it the
// zone their conversion reads.
TEST(ProductRecordsZone, TimeToZone) {
    for (const auto& c : ZONE_CASES) {
        SCOPED_TRACE(c.what);
        // For to-local rows the local zone is passed, otherwise the record zone; rows without
        // conversion give 0 minutes whatever the zone.
        const int16_t zone = c.flags == TO_LOCAL ? c.local_zone : c.record_zone;
        ymds_time out{};
        int16_t minutes = 99;
        time_to_zone(&out, &minutes, c.flags, &c.in, zone);
        EXPECT_TRUE(same_time(out, c.out)) << text_of(out) << " expected " << text_of(c.out);
        EXPECT_EQ(minutes, c.minutes);
    }
}

// The shift by the header's zone is fixed: the daylight rules of the
// process's own zone must not move it, even across their change.
TEST(ProductRecordsZone, ShiftIgnoresTheProcessZone) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // 81000 s (22:30) on 27 March, with a record zone of 300, converts to 03:30 on the 28th, a
    // fixed 300-minute shift.
    zone_case c{"", {81000, 0, 2004, 3, 27}, 300, 300, "EST", TO_UTC, {}, 0, ""};
    const product_header h = header_for(c);
    ymds_time out{};
    int16_t minutes = 0;
    // A null label is accepted when only the time and minutes are wanted.
    header_time_to_zone(&out, nullptr, &minutes, TO_UTC, &h);
    const ymds_time expected{3 * 3600 + 1800, UTC, 2004, 3, 28};
    EXPECT_TRUE(same_time(out, expected)) << text_of(out);
    EXPECT_EQ(minutes, 300);
}

}  // namespace
