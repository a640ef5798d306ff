/*
 * Reads archive2export.conf and the day-numbering state file through the shared config-file
 * reader, and rewrites the state file after a volume. Each conf line goes to archive2_conf_line
 * through conf_handler. Each state line goes to parse_state_line through state_handler, which uses
 * a state_reading so that a bad state line can be logged to the conf's LOG target. The conf must
 * therefore be read before the state file. The caller uses next_extension to pick a volume's
 * number and write_state_file to keep it.
 */
#include "archive2_conf.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/config_file.h"
#include "base/logline.h"
#include "base/status_codes.h"

namespace {

// Adapts read_config_file's callback to archive2_conf_line; the context must be the archive2_conf
// being filled.
bool conf_handler(int n, char* tokens[], void* context) {
    return archive2_conf_line(static_cast<archive2_conf*>(context), n, tokens);
}

// The config reader passes a single context pointer, so this bundles the record to fill with the
// conf whose log receives syntax errors.
struct state_reading {
    archive2_state* state;
    const archive2_conf* conf;
};

bool state_handler(int n, char* tokens[], void* context) {
    return parse_state_line(static_cast<state_reading*>(context)->state, n, tokens);
}

void state_bad_line(int line, void* context) {
    archive2_log(static_cast<state_reading*>(context)->conf, "Syntax error in archive2export.state line %d\n", line);
}

// Accepts the parsed long only within [low, INT32_MAX], so a value such as 3000000000 is refused
// rather than truncated when stored in an int32_t.
bool parse_int32(const char* text, long low, int32_t* out) {
    long v = 0;
    if (!config_parse_int(text, &v) || v < low || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

// Zeroing clears the log target and all flags first; -1000 dBZ as the minimum means no real
// reflectivity value falls below it.
void archive2_conf_defaults(archive2_conf* conf) {
    std::memset(conf, 0, sizeof *conf);
    conf->min_reflectivity = -1000.0f;
    conf->desired_dop_res = 250.0f;
    conf->desired_ref_res = 1000.0f;
}

// Flag keywords ignore any extra tokens; numeric keywords need a second token within the given
// range; an unknown keyword is a syntax error.
bool archive2_conf_line(archive2_conf* conf, int n, char* tokens[]) {
    const char* key = tokens[0];
    if (std::strcmp(key, "APPEND_TO_LOG") == 0) {
        conf->append_to_log = 1;
    } else if (std::strcmp(key, "DESIRED_DOP_RES") == 0) {
        return n >= 2 && config_parse_float_in(tokens[1], 1, 10000, &conf->desired_dop_res);
    } else if (std::strcmp(key, "DESIRED_REF_RES") == 0) {
        return n >= 2 && config_parse_float_in(tokens[1], 1, 10000, &conf->desired_ref_res);
    } else if (std::strcmp(key, "IGNORE_RAY_TIMES") == 0) {
        conf->ignore_ray_times = 1;
    } else if (std::strcmp(key, "LOG") == 0) {
        return n >= 2 && parse_log_keyword(tokens[1], &conf->log);
    } else if (std::strcmp(key, "MIN_REFLECTIVITY") == 0) {
        return n >= 2 && config_parse_float_in(tokens[1], -100, 100, &conf->min_reflectivity);
    } else if (std::strcmp(key, "VERBOSE") == 0) {
        conf->verbose = 1;
    } else {
        return false;
    }
    return true;
}

// Defaults come first, so keywords missing from the file keep them; no bad_line callback is set
// here, only the syntax error text.
void read_archive2_conf(archive2_conf* conf) {
    archive2_conf_defaults(conf);
    config_file_format format{};
    format.file_name = A2_CONF_FILE_NAME;
    format.prefix_limit = A2_PREFIX_LIMIT;
    format.line_limit = A2_LINE_LIMIT;
    format.max_tokens = A2_CONF_MAX_TOKENS;
    format.syntax_error_format = "Syntax error on archive2export.conf file line %d\n";
    read_config_file(format, conf_handler, conf);
}

void archive2_log(const archive2_conf* conf, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_vprintf_with(log_line, &conf->log, format, args);
    va_end(args);
}

// All three DATE fields are parsed before any is stored, so a bad third field leaves the date
// unchanged.
bool parse_state_line(archive2_state* state, int n, char* tokens[]) {
    if (std::strcmp(tokens[0], "DATE") == 0) {
        int32_t y = 0, m = 0, d = 0;
        if (n < 4 || !parse_int32(tokens[1], INT32_MIN, &y) || !parse_int32(tokens[2], INT32_MIN, &m) ||
            !parse_int32(tokens[3], INT32_MIN, &d)) {
            return false;
        }
        state->year = y, state->month = m, state->day = d;
    } else if (std::strcmp(tokens[0], "EXTENSION") == 0) {
        int32_t e = 0;
        if (n < 2 || !parse_int32(tokens[1], 0, &e)) return false;
        state->extension = e;
    }
    return true;
}

// Zeroing first means a missing file yields year 0, so the first real date goes through
// next_extension's new-day branch and gets extension 0.
void read_state_file(archive2_state* state, const archive2_conf* conf) {
    *state = archive2_state{};
    config_file_format format{};
    format.file_name = A2_STATE_FILE_NAME;
    format.prefix_limit = A2_PREFIX_LIMIT;
    format.line_limit = A2_LINE_LIMIT;
    format.max_tokens = A2_STATE_MAX_TOKENS;
    format.bad_line = state_bad_line;
    state_reading reading{state, conf};
    read_config_file(format, state_handler, &reading);
}

// The file name is appended to the first 140 characters of NIMB_CONFIG as they stand; the 96-byte
// buffer holds both lines even with four 11-character integers.
status_code write_state_file(const archive2_state& state) {
    const char* directory = std::getenv("NIMB_CONFIG");
    if (directory == nullptr) {
        report_status_args(ST_ENV_NOT_SET, 1, "NIMB_CONFIG");
        std::exit(1);
    }
    const std::string path = std::string(directory).substr(0, A2_PREFIX_LIMIT) + A2_STATE_FILE_NAME;
    char text[96];
    const int length = std::snprintf(text, sizeof text, "DATE %d %d %d\nEXTENSION %d\n", static_cast<int>(state.year),
                                     static_cast<int>(state.month), static_cast<int>(state.day),
                                     static_cast<int>(state.extension));
    // No O_TRUNC: the pwrite at offset 0 followed by ftruncate to the written length removes any
    // longer old content.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return status_from_errno(errno);
    status_code result = STATUS_OK;
    // A short pwrite may leave errno at 0, so EIO stands in as the status.
    if (pwrite(fd, text, static_cast<size_t>(length), 0) != length) {
        result = status_from_errno(errno != 0 ? errno : EIO);
    } else if (ftruncate(fd, length) != 0) {
        result = status_from_errno(errno);
    }
    // A close error is reported only when the write and truncate both succeeded.
    if (close(fd) != 0 && result == STATUS_OK) result = status_from_errno(errno);
    return result;
}

// Same day: extension 998 becomes 999, and 999 (or a negative value read from a damaged file)
// becomes 0. A different date resets the extension to 0.
void next_extension(archive2_state* state, int year, int month, int day) {
    if (state->year == year && state->month == month && state->day == day) {
        state->extension = state->extension >= 999 || state->extension < 0 ? 0 : state->extension + 1;
    } else {
        state->year = year, state->month = month, state->day = day;
        state->extension = 0;
    }
}
