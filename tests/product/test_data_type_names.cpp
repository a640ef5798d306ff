// Data-type names, units, range texts, colour classes, type lists and the
// Universal Format field names.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "product/data_type_names.h"
#include "product/data_types.h"
#include "product/value_coding.h"

namespace {

// The table of data types, one row a line:
// type | short name | long name | symbol | unit | range text | bits | colour class | scale kind
// Two texts separated by " / " are the millimetre and the inch forms.
const char* const TYPE_TABLE = R"(
| 0 | "Xhdr" | "Extended Header" | "XH" | "Xhdr" | "???" | 8 | 0 | 0 |
| 1 | "dBT" | "Total Power" | "T" | "dBZ" | "-32 to 96" | 8 | 0 | 3 |
| 2 | "dBZ" | "Reflectivity" | "Z" | "dBZ" | "-32 to 96" | 8 | 0 | 3 |
| 3 | "V" | "Mean Velocity" | "V" | "m/s" | "+- Vu" | 8 | 2 | 3 |
| 4 | "W" | "Spectrum Width" | "W" | "m/s" | "0 to Vu" | 8 | 3 | 3 |
| 5 | "ZDR" | "Diff Refl" | "ZDR" | "dB" | "-8 to +8" | 8 | 8 | 3 |
| 6 | "ORain" | "ORainfall Rate" | "OR" | "???" | "0 to 25" | 8 | 0 | 0 |
| 7 | "dBZc" | "dBZc" | "Zc" | "dBZ" | "-32 to 96" | 8 | 0 | 3 |
| 8 | "dBT2" | "Total Power" | "T" | "dBZ" | "-32 to 96" | 16 | 0 | 3 |
| 9 | "dBZ2" | "Reflectivity" | "Z" | "dBZ" | "-32 to 96" | 16 | 0 | 3 |
| 10 | "V2" | "Mean Velocity" | "V" | "m/s" | "+- Vu" | 16 | 2 | 3 |
| 11 | "W2" | "Spectrum Width" | "W" | "m/s" | "0 to Vu" | 16 | 3 | 3 |
| 12 | "ZDR2" | "Diff Refl" | "ZDR" | "dB" | "-8 to +8" | 16 | 8 | 3 |
| 13 | "R" | "Rainfall Rate" | "R" | "mm/hr" / "in/hr" | "0 to 10000" / "0 to 400" | 16 | 1 | 3 |
| 14 | "Kdp" | "Kdp Diff Phase" | "Kdp" | "deg/km" | "-50 to +50" | 8 | 9 | 3 |
| 15 | "Kdp2" | "Kdp Diff Phase" | "Kdp" | "deg/km" | "-50 to +50" | 16 | 9 | 3 |
| 16 | "PhiDP" | "PhiDp Dif Phase" | "PDP" | "deg" | "0 to 180" | 8 | 11 | 3 |
| 17 | "Vc" | "Corr Velocity" | "Vc" | "m/s" | "-75 to 75" | 8 | 2 | 3 |
| 18 | "SQI" | "SQI" | "SQI" | (empty) | "0 to 1" | 8 | 12 | 3 |
| 19 | "RhoHV" | "RhoHV CorelCoef" | "RHV" | (empty) | "0 to 1" | 8 | 12 | 3 |
| 20 | "RhoHV2" | "RhoHV CorelCoef" | "RHV" | (empty) | "0 to 1" | 16 | 12 | 3 |
| 21 | "dBZc2" | "dBZc" | "Zc" | "dBZ" | "-32 to 96" | 16 | 0 | 3 |
| 22 | "Vc2" | "Corr Velocity" | "Vc" | "m/s" | "???" | 16 | 2 | 3 |
| 23 | "SQI2" | "SQI" | "SQI" | (empty) | "0 to 1" | 16 | 12 | 3 |
| 24 | "PhiDP2" | "PhiDp Dif Phase" | "PDP" | "deg" | "0 to 180" | 16 | 11 | 3 |
| 25 | "LDRH" | "LDR Horizontal" | "LDH" | "dB" | "-45 to +5" | 8 | 14 | 3 |
| 26 | "LDRH2" | "LDR Horizontal" | "LDH" | "dB" | "-45 to +5" | 16 | 14 | 3 |
| 27 | "LDRV" | "LDR Vertical" | "LDV" | "dB" | "-45 to +5" | 8 | 14 | 3 |
| 28 | "LDRV2" | "LDR Vertical" | "LDV" | "dB" | "-45 to +5" | 16 | 14 | 3 |
| 29 | "Flags" | "Bin Flags" | "FLG" | "Bit" | "0 to 255" | 8 | 0 | 0 |
| 30 | "Flags2" | "Bin Flags" | "FLG" | "Bit" | "0 to 65535" | 16 | 0 | 0 |
| 31 | "XXXXXX" | "Unknown data" | "XXX" | "???" | "???" | 8 | 0 | 0 |
| 32 | "Height" | "Height" | "Ht" | "km" | "0 to 25.3" | 8 | 5 | 3 |
| 33 | "VIL" | "VIL" | "Vil" | "mm" | "0 to 65" | 16 | 4 | 3 |
| 34 | "Null" | "Not Applicable" | "NA" | "???" | "???" | 8 | 0 | 0 |
| 35 | "Shear" | "Wind Shear" | "Sh" | "m/s/km" | "+- 25" | 8 | 7 | 3 |
| 36 | "Diverg" | "Divergence" | "Div" | "10**-4" | "-32 to 32" | 16 | 15 | 2 |
| 37 | "Rain" | "Rain Accum" | "Lq" | "mm" / "inches" | "0 to 100000" / "0 to 4000" | 16 | 6 | 3 |
| 38 | "User" | "User Data" | "Us" | "N/A" | "1 to 254" | 8 | 10 | 3 |
| 39 | "Other" | "Other Data" | "Ot" | "???" | (empty) | 8 | 0 | 0 |
| 40 | "Deform" | "Deformation" | "Def" | "10**-4" | "0 to 32" | 16 | 17 | 2 |
| 41 | "Vert_V" | "Vert Velocity" | "VV" | "m/s" | "-327 to 327" | 16 | 16 | 2 |
| 42 | "Speed" | "Wind Speed" | "Spd" | "m/s" | "???" | 16 | 0 | 0 |
| 43 | "Direct" | "Wind Direction" | "Dir" | "deg" | "???" | 16 | 0 | 0 |
| 44 | "Axis" | "Axis of Dill" | "Ax" | "deg" | "???" | 16 | 0 | 0 |
| 45 | "Time" | "Time" | "Tm" | "min" | "0 to 720" | 16 | 13 | 3 |
| 46 | "RhoH" | "Rho Horizontal" | "RhH" | (empty) | "0 to 1" | 8 | 12 | 3 |
| 47 | "RhoH2" | "Rho Horizontal" | "RhH" | (empty) | "0 to 1" | 16 | 12 | 3 |
| 48 | "RhoV" | "Rho Vertical" | "RhV" | (empty) | "0 to 1" | 8 | 12 | 3 |
| 49 | "RhoV2" | "Rho Vertical" | "RhV" | (empty) | "0 to 1" | 16 | 12 | 3 |
| 50 | "PhiH" | "Phi Horizontal" | "PhH" | "deg" | "0 to 180" | 8 | 11 | 3 |
| 51 | "PhiH2" | "Phi Horizontal" | "PhH" | "deg" | "0 to 180" | 16 | 11 | 3 |
| 52 | "PhiV" | "Phi Vertical" | "PhV" | "deg" | "0 to 180" | 8 | 11 | 3 |
| 53 | "PhiV2" | "Phi Vertical" | "PhV" | "deg" | "0 to 180" | 16 | 11 | 3 |
| other | "XXXXXX" | "Unknown data" | "XXX" | "???" | "???" | 8 | 0 | 0 |
)";

