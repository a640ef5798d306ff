// The ODIM vocabulary of h5export (see odim_vocab.h).
#include "odim_vocab.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

#include "base/ymds.h"
#include "product/angles.h"
#include "product/data_types.h"
#include "product/product_type_codes.h"

namespace {

// Pairs a text with the code it maps to; each table is searched in order, so where two names share
// a code the reverse direction depends on which entry comes first.
struct name_code {
    const char* name;
    int32_t code;
};

// Serves both directions: odim_object_code searches it by name, odim_object_name by code; each
// code appears once, so both lookups are unambiguous.
constexpr name_code kObjects[] = {
    {"IMAGE", ODIM_IMAGE}, {"COMP", ODIM_COMP}, {"VP", ODIM_VP},
    {"XSEC", ODIM_XSEC},   {"PVOL", ODIM_PVOL}, {"SCAN", ODIM_SCAN},
};

// ODIM products and the product types they name, in lookup order.
constexpr name_code kProducts[] = {
    {"CAPPI", PT_CAPPI}, {"PCAPPI", PT_CAPPI}, {"XSEC", PT_XSECT}, {"MAX", PT_MAX}, {"PPI", PT_PPI},
    {"RR", PT_RAIN1},    {"RHI", PT_RHI},      {"ETOP", PT_TOPS},  {"VIL", PT_VIL}, {"SCAN", PT_RAW},
};

// ODIM quantities and the data type each stands for in reverse lookups.
constexpr name_code kQuantities[] = {
    {"DBZ", DT_DBZ},    {"LZDR", DT_ZDR}, {"RATE", DT_R},  {"ACRR", DT_RAIN}, {"HGHT", DT_HEIGHT},
    {"VIL", DT_VIL},    {"VRAD", DT_V},   {"WRAD", DT_W},  {"QIDX", DT_SQI},
};

// Exact, case-sensitive strcmp over the table, first match wins; a null name returns missing
// without touching the table, so callers may pass unchecked texts.
int32_t lookup(const name_code* table, std::size_t size, const char* name, int32_t missing) {
    if (name == nullptr) return missing;
    for (std::size_t i = 0; i < size; ++i) {
        if (std::strcmp(table[i].name, name) == 0) return table[i].code;
    }
    return missing;
}

// floor(x + 0.5), held inside the int32 range.
int32_t round_to_int32(double x) {
    // Halves round upward: 2.5 gives 3 and -2.5 gives -2; the negated comparison also sends NaN to
    // the int32 minimum, since every comparison with NaN is false.
    const double rounded = std::floor(x + 0.5);
    if (!(rounded >= std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (rounded > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(rounded);
}

// Clamps twice, first to int32 and then to int16: 40000.4 becomes 40000 and then 32767.
int16_t round_to_int16(double x) {
    const int32_t value = round_to_int32(x);
    if (value < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
    if (value > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(value);
}

// A decimal piece of a fixed-position text: length characters from offset,
// fewer when the text ends first; 0 when it is not a number.
int text_piece(const char* text, std::size_t offset, std::size_t length) {
    // From a text "123456", offset 4 and length 4 read only "56" and give 56; a piece like "1x"
    // gives 1 because from_chars stops at the first non-digit, while an empty piece or an int
    // overflow gives 0. The plus sign is skipped here because from_chars does not accept it.
    if (text == nullptr) return 0;
    const std::size_t available = std::strlen(text);
    if (offset >= available) return 0;
    const char* start = text + offset;
    const char* end = start + std::min(length, available - offset);
    if (start < end && *start == '+') ++start;
    int value = 0;
    const auto result = std::from_chars(start, end, value, 10);
    return result.ec == std::errc() ? value : 0;
}

// The number at the start of a text as strtod reads it (leading blanks and a
// plus sign allowed), locale-independently; 0.0 when there is none.
double leading_number(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    // from_chars for double does not take a leading plus sign, so it is skipped here; unlike
    // strtod, the result does not depend on the locale's decimal point.
    if (*text == '+') ++text;
    double value = 0.0;
    const auto result = std::from_chars(text, text + std::strlen(text), value);
    return result.ec == std::errc() ? value : 0.0;
}

}  // namespace

// Map products become COMP when the composite flag is set and IMAGE otherwise; a raw volume
// becomes SCAN only with the single-sweep flag, else PVOL.
int32_t odim_object_for_product(const product_header* header) {
    const product_configuration& config = header->config;
    switch (config.product_type) {
        case PT_PPI:
        case PT_CAPPI:
        case PT_TOPS:
        case PT_RAIN1:
        case PT_RAINN:
        case PT_VIL:
        case PT_MAX:
            return (config.flags & PRODUCT_FLAG_COMPOSITE) != 0 ? ODIM_COMP : ODIM_IMAGE;
        case PT_RHI:
        case PT_XSECT:
            return ODIM_XSEC;
        case PT_VVP:
            return ODIM_VP;
        case PT_RAW:
            return (config.specific.raw.flags & RAW_FLAG_SINGLE_SWEEP) != 0 ? ODIM_SCAN : ODIM_PVOL;
        default:
            return ODIM_NOT_EXPORTED;
    }
}

int32_t odim_object_code(const char* name) {
    return lookup(kObjects, std::size(kObjects), name, ODIM_NOT_EXPORTED);
}

const char* odim_object_name(int32_t code) {
    for (const name_code& object : kObjects) {
        if (object.code == code) return object.name;
    }
    return "";
}

// RAIN1 and RAINN both give "RR", but kProducts maps "RR" back to PT_RAIN1 only, so a RAINN
// product does not survive the round trip by name.
const char* odim_product_name(const product_header* header) {
    switch (header->config.product_type) {
        case PT_PPI: return "PPI";
        case PT_RHI: return "RHI";
        case PT_CAPPI: return (header->config.specific.cappi.flags & CAPPI_FLAG_PSEUDO) != 0 ? "PCAPPI" : "CAPPI";
        case PT_XSECT: return "XSEC";
        case PT_TOPS: return "ETOP";
        case PT_RAIN1:
        case PT_RAINN: return "RR";
        case PT_VIL: return "VIL";
        case PT_RAW: return "SCAN";
        case PT_MAX: return "MAX";
        default: return "none";
    }
}

// *pseudo is cleared first so it is defined on every return; the strcmp runs only after lookup has
// found PT_CAPPI, which cannot happen for a null name.
int32_t product_type_for_odim_product(int32_t* pseudo, const char* name) {
    *pseudo = 0;
    const int32_t type = lookup(kProducts, std::size(kProducts), name, -1);
    if (type == PT_CAPPI && std::strcmp(name, "PCAPPI") == 0) *pseudo = 1;
    return type;
}

// Must agree with get_prodpar and set_prodpar: RAINN carries a prodpar, while RAIN1 and MAX do
// not.
int has_prodpar(int product_type) {
    switch (product_type) {
        case PT_PPI:
        case PT_RHI:
        case PT_CAPPI:
        case PT_TOPS:
        case PT_RAINN:
        case PT_VIL:
            return 1;
        default:
            return 0;
    }
}

// The header keeps scaled integers: a CAPPI height of 150000 gives 1500 m, and a TOPS threshold of
// 480 gives 30 dBZ.
float get_prodpar(const product_header* header) {
    const product_specific_info& info = header->config.specific;
    switch (header->config.product_type) {
        case PT_PPI: return bin2_to_deg270(static_cast<uint16_t>(info.ppi.elevation));
        case PT_RHI: return bin2_to_deg(info.rhi.azimuth);
        case PT_CAPPI: return static_cast<float>(info.cappi.height / 100.0);
        case PT_TOPS: return static_cast<float>(info.tops.threshold / 16.0);
        case PT_RAINN: return static_cast<float>(info.rain.span_hours);
        case PT_VIL: return static_cast<float>(info.vil.top_height / 100.0);
        default: return 0.0f;
    }
}

// The inverse of get_prodpar: 30 dBZ times 16 is stored as 480, and a RAINN value of 2.6 is stored
// as 3 hours; values outside the field's range are clamped, and other types leave the header
// unchanged.
void set_prodpar(float value, product_header* header) {
    product_specific_info& info = header->config.specific;
    switch (header->config.product_type) {
        case PT_PPI: info.ppi.elevation = static_cast<int16_t>(deg_to_bin2(value)); break;
        case PT_RHI: info.rhi.azimuth = deg_to_bin2(value); break;
        case PT_CAPPI: info.cappi.height = round_to_int32(static_cast<double>(value) * 100.0); break;
        case PT_TOPS: info.tops.threshold = round_to_int16(static_cast<double>(value) * 16.0); break;
        case PT_RAINN: info.rain.span_hours = round_to_int16(value); break;
        case PT_VIL: info.vil.top_height = round_to_int32(static_cast<double>(value) * 100.0); break;
        default: break;
    }
}

// One-byte and two-byte variants share a quantity, but data_type_for_quantity returns only the
// type listed in kQuantities, so DT_DBZ2 comes back as DT_DBZ.
const char* odim_quantity_name(int data_type) {
    switch (data_type) {
        case DT_DBT:
        case DT_DBZ:
        case DT_DBT2:
        case DT_DBZ2: return "DBZ";
        case DT_V:
        case DT_V2: return "VRAD";
        case DT_W:
        case DT_W2: return "WRAD";
        case DT_ZDR:
        case DT_ZDR2: return "LZDR";
        case DT_R: return "RATE";
        case DT_SQI:
        case DT_SQI2: return "QIDX";
        case DT_HEIGHT: return "HGHT";
        case DT_VIL: return "VIL";
        case DT_RAIN: return "ACRR";
        default: return "none";
    }
}

int data_type_for_quantity(const char* name) { return lookup(kQuantities, std::size(kQuantities), name, -1); }

int raw_type_supported(int data_type) {
    switch (data_type) {
        case DT_DBZ:
        case DT_V:
        case DT_W:
        case DT_ZDR:
        case DT_DBZ2:
        case DT_V2:
        case DT_W2:
        case DT_ZDR2:
        case DT_SQI:
        case DT_SQI2:
            return 1;
        default:
            return 0;
    }
}

// The range test relies on the numeric order of the data-type codes: any type whose code falls
// between DT_DBT2 and DT_R counts as 16 bits.
int is_16bit_data_type(int data_type) {
    return (data_type >= DT_DBT2 && data_type <= DT_R) || data_type == DT_SQI2 || data_type == DT_VIL ||
                   data_type == DT_RAIN
               ? 1
               : 0;
}

// Fields are cut by position; a time text "1230" yields 12 h, 30 min and 0 s, because the seconds
// piece starts past the end of the text.
ymds_time ymds_from_strings(const char* date, const char* time) {
    ymds_time result{};
    result.iyear = static_cast<uint16_t>(text_piece(date, 0, 4));
    result.imon = static_cast<uint16_t>(text_piece(date, 4, 2));
    result.iday = static_cast<uint16_t>(text_piece(date, 6, 2));
    result.isec = static_cast<uint32_t>(
        hms_to_seconds(text_piece(time, 0, 2), text_piece(time, 2, 2), text_piece(time, 4, 2)));
    return result;
}

// The day count that seconds_to_dhms returns is dropped; each text fits its 16-byte buffer, and
// snprintf truncates rather than overflows.
void ymds_to_strings(const ymds_time& time, char (&date)[16], char (&clock)[16]) {
    int days = 0, hours = 0, minutes = 0, seconds = 0;
    seconds_to_dhms(static_cast<int32_t>(time.isec), &days, &hours, &minutes, &seconds);
    std::snprintf(date, sizeof date, "%04d%02d%02d", time.iyear, time.imon, time.iday);
    std::snprintf(clock, sizeof clock, "%02d%02d%02d", hours, minutes, seconds);
}

// Copies the value up to the next blank, at most 159 characters: "+proj=aeqd +a=..." gives "aeqd";
// the static buffer makes the result valid only until the next call.
const char* projdef_proj(const char* projdef) {
    static char name[160];
    name[0] = '\0';
    if (projdef == nullptr) return name;
    const char* start = std::strstr(projdef, "+proj=");
    if (start == nullptr) return name;
    start += 6;
    const std::size_t length = std::min(std::strcspn(start, " "), sizeof name - 1);
    std::memcpy(name, start, length);
    name[length] = '\0';
    return name;
}

// The key is searched without the "=", and the number is read seven characters past its start,
// that is just after "+lon_0="; a match that ends before that point gives 0.0.
double projdef_lon0(const char* projdef) {
    if (projdef == nullptr) return 0.0;
    const char* start = std::strstr(projdef, "+lon_0");
    if (start == nullptr || std::strlen(start) < 7) return 0.0;
    return leading_number(start + 7);
}

// Here the "=" is part of the key, so the number starts right after it; text that does not start
// with a number gives 0.0 through leading_number.
double projdef_lat0(const char* projdef) {
    if (projdef == nullptr) return 0.0;
    const char* start = std::strstr(projdef, "+lat_0=");
    if (start == nullptr) return 0.0;
    return leading_number(start + 7);
}
