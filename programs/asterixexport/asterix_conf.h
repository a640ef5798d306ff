// asterixexport's configuration: the radar sites it may send (SITE lines
// with their SAC/SIC identification codes), the largest data block, and the
// log switches, read once at start from "asterixexport.conf".
#pragma once

#include <cstdarg>
#include <cstdint>

#include "base/frontend.h"

inline constexpr const char* ASTERIX_CONF_FILE_NAME = "asterixexport.conf";
inline constexpr int ASTERIX_CONF_PREFIX_LIMIT = 80;  // characters of NIMB_CONFIG used
inline constexpr int ASTERIX_CONF_LINE_LIMIT = 80;    // characters per line read
inline constexpr int ASTERIX_CONF_MAX_TOKENS = 9;     // tokens per line; further ones ignored

inline constexpr int ASTERIX_MAX_SITES = 20;
inline constexpr int ASTERIX_SITE_PATTERN_LENGTH = 16;
inline constexpr int32_t ASTERIX_MIN_BLOCK_SIZE = 780;  // a full vector record and the block header
inline constexpr int32_t ASTERIX_MAX_BLOCK_SIZE = 65535;
inline constexpr int32_t ASTERIX_DEFAULT_BLOCK_SIZE = 10000;

// One SITE line: the identification codes sent for products whose site
// name matches the pattern ("*" and "?" wildcards).
struct asterix_site {
    int32_t sac;  // system area code, 0..255
    int32_t sic;  // system identification code, 0..255
    char pattern[ASTERIX_SITE_PATTERN_LENGTH + 1];
};

struct asterix_conf {
    asterix_site sites[ASTERIX_MAX_SITES];
    int32_t site_count;
    int32_t max_block_size;  // bytes of a data block, header included
    log_target log;          // LOG switches (default FILE) and the open log file
    uint8_t verbose;         // kept for the file's sake, nothing reads it
    uint8_t append_to_log;
};

// Sets the defaults, then reads file_name from the NIMB_CONFIG directory.
// A missing file leaves the defaults; a bad line is reported on standard
// error ("Syntax error on .conf file line %d") and changes nothing; an unset
// NIMB_CONFIG is reported and ends the program with status 1.
void read_asterix_conf(asterix_conf* conf, const char* file_name);

// One configuration line (tokens[0] the keyword, at most 9 tokens); false
// when the line is bad.
bool parse_asterix_conf_line(int token_count, char* tokens[], asterix_conf* conf);

// asterixexport's log line: the text as it is to the LOG destinations.
void asterix_conf_log(const asterix_conf* conf, const char* text);
// The same of a printf text formatted as the "C" locale formats it.
void asterix_log(const asterix_conf* conf, const char* format, ...) __attribute__((format(printf, 2, 3)));
