// pictimport's configuration: log switches, verbose logging and the site
// name.  Read once at start from "pictimport.conf".
#pragma once

#include <cstdint>

#include "base/frontend.h"

inline constexpr const char* PICTIMPORT_CONF_FILE_NAME = "pictimport.conf";
inline constexpr int PICTIMPORT_CONF_PREFIX_LIMIT = 140;  // characters of NIMB_CONFIG used
inline constexpr int PICTIMPORT_CONF_LINE_LIMIT = 80;     // characters per line read
inline constexpr int PICTIMPORT_CONF_MAX_TOKENS = 4;      // tokens per line; further ones ignored
inline constexpr int PICTIMPORT_SITE_NAME_LENGTH = 16;

struct pictimport_conf {
    log_target log;  // LOG switches (default none) and the open log file
    uint8_t verbose;
    char site_name[PICTIMPORT_SITE_NAME_LENGTH];  // blank-padded, not terminated
};

// Sets the defaults (site "UNKNOWN", nothing logged, not verbose), then
// reads "pictimport.conf" from the NIMB_CONFIG directory.  A bad line is
// reported on standard error ("Syntax error on config file line %d") and
// changes nothing.
void read_pictimport_conf(pictimport_conf* conf);

// One configuration line (tokens[0] the keyword); false when the line is bad.
bool parse_pictimport_conf_line(int token_count, char* tokens[], pictimport_conf* conf);

// A printf text formatted as the "C" locale formats it, to the LOG
// destinations.
void pictimport_log(const pictimport_conf* conf, const char* format, ...) __attribute__((format(printf, 2, 3)));
