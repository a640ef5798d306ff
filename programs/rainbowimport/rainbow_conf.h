// rainbowimport's command line and configuration: the option record with
// the device number and the rerun switch, and the record filled once from
// "rainbowimport.conf" (SITE and TASK tables, pulse widths, switches).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/frontend.h"

inline constexpr int RAINBOW_SITE_MAX = 20;
inline constexpr int RAINBOW_TASK_MAX = 40;
inline constexpr int RAINBOW_CONF_PREFIX_LIMIT = 140;  // characters of NIMB_CONFIG used
inline constexpr int RAINBOW_CONF_LINE_LIMIT = 80;     // characters per configuration line
inline constexpr int RAINBOW_CONF_MAX_TOKENS = 9;      // tokens per line; further ones ignored

// One SITE line.
struct rainbow_site_entry {
    char radar_id[16];       // wildcard pattern matched against the H8 identifier
    char site_name[16];      // blank-padded
    uint8_t store_utc;       // first LOCAL/UTC token: the ingest records hold UTC
    uint8_t file_times_utc;  // second LOCAL/UTC token: the file's times are UTC
    int16_t zone;            // minutes west of UTC, -960..960
    char zone_name[8];       // 7 characters and a NUL
    float altitude;          // m
};

// One TASK line.
struct rainbow_task_entry {
    char radar_id[16];     // wildcard pattern matched against the H8 identifier
    double fixed_angle;    // degrees
    char task_name[13];    // 12 characters and a NUL
    float calibration;     // -100..50
    int16_t scan_code;     // 100 PPI, 101 RHI
    uint8_t any_type;      // "*"
    uint8_t want_z;
    uint8_t want_v;
    uint8_t want_w;
    uint8_t want_d;
};

struct rainbow_config {
    rainbow_site_entry sites[RAINBOW_SITE_MAX];
    rainbow_task_entry tasks[RAINBOW_TASK_MAX];
    float pulse_widths[2];  // microseconds: codes other than 2, code 2
    int32_t site_count;
    int32_t task_count;
    log_target log;         // LOG switches and the open log file
    uint8_t verbose;
    uint8_t append_to_log;
    uint8_t latitude_first;  // F4_ORDER LATITUDE_FIRST
    uint8_t no_zdr_support;
};

// The options of the paths, the "-device:" number and "-rerun".
struct rainbow_options {
    program_options paths;
    int32_t device;
    int32_t rerun;
};

// The program's configuration.
extern rainbow_config rainbow_conf;

inline constexpr const char* RAINBOW_CONF_FILE_NAME = "rainbowimport.conf";

// The usage text on standard error, then exit status 1.
[[noreturn]] void PrintUsage();

// Reads the command line: "-if:", "-ip:", "-op:", "-device:#", "-rerun" and
// "-h" (usage, exit status 1).  A "-device:" value that is not a decimal
// number is reported and ends the program with status 1.
void ParseOptions(int argc, const char* const argv[], rainbow_options* options);

// Zero-fills the record and sets the defaults (pulse widths 0.5 and 2.0).
void InitConfig(rainbow_config* conf);

// Handles one configuration line: 0 when it is accepted, 1 for a syntax
// error, which changes nothing.
int ParseConfigLine(rainbow_config* conf, int token_count, char* tokens[]);

// The TASK type list ("*" or letters D, V, W, Z split at commas) into the
// entry's flags: 0 when good, 1 for an empty list or an unknown letter.
int ParseTaskTypes(const char* list, rainbow_task_entry* task);

// Sets the defaults and reads "rainbowimport.conf" under NIMB_CONFIG; every
// bad line prints "Syntax error on config file line %d\n" on standard error.
void ReadConfig(rainbow_config* conf);
