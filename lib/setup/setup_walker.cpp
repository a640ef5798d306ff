/*
 * Walks a setup structure row by row in schema order and performs the pass's mode on every walked
 * element. setup_walk finds the named structure and puts either the line list or the output stream
 * into a walk_pass, chosen by mode. walk then asks walked_elements how many first-dimension
 * elements each row gets, hands numeric and string elements to walk_numeric and walk_string, and
 * recurses into members under a longer prefix. Alias rows copy a taken value on to their further
 * targets. Each problem replaces the status held so far, so the last one is returned.
 */
#include "setup/setup_schema.h"

#include <cfloat>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/status_codes.h"

namespace {

bool is_in_use_mode(int mode) { return mode == LIM_CHECK || mode == LIM_FIX || mode == LIM_WRITE; }
// Reading modes are one contiguous range of mode numbers, from LIM_READ to LIM_READ_BUFFER.
bool is_reading_mode(int mode) { return mode >= LIM_READ && mode <= LIM_READ_BUFFER; }
// The modes that store into the structure from lines or by fixing; WHEN rules read live selector
// values only in these.
bool is_changing_mode(int mode) { return mode == LIM_FIX || is_reading_mode(mode); }

template <typename T>
double load_as(const void* at) {
    T v;
    // memcpy reads the field whatever its alignment within the structure.
    std::memcpy(&v, at, sizeof v);
    return static_cast<double>(v);
}

// Saturates to the type's limits, then truncates toward zero.
template <typename T>
void store_integer(void* at, double value) {
    // Example for uint8_t: 300.0 stores 255, -5.0 and -0.5 store 0, 12.9 stores 12.
    constexpr double low = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double high = static_cast<double>(std::numeric_limits<T>::max());
    T v;
    // The range tests come before the cast, so the cast only sees values the type can hold.
    if (value >= high) {
        v = std::numeric_limits<T>::max();
    } else if (value <= low) {
        v = std::numeric_limits<T>::min();
    } else {
        v = static_cast<T>(value);
    }
    std::memcpy(at, &v, sizeof v);
}

double load_number(setup_kind kind, const void* at) {
    switch (kind) {
    case SETUP_UINT8: return load_as<uint8_t>(at);
    case SETUP_INT8: return load_as<int8_t>(at);
    case SETUP_UINT16: return load_as<uint16_t>(at);
    case SETUP_INT16: return load_as<int16_t>(at);
    case SETUP_UINT32: return load_as<uint32_t>(at);
    case SETUP_INT32: return load_as<int32_t>(at);
    case SETUP_FLOAT32: return load_as<float>(at);
    // Strings and members have no numeric value and read as 0.
    default: return 0.0;
    }
}

void store_number(setup_kind kind, void* at, double value) {
    switch (kind) {
    case SETUP_UINT8: store_integer<uint8_t>(at, value); break;
    case SETUP_INT8: store_integer<int8_t>(at, value); break;
    case SETUP_UINT16: store_integer<uint16_t>(at, value); break;
    case SETUP_INT16: store_integer<int16_t>(at, value); break;
    case SETUP_UINT32: store_integer<uint32_t>(at, value); break;
    case SETUP_INT32: store_integer<int32_t>(at, value); break;
    case SETUP_FLOAT32: {
        float v;
        // Clamping to plus or minus FLT_MAX keeps the double-to-float conversion within float's
        // range.
        if (value > FLT_MAX) {
            v = FLT_MAX;
        } else if (value < -FLT_MAX) {
            v = -FLT_MAX;
        } else {
            v = static_cast<float>(value);
        }
        std::memcpy(at, &v, sizeof v);
        break;
    }
    default: break;
    }
}

// Linear search by exact name; the first match wins and null means the table has no such
// structure.
const setup_structure* find_structure(const setup_schema_table* table, const char* name) {
    for (int k = 0; k < table->count; ++k) {
        if (std::strcmp(table->structures[k].name, name) == 0) return &table->structures[k];
    }
    return nullptr;
}

// The value of row field_index of the structure at base (its first element).
double row_value(const setup_structure* s, int field_index, const unsigned char* base) {
    // An out-of-range index, including -1 for none, reads as 0, so a WHEN rule without a selector
    // sees value 0.
    if (field_index < 0 || field_index >= s->field_count) return 0.0;
    const setup_field& f = s->fields[field_index];
    return load_number(f.kind, base + f.offset);
}

bool row_text_empty(const setup_structure* s, int field_index, const unsigned char* base) {
    if (field_index < 0 || field_index >= s->field_count) return true;
    const setup_field& f = s->fields[field_index];
    // A width of 0 or a leading NUL counts as empty; so does a missing row, so in in-use modes a
    // NAMED rule without rule_field walks nothing.
    return f.width == 0 || base[f.offset] == '\0';
}

// How many elements of row f are walked (all, none, or a counted part).
int walked_elements(const setup_structure* s, const setup_field& f, const unsigned char* base, int mode,
                    const std::vector<double>& entry_values, int row) {
    // A row that is not an array counts as one element.
    const int dim1 = f.dim1 == 0 ? 1 : f.dim1;
    switch (f.rule) {
    case SETUP_WALK_ALWAYS: return dim1;
    case SETUP_WALK_NAMED:
        return (!is_in_use_mode(mode) || !row_text_empty(s, f.rule_field, base)) ? dim1 : 0;
    case SETUP_WALK_NOT_BLANK_LED: {
        // A missing rule_field counts as not blank-led, so the row is walked.
        const bool blank_led = f.rule_field >= 0 && f.rule_field < s->field_count &&
                               base[s->fields[f.rule_field].offset] == ' ';
        return (is_in_use_mode(mode) && blank_led) ? 0 : dim1;
    }
    case SETUP_WALK_NONZERO: {
        if (!is_in_use_mode(mode)) return dim1;
        // Looks at rows rule_field through rule_field + rule_count - 1; with rule_count 0 no row
        // is nonzero and nothing is walked.
        for (int k = 0; k < f.rule_count; ++k) {
            if (row_value(s, f.rule_field + k, base) != 0.0) return dim1;
        }
        return 0;
    }
    case SETUP_WALK_COUNTED: {
        if (!is_in_use_mode(mode)) return dim1;
        // The count word taken as a signed 32-bit number.
        const double count = row_value(s, f.rule_field, base);
        // Example: a uint32 count word holding 4294967295 gives -1 and walks no element; a count
        // of 5 with dim1 3 walks 3.
        const int32_t n = count >= 0.0 ? static_cast<int32_t>(static_cast<uint32_t>(count)) : static_cast<int32_t>(count);
        if (n < 0) return 0;
        return n > dim1 ? dim1 : n;
    }
    case SETUP_WALK_WHEN: {
        // Example: rule_values 0b101 walks the row for selector 0 or 2 and skips it for 1; a float
        // selector of 2.5 tests bit 2. Values outside 0..63 never walk, which keeps the shift
        // below 64.
        const double v = is_changing_mode(mode) ? row_value(s, f.rule_field, base) : entry_values[row];
        if (v < 0.0 || v > 63.0) return 0;
        return ((f.rule_values >> static_cast<int>(v)) & 1u) != 0 ? dim1 : 0;
    }
    // Outside reading modes an alias row is skipped entirely.
    case SETUP_WALK_ALIAS: return is_reading_mode(mode) ? dim1 : 0;
    }
    // Only reached for a rule value outside the enum, which walks every element.
    return dim1;
}

// An alias line was taken into the first target; the others take its value.
void copy_to_alias_targets(const setup_field& f, unsigned char* first) {
    // Strings copy width bytes, numbers element_size bytes. Example: rule_count 3 and rule_values
    // 8 copy to first + 8 and first + 16; with rule_count 0 or 1 nothing is copied.
    const std::size_t size = f.kind == SETUP_STRING ? f.width : f.element_size;
    for (int k = 1; k < f.rule_count; ++k) {
        std::memcpy(first + static_cast<std::size_t>(k) * f.rule_values, first, size);
    }
}

struct walk_pass {
    const setup_schema_table* table;
    int mode;
    FILE* stream;          // modes 3, 4, 6, 7
    setup_lines* lines;    // modes 8 to 11
};

// Declared ahead because walk_numeric and walk_string sit between it and its use through members.
status_code walk(const walk_pass& pass, const setup_structure* s, void* structure, const char* prefix);

// MIN, MAX and DEFAULT store the row's limits through store_number's saturation. CHECK only
// reports, FIX stores the fixed value, and WRITE and PRINT write only when a stream was given.
void walk_numeric(const walk_pass& pass, const setup_field& f, unsigned char* at, const char* full_name,
                  status_code* status) {
    const int mode = pass.mode;
    switch (mode) {
    case LIM_MIN: store_number(f.kind, at, f.minimum); break;
    case LIM_MAX: store_number(f.kind, at, f.maximum); break;
    case LIM_DEFAULT: store_number(f.kind, at, f.default_value); break;
    case LIM_CHECK: lim_checkRange(load_number(f.kind, at), f.minimum, f.maximum, full_name, pass.stream, status); break;
    case LIM_FIX:
        store_number(f.kind, at,
                     lim_fixRange(load_number(f.kind, at), f.minimum, f.maximum, f.default_value, full_name, pass.stream));
        break;
    case LIM_WRITE:
    case LIM_PRINT:
        if (pass.stream != nullptr) lim_writeNumber(load_number(f.kind, at), pass.stream, full_name);
        break;
    // Every other mode is treated as reading: the line is looked up by full name, and with no line
    // the value stays as it is.
    default: {
        setup_line* line = lim_findLine(pass.lines, full_name);
        if (line == nullptr) break;
        const double old_value = load_number(f.kind, at);
        // The current value goes in with the row's limits and flags; whatever lim_readNumber
        // returns is stored, saturated to the kind.
        store_number(f.kind, at, lim_readNumber(old_value, f.minimum, f.maximum, full_name, line, status, mode, f.flags));
        break;
    }
    }
}

void walk_string(const walk_pass& pass, const setup_field& f, unsigned char* at, const char* full_name,
                 status_code* status) {
    char* field = reinterpret_cast<char*>(at);
    const int width = f.width;
    switch (pass.mode) {
    case LIM_MIN:
    // Strings have no minimum or maximum, so these passes leave them as they are.
    case LIM_MAX: break;
    case LIM_DEFAULT:
        // The field is zero-filled first, so a short or null default leaves the rest of it zero.
        std::memset(field, 0, width);
        if (f.default_text != nullptr) std::strncpy(field, f.default_text, width);
        break;
    case LIM_CHECK:
    // CHECK and FIX share lim_checkString, and the boolean tells it whether to fix.
    case LIM_FIX: lim_checkString(field, width, pass.stream, full_name, pass.mode == LIM_FIX, f.flags); break;
    case LIM_WRITE:
    case LIM_PRINT: {
        if (pass.stream == nullptr) break;
        const status_code written = lim_writeString(field, width, pass.stream, full_name, f.flags);
        if (!status_ok(written)) *status = written;
        break;
    }
    // The line found, or null when the file has none for this name, goes to lim_readString as it
    // is.
    default: lim_readString(field, width, lim_findLine(pass.lines, full_name), status, pass.mode, f.flags); break;
    }
}

// Example: prefix "radar", member "beam" with dim1 4 and no dim2, i 2 gives "radar.beam[2]".
// prefix must not be null.
std::string member_prefix(const char* prefix, const setup_field& f, int i, int j) {
    std::string p = prefix;
    p += '.';
    p += f.name;
    if (f.dim1 != 0) p += '[' + std::to_string(i) + ']';
    if (f.dim2 != 0) p += '[' + std::to_string(j) + ']';
    return p;
}

status_code walk(const walk_pass& pass, const setup_structure* s, void* structure, const char* prefix) {
    unsigned char* base = static_cast<unsigned char*>(structure);
    status_code status = STATUS_OK;

    // Selector values as the structure was entered.
    std::vector<double> entry_values;
    // The selectors are captured before any row is processed. A DEFAULT pass may store a new
    // selector value, but WHEN rows there still follow what the selector held at entry.
    for (int r = 0; r < s->field_count; ++r) {
        if (s->fields[r].rule != SETUP_WALK_WHEN) continue;
        // The vector is only sized when the structure has a WHEN row; otherwise walked_elements
        // never indexes it.
        if (entry_values.empty()) entry_values.assign(s->field_count, 0.0);
        entry_values[r] = row_value(s, s->fields[r].rule_field, base);
    }

    // Below LIM_CHECK every element gets the empty name.
    const bool named = pass.mode >= LIM_CHECK;  // modes 0-2 need no names
    for (int r = 0; r < s->field_count; ++r) {
        const setup_field& f = s->fields[r];
        // Only the first dimension is cut by rules; each walked row is walked with all its
        // columns.
        const int rows = walked_elements(s, f, base, pass.mode, entry_values, r);
        const int columns = f.dim2 == 0 ? 1 : f.dim2;
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < columns; ++j) {
                // Row-major addressing. Example: dim2 3 and element_size 4 put element i 1, j 2 at
                // offset + (1*3+2)*4 = offset + 20.
                unsigned char* at = base + f.offset + (static_cast<std::size_t>(i) * columns + j) * f.element_size;
                if (f.kind == SETUP_MEMBER) {
                    // An unknown member name sets the status for that element and the pass goes on
                    // with the next one.
                    const setup_structure* m = find_structure(pass.table, f.member);
                    if (m == nullptr) {
                        status = attach_status_text(ST_SETUP_NO_STRUCTURE, 1, f.member);
                        continue;
                    }
                    const std::string inner = member_prefix(prefix, f, i, j);
                    const status_code st = walk(pass, m, at, inner.c_str());
                    // A member's failure replaces the status; its success leaves an earlier
                    // problem in place.
                    if (!status_ok(st)) status = st;
                    continue;
                }
                const char* full_name = "";
                if (named) {
                    // A null name means the full name would be too long; the element is skipped.
                    full_name = lim_fieldName(prefix, f.name, i, j);
                    if (full_name == nullptr) {
                        status = attach_status_text(ST_ENAMETOOLONG, 1, prefix);
                        continue;
                    }
                }
                // An alias acts only when its line is there and was taken.
                const bool alias_line = f.rule == SETUP_WALK_ALIAS && lim_findLine(pass.lines, full_name) != nullptr;
                status_code field_status = STATUS_OK;
                if (f.kind == SETUP_STRING) {
                    walk_string(pass, f, at, full_name, &field_status);
                } else {
                    walk_numeric(pass, f, at, full_name, &field_status);
                }
                // A field's problem replaces any earlier one, so the pass returns the last problem
                // found.
                if (!status_ok(field_status)) {
                    status = field_status;
                } else if (alias_line) {
                    // Targets are only filled after the alias value was taken without a problem.
                    copy_to_alias_targets(f, at);
                }
            }
        }
    }
    return status;
}

}  // namespace

