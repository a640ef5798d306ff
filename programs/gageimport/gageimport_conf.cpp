/*
 * Reads gageimport's configuration and solves the map of the gauge product. read_gageimport_conf
 * sets defaults, then the config reader passes each tokenized line through handle_line to
 * parse_gageimport_conf_line, which accepts one keyword at a time and refuses bad or unknown
 * lines. Afterwards gauge_product_geometry turns the centre, range, size and projection into the
 * reference point, pixel counts, pixel sizes and radar position in conf->geometry. The file also
 * holds the log helper, the usage text and the command-line parsing.
 */
#include "gageimport_conf.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/config_file.h"
#include "base/logline.h"
#include "base/memory.h"
#include "base/text.h"
#include "product/angles.h"
#include "product/conf_latlon.h"
#include "product/projection.h"

namespace {

// Pixel size left in place whenever the region cannot be solved.
inline constexpr int32_t UNSOLVED_CELL_CM = 100000;
// parse_projection_name results above this value are refused.
inline constexpr projection_type LAST_PROJECTION = PROJ_GAUSS;

// The first 15 characters of text, terminated and zero-filled.
void copy_name(char name[GAGEIMPORT_NAME_SIZE], const char* text) {
    // Zero-filling first means the bytes after the copied text are all zero; copying at most 15
    // leaves the last byte as terminator.
    std::memset(name, 0, GAGEIMPORT_NAME_SIZE);
    std::strncpy(name, text, GAGEIMPORT_NAME_SIZE - 1);
}

// Adapts the parser to the reader's callback, whose context arrives as void*.
bool handle_line(int count, char* tokens[], void* context) {
    return parse_gageimport_conf_line(count, tokens, static_cast<gageimport_conf*>(context));
}

}  // namespace

bool parse_gageimport_conf_line(int token_count, char* tokens[], gageimport_conf* conf) {
    // An empty or comment line is accepted without change.
    if (token_count < 1 || tokens[0][0] == '#') return true;
    const char* keyword = tokens[0];
    gauge_geometry& geometry = conf->geometry;
    if (std::strcmp(keyword, "CENTER_LATLON") == 0) {
        return config_parse_latlon(token_count, tokens, &geometry.centre_lat, &geometry.centre_lon);
    }
    if (std::strcmp(keyword, "RADAR_LATLON") == 0) {
        return config_parse_latlon(token_count, tokens, &geometry.radar_lat, &geometry.radar_lon);
    }
    if (std::strcmp(keyword, "DEFAULT_PNAME") == 0) {
        if (token_count < 2) return false;
        copy_name(conf->default_pname, tokens[1]);
        return true;
    }
    if (std::strcmp(keyword, "DEVICE") == 0) {
        long number = 0;
        // The lower bound keeps number - 1 inside int32, and a full device table refuses further
        // entries.
        if (token_count < 3 || conf->device_count >= GAGEIMPORT_LIST_LIMIT || !config_parse_int(tokens[1], &number) ||
            number < INT32_MIN + 1L || number > INT32_MAX) {
            return false;
        }
        gageimport_device& device = conf->devices[conf->device_count++];
        // Stored minus one, so "DEVICE 1 NAME" matches the default device 0 of the command line.
        device.number = static_cast<int32_t>(number - 1);
        copy_name(device.name, tokens[2]);
        return true;
    }
    if (std::strcmp(keyword, "LOG") == 0) return token_count >= 2 && parse_log_keyword(tokens[1], &conf->log);
    if (std::strcmp(keyword, "MAX_RANGE") == 0) {
        double range = 0.0;
        // Accepts 1 to 1000 km inclusive.
        if (token_count < 2 || !config_parse_real(tokens[1], &range) || range < 1.0 || range > 1000.0) return false;
        geometry.max_range = range;
        return true;
    }
    if (std::strcmp(keyword, "PROJECTION") == 0) {
        if (token_count < 2) return false;
        const projection_type type = parse_projection_name(tokens[1]);
        if (type > LAST_PROJECTION) return false;
        geometry.projection = type;
        return true;
    }
    if (std::strcmp(keyword, "SITENAME") == 0) {
        if (token_count < 2) return false;
        // Blank-padded to the field's full size, with no terminator.
        pad_field(conf->site_name, tokens[1], sizeof conf->site_name);
        return true;
    }
    if (std::strcmp(keyword, "SKIP") == 0) {
        if (token_count < 2 || conf->skip_count >= GAGEIMPORT_LIST_LIMIT) return false;
        copy_name(conf->skip[conf->skip_count++], tokens[1]);
        return true;
    }
    if (std::strcmp(keyword, "VERBOSE") == 0) {
        conf->verbose = 1;
        return true;
    }
    if (std::strcmp(keyword, "X_SIZE") == 0) {
        long size = 0;
        // Accepts 16 to 3100 pixels.
        if (token_count < 2 || !config_parse_int(tokens[1], &size) || size < 16 || size > 3100) return false;
        geometry.x_size = static_cast<int32_t>(size);
        return true;
    }
    return false;
}

