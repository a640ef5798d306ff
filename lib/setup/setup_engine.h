// The setup-file text engine: moves a setup structure between memory and
// text files of "full.field.name = value" lines.
//
// Every operation is one pass of a schema routine (setup_schema, or a test's
// own) over a structure in one mode; the schema calls the per-field actions
// below for each field it walks.  The text format:
//
// - One line per field: the full name, then any run of "=" and white space,
//   then the value.  Lines whose first character is not graphic, or is "#",
//   are ignored.  The writer puts " = " between name and value.
// - Numbers: "%.10G" of the value as a double; read with the locale-free
//   number reader (sign, digits, fraction, exponent; trailing text ignored).
// - Strings: in double quotes; "\\", "\"" and "\ooo" (exactly three octal
//   digits) escapes; bytes of 0x80 and above and unprintable bytes are
//   always written as "\ooo".
// - Hidden strings (LIM_FLAG_HIDDEN): the escape "\177" after the opening
//   quote, then every character scrambled.  The scramble is reversible
//   obfuscation that keeps a password out of plain sight in the file; it
//   protects nothing against anyone who can read the file, which is why a
//   file with a hidden value is written with mode 0600.  Its seed is the
//   setting NIMB_SETUP_SEED, a whole number 0 to 255 (unset: the built-in
//   SETUP_SCRAMBLE_DEFAULT_SEED).  Every reader and writer of one
//   installation must use the same seed; any other value of the variable
//   makes hidden reads and writes fail with ST_GENERAL_FAILURE and the
//   variable's name, never a silent fallback.
//
// Reading takes the lines in batches of at most SETUP_BATCH_LINES, sorts
// each batch by name and applies it with one full schema pass; a field named
// in a later line (of the same batch or of a later one) overrides an earlier
// one.  A slot holds SETUP_LINE_CHARS characters, enough for the longest
// line the writer makes; only longer lines are read in pieces.
//
// Character classes (printable, graphic, white space) are those of the
// current locale.  Numbers never depend on it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/status.h"

// The modes of a pass.
enum setup_mode : int {
    LIM_MIN = 0,               // numeric fields := minimum
    LIM_MAX = 1,               // numeric fields := maximum
    LIM_DEFAULT = 2,           // every field := default
    LIM_CHECK = 3,             // range check, problems printed
    LIM_FIX = 4,               // range fix, changes printed
    LIM_CLEAR = 5,             // refused
    LIM_WRITE = 6,             // one line per field in use
    LIM_PRINT = 7,             // one line per field
    LIM_READ = 8,              // tolerant reading from a stream
    LIM_READ_STRICT = 9,       // strict reading from a stream
    LIM_READ_RESTRICTED = 10,  // strict reading of flag-1 fields only
    LIM_READ_BUFFER = 11,      // tolerant reading from a setup_text_buffer
};

// Field flags.
inline constexpr uint32_t LIM_FLAG_RESTRICTED = 1;  // may be read in mode 10
inline constexpr uint32_t LIM_FLAG_HIDDEN = 2;      // string written scrambled

// The setup library's status codes (facility 103).
inline constexpr status_code ST_SETUP_UNUSED_LINE = make_status(FACILITY_SETUP, 1);    // the line's name
inline constexpr status_code ST_SETUP_BAD_MODE = make_status(FACILITY_SETUP, 2);       // the mode, "%d"
inline constexpr status_code ST_SETUP_NO_STRUCTURE = make_status(FACILITY_SETUP, 3);   // the structure name
inline constexpr status_code ST_SETUP_NOT_RESTRICTED = make_status(FACILITY_SETUP, 4); // the line's name
inline constexpr status_code ST_SETUP_BAD_VALUE = make_status(FACILITY_SETUP, 5);      // the value text
inline constexpr status_code ST_SETUP_NO_LINES = make_status(FACILITY_SETUP, 6);       // none
inline constexpr status_code ST_SETUP_OUT_OF_RANGE = make_status(FACILITY_SETUP, 7);   // the full name

// Longest full field name, without the terminator.  Longer names are never
// cut into another name: the field is skipped and the pass fails.
inline constexpr int SETUP_NAME_MAX = 159;
// Characters of one line slot (a 159-character name, " = ", quotes, 160
// characters escaped as four each, newline: under 1 KiB).
inline constexpr int SETUP_LINE_CHARS = 1022;
inline constexpr int SETUP_BATCH_LINES = 150;

// One line of a batch.  The character that ended the name is overwritten
// by a NUL, so text starts with the name; the value follows that NUL.
struct setup_line {
    char text[SETUP_LINE_CHARS + 2];
    uint8_t used;  // set when a field takes the line
};