// Strips blanks only, e.g. "  dBZ " gives "dBZ"; a cell of nothing but blanks gives an empty
// string.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// A cell: "text", (empty), or "mm" / "inch" forms.
void cell_texts(const std::string& cell, std::string* plain, std::string* inch) {
    std::string c = trim(cell);
    if (c == "(empty)") {
        *plain = *inch = "";
        return;
    }
    // The separator is five characters: a closing quote, a blank, a slash, a blank and an opening
    // quote.
    size_t slash = c.find("\" / \"");
    if (slash != std::string::npos) {
        *plain = c.substr(1, slash - 1);
        *inch = c.substr(slash + 5, c.size() - slash - 6);
        return;
    }
    *plain = *inch = c.substr(1, c.size() - 2);
}

// One parsed table row. unit_inch and range_inch equal unit and range when the cell has only one
// form.
struct type_row {
    int type = -1;  // -1: the row of every other number
    std::string name, long_name, symbol, unit, unit_inch, range, range_inch;
    int bits = 0, color_class = 0, scale_kind = 0;
};

// Splits each line on '|', starting after the leading bar, so ten bars give nine cells and
// anything after the last bar is dropped.
std::vector<type_row> type_rows() {
    std::vector<type_row> rows;
    std::istringstream in(TYPE_TABLE);
    std::string line;
    while (std::getline(in, line)) {
        // The raw string starts and ends with a newline, which gives empty lines to skip.
        if (line.empty()) continue;
        std::vector<std::string> cells;
        size_t pos = 1;
        while (true) {
            size_t next = line.find('|', pos);
            if (next == std::string::npos) break;
            cells.push_back(line.substr(pos, next - pos));
            pos = next + 1;
        }
        // A row without nine cells is reported and left out, so the row count checked by the test
        // also catches it.
        EXPECT_EQ(cells.size(), 9u) << line;
        if (cells.size() != 9) continue;
        type_row r;
        std::string t = trim(cells[0]);
        r.type = t == "other" ? -1 : std::stoi(t);
        // Receives the second form of cells that are never expected to have one.
        std::string dummy;
        cell_texts(cells[1], &r.name, &dummy);
        cell_texts(cells[2], &r.long_name, &dummy);
        cell_texts(cells[3], &r.symbol, &dummy);
        cell_texts(cells[4], &r.unit, &r.unit_inch);
        cell_texts(cells[5], &r.range, &r.range_inch);
        r.bits = std::stoi(trim(cells[6]));
        r.color_class = std::stoi(trim(cells[7]));
        r.scale_kind = std::stoi(trim(cells[8]));
        rows.push_back(r);
    }
    return rows;
}

}  // namespace

