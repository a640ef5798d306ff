/*
 * Builds rainbowimport's option record and configuration. ReadConfig resets the record through
 * InitConfig, then read_config_file passes each line via handle_line to ParseConfigLine, which
 * dispatches on the keyword. SITE and TASK lines append to fixed tables through parse_site and
 * parse_task, and a TASK line's type list goes through ParseTaskTypes. ParseOptions fills the
 * option record and ends the program on a bad device number or a usage request.
 */
#include "rainbow_conf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/config_file.h"
#include "base/text.h"

rainbow_config rainbow_conf;

namespace {

// These are the codes ParseConfigLine and its helpers return; handle_line turns LINE_OK into true
// for the file reader.
constexpr int LINE_OK = 0;
constexpr int LINE_BAD = 1;

// A token into a terminated field, cut to the field's size - 1.
void copy_cut(char* field, std::size_t size, const char* text) {
    // Zero-filling the whole field keeps it terminated: with size 8 and an 8-character token, only
    // 7 bytes are copied and byte 7 stays NUL.
    std::memset(field, 0, size);
    const std::size_t n = std::strlen(text);
    std::memcpy(field, text, n < size - 1 ? n : size - 1);
}

// "LOCAL" gives 0, "UTC" 1, anything else -1.
int local_or_utc(const char* text) {
    if (std::strcmp(text, "UTC") == 0) return 1;
    if (std::strcmp(text, "LOCAL") == 0) return 0;
    return -1;
}

int parse_site(rainbow_config* conf, int n, char* tokens[]) {
    // Checked before anything is parsed, so a line past the twentieth site, or one with fewer than
    // eight tokens, leaves the table as it was.
    if (n < 8 || conf->site_count >= RAINBOW_SITE_MAX) return LINE_BAD;
    long zone = 0;
    if (!config_parse_int(tokens[3], &zone) || zone < -960 || zone > 960) return LINE_BAD;
    const int store_utc = local_or_utc(tokens[5]);
    const int file_utc = local_or_utc(tokens[6]);
    if (store_utc < 0 || file_utc < 0) return LINE_BAD;
    float altitude = 0;
    if (!config_parse_float(tokens[7], &altitude)) return LINE_BAD;
    // The count rises only after every token has parsed, so a rejected line never leaves a
    // half-filled entry.
    rainbow_site_entry& e = conf->sites[conf->site_count++];
    std::memset(&e, 0, sizeof e);
    copy_cut(e.radar_id, sizeof e.radar_id, tokens[1]);
    pad_field(e.site_name, tokens[2], sizeof e.site_name);
    e.zone = static_cast<int16_t>(zone);
    copy_cut(e.zone_name, sizeof e.zone_name, tokens[4]);
    e.store_utc = static_cast<uint8_t>(store_utc);
    e.file_times_utc = static_cast<uint8_t>(file_utc);
    e.altitude = altitude;
    return LINE_OK;
}

int parse_task(rainbow_config* conf, int n, char* tokens[]) {
    if (n < 7 || conf->task_count >= RAINBOW_TASK_MAX) return LINE_BAD;
    // Built in a local and copied into the table at the end, so a bad scan type, angle, type list
    // or calibration leaves the table untouched.
    rainbow_task_entry e{};
    if (std::strcmp(tokens[2], "PPI") == 0)
        e.scan_code = 100;
    else if (std::strcmp(tokens[2], "RHI") == 0)
        e.scan_code = 101;
    else
        return LINE_BAD;
    if (!config_parse_real(tokens[3], &e.fixed_angle)) return LINE_BAD;
    if (ParseTaskTypes(tokens[4], &e) != 0) return LINE_BAD;
    if (!config_parse_float(tokens[6], &e.calibration) || e.calibration < -100 || e.calibration > 50) return LINE_BAD;
    copy_cut(e.radar_id, sizeof e.radar_id, tokens[1]);
    copy_cut(e.task_name, sizeof e.task_name, tokens[5]);
    conf->tasks[conf->task_count++] = e;
    return LINE_OK;
}

bool handle_line(int token_count, char* tokens[], void* context) {
    return ParseConfigLine(static_cast<rainbow_config*>(context), token_count, tokens) == LINE_OK;
}

}  // namespace

void PrintUsage() {
    std::fputs("rainbowimport options:\n", stderr);
    std::fputs("  -help      -- Print this list\n", stderr);
    std::fputs("  -device:#  -- Device number\n", stderr);
    std::fputs("  -if:<file> -- Specify input filename\n", stderr);
    std::fputs("  -ip:<path> -- Specify input pathname\n", stderr);
    std::fputs("  -op:<path> -- Specify output pathname\n", stderr);
    std::fputs("  -rerun     -- Rerun to write out saved state\n", stderr);
    std::fputs("   (all other arguments ignored)\n", stderr);
    std::exit(1);
}

