// Status codes: the errno map, the ring of attached context texts, message
// texts from the catalogues and the status reporter.
//
// The reporter runs from signal handlers too, so nothing here allocates or
// keeps state that needs a destructor: all module state is fixed arrays.
#include "base/status.h"

#include "base/status_codes.h"
#include "base/status_format.h"

#include <nl_types.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// One entry of the status text ring.
struct status_text_slot {
    uint16_t facility;  // bits 16-31 of the code the text belongs to
    uint16_t number;    // bits 0-10 of that code
    char text[STATUS_TEXT_SIZE];
};

constexpr int RING_SLOTS = 31;
constexpr int CATALOGUES = 256;
constexpr std::size_t MESSAGE_BODY_SIZE = 160;  // 159 characters and the terminator
const nl_catd CATALOGUE_NOT_OPEN = reinterpret_cast<nl_catd>(-1);

status_text_slot ring[RING_SLOTS];
int ring_write_index = 0;

nl_catd catalogues[CATALOGUES];
bool catalogues_initialised = false;

message_callback registered_callback = nullptr;

char static_text[MESSAGE_TEXT_SIZE];

// Appends to a fixed buffer, cutting what does not fit; the buffer is
// always terminated.
struct text_sink {
    char* buffer;
    std::size_t size;
    std::size_t length = 0;

    void put(const char* s, std::size_t n) {
        if (size == 0) return;
        std::size_t room = size - 1 - length;
        if (n > room) n = room;
        std::memcpy(buffer + length, s, n);
        length += n;
        buffer[length] = '\0';
    }
    void put(const char* s) { put(s, std::strlen(s)); }
    void put_integer(int64_t v) {
        char digits[24];
        int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(v));
        put(digits, static_cast<std::size_t>(n));
    }
};

// One conversion specification of a catalogue text, already checked.
struct conversion_spec {
    char flags[6];
    int flag_count = 0;
    int width = -1;
    int precision = -1;
    enum { none, hh, h, l, ll, z } length = none;
    char conversion = 0;
};

constexpr int MAX_FIELD_WIDTH = 255;

// The length modifiers, each doubled one before its single form.
struct length_modifier {
    const char* text;
    decltype(conversion_spec::length) length;
};
constexpr length_modifier LENGTH_MODIFIERS[] = {
    {"hh", conversion_spec::hh}, {"h", conversion_spec::h}, {"ll", conversion_spec::ll},
    {"l", conversion_spec::l},   {"z", conversion_spec::z}};

// Reads a decimal width or precision; false when it is too large.
bool read_field_number(const char*& p, int& value) {
    value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > MAX_FIELD_WIDTH) return false;
        ++p;
    }
    return true;
}

// Parses the conversion specification after a '%'.  Accepts only flags, width,
// precision, the length modifiers hh h l ll z on integer conversions and the
// conversions d i u x X o c s; rejects '*', '$', 'n' and everything else, and
// flag combinations whose meaning C leaves undefined.
bool parse_conversion(const char*& p, conversion_spec& spec) {
    while (std::strchr("-+ #0", *p) != nullptr && *p != '\0') {
        if (spec.flag_count == 5) return false;
        spec.flags[spec.flag_count++] = *p++;
    }
    spec.flags[spec.flag_count] = '\0';
    if (*p >= '1' && *p <= '9') {
        if (!read_field_number(p, spec.width)) return false;
    }
    if (*p == '.') {
        ++p;
        if (!read_field_number(p, spec.precision)) return false;
    }
    for (const length_modifier& m : LENGTH_MODIFIERS) {
        const std::size_t n = std::strlen(m.text);
        if (std::strncmp(p, m.text, n) == 0) {
            p += n;
            spec.length = m.length;
            break;
        }
    }
    char c = *p;
    if (c == '\0' || std::strchr("diuxXocs", c) == nullptr) return false;
    ++p;
    spec.conversion = c;

    bool is_integer = std::strchr("diuxXo", c) != nullptr;
    if (!is_integer && spec.length != conversion_spec::none) return false;
    if (c == 'c' && spec.precision >= 0) return false;
    for (int i = 0; i < spec.flag_count; ++i) {
        char f = spec.flags[i];
        bool allowed = f == '-' || (is_integer && f == '0') ||
                       ((f == '+' || f == ' ') && (c == 'd' || c == 'i')) ||
                       (f == '#' && (c == 'o' || c == 'x' || c == 'X'));
        if (!allowed) return false;
    }
    return true;
}

