// The configuration-file reader every program shares.
#include "base/config_file.h"

#include "base/status.h"
#include "base/status_codes.h"
#include "base/text.h"

#include <cerrno>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Exits the program when NIMB_CONFIG is missing or too long; otherwise returns false only when the
// file cannot be opened, after naming it on standard error if report_unopened is set.
bool read_config_file(const config_file_format& format, config_line_handler handler, void* context) {
    const char* directory = std::getenv("NIMB_CONFIG");
    if (directory == nullptr) {
        report_status_args(ST_ENV_NOT_SET, 1, "NIMB_CONFIG");
        std::exit(1);
    }
    // A cut value would name another file than the one meant.
    if (std::strlen(directory) > static_cast<std::size_t>(format.prefix_limit)) {
        std::fprintf(stderr, "NIMB_CONFIG is longer than %d characters\n", format.prefix_limit);
        std::exit(1);
    }
    // No separator is added: "/etc/nimb/" with "x.conf" gives "/etc/nimb/x.conf", but "/etc/nimb"
    // gives "/etc/nimbx.conf".
    std::string path = std::string(directory) + format.file_name;

    // The "e" in the mode is the glibc flag for close-on-exec, so programs this one starts do not
    // inherit the descriptor.
    FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) {
        if (format.report_unopened) std::fprintf(stderr, CONFIG_OPEN_ERROR, path.c_str(), std::strerror(errno));
        return false;
    }
    read_config_stream(file, format, handler, context);
    std::fclose(file);
    return true;
}

void read_config_stream(FILE* file, const config_file_format& format, config_line_handler handler, void* context) {
    // Both settings are clamped to what the fixed buffers hold: a line limit of 0 becomes 1 and
    // 5000 becomes 1024; tokens are kept to 1..128.
    int line_limit = format.line_limit;
    if (line_limit < 1) line_limit = 1;
    if (line_limit > CONFIG_LINE_LIMIT_MAX) line_limit = CONFIG_LINE_LIMIT_MAX;
    int max_tokens = format.max_tokens;
    if (max_tokens < 1) max_tokens = 1;
    if (max_tokens > CONFIG_TOKENS_MAX) max_tokens = CONFIG_TOKENS_MAX;
    const char* wording = format.syntax_error_format != nullptr ? format.syntax_error_format : CONFIG_SYNTAX_ERROR;

    // One extra byte for the terminating NUL that fgets writes after line_limit characters.
    char line[CONFIG_LINE_LIMIT_MAX + 1];
    char* tokens[CONFIG_TOKENS_MAX];
    int line_number = 0;
    // fgets reads at most line_limit characters, so the rest of a longer line comes back on the
    // next pass and counts as a line of its own.
    while (std::fgets(line, line_limit + 1, file) != nullptr) {
        ++line_number;
        // A line of exactly the limit ends at its newline, not in an empty
        // line of its own that would shift the numbers of all later lines.
        std::size_t length = std::strlen(line);
        if (length == static_cast<std::size_t>(line_limit) && line[length - 1] != '\n') {
            int next = std::fgetc(file);
            if (next != '\n' && next != EOF) std::ungetc(next, file);
        }
        int32_t position = 0;
        int count = 0;
        // Tokens past max_tokens are never split off, so the handler sees at most max_tokens of
        // them.
        while (count < max_tokens) {
            char* token = next_token(line, &position);
            if (token == nullptr) break;
            tokens[count++] = token;
        }
        // Only a first token beginning with "#" makes a comment: "a#b" goes to the handler.
        if (count == 0 || tokens[0][0] == '#') continue;
        if (handler(count, tokens, context)) continue;
        // A bad_line callback replaces the message completely, so nothing is written to standard
        // error for that line.
        if (format.bad_line != nullptr) {
            format.bad_line(line_number, context);
        } else {
            std::fprintf(stderr, wording, line_number);
        }
    }
}

namespace {

// from_chars takes no leading "+", so one is skipped, but only when a digit or other non-sign
// follows: "+12" becomes "12", while "++5" and "+-5" are left to fail.
const char* skip_plus(const char* text) {
    if (text[0] == '+' && text[1] != '+' && text[1] != '-') return text + 1;
    return text;
}

}  // namespace

bool config_parse_int(const char* text, long* value) {
    const char* start = skip_plus(text);
    long result = 0;
    // Base 10 without locale; trailing text is ignored ("12abc" gives 12), and a value beyond long
    // fails with result_out_of_range.
    const auto [end, error] = std::from_chars(start, start + std::strlen(start), result, 10);
    if (error != std::errc() || end == start) return false;
    *value = result;
    return true;
}

bool config_parse_int_in(const char* text, long low, long high, long* value) {
    return config_parse_int(text, value) && *value >= low && *value <= high;
}

bool config_parse_real(const char* text, double* value) {
    const char* start = skip_plus(text);
    double result = 0.0;
    const auto [end, error] = std::from_chars(start, start + std::strlen(start), result);
    // from_chars of a double accepts "inf" and "nan", so isfinite is what refuses them.
    if (error != std::errc() || end == start || !std::isfinite(result)) return false;
    *value = result;
    return true;
}

bool config_parse_float(const char* text, float* value) {
    // The ±HUGE_VAL bounds never refuse a finite value, so only the FLT_MAX test limits the value.
    return config_parse_float_in(text, -HUGE_VAL, HUGE_VAL, value);
}

bool config_parse_float_in(const char* text, double low, double high, float* value) {
    double result = 0.0;
    if (!config_parse_real(text, &result) || result < low || result > high) return false;
    // A number no float can hold (scan-file labels come from outside) is
    // refused rather than narrowed, which would be undefined.
    if (std::fabs(result) > FLT_MAX) return false;
    *value = static_cast<float>(result);
    return true;
}

bool config_parse_scaled(const char* text, double scale, double low, double high, double* value) {
    double result = 0.0;
    if (!config_parse_real(text, &result)) return false;
    // Rounds half up: "3.2" with scale 16 gives floor(51.2 + 0.5) = 51, which must lie in
    // low..high; *value still gets 3.2.
    const double stored = std::floor(result * scale + 0.5);
    // Written as a negated test so that an infinite or NaN product also fails.
    if (!(stored >= low && stored <= high)) return false;
    *value = result;
    return true;
}
