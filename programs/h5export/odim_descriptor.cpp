/*
 * Fills an ODIM descriptor from a product header and finds the SITE and task entries of the
 * configuration that match it. build_odim_descriptor clears the descriptor, checks the header's ID
 * and product type, derives the UTC times, and then fills the position part by ODIM object kind:
 * map extents and projection definition, profile levels, section end points, or the radar position
 * alone. After that it looks up the site, copies the radar parameters, lists the nodes and, for
 * image-like objects, fills the image "what" part. Every failure is logged here and comes back as
 * a status. The site and task lookups scan the configuration's lists in order and return the first
 * match.
 */
#include "odim_descriptor.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "base/files.h"
#include "base/logline.h"
#include "base/status_codes.h"
#include "base/text.h"
#include "base/ymds.h"
#include "odim_vocab.h"
#include "product/angles.h"
#include "product/data_type_names.h"
#include "product/geometry.h"
#include "product/prf.h"
#include "product/product_type_codes.h"
#include "product/product_types.h"
#include "product/projection.h"
#include "product/value_coding.h"

namespace {

// The run's one descriptor, handed out by odim_module_descriptor; build_odim_descriptor zeroes it
// whole before filling it.
odim_descriptor module_descriptor;

constexpr double DEGREES_PER_RADIAN = 180.0 / std::numbers::pi;
constexpr double EARTH_RADIUS_M = 6371000.0;
// Composite site bits 0 to 30 are each taken as a site number in fill_nodes.
constexpr int MAX_COMPOSITE_SITE_BIT = 30;  // bit 31 of the site mask is not a site

// The ODIM file of this exporter is the first-generation model.
constexpr int ODIM_VERSION_MAJOR = 1;
// These two numbers make the version text "H5rad 1.2" in build_odim_descriptor.
constexpr int ODIM_VERSION_MINOR = 2;


// Copies a text into a field of size bytes, cut and always terminated.
template <std::size_t N>
void copy_text(char (&field)[N], const char* text) {
    // The length stops at N - 1 so that the terminator always fits: with N = 4, "WRWP" is stored
    // as "WRW".
    std::size_t length = 0;
    while (length + 1 < N && text[length] != '\0') ++length;
    std::memcpy(field, text, length);
    field[length] = '\0';
}

// The same for a source field that need not be terminated.
template <std::size_t N, std::size_t M>
void copy_field(char (&field)[N], const char (&source)[M]) {
    // The length is also bounded by M, so an unterminated source is read only within its own
    // bytes.
    std::size_t length = 0;
    while (length + 1 < N && length < M && source[length] != '\0') ++length;
    std::memcpy(field, source, length);
    field[length] = '\0';
}

// Appends a fixed-point number with the given digits after the point,
// whatever the process locale says about decimal separators.
void append_fixed(char* text, std::size_t size, double value, int digits) {
    // The number is written after the text already present. The limit end leaves one byte for the
    // terminator.
    const std::size_t used = std::strlen(text);
    char* const end = text + size - 1;
    // When the number does not fit, the text is cut back to what it was before the call. For
    // example, EARTH_RADIUS_M with 1 digit appends "6371000.0".
    const auto result = std::to_chars(text + used, end, value, std::chars_format::fixed, digits);
    *(result.ec == std::errc() ? result.ptr : text + used) = '\0';
}

// snprintf cuts what does not fit and keeps the text terminated, given that used is below size.
void append_text(char* text, std::size_t size, const char* more) {
    const std::size_t used = std::strlen(text);
    std::snprintf(text + used, size - used, "%s", more);
}

// The projection definition of the projection the library computes.
// POLSTEREO is always north-polar with scale 0.5 at the pole about the
// reference longitude, and PERSPECTIVE views from a geostationary height.
// EDC, GAUSS and UTM put map y = 0 on the equator whatever the reference
// latitude, so their origin latitude is 0; in the projection library's
// "eqc" and "tmerc" a reference latitude would move every row.  UTM's
// scale of x alone has no projection-library form: it is written as GAUSS.
void make_projdef(char (&projdef)[160], const projection_params& params) {
    // For these three types lat0 is forced to 0, as explained above. The other types use the
    // reference latitude, converted to degrees.
    const bool equator_origin =
        params.type == PROJ_EDC || params.type == PROJ_GAUSS || params.type == PROJ_UTM;
    const double lat0 = equator_origin ? 0.0 : params.ref_lat * DEGREES_PER_RADIAN;
    const double lon0 = params.ref_lon * DEGREES_PER_RADIAN;
    projdef[0] = '\0';
    // The polar form carries no lat_0 taken from the parameters: it yields "+proj=stere +lat_0=90
    // +k_0=0.5 +a=6371000.0 +lon_0=" followed by the reference longitude in degrees with 6 digits.
    if (params.type == PROJ_POLSTEREO) {
        append_text(projdef, sizeof projdef, "+proj=stere +lat_0=90 +k_0=0.5 +a=");
        append_fixed(projdef, sizeof projdef, EARTH_RADIUS_M, 1);
        append_text(projdef, sizeof projdef, " +lon_0=");
        append_fixed(projdef, sizeof projdef, lon0, 6);
        return;
    }
    append_text(projdef, sizeof projdef, "+proj=");
    append_text(projdef, sizeof projdef, projection_proj_name(params.type));
    append_text(projdef, sizeof projdef, " +a=");
    append_fixed(projdef, sizeof projdef, EARTH_RADIUS_M, 1);
    append_text(projdef, sizeof projdef, " +lat_0=");
    append_fixed(projdef, sizeof projdef, lat0, 6);
    append_text(projdef, sizeof projdef, " +lon_0=");
    append_fixed(projdef, sizeof projdef, lon0, 6);
    // Only PERSPECTIVE gets a viewing height added after the longitude.
    if (params.type == PROJ_PERSPECTIVE) append_text(projdef, sizeof projdef, " +h=35784000.0");
}

void set_what_times(odim_what& what, const ymds_time& start, const ymds_time& end) {
    ymds_to_strings(start, what.startdate, what.starttime);
    ymds_to_strings(end, what.enddate, what.endtime);
}

// Works on a copy, so the caller's time stays as it was.
ymds_time moved(const ymds_time& utc, int32_t seconds) {
    ymds_time t = utc;
    ymds_add_seconds(seconds, &t);
    return t;
}

float degrees(double radians) { return static_cast<float>(radians * DEGREES_PER_RADIAN); }

// An azimuth brought into 0 .. 2 pi, the range the great-circle routines take.
double azimuth_0_2pi(double azimuth) {
    // A single step in each direction: inputs from -2 pi up to below 4 pi come into range.
    if (azimuth < 0.0) azimuth += MPJ_TWO_PI;
    if (azimuth >= MPJ_TWO_PI) azimuth -= MPJ_TWO_PI;
    return azimuth;
}

// A failed geometry or radar position is logged with its own status text,
// so that the program's exit is never silent.
status_code geometry_failed(const h5export_conf* conf, status_code status) {
    log_printf(conf, "Error: Product geometry cannot be solved: %s\n", message_text_static(status, 0, nullptr));
    return status;
}

status_code radar_position(const h5export_conf* conf, const product_header* h, odim_descriptor* d) {
    geo_point radar{};
    const status_code st = product_radar_latlon(*h, radar);
    if (!status_ok(st)) return geometry_failed(conf, st);
    d->lon = degrees(radar.lon);
    d->lat = degrees(radar.lat);
    return STATUS_OK;
}

float radar_height(const product_header* h) {
    // The ground height is taken as int32 before the antenna height is added.
    return static_cast<float>(static_cast<int32_t>(h->end.ground_height) + h->end.antenna_height);
}

status_code fill_map_where(const h5export_conf* conf, const product_header* h, odim_descriptor* d) {
    d->xsize = h->config.size_x;
    d->ysize = h->config.size_y;
    projection_params params{};
    product_geometry geometry{};
    const status_code st = geometry_from_header(params, geometry, *h, nullptr);
    // An unsupported projection type is logged with the header's type code, not with the geometry
    // status text.
    if (status_base(st) == ST_MPJ_BAD_TYPE) {
        log_printf(conf, "Error: Projection type (%d) not supported.\n", h->config.projection_type);
        return ST_GENERAL_FAILURE;
    }
    if (!status_ok(st)) return geometry_failed(conf, st);
    // The negated comparisons also reject NaN pixel counts, and they keep the scale divisions
    // below from dividing by zero.
    if (!(geometry.x_pixels > 0.0) || !(geometry.y_pixels > 0.0)) return geometry_failed(conf, ST_MPJ_NO_PIXELS);
    // Ground distances: the great-circle half-extents over the pixel counts.
    d->xscale = static_cast<float>(2000.0 * geometry.x_half_km / geometry.x_pixels);
    d->yscale = static_cast<float>(2000.0 * geometry.y_half_km / geometry.y_pixels);
    // Checked after the scales are set, so a type without a projection-library name fails before
    // any projdef is written.
    if (std::strcmp(projection_proj_name(params.type), "none") == 0) {
        log_printf(conf, "Error: Projection type (%d) not supported.\n", params.type);
        return ST_GENERAL_FAILURE;
    }
    make_projdef(d->projdef, params);
    // The lower-left and upper-right values are taken from the geometry's first and last corner
    // points.
    d->LL_lon = degrees(geometry.point[GEO_FIRST_CORNER].lon);
    d->LL_lat = degrees(geometry.point[GEO_FIRST_CORNER].lat);
    d->UR_lon = degrees(geometry.point[GEO_LAST_CORNER].lon);
    d->UR_lat = degrees(geometry.point[GEO_LAST_CORNER].lat);
    return STATUS_OK;
}

status_code fill_profile_where(const h5export_conf* conf, const product_header* h, odim_descriptor* d,
                               const ymds_time& start, const ymds_time& end) {
    const vvp_info& vvp = h->config.specific.vvp;
    // A profile without levels has no level spacing and nothing to write.
    if (vvp.level_count < 1) {
        log_printf(conf, "Error: Wind profile has no levels (%d).\n", vvp.level_count);
        return ST_GENERAL_FAILURE;
    }
    const status_code st = radar_position(conf, h, d);
    if (!status_ok(st)) return st;
    d->height = radar_height(h);
    // levels is clipped to ODIM_MAX_LEVELS, but interval divides by the full level_count: high
    // 1000000, low 0 and 20 levels give 1000000 / 2000 = 500.
    d->levels = vvp.level_count < ODIM_MAX_LEVELS ? vvp.level_count : ODIM_MAX_LEVELS;
    d->interval = static_cast<float>((static_cast<double>(vvp.high_height) - vvp.low_height) /
                                     (vvp.level_count * 100.0));
    odim_what& what = d->profile_what;
    copy_text(what.product, "WRWP");
    copy_text(what.quantity, "none");
    set_what_times(what, start, end);
    what.gain = 1.0f;
    what.offset = 0.0f;
    // Fixed codes for profiles, with gain 1 and offset 0, so that stored values are read as they
    // stand.
    what.nodata = -9998.0f;
    what.undetect = -9999.0f;
    return STATUS_OK;
}

status_code fill_section_where(const h5export_conf* conf, const product_header* h, odim_descriptor* d) {
    const product_configuration& c = h->config;
    d->xsize = c.size_x;
    d->ysize = c.size_y;
    // The header's pixel sizes are divided by 100.
    d->xscale = static_cast<float>(c.pixel_size_x / 100.0);
    d->yscale = static_cast<float>(c.pixel_size_y / 100.0);
    if (c.product_type == PT_RHI) {
        const status_code st = radar_position(conf, h, d);
        if (!status_ok(st)) return st;
        const double azimuth = bin2_to_deg180(c.specific.rhi.azimuth);
        // The azimuth is rounded to hundredths of a degree: 123.456 becomes floor(12345.6 + 0.5) ×
        // 0.01 = 123.46.
        d->az_angle = static_cast<float>(std::floor(azimuth * 100.0 + 0.5) * 0.01);
        d->range = static_cast<float>(product_x_extent_km(&c));
        return STATUS_OK;
    }
    // Section kinds other than RHI and XSECT get only their sizes and scales.
    if (c.product_type != PT_XSECT) return STATUS_OK;

    geo_point radar{};
    const status_code st = product_radar_latlon(*h, radar);
    if (!status_ok(st)) return geometry_failed(conf, st);
    const xsect_info& x = c.specific.xsect;
    const double dx = x.x_distance / 100000.0;  // km east of the radar
    const double dy = x.y_distance / 100000.0;  // km north
    // atan2(dx, dy) is the bearing clockwise from north. A zero offset is given bearing 0, so the
    // centre is the radar itself.
    const double azimuth = (dx == 0.0 && dy == 0.0) ? 0.0 : std::atan2(dx, dy);
    geo_point centre{};
    destination_point(radar, std::sqrt(dx * dx + dy * dy), azimuth_0_2pi(azimuth), centre);
    // Half of the section's length in km: a pixel size of 100000 over 200 pixels gives 1 × 200 / 2
    // = 100 km.
    const double half = c.pixel_size_x / 100000.0 * c.size_x / 2.0;
    const double direction = azimuth_0_2pi(bin2_to_rad(static_cast<int16_t>(x.azimuth)));
    geo_point start{};
    geo_point stop{};
    // A negative distance goes backwards along the section's direction, so start and stop lie on
    // either side of the centre.
    destination_point(centre, -half, direction, start);
    destination_point(centre, half, direction, stop);
    d->start_lon = degrees(start.lon);
    d->start_lat = degrees(start.lat);
    d->stop_lon = degrees(stop.lon);
    d->stop_lat = degrees(stop.lat);
    return STATUS_OK;
}

status_code fill_nodes(const h5export_conf* conf, const product_header* h, odim_descriptor* d) {
    // Any object that is not a composite lists only its own site's node. This uses d->site, so it
    // must run after the site lookup in build_odim_descriptor.
    if (d->object_code != ODIM_COMP) {
        copy_field(d->nodes[0], d->site->node);
        d->node_count = 1;
        return STATUS_OK;
    }
    const uint32_t sites = h->end.composite_sites;
    // Each set bit is a site number that must have a SITE entry. node_count starts at 0 from the
    // memset in build_odim_descriptor.
    for (int bit = 0; bit <= MAX_COMPOSITE_SITE_BIT; ++bit) {
        if ((sites & (1u << bit)) == 0) continue;
        const h5_site_entry* entry = find_site_by_number(bit, conf);
        if (entry == nullptr) {
            log_printf(conf, "Error: Site #%d not in h5export.conf SITE list.\n", bit);
            return ST_GENERAL_FAILURE;
        }
        copy_field(d->nodes[d->node_count], entry->node);
        ++d->node_count;
    }
    return STATUS_OK;
}

status_code fill_image_what(const h5export_conf* conf, const product_header* h, odim_descriptor* d,
                            const ymds_time& start, const ymds_time& end) {
    const int data_type = h->config.data_type;
    odim_what& what = d->image_what;
    copy_text(what.product, odim_product_name(h));
    // prodpar is stored whether or not has_prodpar is set; the flag tells whether it counts.
    what.has_prodpar = has_prodpar(h->config.product_type);
    what.prodpar = get_prodpar(h);
    const char* quantity = odim_quantity_name(data_type);
    if (std::strcmp(quantity, "none") == 0) {
        log_printf(conf, "Error: Data type %s is not supported.\n", data_type_name(data_type));
        return ST_GENERAL_FAILURE;
    }
    copy_text(what.quantity, quantity);
    set_what_times(what, start, end);
    // Images carry their codes as stored, without a value calibration.
    what.gain = data_type_gain(data_type, nullptr);
    what.offset = data_type_offset(data_type, nullptr);
    // The top code of the data width means no data: 65535 for 16-bit types and 255 for 8-bit
    // types. Code 0 means undetected.
    what.nodata = is_16bit_data_type(data_type) ? 65535.0f : 255.0f;
    what.undetect = 0.0f;
    return STATUS_OK;
}

}  // namespace