// Formats one checked conversion with its word into the sink.
void put_conversion(text_sink& out, const conversion_spec& spec, const status_arg& word) {
    // Rebuild the conversion from its checked pieces; this format holds
    // nothing that did not pass parse_conversion.
    char format[24];
    int f = 0;
    format[f++] = '%';
    for (int i = 0; i < spec.flag_count; ++i) format[f++] = spec.flags[i];
    format[f] = '\0';
    char* end = format + f;
    std::size_t left = sizeof format - static_cast<std::size_t>(f);
    int n = 0;
    if (spec.width >= 0) {
        n = std::snprintf(end, left, "%d", spec.width);
        end += n;
        left -= static_cast<std::size_t>(n);
    }
    if (spec.precision >= 0) {
        n = std::snprintf(end, left, ".%d", spec.precision);
        end += n;
        left -= static_cast<std::size_t>(n);
    }

    char piece[2 * MAX_FIELD_WIDTH + 32];
    int written = 0;
    char c = spec.conversion;
    if (c == 's') {
        std::snprintf(end, left, "s");
        written = std::snprintf(piece, sizeof piece, format, word.str != nullptr ? word.str : "(null)");
    } else if (c == 'c') {
        std::snprintf(end, left, "c");
        written = std::snprintf(piece, sizeof piece, format, static_cast<int>(static_cast<unsigned char>(word.number)));
    } else {
        bool is_signed = c == 'd' || c == 'i';
        // Every integer is printed through the 64-bit conversion after being
        // narrowed to the width its length modifier names.
        std::snprintf(end, left, "ll%c", c);
        long long value = 0;
        switch (spec.length) {
        case conversion_spec::hh:
            value = is_signed ? static_cast<long long>(static_cast<signed char>(word.number))
                              : static_cast<long long>(static_cast<unsigned char>(word.number));
            break;
        case conversion_spec::h:
            value = is_signed ? static_cast<long long>(static_cast<short>(word.number))
                              : static_cast<long long>(static_cast<unsigned short>(word.number));
            break;
        case conversion_spec::none:
            value = is_signed ? static_cast<long long>(static_cast<int32_t>(word.number))
                              : static_cast<long long>(static_cast<uint32_t>(word.number));
            break;
        default:
            value = static_cast<long long>(word.number);
            break;
        }
        if (is_signed) {
            written = std::snprintf(piece, sizeof piece, format, value);
        } else {
            written = std::snprintf(piece, sizeof piece, format, static_cast<unsigned long long>(value));
        }
    }
    if (written < 0) return;
    std::size_t count = static_cast<std::size_t>(written);
    if (count > sizeof piece - 1) count = sizeof piece - 1;
    out.put(piece, count);
}

// Steps p past the next '%' that begins a conversion, over "%%" pairs;
// false at the end of the format.
bool to_next_conversion(const char*& p) {
    while (*p != '\0') {
        if (*p++ != '%') continue;
        if (*p != '%') return true;
        ++p;
    }
    return false;
}

}  // namespace

bool format_takes_texts(const char* format, int count) {
    if (format == nullptr) return false;
    int used = 0;
    for (const char* p = format; to_next_conversion(p);) {
        conversion_spec spec;
        if (!parse_conversion(p, spec) || spec.conversion != 's') return false;
        ++used;
    }
    return used == count;
}

