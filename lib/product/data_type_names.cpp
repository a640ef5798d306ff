/*
 * Describes every data-type code through one table row per code, with a shared fallback row for
 * codes outside 0..DT_COUNT-1, and builds the name, unit, range, colour-class and scale lookups on
 * it. The inches flag chooses between the metric and inch text of a unit or range. Universal
 * Format names are looked up first in an optional caller table, ended by an empty name, and then
 * in a built-in list that maps several data types onto one two-letter name and reads each name
 * back as a single type. Short fixed lists give the ordered display, 8-bit and 16-bit types by
 * index.
 */
#include "product/data_type_names.h"

#include <cstring>

#include "product/data_types.h"
#include "product/value_coding.h"

namespace {

// One row per data-type code; every field is a string constant or a small class number, so the
// returned pointers never dangle.
struct type_row {
    const char* name;
    const char* long_name;
    const char* symbol;
    const char* unit;
    const char* unit_inch;
    const char* range;
    const char* range_inch;
    // color_class indexes CLASS_TYPES (0..17); scale_kind is 3, 2 or 0 as the header describes.
    int8_t color_class;
    int8_t scale_kind;
};

// Row n describes data type n, so the rows must stay in the order of the codes in data_types.h.
constexpr type_row TYPES[DT_COUNT] = {
    {"Xhdr", "Extended Header", "XH", "Xhdr", "Xhdr", "???", "???", 0, 0},
    {"dBT", "Total Power", "T", "dBZ", "dBZ", "-32 to 96", "-32 to 96", 0, 3},
    {"dBZ", "Reflectivity", "Z", "dBZ", "dBZ", "-32 to 96", "-32 to 96", 0, 3},
    {"V", "Mean Velocity", "V", "m/s", "m/s", "+- Vu", "+- Vu", 2, 3},
    {"W", "Spectrum Width", "W", "m/s", "m/s", "0 to Vu", "0 to Vu", 3, 3},
    {"ZDR", "Diff Refl", "ZDR", "dB", "dB", "-8 to +8", "-8 to +8", 8, 3},
    {"ORain", "ORainfall Rate", "OR", "???", "???", "0 to 25", "0 to 25", 0, 0},
    {"dBZc", "dBZc", "Zc", "dBZ", "dBZ", "-32 to 96", "-32 to 96", 0, 3},
    {"dBT2", "Total Power", "T", "dBZ", "dBZ", "-32 to 96", "-32 to 96", 0, 3},
    {"dBZ2", "Reflectivity", "Z", "dBZ", "dBZ", "-32 to 96", "-32 to 96", 0, 3},
    {"V2", "Mean Velocity", "V", "m/s", "m/s", "+- Vu", "+- Vu", 2, 3},
    {"W2", "Spectrum Width", "W", "m/s", "m/s", "0 to Vu", "0 to Vu", 3, 3},
    {"ZDR2", "Diff Refl", "ZDR", "dB", "dB", "-8 to +8", "-8 to +8", 8, 3},
    {"R", "Rainfall Rate", "R", "mm/hr", "in/hr", "0 to 10000", "0 to 400", 1, 3},
    {"Kdp", "Kdp Diff Phase", "Kdp", "deg/km", "deg/km", "-50 to +50", "-50 to +50", 9, 3},
    {"Kdp2", "Kdp Diff Phase", "Kdp", "deg/km", "deg/km", "-50 to +50", "-50 to +50", 9, 3},
    {"PhiDP", "PhiDp Dif Phase", "PDP", "deg", "deg", "0 to 180", "0 to 180", 11, 3},
    {"Vc", "Corr Velocity", "Vc", "m/s", "m/s", "-75 to 75", "-75 to 75", 2, 3},
    {"SQI", "SQI", "SQI", "", "", "0 to 1", "0 to 1", 12, 3},
    {"RhoHV", "RhoHV CorelCoef", "RHV", "", "", "0 to 1", "0 to 1", 12, 3},
    {"RhoHV2", "RhoHV CorelCoef", "RHV", "", "", "0 to 1", "0 to 1", 12, 3},
    {"dBZc2", "dBZc", "Zc", "dBZ", "dBZ", "-32 to 96", "-32 to 96", 0, 3},
    {"Vc2", "Corr Velocity", "Vc", "m/s", "m/s", "???", "???", 2, 3},
    {"SQI2", "SQI", "SQI", "", "", "0 to 1", "0 to 1", 12, 3},
    {"PhiDP2", "PhiDp Dif Phase", "PDP", "deg", "deg", "0 to 180", "0 to 180", 11, 3},
    {"LDRH", "LDR Horizontal", "LDH", "dB", "dB", "-45 to +5", "-45 to +5", 14, 3},
    {"LDRH2", "LDR Horizontal", "LDH", "dB", "dB", "-45 to +5", "-45 to +5", 14, 3},
    {"LDRV", "LDR Vertical", "LDV", "dB", "dB", "-45 to +5", "-45 to +5", 14, 3},
    {"LDRV2", "LDR Vertical", "LDV", "dB", "dB", "-45 to +5", "-45 to +5", 14, 3},
    {"Flags", "Bin Flags", "FLG", "Bit", "Bit", "0 to 255", "0 to 255", 0, 0},
    {"Flags2", "Bin Flags", "FLG", "Bit", "Bit", "0 to 65535", "0 to 65535", 0, 0},
    {"XXXXXX", "Unknown data", "XXX", "???", "???", "???", "???", 0, 0},
    {"Height", "Height", "Ht", "km", "km", "0 to 25.3", "0 to 25.3", 5, 3},
    {"VIL", "VIL", "Vil", "mm", "mm", "0 to 65", "0 to 65", 4, 3},
    {"Null", "Not Applicable", "NA", "???", "???", "???", "???", 0, 0},
    {"Shear", "Wind Shear", "Sh", "m/s/km", "m/s/km", "+- 25", "+- 25", 7, 3},
    {"Diverg", "Divergence", "Div", "10**-4", "10**-4", "-32 to 32", "-32 to 32", 15, 2},
    {"Rain", "Rain Accum", "Lq", "mm", "inches", "0 to 100000", "0 to 4000", 6, 3},
    {"User", "User Data", "Us", "N/A", "N/A", "1 to 254", "1 to 254", 10, 3},
    {"Other", "Other Data", "Ot", "???", "???", "", "", 0, 0},
    {"Deform", "Deformation", "Def", "10**-4", "10**-4", "0 to 32", "0 to 32", 17, 2},
    {"Vert_V", "Vert Velocity", "VV", "m/s", "m/s", "-327 to 327", "-327 to 327", 16, 2},
    {"Speed", "Wind Speed", "Spd", "m/s", "m/s", "???", "???", 0, 0},
    {"Direct", "Wind Direction", "Dir", "deg", "deg", "???", "???", 0, 0},
    {"Axis", "Axis of Dill", "Ax", "deg", "deg", "???", "???", 0, 0},
    {"Time", "Time", "Tm", "min", "min", "0 to 720", "0 to 720", 13, 3},
    {"RhoH", "Rho Horizontal", "RhH", "", "", "0 to 1", "0 to 1", 12, 3},
    {"RhoH2", "Rho Horizontal", "RhH", "", "", "0 to 1", "0 to 1", 12, 3},
    {"RhoV", "Rho Vertical", "RhV", "", "", "0 to 1", "0 to 1", 12, 3},
    {"RhoV2", "Rho Vertical", "RhV", "", "", "0 to 1", "0 to 1", 12, 3},
    {"PhiH", "Phi Horizontal", "PhH", "deg", "deg", "0 to 180", "0 to 180", 11, 3},
    {"PhiH2", "Phi Horizontal", "PhH", "deg", "deg", "0 to 180", "0 to 180", 11, 3},
    {"PhiV", "Phi Vertical", "PhV", "deg", "deg", "0 to 180", "0 to 180", 11, 3},
    {"PhiV2", "Phi Vertical", "PhV", "deg", "deg", "0 to 180", "0 to 180", 11, 3},
};

// Types outside the table.
constexpr type_row UNKNOWN = {"XXXXXX", "Unknown data", "XXX", "???", "???", "???", "???", 0, 0};

// Negative codes and codes from DT_COUNT up all share the UNKNOWN row instead of indexing past the
// table.
const type_row& row_of(int data_type) {
    return (data_type >= 0 && data_type < DT_COUNT) ? TYPES[data_type] : UNKNOWN;
}

bool inches(int32_t flags) { return (flags & DATA_TYPE_NAMES_INCHES) != 0; }

// Representative type of each colour class.
constexpr int CLASS_TYPES[18] = {DT_DBZ2,  DT_R,    DT_V2,   DT_W2,   DT_VIL,    DT_HEIGHT,
                                 DT_RAIN,  DT_SHEAR, DT_ZDR2, DT_KDP2, DT_USER,  DT_PHIDP2,
                                 DT_RHOHV2, DT_TIME, DT_LDRH2, DT_DIVERG, DT_VERT_V, DT_DEFORM};

// Ordered type lists read through list_at; their lengths (19, 16 and 16) set where the -1 sentinel
// begins.
constexpr int8_t DISPLAY_TYPES[] = {2, 7, 1, 3, 17, 4, 5, 14, 16, 19, 18, 25, 46, 50, 27, 48, 52, 0, 38};
constexpr int8_t ONEBYTE_TYPES[] = {2, 1, 3, 4, 5, 14, 16, 19, 18, 25, 46, 50, 27, 48, 52, 29};
constexpr int8_t TWOBYTE_TYPES[] = {9, 8, 10, 11, 12, 15, 24, 20, 23, 26, 47, 51, 28, 49, 53, 30};

// The index is unsigned, so only the upper bound needs checking.
template <std::size_t N>
int list_at(const int8_t (&list)[N], uint8_t index) {
    return index < N ? list[index] : -1;
}

// name holds two letters and a terminator, so it can be copied whole into a 3-byte output.
struct uf_builtin {
    const char name[3];
    int8_t read_back;  // the type the name reads back as
    int8_t types[4];   // the types written with this name; -1 ends the list
};

// Several types share a name and each name reads back as one of them, e.g. "CZ" is written for
// types 2, 7, 9 and 21 but read back as 2.
constexpr uf_builtin UF_FIELDS[] = {
    {"DZ", 1, {1, 8, -1, -1}},    {"CZ", 2, {2, 7, 9, 21}},   {"VR", 3, {3, 10, 17, 22}},
    {"SW", 4, {4, 11, -1, -1}},   {"DR", 5, {5, 12, -1, -1}}, {"KD", 14, {14, 15, -1, -1}},
    {"PH", 16, {16, 24, -1, -1}}, {"RH", 19, {19, 20, -1, -1}}, {"LH", 25, {25, 26, -1, -1}},
    {"LV", 27, {27, 28, -1, -1}},
};

// Compares only the first two characters, so "DZX" matches "DZ"; an empty first name never
// matches.
bool same_field_name(const char* a, const char* b) { return a[0] == b[0] && a[0] != '\0' && a[1] == b[1]; }

}  // namespace

