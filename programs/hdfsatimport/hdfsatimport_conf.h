// hdfsatimport's configuration and geometry record: log switches, the site,
// the radar's position, the perspective correction, and what the dumps of
// the HDF file say about the image with the grid solved for it.
#pragma once

#include <cstdint>

#include "base/frontend.h"

inline constexpr const char* HDFSATIMPORT_CONF_FILE_NAME = "hdfsatimport.conf";
inline constexpr int HDFSATIMPORT_CONF_PREFIX_LIMIT = 140;  // characters of NIMB_CONFIG used
inline constexpr int HDFSATIMPORT_CONF_LINE_LIMIT = 80;     // characters per line read
inline constexpr int HDFSATIMPORT_CONF_MAX_TOKENS = 4;      // tokens per line; further ones ignored
inline constexpr int HDFSATIMPORT_SITE_NAME_LENGTH = 16;
inline constexpr double HDFSATIMPORT_DEFAULT_PERSPECTIVE_CORRECTION = 1.014296;

struct hdfsatimport_conf {
    log_target log;  // LOG switches (default none) and the open log file
    uint8_t verbose;
    char site_name[HDFSATIMPORT_SITE_NAME_LENGTH];  // blank-padded, not terminated
    double perspective_correction;  // factor on both half-extents of a PERSPECTIVE image
    int32_t radar_lat;              // 32-bit binary angles
    int32_t radar_lon;
    int32_t centre_lat;             // the image's centre, from the dumps
    int32_t centre_lon;
    uint8_t projection;             // projection_type from the proj4 name; AED by default
    int32_t ref_lat;                // the projection's reference point: the centre
    int32_t ref_lon;
    int32_t columns;                // the image's width and height, from the dumps
    int32_t rows;
    int32_t x_cell_cm;              // centimetres per pixel; 0 when unsolved
    int32_t y_cell_cm;
    double x_resolution;            // km per pixel, from the dumps
    double y_resolution;
    int32_t radar_x;                // thousandths of a pixel
    int32_t radar_y;
};

// Sets the defaults (site "UNKNOWN", correction 1.014296, nothing logged),
// then reads "hdfsatimport.conf" from the NIMB_CONFIG directory.  A bad line
// is reported on standard error ("Syntax error on config file line %d")
// and changes nothing.
void read_hdfsatimport_conf(hdfsatimport_conf* conf);

// One configuration line (tokens[0] the keyword); false when the line is bad.
bool parse_hdfsatimport_conf_line(int token_count, char* tokens[], hdfsatimport_conf* conf);

// hdfsatimport's log line: a printf text formatted as the "C" locale formats
// it, to the LOG destinations.
void hdfsatimport_log(const hdfsatimport_conf* conf, const char* format, ...) __attribute__((format(printf, 2, 3)));
