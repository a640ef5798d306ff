// gageadjust's command line and configuration.
#pragma once

#include <cstdint>

#include "base/frontend.h"

inline constexpr const char* GAGEADJUST_CONF_FILE_NAME = "gageadjust.conf";
inline constexpr int GAGEADJUST_NAME_LIMIT = 159;  // characters of a file name

// The three file names: rainfall product, gauge product, output product.
struct gageadjust_args {
    char rainfall[GAGEADJUST_NAME_LIMIT + 1];
    char gauges[GAGEADJUST_NAME_LIMIT + 1];
    char output[GAGEADJUST_NAME_LIMIT + 1];
};

struct gageadjust_conf {
    log_target log;  // LOG switches (default none) and the open log file
    uint8_t verbose;
    float min_valid_gage;      // mm/h
    float min_valid_radar;     // mm
    float min_valid_coverage;  // percent of the box cells
    float radar_average;       // km, half-width of the averaging box
    float min_correction;
    float max_correction;
    char override_name[16];    // terminated; empty: the product keeps its name
};

// "-h..." calls print_usage; other arguments beginning with "-" are
// ignored; the first three others are the names, further ones ignored.
// Fewer than three names, or a name longer than 159 characters, is
// reported on standard error and ends the program with status 1.
void parse_gageadjust_args(gageadjust_args* args, int argc, const char* const argv[]);

// Defaults, then "gageadjust.conf" (bad lines reported with their numbers).
void read_gageadjust_conf(gageadjust_conf* conf);
bool parse_gageadjust_conf_line(int token_count, char* tokens[], gageadjust_conf* conf);

// gageadjust's log line, formatted as the "C" locale formats it.
void gageadjust_log(const gageadjust_conf* conf, const char* format, ...) __attribute__((format(printf, 2, 3)));