odim_descriptor* odim_module_descriptor() { return &module_descriptor; }

status_code build_odim_descriptor(const product_header* h, const h5export_conf* conf, odim_descriptor* d) {
    // Zeroing the descriptor first leaves node_count, sets and the optional fields at 0 for every
    // object kind that does not set them.
    std::memset(d, 0, sizeof *d);

    if (h->header.id != PRODUCT_HEADER_ID) {
        log_printf(conf, "Error: File header contains invalid ID.\n");
        return ST_GENERAL_FAILURE;
    }
    const int product_type = h->config.product_type;
    d->object_code = odim_object_for_product(h);
    if (d->object_code == ODIM_NOT_EXPORTED) {
        log_printf(conf, "Error: Product type %s (%d) not supported.\n",
                 product_type_abbrev(static_cast<int16_t>(product_type)), product_type);
        return ST_GENERAL_FAILURE;
    }
    copy_text(d->object, odim_object_name(d->object_code));
    // Relies on the order of the object codes: only codes at or below ODIM_XSEC get one data set.
    if (d->object_code <= ODIM_XSEC) d->sets = 1;

    // Times: the recorded times moved by their zone are UTC.
    const int zone = h->end.record_zone;
    const ymds_time end = recorded_time_to_utc(h->config.data_time, zone);
    const ymds_time nominal = recorded_time_to_utc(h->config.product_time, zone);
    ymds_time start{};
    // For accumulations the start is the end moved back by the span: span_hours 24 puts the start
    // 86400 s before the end.
    if (product_type == PT_RAINN) {
        start = moved(end, -3600 * static_cast<int32_t>(h->config.specific.rain.span_hours));
    } else if (product_type == PT_RAIN1) {
        start = moved(end, -3600);
    } else {
        start = recorded_time_to_utc(h->end.volume_time, zone);
    }
    std::snprintf(d->version, sizeof d->version, "H5rad %d.%d", ODIM_VERSION_MAJOR, ODIM_VERSION_MINOR);
    ymds_to_strings(nominal, d->date, d->time);

    status_code st = STATUS_OK;
    switch (d->object_code) {
    case ODIM_IMAGE:
    case ODIM_COMP:
        st = fill_map_where(conf, h, d);
        break;
    case ODIM_VP:
        st = fill_profile_where(conf, h, d, start, end);
        break;
    case ODIM_XSEC:
        st = fill_section_where(conf, h, d);
        break;
    // The height is set even when radar_position fails; the status is checked right after the
    // switch.
    default:  // PVOL and SCAN
        st = radar_position(conf, h, d);
        d->height = radar_height(h);
        break;
    }
    if (!status_ok(st)) return st;

    // The header's padded site name is unpadded and then matched against the SITE names, which are
    // used as wildcard patterns.
    char site_name[SITE_NAME_LENGTH + 1];
    unpad_field_copy(site_name, h->end.site_name2, static_cast<int>(SITE_NAME_LENGTH));
    d->site = find_site_by_name(site_name, conf);
    if (d->site == nullptr) {
        log_printf(conf, "Error: NIMB sitename '%s' not found in h5export.conf SITE list\n", site_name);
        return ST_GENERAL_FAILURE;
    }
    d->WMO = d->site->wmo;
    copy_field(d->place, d->site->place);
    copy_field(d->system, d->site->system);
    copy_text(d->software, "NIMB");

    // The epoch seconds are narrowed to int32.
    d->startepochs = static_cast<int32_t>(ymds_to_epoch(&start));
    d->endepochs = static_cast<int32_t>(ymds_to_epoch(&end));

    const product_end& e = h->end;
    const int16_t ratio = static_cast<int16_t>(e.prf_ratio_code);
    d->wavelength = static_cast<float>(e.wavelength / 100.0);
    d->pulsewidth = static_cast<float>(e.pulse_width / 100.0);
    d->highprf = e.prf;
    // The low PRF is never above the high one; a PRF near 2^31 can round up
    // past 32 bits in the single-precision ratio, which would be no number.
    const double low = std::floor(low_prf_from_ratio(e.prf, ratio) + 0.5);
    // For example, a computed low PRF of 1200.4 is stored as 1200. Any result at or above the high
    // PRF is stored as the high PRF.
    d->lowprf = low >= e.prf ? e.prf : static_cast<int32_t>(low);

    st = fill_nodes(conf, h, d);
    if (!status_ok(st)) return st;

    if (d->object_code == ODIM_VP) {
        const vvp_info& vvp = h->config.specific.vvp;
        d->minrange = static_cast<float>(vvp.min_range / 100000.0);
        d->maxrange = static_cast<float>(vvp.max_range / 100000.0);
        // Profile-only fields: ranges in km, the unfolded Nyquist velocity and the dealiasing
        // flag.
        d->NI = unfolded_nyquist_velocity(e.prf, ratio, e.wavelength, e.polarization_mode);
        d->dealiased = (vvp.flags & VVP_FLAG_DEALIASED) != 0 ? 1 : 0;
    }
    // Volumes, scans and profiles end here without an image "what" part, so their data-type check
    // is never made.
    if (d->object_code == ODIM_VP || d->object_code == ODIM_PVOL || d->object_code == ODIM_SCAN) {
        return STATUS_OK;
    }
    return fill_image_what(conf, h, d, start, end);
}