namespace {

int argument_count(int32_t count) {
    int n = count & 0xFFFF;
    return n > 4 ? 4 : n;
}

// The text of a code without a catalogue entry: message number, facility
// and the argument words, integers in decimal and text words as their text.
void fallback_text(char* buffer, std::size_t size, int number, int facility, int count, const status_arg* args) {
    text_sink out{buffer, size};
    buffer[0] = '\0';
    out.put("Message #");
    out.put_integer(number);
    out.put(", Facility #");
    out.put_integer(facility);
    for (int i = 0; i < count; ++i) {
        out.put(", ");
        if (args[i].kind == status_arg::text) {
            out.put(args[i].str != nullptr ? args[i].str : "(null)");
        } else {
            out.put_integer(args[i].number);
        }
    }
    out.put(".");
}

void open_catalogue(int facility) {
    const char* nls = std::getenv("NIMB_NLS");
    if (nls == nullptr) nls = "";
    std::size_t length = std::strlen(nls);
    const char* subdirectory = "";
    if (length > 5 && std::strcmp(nls + length - 5, "/nls/") == 0) subdirectory = "C/";
    char path[4096];
    int n = std::snprintf(path, sizeof path, "%s%snimb_signal%d.cat", nls, subdirectory, facility);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) {
        catalogues[facility] = CATALOGUE_NOT_OPEN;
        return;
    }
    catalogues[facility] = catopen(path, 0);
}

void strip_unprintable(char* text) {
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        if (std::isprint(static_cast<unsigned char>(*in))) *out++ = *in;
    }
    *out = '\0';
}

}  // namespace

// Formats a text that came from outside (a catalogue) or from a caller with
// the tagged argument words (see status_format.h).
bool format_checked(char* buffer, std::size_t size, const char* format, int count, const status_arg* args) {
    // First pass: check everything before writing anything.
    int used = 0;
    for (const char* p = format; to_next_conversion(p);) {
        conversion_spec spec;
        if (!parse_conversion(p, spec)) return false;
        if (used >= count) return false;
        bool wants_text = spec.conversion == 's';
        bool is_text = args[used].kind == status_arg::text;
        if (wants_text != is_text) return false;
        ++used;
    }

    text_sink out{buffer, size};
    if (size > 0) buffer[0] = '\0';
    used = 0;
    for (const char* p = format; *p != '\0';) {
        const char* run = p;
        while (*p != '\0' && *p != '%') ++p;
        out.put(run, static_cast<std::size_t>(p - run));
        if (*p == '\0') break;
        ++p;
        if (*p == '%') {
            out.put("%", 1);
            ++p;
            continue;
        }
        conversion_spec spec;
        parse_conversion(p, spec);
        put_conversion(out, spec, args[used++]);
    }
    return true;
}

namespace {

void initialise_catalogues() {
    if (catalogues_initialised) return;
    for (nl_catd& c : catalogues) c = CATALOGUE_NOT_OPEN;
    catalogues_initialised = true;
}

}  // namespace

void open_message_catalogues() {
    initialise_catalogues();
    for (int facility : {FACILITY_SETUP, FACILITY_BASE, FACILITY_PROJECTION, FACILITY_PRODUCT})
        if (catalogues[facility] == CATALOGUE_NOT_OPEN) open_catalogue(facility);
}

char* message_text(status_code code, int32_t count, const status_arg* args, char* text) {
    initialise_catalogues();
    int facility = status_facility(code);
    int number = status_number(code);
    int n = static_cast<uint16_t>(count);
    if (n > 4 || args == nullptr) n = 0;

    if (catalogues[facility] == CATALOGUE_NOT_OPEN) open_catalogue(facility);

    char fallback[MESSAGE_BODY_SIZE];
    fallback_text(fallback, sizeof fallback, number, facility, n, args);

    const char* found = fallback;
    if (catalogues[facility] != CATALOGUE_NOT_OPEN) {
        found = catgets(catalogues[facility], facility, number, fallback);
        if (found == nullptr) found = fallback;
    }

    text_sink out{text, MESSAGE_TEXT_SIZE};
    text[0] = '\0';
    if (found == fallback) {
        out.put(fallback);
    } else {
        // At most 159 characters of the catalogue text are used.
        char entry[MESSAGE_BODY_SIZE];
        std::snprintf(entry, sizeof entry, "%s", found);
        if (n == 0) {
            out.put(entry);
        } else {
            char body[MESSAGE_BODY_SIZE];
            if (format_checked(body, sizeof body, entry, n, args)) {
                out.put(body);
            } else {
                out.put(fallback);
            }
        }
    }

    if (status_slot(code) != 0) {
        out.put(" <");
        out.put(attached_text_of(code));
        out.put(">");
    }
    return text;
}

