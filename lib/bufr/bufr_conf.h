// The configuration of bufrexport and bufrimport: one record read from the
// program's keyword file ("bufrexport.conf" or "bufrimport.conf" under
// NIMB_CONFIG), and the log sink both programs write through.
#pragma once

#include "base/frontend.h"

#include <cstdint>

inline constexpr int BUFR_CONF_SITES = 20;
inline constexpr int BUFR_CONF_PREFIX_LIMIT = 80;  // characters of NIMB_CONFIG used
inline constexpr int BUFR_CONF_LINE_LIMIT = 80;    // characters per line read
inline constexpr int BUFR_CONF_MAX_TOKENS = 9;     // tokens per line; further ones ignored

// One SITE line.
struct bufr_site {
    double lat;              // radians, -pi/2 to pi/2
    double lon;              // radians, -pi to pi
    uint8_t unused[8];
    uint32_t wmo_block;      // 0 to 127
    uint32_t wmo_station;    // 0 to 1023
    int32_t tz_minutes;      // -960 to 960, minutes west of UTC (CET is -60)
    char name[17];           // the product's site name, at most 16 characters
    int32_t site_number;     // 0 to 30: the site's bit in a composite site mask
};

struct bufr_conf {
    bufr_site site[BUFR_CONF_SITES];
    log_target log;                // LOG switches (default FILE) and the open log file
    uint8_t verbose;               // VERBOSE
    uint8_t append;                // APPEND_TO_LOG
    uint8_t gts;                   // GTS ON: wrap the message in a bulletin envelope
    uint8_t site_source_station;   // SITE_SOURCE STATION (else CENTER)
    uint8_t location_corners;      // BUFR_LOCATION CORNERS (else CENTER)
    float min_reflectivity;        // MIN_REFLECTIVITY, -100 to 100 (default -1000)
    char gts_source[8];            // 4 characters (default "0000")
    char gts_bulletin_id[4];       // 2 characters (default "00")
    int32_t site_count;            // SITE entries in use
};

// Fills conf with zeros and the defaults, then reads the file (file_name
// appended directly to NIMB_CONFIG).  A bad line is reported on standard
// error as "Syntax error on .conf file line %d" and skipped; a missing file
// leaves the defaults; an unset NIMB_CONFIG ends the program with status 1.
void read_bufr_conf(bufr_conf* conf, const char* file_name);

// The line handler of read_bufr_conf: the tokens of one line, keyword
// first; context is the bufr_conf.  False on a syntax error, which leaves
// the record as it was.
bool parse_bufr_conf_line(int token_count, char* tokens[], void* context);

// Writes the text as it is to standard error (LOG TERM or BOTH) and to the
// log file, flushed (LOG FILE or BOTH).
void bufr_conf_log(const bufr_conf* conf, const char* text);
// bufr_conf_log of a printf text formatted as the "C" locale formats it (at
// most 511 characters).
void bufr_conf_logf(const bufr_conf* conf, const char* format, ...) __attribute__((format(printf, 2, 3)));
