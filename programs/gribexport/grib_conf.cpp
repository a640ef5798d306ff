/*
 * Reads gribexport's configuration. read_grib_conf clears the record, sets its defaults and passes
 * each tokenised line of the file, through handle_line, to parse_grib_conf_line. That function
 * picks the handler by keyword and sends ID and TABLE2 lines on to parse_id and parse_table2.
 * grib_conf_log and grib_log send text to the LOG destinations; they pass a null target to the log
 * writer when conf is null.
 */
#include "grib_conf.h"

#include <cstring>

#include "base/config_file.h"
#include "base/logline.h"
#include "base/text.h"

namespace {

// TABLE2 kind parameter scale DSF BSF
bool parse_table2(int count, char* tokens[], grib_conf* conf) {
    // The order matches grib_kind, so the index found is the slot in conf->entries. The search
    // runs to the end and keeps the last match.
    static constexpr const char* kinds[GRIB_KIND_COUNT] = {"DBZ", "VELOCITY", "WIDTH", "RAINRATE",
                                                           "RAINACC", "ZDR", "HEIGHT"};
    // A line needs the keyword, the kind and four numbers. Tokens after the sixth are ignored.
    if (count < 6) return false;
    int kind = -1;
    for (int k = 0; k < GRIB_KIND_COUNT; ++k) {
        if (std::strcmp(tokens[1], kinds[k]) == 0) kind = k;
    }
    if (kind < 0) return false;
    long parameter = 0;
    long dsf = 0;
    long bsf = 0;
    double scale = 0.0;
    // All four numbers are parsed before any field is written, so a bad line leaves the entry as
    // it was. The ranges fit the casts below: 0..255 fits a uint8_t and -100..100 fits an int16_t.
    // The scale has no range check.
    if (!config_parse_int_in(tokens[2], 0, 255, &parameter) || !config_parse_real(tokens[3], &scale) ||
        !config_parse_int_in(tokens[4], -100, 100, &dsf) || !config_parse_int_in(tokens[5], -100, 100, &bsf)) {
        return false;
    }
    grib_param_entry& entry = conf->entries[kind];
    entry.parameter = static_cast<uint8_t>(parameter);
    entry.scale = static_cast<float>(scale);
    entry.dsf = static_cast<int16_t>(dsf);
    entry.bsf = static_cast<int16_t>(bsf);
    return true;
}

// ID CENTER|PROCESS|SUBCENTER value; another kind is accepted and ignored.
bool parse_id(int count, char* tokens[], grib_conf* conf) {
    long value = 0;
    // The value is checked before the kind. So "ID FOO 300" is a bad line, while "ID FOO 7" is
    // accepted and stored nowhere.
    if (count < 3 || !config_parse_int_in(tokens[2], 0, 255, &value)) return false;
    const auto id = static_cast<uint8_t>(value);
    if (std::strcmp(tokens[1], "CENTER") == 0) {
        conf->centre = id;
    } else if (std::strcmp(tokens[1], "PROCESS") == 0) {
        conf->process = id;
    } else if (std::strcmp(tokens[1], "SUBCENTER") == 0) {
        conf->subcentre = id;
    }
    return true;
}

// Matches read_config_file's callback, which carries the grib_conf as an untyped context.
bool handle_line(int count, char* tokens[], void* context) {
    return parse_grib_conf_line(count, tokens, static_cast<grib_conf*>(context));
}

}  // namespace

bool parse_grib_conf_line(int token_count, char* tokens[], grib_conf* conf) {
    // An empty line, or one whose first token starts with '#', is accepted as a comment.
    if (token_count < 1 || tokens[0][0] == '#') return true;
    const char* keyword = tokens[0];
    if (std::strcmp(keyword, "APPEND_TO_LOG") == 0) {
        conf->append_to_log = 1;
        return true;
    }
    if (std::strcmp(keyword, "VERBOSE") == 0) {
        conf->verbose = 1;
        return true;
    }
    if (std::strcmp(keyword, "LOG") == 0) return token_count >= 2 && parse_log_keyword(tokens[1], &conf->log);
    if (std::strcmp(keyword, "ID") == 0) return parse_id(token_count, tokens, conf);
    if (std::strcmp(keyword, "TABLE2") == 0) return parse_table2(token_count, tokens, conf);
    if (std::strcmp(keyword, "MIN_REFLECTIVITY") == 0) {
        return token_count >= 2 && config_parse_float_in(tokens[1], -100.0, 100.0, &conf->min_reflectivity);
    }
    // An unknown keyword makes the line bad.
    return false;
}

void read_grib_conf(grib_conf* conf, const char* file_name) {
    // Zeroing first leaves every TABLE2 parameter at 0, which means the kind is not exported. It
    // also leaves every ID at 0 until a line sets it.
    std::memset(static_cast<void*>(conf), 0, sizeof *conf);
    conf->log.to_file = 1;
    // The default lies outside the -100..100 range that a MIN_REFLECTIVITY line accepts.
    conf->min_reflectivity = -1000.0f;

    config_file_format format{};
    format.file_name = file_name;
    format.prefix_limit = GRIB_CONF_PREFIX_LIMIT;
    format.line_limit = GRIB_CONF_LINE_LIMIT;
    format.max_tokens = GRIB_CONF_MAX_TOKENS;
    format.syntax_error_format = "Syntax error on .conf file line %d\n";
    read_config_file(format, handle_line, conf);
}

void grib_conf_log(const grib_conf* conf, const char* text) { log_line(conf != nullptr ? &conf->log : nullptr, text); }

void grib_log(const grib_conf* conf, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_vprintf_with(log_line, conf != nullptr ? &conf->log : nullptr, format, args);
    va_end(args);
}
