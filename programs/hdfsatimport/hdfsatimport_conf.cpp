/*
 * Reads hdfsatimport's settings. read_hdfsatimport_conf zeroes the record and sets its defaults,
 * then gives read_config_file a callback. The callback passes each tokenised line, with the record
 * as context, to parse_hdfsatimport_conf_line, which sets one field per keyword. hdfsatimport_log
 * then writes formatted lines to the LOG destinations set this way.
 */
#include "hdfsatimport_conf.h"

#include <cstdarg>
#include <cstring>

#include "base/config_file.h"
#include "base/logline.h"
#include "base/text.h"
#include "product/conf_latlon.h"

namespace {

// This adapts the parser to the reader's callback type; context is the record passed to
// read_config_file below.
bool handle_line(int count, char* tokens[], void* context) {
    return parse_hdfsatimport_conf_line(count, tokens, static_cast<hdfsatimport_conf*>(context));
}

}  // namespace

bool parse_hdfsatimport_conf_line(int token_count, char* tokens[], hdfsatimport_conf* conf) {
    // Empty and comment lines are accepted, so they are never reported as syntax errors.
    if (token_count < 1 || tokens[0][0] == '#') return true;
    const char* keyword = tokens[0];
    // LOG without a value is a bad line.
    if (std::strcmp(keyword, "LOG") == 0) return token_count >= 2 && parse_log_keyword(tokens[1], &conf->log);
    // The keyword's spelling is the one the sites' files carry.
    if (std::strcmp(keyword, "PERSPECTIVE_CORRECTON") == 0) {
        double factor = 0.0;
        if (token_count < 2 || !config_parse_real(tokens[1], &factor)) return false;
        conf->perspective_correction = factor;
        return true;
    }
    if (std::strcmp(keyword, "RADAR_LATLON") == 0) {
        // The whole token list goes to the shared parser, which decides how many tokens it needs.
        return config_parse_latlon(token_count, tokens, &conf->radar_lat, &conf->radar_lon);
    }
    if (std::strcmp(keyword, "SITENAME") == 0) {
        if (token_count < 2) return false;
        pad_field(conf->site_name, tokens[1], HDFSATIMPORT_SITE_NAME_LENGTH);
        return true;
    }
    if (std::strcmp(keyword, "VERBOSE") == 0) {
        // Tokens after VERBOSE are ignored.
        conf->verbose = 1;
        return true;
    }
    // Any other keyword makes the line bad.
    return false;
}

void read_hdfsatimport_conf(hdfsatimport_conf* conf) {
    // Zeroing first leaves verbose off and the radar position at 0 unless the file sets them.
    std::memset(static_cast<void*>(conf), 0, sizeof *conf);
    pad_field(conf->site_name, "UNKNOWN", HDFSATIMPORT_SITE_NAME_LENGTH);
    conf->perspective_correction = HDFSATIMPORT_DEFAULT_PERSPECTIVE_CORRECTION;

    config_file_format format{};
    format.file_name = HDFSATIMPORT_CONF_FILE_NAME;
    format.prefix_limit = HDFSATIMPORT_CONF_PREFIX_LIMIT;
    format.line_limit = HDFSATIMPORT_CONF_LINE_LIMIT;
    format.max_tokens = HDFSATIMPORT_CONF_MAX_TOKENS;
    read_config_file(format, handle_line, conf);
}

void hdfsatimport_log(const hdfsatimport_conf* conf, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The arguments are forwarded as a va_list, so the printf format check on the declaration
    // covers every caller.
    log_vprintf_with(log_line, &conf->log, format, args);
    va_end(args);
}