const h5_site_entry* find_site_by_name(const char* name, const h5export_conf* conf) {
    for (int32_t i = 0; i < conf->site_count; ++i) {
        // The configuration's name is the wildcard pattern, and the first entry that matches wins.
        if (wildcard_match(conf->sites[i].site_name, name)) return &conf->sites[i];
    }
    return nullptr;
}

const h5_site_entry* find_site_by_number(int32_t number, const h5export_conf* conf) {
    for (int32_t i = 0; i < conf->site_count; ++i) {
        if (conf->sites[i].site_number == number) return &conf->sites[i];
    }
    return nullptr;
}

const h5_site_entry* find_site_by_place(const char* place, const h5export_conf* conf) {
    for (int32_t i = 0; i < conf->site_count; ++i) {
        // strncmp compares at most the field's size, so a longer place could match the field as a
        // prefix. The strlen test rejects a place whose length reaches the field's size.
        if (std::strncmp(conf->sites[i].place, place, sizeof conf->sites[i].place) == 0 &&
            std::strlen(place) < sizeof conf->sites[i].place) {
            return &conf->sites[i];
        }
    }
    return nullptr;
}

int32_t site_number_by_node(const char* node, const h5export_conf* conf) {
    for (int32_t i = 0; i < conf->site_count; ++i) {
        // The same bounded match as find_site_by_place, applied to node names. -1 means that no
        // entry has the node.
        if (std::strncmp(conf->sites[i].node, node, sizeof conf->sites[i].node) == 0 &&
            std::strlen(node) < sizeof conf->sites[i].node) {
            return conf->sites[i].site_number;
        }
    }
    return -1;
}