status_code setup_walk(const setup_schema_table* table, const char* structure_name, void* structure, int mode,
                       const char* prefix, void* stream_or_lines) {
    // An unknown structure returns at once, with its name attached and nothing touched.
    const setup_structure* s = find_structure(table, structure_name);
    if (s == nullptr) return attach_status_text(ST_SETUP_NO_STRUCTURE, 1, structure_name);
    walk_pass pass{table, mode, nullptr, nullptr};
    // The reading test comes first, so reading modes get the line list and never a stream; modes
    // below LIM_CHECK get neither.
    if (mode >= LIM_READ && mode <= LIM_READ_BUFFER) {
        pass.lines = static_cast<setup_lines*>(stream_or_lines);
    } else if (mode >= LIM_CHECK) {
        pass.stream = static_cast<FILE*>(stream_or_lines);
    }
    return walk(pass, s, structure, prefix);
}

status_code setup_schema(const char* structure_name, void* structure, int mode, const char* prefix,
                         void* stream_or_lines) {
    // The same walk over the built-in table.
    return setup_walk(setup_builtin_schema(), structure_name, structure, mode, prefix, stream_or_lines);
}

status_code setup_process(const char* name, void* structure, int mode, void* stream_or_source) {
    // setup_schema is handed to lim_process as the per-structure routine.
    return lim_process(name, structure, mode, stream_or_source, setup_schema);
}
