/*
 * Turns a text list of gauges read from standard input into a GAGE product written to standard
 * output. gageimport_run builds the header from the configuration, then hands each input line to
 * parse_gauge_line, which gathers the line's commands into a gauge_line; finish_gauge checks it
 * and append_gauge adds it to a growing gauge_list. SPAN and TIME change the shared header, so a
 * SPAN alters the RFALL conversion of later commands and later lines only. After the input ends,
 * the count and size go into the header, and header and records are written together.
 * set_gauge_list_realloc swaps the allocator used to grow the list.
 */
#include "gauge_list.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/config_file.h"
#include "base/files.h"
#include "base/text.h"
#include "base/ymds.h"
#include "product/data_types.h"
#include "product/product_type_codes.h"
#include "product/value_coding.h"
#include "product/angles.h"

namespace {

// One hour, until a SPAN command replaces it.
inline constexpr int32_t DEFAULT_SPAN_SECONDS = 3600;
// First allocation size; later growth doubles it.
inline constexpr int32_t INITIAL_CAPACITY = 64;

gauge_list_realloc list_realloc = std::realloc;

// The gauge being read from one line.
struct gauge_line {
    bool is_gauge = false;  // CODE, LONLAT, RFALL, RRATE or Z/R seen
    bool has_name = false;
    bool has_position = false;
    bool has_rain = false;
    bool has_zr = false;
    // Already converted to mm/h whether given by RFALL or RRATE; the last one on the line wins.
    double rain_rate = 0.0;  // mm/h
    gauge_record record{};
};

// The next token as a number within [low, high].
bool next_number(char* line, int32_t* position, double low, double high, double* value) {
    const char* token = next_token(line, position);
    // False on a missing token, a token that is not a number, or a value outside the inclusive
    // bounds.
    return token != nullptr && config_parse_real(token, value) && *value >= low && *value <= high;
}

// TIME yyyymmddhhmm into both header times.
bool parse_time_command(const char* token, product_header* header) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    // Fewer than five converted fields refuse the token; each field is read with its fixed width.
    if (token == nullptr || std::sscanf(token, "%4d%2d%2d%2d%2d", &year, &month, &day, &hour, &minute) < 5) {
        return false;
    }
    // A day of 31 passes in every month, and the time of day may reach
    // 86401 s; a negative hour or minute would wrap the unsigned seconds.
    if (year < 1950 || year > 3000 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || minute < 0 ||
        hour > 86401 / 3600 || hour * 3600 + minute * 60 > 86401) {
        return false;
    }
    ymds_time time{};
    // Seconds since midnight, never negative after the checks above.
    time.isec = static_cast<uint32_t>(hour * 3600 + minute * 60);
    time.imills = 0;
    time.iyear = static_cast<uint16_t>(year);
    time.imon = static_cast<uint16_t>(month);
    time.iday = static_cast<uint16_t>(day);
    header->config.data_time = time;
    header->config.product_time = time;
    return true;
}

// The fixed 16-byte names compared as two words each.
bool same_name(const char* a, const char* b) {
    uint64_t wa[2];
    uint64_t wb[2];
    // Copying out avoids misaligned loads; all 16 bytes are compared, so this depends on names
    // being zero-filled after the terminator, as CODE does.
    std::memcpy(wa, a, sizeof wa);
    std::memcpy(wb, b, sizeof wb);
    return wa[0] == wb[0] && wa[1] == wb[1];
}

