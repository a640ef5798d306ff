// h5export's configuration: the record filled once at start from
// "h5export.conf" (log switches, verbosity, stored defaults) and its two
// tables, SITE lines (a product's site name and a composite's site numbers
// mapped to the ODIM source values) and TASK lines (the ODIM "area" name).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "base/frontend.h"

inline constexpr const char* H5_CONF_FILE_NAME = "h5export.conf";
inline constexpr int H5_CONF_PREFIX_LIMIT = 80;   // characters of NIMB_CONFIG used
inline constexpr int H5_CONF_LINE_LIMIT = 159;    // characters per line read
inline constexpr int H5_CONF_MAX_TOKENS = 45;     // tokens per line; further ones ignored
inline constexpr int H5_DEFAULT_ANGLES_MAX = 42;  // values of a DEFAULT ANGLES line

// One SITE line.
struct h5_site_entry {
    int32_t wmo;            // WMO station number, 0 to 99999; the ODIM "WMO" attribute
    char system[16];        // the ODIM "system" attribute
    char site_name[17];     // wildcard pattern matched against the product's site name
    int32_t site_number;    // 0 to 30: bit of this site in a composite's site mask
    char place[16];         // the ODIM "place" attribute
    char node[4];           // the ODIM "nodes" entry
    uint8_t utc;            // 1 "UTC", 0 "LOCAL"
    int16_t zone_minutes;   // -960 to 960
    char zone_text[8];
    float site_value;
};

// One TASK line.
struct h5_task_entry {
    char place[16];         // wildcard pattern
    char area[32];          // the ODIM "area" attribute when the line matches
    char object[16];        // wildcard pattern
    uint8_t any_doppler;    // Doppler column was "*"
    uint8_t any_elevation;  // elevation column was "*"
    uint8_t any_xsize;      // xsize column was "*"
    float any_xscale;       // 1.0 when the xscale column was "*", else 0.0
    uint8_t doppler;        // Doppler column begins with "D" or "d"
    float elevation;        // degrees
    char product[16];       // wildcard pattern
    char quantity[16];      // wildcard pattern
    int32_t xsize;          // exact number of columns
    float xscale;           // metres, matched within 0.09
    char projdef[80];       // wildcard pattern
    char task_text1[13];
    char task_text2[13];
};

// The program's configuration record.  The SITE and TASK lists grow with
// the file (one entry per accepted line, in file order).
struct h5export_conf {
    h5_site_entry* sites;
    h5_task_entry* tasks;
    float default_angles[H5_DEFAULT_ANGLES_MAX];
    int32_t site_count;
    int32_t task_count;
    int32_t default_angle_count;
    int32_t doppler_time_offset;  // seconds, -3600 to 3600
    log_target log;               // LOG switches and the open log file
    uint8_t verbose;
    uint8_t append_to_log;
    uint8_t verbose2;
    float default_wavelength;  // cm
    float default_pulsewidth;  // microseconds, 0.1 to 100
    float default_beamwidth;   // degrees
    int32_t default_prf;       // Hz
};

// Sets the defaults (every field zero, LOG FILE, wavelength 5.0, pulse width
// 1.0, beam width 1.0, PRF 500), then reads "h5export.conf" from the
// NIMB_CONFIG directory.  A file that cannot be opened leaves the defaults;
// a bad line is reported on standard error ("Syntax error on .conf file
// line %d") and changes nothing.  A missing NIMB_CONFIG, or no memory for
// the lists, ends the program with status 1.
//
// The record must be zero-initialised (a static record is) or filled by an
// earlier call, whose lists are then given back.
void read_conf_file(h5export_conf* conf);

// The same defaults and lines, read from an open stream (left open).
void read_conf_stream(h5export_conf* conf, FILE* file);

// Gives back the lists and zeroes the record.
void release_conf(h5export_conf* conf);

// h5export's log line: a printf text formatted as the "C" locale formats it,
// with the date and time to the millisecond in front, to the destinations
// of the LOG keyword (standard error when conf is null).
void log_printf(const h5export_conf* conf, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_vprintf(const h5export_conf* conf, const char* format, va_list args);
