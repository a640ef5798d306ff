/*
 * Fills satimport's configuration record. read_satimport_conf zeroes the record and sets the site
 * and range defaults, then read_config_file hands each tokenised line through handle_line to
 * parse_satimport_conf_line. That function matches the keyword and writes the one field it names.
 * A later line with the same keyword overwrites the earlier value. satimport_log formats through
 * the record's log target, which the LOG line fills.
 */
#include "satimport_conf.h"

#include <cstdarg>
#include <cstring>

#include "base/config_file.h"
#include "base/logline.h"
#include "base/text.h"
#include "product/angles.h"
#include "product/conf_latlon.h"
#include "product/projection.h"

namespace {

// Adapter for read_config_file, which carries the record only as an untyped context pointer.
bool handle_line(int count, char* tokens[], void* context) {
    return parse_satimport_conf_line(count, tokens, static_cast<satimport_conf*>(context));
}

}  // namespace

bool parse_satimport_conf_line(int token_count, char* tokens[], satimport_conf* conf) {
    // Empty lines and lines whose first token begins with '#' are accepted and change nothing.
    if (token_count < 1 || tokens[0][0] == '#') return true;
    const char* keyword = tokens[0];
    if (std::strcmp(keyword, "CENTER_LATLON") == 0) {
        return config_parse_latlon(token_count, tokens, &conf->centre_lat, &conf->centre_lon);
    }
    if (std::strcmp(keyword, "RADAR_LATLON") == 0) {
        return config_parse_latlon(token_count, tokens, &conf->radar_lat, &conf->radar_lon);
    }
    if (std::strcmp(keyword, "LOG") == 0) return token_count >= 2 && parse_log_keyword(tokens[1], &conf->log);
    if (std::strcmp(keyword, "MAX_RANGE") == 0) {
        double range = 0.0;
        // The value must parse and lie in 1..10000 km; "MAX_RANGE 0.5" is refused and leaves the
        // 100 km default in place.
        if (token_count < 2 || !config_parse_real(tokens[1], &range) || range < 1.0 || range > 10000.0) return false;
        conf->max_range = range;
        return true;
    }
    if (std::strcmp(keyword, "PROJECTION") == 0) {
        if (token_count < 2) return false;
        // The parsed value is stored before the check, so an unknown name leaves PROJ_INVALID in
        // the record even though the line is reported bad.
        conf->projection = parse_projection_name(tokens[1]);
        return conf->projection != PROJ_INVALID;
    }
    // Flag keywords take no value; any further tokens on the line are ignored.
    if (std::strcmp(keyword, "ROTATE180") == 0) {
        conf->rotate = 1;
        return true;
    }
    if (std::strcmp(keyword, "SITENAME") == 0) {
        if (token_count < 2) return false;
        pad_field(conf->site_name, tokens[1], SATIMPORT_SITE_NAME_LENGTH);
        return true;
    }
    if (std::strcmp(keyword, "VERBOSE") == 0) {
        conf->verbose = 1;
        return true;
    }
    // Any keyword not matched above makes the line bad.
    return false;
}

void read_satimport_conf(satimport_conf* conf) {
    // Zeroing first means that every field no line sets stays 0, for example rotate, verbose and
    // all coordinates.
    std::memset(static_cast<void*>(conf), 0, sizeof *conf);
    pad_field(conf->site_name, "UNKNOWN", SATIMPORT_SITE_NAME_LENGTH);
    conf->max_range = 100.0;

    config_file_format format{};
    format.file_name = SATIMPORT_CONF_FILE_NAME;
    format.prefix_limit = SATIMPORT_CONF_PREFIX_LIMIT;
    format.line_limit = SATIMPORT_CONF_LINE_LIMIT;
    format.max_tokens = SATIMPORT_CONF_MAX_TOKENS;
    read_config_file(format, handle_line, conf);
}

void satimport_log(const satimport_conf* conf, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_vprintf_with(log_line, &conf->log, format, args);
    va_end(args);
}
