/*
 * Runs the text setup format. lim_process is the driver: for writing, printing, checking or fixing
 * it calls the schema routine once; for reading it calls it once per batch of up to
 * SETUP_BATCH_LINES lines gathered by setup_limits. setup_limits skips blank and comment lines,
 * splits each name from its value and sorts pointers by name so that lim_findLine can
 * binary-search. The schema then takes values through lim_readNumber and lim_readString, which
 * mark lines used so that strict modes can reject leftovers. Hidden strings are scrambled with a
 * running byte sum seeded from an environment variable.
 */
#include "setup/setup_engine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/config_file.h"
#include "base/status_codes.h"
#include "base/text.h"

namespace {

// Set by lim_writeString when a hidden field with a value is written.
bool g_hidden_written = false;

// Size of one composed line of a report or a number (names are at most 159
// characters, numbers at most a few dozen).
constexpr std::size_t LINE_BUFFER = 512;

bool is_graphic(unsigned char c) { return std::isgraph(c) != 0; }
bool is_space(unsigned char c) { return std::isspace(c) != 0; }
// Bytes of 0x80 and above count as unprintable whatever the locale says.
bool is_printable(unsigned char c) { return c < 0x80 && std::isprint(c) != 0; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Every mode from LIM_READ to LIM_READ_BUFFER counts as reading, and lim_process sends these
// through batches of lines.
bool is_reading_mode(int mode) { return mode >= LIM_READ && mode <= LIM_READ_BUFFER; }
// Only these two modes reject out-of-range numbers and unused lines, and they fail when the input
// has no lines at all.
bool is_strict_mode(int mode) { return mode == LIM_READ_STRICT || mode == LIM_READ_RESTRICTED; }

// A null stream discards the text, so check and fix passes can run without any output.
void put_text(FILE* stream, const char* text) {
    if (stream != nullptr) std::fputs(text, stream);
}

// Splits a counted line: the first "=" or white-space character becomes the
// name's terminator.  A line without one gets an empty value.
void split_name(setup_line* line) {
    // For "a.b = 5" the space after "a.b" becomes the terminator, leaving text as the bare name
    // and the rest for lim_lineValue; for a bare "a.b" the extra zero makes the value empty.
    char* p = line->text;
    while (*p != '\0' && *p != '=' && !is_space(static_cast<unsigned char>(*p))) ++p;
    if (*p != '\0') {
        *p = '\0';
    } else {
        p[1] = '\0';  // the slot keeps room for it: text holds two bytes more than a line
    }
}

// Takes the next line of the mode-11 buffer into text (at most
// SETUP_LINE_CHARS characters kept, the buffer advanced past the whole line).
bool take_buffer_line(setup_text_buffer* source, char* text) {
    // A null buffer, a null cursor or nothing left ends the batch, just as end of file does.
    if (source == nullptr || source->next == nullptr || source->left <= 0) return false;
    const std::size_t left = static_cast<std::size_t>(source->left);
    const char* newline = static_cast<const char*>(std::memchr(source->next, '\n', left));
    // The length includes the newline, or runs to the end of the buffer when no newline is found;
    // e.g. with left 10 and a newline at offset 3, length is 4 and left drops to 6.
    const std::size_t length = newline != nullptr ? static_cast<std::size_t>(newline - source->next) + 1 : left;
    // Characters past SETUP_LINE_CHARS are dropped but still skipped, so an overlong buffer line
    // never becomes two lines.
    const std::size_t kept = std::min(length, static_cast<std::size_t>(SETUP_LINE_CHARS));
    std::memcpy(text, source->next, kept);
    text[kept] = '\0';
    source->next += length;
    source->left -= static_cast<int32_t>(length);
    return true;
}

}  // namespace

// ---- Batches ------------------------------------------------------------------

int lim_compareNames(const void* a, const void* b) {
    // Arguments point at setup_line pointers, as comparators over the sorted array receive them;
    // after split_name each text holds only the name, so names alone are compared.
    return std::strcmp((*static_cast<const setup_line* const*>(a))->text,
                       (*static_cast<const setup_line* const*>(b))->text);
}

status_code setup_limits(setup_lines* lines, void* stream_or_source, int mode) {
    // Each call starts a fresh batch over the previous one's lines; errno is cleared so that a
    // read error reports the cause fgets left.
    lines->count = 0;
    errno = 0;
    while (lines->count < SETUP_BATCH_LINES) {
        setup_line& line = lines->line[lines->count];
        line.text[sizeof line.text - 1] = '\0';
        // used is reset for each line; lim_readNumber and lim_readString set it when the schema
        // takes the line.
        line.used = 0;
        if (mode == LIM_READ_BUFFER) {
            if (!take_buffer_line(static_cast<setup_text_buffer*>(stream_or_source), line.text)) break;
        } else {
            FILE* stream = static_cast<FILE*>(stream_or_source);
            // SETUP_LINE_CHARS + 1 lets fgets keep SETUP_LINE_CHARS characters plus the
            // terminator; the rest of a longer line is read as a line of its own.
            if (std::fgets(line.text, SETUP_LINE_CHARS + 1, stream) == nullptr) {
                if (std::ferror(stream)) {
                    // A stream error ends the whole read with the errno status, or EIO when errno
                    // stayed 0; plain end of file only ends the batch.
                    return status_from_errno_text(errno != 0 ? errno : EIO, 1, "setup_limits()");
                }
                break;
            }
        }
        const unsigned char first = static_cast<unsigned char>(line.text[0]);
        // Lines starting with a space, a control character or '#' are skipped without being
        // counted, so a batch holds up to SETUP_BATCH_LINES real lines.
        if (!is_graphic(first) || first == '#') continue;
        split_name(&line);
        ++lines->count;
    }
    for (int i = 0; i < lines->count; ++i) lines->sorted[i] = &lines->line[i];
    // stable_sort keeps duplicate names in file order, and lim_findLine returns the last of them,
    // so within a batch a later line overrides an earlier one.
    std::stable_sort(lines->sorted, lines->sorted + lines->count,
                     [](const setup_line* a, const setup_line* b) { return lim_compareNames(&a, &b) < 0; });
    return STATUS_OK;
}

setup_line* lim_findLine(const setup_lines* lines, const char* full_name) {
    if (lines == nullptr || full_name == nullptr) return nullptr;
    setup_line* const* begin = lines->sorted;
    setup_line* const* end = lines->sorted + lines->count;
    // upper_bound finds the first name greater than full_name, so the line before it is the match
    // if there is one; e.g. names a, b, b, c searched for "b" stop at c and return the second b.
    setup_line* const* after = std::upper_bound(
        begin, end, full_name, [](const char* name, const setup_line* line) { return std::strcmp(name, line->text) < 0; });
    if (after == begin || std::strcmp((*(after - 1))->text, full_name) != 0) return nullptr;
    return *(after - 1);
}

const char* lim_lineValue(const setup_line* line) {
    // The value begins after the name's terminator, and any '=' and white space are skipped, so "n
    // = 5", "n=5" and "n 5" all give "5".
    const char* p = line->text + std::strlen(line->text) + 1;
    while (*p == '=' || is_space(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// ---- Names --------------------------------------------------------------------

const char* lim_fieldName(const char* prefix, const char* schema_name, int i, int j) {
    // The result lives in one static buffer, so each call overwrites the previous result, and the
    // function is not reentrant.
    static char name[SETUP_NAME_MAX + 1];
    std::string built = prefix;
    built += '.';
    const char* p = schema_name;
    // Only the first "[idim1]", then the first "[idim2]" after it, are replaced; e.g. prefix
    // "color_setup", name "dtype[idim1]" and i 3 give "color_setup.dtype[3]".
    int index_count = 0;
    while (*p != '\0') {
        static constexpr char IDIM1[] = "[idim1]";
        static constexpr char IDIM2[] = "[idim2]";
        if (index_count == 0 && std::strncmp(p, IDIM1, sizeof IDIM1 - 1) == 0) {
            built += '[' + std::to_string(i) + ']';
            p += sizeof IDIM1 - 1;
            index_count = 1;
        } else if (index_count == 1 && std::strncmp(p, IDIM2, sizeof IDIM2 - 1) == 0) {
            built += '[' + std::to_string(j) + ']';
            p += sizeof IDIM2 - 1;
            index_count = 2;
        } else {
            built += *p++;
        }
    }
    // A name longer than SETUP_NAME_MAX gives null rather than a cut-off name.
    if (built.size() > static_cast<std::size_t>(SETUP_NAME_MAX)) return nullptr;
    std::memcpy(name, built.c_str(), built.size() + 1);
    return name;
}

// ---- Numbers ------------------------------------------------------------------

void lim_checkRange(double value, double minimum, double maximum, const char* full_name, FILE* stream,
                    status_code* status_out) {
    // Both comparisons are false for NaN, so a NaN value is reported as out of range.
    if (value >= minimum && value <= maximum) return;
    *status_out = attach_status_text(ST_SETUP_OUT_OF_RANGE, 1, full_name);
    if (stream != nullptr) {
        char line[LINE_BUFFER];
        c_snprintf(line, sizeof line, "%s = %G  (range %G to %G)\n", full_name, value, minimum, maximum);
        put_text(stream, line);
    }
}

double lim_fixRange(double value, double minimum, double maximum, double default_value, const char* full_name,
                    FILE* stream) {
    // NaN also fails this test and is replaced.
    if (value >= minimum && value <= maximum) return value;
    // A 0-to-1 switch that holds anything else is switched on.
    const double fixed = (minimum == 0.0 && maximum == 1.0) ? 1.0 : default_value;
    if (stream != nullptr) {
        char line[LINE_BUFFER];
        c_snprintf(line, sizeof line, "%s changed from %G to %G\n", full_name, value, fixed);
        put_text(stream, line);
    }
    return fixed;
}

double lim_readNumber(double old_value, double minimum, double maximum, const char* full_name,
                      setup_line* found_line, status_code* status_out, int mode, uint32_t flags) {
    // With no line for the field, the old value stays, so a field missing from the file keeps its
    // default or earlier contents.
    if (found_line == nullptr) return old_value;
    // The line is marked used before any check, so a rejected line never also counts as unused.
    found_line->used = 1;
    if (mode == LIM_READ_RESTRICTED && (flags & LIM_FLAG_RESTRICTED) == 0) {
        *status_out = attach_status_text(ST_SETUP_NOT_RESTRICTED, 1, found_line->text);
        return old_value;
    }
    const char* value_text = lim_lineValue(found_line);
    double value = 0.0;
    if (!config_parse_real(value_text, &value)) {
        *status_out = attach_status_text(ST_SETUP_BAD_VALUE, 1, value_text);
        return old_value;
    }
    // Outside the strict modes an out-of-range value is returned unchanged.
    if (is_strict_mode(mode) && !(value >= minimum && value <= maximum)) {
        *status_out = attach_status_text(ST_SETUP_OUT_OF_RANGE, 1, full_name);
        return old_value;
    }
    return value;
}

void lim_writeNumber(double value, FILE* stream, const char* full_name) {
    char line[LINE_BUFFER];
    // %.10G keeps ten significant digits, enough to write any 32-bit unsigned value exactly, e.g.
    // 4294967295.
    c_snprintf(line, sizeof line, "%s = %.10G\n", full_name, value);
    put_text(stream, line);
}

// ---- Scramble -------------------------------------------------------------------

uint8_t setup_scramble_step(uint8_t sum) {
    // Bit k of the mask is bit SOURCE[k] of the sum.
    static constexpr int SOURCE[8] = {5, 2, 7, 0, 6, 3, 1, 4};
    unsigned mask = 0;
    // E.g. a sum of 1 sets only mask bit 3, because SOURCE[3] is 0, giving 0x08 ^ 0x5C = 0x54.
    for (int k = 0; k < 8; ++k) mask |= ((sum >> SOURCE[k]) & 1u) << k;
    // The constant keeps a zero sum from giving a zero mask.
    return static_cast<uint8_t>(mask ^ 0x5C);
}

status_code setup_scramble_seed(uint8_t* seed) {
    // An unset variable gives the built-in seed; a set value must be one to three decimal digits
    // from 0 to 255, or the call fails, naming the variable.
    const char* value = std::getenv(SETUP_SEED_VARIABLE);
    if (value == nullptr) {
        *seed = SETUP_SCRAMBLE_DEFAULT_SEED;
        return STATUS_OK;
    }
    const std::size_t length = std::strlen(value);
    bool digits = length >= 1 && length <= 3;
    for (std::size_t k = 0; digits && k < length; ++k) digits = value[k] >= '0' && value[k] <= '9';
    long number = 0;
    if (!digits || !config_parse_int(value, &number) || number < 0 || number > 255) {
        return attach_status_text(ST_GENERAL_FAILURE, 1, SETUP_SEED_VARIABLE);
    }
    *seed = static_cast<uint8_t>(number);
    return STATUS_OK;
}

bool setup_hidden_value_written() { return g_hidden_written; }

// ---- Strings ------------------------------------------------------------------

void lim_checkString(char* field, int width, FILE* stream, const char* full_name, int fix, uint32_t flags) {
    // The scan stops at a terminator, which leaves the field alone; the field is also left alone
    // when all width bytes are printable.
    int k = 0;
    for (; k < width; ++k) {
        const unsigned char c = static_cast<unsigned char>(field[k]);
        if (c == '\0') return;
        if (!is_printable(c)) break;
    }
    if (k >= width) return;
    // With fix set, everything from the first unprintable byte to the end of the field becomes
    // zero; e.g. "ab\001cd" of width 8 keeps "ab".
    if (fix != 0) std::memset(field + k, 0, static_cast<std::size_t>(width - k));
    if (stream == nullptr) return;
    if ((flags & LIM_FLAG_HIDDEN) != 0) {
        // For a hidden field, only the count of good characters goes into the report, never their
        // text.
        std::fprintf(stream, "%s = <%d hidden characters>...\n", full_name, k);
        return;
    }
    std::fprintf(stream, "%s = '", full_name);
    for (int n = 0; n < k; ++n) std::fprintf(stream, "%c", field[n]);
    std::fputs("'...\n", stream);
}

status_code lim_writeString(const char* field, int width, FILE* stream, const char* full_name, uint32_t flags) {
    const bool hidden = (flags & LIM_FLAG_HIDDEN) != 0;
    // sum is the running total of plain characters, and it sets the scramble step for each
    // following character.
    uint8_t sum = 0;
    if (hidden) {
        const status_code seeded = setup_scramble_seed(&sum);
        if (!status_ok(seeded)) return seeded;
        if (width > 0 && field[0] != '\0') g_hidden_written = true;
    }
    std::string line = full_name;
    line += " = \"";
    // A leading \177 marks the value as scrambled; lim_readString drops it and unscrambles what
    // follows.
    if (hidden) line += "\\177";
    for (int k = 0; k < width && field[k] != '\0'; ++k) {
        unsigned char c = static_cast<unsigned char>(field[k]);
        if (hidden) {
            // Only the low seven bits are kept and scrambled; step plus plain wraps in eight bits
            // and may pass 127, in which case the byte is written as an octal escape.
            const unsigned plain = c & 0x7Fu;
            c = static_cast<unsigned char>(setup_scramble_step(sum) + plain);
            // The sum advances by the plain character; the reader adds the character it restores,
            // so both sides keep the same sum.
            sum = static_cast<uint8_t>(sum + plain);
        }
        if (c == '\\') {
            line += "\\\\";
        } else if (c == '"') {
            line += "\\\"";
        } else if (!is_printable(c)) {
            char escape[8];
            // Unprintable bytes, including every byte from 0x80 up, are written as a backslash and
            // exactly three octal digits, e.g. byte 127 as \177.
            c_snprintf(escape, sizeof escape, "\\%3.3o", static_cast<unsigned>(c));
            line += escape;
        } else {
            line += static_cast<char>(c);
        }
    }
    line += "\"\n";
    put_text(stream, line.c_str());
    return STATUS_OK;
}

void lim_readString(char* field, int width, setup_line* found_line, status_code* status_out, int mode,
                    uint32_t flags) {
    // With no line for the field, the field stays as it was.
    if (found_line == nullptr) return;
    found_line->used = 1;
    if (mode == LIM_READ_RESTRICTED && (flags & LIM_FLAG_RESTRICTED) == 0) {
        *status_out = attach_status_text(ST_SETUP_NOT_RESTRICTED, 1, found_line->text);
        return;
    }
    const bool hidden = (flags & LIM_FLAG_HIDDEN) != 0;
    uint8_t sum = 0;
    if (hidden) {
        const status_code seeded = setup_scramble_seed(&sum);
        if (!status_ok(seeded)) {
            *status_out = seeded;
            return;
        }
    }
    const char* value = lim_lineValue(found_line);
    const char* p = value;
    // The opening quote is optional; reading stops at the first unescaped quote or at the end of
    // the line.
    if (*p == '"') ++p;
    // The field is cleared first, so a shorter value leaves zeros after it, and a bad escape
    // leaves only the characters taken before it.
    std::memset(field, 0, static_cast<std::size_t>(width));
    bool first = true;
    bool scrambled = false;
    int k = 0;
    // At most width characters are stored, so a value of full width has no terminator inside the
    // field.
    while (k < width) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\0' || c == '"') break;
        if (c == '\\') {
            // An escape is a doubled backslash, an escaped quote or exactly
            // three octal digits; the tests stop at the line's terminator.
            if (p[1] == '\\' || p[1] == '"') {
                c = static_cast<unsigned char>(p[1]);
                p += 2;
            } else if (is_octal(p[1]) && is_octal(p[2]) && is_octal(p[3])) {
                // E.g. \134 gives 1 << 6 | 3 << 3 | 4 = 92; the & 0xFF keeps digits like \777
                // within one byte.
                c = static_cast<unsigned char>(((p[1] - '0') << 6 | (p[2] - '0') << 3 | (p[3] - '0')) & 0xFF);
                p += 4;
            } else {
                // A hidden value's text never goes into a message.
                *status_out = attach_status_text(ST_SETUP_BAD_VALUE, 1, hidden ? found_line->text : value);
                return;
            }
        } else {
            ++p;
        }
        // A 127 marks scrambling only as the first character of a hidden field; anywhere else, or
        // in a plain field, it is stored as read.
        if (first && hidden && c == 127) {
            first = false;
            scrambled = true;
            continue;
        }
        first = false;
        if (scrambled) {
            // Subtracting the step the writer added and keeping seven bits restores the plain
            // character, and the sum then advances exactly as it did when writing.
            c = static_cast<unsigned char>((c - setup_scramble_step(sum)) & 0x7F);
            sum = static_cast<uint8_t>(sum + c);
        }
        field[k++] = static_cast<char>(c);
    }
}

// ---- Driver ---------------------------------------------------------------------

status_code lim_process(const char* name, void* structure, int mode, void* stream_or_source,
                        setup_schema_routine schema) {
    // Cleared on every call, so setup_hidden_value_written answers for the latest pass only.
    g_hidden_written = false;
    // LIM_CLEAR is refused even though it lies inside the accepted range.
    if (mode < LIM_MIN || mode == LIM_CLEAR || mode > LIM_READ_BUFFER) {
        return attach_status_text(ST_SETUP_BAD_MODE, 2, "%d", mode);
    }
    if (!is_reading_mode(mode)) {
        // Only check, fix, write and print get the stream; every other non-reading mode runs the
        // schema with a null stream.
        const bool streamed = mode == LIM_CHECK || mode == LIM_FIX || mode == LIM_WRITE || mode == LIM_PRINT;
        FILE* stream = streamed ? static_cast<FILE*>(stream_or_source) : nullptr;
        const status_code status = schema(name, structure, mode, name, stream);
        if (stream != nullptr) std::fflush(stream);
        return status;
    }

    // The batch lives on the heap and is freed on every path below.
    setup_lines* lines = static_cast<setup_lines*>(std::malloc(sizeof(setup_lines)));
    if (lines == nullptr) return status_from_errno_text(ENOMEM, 1, "lim_process()");
    int64_t total = 0;
    status_code status = STATUS_OK;
    for (;;) {
        status = setup_limits(lines, stream_or_source, mode);
        // An empty batch means the input is used up, so reading ends after the last full or
        // partial batch.
        if (!status_ok(status) || lines->count == 0) break;
        total += lines->count;
        status = schema(name, structure, mode, name, lines);
        // Strict modes check each batch as soon as the schema has run over it, and report only its
        // first unused line.
        if (status_ok(status) && is_strict_mode(mode)) {
            for (int i = 0; i < lines->count; ++i) {
                if (lines->line[i].used == 0) {
                    status = attach_status_text(ST_SETUP_UNUSED_LINE, 1, lines->line[i].text);
                    report_status(status);
                    break;
                }
            }
        }
        if (!status_ok(status)) break;
    }
    std::free(lines);
    // Input with no usable lines fails only in strict modes; the other modes never call the schema
    // and succeed with the structure unchanged.
    if (is_strict_mode(mode) && total == 0) return ST_SETUP_NO_LINES;
    return status;
}

status_code lim_readBuffer(setup_text_buffer* source, const char* name, void* structure, setup_processor processor) {
    // Defaults come first, so fields missing from the buffer keep them; a failed read returns its
    // status with the structure name attached.
    status_code status = processor(name, structure, LIM_DEFAULT, nullptr);
    if (!status_ok(status)) return status;
    status = processor(name, structure, LIM_READ_BUFFER, source);
    if (!status_ok(status)) return attach_status_text(status, 1, name);
    return STATUS_OK;
}
