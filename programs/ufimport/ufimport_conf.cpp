/*
 * Parses ufimport's command line and fills the global uf_conf from its configuration file.
 * ReadConfig zeroes the record, gives it an identity sweep map and no device section, then feeds
 * each line to ParseConfigLine through handle_line together with the chosen device. A
 * DEVICE_NUMBER line starts a section, and the lines after it apply only to the matching device;
 * lines before any DEVICE_NUMBER line apply to all devices. DATA, SITE and TASK lines append table
 * entries up to fixed maxima, and SWEEP_SKIP rebuilds the sweep map that MapSweepNumber reads.
 */
#include "ufimport_conf.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/config_file.h"
#include "base/text.h"
#include "product/uf_records.h"
#include "product/value_coding.h"

uf_config uf_conf;

namespace {

// Copies a token into a terminated field, cut to the field's size - 1.
template <std::size_t N>
void copy_cut(char (&field)[N], const char* text) {
    // Zeroing first leaves the copy terminated and the unused bytes zero; with N = 4, "ABCDE"
    // becomes "ABC".
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(std::strlen(text), N - 1));
}

void identity_sweep_map(int16_t map[UF_SWEEP_MAX]) {
    // With no SWEEP_SKIP line, UF sweep k maps to sweep k.
    for (int k = 0; k < UF_SWEEP_MAX; ++k) map[k] = static_cast<int16_t>(k + 1);
}

constexpr int LINE_OK = 0;
constexpr int LINE_BAD = 1;

int parse_data(uf_config* conf, int n, char* tokens[]) {
    // A full table makes the line a syntax error, not a silent drop.
    if (conf->data_count >= UF_DATA_MAX) return LINE_BAD;
    // Bins are stored as 8-bit codes: a 16-bit type would describe bytes
    // that the ingest files do not hold.
    if (!uf_parse_data_mapping(n, tokens, true, &conf->data[conf->data_count])) return LINE_BAD;
    ++conf->data_count;
    return LINE_OK;
}

int parse_site(uf_config* conf, int n, char* tokens[]) {
    // Needs at least the keyword, UF name, site name and zone, with the zone from -960 to 960.
    if (n < 4 || conf->site_count >= UF_SITE_MAX) return LINE_BAD;
    long zone = 0;
    if (!config_parse_int(tokens[3], &zone) || zone < -960 || zone > 960) return LINE_BAD;
    uint8_t utc = 0;
    // An optional sixth token must be UTC or LOCAL; when it is absent, times_utc stays 0.
    if (n >= 6) {
        if (std::strcmp(tokens[5], "UTC") == 0)
            utc = 1;
        else if (std::strcmp(tokens[5], "LOCAL") != 0)
            return LINE_BAD;
    }
    // The entry is claimed only after every check has passed, so a refused line adds nothing to
    // the table.
    uf_site_entry& e = conf->sites[conf->site_count++];
    std::memset(&e, 0, sizeof e);
    copy_cut(e.uf_name, tokens[1]);
    pad_field(e.site_name, tokens[2], sizeof e.site_name);
    e.zone = static_cast<int16_t>(zone);
    if (n >= 5) copy_cut(e.zone_name, tokens[4]);
    e.times_utc = utc;
    return LINE_OK;
}

int parse_task(uf_config* conf, int n, char* tokens[]) {
    // Needs five tokens; PPI is stored as mode 1 and RHI as mode 3, and any other scan word
    // refuses the line.
    if (n < 5 || conf->task_count >= UF_TASK_MAX) return LINE_BAD;
    int16_t mode = 0;
    if (std::strcmp(tokens[2], "PPI") == 0)
        mode = 1;
    else if (std::strcmp(tokens[2], "RHI") == 0)
        mode = 3;
    else
        return LINE_BAD;
    float angle = 0;
    if (!config_parse_float(tokens[3], &angle)) return LINE_BAD;
    // Default -30 when there is no sixth token; otherwise the value times 16 must fit 16 bits and
    // the value itself must lie from -100 to 50.
    float calibration = -30.0f;
    if (n >= 6) {
        // Stored in sixteenths in a 16-bit word of the ingest headers.
        double value = 0;
        if (!config_parse_scaled(tokens[5], 16.0, INT16_MIN, INT16_MAX, &value) || value < -100 || value > 50) {
            return LINE_BAD;
        }
        calibration = static_cast<float>(value);
    }
    uf_task_entry& e = conf->tasks[conf->task_count++];
    std::memset(&e, 0, sizeof e);
    copy_cut(e.uf_name, tokens[1]);
    e.sweep_mode = mode;
    e.fixed_angle = angle;
    copy_cut(e.task_name, tokens[4]);
    e.calibration = calibration;
    return LINE_OK;
}

int parse_sweep_skip(uf_config* conf, int n, char* tokens[]) {
    // At most UF_SWEEP_MAX sweep numbers, each from 1 to UF_SWEEP_MAX; duplicates are accepted.
    if (n < 2 || n - 1 > UF_SWEEP_MAX) return LINE_BAD;
    bool skip[UF_SWEEP_MAX] = {};
    for (int i = 1; i < n; ++i) {
        long k = 0;
        if (!config_parse_int(tokens[i], &k) || k < 1 || k > UF_SWEEP_MAX) return LINE_BAD;
        skip[k - 1] = true;
    }
    int16_t next = 1;
    // The map is rebuilt from scratch, so a later SWEEP_SKIP line replaces an earlier one. With
    // SWEEP_SKIP 2 the map starts 1, 0, 2, 3, so UF sweep 3 becomes sweep 2 and sweep 2 maps to 0.
    for (int k = 0; k < UF_SWEEP_MAX; ++k) conf->sweep_map[k] = skip[k] ? 0 : next++;
    return LINE_OK;
}

