// The BUFR programs' configuration.
#include "bufr/bufr_conf.h"

#include "base/config_file.h"
#include "base/text.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

namespace {

// SITE latitude and longitude are read in degrees and turned into radians with this factor before
// their range check.
constexpr double DEG_TO_RAD = 0.017453292519943278;
constexpr double PI = 3.14159265358979323846;

// True only when the text parses as an integer that lies within low to high, both ends included.
bool int_in(const char* text, long low, long high, long* value) {
    return config_parse_int(text, value) && *value >= low && *value <= high;
}

// A choice between two words: sets *field to 1 for on, 0 for off.
bool choice(int count, char* tokens[], const char* on, const char* off, uint8_t* field) {
    // A missing second token or any word other than on or off is a syntax error, and *field is
    // then left as it was.
    if (count < 2) return false;
    if (std::strcmp(tokens[1], on) == 0) {
        *field = 1;
    } else if (std::strcmp(tokens[1], off) == 0) {
        *field = 0;
    } else {
        return false;
    }
    return true;
}

// A text of exactly length characters.
bool exact_text(int count, char* tokens[], std::size_t length, char* field) {
    // The copy takes the terminator too, so field needs length + 1 bytes: gts_bulletin_id holds 4
    // for its 2 characters and gts_source 8 for its 4.
    if (count < 2 || std::strlen(tokens[1]) != length) return false;
    std::memcpy(field, tokens[1], length + 1);
    return true;
}

bool parse_site(int count, char* tokens[], bufr_conf* conf) {
    // A full site table (BUFR_CONF_SITES entries) or fewer than 8 tokens fails the line. Token 3
    // is the name, and tokens after the seventh are ignored.
    if (conf->site_count >= BUFR_CONF_SITES || count < 8) return false;
    long block = 0, station = 0, number = 0, zone = 0;
    double lat = 0, lon = 0;
    if (!int_in(tokens[1], 0, 127, &block) || !int_in(tokens[2], 0, 1023, &station) ||
        !int_in(tokens[4], 0, 30, &number) || !int_in(tokens[5], -960, 960, &zone) ||
        !config_parse_real(tokens[6], &lat) || !config_parse_real(tokens[7], &lon)) {
        return false;
    }
    // For example, a latitude of 52.5 becomes about 0.916 and passes, while a longitude of 190
    // becomes about 3.316, which is beyond PI, so the line is rejected.
    lat *= DEG_TO_RAD;
    lon *= DEG_TO_RAD;
    if (lat < -PI / 2 || lat > PI / 2 || lon < -PI || lon > PI) return false;
    // The entry is filled only once the whole line is good.
    bufr_site site{};
    site.lat = lat;
    site.lon = lon;
    site.wmo_block = static_cast<uint32_t>(block);
    site.wmo_station = static_cast<uint32_t>(station);
    site.tz_minutes = static_cast<int32_t>(zone);
    // Copying at most 16 characters into the zeroed site keeps the name terminated; a longer name
    // is cut to 16.
    std::strncpy(site.name, tokens[3], sizeof site.name - 1);
    site.site_number = static_cast<int32_t>(number);
    // site_count goes up only here, after every field has passed.
    conf->site[conf->site_count++] = site;
    return true;
}

}  // namespace

bool parse_bufr_conf_line(int count, char* tokens[], void* context) {
    auto* conf = static_cast<bufr_conf*>(context);
    // Empty lines and lines whose first token starts with # are accepted and change nothing.
    if (count < 1 || tokens[0][0] == '#') return true;
    const char* keyword = tokens[0];
    // These flag keywords take no argument, and any further tokens are ignored.
    if (std::strcmp(keyword, "APPEND_TO_LOG") == 0) {
        conf->append = 1;
        return true;
    }
    if (std::strcmp(keyword, "VERBOSE") == 0) {
        conf->verbose = 1;
        return true;
    }
    if (std::strcmp(keyword, "BUFR_LOCATION") == 0) return choice(count, tokens, "CORNERS", "CENTER", &conf->location_corners);
    if (std::strcmp(keyword, "GTS") == 0) return choice(count, tokens, "ON", "OFF", &conf->gts);
    if (std::strcmp(keyword, "SITE_SOURCE") == 0)
        return choice(count, tokens, "STATION", "CENTER", &conf->site_source_station);
    if (std::strcmp(keyword, "GTS_BULLETIN_ID") == 0) return exact_text(count, tokens, 2, conf->gts_bulletin_id);
    if (std::strcmp(keyword, "GTS_SOURCE") == 0) return exact_text(count, tokens, 4, conf->gts_source);
    if (std::strcmp(keyword, "LOG") == 0) return count >= 2 && parse_log_keyword(tokens[1], &conf->log);
    if (std::strcmp(keyword, "MIN_REFLECTIVITY") == 0) {
        return count >= 2 && config_parse_float_in(tokens[1], -100, 100, &conf->min_reflectivity);
    }
    if (std::strcmp(keyword, "SITE") == 0) return parse_site(count, tokens, conf);
    // An unknown keyword counts as a syntax error.
    return false;
}

void read_bufr_conf(bufr_conf* conf, const char* file_name) {
    // Zeroing first leaves every flag off and site_count at 0, and only the non-zero defaults are
    // then set.
    std::memset(static_cast<void*>(conf), 0, sizeof *conf);
    conf->log.to_file = 1;
    conf->min_reflectivity = -1000.0f;
    std::strcpy(conf->gts_source, "0000");
    std::strcpy(conf->gts_bulletin_id, "00");

    config_file_format format{};
    format.file_name = file_name;
    format.prefix_limit = BUFR_CONF_PREFIX_LIMIT;
    format.line_limit = BUFR_CONF_LINE_LIMIT;
    format.max_tokens = BUFR_CONF_MAX_TOKENS;
    format.syntax_error_format = "Syntax error on .conf file line %d\n";
    // Each line's tokens go to parse_bufr_conf_line with conf as its context.
    read_config_file(format, parse_bufr_conf_line, conf);
}

void bufr_conf_log(const bufr_conf* conf, const char* text) {
    log_line(&conf->log, text);
}

void bufr_conf_logf(const bufr_conf* conf, const char* format, ...) {
    // Output longer than 511 characters is cut to fit this buffer.
    char text[512];
    va_list args;
    va_start(args, format);
    c_vsnprintf(text, sizeof text, format, args);
    va_end(args);
    bufr_conf_log(conf, text);
}
