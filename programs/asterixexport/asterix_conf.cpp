/*
 * Reads asterixexport's configuration. read_asterix_conf zeroes the struct, sets the default block
 * size and file logging, then passes each tokenised line through handle_line to
 * parse_asterix_conf_line. That function sets a flag, the log switches or the block size, or
 * appends a SITE entry. Keywords must match exactly, comment lines and empty lines are accepted,
 * and unknown keywords count as bad lines.
 */
#include "asterix_conf.h"

#include <cstring>

#include "base/config_file.h"
#include "base/logline.h"

namespace {

// SITE SAC SIC name
bool parse_site(int count, char* tokens[], asterix_conf* conf) {
    // A line needs the keyword, SAC, SIC and pattern, and tokens after the fourth are ignored.
    // Once ASTERIX_MAX_SITES entries are stored, further SITE lines are refused rather than
    // overwriting one.
    if (count < 4 || conf->site_count >= ASTERIX_MAX_SITES) return false;
    long sac = 0;
    long sic = 0;
    // Both codes are parsed before site_count is advanced, so a bad line leaves no half-filled
    // entry.
    if (!config_parse_int_in(tokens[1], 0, 255, &sac) || !config_parse_int_in(tokens[2], 0, 255, &sic)) return false;
    asterix_site& site = conf->sites[conf->site_count++];
    site.sac = static_cast<int32_t>(sac);
    site.sic = static_cast<int32_t>(sic);
    // strncpy writes no terminator when tokens[3] has 16 or more characters; the zeroed 17th byte
    // ends the pattern, so a longer pattern is cut to 16 characters.
    std::memset(site.pattern, 0, sizeof site.pattern);
    std::strncpy(site.pattern, tokens[3], ASTERIX_SITE_PATTERN_LENGTH);
    return true;
}

// The context is the conf handed to read_config_file.
bool handle_line(int count, char* tokens[], void* context) {
    return parse_asterix_conf_line(count, tokens, static_cast<asterix_conf*>(context));
}

}  // namespace

bool parse_asterix_conf_line(int token_count, char* tokens[], asterix_conf* conf) {
    // An empty token list or a line starting with '#' is accepted and changes nothing.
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
    // LOG without a value is a bad line.
    if (std::strcmp(keyword, "LOG") == 0) return token_count >= 2 && parse_log_keyword(tokens[1], &conf->log);
    if (std::strcmp(keyword, "SITE") == 0) return parse_site(token_count, tokens, conf);
    if (std::strcmp(keyword, "MAX_BLOCK_SIZE") == 0) {
        long value = 0;
        // A value outside 780..65535 makes the line bad and keeps the previous size; for example,
        // 500 leaves the default 10000.
        if (token_count < 2 || !config_parse_int_in(tokens[1], ASTERIX_MIN_BLOCK_SIZE, ASTERIX_MAX_BLOCK_SIZE, &value)) {
            return false;
        }
        conf->max_block_size = static_cast<int32_t>(value);
        return true;
    }
    return false;
}

void read_asterix_conf(asterix_conf* conf, const char* file_name) {
    // Keywords only set the fields they name, so every other field must already hold its default
    // before the file is read.
    std::memset(static_cast<void*>(conf), 0, sizeof *conf);
    conf->max_block_size = ASTERIX_DEFAULT_BLOCK_SIZE;
    conf->log.to_file = 1;

    config_file_format format{};
    format.file_name = file_name;
    format.prefix_limit = ASTERIX_CONF_PREFIX_LIMIT;
    format.line_limit = ASTERIX_CONF_LINE_LIMIT;
    format.max_tokens = ASTERIX_CONF_MAX_TOKENS;
    format.syntax_error_format = "Syntax error on .conf file line %d\n";
    read_config_file(format, handle_line, conf);
}

void asterix_conf_log(const asterix_conf* conf, const char* text) {
    log_line(conf != nullptr ? &conf->log : nullptr, text);
}

void asterix_log(const asterix_conf* conf, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Without a conf the log functions get a null target.
    log_vprintf_with(log_line, conf != nullptr ? &conf->log : nullptr, format, args);
    va_end(args);
}
