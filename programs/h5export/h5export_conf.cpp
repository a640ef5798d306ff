// h5export's configuration file (see h5export_conf.h).
#include "h5export_conf.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/config_file.h"
#include "base/logline.h"
#include "base/status.h"
#include "base/text.h"

namespace {

// Copies a text token into its field, cut to the field's size - 1.
template <std::size_t N>
void copy_cut(char (&field)[N], const char* text) {
    // At most N - 1 characters are kept, so a 20-character token in a 16-byte field keeps its
    // first 15, and the last byte is always a terminator.
    const std::size_t length = std::min(std::strlen(text), N - 1);
    std::memcpy(field, text, length);
    // Zeroing the whole tail rather than one byte leaves no bytes of an earlier value behind the
    // text.
    std::memset(field + length, 0, N - length);
}

// Grows a list by one entry and returns it, zero-filled; no memory ends the
// program, as nothing could be configured.
template <typename T>
T* append_entry(T** list, int32_t count) {
    // The block is sized for count + 1 entries; at count 0 the list is null and realloc then
    // allocates, so a first entry needs no separate path.
    void* grown = std::realloc(*list, sizeof(T) * (static_cast<std::size_t>(count) + 1));
    if (grown == nullptr) {
        report_status(status_from_errno_text(ENOMEM, 1, "read_conf_file()"));
        std::exit(1);
    }
    *list = static_cast<T*>(grown);
    T* entry = *list + count;
    std::memset(static_cast<void*>(entry), 0, sizeof(T));
    return entry;
}

// "DEFAULT" sub-keyword values.
bool parse_default(int count, char* tokens[], h5export_conf* conf) {
    // Every DEFAULT form needs the sub-keyword and at least one value, so tokens[2] below always
    // exists.
    if (count < 3) return false;
    const char* what = tokens[1];
    double value = 0.0;
    if (std::strcmp(what, "ANGLES") == 0) {
        const int n = count - 2;
        // Too many values refuse the line; values are parsed into a local array first, so a bad
        // value midway leaves the stored angles and their count unchanged.
        if (n > H5_DEFAULT_ANGLES_MAX) return false;
        float angles[H5_DEFAULT_ANGLES_MAX];
        for (int i = 0; i < n; ++i) {
            if (!config_parse_real(tokens[2 + i], &value)) return false;
            angles[i] = static_cast<float>(value);
        }
        std::memcpy(conf->default_angles, angles, sizeof(float) * static_cast<std::size_t>(n));
        conf->default_angle_count = n;
        return true;
    }
    if (std::strcmp(what, "PRF") == 0) {
        // Kept in whole hertz in 32 bits.
        if (!config_parse_scaled(tokens[2], 1.0, INT32_MIN, INT32_MAX, &value)) return false;
        // Rounds half up: 499.5 gives 500, and -2.5 gives floor(-2.0) = -2.
        conf->default_prf = static_cast<int32_t>(std::floor(value + 0.5));
        return true;
    }
    // The remaining sub-keywords share one real value; an unknown sub-keyword is refused only
    // after that value parses, and tokens after the third are ignored.
    if (!config_parse_real(tokens[2], &value)) return false;
    if (std::strcmp(what, "BEAMWIDTH") == 0) {
        conf->default_beamwidth = static_cast<float>(value);
    } else if (std::strcmp(what, "PULSEWIDTH") == 0) {
        // The negated range also refuses any value that compares false, such as NaN.
        if (!(value >= 0.1 && value <= 100.0)) return false;
        conf->default_pulsewidth = static_cast<float>(value);
    } else if (std::strcmp(what, "WAVELENGTH") == 0) {
        conf->default_wavelength = static_cast<float>(value);
    } else {
        return false;
    }
    return true;
}

// SITE wmo system site-name site-number place node zone-minutes zone-text
//      LOCAL|UTC value
bool parse_site(int count, char* tokens[], h5export_conf* conf) {
    // Ten fields after the keyword are required; tokens after the eleventh are ignored.
    if (count < 11) return false;
    // The entry is built locally and appended only after every field parses, so a refused line
    // adds nothing to the list.
    h5_site_entry site{};
    long number = 0;
    double value = 0.0;
    if (!config_parse_int_in(tokens[1], 0, 99999, &number)) return false;
    site.wmo = static_cast<int32_t>(number);
    copy_cut(site.system, tokens[2]);
    copy_cut(site.site_name, tokens[3]);
    if (!config_parse_int_in(tokens[4], 0, 30, &number)) return false;
    site.site_number = static_cast<int32_t>(number);
    copy_cut(site.place, tokens[5]);
    copy_cut(site.node, tokens[6]);
    if (!config_parse_int_in(tokens[7], -960, 960, &number)) return false;
    site.zone_minutes = static_cast<int16_t>(number);
    copy_cut(site.zone_text, tokens[8]);
    // The match is exact and case-sensitive, so "utc" refuses the line.
    if (std::strcmp(tokens[9], "UTC") == 0) {
        site.utc = 1;
    } else if (std::strcmp(tokens[9], "LOCAL") == 0) {
        site.utc = 0;
    } else {
        return false;
    }
    if (!config_parse_real(tokens[10], &value)) return false;
    site.site_value = static_cast<float>(value);

    *append_entry(&conf->sites, conf->site_count) = site;
    ++conf->site_count;
    return true;
}

// TASK object place elevation doppler product quantity xsize xscale projdef
//      text1 text2 area
bool parse_task(int count, char* tokens[], h5export_conf* conf) {
    // Twelve fields after the keyword are required; as with SITE, nothing is appended unless every
    // field parses.
    if (count < 13) return false;
    h5_task_entry task{};
    long number = 0;
    double value = 0.0;
    copy_cut(task.object, tokens[1]);
    copy_cut(task.place, tokens[2]);
    if (std::strcmp(tokens[3], "*") == 0) {
        task.any_elevation = 1;
    } else if (config_parse_real(tokens[3], &value)) {
        task.elevation = static_cast<float>(value);
    } else {
        return false;
    }
    if (std::strcmp(tokens[4], "*") == 0) {
        task.any_doppler = 1;
    } else {
        // Any other token, such as "N" or "0", means non-Doppler rather than an error.
        task.doppler = (tokens[4][0] == 'D' || tokens[4][0] == 'd') ? 1 : 0;
    }
    copy_cut(task.product, tokens[5]);
    copy_cut(task.quantity, tokens[6]);
    // A "*" sets the flag and leaves xsize at 0.
    if (std::strcmp(tokens[7], "*") == 0) {
        task.any_xsize = 1;
    } else if (config_parse_int_in(tokens[7], std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                            &number)) {
        task.xsize = static_cast<int32_t>(number);
    } else {
        return false;
    }
    if (std::strcmp(tokens[8], "*") == 0) {
        task.any_xscale = 1.0f;
    } else if (config_parse_real(tokens[8], &value)) {
        task.xscale = static_cast<float>(value);
    } else {
        return false;
    }
    copy_cut(task.projdef, tokens[9]);
    copy_cut(task.task_text1, tokens[10]);
    copy_cut(task.task_text2, tokens[11]);
    copy_cut(task.area, tokens[12]);

    *append_entry(&conf->tasks, conf->task_count) = task;
    ++conf->task_count;
    return true;
}

// Called for each tokenized line with the record as context; true means the line was taken, and an
// unknown keyword gives false. Keywords compare exactly and case-sensitively.
bool handle_line(int count, char* tokens[], void* context) {
    auto* conf = static_cast<h5export_conf*>(context);
    const char* keyword = tokens[0];
    if (std::strcmp(keyword, "APPEND_TO_LOG") == 0) {
        conf->append_to_log = 1;
        return true;
    }
    if (std::strcmp(keyword, "LOG") == 0) {
        // The count check comes first so that tokens[1] is read only when present.
        return count >= 2 && parse_log_keyword(tokens[1], &conf->log);
    }
    if (std::strcmp(keyword, "VERBOSE") == 0) {
        conf->verbose = 1;
        return true;
    }
    // VERBOSE2 also sets verbose, so code that tests only verbose sees it too.
    if (std::strcmp(keyword, "VERBOSE2") == 0) {
        conf->verbose = 1;
        conf->verbose2 = 1;
        return true;
    }
    if (std::strcmp(keyword, "DEFAULT") == 0) return parse_default(count, tokens, conf);
    if (std::strcmp(keyword, "DOPPLER_TIME_OFFSET") == 0) {
        long number = 0;
        // A missing value or one outside -3600 to 3600 refuses the line and keeps the earlier
        // offset.
        if (count < 2 || !config_parse_int_in(tokens[1], -3600, 3600, &number)) return false;
        conf->doppler_time_offset = static_cast<int32_t>(number);
        return true;
    }
    if (std::strcmp(keyword, "SITE") == 0) return parse_site(count, tokens, conf);
    if (std::strcmp(keyword, "TASK") == 0) return parse_task(count, tokens, conf);
    return false;
}

}  // namespace

