// ODIM vocabulary: the tables per product type and data type, the reverse
// lookups, epoch seconds against Python's calendar.timegm, and the projdef
// readers.
#include "odim_vocab.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "product/angles.h"
#include "product/data_types.h"
#include "product/product_type_codes.h"
#include "product/value_coding.h"

namespace {

// Value-initialises the whole header, so the flags and the product-specific bytes start at zero
// and only the type differs between rows; the type is narrowed to the 16-bit field.
product_header header_of_type(int type) {
    product_header h{};
    h.config.product_type = static_cast<uint16_t>(type);
    return h;
}

// Runs one table of expectations per product type through odim_object_for_product,
// odim_product_name and has_prodpar, then repeats the object lookup on the same header with the
// composite flag set. The table shows that only map products turn into COMP, while sections,
// profiles and volumes keep their object.
TEST(Vocab, ObjectProductAndProdparPerProductType) {
    struct Row {
        int type;
        int32_t object;            // composite flag clear
        int32_t object_composite;  // composite flag set
        const char* product;
        int prodpar;
    };
    // Object 0 means the type has no ODIM object and is named "none". RAIN1 and RAINN share the
    // name RR and differ only in whether they carry a prodpar.
    const Row rows[] = {
        {0, 0, 0, "none", 0},
        {PT_PPI, ODIM_IMAGE, ODIM_COMP, "PPI", 1},
        {PT_RHI, ODIM_XSEC, ODIM_XSEC, "RHI", 1},
        {PT_CAPPI, ODIM_IMAGE, ODIM_COMP, "CAPPI", 1},
        {PT_XSECT, ODIM_XSEC, ODIM_XSEC, "XSEC", 0},
        {PT_TOPS, ODIM_IMAGE, ODIM_COMP, "ETOP", 1},
        {PT_TRACK, 0, 0, "none", 0},
        {PT_RAIN1, ODIM_IMAGE, ODIM_COMP, "RR", 0},
        {PT_RAINN, ODIM_IMAGE, ODIM_COMP, "RR", 1},
        {PT_VVP, ODIM_VP, ODIM_VP, "none", 0},
        {PT_VIL, ODIM_IMAGE, ODIM_COMP, "VIL", 1},
        {PT_SHEAR, 0, 0, "none", 0},
        {PT_WARN, 0, 0, "none", 0},
        {PT_CATCH, 0, 0, "none", 0},
        {PT_RTI, 0, 0, "none", 0},
        {PT_RAW, ODIM_PVOL, ODIM_PVOL, "SCAN", 0},
        {PT_MAX, ODIM_IMAGE, ODIM_COMP, "MAX", 0},
    };
    for (const Row& r : rows) {
        // The row's type is printed with any failure, since one loop covers every type.
        SCOPED_TRACE(r.type);
        product_header h = header_of_type(r.type);
        EXPECT_EQ(odim_object_for_product(&h), r.object);
        EXPECT_STREQ(odim_product_name(&h), r.product);
        EXPECT_EQ(has_prodpar(r.type), r.prodpar);
        // The flag is set after the first checks, so each row tests both branches on one header.
        h.config.flags = PRODUCT_FLAG_COMPOSITE;
        EXPECT_EQ(odim_object_for_product(&h), r.object_composite);
    }
    // Every type above MAX is not exported, composite or not.
    for (int type = PT_MAX + 1; type <= PT_LAST + 1; ++type) {
        // The range runs one past PT_LAST, so it also covers a number with no type at all. The
        // composite flag is set to show that it cannot make an object appear either.
        product_header h = header_of_type(type);
        h.config.flags = PRODUCT_FLAG_COMPOSITE;
        EXPECT_EQ(odim_object_for_product(&h), 0) << type;
        EXPECT_STREQ(odim_product_name(&h), "none") << type;
        EXPECT_EQ(has_prodpar(type), 0) << type;
    }

    product_header cappi = header_of_type(PT_CAPPI);
    // A pseudo CAPPI changes only the product name. get_prodpar still reads the stored height
    // divided by 100, so 150000 reads back as 1500.0.
    cappi.config.specific.cappi.flags = CAPPI_FLAG_PSEUDO;
    cappi.config.specific.cappi.height = 150000;
    EXPECT_STREQ(odim_product_name(&cappi), "PCAPPI");
    EXPECT_EQ(get_prodpar(&cappi), 1500.0f);  // still the height

    product_header raw = header_of_type(PT_RAW);
    // A raw product holding a single sweep becomes a SCAN object rather than a PVOL, and its
    // product name stays SCAN.
    raw.config.specific.raw.flags = RAW_FLAG_SINGLE_SWEEP;
    EXPECT_EQ(odim_object_for_product(&raw), ODIM_SCAN);
}

// Each value goes through set_prodpar. A per-row lambda checks the integer left in the specific
// field, and get_prodpar reads it back, so the rows show each type's scale and rounding.
TEST(Vocab, ProdparReadAndStored) {
    struct Row {
        int type;
        float value;     // what set_prodpar is given
        float read;      // what get_prodpar gives back
        void (*stored)(const product_specific_info&);
    };
    // Worked scales from the rows. 0.5 degree is 0.5*65536/360 = 91.02, stored as 91. -1 degree is
    // -182.04, stored as -182, which as an unsigned 16-bit value is 65536-182 = 65354. 270 degrees
    // is 49152. The CAPPI height and the VIL top keep hundredths (1500.004 to 150000, 12000.5 to
    // 1200050). TOPS keeps sixteenths (20.03*16 = 320.48 to 320, -0.5 to -8). RAINN rounds 23.5 up
    // to 24 hours.
    const Row rows[] = {
        {PT_PPI, 0.5f, bin2_to_deg270(deg_to_bin2(0.5f)),
         [](const product_specific_info& i) { EXPECT_EQ(static_cast<uint16_t>(i.ppi.elevation), 91); }},
        {PT_PPI, -1.0f, bin2_to_deg270(65354),  // below the horizon stays negative
         [](const product_specific_info& i) { EXPECT_EQ(static_cast<uint16_t>(i.ppi.elevation), 65354); }},
        {PT_RHI, 270.0f, 270.0f, [](const product_specific_info& i) { EXPECT_EQ(i.rhi.azimuth, 49152); }},
        {PT_CAPPI, 1500.004f, 1500.0f, [](const product_specific_info& i) { EXPECT_EQ(i.cappi.height, 150000); }},
        {PT_TOPS, 20.03f, 20.0f, [](const product_specific_info& i) { EXPECT_EQ(i.tops.threshold, 320); }},
        {PT_TOPS, -0.5f, -0.5f, [](const product_specific_info& i) { EXPECT_EQ(i.tops.threshold, -8); }},
        {PT_RAINN, 23.5f, 24.0f, [](const product_specific_info& i) { EXPECT_EQ(i.rain.span_hours, 24); }},
        {PT_VIL, 12000.5f, 12000.5f, [](const product_specific_info& i) { EXPECT_EQ(i.vil.top_height, 1200050); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        product_header h = header_of_type(r.type);
        set_prodpar(r.value, &h);
        r.stored(h.config.specific);
        // The PPI rows expect the binary-angle round trip rather than the given degrees, because
        // 91 units is not exactly 0.5 degree.
        EXPECT_FLOAT_EQ(get_prodpar(&h), r.read);
    }
    // Types without a prodpar read 0.0 and store nothing.
    for (int type : {PT_XSECT, PT_RAIN1, PT_VVP, PT_RAW, PT_MAX, PT_USER}) {
        product_header h = header_of_type(type);
        // The specific bytes are filled with 0x11 and the whole header is compared afterwards.
        // This catches any write by set_prodpar, even one that stores zero.
        std::memset(h.config.specific.bytes, 0x11, sizeof h.config.specific.bytes);
        const product_header before = h;
        EXPECT_EQ(get_prodpar(&h), 0.0f) << type;
        set_prodpar(5.0f, &h);
        EXPECT_EQ(std::memcmp(&h, &before, sizeof h), 0) << type;
    }
}

// Checks, per data type, the ODIM quantity name, whether the type can be taken from a raw volume,
// and whether it is 16-bit. Several types share a quantity, for example DBT, DBZ and their 16-bit
// forms all map to DBZ.
TEST(Vocab, QuantityRawSupportAndWidthPerDataType) {
    struct Row {
        int type;
        const char* quantity;
        int raw;
        int wide;
    };
    const Row rows[] = {
        {DT_XHDR, "none", 0, 0},  {DT_DBT, "DBZ", 0, 0},     {DT_DBZ, "DBZ", 1, 0},    {DT_V, "VRAD", 1, 0},
        {DT_W, "WRAD", 1, 0},     {DT_ZDR, "LZDR", 1, 0},    {DT_ORAIN, "none", 0, 0}, {DT_DBZC, "none", 0, 0},
        {DT_DBT2, "DBZ", 0, 1},   {DT_DBZ2, "DBZ", 1, 1},    {DT_V2, "VRAD", 1, 1},    {DT_W2, "WRAD", 1, 1},
        {DT_ZDR2, "LZDR", 1, 1},  {DT_R, "RATE", 0, 1},      {DT_KDP, "none", 0, 0},   {DT_KDP2, "none", 0, 0},
        {DT_PHIDP, "none", 0, 0}, {DT_VC, "none", 0, 0},     {DT_SQI, "QIDX", 1, 0},   {DT_RHOHV, "none", 0, 0},
        {DT_RHOHV2, "none", 0, 0}, {DT_DBZC2, "none", 0, 0}, {DT_VC2, "none", 0, 0},   {DT_SQI2, "QIDX", 1, 1},
        {DT_PHIDP2, "none", 0, 0}, {DT_HEIGHT, "HGHT", 0, 0}, {DT_VIL, "VIL", 0, 1},   {DT_RAIN, "ACRR", 0, 1},
    };
    // Marks the types the table covers, so the next loop checks only the rest.
    std::vector<bool> listed(DT_COUNT, false);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        listed[r.type] = true;
        EXPECT_STREQ(odim_quantity_name(r.type), r.quantity);
        EXPECT_EQ(raw_type_supported(r.type), r.raw);
        EXPECT_EQ(is_16bit_data_type(r.type), r.wide);
    }
    // The rest, and numbers outside the table, have no quantity, are not
    // taken from a volume and are 8-bit.
    for (int type = -1; type <= DT_COUNT; ++type) {
        // The loop runs from -1 to DT_COUNT, so it also probes one number below and one above the
        // valid range.
        if (type >= 0 && type < DT_COUNT && listed[type]) continue;
        EXPECT_STREQ(odim_quantity_name(type), "none") << type;
        EXPECT_EQ(raw_type_supported(type), 0) << type;
        EXPECT_EQ(is_16bit_data_type(type), 0) << type;
    }
    // Where a type has a quantity, the width agrees with the value coding.
    for (int type = 0; type < DT_COUNT; ++type) {
        // Types named "none" are skipped: the table already fixes them at 8-bit, whatever their
        // value coding says.
        if (std::strcmp(odim_quantity_name(type), "none") == 0) continue;
        EXPECT_EQ(is_16bit_data_type(type), data_type_bits(type) == 16 ? 1 : 0) << type;
    }
}

// An object name maps to a code from 1 to 6 only on an exact, case-sensitive match. Lower case, an
// empty name, a trailing blank, a longer name and a null pointer all give 0.
TEST(Vocab, ReverseLookups) {
    const std::pair<const char*, int32_t> objects[] = {
        {"IMAGE", 1}, {"COMP", 2}, {"VP", 3}, {"XSEC", 4}, {"PVOL", 5}, {"SCAN", 6},
        {"image", 0}, {"", 0},     {"IMAGE ", 0}, {"SCANS", 0},
    };
    for (const auto& [name, code] : objects) EXPECT_EQ(odim_object_code(name), code) << name;
    EXPECT_EQ(odim_object_code(nullptr), 0);
    // A round trip over all six codes. Codes outside 1..6 are named by the empty string.
    for (int32_t code = 1; code <= 6; ++code) EXPECT_EQ(odim_object_code(odim_object_name(code)), code);
    EXPECT_STREQ(odim_object_name(0), "");
    EXPECT_STREQ(odim_object_name(7), "");

    struct Product {
        const char* name;
        int32_t type;
        int32_t pseudo;
    };
    // PCAPPI gives the CAPPI type with the pseudo flag set. Names with no product type, "none"
    // among them, give -1.
    const Product products[] = {
        {"CAPPI", PT_CAPPI, 0}, {"PCAPPI", PT_CAPPI, 1}, {"XSEC", PT_XSECT, 0}, {"MAX", PT_MAX, 0},
        {"PPI", PT_PPI, 0},     {"RR", PT_RAIN1, 0},     {"RHI", PT_RHI, 0},    {"ETOP", PT_TOPS, 0},
        {"VIL", PT_VIL, 0},     {"SCAN", PT_RAW, 0},     {"WRWP", -1, 0},       {"ppi", -1, 0},
        {"none", -1, 0},        {"", -1, 0},
    };
    for (const Product& p : products) {
        // Preset to 7 so the checks show the function writes the pseudo flag on every call,
        // setting it to 0 for non-pseudo and unknown names.
        int32_t pseudo = 7;
        EXPECT_EQ(product_type_for_odim_product(&pseudo, p.name), p.type) << p.name;
        EXPECT_EQ(pseudo, p.pseudo) << p.name;
    }

    // Quantity lookups are exact and case-sensitive and return the 8-bit type (DT_DBZ, not
    // DT_DBZ2). So going from a type to its quantity and back does not always give the starting
    // type.
    const std::pair<const char*, int> quantities[] = {
        {"DBZ", DT_DBZ}, {"LZDR", DT_ZDR}, {"RATE", DT_R},   {"ACRR", DT_RAIN}, {"HGHT", DT_HEIGHT},
        {"VIL", DT_VIL}, {"VRAD", DT_V},   {"WRAD", DT_W},   {"QIDX", DT_SQI},  {"none", -1},
        {"dbz", -1},     {"TH", -1},       {"", -1},
    };
    for (const auto& [name, type] : quantities) EXPECT_EQ(data_type_for_quantity(name), type) << name;
}

// The date text is read as four digits of year, then two of month, then two of day; the time as
// two digits each of hours, minutes and seconds. A piece is read from its leading digits, so "1x"
// is 1 and "ab" is 0. Worked: "0102" is 1 h 2 min = 3720 s, "12xx30" is 12 h 0 min 30 s = 43230 s,
// and "235959" is 86399 s. Milliseconds are always 0.
TEST(Vocab, StampFromDateAndTimeTexts) {
    struct Row {
        const char* date;
        const char* time;
        int year, month, day;
        uint32_t seconds;
    };
    const Row rows[] = {
        {"20240229", "235959", 2024, 2, 29, 86399},
        {"19700101", "000000", 1970, 1, 1, 0},
        {"2003123", "0102", 2003, 12, 3, 3720},     // short texts: missing pieces count 0
        {"2003ab1x", "12xx30", 2003, 0, 1, 43230},  // a piece that is no number counts 0
        {"", "", 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.date);
        const ymds_time t = ymds_from_strings(r.date, r.time);
        EXPECT_EQ(t.iyear, r.year);
        EXPECT_EQ(t.imon, r.month);
        EXPECT_EQ(t.iday, r.day);
        EXPECT_EQ(t.isec, r.seconds);
        EXPECT_EQ(t.imills, 0);
    }
}

TEST(Vocab, DateAndTimeTextsOfAStamp) {
    char date[16], clock[16];
    // The milliseconds field (extra bits plus 999) reaches neither text; only the date and the
    // whole seconds are printed.
    ymds_to_strings(ymds_time{86399, 0x0800 | 999, 2024, 2, 29}, date, clock);
    EXPECT_STREQ(date, "20240229");
    EXPECT_STREQ(clock, "235959");
    // 3725 s is 1 h 2 min 5 s, hence "010205".
    ymds_to_strings(ymds_time{3725, 0, 1970, 1, 1}, date, clock);
    EXPECT_STREQ(date, "19700101");
    EXPECT_STREQ(clock, "010205");
    // Reading the printed texts back gives the same seconds and year.
    const ymds_time back = ymds_from_strings(date, clock);
    EXPECT_EQ(back.isec, 3725u);
    EXPECT_EQ(back.iyear, 1970);
}

// Only +proj=, +lat_0= and +lon_0= are read. A missing key, or a key with nothing after it, gives
// an empty name or 0.0. A leading + on a number is accepted, and +lat_ts is not taken for +lat_0.
TEST(Vocab, ProjdefReaders) {
    struct Row {
        const char* projdef;
        const char* proj;
        double lat0, lon0;
    };
    const Row rows[] = {
        {"+proj=aeqd +a=6371000.0 +lat_0=60.000000 +lon_0=25.000000", "aeqd", 60.0, 25.0},
        {"+proj=merc +a=6371000.0 +lat_0=-33.500000 +lon_0=-70.250000", "merc", -33.5, -70.25},
        {"+proj=stere +lat_0=90 +lat_ts=90 +lon_0=+10.5 +k_0=0.5", "stere", 90.0, 10.5},
        {"+proj=gnom", "gnom", 0.0, 0.0},        // the name runs to the end of the text
        {"+a=6371000.0 +lon_0=5 +lat_0=45", "", 45.0, 5.0},
        {"+proj=aeqd +lon_0", "aeqd", 0.0, 0.0},  // nothing after the key
        {"", "", 0.0, 0.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.projdef);
        EXPECT_STREQ(projdef_proj(r.projdef), r.proj);
        EXPECT_EQ(projdef_lat0(r.projdef), r.lat0);
        EXPECT_EQ(projdef_lon0(r.projdef), r.lon0);
    }
}

}  // namespace