void ParseOptions(int argc, const char* const argv[], rainbow_options* options) {
    std::memset(options, 0, sizeof *options);
    // parse_program_options is given PrintUsage to call for a usage request, which exits with
    // status 1.
    parse_program_options(argc, argv, &options->paths, PrintUsage);
    if (parse_device_option(argc, argv, &options->device) != 0) std::exit(1);
    // Only six characters are compared, so any argument beginning "-rerun", such as "-rerunx",
    // sets the switch.
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && std::strncmp(argv[i], "-rerun", 6) == 0) options->rerun = 1;
}

void InitConfig(rainbow_config* conf) {
    std::memset(conf, 0, sizeof *conf);
    conf->pulse_widths[0] = 0.5f;
    conf->pulse_widths[1] = 2.0f;
}

int ParseTaskTypes(const char* list, rainbow_task_entry* task) {
    uint8_t any = 0, z = 0, v = 0, w = 0, d = 0;
    const char* item = list;
    // An empty list is rejected. A '*' sets any_type and ends parsing, so "Z,*" gives want_z and
    // any_type, and anything after the star is never read.
    if (*item == '\0') return LINE_BAD;
    for (;;) {
        const char c = *item;
        if (c == '*') {
            any = 1;
            break;  // the list ends there
        }
        // Only the first character of each comma-separated item is examined: "ZDR,V" sets want_z
        // and want_v, because everything after Z up to the comma is skipped.
        if (c == 'Z')
            z = 1;
        else if (c == 'V')
            v = 1;
        else if (c == 'W')
            w = 1;
        else if (c == 'D')
            d = 1;
        else
            return LINE_BAD;
        const char* comma = std::strchr(item, ',');
        if (comma == nullptr) break;
        item = comma + 1;
    }
    // Flags are written only after the whole list is accepted, so a bad letter leaves the entry's
    // flags unchanged.
    task->any_type = any;
    task->want_z = z;
    task->want_v = v;
    task->want_w = w;
    task->want_d = d;
    return LINE_OK;
}

int ParseConfigLine(rainbow_config* conf, int n, char* tokens[]) {
    const char* key = tokens[0];
    if (std::strcmp(key, "APPEND_TO_LOG") == 0) {
        conf->append_to_log = 1;
    } else if (std::strcmp(key, "F4_ORDER") == 0) {
        if (n < 2) return LINE_BAD;
        if (std::strcmp(tokens[1], "LATITUDE_FIRST") == 0)
            conf->latitude_first = 1;
        else if (std::strcmp(tokens[1], "LONGITUDE_FIRST") == 0)
            conf->latitude_first = 0;
        else
            return LINE_BAD;
    } else if (std::strcmp(key, "LOG") == 0) {
        if (n < 2 || !parse_log_keyword(tokens[1], &conf->log)) return LINE_BAD;
    } else if (std::strcmp(key, "NO_ZDR_SUPPORT") == 0) {
        conf->no_zdr_support = 1;
    } else if (std::strcmp(key, "PULSEWIDTHS") == 0) {
        float narrow = 0, wide = 0;
        // Both widths are parsed before either is stored, so a bad second value keeps the previous
        // pair.
        if (n < 3 || !config_parse_float(tokens[1], &narrow) || !config_parse_float(tokens[2], &wide)) return LINE_BAD;
        conf->pulse_widths[0] = narrow;
        conf->pulse_widths[1] = wide;
    } else if (std::strcmp(key, "SITE") == 0) {
        return parse_site(conf, n, tokens);
    } else if (std::strcmp(key, "TASK") == 0) {
        return parse_task(conf, n, tokens);
    } else if (std::strcmp(key, "VERBOSE") == 0) {
        conf->verbose = 1;
    } else {
        return LINE_BAD;
    }
    return LINE_OK;
}

void ReadConfig(rainbow_config* conf) {
    InitConfig(conf);
    config_file_format format{};
    format.file_name = RAINBOW_CONF_FILE_NAME;
    format.prefix_limit = RAINBOW_CONF_PREFIX_LIMIT;
    format.line_limit = RAINBOW_CONF_LINE_LIMIT;
    format.max_tokens = RAINBOW_CONF_MAX_TOKENS;
    format.report_unopened = true;  // the log is off unless the file turns it on
    read_config_file(format, handle_line, conf);
}
