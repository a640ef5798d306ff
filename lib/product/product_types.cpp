/*
 * Maps product-type codes to names, sort ranks, plan indices, geometry classes and membership sets
 * through one table indexed by code, and builds file, directory and task names around them.
 * Lookups go through row_of, which turns any number outside 1..34 into the unknown row, while the
 * set tests use 64-bit masks with one bit per code. Several routines keep file-scope state: the
 * unique-name counter and buffer, the sweep-suffix buffer, two directory caches and a rank table
 * built on first use, so a returned pointer is overwritten by the next call. Task names are
 * 12-character blank-padded fields without terminators.
 */
#include "product/product_types.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/status.h"
#include "base/status_codes.h"
#include "base/text.h"
#include "base/ymds.h"
#include "product/data_type_names.h"
#include "product/product_records.h"
#include "product/product_type_codes.h"
#include "product/value_coding.h"

namespace {

// One row per type: long name, short name, three-letter code, sort rank 0..33, plan index (0 when
// not a plan type) and geometry class 1..8.
struct type_row {
    const char* name;
    const char* abbrev;
    const char* code3;
    int8_t rank;
    int8_t plan_index;
    int8_t geometry_class;
};

// Ranks 0..33 each appear once among rows 1..34, which product_type_at_rank relies on; row 0 also
// holds rank 0 but is skipped there. The non-zero plan indices 1..20 follow the alphabetical order
// of the short names (BASE 1, CAPPI 2, ... WIND 20).
constexpr type_row TYPES[PT_LAST + 1] = {
    {"UNKNOWN PRODUCT", "?????", "XXX", 0, 0, 6},  // 0 and every number outside 1..34
    {"PPI", "PPI", "PPI", 12, 8, 1},
    {"RHI", "RHI", "RHI", 16, 0, 2},
    {"CAPPI", "CAPPI", "CAP", 2, 2, 5},
    {"Cross Section", "XSECT", "XSE", 30, 0, 4},
    {"Echo Tops", "TOPS", "TOP", 24, 15, 3},
    {"Tracking", "TRACK", "TRA", 25, 16, 3},
    {"Hourly Rainfall", "RAIN1", "RN1", 13, 9, 3},
    {"N Hours Rainfall", "RAINN", "RNN", 14, 10, 3},
    {"Vol. Vel. Proc.", "VVP", "VVP", 27, 0, 6},
    {"Vert.Int. Liquid", "VIL", "VIL", 26, 18, 3},
    {"Wind Shear", "SHEAR", "SHE", 18, 11, 3},
    {"Warning", "WARN", "WRN", 28, 19, 3},
    {"CATCH", "CATCH", "CAT", 3, 3, 3},
    {"Range-Time Disp.", "RTI", "RTI", 17, 0, 8},
    {"Raw Data", "RAW", "RAW", 15, 0, 6},
    {"Max with panels", "MAX", "MAX", 10, 0, 3},
    {"User Map", "USER", "USE", 31, 17, 3},
    {"User Section", "VUSER", "VUS", 32, 0, 4},
    {"User Other", "OTHER", "OTH", 33, 0, 6},
    {"Status", "STAT", "STA", 21, 0, 6},
    {"Shear Line", "SLINE", "SLI", 19, 12, 3},
    {"Horizontal Wind", "WIND", "WND", 29, 20, 3},
    {"Beam Pattern", "BEAM", "BEA", 1, 0, 7},
    {"Text", "TEXT", "TXT", 23, 0, 6},
    {"Forecast", "FCAST", "FCA", 6, 4, 3},
    {"Multi-Doppler", "NDOP", "NDP", 11, 7, 5},
    {"Image", "IMAGE", "IMG", 9, 0, 6},
    {"Composite", "COMP", "COM", 4, 0, 6},
    {"TDWR", "TDWR", "TDW", 22, 14, 3},
    {"GAGE", "GAGE", "GAG", 7, 5, 3},
    {"DWELL", "DWELL", "DWE", 5, 0, 6},
    {"Surface Rainfall", "SRI", "SRI", 20, 13, 5},
    {"Echo Base", "BASE", "BAS", 0, 1, 3},
    {"Height of Max Z", "HMAX", "HMX", 8, 6, 3},
};

// The code is first cut to a signed 16 bits, so 65537 becomes 1 (PPI) and 65535 becomes -1, which
// like every number outside 1..PT_LAST takes row 0.
const type_row& row_of(int product_type) {
    const int t = static_cast<int16_t>(product_type);
    return (t >= 1 && t <= PT_LAST) ? TYPES[t] : TYPES[0];
}

// A set of product types 1..34 as bits.
using type_set = uint64_t;

// Shifts past 63 are undefined, so only codes 0..63 can be set members; bit 0 stays clear in every
// set below.
constexpr type_set bit(int t) { return type_set{1} << t; }
// Inclusive on both ends: range(32, 34) holds SRI, BASE and HMAX.
constexpr type_set range(int first, int last) {
    type_set s = 0;
    for (int t = first; t <= last; ++t) s |= bit(t);
    return s;
}

// GROUP1 is PPI, CAPPI, TOPS, VIL, SHEAR, SRI, BASE and HMAX.
constexpr type_set GROUP1 = bit(1) | bit(3) | bit(5) | bit(10) | bit(11) | range(32, 34);
constexpr type_set GROUP2 = range(1, 16) | range(21, 23) | bit(25) | bit(26) | bit(28) | range(31, 34);
constexpr type_set GROUP3 = range(1, 5) | range(9, 11) | range(14, 16) | range(21, 23) | range(32, 34);
// FEEDS_TRACK answers for both the TRACK and WARN kinds in product_type_feeds, and FEEDS_COMP for
// both COMP and DWELL.
constexpr type_set FEEDS_TRACK = bit(1) | bit(3) | bit(5) | range(7, 11) | bit(13) | bit(16) | bit(17) | range(32, 34);
constexpr type_set FEEDS_RAIN1 = bit(3) | bit(32);
constexpr type_set FEEDS_FCAST = bit(1) | bit(3) | bit(5) | bit(10) | bit(11) | bit(17) | range(32, 34);
constexpr type_set FEEDS_COMP = bit(1) | bit(3) | bit(5) | bit(7) | range(10, 12) | bit(17) | range(32, 34);

// The range is tested before the shift, so negative or large numbers give 0 without an
// out-of-range shift.
int in_set(type_set set, int t) { return (t >= 1 && t <= PT_LAST && (set >> t & 1) != 0) ? 1 : 0; }

// header_offset counts bytes from the start of the product header, where the specific-info block
// begins at byte 176; offset 180 therefore reads bytes 4..7 of the block. memcpy reads the 32-bit
// value without needing alignment.
int32_t info_int32(const product_specific_info* info, int header_offset) {
    int32_t v;
    std::memcpy(&v, info->bytes + (header_offset - 176), sizeof v);
    return v;
}

// Base-33 digits of unique names: no I, O or Q.
constexpr char UNIQUE_ALPHABET[] = "0123456789ABCDEFGHJKLMNPRSTUVWXYZ";
// Four base-33 digits give this many names before the counter wraps to 0.
constexpr int32_t UNIQUE_COUNT = 33 * 33 * 33 * 33;  // 1185921

// -1 marks an unseeded counter; the first unique_product_name call seeds it from the clock.
int32_t unique_counter = -1;
// Seven characters and a terminator, rewritten by each unique_product_name call.
char unique_name[8];

// Returned by sweep_file_suffix; snprintf cuts the text at 31 characters.
char sweep_suffix[32];

// Holds one environment variable's value once read; after loaded turns true the variable is not
// read again, so later changes to the environment are not seen.
struct directory_cache {
    const char* variable;
    bool loaded;
    char path[PRODUCT_DIRECTORY_SIZE];
};
directory_cache product_dir = {"NIMB_PRODUCT", false, {}};
directory_cache raw_dir = {"NIMB_PRODUCT_RAW", false, {}};

// Clamps from above only: values over 99 become 99 and set *limited, which the caller starts at 0
// so several fields share one flag; smaller values, negative ones included, pass unchanged.
int limit99(int value, int* limited) {
    if (value > 99) {
        *limited = 1;
        return 99;
    }
    return value;
}

// Correct only for 0..99; format_stamped_name clamps or reduces each field first.
void two_digits(char* out, int value) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

// Two decimal digits, or -1.
int read_two_digits(const char* text) {
    // The test on text[0] runs first, so a string ending early fails at its terminator without
    // reading past it.
    if (text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return -1;
    return (text[0] - '0') * 10 + (text[1] - '0');
}

// length is the unpadded length, so the suffix is matched against the last non-blank characters; a
// name no longer than the suffix never matches.
bool ends_with(const char* name, int length, const char* suffix) {
    const int n = static_cast<int>(std::strlen(suffix));
    return length >= n && std::memcmp(name + length - n, suffix, static_cast<std::size_t>(n)) == 0;
}

// The whole 12-character name is copied, then the suffix overlays it at position; suffixes
// carrying blanks wipe the characters they replace, as "_A  " does over "_ABC".
void with_suffix(char* out, const char* name, int position, const char* suffix) {
    std::memcpy(out, name, TASK_NAME_LENGTH);
    std::memcpy(out + position, suffix, std::strlen(suffix));
}

}  // namespace

const char* product_type_name(int product_type) { return row_of(product_type).name; }
const char* product_type_abbrev(int product_type) { return row_of(product_type).abbrev; }
const char* product_type_code3(int product_type) { return row_of(product_type).code3; }

// Matches by prefix: text must begin with the whole short name and anything after it is ignored,
// so "PPI_A" gives PT_PPI while "PP" or an empty text gives 0.
int product_type_from_abbrev(const char* text) {
    if (text == nullptr) return 0;
    for (int t = 1; t <= PT_LAST; ++t) {
        const char* abbrev = TYPES[t].abbrev;
        if (std::strncmp(text, abbrev, std::strlen(abbrev)) == 0) return t;
    }
    return 0;
}

int product_type_sort_rank(int product_type) { return row_of(product_type).rank; }

// The inverse of the rank column is built on the first call; because each rank 0..33 appears once
// in rows 1..34, every slot gets a type. Ranks outside 0..33 give 1 (PPI).
int product_type_at_rank(int rank) {
    static int8_t types_by_rank[PT_LAST];
    static bool built = false;
    if (!built) {
        for (int t = 1; t <= PT_LAST; ++t) types_by_rank[TYPES[t].rank] = static_cast<int8_t>(t);
        built = true;
    }
    return (rank >= 0 && rank < PT_LAST) ? types_by_rank[rank] : 1;
}

int plan_product_index(int product_type) { return row_of(product_type).plan_index; }
int product_geometry_class(int product_type) { return row_of(product_type).geometry_class; }

// 0 only for VVP and WIND; any other number, unknown ones included, gives 1.
int product_type_uses_header_projection(int product_type) {
    return (product_type == PT_VVP || product_type == PT_WIND) ? 0 : 1;
}

// 0 only for RAW and STAT; any other number, unknown ones included, counts as an image.
int product_is_image(int product_type) { return (product_type == PT_RAW || product_type == PT_STAT) ? 0 : 1; }
int product_type_in_group1(int product_type) { return in_set(GROUP1, product_type); }
int product_type_in_group2(int product_type) { return in_set(GROUP2, product_type); }
int product_type_in_group3(int product_type) { return in_set(GROUP3, product_type); }

// RAW is a member of GROUP3 through range(14, 16); this test leaves it out.
int product_type_in_group3_not_raw(int product_type) {
    return product_type == PT_RAW ? 0 : in_set(GROUP3, product_type);
}

// kind is the consuming type; kinds without a set, unknown numbers included, give 0.
int product_type_feeds(int product_type, int kind) {
    switch (kind) {
        case PT_TRACK:
        case PT_WARN: return in_set(FEEDS_TRACK, product_type);
        case PT_RAIN1: return in_set(FEEDS_RAIN1, product_type);
        case PT_FCAST: return in_set(FEEDS_FCAST, product_type);
        case PT_COMP:
        case PT_DWELL: return in_set(FEEDS_COMP, product_type);
        default: return 0;
    }
}

// The counter is seeded from the low 28 bits of the millisecond clock, then stepped by one modulo
// 33^4 on each call, and its digits are written from the least significant at index 6 back to
// index 3. Example: a counter of 0 steps to 1, digits "0001", so a PPI gets "PPI0001"; unknown
// types get the prefix "XXX".
const char* unique_product_name(int product_type) {
    std::memcpy(unique_name, product_type_code3(product_type), 3);
    if (unique_counter < 0) unique_counter = static_cast<int32_t>(ms_clock_get(nullptr) & 0x0FFFFFFFu);
    unique_counter = (unique_counter + 1) % UNIQUE_COUNT;
    int32_t n = unique_counter;
    for (int i = 6; i >= 3; --i) {
        unique_name[i] = UNIQUE_ALPHABET[n % 33];
        n /= 33;
    }
    unique_name[7] = '\0';
    return unique_name;
}

// buffer needs STAMPED_NAME_SIZE bytes. Hours are capped at 100 before the cast so a huge second
// count cannot turn negative; isec 400000 (111 hours) writes 99 and returns 1, while its minutes
// (06) and seconds (40) still come from the full count.
int format_stamped_name(char* buffer, const char* code, const ymds_time* time) {
    // The code right-aligned in three characters, as "%3s" would, but never
    // longer, so that the name always fits STAMPED_NAME_SIZE.
    const std::size_t code_length = strnlen(code, 3);
    // Blank-fill, then right-align: "AB" becomes " AB", and strnlen keeps at most the first three
    // characters of a longer code.
    std::memset(buffer, ' ', 3);
    std::memcpy(buffer + 3 - code_length, code, code_length);

    int limited = 0;
    const uint32_t seconds = time->isec;
    const int fields[6] = {
        time->iyear % 100,
        limit99(time->imon, &limited),
        limit99(time->iday, &limited),
        limit99(static_cast<int>(std::min<uint32_t>(seconds / 3600, 100)), &limited),
        static_cast<int>(seconds / 60 % 60),
        static_cast<int>(seconds % 60),
    };
    for (int i = 0; i < 6; ++i) two_digits(buffer + 3 + 2 * i, fields[i]);
    // Three code characters and twelve digits fill indices 0..14, so the dot goes at 15.
    buffer[15] = '.';
    buffer[16] = '\0';
    return limited;
}

// The stem runs to the first '.', or the whole string without one; its last 12 characters must be
// the digits yymmddhhmmss and everything before them is the prefix. A 15-character stem gives a
// 3-character prefix, needing prefix_capacity of at least 4.
int parse_stamped_name(const char* name, char* prefix, int prefix_capacity, ymds_time* time) {
    auto fail = [&] {
        std::memset(time, 0, sizeof *time);
        if (prefix != nullptr && prefix_capacity > 0) prefix[0] = '\0';
        return 1;
    };
    if (name == nullptr) return fail();
    const char* dot = std::strchr(name, '.');
    const std::size_t stem = dot != nullptr ? static_cast<std::size_t>(dot - name) : std::strlen(name);
    // A stem of 12 characters or fewer has no prefix and fails.
    if (stem <= 12) return fail();
    const std::size_t prefix_length = stem - 12;
    // Strictly less than the capacity, leaving room for the terminator.
    if (prefix == nullptr || prefix_capacity <= 0 || prefix_length >= static_cast<std::size_t>(prefix_capacity))
        return fail();

    const char* digits = name + prefix_length;
    int v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = read_two_digits(digits + 2 * i);
        if (v[i] < 0) return fail();
    }
    const int year = v[0], month = v[1], day = v[2], hours = v[3], minutes = v[4], seconds = v[5];
    // Years are not checked, and day 1..31 is allowed in any month, so the 31st of a 30-day month
    // passes.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hours > 23 || minutes > 59 || seconds > 59)
        return fail();

