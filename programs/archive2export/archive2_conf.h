// archive2export's configuration ("archive2export.conf") and the state file
// that numbers the volumes of a day ("archive2export.state"), both in the
// NIMB_CONFIG directory.
#pragma once

#include <cstdint>

#include "base/frontend.h"
#include "base/status.h"

inline constexpr const char* A2_CONF_FILE_NAME = "archive2export.conf";
inline constexpr const char* A2_STATE_FILE_NAME = "archive2export.state";
inline constexpr int A2_PREFIX_LIMIT = 140;  // characters of NIMB_CONFIG used
inline constexpr int A2_LINE_LIMIT = 80;
inline constexpr int A2_CONF_MAX_TOKENS = 9;
inline constexpr int A2_STATE_MAX_TOKENS = 5;

struct archive2_conf {
    log_target log;
    uint8_t verbose;           // one log line per sweep
    uint8_t append_to_log;
    uint8_t ignore_ray_times;  // every message of a sweep carries the sweep's start time
    float min_reflectivity;    // dBZ; below it reflectivity codes 0 (default -1000)
    float desired_dop_res;     // m (default 250)
    float desired_ref_res;     // m (default 1000)
};

// The numbering of a day's volumes.
struct archive2_state {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t extension;  // 0 to 999 once a volume was numbered
};

void archive2_conf_defaults(archive2_conf* conf);
// One configuration line: false for a syntax error (nothing changed).
bool archive2_conf_line(archive2_conf* conf, int token_count, char* tokens[]);
// Defaults, then the file; bad lines print "Syntax error on archive2export.conf file line %d\n".
void read_archive2_conf(archive2_conf* conf);

// A log line through log_line to the destinations of the LOG keyword.
void archive2_log(const archive2_conf* conf, const char* format, ...) __attribute__((format(printf, 2, 3)));

// One state line: false for a syntax error (DATE without three integers,
// EXTENSION without an integer from 0 to 2147483647).  Other first words are
// ignored.
bool parse_state_line(archive2_state* state, int token_count, char* tokens[]);
// Zero record, then the file when it exists; a bad line logs "Syntax error
// in archive2export.state line %d\n" and reading goes on.  A missing
// NIMB_CONFIG ends the program with status 1.
void read_state_file(archive2_state* state, const archive2_conf* conf);
// Rewrites the file in place (one write of both lines, then a truncate to
// their length), so that its mode, owner and links stay.  1, or the errno
// status of the failing step.
status_code write_state_file(const archive2_state& state);
// The extension of a volume of the given date: the state's + 1 on the same
// day (0 once that reaches 1000), else 0 with the new date.
void next_extension(archive2_state* state, int year, int month, int day);
