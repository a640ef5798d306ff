/*
 * Reads adidsexport's configuration file into an adids_conf. read_adids_conf zeroes the structure
 * and sets the defaults, then read_config_file calls handle_line for each tokenised line.
 * parse_adids_conf_line dispatches on the keyword, and a false return marks the line bad. The log
 * helpers pass text to the configuration's log target, or a null target when there is no
 * configuration.
 */
#include "adids_conf.h"

#include <cstring>

#include "base/config_file.h"
#include "base/logline.h"
#include "product/product_types.h"

namespace {

// The first size - 1 characters of text, terminated and zero-filled.
void copy_bounded(char* field, std::size_t size, const char* text) {
    // The field is always terminated and longer text is cut. Example: a 25-character site token
    // keeps 19 characters in the 20-byte pattern. size must be at least 1.
    std::memset(field, 0, size);
    std::strncpy(field, text, size - 1);
}

// PRODUCT code site type name
bool parse_product(int count, char* tokens[], adids_conf* conf) {
    // Needs the keyword and four values; further tokens are ignored. A table already holding
    // ADIDS_MAX_PRODUCTS entries rejects the line.
    if (count < 5 || conf->product_count >= ADIDS_MAX_PRODUCTS) return false;
    long code = 0;
    if (!config_parse_int_in(tokens[1], 0, ADIDS_MAX_COMMAND_CODE, &code)) return false;
    const int type = product_type_from_abbrev(tokens[3]);
    // A zero type from the abbreviation lookup rejects the line.
    if (type == 0) return false;
    // The count grows only after every check passed, so a bad line adds no entry.
    adids_product_entry& entry = conf->products[conf->product_count++];
    entry.command_code = static_cast<uint16_t>(code);
    copy_bounded(entry.site_pattern, sizeof entry.site_pattern, tokens[2]);
    entry.product_type = static_cast<uint16_t>(type);
    copy_bounded(entry.name_pattern, sizeof entry.name_pattern, tokens[4]);
    return true;
}

bool parse_parity(const char* word, uint8_t* parity) {
    // Matching is exact and case-sensitive; an unknown word returns false and leaves parity as it
    // was.
    static constexpr struct { const char* word; uint8_t parity; } words[] = {{"NONE", 0}, {"ODD", 1}, {"EVEN", 2}};
    for (const auto& w : words) {
        if (std::strcmp(word, w.word) == 0) {
            *parity = w.parity;
            return true;
        }
    }
    return false;
}

// Adapts the parser to read_config_file's callback, which passes the configuration as void*.
bool handle_line(int count, char* tokens[], void* context) {
    return parse_adids_conf_line(count, tokens, static_cast<adids_conf*>(context));
}

}  // namespace

bool parse_adids_conf_line(int token_count, char* tokens[], adids_conf* conf) {
    // Empty lines and lines whose first token starts with '#' are accepted and change nothing.
    if (token_count < 1 || tokens[0][0] == '#') return true;
    const char* keyword = tokens[0];
    // Flag keywords ignore any further tokens.
    if (std::strcmp(keyword, "APPEND_TO_LOG") == 0) {
        conf->append_to_log = 1;
        return true;
    }
    if (std::strcmp(keyword, "VERBOSE") == 0) {
        conf->verbose = 1;
        return true;
    }
    if (std::strcmp(keyword, "PRODUCT") == 0) return parse_product(token_count, tokens, conf);
    // Every remaining keyword needs a value; an unknown keyword is also a bad line.
    if (token_count < 2) return false;
    const char* value = tokens[1];
    if (std::strcmp(keyword, "LOG") == 0) return parse_log_keyword(value, &conf->log);
    if (std::strcmp(keyword, "OUTPUT") == 0) {
        if (std::strcmp(value, "FILE") == 0) {
            conf->serial_output = 0;
        } else if (std::strcmp(value, "SERIAL") == 0) {
            conf->serial_output = 1;
        } else {
            return false;
        }
        return true;
    }
    if (std::strcmp(keyword, "SERIAL_BAUD") == 0) {
        long baud = 0;
        if (!config_parse_int_in(value, 0, INT32_MAX, &baud)) return false;
        conf->serial.baud = static_cast<int32_t>(baud);
        return true;
    }
    if (std::strcmp(keyword, "SERIAL_DEVICE") == 0) {
        copy_bounded(conf->serial.device, sizeof conf->serial.device, value);
        return true;
    }
    if (std::strcmp(keyword, "SERIAL_PARITY") == 0) return parse_parity(value, &conf->serial.parity);
    return false;
}

void read_adids_conf(adids_conf* conf, const char* file_name) {
    // Everything not set below stays zero: no products, output to standard output, parity NONE.
    std::memset(static_cast<void*>(conf), 0, sizeof *conf);
    conf->log.to_file = 1;
    copy_bounded(conf->serial.device, sizeof conf->serial.device, ADIDS_DEFAULT_DEVICE);
    conf->serial.baud = ADIDS_DEFAULT_BAUD;
    conf->serial.lock = 1;
    conf->serial.write_only = 1;

    config_file_format format{};
    format.file_name = file_name;
    format.prefix_limit = ADIDS_CONF_PREFIX_LIMIT;
    format.line_limit = ADIDS_CONF_LINE_LIMIT;
    format.max_tokens = ADIDS_CONF_MAX_TOKENS;
    format.syntax_error_format = "Syntax error on .conf file line %d\n";
    // The defaults are set before reading, so a file line overrides them.
    read_config_file(format, handle_line, conf);
}

void adids_conf_log(const adids_conf* conf, const char* text) {
    // A null configuration logs through a null target.
    log_line(conf != nullptr ? &conf->log : nullptr, text);
}

void adids_log(const adids_conf* conf, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Formats through the same log_line routine as adids_conf_log.
    log_vprintf_with(log_line, conf != nullptr ? &conf->log : nullptr, format, args);
    va_end(args);
}