    time->iyear = static_cast<uint16_t>(expand_two_digit_year(year));
    time->imon = static_cast<uint16_t>(month);
    time->iday = static_cast<uint16_t>(day);
    time->isec = static_cast<uint32_t>(hms_to_seconds(hours, minutes, seconds));
    // The prefix is written only after every check has passed.
    std::memcpy(prefix, name, prefix_length);
    prefix[prefix_length] = '\0';
    return 0;
}

const char* sweep_file_suffix(int data_type, int sweep) {
    // %2.2d gives at least two digits: sweep 3 gives "03" and sweep 123 gives "123", each followed
    // by the data type's name.
    std::snprintf(sweep_suffix, sizeof sweep_suffix, "%2.2d%s", sweep, data_type_name(data_type));
    return sweep_suffix;
}

// RAW products use the raw cache and every other number, unknown ones included, the general one. A
// value longer than 79 characters is cut at 79.
const char* product_directory(int product_type, char* copy) {
    directory_cache& cache = product_type == PT_RAW ? raw_dir : product_dir;
    if (!cache.loaded) {
        const char* value = std::getenv(cache.variable);
        if (value == nullptr) {
            report_status_args(ST_ENV_NOT_SET, 1, cache.variable);
            std::exit(1);
        }
        const std::size_t n = strnlen(value, PRODUCT_DIRECTORY_SIZE - 1);
        std::memcpy(cache.path, value, n);
        cache.path[n] = '\0';
        cache.loaded = true;
    }
    // The terminator is copied too, so copy needs at most PRODUCT_DIRECTORY_SIZE bytes.
    if (copy != nullptr) std::memcpy(copy, cache.path, std::strlen(cache.path) + 1);
    return cache.path;
}