int append_gauge(gauge_list* list, const gauge_record& record, const gageimport_conf* conf) {
    // The limit is checked before growing, so a full product refuses the gauge without allocating.
    if (list->count >= GAUGE_COUNT_LIMIT) {
        gageimport_log(conf, "Too many gages: '%s' would be gage %d, a GAGE product holds at most %d\n", record.name,
                       list->count + 1, GAUGE_COUNT_LIMIT);
        return GAUGE_LINE_NO_ROOM;
    }
    if (list->count == list->capacity) {
        // 64, 128, 256 and so on, cut at GAUGE_COUNT_LIMIT.
        int32_t capacity = list->capacity == 0 ? INITIAL_CAPACITY : list->capacity * 2;
        if (capacity > GAUGE_COUNT_LIMIT) capacity = GAUGE_COUNT_LIMIT;
        void* grown = list_realloc(list->records, static_cast<std::size_t>(capacity) * sizeof(gauge_record));
        // A failed realloc leaves the old block and count in place, so the list stays usable and
        // is freed by the caller.
        if (grown == nullptr) {
            gageimport_log(conf, "Out of memory for gage '%s', no GAGE product made\n", record.name);
            return GAUGE_LINE_NO_ROOM;
        }
        list->records = static_cast<gauge_record*>(grown);
        list->capacity = capacity;
    }
    list->records[list->count++] = record;
    return GAUGE_LINE_ACCEPTED;
}

// The checks at the end of a gauge line, then the gauge into the list.
int finish_gauge(gauge_line& gauge, product_header* header, gauge_list* list, const gageimport_conf* conf) {
    gauge_record& record = gauge.record;
    if (!gauge.has_name) {
        gageimport_log(conf, "Gage line missing the CODE command\n");
        return GAUGE_LINE_BAD;
    }
    if (!gauge.has_position) {
        gageimport_log(conf, "Gage line missing the LONLAT command\n");
        return GAUGE_LINE_BAD;
    }
    int32_t& header_flags = header->config.specific.gage.gauge_flags;
    if (gauge.has_rain) {
        // Any gauge with rain clears the header's no-rain flag set at initialisation.
        header_flags &= ~GAUGE_HEADER_NO_RAIN;
        value_calib calib{};
        calib_from_header(&calib, &header->end, 0);
        // The rate is encoded with the calibration of the header being built.
        record.rain_code = value_to_code(static_cast<float>(gauge.rain_rate), DT_R, &calib);
    } else {
        record.rain_code = GAUGE_CODE_NONE;
        record.flags |= GAUGE_FLAG_NO_RAIN;
        // A gauge without rain is still accepted if it has Z/R values; with neither the line is
        // bad.
        if (!gauge.has_zr) {
            gageimport_log(conf, "Gage line missing RAIN or Z/R commands\n");
            return GAUGE_LINE_BAD;
        }
    }
    if (gauge.has_zr) {
        header_flags |= GAUGE_HEADER_ZR;
        record.flags |= GAUGE_FLAG_ZR;
    }
    // Names already in the list are compared in full, so a repeated CODE refuses the whole line.
    for (int32_t i = 0; i < list->count; ++i) {
        if (same_name(list->records[i].name, record.name)) {
            gageimport_log(conf, "Duplicate gage name '%s'\n", record.name);
            return GAUGE_LINE_BAD;
        }
    }
    for (int32_t i = 0; i < conf->skip_count; ++i) {
        // Matching gauges are kept but marked, so later steps can leave them out.
        if (std::strcmp(conf->skip[i], record.name) == 0) record.flags |= GAUGE_FLAG_SKIP;
    }
    return append_gauge(list, record, conf);
}

bool write_product(const product_header& header, const gauge_list& list) {
    // The header is written first, then the records in list order; the flush result decides
    // success.
    if (!write_whole(STDOUT_FILENO, &header, sizeof header)) return false;
    if (list.count > 0 &&
        !write_whole(STDOUT_FILENO, list.records, static_cast<std::size_t>(list.count) * sizeof(gauge_record))) {
        return false;
    }
    return std::fflush(stdout) == 0;
}

}  // namespace

// Passing null restores std::realloc.
void set_gauge_list_realloc(gauge_list_realloc grow) { list_realloc = grow != nullptr ? grow : std::realloc; }

