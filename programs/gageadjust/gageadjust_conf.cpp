/*
 * Reads gageadjust's command line and its configuration file. parse_gageadjust_args takes the
 * three file names from the arguments. read_gageadjust_conf sets the defaults, then has
 * read_config_file pass each line's tokens through handle_line to parse_gageadjust_conf_line, so a
 * keyword absent from the file keeps its default. gageadjust_log writes through the log target
 * that a LOG line fills.
 */
#include "gageadjust_conf.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/config_file.h"
#include "base/logline.h"

namespace {

// A number after the keyword within (low, high] or [low, high].
bool real_in(int count, char* tokens[], double low, bool low_open, double high, float* out) {
    double value = 0.0;
    if (count < 2 || !config_parse_real(tokens[1], &value)) return false;
    if (low_open ? value <= low : value < low) return false;
    if (value > high) return false;
    *out = static_cast<float>(value);
    return true;
}

bool handle_line(int count, char* tokens[], void* context) {
    return parse_gageadjust_conf_line(count, tokens, static_cast<gageadjust_conf*>(context));
}

}  // namespace

void parse_gageadjust_args(gageadjust_args* args, int argc, const char* const argv[]) {
    // Zeroing leaves each name terminated. strncpy copies at most 159 characters into an array of
    // 160, so the last byte stays zero.
    std::memset(args, 0, sizeof *args);
    char* names[] = {args->rainfall, args->gauges, args->output};
    int found = 0;
    bool too_long = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Any argument beginning with "-h", such as "-help", prints the usage.
        if (std::strncmp(arg, "-h", 2) == 0) print_usage();
        // Once three names are found, every later argument is skipped, so a long name there is
        // neither checked nor reported.
        if (arg[0] == '-' || found == 3) continue;
        // A cut name would read or write another file than the one named.
        if (std::strlen(arg) > GAGEADJUST_NAME_LIMIT) {
            std::fprintf(stderr, "ERROR: file name longer than %d characters: '%s'\n", GAGEADJUST_NAME_LIMIT, arg);
            too_long = true;
        }
        // A name that is too long is still copied, cut short, but the run ends at the check below.
        // That way every long name among the first three is reported before the exit.
        std::strncpy(names[found++], arg, GAGEADJUST_NAME_LIMIT);
    }
    if (too_long) std::exit(1);
    if (found < 3) {
        std::fputs("ERROR: gageadjust requires 3 filenames!\n", stderr);
        std::exit(1);
    }
}

bool parse_gageadjust_conf_line(int token_count, char* tokens[], gageadjust_conf* conf) {
    // Empty lines and lines starting with '#' are accepted without a change.
    if (token_count < 1 || tokens[0][0] == '#') return true;
    const char* keyword = tokens[0];
    if (std::strcmp(keyword, "LOG") == 0) return token_count >= 2 && parse_log_keyword(tokens[1], &conf->log);
    if (std::strcmp(keyword, "MAX_CORRECTION") == 0) {
        return real_in(token_count, tokens, 1.0, false, 100.0, &conf->max_correction);
    }
    if (std::strcmp(keyword, "MIN_CORRECTION") == 0) {
        return real_in(token_count, tokens, 0.01, false, 1.0, &conf->min_correction);
    }
    if (std::strcmp(keyword, "MIN_VALID_COVERAGE") == 0) {
        return real_in(token_count, tokens, 0.0, true, 100.0, &conf->min_valid_coverage);
    }
    if (std::strcmp(keyword, "MIN_VALID_GAGE") == 0) {
        return real_in(token_count, tokens, 0.0, true, 1000.0, &conf->min_valid_gage);
    }
    if (std::strcmp(keyword, "MIN_VALID_RADAR") == 0) {
        return real_in(token_count, tokens, 0.0, true, 1000.0, &conf->min_valid_radar);
    }
    if (std::strcmp(keyword, "RADAR_AVERAGE") == 0) {
        return real_in(token_count, tokens, 1.0, false, 100.0, &conf->radar_average);
    }
    if (std::strcmp(keyword, "OVERRIDE_PRODUCT_NAME") == 0) {
        if (token_count < 2) return false;
        // The clear and the size - 1 limit keep the name terminated; a longer name is cut to 15
        // characters.
        std::memset(conf->override_name, 0, sizeof conf->override_name);
        std::strncpy(conf->override_name, tokens[1], sizeof conf->override_name - 1);
        return true;
    }
    // VERBOSE takes no value; any tokens after it are ignored.
    if (std::strcmp(keyword, "VERBOSE") == 0) {
        conf->verbose = 1;
        return true;
    }
    // An unknown keyword, like a missing or out-of-range value above, returns false, which marks
    // the line as bad.
    return false;
}

void read_gageadjust_conf(gageadjust_conf* conf) {
    // Zeroing gives the defaults not set below: no log, verbose 0 and an empty override name, so
    // the product keeps its name.
    std::memset(static_cast<void*>(conf), 0, sizeof *conf);
    conf->min_valid_gage = 3.0f;
    conf->min_valid_radar = 3.0f;
    conf->min_valid_coverage = 50.0f;
    conf->radar_average = 2.0f;
    conf->min_correction = 0.5f;
    conf->max_correction = 2.0f;

    config_file_format format{};
    format.file_name = GAGEADJUST_CONF_FILE_NAME;
    format.prefix_limit = 140;
    format.line_limit = 80;
    format.max_tokens = 9;
    read_config_file(format, handle_line, conf);
}

void gageadjust_log(const gageadjust_conf* conf, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_vprintf_with(log_line, &conf->log, format, args);
    va_end(args);
}
