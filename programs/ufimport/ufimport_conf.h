// ufimport's command line and configuration: the option record with the
// device number, and the record filled once from "ufimport.conf" (SITE,
// TASK and DATA tables, sweep map, switches).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/frontend.h"
#include "product/data_type_names.h"

inline constexpr int UF_SITE_MAX = 20;
inline constexpr int UF_TASK_MAX = 40;
inline constexpr int UF_DATA_MAX = 20;
inline constexpr int UF_SWEEP_MAX = 40;
inline constexpr int UF_CONF_PREFIX_LIMIT = 140;  // characters of NIMB_CONFIG used
inline constexpr int UF_CONF_LINE_LIMIT = 80;     // characters per configuration line
inline constexpr int UF_CONF_MAX_TOKENS = 41;     // tokens per line; further ones ignored

// The options of the paths and the "-device:" number (origin 0).
struct uf_options {
    program_options paths;
    int32_t device;
};
static_assert(sizeof(uf_options) == 404);
static_assert(offsetof(uf_options, paths) == 0);
static_assert(offsetof(uf_options, device) == 400);

// One SITE line.
struct uf_site_entry {
    char uf_name[9];      // wildcard pattern matched against the UF site name (8 characters)
    char site_name[16];   // for the products, blank-padded
    uint8_t times_utc;    // the recorded times are UTC ("UTC"); else local ("LOCAL", default)
    int16_t zone;         // minutes west of UTC, -960..960
    char zone_name[8];    // 7 characters and a NUL
};

// One TASK line.
struct uf_task_entry {
    char uf_name[9];      // wildcard pattern matched against the UF site name
    int16_t sweep_mode;   // 1 PPI, 3 RHI
    float fixed_angle;    // degrees
    char task_name[13];   // 12 characters and a NUL
    float calibration;    // -100..50, default -30.0
};

struct uf_config {
    uf_site_entry sites[UF_SITE_MAX];
    int32_t site_count;
    uf_task_entry tasks[UF_TASK_MAX];
    int32_t task_count;
    uf_data_mapping data[UF_DATA_MAX + 1];  // ends with a zero entry
    int32_t data_count;
    int16_t sweep_map[UF_SWEEP_MAX];  // entry k - 1: mapped number of UF sweep k (0: dropped)
    char required_field[3];           // RAY_REQUIRES; empty = none
    int32_t device_section;           // -1 until a DEVICE_NUMBER line is read
    float fixed_angle_tolerance;      // degrees
    float wavelength_override;        // cm; 0 = none
    log_target log;                   // LOG switches and the open log file
    uint8_t verbose;
    uint8_t verbose2;
    uint8_t allow_mixed_bin_spacing;
    uint8_t append_to_log;
};

// The program's configuration.
extern uf_config uf_conf;

inline constexpr const char* UF_CONF_FILE_NAME = "ufimport.conf";

// The usage text on standard error, then exit status 1.
[[noreturn]] void PrintUsage();

// Reads the command line: "-if:", "-ip:", "-op:" (through the shared option
// parser), "-device:#" and "-h" (usage, exit status 1).  A "-device:" value
// that is not a decimal number is reported and ends the program with
// status 1.
void ParseOptions(int argc, const char* const argv[], uf_options* options);

// Sets the defaults (all zero, identity sweep map, no device section).
void InitConfig(uf_config* conf);

// Handles one configuration line for the given "-device:" number: 0 when it
// is accepted (or skipped because it belongs to another device section),
// 1 for a syntax error, which changes nothing.
int ParseConfigLine(uf_config* conf, int token_count, char* tokens[], int device);

// Sets the defaults and reads "ufimport.conf" under NIMB_CONFIG; every bad
// line prints "Syntax error on config file line %d\n" on standard error.
// A missing NIMB_CONFIG ends the program with status 1.
void ReadConfig(uf_config* conf, int device);

// The mapped sweep number of a UF sweep number: 0 outside 1..40.
int MapSweepNumber(const uf_config& conf, int uf_sweep);