void init_gauge_product_header(product_header* header, const gageimport_conf* conf, int32_t device) {
    const char* name = conf->default_pname;
    // No break: when several entries share a number the last one wins.
    for (int32_t i = 0; i < conf->device_count; ++i) {
        if (conf->devices[i].number == device) name = conf->devices[i].name;
    }
    init_product_header(header, nullptr, conf->site_name, conf->site_name, name);

    const gauge_geometry& g = conf->geometry;
    product_configuration& config = header->config;
    config.product_type = PT_GAGE;
    config.pixel_size_x = g.x_cell_cm;
    config.pixel_size_y = g.y_cell_cm;
    config.pixel_size_z = 0;
    config.size_x = g.x_size;
    config.size_y = g.y_size;
    config.size_z = 1;
    config.radar_x = g.radar_x;
    config.radar_y = g.radar_y;
    config.radar_z = 0;
    config.data_type = DT_R;
    config.projection_type = g.projection;
    config.specific.gage.span_seconds = DEFAULT_SPAN_SECONDS;
    // Starts as having no rain; the first gauge with rain clears it.
    config.specific.gage.gauge_flags = GAUGE_HEADER_NO_RAIN;
    header->end.latitude = g.radar_lat;
    header->end.longitude = g.radar_lon;
    header->end.projection_latitude = g.ref_lat;
    header->end.projection_longitude = g.ref_lon;
}

int parse_gauge_line(char* line, product_header* header, gauge_list* list, const gageimport_conf* conf) {
    int32_t position = 0;
    char* token = next_token(line, &position);
    // A blank or comment line is accepted with no change.
    if (token == nullptr || token[0] == '#') return GAUGE_LINE_ACCEPTED;

    gauge_line gauge;
    gauge_record& record = gauge.record;
    for (; token != nullptr; token = next_token(line, &position)) {
        double a = 0.0;
        double b = 0.0;
        if (std::strcmp(token, "CODE") == 0) {
            const char* name = next_token(line, &position);
            if (name == nullptr) return GAUGE_LINE_BAD;
            std::memset(record.name, 0, sizeof record.name);
            // Truncated to 15 characters, zero-filled, which same_name relies on.
            std::strncpy(record.name, name, sizeof record.name - 1);
            gauge.is_gauge = gauge.has_name = true;
        } else if (std::strcmp(token, "LONLAT") == 0) {
            if (!next_number(line, &position, -180.0, 180.0, &a) || !next_number(line, &position, -90.0, 90.0, &b)) {
                return GAUGE_LINE_BAD;
            }
            record.longitude = static_cast<int32_t>(deg_to_bin4(a));
            record.latitude = static_cast<int32_t>(deg_to_bin4(b));
            gauge.is_gauge = gauge.has_position = true;
        } else if (std::strcmp(token, "RFALL") == 0) {
            if (!next_number(line, &position, 0.0, HUGE_VAL, &a)) return GAUGE_LINE_BAD;
            // The amount over the current span becomes a rate: 3 mm over a span of 1800 s gives 3
            // / 0.5 = 6 mm/h.
            gauge.rain_rate = a / (header->config.specific.gage.span_seconds / 3600.0);
            gauge.is_gauge = gauge.has_rain = true;
        } else if (std::strcmp(token, "RRATE") == 0) {
            if (!next_number(line, &position, 0.0, HUGE_VAL, &a)) return GAUGE_LINE_BAD;
            gauge.rain_rate = a;
            gauge.is_gauge = gauge.has_rain = true;
        } else if (std::strcmp(token, "QUAL") == 0) {
            if (!next_number(line, &position, 0.0, 10.0, &a)) return GAUGE_LINE_BAD;
            // Rounded to the nearest whole step in 0 to 10; QUAL alone does not make the line a
            // gauge.
            record.quality = static_cast<uint8_t>(std::floor(a + 0.5));
        } else if (std::strcmp(token, "REM") == 0) {
            // The remark is one token, skipped.
            if (next_token(line, &position) == nullptr) return GAUGE_LINE_BAD;
        } else if (std::strcmp(token, "SPAN") == 0) {
            if (!next_number(line, &position, 1.0, 1440.0, &a)) return GAUGE_LINE_BAD;
            // Minutes to seconds, 1 to 1440 minutes.
            header->config.specific.gage.span_seconds = static_cast<int32_t>(std::floor(a * 60.0 + 0.5));
        } else if (std::strcmp(token, "TIME") == 0) {
            if (!parse_time_command(next_token(line, &position), header)) return GAUGE_LINE_BAD;
        } else if (std::strcmp(token, "Z/R") == 0) {
            if (!next_number(line, &position, 0.0, 10000.0, &a) || !next_number(line, &position, 0.0, 10.0, &b)) {
                return GAUGE_LINE_BAD;
            }
            // a x 10 must fit the record's int16; a larger a would wrap.
            const double a10 = std::floor(a * 10.0 + 0.5);
            if (a10 > INT16_MAX) return GAUGE_LINE_BAD;
            record.zr_a = static_cast<int16_t>(a10);
            // b at most 10 gives at most 10000, which fits int16.
            record.zr_b = static_cast<int16_t>(std::floor(b * 1000.0 + 0.5));
            gauge.is_gauge = gauge.has_zr = true;
        }
        // Any other word is skipped.
    }
    // A line with only TIME, SPAN, QUAL or REM adds no gauge, but its header changes are kept.
    if (!gauge.is_gauge) return GAUGE_LINE_ACCEPTED;
    return finish_gauge(gauge, header, list, conf);
}