// Sizes are in cm and the result divides by 100000 to give km. Most map types take half of pixels
// times size: 480 pixels of 100000 cm give 240 km. Sections take the full length, RTI its y
// length; VVP, RAW and BEAM read a length from header byte 180, WIND from 188; types without a
// horizontal extent and unknown numbers give 0.
double product_extent_km(int product_type, int32_t x_pixels, int32_t x_pixel_size, int32_t y_pixels,
                         int32_t y_pixel_size, const product_specific_info* info) {
    // In 64 bits: satellite pictures are large enough to overflow 32.
    const int64_t xp = x_pixels, xs = x_pixel_size;
    int64_t cm;
    switch (product_type) {
        case PT_RHI:
        case PT_XSECT:
        case PT_VUSER: cm = xp * xs; break;
        case PT_RTI: cm = int64_t{y_pixels} * y_pixel_size; break;
        case PT_VVP:
        case PT_RAW:
        case PT_BEAM: cm = info_int32(info, 180); break;
        // The count read at header byte 188 is taken from the x pixels before halving.
        case PT_MAX: cm = (xp - info_int32(info, 188)) * xs / 2; break;
        case PT_WIND: cm = info_int32(info, 188); break;
        case PT_OTHER:
        case PT_STAT:
        case PT_TEXT:
        case PT_COMP:
        case PT_DWELL: cm = 0; break;
        default: cm = (product_type >= 1 && product_type <= PT_LAST) ? xp * xs / 2 : 0; break;
    }
    return static_cast<double>(cm) / 100000.0;
}

