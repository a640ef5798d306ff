// ufexport's configuration: the record filled once from "ufexport.conf".
#pragma once

#include <cstdint>

#include "base/frontend.h"
#include "product/data_type_names.h"

inline constexpr const char* UFX_CONF_FILE_NAME = "ufexport.conf";
inline constexpr int UFX_CONF_PREFIX_LIMIT = 140;  // characters of NIMB_CONFIG used
inline constexpr int UFX_CONF_LINE_LIMIT = 80;     // characters per configuration line
inline constexpr int UFX_CONF_MAX_TOKENS = 9;      // tokens per line; further ones ignored
inline constexpr int UFX_DATA_MAX = 20;

struct ufexport_conf {
    uf_data_mapping data[UFX_DATA_MAX + 1];  // DATA lines; the table ends at an empty name
    int32_t data_count;
    log_target log;               // LOG switches and the open log file
    uint8_t verbose;              // one log line per sweep
    uint8_t append_to_log;
    uint8_t allow_single_sweep;   // a single sweep of a task of several sweeps is converted
    float horizontal_beamwidth;   // degrees, when the task has none
    float vertical_beamwidth;     // degrees, when the task has none
    float min_reflectivity;       // dBZ: reflectivity below it is missing
    char project_name[8];         // blank-padded, no terminator
};

// The defaults: no DATA lines, no log, beam widths 1.0, MIN_REFLECTIVITY
// -100.0, project "Default ".
void ufexport_conf_defaults(ufexport_conf* conf);

// One configuration line: true when accepted, false for a syntax error, which
// leaves the configuration as it was.
bool ufexport_conf_line(ufexport_conf* conf, int token_count, char* tokens[]);

// The defaults, then "ufexport.conf" under NIMB_CONFIG; a bad line prints
// "Syntax error on ufexport.conf file line %d\n" on standard error.
void read_ufexport_conf(ufexport_conf* conf);

// A log line of the program: a printf text formatted as the "C" locale
// formats it, through log_line to the destinations of the LOG keyword.
void ufexport_log(const ufexport_conf* conf, const char* format, ...) __attribute__((format(printf, 2, 3)));
