// vilconvert's command line and configuration.
#pragma once

#include <cstdint>

#include "base/frontend.h"

inline constexpr const char* VILCONVERT_CONF_FILE_NAME = "vilconvert.conf";
inline constexpr int PNAME_TABLE_LIMIT = 40;

struct vilconvert_options {
    program_options paths;  // -if: (not used further), -ip: input, -op: output
    int32_t device;         // -device: (not used further)
};

// One PNAME_TABLE entry: the input name as a wildcard pattern and the
// output product's name.
struct pname_entry {
    char input[16];   // terminated, at most 15 characters
    char output[16];  // blank-padded to 15 characters, terminated
};

struct vilconvert_conf {
    pname_entry pnames[PNAME_TABLE_LIMIT];
    log_target log;  // default: the terminal only
    uint8_t verbose;
    int32_t pname_count;
};

[[noreturn]] void vilconvert_usage();

// parse_program_options with vilconvert_usage, then the "-device:" number
// (a value that is not a decimal number ends the program with status 1).
void parse_vilconvert_options(int argc, const char* const argv[], vilconvert_options* options);

// Defaults, then "vilconvert.conf" (bad lines reported with their numbers).
void read_vilconvert_conf(vilconvert_conf* conf);
bool parse_vilconvert_conf_line(int token_count, char* tokens[], vilconvert_conf* conf);

// vilconvert's log line, formatted as the "C" locale formats it.
void vilconvert_log(const vilconvert_conf* conf, const char* format, ...) __attribute__((format(printf, 2, 3)));