status_code gauge_product_geometry(gauge_geometry* g) {
    // The unsolved values are written first, so they remain if the solve fails below.
    g->ref_lat = g->centre_lat;
    g->ref_lon = g->centre_lon;
    g->y_size = g->x_size;
    g->x_cell_cm = UNSOLVED_CELL_CM;
    g->y_cell_cm = UNSOLVED_CELL_CM;
    g->radar_x = 0;
    g->radar_y = 0;

    projection_params params{};
    params.type = g->projection;
    params.ref_lat = bin4_to_rad(g->ref_lat);
    params.ref_lon = bin4_to_rad(g->ref_lon);
    product_geometry solved{};
    solved.point[GEO_CENTRE].lat = params.ref_lat;
    solved.point[GEO_CENTRE].lon = params.ref_lon;
    solved.y_half_km = g->max_range;
    solved.x_half_km = g->max_range;
    solved.x_pixels = g->x_size;

    // The region is solved from the centre point, both half-widths and the asked-for width.
    status_code status = mpj_setup_region(params, solved, GM_POINT1 | GM_Y_HALF | GM_X_HALF);
    int32_t x = 0;
    int32_t y = 0;
    int32_t x_cell = 0;
    int32_t y_cell = 0;
    // Pixel size in cm is the full width, 2 * max_range km at 100000 cm per km, over the pixel
    // count: 100 km over 480 pixels gives 41666.7, stored as 41667. Any value outside int32 is
    // treated as a bad region.
    if (status == STATUS_OK &&
        !(round_to_int32(solved.x_pixels, &x) && round_to_int32(solved.y_pixels, &y) &&
          round_to_int32(g->max_range * 200000.0 / solved.x_pixels, &x_cell) &&
          round_to_int32(g->max_range * 200000.0 / solved.y_pixels, &y_cell))) {
        status = ST_MPJ_BAD_REGION;
    }
    if (status != STATUS_OK) {
        report_status(status);
        return status;
    }
    g->x_size = x;
    g->y_size = y;
    g->x_cell_cm = x_cell;
    g->y_cell_cm = y_cell;

    geo_point radar{};
    radar.lat = bin4_to_rad(g->radar_lat);
    radar.lon = bin4_to_rad(g->radar_lon);
    map_point pixel{};
    char visible = 0;
    int32_t radar_x = 0;
    int32_t radar_y = 0;
    // Visibility is not checked, so a radar outside the image still gets its pixel position; only
    // a failed projection or an out-of-range value leaves 0, 0.
    if (mpj_latlon_to_pixel(params, solved, radar, pixel, visible) == STATUS_OK &&
        round_to_int32(pixel.x * 1000.0, &radar_x) && round_to_int32(pixel.y * 1000.0, &radar_y)) {
        g->radar_x = radar_x;
        g->radar_y = radar_y;
    }
    return STATUS_OK;
}

status_code read_gageimport_conf(gageimport_conf* conf) {
    // Zeroing the whole structure empties both lists, clears verbose and the log switches.
    std::memset(static_cast<void*>(conf), 0, sizeof *conf);
    pad_field(conf->site_name, "UNKNOWN", sizeof conf->site_name);
    copy_name(conf->default_pname, "DEFAULT");
    conf->geometry.max_range = 100.0;
    conf->geometry.x_size = 480;

    config_file_format format{};
    format.file_name = GAGEIMPORT_CONF_FILE_NAME;
    format.prefix_limit = GAGEIMPORT_CONF_PREFIX_LIMIT;
    format.line_limit = GAGEIMPORT_CONF_LINE_LIMIT;
    format.max_tokens = GAGEIMPORT_CONF_MAX_TOKENS;
    read_config_file(format, handle_line, conf);
    // The geometry is solved from whatever the file left, defaults included, and its status is
    // returned.
    return gauge_product_geometry(&conf->geometry);
}

void gageimport_log(const gageimport_conf* conf, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_vprintf_with(log_line, &conf->log, format, args);
    va_end(args);
}

void gageimport_usage() {
    std::fputs("Options: -help         Print this list\n"
               "         -device:#     Specify device number\n"
               "         (all other arguments ignored)\n",
               stderr);
    std::exit(1);
}

void parse_gageimport_options(int argc, const char* const argv[], int32_t* device) {
    *device = 0;
    check_help_option(argc, argv, gageimport_usage);
    if (parse_device_option(argc, argv, device) != 0) std::exit(1);
}