namespace {

config_file_format conf_format() {
    config_file_format format{};
    format.file_name = H5_CONF_FILE_NAME;
    format.prefix_limit = H5_CONF_PREFIX_LIMIT;
    format.line_limit = H5_CONF_LINE_LIMIT;
    format.max_tokens = H5_CONF_MAX_TOKENS;
    format.syntax_error_format = "Syntax error on .conf file line %d\n";
    return format;
}

// release_conf frees the lists of an earlier read and zeroes every field, so the values below are
// the only non-zero defaults and a second read starts with empty lists instead of appending to old
// ones.
void set_conf_defaults(h5export_conf* conf) {
    release_conf(conf);
    conf->log.to_file = 1;
    conf->default_wavelength = 5.0f;
    conf->default_pulsewidth = 1.0f;
    conf->default_beamwidth = 1.0f;
    conf->default_prf = 500;
}

}  // namespace

void read_conf_file(h5export_conf* conf) {
    // Defaults come first so that lines can override them; a later DEFAULT line of the same kind
    // overrides an earlier one.
    set_conf_defaults(conf);
    read_config_file(conf_format(), handle_line, conf);
}

void read_conf_stream(h5export_conf* conf, FILE* file) {
    set_conf_defaults(conf);
    read_config_stream(file, conf_format(), handle_line, conf);
}

void release_conf(h5export_conf* conf) {
    std::free(conf->sites);
    std::free(conf->tasks);
    // After the frees the zeroing leaves null lists and zero counts, so a further release or read
    // does not free the same blocks again.
    std::memset(static_cast<void*>(conf), 0, sizeof *conf);
}

void log_vprintf(const h5export_conf* conf, const char* format, va_list args) {
    char text[512];
    c_vsnprintf(text, sizeof text, format, args);
    // A null conf passes a null target, which the header gives as standard error.
    log_line_timestamped(conf != nullptr ? &conf->log : nullptr, text);
}

void log_printf(const h5export_conf* conf, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // log_vprintf consumes args; va_end follows here, where va_start was called.
    log_vprintf(conf, format, args);
    va_end(args);
}