struct read_context {
    uf_config* conf;
    int device;
};

bool handle_line(int token_count, char* tokens[], void* context) {
    auto* c = static_cast<read_context*>(context);
    // The device from ReadConfig decides which section's lines apply; only LINE_OK counts as
    // accepted.
    return ParseConfigLine(c->conf, token_count, tokens, c->device) == LINE_OK;
}

}  // namespace

void PrintUsage() {
    std::fputs("ufimport options:\n", stderr);
    std::fputs("  -device:#  -- Specify origin 0 device number\n", stderr);
    std::fputs("  -help      -- Print this list\n", stderr);
    std::fputs("  -if:<file> -- Specify input filename\n", stderr);
    std::fputs("  -ip:<path> -- Specify input pathname\n", stderr);
    std::fputs("  -op:<path> -- Specify output pathname\n", stderr);
    std::fputs("   (all other arguments ignored)\n", stderr);
    // The usage text always ends the program with status 1.
    std::exit(1);
}

void ParseOptions(int argc, const char* const argv[], uf_options* options) {
    std::memset(options, 0, sizeof *options);
    parse_program_options(argc, argv, &options->paths, PrintUsage);
    // An unreadable device option ends the program with status 1.
    if (parse_device_option(argc, argv, &options->device) != 0) std::exit(1);
}

void InitConfig(uf_config* conf) {
    std::memset(conf, 0, sizeof *conf);
    identity_sweep_map(conf->sweep_map);
    // -1 means no DEVICE_NUMBER line has been seen, so every line applies.
    conf->device_section = -1;
}

int ParseConfigLine(uf_config* conf, int n, char* tokens[], int device) {
    const char* key = tokens[0];
    // DEVICE_NUMBER lines are read everywhere; other lines only in their section.
    if (std::strcmp(key, "DEVICE_NUMBER") == 0) {
        long number = 0;
        if (n < 2 || !config_parse_int(tokens[1], &number) || number < INT32_MIN || number > INT32_MAX) return LINE_BAD;
        conf->device_section = static_cast<int32_t>(number);
        return LINE_OK;
    }
    // Section numbers count from 1 and devices from 0; for example, DEVICE_NUMBER 1 selects device
    // 0, and other sections' lines are skipped but still accepted.
    if (conf->device_section != -1 && static_cast<long>(conf->device_section) - 1 != device) return LINE_OK;

    if (std::strcmp(key, "ALLOW_MIXED_BIN_SPACING") == 0) {
        conf->allow_mixed_bin_spacing = 1;
    } else if (std::strcmp(key, "APPEND_TO_LOG") == 0) {
        conf->append_to_log = 1;
    } else if (std::strcmp(key, "DATA") == 0) {
        return parse_data(conf, n, tokens);
    } else if (std::strcmp(key, "FIXED_ANGLE_CHANGE") == 0) {
        float value = 0;
        // The tolerance must be a number of at least 0.
        if (n < 2 || !config_parse_float(tokens[1], &value) || value < 0) return LINE_BAD;
        conf->fixed_angle_tolerance = value;
    } else if (std::strcmp(key, "LOG") == 0) {
        if (n < 2 || !parse_log_keyword(tokens[1], &conf->log)) return LINE_BAD;
    } else if (std::strcmp(key, "RAY_REQUIRES") == 0) {
        if (n < 2) return LINE_BAD;
        // The field name is cut to the field's size minus one.
        copy_cut(conf->required_field, tokens[1]);
    } else if (std::strcmp(key, "SITE") == 0) {
        return parse_site(conf, n, tokens);
    } else if (std::strcmp(key, "SWEEP_SKIP") == 0) {
        return parse_sweep_skip(conf, n, tokens);
    } else if (std::strcmp(key, "TASK") == 0) {
        return parse_task(conf, n, tokens);
    } else if (std::strcmp(key, "VERBOSE") == 0) {
        conf->verbose = 1;
    } else if (std::strcmp(key, "VERBOSE2") == 0) {
        conf->verbose2 = 1;
    } else if (std::strcmp(key, "WAVE_LENGTH_OVERRIDE") == 0) {
        // The wavelength is kept in hundredths of a centimetre in 32 bits.
        double value = 0;
        // The wavelength must be positive, and its value times 100 must fit in 32 bits.
        if (n < 2 || !config_parse_scaled(tokens[1], 100.0, INT32_MIN, INT32_MAX, &value) || !(value > 0)) {
            return LINE_BAD;
        }
        conf->wavelength_override = static_cast<float>(value);
    } else {
        return LINE_BAD;
    }
    return LINE_OK;
}

void ReadConfig(uf_config* conf, int device) {
    InitConfig(conf);
    config_file_format format{};
    format.file_name = UF_CONF_FILE_NAME;
    format.prefix_limit = UF_CONF_PREFIX_LIMIT;
    format.line_limit = UF_CONF_LINE_LIMIT;
    format.max_tokens = UF_CONF_MAX_TOKENS;
    format.report_unopened = true;  // the log is off unless the file turns it on
    read_context context{conf, device};
    read_config_file(format, handle_line, &context);
}

int MapSweepNumber(const uf_config& conf, int uf_sweep) {
    // Sweep numbers outside 1..UF_SWEEP_MAX give 0, the same value as a skipped sweep; after
    // SWEEP_SKIP 2, sweep 2 gives 0 and sweep 3 gives 2.
    if (uf_sweep < 1 || uf_sweep > UF_SWEEP_MAX) return 0;
    return conf.sweep_map[uf_sweep - 1];
}