TEST(DataTypeNames, EveryColumnOfEveryType) {
    std::vector<type_row> rows = type_rows();
    // 54 numbered rows, 0 to 53, plus the row "other".
    ASSERT_EQ(rows.size(), 55u);
    for (size_t i = 0; i < 54; ++i) ASSERT_EQ(rows[i].type, int(i));
    for (const type_row& r : rows) {
        // The row "other" stands for every number outside the table.
        std::vector<int> numbers = r.type >= 0 ? std::vector<int>{r.type} : std::vector<int>{-1, 54, 100, 255, 70000};
        for (int t : numbers) {
            SCOPED_TRACE("type " + std::to_string(t));
            EXPECT_STREQ(data_type_name(t), r.name.c_str());
            EXPECT_STREQ(data_type_long_name(t), r.long_name.c_str());
            EXPECT_STREQ(data_type_symbol(t), r.symbol.c_str());
            EXPECT_STREQ(data_type_unit(t, 0), r.unit.c_str());
            // Flag 0x1000 picks the inch forms; types with a single form give the same text either
            // way.
            EXPECT_STREQ(data_type_unit(t, 0x1000), r.unit_inch.c_str());
            EXPECT_STREQ(data_type_unit(t, ~0x1000), r.unit.c_str());  // no other flag counts
            EXPECT_STREQ(data_type_range_text(t, 0), r.range.c_str());
            EXPECT_STREQ(data_type_range_text(t, 0x1000), r.range_inch.c_str());
            EXPECT_EQ(data_type_bits(t), r.bits);
            EXPECT_EQ(data_type_color_class(t), r.color_class);
            EXPECT_EQ(data_type_scale_kind(t), r.scale_kind);
            // Length limits every type must keep, checked on the inch forms of unit and range.
            EXPECT_LE(std::strlen(data_type_name(t)), 7u);
            EXPECT_LE(std::strlen(data_type_long_name(t)), 15u);
            EXPECT_LE(std::strlen(data_type_unit(t, 0x1000)), 7u);
            EXPECT_LE(std::strlen(data_type_range_text(t, 0x1000)), 13u);
        }
    }
}

