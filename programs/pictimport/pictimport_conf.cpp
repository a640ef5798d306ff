/*
 * Fills pictimport's configuration. read_pictimport_conf clears the record and sets the site name
 * to "UNKNOWN". It then passes each tokenised line of the configuration file through handle_line
 * to parse_pictimport_conf_line, which changes the record only for a line it accepts.
 * pictimport_log forwards its printf arguments to the log writer with the record's log target.
 */
#include "pictimport_conf.h"

#include <cstdarg>
#include <cstring>

#include "base/config_file.h"
#include "base/logline.h"
#include "base/text.h"

namespace {

bool handle_line(int count, char* tokens[], void* context) {
    return parse_pictimport_conf_line(count, tokens, static_cast<pictimport_conf*>(context));
}

}  // namespace

bool parse_pictimport_conf_line(int token_count, char* tokens[], pictimport_conf* conf) {
    // An empty line, or one whose first token starts with '#', is accepted and changes nothing.
    if (token_count < 1 || tokens[0][0] == '#') return true;
    const char* keyword = tokens[0];
    if (std::strcmp(keyword, "LOG") == 0) return token_count >= 2 && parse_log_keyword(tokens[1], &conf->log);
    if (std::strcmp(keyword, "SITENAME") == 0) {
        if (token_count < 2) return false;
        pad_field(conf->site_name, tokens[1], PICTIMPORT_SITE_NAME_LENGTH);
        return true;
    }
    if (std::strcmp(keyword, "VERBOSE") == 0) {
        conf->verbose = 1;
        return true;
    }
    return false;
}

void read_pictimport_conf(pictimport_conf* conf) {
    // Zero-filling first leaves verbose at 0 and the log switches cleared before any line is read.
    std::memset(static_cast<void*>(conf), 0, sizeof *conf);
    pad_field(conf->site_name, "UNKNOWN", PICTIMPORT_SITE_NAME_LENGTH);
    config_file_format format{};
    format.file_name = PICTIMPORT_CONF_FILE_NAME;
    format.prefix_limit = PICTIMPORT_CONF_PREFIX_LIMIT;
    format.line_limit = PICTIMPORT_CONF_LINE_LIMIT;
    format.max_tokens = PICTIMPORT_CONF_MAX_TOKENS;
    read_config_file(format, handle_line, conf);
}

void pictimport_log(const pictimport_conf* conf, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_vprintf_with(log_line, &conf->log, format, args);
    va_end(args);
}