double product_x_extent_km(const product_configuration* config) {
    return product_extent_km(config->product_type, config->size_x, config->pixel_size_x, config->size_y,
                             config->pixel_size_y, &config->specific);
}

// Follows the x cases except that RTI uses the full y length like sections, TDWR reads header byte
// 180 instead of halving, and a zero y pixel size falls back to the x pixel size.
double product_y_extent_km(const product_configuration* config) {
    const int t = config->product_type;
    const int64_t yp = config->size_y;
    const int64_t size = config->pixel_size_y != 0 ? config->pixel_size_y : config->pixel_size_x;
    const product_specific_info* info = &config->specific;
    int64_t cm;
    switch (t) {
        case PT_RHI:
        case PT_XSECT:
        case PT_VUSER:
        case PT_RTI: cm = yp * size; break;
        case PT_VVP:
        case PT_RAW:
        case PT_BEAM:
        case PT_TDWR: cm = info_int32(info, 180); break;
        case PT_MAX: cm = (yp - info_int32(info, 188)) * size / 2; break;
        case PT_WIND: cm = info_int32(info, 188); break;
        case PT_OTHER:
        case PT_STAT:
        case PT_TEXT:
        case PT_COMP:
        case PT_DWELL: cm = 0; break;
        default: cm = (t >= 1 && t <= PT_LAST) ? yp * size / 2 : 0; break;
    }
    return static_cast<double>(cm) / 100000.0;
}