const char* data_type_name(int data_type) { return row_of(data_type).name; }

// The search is exact and case-sensitive and stops at the first match, so "XXXXXX" returns 31 and
// "dbz" returns -1.
int data_type_from_name(const char* text) {
    if (text == nullptr) return -1;
    for (int t = 0; t < DT_COUNT; ++t)
        if (std::strcmp(TYPES[t].name, text) == 0) return t;
    return -1;
}

// A 16-bit type with a twin is shown by the twin's short name; any other type keeps its own name.
const char* data_type_name8(int data_type) {
    const int twin = data_type_twin(data_type);
    if (twin >= 0 && data_type_bits(data_type) == 16) return data_type_name(twin);
    return data_type_name(data_type);
}

const char* data_type_long_name(int data_type) { return row_of(data_type).long_name; }
const char* data_type_symbol(int data_type) { return row_of(data_type).symbol; }

// Only the inches bit of flags is looked at; the other bits have no effect.
const char* data_type_unit(int data_type, int32_t flags) {
    const type_row& r = row_of(data_type);
    return inches(flags) ? r.unit_inch : r.unit;
}

const char* data_type_range_text(int data_type, int32_t flags) {
    const type_row& r = row_of(data_type);
    return inches(flags) ? r.range_inch : r.range;
}

