// gribexport's configuration: log switches, verbosity, the GRIB parameter of
// each kind of data (TABLE2 lines) and the identifiers of the sending centre,
// read once at start from "gribexport.conf".
#pragma once

#include <cstdarg>
#include <cstdint>

#include "base/frontend.h"

inline constexpr const char* GRIB_CONF_FILE_NAME = "gribexport.conf";
inline constexpr int GRIB_CONF_PREFIX_LIMIT = 80;  // characters of NIMB_CONFIG used
inline constexpr int GRIB_CONF_LINE_LIMIT = 80;    // characters per line read
inline constexpr int GRIB_CONF_MAX_TOKENS = 9;     // tokens per line; further ones ignored

// The kinds of data a TABLE2 line names, in the order of grib_conf::entries.
enum grib_kind { GRIB_DBZ, GRIB_VELOCITY, GRIB_WIDTH, GRIB_RAINRATE, GRIB_RAINACC, GRIB_ZDR, GRIB_HEIGHT,
                 GRIB_KIND_COUNT };

// The GRIB parameter of one kind of data and its scaling: a value goes out
// as value * scale * 10^dsf, packed in steps of 2^bsf.  parameter 0: no
// TABLE2 line, the kind is not exported.
struct grib_param_entry {
    int16_t dsf;        // decimal scale factor D
    int16_t bsf;        // binary scale factor E
    float scale;
    uint8_t parameter;  // GRIB table 2 parameter number
};

struct grib_conf {
    log_target log;  // LOG switches (default FILE) and the open log file
    uint8_t verbose;
    uint8_t append_to_log;
    grib_param_entry entries[GRIB_KIND_COUNT];
    uint8_t centre;     // ID CENTER
    uint8_t process;    // ID PROCESS
    uint8_t subcentre;  // ID SUBCENTER
    float min_reflectivity;  // MIN_REFLECTIVITY; kept for the file's sake, nothing reads it
};

// Sets the defaults, then reads "gribexport.conf" from the NIMB_CONFIG
// directory.  A missing file leaves the defaults; a bad line is reported on
// standard error ("Syntax error on .conf file line %d") and changes nothing;
// an unset NIMB_CONFIG is reported and ends the program with status 1.
void read_grib_conf(grib_conf* conf, const char* file_name);

// One configuration line (tokens[0] the keyword, at most 9 tokens); false
// when the line is bad.
bool parse_grib_conf_line(int token_count, char* tokens[], grib_conf* conf);

// gribexport's log line: the text as it is to the LOG destinations.
void grib_conf_log(const grib_conf* conf, const char* text);
// The same of a printf text formatted as the "C" locale formats it.
void grib_log(const grib_conf* conf, const char* format, ...) __attribute__((format(printf, 2, 3)));
