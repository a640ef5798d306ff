/*
 * Turns a product's colour scale into a lookup from data codes to colour indices, maps pixel rows
 * through it and writes the legend's labels. color_scale_params fixes the basis (a first value and
 * width, or explicit levels), color_scale_boundary_value derives each boundary value and the
 * smallest codes reaching it and its midpoint, and build_color_lookup fills a 256-entry table for
 * 8-bit types or an ascending threshold list for 16-bit types. The 16-bit mapping keeps one global
 * table of all 65536 codes, shared by every caller. make_legend_labels formats five labels per
 * level, then formats them again when the labels call for a refined style.
 */
#include "product/color_lookup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/memory.h"
#include "base/text.h"
#include "product/data_types.h"
#include "product/product_type_codes.h"

namespace {

constexpr int MAX_COLORS = COLOR_SCALE_MAX_LEVELS;

// Each level k has two colours, its lower half's at map[k] and its upper half's at map[MAX_COLORS
// + k]; only the low byte of each is kept.
uint8_t lower_color(const int16_t map[COLOR_MAP_SIZE], int level) { return static_cast<uint8_t>(map[level] & 0xFF); }
uint8_t upper_color(const int16_t map[COLOR_MAP_SIZE], int level) {
    return static_cast<uint8_t>(map[MAX_COLORS + level] & 0xFF);
}

// Colour of the codes under the first boundary, and of those over the last.
uint8_t bottom_color(int32_t flags, const int16_t map[COLOR_MAP_SIZE], uint8_t empty) {
    return (flags & COLOR_SCALE_BOTTOM_OPEN) ? lower_color(map, 0) : empty;
}
uint8_t top_of_scale_color(int32_t flags, const int16_t map[COLOR_MAP_SIZE], int last_level, uint8_t empty) {
    return (flags & COLOR_SCALE_TOP_OPEN) ? upper_color(map, last_level) : empty;
}

// The smallest code of data_type whose value reaches x - 0.0001.
int32_t reaching_code(double x, int data_type, const value_calib* calib) {
    // The target sits 0.0001 below x, so a code whose value equals x up to float rounding still
    // reaches it.
    const float target = static_cast<float>(x - 0.0001);
    const uint16_t k = value_to_code(target, data_type, calib);
    // When value_to_code lands on a code whose value is still under the target, the next code is
    // taken; only that one step is tried.
    if (!(code_to_value(k, data_type, calib) < target)) return k;
    // 16-bit codes wrap as the coding does (the signed types' -1 is followed by 0).
    return data_type_bits(data_type) == 16 ? static_cast<uint16_t>(k + 1) : k + 1;
}

bool signed_codes(int data_type) {
    return data_type == DT_DIVERG || data_type == DT_DEFORM || data_type == DT_VERT_V;
}

void paint(color_table* table, int32_t first, int32_t last, uint8_t color) {
    // Clamping keeps writes inside the table, and an empty range paints nothing: codes[0] = 1
    // makes the bottom range 1..0.
    first = std::max<int32_t>(first, 0);
    last = std::min<int32_t>(last, 255);
    for (int32_t code = first; code <= last; ++code) table->colors[code] = color;
}

void build_list16(const color_boundaries& b, int32_t flags, int colors, const int16_t map[COLOR_MAP_SIZE],
                  uint8_t empty, uint8_t top, color_list16* list) {
    const uint8_t bottom = bottom_color(flags, map, empty);
    const uint8_t top_of_scale = top_of_scale_color(flags, map, colors - 1, empty);
    // The list gets 2 * colors + 3 thresholds (35 for 16 colours); below covers code 0 and the
    // final 0xFFFF threshold gives the top colour, as entries 0 and 255 do in the 8-bit table.
    int32_t n = 0;
    auto add = [&](int32_t code, uint8_t color) {
        list->thresholds[n] = static_cast<uint16_t>(code);
        list->colors[n] = color;
        ++n;
    };
    list->below = empty;
    add(1, bottom);
    for (int k = 0; k < colors; ++k) {
        add(b.codes[k], lower_color(map, k));
        add(b.mid_codes[k], upper_color(map, k));
    }
    add(b.codes[colors], top_of_scale);
    add(0xFFFF, top);
    list->count = n;
}

// Codes of the signed types are two's complement: the list ascends as
// unsigned numbers, so the positive segments come first, then the negative
// ones from 0x8000 up.
void build_signed_list16(const color_boundaries& b, int32_t flags, int colors, const int16_t map[COLOR_MAP_SIZE],
                         uint8_t empty, color_list16* list) {
    const uint8_t bottom = bottom_color(flags, map, empty);
    const uint8_t top_of_scale = top_of_scale_color(flags, map, colors - 1, empty);
    const int segments = 2 * colors + 1;
    uint16_t code[2 * MAX_COLORS + 1];
    uint8_t color[2 * MAX_COLORS + 1];
    for (int k = 0; k < colors; ++k) {
        code[2 * k] = static_cast<uint16_t>(b.codes[k]);
        color[2 * k] = lower_color(map, k);
        code[2 * k + 1] = static_cast<uint16_t>(b.mid_codes[k]);
        color[2 * k + 1] = upper_color(map, k);
    }
    code[segments - 1] = static_cast<uint16_t>(b.codes[colors]);
    color[segments - 1] = top_of_scale;

    int p = 0;
    while (p < segments && static_cast<int16_t>(code[p]) <= 0) ++p;
    // below covers codes 0 up to the first positive start, so it takes the colour of the last
    // segment starting at or below 0: with starts -10, -5, 0, 5, 10 (two colours), p = 3 and codes
    // 0..4 get level 1's lower colour.
    if (p == 0)
        list->below = bottom;
    else if (p == segments)
        list->below = top_of_scale;
    else
        list->below = color[p - 1];

    int32_t n = 0;
    auto add = [&](uint16_t c, uint8_t col) {
        list->thresholds[n] = c;
        list->colors[n] = col;
        ++n;
    };
    for (int s = p; s < segments; ++s) add(code[s], color[s]);
    // 0x7FFF, the largest positive code, maps to the empty colour, and 0x8000, the most negative,
    // to the bottom colour, so codes under the first negative boundary read as below the scale.
    add(0x7FFF, empty);
    add(0x8000, bottom);
    // A segment starting at code 0 is left out here: below already covers it, and a threshold of 0
    // after 0x8000 would break the ascending order.
    for (int s = 0; s < p; ++s)
        if (code[s] != 0) add(code[s], color[s]);
    list->count = n;
}

// ---------------------------------------------------------------------------
// Pixel mapping.

// Colour of one code: colors[i] for the largest i with code >= thresholds[i]
// (the thresholds ascending), or below under thresholds[0].  The search
// starts at the largest power of two not above count - 1 and never probes
// an index at or past count.
template <typename Code, typename List>
inline uint8_t search_color(Code code, const List& list, int32_t count, uint32_t first_step) {
    // Thresholds are compared as Code, so a 16-bit list compares unsigned and a 32-bit list
    // signed. Example: count 5, thresholds 1, 10, 20, 30, 40, code 25: step 4 probes 40 (no), step
    // 2 probes 20 (i = 2), step 1 probes 30 (no), giving colors[2].
    if (code < static_cast<Code>(list.thresholds[0])) return list.below;
    int32_t i = 0;
    for (uint32_t step = first_step; step != 0; step >>= 1) {
        // Written without branches: the outcome of each probe is as
        // unpredictable as the pixels.  A probe past count reads thresholds[i].
        const int32_t probe = i + static_cast<int32_t>(step);
        const bool inside = probe < count;
        const Code threshold = static_cast<Code>(list.thresholds[inside ? probe : i]);
        i = (inside & (code >= threshold)) ? probe : i;
    }
    return list.colors[i];
}

template <typename Code, typename List>
void map_through_list(const void* row, int32_t pixels, const List& list, uint8_t* out) {
    // The count is capped at the array's size; a list with no thresholds maps every pixel to
    // below.
    const int32_t count = std::min<int32_t>(list.count, COLOR_LOOKUP_MAX_THRESHOLDS);
    const auto* bytes = static_cast<const uint8_t*>(row);
    if (count <= 0) {
        std::memset(out, list.below, static_cast<std::size_t>(pixels));
        return;
    }
    const uint32_t first_step = floor_power_of_two(static_cast<uint32_t>(count - 1));
    for (int32_t p = 0; p < pixels; ++p) {
        Code code;
        // memcpy reads each code whatever the row's alignment, in host byte order.
        std::memcpy(&code, bytes + static_cast<std::size_t>(p) * sizeof(Code), sizeof(Code));
        out[p] = search_color(code, list, count, first_step);
    }
}

// Large 16-bit images go through a table of the colour of every code, made
// by the same search: one search per code instead of one per pixel.  The
// table is kept with a copy of the list it was made from, and made once
// 65536 pixels have been mapped through an unchanged list, so that a caller
// mapping row by row gets it too.  Small calls search directly.
constexpr int32_t DIRECT_SEARCH_PIXELS = 64;
constexpr int64_t TABLE_AFTER_PIXELS = 65536;

// The one cached table: the copy of the list is its key, and pixels counts what was mapped since
// the key last changed.
struct list16_table {
    bool ready = false;
    int64_t pixels = 0;  // mapped through `list` since it last changed
    color_list16 list{};
    uint8_t colors[65536];
};
list16_table g_list16_table;

// Only the first count thresholds and colours are compared, so entries past count never force a
// rebuild.
bool same_list(const color_list16& a, const color_list16& b, int32_t count) {
    return a.count == b.count && a.below == b.below &&
           std::memcmp(a.thresholds, b.thresholds, sizeof a.thresholds[0] * static_cast<std::size_t>(count)) == 0 &&
           std::memcmp(a.colors, b.colors, static_cast<std::size_t>(count)) == 0;
}

// The table of list, or null while direct search is the cheaper way.
const uint8_t* list16_table_for(const color_list16& list, int32_t count, int32_t pixels) {
    // Calls under 64 pixels neither use the table nor count toward building it.
    if (pixels < DIRECT_SEARCH_PIXELS) return nullptr;
    list16_table& t = g_list16_table;
    // A different list drops the table and restarts the count, so a stale table is never used.
    if (!same_list(t.list, list, count)) {
        t.ready = false;
        t.pixels = 0;
        t.list = list;
    }
    t.pixels += pixels;
    // Rows of 1000 pixels through one list reach 66000 on the 66th call, which builds the table
    // and uses it.
    if (!t.ready && t.pixels >= TABLE_AFTER_PIXELS) {
        const uint32_t first_step = floor_power_of_two(static_cast<uint32_t>(count - 1));
        for (uint32_t code = 0; code < 65536; ++code)
            t.colors[code] = search_color(static_cast<uint16_t>(code), list, count, first_step);
        t.ready = true;
    }
    return t.ready ? t.colors : nullptr;
}

void map_list16(const void* row, int32_t pixels, const color_list16& list, uint8_t* out) {
    const int32_t count = std::min<int32_t>(list.count, COLOR_LOOKUP_MAX_THRESHOLDS);
    // A list with no thresholds bypasses the table; map_through_list then fills the row with
    // below.
    if (count > 0) {
        if (const uint8_t* table = list16_table_for(list, count, pixels)) {
            const auto* bytes = static_cast<const uint8_t*>(row);
            for (int32_t p = 0; p < pixels; ++p) {
                uint16_t code;
                std::memcpy(&code, bytes + 2 * static_cast<std::size_t>(p), 2);
                out[p] = table[code];
            }
            return;
        }
    }
    map_through_list<uint16_t>(row, pixels, list, out);
}

status_code bad_width(int bits_per_pixel) {
    report_status_args(ST_COLOR_PIXEL_WIDTH, 1, bits_per_pixel);
    return ST_COLOR_PIXEL_WIDTH;
}

// ---------------------------------------------------------------------------
// Labels.

bool decimal_style_type(int t) {
    return (t >= 13 && t <= 15) || (t >= 18 && t <= 20) || t == 23 || t == 33 || t == 37 || (t >= 46 && t <= 49);
}

// floor(x + 0.5) held in int32, for "%d".
int whole(double x) {
    // Halves round up (-2.5 gives -2); NaN gives 0 and values past int32 clamp to its ends, so the
    // conversion to int is defined.
    const double r = std::floor(x + 0.5);
    if (std::isnan(r)) return 0;
    if (r <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (r >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int>(r);
}

using label = char[LEGEND_LABEL_SIZE];

// Labels are written bounded to their field and always terminated.
void put_whole(label out, double x) { c_snprintf(out, LEGEND_LABEL_SIZE, "%d", whole(x)); }
void put_fixed(label out, const char* format, double x) { c_snprintf(out, LEGEND_LABEL_SIZE, format, x); }
void put_text(label out, const char* text) { c_snprintf(out, LEGEND_LABEL_SIZE, "%s", text); }

// Each band's cut sits where rounding would change the digit count: in decimal style 9.96 prints
// whole as 10, 9.94 as 9.9, and 0.5 as 0.50 (0.5 with LABEL_TENTHS). Values under 0.005 print as a
// fixed zero with the decimals that LABEL_NO_DECIMAL or LABEL_ONE_DECIMAL allow.
void boundary_label(label out, double x, int style) {
    const double ax = std::fabs(x);
    if (style & LABEL_ROUNDED) {
        put_whole(out, x);
    } else if (style & LABEL_DECIMAL) {
        if (ax >= 9.95)
            put_whole(out, x);
        else if (ax >= 0.995)
            (style & LABEL_WHOLES) ? put_whole(out, x) : put_fixed(out, "%3.1f", x);
        else if (ax >= 0.095)
            put_fixed(out, (style & LABEL_TENTHS) ? "%3.1f" : "%4.2f", x);
        else if (ax >= 0.005)
            put_fixed(out, "%4.2f", x);
        else
            put_text(out, (style & LABEL_NO_DECIMAL) ? "0" : (style & LABEL_ONE_DECIMAL) ? "0.0" : "0.00");
    } else if ((style & LABEL_LARGE_WHOLE) && ax >= 9.95) {
        put_whole(out, x);
    } else {
        put_fixed(out, "%3.1f", x);
    }
}

void fraction_label(label out, double x, int style) {
    const double ax = std::fabs(x);
    if (style & LABEL_ROUNDED) {
        (ax < 99.95) ? put_fixed(out, "%3.1f", x) : put_whole(out, x);
    } else if (style & LABEL_DECIMAL) {
        if (ax >= 99.95)
            put_whole(out, x);
        else if (ax >= 9.995)
            put_fixed(out, "%3.1f", x);
        else if (ax >= 0.995)
            put_fixed(out, (style & LABEL_WHOLES) ? "%3.1f" : "%4.2f", x);
        else if (ax >= 0.095)
            put_fixed(out, (style & LABEL_TENTHS) ? "%4.2f" : "%5.3f", x);
        else if (ax >= 0.0005)
            put_fixed(out, "%5.3f", x);
        else
            put_text(out, (style & LABEL_NO_DECIMAL) ? "0.0" : (style & LABEL_ONE_DECIMAL) ? "0.00" : "0.000");
    } else if (!(style & LABEL_LARGE_WHOLE)) {
        put_fixed(out, "%4.2f", x);
    } else if (ax < 9.995) {
        put_fixed(out, "%4.2f", x);
    } else if (ax < 99.95) {
        put_fixed(out, "%3.1f", x);
    } else {
        put_whole(out, x);
    }
}

// Counts the characters after the first dot: -0.25 gives 2, 10 gives 0.
int decimals_of(const char* text) {
    const char* dot = std::strchr(text, '.');
    return dot == nullptr ? 0 : static_cast<int>(std::strlen(dot + 1));
}

char last_char(const char* text) {
    const std::size_t n = std::strlen(text);
    return n == 0 ? '\0' : text[n - 1];
}

// The style that the examined boundary labels of entries 0..n-1 call for
// (the open ends' labels are not examined).
int refined_style(const legend_entry legend[LEGEND_LEVELS], int n, int32_t flags, int style) {
    // Only the lower and upper labels (0 and 4) are examined, never the quarter points.
    const char* examined[2 * LEGEND_LEVELS];
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (!(i == 0 && (flags & COLOR_SCALE_BOTTOM_OPEN))) examined[count++] = legend[i].labels[0];
        if (!(i == n - 1 && (flags & COLOR_SCALE_TOP_OPEN))) examined[count++] = legend[i].labels[4];
    }

    if (style & LABEL_DECIMAL) {
        bool wholes = true, tenths = true;
        int needed = 0;
        for (int j = 0; j < count; ++j) {
            const char* text = examined[j];
            const int decimals = decimals_of(text);
            const char last = last_char(text);
            // Example: labels 0.50, 1.5 and 10 give needed 1 from both 0.50 and 1.5, and 1.5
            // clears wholes; the style gains LABEL_TENTHS and LABEL_ONE_DECIMAL but not
            // LABEL_WHOLES.
            if (decimals == 1) {
                if (last != '0') {
                    wholes = false;
                    needed = std::max(needed, 1);
                }
            } else if (decimals == 2) {
                // Small labels such as 0.05 need two decimals yet leave LABEL_TENTHS possible;
                // other two-decimal labels ending in a digit 1..9 rule it out.
                if (std::strlen(text) >= 4 && std::strncmp(text, "0.0", 3) == 0) {
                    if (last != '0') needed = 2;
                } else if (last == '0') {
                    needed = std::max(needed, 1);
                } else {
                    needed = 2;
                    tenths = false;
                }
            }
        }
        if (wholes) style |= LABEL_WHOLES;
        if (tenths) style |= LABEL_TENTHS;
        if (needed == 0) style |= LABEL_NO_DECIMAL;
        if (needed == 1) style |= LABEL_ONE_DECIMAL;
        return style;
    }

    bool all_end_in_zero = true;
    std::size_t longest = 0;
    bool short_fraction = false;  // a 3-character label (4 with a minus) ending in 1..9
    for (int j = 0; j < count; ++j) {
        const char* text = examined[j];
        const std::size_t len = std::strlen(text);
        const char last = last_char(text);
        if (last != '0') all_end_in_zero = false;
        longest = std::max(longest, len);
        const bool short_label = len == 3 || (len == 4 && text[0] == '-');
        if (short_label && last >= '1' && last <= '9') short_fraction = true;
    }
    // Labels that all end in 0 (10.0, 20.0, or whole numbers) are rewritten whole; with nothing
    // examined this branch is also taken. Otherwise a label of five or more characters picks
    // LABEL_LARGE_WHOLE when a short label such as 2.5 also ends in 1..9, else LABEL_ROUNDED.
    if (all_end_in_zero)
        style |= LABEL_ROUNDED;
    else if (longest >= 5)
        style |= short_fraction ? LABEL_LARGE_WHOLE : LABEL_ROUNDED;
    return style;
}

void set_all_labels(legend_entry* entry, const char* text) {
    for (auto& l : entry->labels) put_text(l, text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Boundaries.

int color_count_in_range(int count) {
    // Counts outside 0..MAX_COLORS become MAX_COLORS, not 2: -1 and 20 both do; 0 and 1 become 2.
    if (count < 0 || count > MAX_COLORS) return MAX_COLORS;
    return std::max(count, 2);
}

color_scale_basis color_scale_params(int data_type, const color_scale* scale, const value_calib* calib) {
    color_scale_basis basis{};
    basis.bits = data_type_bits(data_type);
    if (scale->flags & COLOR_SCALE_EXPLICIT_LEVELS) {
        const int twin = data_type_twin(data_type);
        basis.explicit_levels = true;
        // With explicit levels an 8-bit type reads its levels as codes of its twin type when it
        // has one.
        basis.value_type = (basis.bits == 8 && twin >= 0) ? twin : data_type;
        return basis;
    }
    basis.value_type = data_type;
    const int colors = color_count_in_range(scale->color_count);
    const double step = scale->step / 10.0;
    double lo, width;
    if (data_type == DT_V || data_type == DT_VC) {
        // Without a positive step the scale spans -c..c evenly: nyquist 25 and 10 colours give lo
        // -25 and width 5.
        if (scale->step <= 0) {
            double c = calib != nullptr ? static_cast<double>(calib->nyquist) : 1.0;
            if (data_type == DT_VC) c *= 3.0;
            lo = -c;
            width = 2.0 * c / colors;
        } else {
            // A scale centred on 0.
            lo = -static_cast<double>(scale->step) * colors / 20.0;
            width = step;
        }
    } else if (data_type == DT_W) {
        lo = 0.0;
        width = step;
    } else {
        // Level 1 starts at start; level 0 lies one step below it.
        width = step;
        // Start 200 and step 50 give width 5 and lo 15, so boundary 1 is 20.
        lo = scale->start / 10.0 - width;
    }
    basis.lo = static_cast<float>(lo);
    basis.width = static_cast<float>(width);
    return basis;
}

float color_scale_boundary_value(int data_type, const color_scale* scale, const color_scale_basis* basis,
                                 const value_calib* calib, int index, int32_t* code, int32_t* mid_code) {
    double c, d;
    if (!basis->explicit_levels) {
        // Boundary index lies index widths above lo, and its midpoint half a width further on.
        c = static_cast<double>(basis->lo) + index * static_cast<double>(basis->width);
        d = static_cast<double>(basis->lo) + (index + 0.5) * static_cast<double>(basis->width);
    } else {
        // Levels are 16-bit codes held in int16 fields: never sign-extended.
        auto level = [&](int i) -> double {
            return code_to_value(static_cast<uint16_t>(scale->levels[i]), basis->value_type, calib);
        };
        double g;
        if (index <= 14) {
            c = level(index);
            g = level(index + 1);
        } else {
            // Beyond the last level the step between levels 14 and 15 goes on.
            const double step = level(15) - level(14);
            // Example: levels 14 and 15 at values 60 and 65 give index 16 the value 70 and its
            // next boundary 75.
            c = level(15) + (index - 15) * step;
            g = c + step;
        }
        d = (c + g) / 2.0;
    }
    // The codes are written only when asked for; color_scale_boundary passes null for both.
    if (code != nullptr) *code = reaching_code(c, data_type, calib);
    if (mid_code != nullptr) *mid_code = reaching_code(d, data_type, calib);
    return static_cast<float>(c);
}

void color_scale_boundaries(int data_type, const color_scale* scale, const value_calib* calib,
                            legend_entry legend[LEGEND_LEVELS], color_boundaries* out) {
    color_boundaries b;
    const color_scale_basis basis = color_scale_params(data_type, scale, calib);
    // Every one of the COLOR_BOUNDARY_COUNT boundaries is computed, whatever the colour count.
    for (int i = 0; i < COLOR_BOUNDARY_COUNT; ++i)
        b.values[i] = color_scale_boundary_value(data_type, scale, &basis, calib, i, &b.codes[i], &b.mid_codes[i]);
    if (legend != nullptr) make_legend_labels(data_type, scale, b.values, legend);
    if (out != nullptr) *out = b;
}

float color_scale_boundary(int data_type, const color_scale* scale, const value_calib* calib, int index) {
    const color_scale_basis basis = color_scale_params(data_type, scale, calib);
    return color_scale_boundary_value(data_type, scale, &basis, calib, index, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Lookups.

status_code fill_color_table(color_table* table, const color_boundaries* bounds, int32_t flags, int count,
                             bool height, const int16_t color_map[COLOR_MAP_SIZE], uint8_t empty_color,
                             uint8_t top_color) {
    // The table is first filled with the empty colour, so an early return leaves only that colour
    // in it.
    std::memset(table->colors, empty_color, sizeof table->colors);
    count = color_count_in_range(count);
    // A height scale's last level is not part of the table.
    const int n = height ? count - 1 : count;
    // All codes are checked before anything is painted, so a failing scale never leaves a
    // half-painted table.
    for (int k = 0; k < n; ++k) {
        if (bounds->codes[k] > 255 || bounds->mid_codes[k] > 255) {
            report_status(ST_COLOR_CODE_RANGE);
            return ST_COLOR_CODE_RANGE;
        }
    }
    // Codes from 1 up to the first boundary get the bottom colour.
    paint(table, 1, bounds->codes[0] - 1, bottom_color(flags, color_map, empty_color));
    for (int k = 0; k < n; ++k) {
        paint(table, bounds->codes[k], bounds->mid_codes[k] - 1, lower_color(color_map, k));
        paint(table, bounds->mid_codes[k], bounds->codes[k + 1] - 1, upper_color(color_map, k));
    }
    paint(table, bounds->codes[n], 254, top_of_scale_color(flags, color_map, n - 1, empty_color));
    // For a height scale, code 254 alone takes the dropped last level's lower colour.
    if (height) table->colors[254] = lower_color(color_map, n);
    // Set after painting, these two overrule any range that reached codes 0 or 255.
    table->colors[0] = empty_color;
    table->colors[255] = top_color;
    return STATUS_OK;
}

void build_color_lookup(int data_type, const color_scale* scale, const int16_t color_map[COLOR_MAP_SIZE],
                        uint8_t empty_color, uint8_t top_color, color_lookup* lookup, const value_calib* calib,
                        legend_entry legend[LEGEND_LEVELS]) {
    // The caller's scale is left untouched; an out-of-range count is reported and then used in
    // range.
    color_scale s = *scale;
    if (s.color_count < 2 || s.color_count > MAX_COLORS) report_status(ST_COLOR_COUNT);
    s.color_count = static_cast<int16_t>(color_count_in_range(s.color_count));
    const int colors = s.color_count;

    color_boundaries b;
    color_scale_boundaries(data_type, &s, calib, legend, &b);

    // The lookup is cleared first, so the forms not filled below hold zeros.
    std::memset(lookup, 0, sizeof *lookup);
    if (data_type_bits(data_type) != 16) {
        fill_color_table(&lookup->table, &b, s.flags, colors, data_type == DT_HEIGHT, color_map, empty_color,
                         top_color);
    } else if (signed_codes(data_type)) {
        build_signed_list16(b, s.flags, colors, color_map, empty_color, &lookup->list16);
    } else {
        build_list16(b, s.flags, colors, color_map, empty_color, top_color, &lookup->list16);
    }
}

status_code map_pixels_bytes(const void* row, int32_t count, const color_lookup* lookup, int bits_per_pixel,
                             uint8_t* out) {
    // Other widths are reported and nothing is written.
    if (bits_per_pixel != 8 && bits_per_pixel != 16 && bits_per_pixel != 32) return bad_width(bits_per_pixel);
    if (count <= 0) return STATUS_OK;
    if (bits_per_pixel == 8) {
        const auto* codes = static_cast<const uint8_t*>(row);
        for (int32_t p = 0; p < count; ++p) out[p] = lookup->table.colors[codes[p]];
    } else if (bits_per_pixel == 16) {
        map_list16(row, count, lookup->list16, out);
    } else {
        map_through_list<int32_t>(row, count, lookup->list32, out);
    }
    return STATUS_OK;
}

status_code map_pixels_nibbles(const void* row, int32_t byte_count, const color_lookup* lookup,
                               int bits_per_pixel, uint8_t* out) {
    if (bits_per_pixel != 8 && bits_per_pixel != 16) return bad_width(bits_per_pixel);
    const auto* bytes = static_cast<const uint8_t*>(row);
    const std::size_t pixel_size = static_cast<std::size_t>(bits_per_pixel / 8);
    for (int32_t i = 0; i < byte_count; ++i) {
        uint8_t pair[2];
        // Each output byte takes two pixels, so byte_count bytes read 2 * byte_count pixels; the
        // first pixel's colour goes to the low nibble, the second's to the high: colours 0x13 and
        // 0x05 give 0x53. Two pixels per call never reach the 16-bit table.
        map_pixels_bytes(bytes + 2 * static_cast<std::size_t>(i) * pixel_size, 2, lookup, bits_per_pixel, pair);
        out[i] = static_cast<uint8_t>((pair[0] & 0x0F) | (pair[1] & 0x0F) << 4);
    }
    return STATUS_OK;
}

// ---------------------------------------------------------------------------
// Legends.

void write_level_labels(legend_entry* entry, int style) {
    const double lo = entry->lower, hi = entry->upper;
    boundary_label(entry->labels[0], lo, style);
    // Labels 1 to 3 fall at the quarter points: 10..20 gives 12.5, 15 and 17.5.
    for (int q = 1; q <= 3; ++q) fraction_label(entry->labels[q], lo + (hi - lo) * q / 4.0, style);
    boundary_label(entry->labels[4], hi, style);
}

void make_legend_labels(int data_type, const color_scale* scale, const float values[COLOR_BOUNDARY_COUNT],
                        legend_entry legend[LEGEND_LEVELS]) {
    int n = color_count_in_range(scale->color_count);
    for (int i = 0; i < LEGEND_LEVELS; ++i) {
        legend[i].lower = values[i];
        legend[i].upper = values[i + 1];
    }
    for (int i = n; i < LEGEND_LEVELS; ++i) set_all_labels(&legend[i], "????");

    int style = decimal_style_type(data_type) ? LABEL_DECIMAL : 0;
    if (data_type == DT_HEIGHT) {
        set_all_labels(&legend[n - 1], "???");
        --n;
    }
    for (int i = 0; i < n; ++i) write_level_labels(&legend[i], style);

    const int refined = refined_style(legend, n, scale->flags, style);
    // Labels are rewritten only when refinement added a flag.
    if (refined != style)
        for (int i = 0; i < n; ++i) write_level_labels(&legend[i], refined);

    if (n <= 0) return;
    // An open bottom shows "---" at the first entry's lower end and "<" plus its upper label
    // elsewhere; "<-0.5" is too short to be shortened.
    if (scale->flags & COLOR_SCALE_BOTTOM_OPEN) {
        char open[2 * LEGEND_LABEL_SIZE];
        c_snprintf(open, sizeof open, "<%s", legend[0].labels[4]);
        // "<-0.25" reads "<-.25".
        if (std::strlen(open) > 5 && std::strncmp(open, "<-0", 3) == 0)
            std::memmove(open + 2, open + 3, std::strlen(open + 3) + 1);
        put_text(legend[0].labels[0], "---");
        put_text(legend[0].labels[2], open);
        put_text(legend[0].labels[4], open);
    }
    // An open top mirrors this with ">" plus the last entry's lower label.
    if (scale->flags & COLOR_SCALE_TOP_OPEN) {
        legend_entry& last = legend[n - 1];
        char open[2 * LEGEND_LABEL_SIZE];
        c_snprintf(open, sizeof open, ">%s", last.labels[0]);
        put_text(last.labels[4], "---");
        put_text(last.labels[2], open);
        put_text(last.labels[0], open);
    }
}

// ---------------------------------------------------------------------------
// Display type.

int product_display_type(const product_configuration* config, const display_settings* settings) {
    // A product other than VVP shows its own data type; VVP shows a type only when a selection is
    // made, and selections not listed give 0.
    if (config->product_type != PT_VVP) return config->data_type;
    if (!(settings->flags & DISPLAY_VVP_SELECTED)) return 0;
    switch (settings->selection) {
        case 0x10: return DT_VERT_V;
        case 0x40: return DT_DIVERG;
        case 0x200:
        case 0x8000: return DT_DBZ2;
        case 0x800: return DT_DEFORM;
        default: return 0;
    }
}

const product_header* first_displayable_product(const display_products* products) {
    auto displayable = [&](const product_header& h) {
        const int t = product_display_type(&h.config, &products->settings);
        return t != 0 && t != DT_NULL;
    };
    // Headers 1 to 3 are tried only when the first cannot be shown, and those with product type 0
    // are skipped; when none can be shown the first is still returned, so the result is never
    // null.
    const product_header* first = &products->headers[0];
    if (displayable(*first)) return first;
    for (int i = 1; i < 4; ++i) {
        const product_header& h = products->headers[i];
        if (h.config.product_type != 0 && displayable(h)) return &h;
    }
    return first;
}
