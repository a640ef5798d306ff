/*
 * Reads vilconvert's command line and its configuration file, and forwards its log lines.
 * read_vilconvert_conf zeroes the settings and turns terminal logging on. It then hands each
 * line's tokens through handle_line to parse_vilconvert_conf_line, which fills the conf. Later log
 * calls go through vilconvert_log with that conf's log target.
 */
#include "vilconvert_conf.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/config_file.h"
#include "base/logline.h"

namespace {

bool handle_line(int count, char* tokens[], void* context) {
    // Turns the reader's untyped context back into the vilconvert_conf that read_vilconvert_conf
    // passed in.
    return parse_vilconvert_conf_line(count, tokens, static_cast<vilconvert_conf*>(context));
}

}  // namespace

void vilconvert_usage() {
    std::fputs("vilconvert options:\n"
               "  -help      -- Print this list\n"
               "  -device:#  -- Device number\n"
               "  -if:<file> -- Specify input filename\n"
               "  -ip:<path> -- Specify input pathname\n"
               "  -op:<path> -- Specify output pathname\n"
               "   (all other arguments ignored)\n",
               stderr);
    std::exit(1);
}

void parse_vilconvert_options(int argc, const char* const argv[], vilconvert_options* options) {
    // Zeroed first, so any field the two parsers leave untouched stays zero.
    std::memset(options, 0, sizeof *options);
    parse_program_options(argc, argv, &options->paths, vilconvert_usage);
    if (parse_device_option(argc, argv, &options->device) != 0) std::exit(1);
}

bool parse_vilconvert_conf_line(int token_count, char* tokens[], vilconvert_conf* conf) {
    // Empty lines, and lines whose first token starts with '#', are accepted and change nothing.
    if (token_count < 1 || tokens[0][0] == '#') return true;
    const char* keyword = tokens[0];
    if (std::strcmp(keyword, "LOG") == 0) return token_count >= 2 && parse_log_keyword(tokens[1], &conf->log);
    if (std::strcmp(keyword, "PNAME_TABLE") == 0) {
        // A line needs the keyword plus two names. A short line, or a 41st entry, is refused and
        // leaves the table as it was.
        if (token_count < 3 || conf->pname_count >= PNAME_TABLE_LIMIT) return false;
        pname_entry& entry = conf->pnames[conf->pname_count++];
        std::memset(&entry, 0, sizeof entry);
        std::strncpy(entry.input, tokens[1], sizeof entry.input - 1);
        // The input name keeps at most 15 characters, and the memset's zero ends it. The output
        // name is blank-padded or cut to exactly 15 characters, so "VIL" becomes "VIL" and twelve
        // blanks.
        std::snprintf(entry.output, sizeof entry.output, "%-15.15s", tokens[2]);
        return true;
    }
    if (std::strcmp(keyword, "VERBOSE") == 0) {
        conf->verbose = 1;
        return true;
    }
    return false;
}

void read_vilconvert_conf(vilconvert_conf* conf) {
    std::memset(static_cast<void*>(conf), 0, sizeof *conf);
    conf->log.to_terminal = 1;

    config_file_format format{};
    format.file_name = VILCONVERT_CONF_FILE_NAME;
    format.prefix_limit = 140;
    format.line_limit = 80;
    format.max_tokens = 9;
    read_config_file(format, handle_line, conf);
}

void vilconvert_log(const vilconvert_conf* conf, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_vprintf_with(log_line, &conf->log, format, args);
    va_end(args);
}