// Only CAPPI and NDOP have layers: a z size below 1 gives 1 and anything above 50 is held at 50.
int product_layer_count(const product_configuration* config) {
    if (config->product_type != PT_CAPPI && config->product_type != PT_NDOP) return 1;
    const int32_t z = config->size_z;
    return z < 1 ? 1 : (z > 50 ? 50 : z);
}

// Heights are in cm and the nearest layer is chosen: base 100000, pixel_size_z 50000 and a request
// of 130000 give (30000 + 25000) / 50000 = 1, layer 1 at 150000. The index is clamped to
// 0..layers-1 and the offset is that many whole x-by-y planes of values.
int32_t product_layer_at(const product_configuration* config, int32_t requested_cm, int64_t* offset) {
    *offset = 0;
    const int t = config->product_type;
    int64_t base;
    int64_t bytes_per_value;
    if (t == PT_CAPPI) {
        base = config->specific.cappi.height;
        // Bytes per value come from the data type's bit count; NDOP planes use 12 bytes per value.
        bytes_per_value = data_type_bits(config->data_type) / 8;
    } else if (t == PT_NDOP) {
        base = config->ndop_base_height;
        bytes_per_value = 12;
    } else if (t == PT_SRI) {
        // SRI has one height, scaled by 100 from the stored value; SRI and non-layered types leave
        // offset at 0.
        return static_cast<int32_t>(config->specific.sri.surface_height) * 100;
    } else {
        return 0;
    }
    const int layers = product_layer_count(config);
    const int64_t size = config->pixel_size_z;
    // A single layer or no positive spacing returns the base height with offset 0.
    if (layers < 2 || size <= 0) return static_cast<int32_t>(base);
    int64_t layer = (int64_t{requested_cm} - base + size / 2) / size;
    if (layer < 0) layer = 0;
    if (layer > layers - 1) layer = layers - 1;
    *offset = layer * config->size_x * config->size_y * bytes_per_value;
    return static_cast<int32_t>(base + layer * size);
}