int data_type_color_class(int data_type) { return row_of(data_type).color_class; }

// A class outside 0..17 gives 0.
int color_class_data_type(int color_class) {
    return (color_class >= 0 && color_class < 18) ? CLASS_TYPES[color_class] : 0;
}

int data_type_scale_kind(int data_type) { return row_of(data_type).scale_kind; }

// Any mode other than 1..5, negative ones included, is "None".
const char* scan_mode_name(int mode) {
    switch (mode) {
        case 1: return "PPI Sector";
        case 2: return "RHI";
        case 3: return "Manual";
        case 4: return "PPI Full";
        case 5: return "File";
        default: return "None";
    }
}

// The caller table wins over the built-in names, and its first entry with the type is used.
void uf_field_code(char* out, int data_type, const uf_data_mapping* table) {
    if (table != nullptr) {
        for (const uf_data_mapping* e = table; e->name[0] != '\0'; ++e) {
            // The type is cut to its low byte before comparing, as the table stores data_type as
            // uint8_t.
            if (e->data_type == static_cast<uint8_t>(data_type)) {
                out[0] = e->name[0];
                out[1] = e->name[1];
                out[2] = '\0';
                return;
            }
        }
    }
    // Walks the built-in names in order; the first list holding the type gives its name, with the
    // terminator copied by the memcpy.
    for (const uf_builtin& f : UF_FIELDS) {
        for (int8_t t : f.types) {
            // The t >= 0 test keeps the -1 padding of the type lists from matching a negative
            // data_type.
            if (t >= 0 && t == data_type) {
                std::memcpy(out, f.name, 3);
                return;
            }
        }
    }
    // Copies the terminator as well, so out is always a terminated two-character text.
    std::memcpy(out, "??", 3);
}

int uf_field_type(const char* name, const uf_data_mapping* table) {
    // A null or empty name is answered with DT_NULL before any table is read.
    if (name == nullptr || name[0] == '\0') return DT_NULL;
    if (table != nullptr) {
        for (const uf_data_mapping* e = table; e->name[0] != '\0'; ++e)
            if (same_field_name(e->name, name)) return e->data_type;
    }
    // A name found in the built-in list gives its read_back type, not any of its written types.
    for (const uf_builtin& f : UF_FIELDS)
        if (same_field_name(f.name, name)) return f.read_back;
    return DT_NULL;
}

// Indexes 19 and up give -1; the 8-bit and 16-bit lists end after 16 entries.
int display_type_at(uint8_t index) { return list_at(DISPLAY_TYPES, index); }
int onebyte_type_at(uint8_t index) { return list_at(ONEBYTE_TYPES, index); }
int twobyte_type_at(uint8_t index) { return list_at(TWOBYTE_TYPES, index); }
