// gageimport's configuration: log switches, the site, the map the gauge
// product describes and the product names to choose from.  Read once at
// start from "gageimport.conf".
#pragma once

#include <cstdint>

#include "base/frontend.h"
#include "base/status.h"

inline constexpr const char* GAGEIMPORT_CONF_FILE_NAME = "gageimport.conf";
inline constexpr int GAGEIMPORT_CONF_PREFIX_LIMIT = 140;  // characters of NIMB_CONFIG used
inline constexpr int GAGEIMPORT_CONF_LINE_LIMIT = 80;     // characters per line read
inline constexpr int GAGEIMPORT_CONF_MAX_TOKENS = 9;      // tokens per line; further ones ignored
inline constexpr int GAGEIMPORT_LIST_LIMIT = 16;          // SKIP names and DEVICE entries
inline constexpr int GAGEIMPORT_NAME_SIZE = 16;           // 15 characters and a terminator

// The map of the product: what the configuration gives and what the solve
// makes of it.
struct gauge_geometry {
    int32_t radar_lat;  // 32-bit binary angles
    int32_t radar_lon;
    double max_range;   // km, half-width of the image
    int32_t centre_lat;
    int32_t centre_lon;
    uint8_t projection;
    int32_t ref_lat;    // results: the projection's reference point (the centre)
    int32_t ref_lon;
    int32_t x_size;     // the width asked for, replaced by the solved width
    int32_t y_size;     // results
    int32_t x_cell_cm;
    int32_t y_cell_cm;
    int32_t radar_x;    // thousandths of a pixel
    int32_t radar_y;
};

struct gageimport_device {
    int32_t number;                    // the configured number minus 1
    char name[GAGEIMPORT_NAME_SIZE];   // terminated
};

struct gageimport_conf {
    log_target log;  // LOG switches (default none: nothing is logged) and the open log file
    uint8_t verbose;
    char site_name[16];  // blank-padded, not terminated
    gauge_geometry geometry;
    int32_t skip_count;
    char skip[GAGEIMPORT_LIST_LIMIT][GAGEIMPORT_NAME_SIZE];  // terminated
    char default_pname[GAGEIMPORT_NAME_SIZE];                // terminated
    int32_t device_count;
    gageimport_device devices[GAGEIMPORT_LIST_LIMIT];
};

// Sets the defaults, reads "gageimport.conf" from the NIMB_CONFIG directory
// (a bad line is reported on standard error with its number and changes
// nothing), then solves the geometry.  Returns the geometry's status.
status_code read_gageimport_conf(gageimport_conf* conf);

// One configuration line (tokens[0] the keyword); false when the line is bad.
bool parse_gageimport_conf_line(int token_count, char* tokens[], gageimport_conf* conf);

// Solves the square image around the centre: the reference point, the pixel
// counts and sizes and the radar's pixel position.  A region that cannot be
// solved is reported on standard error and leaves the unsolved values (Y =
// X, 100000 cm pixels, the radar at 0); its status is returned.
status_code gauge_product_geometry(gauge_geometry* geometry);

// gageimport's log line: a printf text formatted as the "C" locale formats
// it, to the LOG destinations.
void gageimport_log(const gageimport_conf* conf, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The usage on standard error, then exit status 1.
[[noreturn]] void gageimport_usage();

// The command line: "-h..." calls gageimport_usage, "-device:#" sets
// *device (0 without one); all other arguments are ignored.  A device that
// is not a decimal number is reported and ends the program with status 1.
void parse_gageimport_options(int argc, const char* const argv[], int32_t* device);
