// adidsexport's configuration: which products go out and under which
// command code (PRODUCT lines), where they go (standard output or a serial
// line with its settings), and the log switches, read once at start from
// "adidsexport.conf".
#pragma once

#include <cstdarg>
#include <cstdint>

#include "base/frontend.h"
#include "base/serial.h"

inline constexpr const char* ADIDS_CONF_FILE_NAME = "adidsexport.conf";
inline constexpr int ADIDS_CONF_PREFIX_LIMIT = 80;  // characters of NIMB_CONFIG used
inline constexpr int ADIDS_CONF_LINE_LIMIT = 80;    // characters per line read
inline constexpr int ADIDS_CONF_MAX_TOKENS = 9;     // tokens per line; further ones ignored

inline constexpr int ADIDS_MAX_PRODUCTS = 100;
inline constexpr int ADIDS_SITE_PATTERN_SIZE = 20;  // terminated, at most 19 characters
inline constexpr int ADIDS_NAME_PATTERN_SIZE = 16;  // terminated, at most 15 characters
inline constexpr long ADIDS_MAX_COMMAND_CODE = 63;  // six bits of the record word

inline constexpr const char* ADIDS_DEFAULT_DEVICE = "/dev/ttyS0";
inline constexpr int32_t ADIDS_DEFAULT_BAUD = 9600;

// One PRODUCT line: products of this type whose second site name and
// product name match the patterns ("*" and "?" wildcards) go out with this
// command code.
struct adids_product_entry {
    uint16_t command_code;  // 0..63
    char site_pattern[ADIDS_SITE_PATTERN_SIZE];
    uint16_t product_type;
    char name_pattern[ADIDS_NAME_PATTERN_SIZE];
};

struct adids_conf {
    adids_product_entry products[ADIDS_MAX_PRODUCTS];
    int32_t product_count;
    log_target log;           // LOG switches (default FILE) and the open log file
    uint8_t verbose;          // kept for the file's sake, nothing reads it
    uint8_t append_to_log;
    uint8_t serial_output;    // OUTPUT SERIAL; 0: standard output
    serial_settings serial;   // SERIAL_DEVICE, SERIAL_BAUD, SERIAL_PARITY
};

// Sets the defaults (log to the file, standard output, the serial line
// "/dev/ttyS0" at 9600 baud without parity, locked, written only), then
// reads file_name from the NIMB_CONFIG directory.  A missing file leaves
// the defaults; a bad line is reported on standard error ("Syntax error on
// .conf file line %d") and changes nothing; an unset NIMB_CONFIG is
// reported and ends the program with status 1.
void read_adids_conf(adids_conf* conf, const char* file_name);

// One configuration line (tokens[0] the keyword, at most 9 tokens); false
// when the line is bad.
bool parse_adids_conf_line(int token_count, char* tokens[], adids_conf* conf);

// adidsexport's log line: the text as it is to the LOG destinations.
void adids_conf_log(const adids_conf* conf, const char* text);
// The same of a printf text formatted as the "C" locale formats it.
void adids_log(const adids_conf* conf, const char* format, ...) __attribute__((format(printf, 2, 3)));