int gageimport_run(const gageimport_conf* conf, int32_t device) {
    if (conf->verbose) gageimport_log(conf, "Verbose Logging On.\n");
    product_header header;
    init_gauge_product_header(&header, conf, device);

    gauge_list list{};
    char line[GAUGE_LINE_LIMIT + 1];
    int line_number = 0;
    int status = 0;
    // Reading stops at the first line that is bad or finds no room.
    while (status == 0 && std::fgets(line, sizeof line, stdin) != nullptr) {
        ++line_number;
        if (conf->verbose) gageimport_log(conf, "Line %d: %s", line_number, line);
        const int result = parse_gauge_line(line, &header, &list, conf);
        // Only a bad line gets this message; a line without room has already been logged by
        // append_gauge.
        if (result == GAUGE_LINE_BAD) gageimport_log(conf, "Syntax error on ASCII file line %d\n", line_number);
        if (result != GAUGE_LINE_ACCEPTED) status = 1;
    }
    if (status == 0 && std::ferror(stdin)) {
        gageimport_log(conf, "Error reading the gage list: %s\n", std::strerror(errno));
        status = 1;
    }
    // A parsed TIME never sets a year below 1950, so year 0 is treated as no TIME command.
    if (status == 0 && header.config.data_time.iyear == 0) {
        gageimport_log(conf, "Error: ASCII file did not contain a TIME command\n");
        status = 1;
    }
    if (status == 0) {
        header.end.gauge_count = static_cast<int16_t>(list.count);
        // Product size is the header plus one record per gauge.
        header.header.size = PRODUCT_HEADER_SIZE + GAUGE_RECORD_SIZE * list.count;
        if (!write_product(header, list)) {
            gageimport_log(conf, "Can not write the GAGE product: %s\n", std::strerror(errno));
            status = 1;
        }
    }
    if (status == 0) {
        char time_text[YMDS_TEXT_SIZE];
        gageimport_log(conf, "GAGE product made, name:'%s', %s, %d gages\n",
                       unpad_field(header.config.product_name, PRODUCT_NAME_LENGTH),
                       ymds_to_text(&header.config.data_time, time_text), list.count);
    }
    // Freed on every path; records is null when no gauge was ever added.
    std::free(list.records);
    return status;
}