// Trailing blanks of name are ignored. Returns 3 for "_X", "_*" or "_ABC", 2 for "_AB", "_BC" or
// "_AC", and 1 otherwise; "VOL_X" gives "VOL_A", "VOL_B", "VOL_C" with position 3. A single "_A",
// "_B" or "_C" sets position but leaves only the copy. A suffix needs at least one character
// before it.
int expand_task_names(const char* name, char names[3][TASK_NAME_LENGTH], int* position) {
    const int length = unpadded_length(name, TASK_NAME_LENGTH);
    char copy[TASK_NAME_LENGTH];
    // Characters past the unpadded length become blanks, so the copy and every name built from it
    // are blank-filled.
    for (int i = 0; i < TASK_NAME_LENGTH; ++i) copy[i] = i < length ? name[i] : ' ';
    std::memcpy(names[0], copy, TASK_NAME_LENGTH);
    std::memset(names[1], ' ', TASK_NAME_LENGTH);
    std::memset(names[2], ' ', TASK_NAME_LENGTH);
    *position = 0;

    if (length > 2 && (ends_with(copy, length, "_X") || ends_with(copy, length, "_*"))) {
        *position = length - 2;
        with_suffix(names[0], copy, *position, "_A");
        with_suffix(names[1], copy, *position, "_B");
        with_suffix(names[2], copy, *position, "_C");
        return 3;
    }
    if (length > 2 && (ends_with(copy, length, "_A") || ends_with(copy, length, "_B") || ends_with(copy, length, "_C"))) {
        *position = length - 2;
        return 1;
    }
    if (length > 3) {
        // Each pair suffix is three characters, so its replacements carry a trailing blank to
        // clear the third.
        const char* pairs[3][3] = {{"_AB", "_A ", "_B "}, {"_BC", "_B ", "_C "}, {"_AC", "_A ", "_C "}};
        for (const auto& p : pairs) {
            if (ends_with(copy, length, p[0])) {
                *position = length - 3;
                with_suffix(names[0], copy, *position, p[1]);
                with_suffix(names[1], copy, *position, p[2]);
                return 2;
            }
        }
    }
    // The four-character suffix is replaced by two characters and two blanks.
    if (length > 4 && ends_with(copy, length, "_ABC")) {
        *position = length - 4;
        with_suffix(names[0], copy, *position, "_A  ");
        with_suffix(names[1], copy, *position, "_B  ");
        with_suffix(names[2], copy, *position, "_C  ");
        return 3;
    }
    return 1;
}

// Example: name "VOL_B" and other "RAIN_X": other loses its last two characters, leaving "RAIN",
// then name's characters from position 3 to its end ("_B") are appended, giving "RAIN_B" padded to
// 12.
void merge_task_name(char* name, const char* other) {
    char names[3][TASK_NAME_LENGTH];
    int position = 0;
    expand_task_names(name, names, &position);
    if (position == 0) {
        std::memcpy(name, other, TASK_NAME_LENGTH);
        return;
    }
    char text[2 * TASK_NAME_LENGTH + 1];
    // Two characters are dropped from other whatever name's suffix length is; a name ending "_ABC"
    // appends all four characters.
    int n = unpadded_length(other, TASK_NAME_LENGTH) - 2;
    if (n < 0) n = 0;
    std::memcpy(text, other, static_cast<std::size_t>(n));
    const int suffix_end = unpadded_length(name, TASK_NAME_LENGTH);
    for (int i = position; i < suffix_end; ++i) text[n++] = name[i];
    text[n] = '\0';
    pad_field(name, text, TASK_NAME_LENGTH);
}
