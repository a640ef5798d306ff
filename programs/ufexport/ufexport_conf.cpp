/*
 * Fills the ufexport configuration record by zeroing it, setting defaults, and then passing each
 * line of ufexport.conf through handle_line to ufexport_conf_line. Keyword-only lines set flags.
 * DATA lines are appended up to UFX_DATA_MAX. Numeric keywords are range-checked by the generic
 * parsers. ufexport_log formats program messages and sends them through log_line to the target
 * chosen by the LOG line, so the configuration must be read before anything is logged.
 */
#include "ufexport_conf.h"

#include <cstdarg>
#include <cstring>

#include "base/config_file.h"
#include "base/logline.h"
#include "base/text.h"
#include "product/uf_records.h"

namespace {

// Adapter for read_config_file; the context is the record that read_ufexport_conf passes in.
bool handle_line(int token_count, char* tokens[], void* context) {
    return ufexport_conf_line(static_cast<ufexport_conf*>(context), token_count, tokens);
}

}  // namespace

void ufexport_conf_defaults(ufexport_conf* conf) {
    // Zeroing leaves every DATA entry with an empty name, so the entry after the last DATA line
    // ends the table scan in build_uf_value_table.
    std::memset(conf, 0, sizeof *conf);
    conf->horizontal_beamwidth = 1.0f;
    conf->vertical_beamwidth = 1.0f;
    conf->min_reflectivity = -100.0f;
    std::memcpy(conf->project_name, "Default ", sizeof conf->project_name);
}

bool ufexport_conf_line(ufexport_conf* conf, int n, char* tokens[]) {
    const char* key = tokens[0];
    if (std::strcmp(key, "ALLOW_SINGLE_SWEEP") == 0) {
        conf->allow_single_sweep = 1;
    } else if (std::strcmp(key, "APPEND_TO_LOG") == 0) {
        conf->append_to_log = 1;
    } else if (std::strcmp(key, "DATA") == 0) {
        // Refusing a line once UFX_DATA_MAX entries are taken keeps the extra array entry empty,
        // so the table always ends at an empty name.
        if (conf->data_count >= UFX_DATA_MAX) return false;
        if (!uf_parse_data_mapping(n, tokens, false, &conf->data[conf->data_count])) return false;
        ++conf->data_count;
    } else if (std::strcmp(key, "HORIZONTAL_BEAMWIDTH") == 0) {
        // Accepted only from 0.01 to 90 degrees; it is used only when the task records no
        // horizontal beam width.
        return n >= 2 && config_parse_float_in(tokens[1], 0.01, 90, &conf->horizontal_beamwidth);
    } else if (std::strcmp(key, "LOG") == 0) {
        return n >= 2 && parse_log_keyword(tokens[1], &conf->log);
    } else if (std::strcmp(key, "MIN_REFLECTIVITY") == 0) {
        return n >= 2 && config_parse_float_in(tokens[1], -100, 100, &conf->min_reflectivity);
    } else if (std::strcmp(key, "PROJECT_NAME") == 0) {
        if (n < 2) return false;
        // The name is stored padded to 8 characters with no terminator, the form the optional
        // header copies.
        pad_field(conf->project_name, tokens[1], sizeof conf->project_name);
    } else if (std::strcmp(key, "VERBOSE") == 0) {
        conf->verbose = 1;
    } else if (std::strcmp(key, "VERTICAL_BEAMWIDTH") == 0) {
        return n >= 2 && config_parse_float_in(tokens[1], 0.01, 90, &conf->vertical_beamwidth);
    } else {
        return false;
    }
    return true;
}

void read_ufexport_conf(ufexport_conf* conf) {
    ufexport_conf_defaults(conf);
    config_file_format format{};
    format.file_name = UFX_CONF_FILE_NAME;
    format.prefix_limit = UFX_CONF_PREFIX_LIMIT;
    format.line_limit = UFX_CONF_LINE_LIMIT;
    format.max_tokens = UFX_CONF_MAX_TOKENS;
    format.syntax_error_format = "Syntax error on ufexport.conf file line %d\n";
    read_config_file(format, handle_line, conf);
}

// Formats with the caller's printf arguments and hands the text to log_line with this
// configuration's log target.
void ufexport_log(const ufexport_conf* conf, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_vprintf_with(log_line, &conf->log, format, args);
    va_end(args);
}