// The line table of one reading batch.  Large: allocate it on the heap.
struct setup_lines {
    int32_t count;
    setup_line line[SETUP_BATCH_LINES];
    // The first count lines sorted by name (stable: equal names keep their
    // file order, so the last one of a name is the later line).
    setup_line* sorted[SETUP_BATCH_LINES];
};

// The source of mode 11: both members advance as lines are taken.
struct setup_text_buffer {
    const char* next;
    int32_t left;
};

// A schema routine: walks the named structure in mode, with prefix as the
// start of every full name; stream_or_lines is the output FILE* (modes 3, 4,
// 6, 7; may be null in 3 and 4), the setup_lines batch (modes 8 to 11) or
// null (modes 0 to 2).
using setup_schema_routine = status_code (*)(const char* structure_name, void* structure, int mode,
                                             const char* prefix, void* stream_or_lines);
// A structure processor (setup_process, or one of the same form).
using setup_processor = status_code (*)(const char* name, void* structure, int mode, void* stream_or_source);

// The driver: one pass (modes 0-4, 6, 7) or the batch loop (modes 8-11).
// stream_or_source: FILE* (modes 3, 4, 6-10), setup_text_buffer* (mode 11),
// null (modes 0-2).  Modes 5 and above 11 give ST_SETUP_BAD_MODE.
status_code lim_process(const char* name, void* structure, int mode, void* stream_or_source,
                        setup_schema_routine schema);

// Defaults, then mode 11 from source; a failure of the reading pass comes
// back with the structure name attached.
status_code lim_readBuffer(setup_text_buffer* source, const char* name, void* structure, setup_processor processor);

// Fills one batch from a FILE* (modes 8-10) or a setup_text_buffer*
// (mode 11).  1, or the errno status with "setup_limits()" on a read error.
status_code setup_limits(setup_lines* lines, void* stream_or_source, int mode);
// strcmp of the names of two setup_line* (qsort form).
int lim_compareNames(const void* a, const void* b);
// The line of the batch that carries full_name (the later of several), or null.
setup_line* lim_findLine(const setup_lines* lines, const char* full_name);
// The value text of a line: after the name and any run of "=" and white space.
const char* lim_lineValue(const setup_line* line);

// ---- Per-field actions (called by the schema) ------------------------------

// The full name prefix "." schema_name, with "[idim1]" replaced by "[i]" and
// a following "[idim2]" by "[j]", in one static buffer that the next call
// overwrites.  Null when the name would exceed SETUP_NAME_MAX characters.
const char* lim_fieldName(const char* prefix, const char* schema_name, int i, int j);

// Mode 3: *status_out := ST_SETUP_OUT_OF_RANGE (full name) when value is
// outside [minimum, maximum], printed to stream when given.
void lim_checkRange(double value, double minimum, double maximum, const char* full_name, FILE* stream,
                    status_code* status_out);
// Mode 4: the value, or the default when outside the range (1 for a 0-to-1
// field); a change is printed to stream when given.
double lim_fixRange(double value, double minimum, double maximum, double default_value, const char* full_name,
                    FILE* stream);
// Modes 8-11: the value to store (old_value when no line or a problem).
double lim_readNumber(double old_value, double minimum, double maximum, const char* full_name,
                      setup_line* found_line, status_code* status_out, int mode, uint32_t flags);

// Modes 3, 4: reports (and with fix, clears from) the first unprintable byte.
// A hidden field's characters are never printed.
void lim_checkString(char* field, int width, FILE* stream, const char* full_name, int fix, uint32_t flags);
// Modes 6, 7: writes the string line.  1, or ST_GENERAL_FAILURE (the seed
// variable's name) when a hidden field cannot be scrambled; nothing is
// written then.
status_code lim_writeString(const char* field, int width, FILE* stream, const char* full_name, uint32_t flags);
// Modes 8-11: reads the string value of found_line into the field.
void lim_readString(char* field, int width, setup_line* found_line, status_code* status_out, int mode,
                    uint32_t flags);

// Writes a numeric field's line ("%s = %.10G\n").
void lim_writeNumber(double value, FILE* stream, const char* full_name);

// ---- Hidden-string scramble -----------------------------------------------

inline constexpr int SETUP_SCRAMBLE_DEFAULT_SEED = 0xA7;
inline constexpr const char* SETUP_SEED_VARIABLE = "NIMB_SETUP_SEED";

// One step: the 8-bit mask for the running sum.
uint8_t setup_scramble_step(uint8_t sum);
// The seed of this run: 1 and *seed, or ST_GENERAL_FAILURE with the
// variable's name when NIMB_SETUP_SEED holds anything but 0 to 255.
status_code setup_scramble_seed(uint8_t* seed);

// True when the last write pass (mode 6 or 7) wrote a non-empty hidden
// value; reset at the start of every lim_process call.
bool setup_hidden_value_written();