TEST(DataTypeNames, ParsingShortNames) {
    // Every name parses back to its type; 31 has the fallback name.
    for (int t = 0; t < 54; ++t) EXPECT_EQ(data_type_from_name(data_type_name(t)), t) << t;
    struct row {
        const char* text;
        int type;
    };
    // Matching is exact and case-sensitive: other capitals, a trailing blank, extra letters and
    // the empty string all give -1.
    const row rows[] = {{"dBZ", 2}, {"dbz", -1}, {"DBZ", -1}, {"XXXXXX", 31}, {"dBZ ", -1},
                        {"", -1},   {"V2", 10},  {"PhiV2", 53}, {"Rain", 37}, {"dBZ2x", -1}};
    for (const row& r : rows) EXPECT_EQ(data_type_from_name(r.text), r.type) << '"' << r.text << '"';
    EXPECT_EQ(data_type_from_name(nullptr), -1);
}

// The 8-bit counterpart's name: 16-bit types with an 8-bit twin give the twin's name (9 gives
// "dBZ", 30 gives "Flags"), 8-bit types keep their own, and 16-bit types without a twin, such as
// 37 and 13, keep theirs.
TEST(DataTypeNames, EightBitNames) {
    struct row {
        int type;
        const char* name;
    };
    const row rows[] = {{9, "dBZ"},    {2, "dBZ"},   {37, "Rain"},  {13, "R"},   {10, "V"},
                        {20, "RhoHV"}, {53, "PhiV"}, {30, "Flags"}, {33, "VIL"}, {99, "XXXXXX"}};
    for (const row& r : rows) EXPECT_STREQ(data_type_name8(r.type), r.name) << r.type;
}

TEST(DataTypeNames, ColourClassesAndScanModes) {
    // class_types[c] is the data type expected to stand for colour class c, e.g. class 2 gives 10.
    const int class_types[] = {9, 13, 10, 11, 33, 32, 37, 35, 12, 15, 38, 24, 20, 45, 26, 36, 41, 40};
    for (int c = 0; c < 18; ++c) {
        EXPECT_EQ(color_class_data_type(c), class_types[c]) << c;
        EXPECT_EQ(data_type_color_class(class_types[c]), c) << c;  // each representative is of its class
    }
    // Numbers outside classes 0 to 17 give type 0.
    for (int c : {-1, 18, 1000}) EXPECT_EQ(color_class_data_type(c), 0) << c;

    // Modes 1 to 5 have names; 0, 6 and -1 are all expected to read "None".
    const char* modes[] = {"None", "PPI Sector", "RHI", "Manual", "PPI Full", "File", "None"};
    for (int m = 0; m <= 6; ++m) EXPECT_STREQ(scan_mode_name(m), modes[m]) << m;
    EXPECT_STREQ(scan_mode_name(-1), "None");
}

TEST(DataTypeNames, TypeLists) {
    // onebyte[i] and twobyte[i] are twins, e.g. 2 and 9, or 29 and 30; every byte value is tried
    // as an index, and any index past a list's end gives -1.
    const int display[] = {2, 7, 1, 3, 17, 4, 5, 14, 16, 19, 18, 25, 46, 50, 27, 48, 52, 0, 38};
    const int onebyte[] = {2, 1, 3, 4, 5, 14, 16, 19, 18, 25, 46, 50, 27, 48, 52, 29};
    const int twobyte[] = {9, 8, 10, 11, 12, 15, 24, 20, 23, 26, 47, 51, 28, 49, 53, 30};
    for (int i = 0; i < 256; ++i) {
        const uint8_t index = uint8_t(i);
        EXPECT_EQ(display_type_at(index), i < 19 ? display[i] : -1) << i;
        EXPECT_EQ(onebyte_type_at(index), i < 16 ? onebyte[i] : -1) << i;
        EXPECT_EQ(twobyte_type_at(index), i < 16 ? twobyte[i] : -1) << i;
        if (i < 16) {
            EXPECT_EQ(data_type_twin(onebyte[i]), twobyte[i]) << i;
            EXPECT_EQ(data_type_bits(onebyte[i]), 8);
            EXPECT_EQ(data_type_bits(twobyte[i]), 16);
        }
    }
}

