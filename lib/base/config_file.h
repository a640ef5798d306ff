// The configuration-file reader every program shares.
//
// A program's configuration file is "<program>.conf" appended directly (no
// separator) to the value of NIMB_CONFIG.  It is read line by line with a
// bounded read (the rest of a longer line is read as the next line), each
// line split with next_token: a line without tokens is skipped, a line whose
// first token begins with "#" is a comment, and every other line goes to the
// program's line handler, which knows the program's keywords.  A line the
// handler rejects is reported with its number (counted from 1) and skipped.
//
// A missing NIMB_CONFIG is reported as ST_ENV_NOT_SET with the text
// "NIMB_CONFIG" and ends the program with status 1; so does (on standard
// error) a NIMB_CONFIG longer than the program's prefix limit.  A file that
// cannot be opened leaves the defaults the program set before reading; a
// program whose logging is off unless its configuration turns it on asks the
// reader to name that file on standard error (report_unopened), so that a
// failure that follows is not silent.
#pragma once

#include <cstdio>

// The default wording of a rejected line; "%d" is the line number.
inline constexpr const char* CONFIG_SYNTAX_ERROR = "Syntax error on config file line %d\n";

// The wording of a configuration file that cannot be opened, with its path
// and the system's text of the cause.
inline constexpr const char* CONFIG_OPEN_ERROR = "Can not open configuration file: '%s': %s\n";

// Longest line limit and token count the reader supports.
inline constexpr int CONFIG_LINE_LIMIT_MAX = 1024;
inline constexpr int CONFIG_TOKENS_MAX = 128;

// Handles the tokens of one line (token_count >= 1, the keyword first; the
// tokens may be modified).  Returns false when the line is bad.
using config_line_handler = bool (*)(int token_count, char* tokens[], void* context);

// Called instead of the standard-error message for a bad line.
using config_bad_line_handler = void (*)(int line_number, void* context);

struct config_file_format {
    const char* file_name;  // "<program>.conf", appended directly to NIMB_CONFIG
    int prefix_limit;       // longest NIMB_CONFIG accepted: 80 or 140
    int line_limit;         // characters per line read: 80 (h5export 159)
    int max_tokens;         // tokens handed to the handler; further ones are ignored
    // printf wording of a bad line with its number (null: CONFIG_SYNTAX_ERROR),
    // written to standard error unless bad_line is set.
    const char* syntax_error_format = nullptr;
    config_bad_line_handler bad_line = nullptr;
    // A file that cannot be opened is named on standard error
    // (CONFIG_OPEN_ERROR); the defaults stay all the same.
    bool report_unopened = false;
};

// Reads the file through handler.  Returns true when the file was read,
// false when it could not be opened (the defaults stay).
bool read_config_file(const config_file_format& format, config_line_handler handler, void* context);

// The same reading of lines from an open stream, to its end (the stream
// stays open); file_name and prefix_limit are not used.
void read_config_stream(FILE* file, const config_file_format& format, config_line_handler handler, void* context);

// Numbers on configuration lines are read as the C conversions read them (a
// leading "+" allowed, whatever follows the number ignored) but never through
// the user's locale, so a comma-decimal locale cannot change a setting.
// False when no number starts the text; config_parse_real also refuses
// infinities and NaN.
bool config_parse_int(const char* text, long* value);
bool config_parse_real(const char* text, double* value);
// config_parse_int of a value that must lie in low..high; false outside.
bool config_parse_int_in(const char* text, long low, long high, long* value);
// config_parse_real into a single-precision field; with _in, the value as
// read must lie in low..high.  A value beyond the float range is refused.
// *value is left alone on false.
bool config_parse_float(const char* text, float* value);
bool config_parse_float_in(const char* text, double low, double high, float* value);

// A real value kept as round(value x scale) in an integer field whose range
// is low..high (a wavelength in hundredths in 32 bits, a calibration in
// sixteenths in 16 bits): false, like a text without a number, when the
// stored form would not fit, so an out-of-range value is refused on its
// line instead of becoming a garbage field.  *value gets the value as read.
bool config_parse_scaled(const char* text, double scale, double low, double high, double* value);