const char* attached_text_of(status_code code) {
    const int slot = status_slot(code);
    if (slot == 0) return "";
    const status_text_slot& s = ring[slot - 1];
    if (s.facility == static_cast<uint16_t>(static_cast<uint32_t>(code) >> 16) &&
        s.number == static_cast<uint16_t>(status_number(code))) {
        return s.text;
    }
    return "Text-Lost";
}

const char* message_text_static(status_code code, int32_t count, const status_arg* args) {
    return message_text(code, count, args, static_text);
}

void report_status(status_code code) { report_status_args(code, 0); }

void report_status_args(status_code code, int32_t count_word, status_arg a1, status_arg a2, status_arg a3,
                        status_arg a4) {
    const status_arg given[4] = {a1, a2, a3, a4};
    status_arg words[4];
    int n = argument_count(count_word);
    for (int i = 0; i < n; ++i) words[i] = given[i];
    if (registered_callback != nullptr) {
        registered_callback(code, count_word, words);
        return;
    }
    std::fprintf(stderr, "%s\n", message_text_static(code, n, words));
}

status_code attach_status_text(status_code code, int32_t count, status_arg text_or_format, status_arg w1,
                               status_arg w2, status_arg w3) {
    int n = argument_count(count);
    if (n == 0) return code;

    int i = ring_write_index;
    ring_write_index = i + 1 > RING_SLOTS - 1 ? 0 : i + 1;
    status_text_slot& slot = ring[i];
    slot.facility = static_cast<uint16_t>(static_cast<uint32_t>(code) >> 16);
    slot.number = static_cast<uint16_t>(status_number(code));

    char* text = slot.text;
    text[0] = '\0';
    text_sink out{text, STATUS_TEXT_SIZE};
    if (n == 1 || text_or_format.kind != status_arg::text) {
        if (text_or_format.kind == status_arg::text) {
            if (text_or_format.str != nullptr) out.put(text_or_format.str);
        } else {
            out.put_integer(text_or_format.number);
        }
    } else {
        const status_arg words[3] = {w1, w2, w3};
        const char* format = text_or_format.str != nullptr ? text_or_format.str : "";
        // A format that does not fit its words is kept as it stands rather
        // than lost.
        if (!format_checked(text, STATUS_TEXT_SIZE, format, n - 1, words)) {
            text[0] = '\0';
            out.put(format);
        }
    }
    strip_unprintable(text);

    // A code that already carries a slot gets the new one in its place, so
    // the slot bits always name a single ring entry.
    return status_base(code) | (i + 1) << 11;
}

namespace {

status_code map_errno(int e) {
    if (e >= 1 && e <= 34) return make_status(FACILITY_BASE, 99 + e);
    if (e >= 88 && e <= 111) return make_status(FACILITY_BASE, e + 49);
    switch (e) {
    case 36: return make_status(FACILITY_BASE, 162);  // ENAMETOOLONG
    case 39: return make_status(FACILITY_BASE, 168);  // ENOTEMPTY
    case 40: return make_status(FACILITY_BASE, 161);  // ELOOP
    case 112: return make_status(FACILITY_BASE, 163); // EHOSTDOWN
    case 113: return make_status(FACILITY_BASE, 164); // EHOSTUNREACH
    case 114: return make_status(FACILITY_BASE, 136); // EALREADY
    case 115: return make_status(FACILITY_BASE, 135); // EINPROGRESS
    default: return ST_ERRNO_UNMAPPED;
    }
}

}  // namespace

status_code status_from_errno(int errno_value) { return status_from_errno_text(errno_value, 0); }

status_code status_from_errno_text(int errno_value, int32_t count, status_arg text_or_format, status_arg w1,
                                   status_arg w2, status_arg w3) {
    if (errno_value == 0) return STATUS_OK;
    status_code code = map_errno(errno_value);
    if (code == ST_ERRNO_UNMAPPED) {
        // The number itself would be lost in the code: report it now.
        report_status(attach_status_text(ST_ERRNO_UNMAPPED, 2, "%d", errno_value));
    }
    return attach_status_text(code, count, text_or_format, w1, w2, w3);
}

void set_message_callback(message_callback callback) { registered_callback = callback; }

message_callback registered_message_callback() { return registered_callback; }


namespace {
volatile sig_atomic_t reported_exit = 0;
}  // namespace

void note_reported_exit() { reported_exit = 1; }

bool reported_exit_started() { return reported_exit != 0; }
