// satimport's configuration and geometry record: log switches, the site,
// where the picture lies on the map and the grid solved for it.  Read once
// at start from "satimport.conf".
#pragma once

#include <cstdint>

#include "base/frontend.h"

inline constexpr const char* SATIMPORT_CONF_FILE_NAME = "satimport.conf";
inline constexpr int SATIMPORT_CONF_PREFIX_LIMIT = 140;  // characters of NIMB_CONFIG used
inline constexpr int SATIMPORT_CONF_LINE_LIMIT = 80;     // characters per line read
inline constexpr int SATIMPORT_CONF_MAX_TOKENS = 4;      // tokens per line; further ones ignored
inline constexpr int SATIMPORT_SITE_NAME_LENGTH = 16;

struct satimport_conf {
    log_target log;  // LOG switches (default none) and the open log file
    uint8_t verbose;
    char site_name[SATIMPORT_SITE_NAME_LENGTH];  // blank-padded, not terminated
    double max_range;     // km, half-extent of the picture in x and y
    int32_t radar_lat;    // 32-bit binary angles
    int32_t radar_lon;
    int32_t centre_lat;
    int32_t centre_lon;
    int32_t ref_lat;      // the projection's reference point: the centre
    int32_t ref_lon;
    int32_t width;        // pixels
    int32_t height;
    int32_t x_cell_cm;    // centimetres per pixel
    int32_t y_cell_cm;
    int32_t radar_x;      // thousandths of a pixel
    int32_t radar_y;
    uint8_t projection;   // projection_type; PROJ_INVALID after an unknown name
    uint8_t rotate;       // turn the picture by 180 degrees
};

// Sets the defaults (site "UNKNOWN", max range 100 km, nothing logged),
// then reads "satimport.conf" from the NIMB_CONFIG directory.  A bad line is
// reported on standard error ("Syntax error on config file line %d") and
// changes nothing, except that an unknown PROJECTION name is stored as
// PROJ_INVALID before it is reported.
void read_satimport_conf(satimport_conf* conf);

// One configuration line (tokens[0] the keyword); false when the line is bad.
bool parse_satimport_conf_line(int token_count, char* tokens[], satimport_conf* conf);

// satimport's log line: a printf text formatted as the "C" locale formats
// it, to the LOG destinations.
void satimport_log(const satimport_conf* conf, const char* format, ...) __attribute__((format(printf, 2, 3)));