bool task_matches_product(const h5_task_entry* task, const odim_descriptor* d) {
    switch (d->object_code) {
    case ODIM_IMAGE:
    case ODIM_COMP:
    case ODIM_XSEC:
        return wildcard_match(task->product, d->image_what.product) &&
               wildcard_match(task->quantity, d->image_what.quantity);
    case ODIM_VP:
        return wildcard_match(task->product, d->profile_what.product);
    case ODIM_PVOL:
        // A volume is matched on the product of its first scan, which this file does not fill.
        return wildcard_match(task->product, d->scans[0].what.product);
    case ODIM_SCAN:
        // Unless the task takes any elevation, the scan's elevation must be within 0.09 of the
        // task's elevation.
        if (!task->any_elevation && !(std::fabs(task->elevation - d->elevation) < 0.09f)) return false;
        return wildcard_match(task->product, d->scans[0].what.product);
    default:
        return true;
    }
}

const h5_task_entry* find_task_area(const odim_descriptor* d, const h5export_conf* conf) {
    // Each test is skipped when its "any" setting allows it. The xscale must be within 0.09
    // whenever any_xscale is 0. The first task that passes every test is returned.
    for (int32_t i = 0; i < conf->task_count; ++i) {
        const h5_task_entry& t = conf->tasks[i];
        if (!wildcard_match(t.place, d->place)) continue;
        if (!wildcard_match(t.object, d->object)) continue;
        if (!wildcard_match(t.projdef, d->projdef)) continue;
        if (!t.any_xsize && t.xsize != d->xsize) continue;
        if (t.any_xscale == 0.0f && !(std::fabs(t.xscale - d->xscale) < 0.09f)) continue;
        if (!t.any_doppler && t.doppler != d->doppler) continue;
        if (!task_matches_product(&t, d)) continue;
        return &t;
    }
    return nullptr;
}