TEST(DataTypeNames, UfFieldNamesBuiltIn) {
    const char* names[54];
    for (const char*& n : names) n = "??";
    for (int t : {1, 8}) names[t] = "DZ";
    for (int t : {2, 7, 9, 21}) names[t] = "CZ";
    for (int t : {3, 10, 17, 22}) names[t] = "VR";
    for (int t : {4, 11}) names[t] = "SW";
    for (int t : {5, 12}) names[t] = "DR";
    for (int t : {14, 15}) names[t] = "KD";
    for (int t : {16, 24}) names[t] = "PH";
    for (int t : {19, 20}) names[t] = "RH";
    for (int t : {25, 26}) names[t] = "LH";
    for (int t : {27, 28}) names[t] = "LV";
    // Two letters and a terminating null.
    char out[3];
    for (int t = 0; t < 54; ++t) {
        // Filling with 'x' first makes an unwritten byte or missing terminator show up as a failed
        // string compare.
        std::memset(out, 'x', sizeof out);
        uf_field_code(out, t, nullptr);
        EXPECT_STREQ(out, names[t]) << t;
    }
    for (int t : {-1, 54, 256 + 2}) {
        uf_field_code(out, t, nullptr);
        EXPECT_STREQ(out, "??") << t;
    }
    struct row {
        const char* name;
        int type;
    };
    // Each built-in name reads back as the lowest type that carries it, e.g. "CZ" is on 2, 7, 9
    // and 21 and gives 2. Names not in the list, lowercase ones and the empty string give 34.
    const row rows[] = {{"CZ", 2},  {"DR", 5},  {"DZ", 1},  {"KD", 14}, {"LH", 25},
                        {"LV", 27}, {"PH", 16}, {"RH", 19}, {"SW", 4},  {"VR", 3},
                        {"ZZ", 34}, {"dz", 34}, {"??", 34}, {"", 34},
                        {"DZX", 1}};  // only two letters are compared
    for (const row& r : rows) EXPECT_EQ(uf_field_type(r.name, nullptr), r.type) << r.name;
}

TEST(DataTypeNames, UfFieldNamesFromTheCallersTableFirst) {
    // The caller's table is searched before the built-in names, and an entry with an empty name
    // ends it.
    const uf_data_mapping table[] = {
        {"ZH", 2, 1.0f, 0.0f},   // another name for dBZ
        {"ZX", 2, 1.0f, 0.0f},   // a second entry for the same type: the first wins
        {"VR", 17, 1.0f, 0.0f},  // a built-in name read back as another type
        {"RR", 13, 1.0f, 0.0f},  // a type without a built-in name
        {"", 0, 0.0f, 0.0f},     // end of the table
        {"QQ", 30, 1.0f, 0.0f},  // past the end: never seen
    };
    char out[3];
    struct code_row {
        int type;
        const char* name;
    };
    // 258 is 2 when compared as a byte.
    const code_row codes[] = {{2, "ZH"}, {17, "VR"}, {13, "RR"}, {9, "CZ"}, {30, "??"}, {258, "ZH"}};
    for (const code_row& r : codes) {
        uf_field_code(out, r.type, table);
        EXPECT_STREQ(out, r.name) << r.type;
    }
    struct type_row {
        const char* name;
        int type;
    };
    // "VR" gives the table's 17, not the built-in 3; "DZ" falls back to the built-in 1; "QQ" is
    // past the end and gives 34.
    const type_row types[] = {{"ZH", 2}, {"ZX", 2}, {"VR", 17}, {"RR", 13}, {"DZ", 1}, {"QQ", 34}};
    for (const type_row& r : types) EXPECT_EQ(uf_field_type(r.name, table), r.type) << r.name;

    // A table holding only the end marker behaves as if no table had been given.
    const uf_data_mapping empty[] = {{"", 0, 0.0f, 0.0f}};
    uf_field_code(out, 3, empty);
    EXPECT_STREQ(out, "VR");
    EXPECT_EQ(uf_field_type("SW", empty), 4);
}
