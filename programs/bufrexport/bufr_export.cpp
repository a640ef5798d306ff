/*
 * Turns one radar image product into a BUFR edition 2 message and writes it out.
 * check_bufr_product checks the header and fills bufr_export_info. write_bufr_message then has
 * setup_section4 append the metadata descriptors and values, and encode_image_lines append the
 * row-count descriptor and code every row once to count its numbers. The encoder pulls the rows
 * again, one at a time, through bufr_image_rows_next, which recodes each row into the shared
 * bufr_image_rows buffer. Sections 0, 1, 2 and 5 are built last because section 0 holds the total
 * length; they go out in order, wrapped in a bulletin heading and end when conf.gts is set.
 */
#include "bufr_export.h"

#include <cerrno>
#include <cstdarg>
#include <iterator>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/text.h"
#include "base/ymds.h"
#include "bufr/bitio.h"
#include "bufr/desc.h"
#include "bufr/rlenc.h"
#include "product/angles.h"
#include "product/data_type_names.h"
#include "product/data_types.h"
#include "product/geometry.h"
#include "product/product_input.h"
#include "product/product_type_codes.h"
#include "product/product_types.h"
#include "product/projection.h"
#include "product/value_coding.h"

namespace {

constexpr double DEGREES_PER_RADIAN = 180.0 / M_PI;
constexpr int COMPOSITE_SITE_BITS = 31;  // bits 0 to 30 of the composite mask

// The format attribute lets the compiler check the arguments against the format. Every check in
// this file reports through refuse, so each refusal is logged before its caller sees
// ST_GENERAL_FAILURE.
status_code refuse(const bufr_conf& conf, const char* format, ...) __attribute__((format(printf, 2, 3)));
status_code refuse(const bufr_conf& conf, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    c_vsnprintf(text, sizeof text, format, args);
    va_end(args);
    bufr_conf_log(&conf, text);
    return ST_GENERAL_FAILURE;
}

// A2 of the heading: the x pixel size in three bands.
char range_letter(int product_type, int32_t pixel_cm) {
    // RAIN1 uses its own three letters; every other type shares the second set.
    const char* letters = product_type == PT_RAIN1 ? "AFK" : "HML";
    // Bands are inclusive at their tops: 150000 cm gives the first letter, 200001 the second,
    // 500001 the third.
    if (pixel_cm <= 200000) return letters[0];
    if (pixel_cm <= 500000) return letters[1];
    return letters[2];
}

void add_value(bufr_data_list* list, varfl value) {
    // Once an append fails, ok stays false and later values are skipped, so the first failure
    // sticks until write_bufr_message turns it into a failure.
    if (list->ok && VAL_TO_ARRAY(&list->values, value, &list->value_count) == 0) list->ok = false;
}

void add_descriptor(bufr_data_list* list, int f, int x, int y) {
    bufr_descriptor d{};
    set_descriptor(&d, f, x, y);
    list->descriptors.push_back(d);
}

// Whether the element codes value within its width, as the codec will code it.
bool element_fits(int32_t f, int32_t x, int32_t y, double value) {
    // A missing entry, a sequence or replication entry, or a NaN or infinite value never fits.
    const bufr_table_entry* e = bufr_table_entry_at(bufr_find_element(f, x, y));
    if (e == nullptr || e->kind != BUFR_KIND_ELEMENT || !std::isfinite(value)) return false;
    const long double scaled = static_cast<long double>(value) * std::pow(10.0L, e->element.scale);
    // The code is the scaled value, less the reference, rounded half up. With scale 1, reference 0
    // and width 12, 409.3 gives 4093 and fits, while 409.6 gives 4096 and does not.
    const long double code = std::floor(scaled - e->element.reference + 0.5L);
    return code >= 0 && code < std::ldexp(1.0L, e->element.width);
}

// Whether every member of a sequence of elements codes its value.
bool sequence_fits(int32_t f, int32_t x, int32_t y, const double* values, int count) {
    const bufr_table_entry* s = bufr_table_entry_at(bufr_find_sequence(f, x, y));
    // The caller's count must match the table's member count exactly, or nothing is coded.
    if (s == nullptr || s->sequence.member_count != count) return false;
    for (int i = 0; i < count; ++i) {
        const bufr_descriptor& m = s->sequence.members[i];
        // Only plain elements (f 0) are checked; a nested sequence or operator fails the whole
        // sequence.
        if (m.f != 0 || !element_fits(m.f, m.x, m.y, values[i])) return false;
    }
    return true;
}

// An optional value: coded when it fits its entry, else left out (with its
// descriptor) and logged.  Decoders take these values as optional.
void add_optional(bufr_data_list* list, const bufr_conf& conf, int f, int x, int y, double value) {
    // Leaving out the descriptor along with the value keeps the descriptor and value lists
    // aligned.
    if (!element_fits(f, x, y, value)) {
        bufr_conf_logf(&conf, "Value %.2f does not fit descriptor %d %02d %03d, left out\n", value, f, x, y);
        return;
    }
    add_descriptor(list, f, x, y);
    add_value(list, value);
}

// Latitude and longitude of one corner, in degrees.
void add_corner(bufr_data_list* list, const geo_point& point) {
    // 3 01 023 carries two values, latitude then longitude, converted from radians.
    add_descriptor(list, 3, 1, 23);
    add_value(list, point.lat * DEGREES_PER_RADIAN);
    add_value(list, point.lon * DEGREES_PER_RADIAN);
}

status_code pixel_corner(const projection_params& params, const product_geometry& geometry, double x, double y,
                         geo_point* point) {
    // Failures are reported here so the callers in setup_section4 only need to pass the status on.
    const status_code st = mpj_pixel_to_latlon(params, geometry, map_point{x, y}, *point);
    if (!status_ok(st)) report_status(st);
    return st;
}

void append_bytes(std::vector<uint8_t>* out, const void* bytes, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    out->insert(out->end(), p, p + size);
}

}  // namespace

const bufr_site* bufr_find_site_by_name(const char* name, const bufr_conf& conf) {
    // The loop is bounded by both the configured count and the array size, so a count larger than
    // the array cannot overrun.
    for (int i = 0; i < conf.site_count && i < BUFR_CONF_SITES; ++i)
        if (wildcard_match(conf.site[i].name, name)) return &conf.site[i];
    return nullptr;
}

const bufr_site* bufr_find_site_by_number(int number, const bufr_conf& conf) {
    for (int i = 0; i < conf.site_count && i < BUFR_CONF_SITES; ++i)
        if (conf.site[i].site_number == number) return &conf.site[i];
    return nullptr;
}

status_code check_bufr_product(const product_header& header, const bufr_conf& conf, bufr_export_info* info) {
    const product_configuration& c = header.config;
    // Checks run in order and stop at the first refusal, so a product with a bad id is never
    // looked at further.
    if (header.header.id != PRODUCT_HEADER_ID) return refuse(conf, "File header contains invalid ID.\n");

    // The picture type is used for single-radar products only; composites send 1 in its place in
    // setup_section4.
    switch (c.product_type) {
        case PT_PPI: info->picture_type = 0; info->product_letter = 'Z'; break;
        case PT_CAPPI: info->picture_type = 2; info->product_letter = 'C'; break;
        case PT_RAIN1: info->picture_type = 14; info->product_letter = 'E'; break;
        case PT_SRI: info->picture_type = 14; info->product_letter = 'A'; break;
        default:
            return refuse(conf, "Product type %s (%d) not supported.\n", product_type_abbrev(c.product_type),
                          c.product_type);
    }
    info->range_letter = range_letter(c.product_type, c.pixel_size_x);

    // Rain accumulation (37) has no level descriptor of its own.
    switch (c.data_type) {
        case DT_DBZ: case DT_DBZC: case DT_DBZ2: case DT_R: case DT_DBZC2: break;
        default: return refuse(conf, "Data type %s is not supported.\n", data_type_name(c.data_type));
    }

    switch (c.projection_type) {
        case 0: info->projection_code = 4; break;
        case 1: info->projection_code = 3; break;
        case 2: info->projection_code = 1; break;
        default: return refuse(conf, "Projection type (%d) not supported.\n", c.projection_type);
    }

    if (c.size_x > BUFR_EXPORT_MAX_WIDTH)
        return refuse(conf, "Product width of %d pixels exceeds max of %d.\n", c.size_x, BUFR_EXPORT_MAX_WIDTH);
    if (c.size_y > BUFR_EXPORT_MAX_HEIGHT)
        return refuse(conf, "Product height of %d pixels exceeds max of %d.\n", c.size_y, BUFR_EXPORT_MAX_HEIGHT);
    // needed receives the byte count of the first layer, so the too-short message can quote it;
    // the bytes per value come from the data type's bit width.
    long long needed = 0;
    switch (check_first_layer(static_cast<std::size_t>(header.header.size), c.size_x, c.size_y,
                              data_type_bits(c.data_type) / 8, &needed)) {
        case 0: break;
        case 1: return refuse(conf, "Bad image size %d x %d\n", c.size_x, c.size_y);
        default:
            return refuse(conf, "Product size %d is below the %lld bytes of its %d x %d image\n", header.header.size,
                          needed, c.size_x, c.size_y);
    }

    // The site name field is padded, so it is unpadded into a terminated copy before the wildcard
    // match.
    char name[SITE_NAME_LENGTH + 1];
    unpad_field_copy(name, header.end.site_name2, SITE_NAME_LENGTH);
    info->site = bufr_find_site_by_name(name, conf);
    if (info->site == nullptr) return refuse(conf, "ERROR, NIMB sitename '%s' not found in config site list\n", name);

    // The recorded time is shifted by the product's record zone to give the UTC time used in
    // section 1, section 4 and the heading.
    info->message_time = recorded_time_to_utc(c.data_time, header.end.record_zone);
    return STATUS_OK;
}

void setup_color_lookup(int data_type, const product_end* end, color_lookup* lookup, float levels[16],
                        const color_options* options) {
    legend_entry legend[LEGEND_LEVELS];
    // Rendering fills both the lookup and the legend; only each legend level's lower bound is
    // kept.
    render_levels_image(data_type, end, lookup, legend, options);
    for (int i = 0; i < LEGEND_LEVELS; ++i) levels[i] = legend[i].lower;
}

double clamp_level_value(const bufr_conf& conf, double value, double min, double max, int level) {
    // Values above max are checked first; with min above max, a high value gets max.
    if (value > max) {
        bufr_conf_logf(&conf, "Level %d value of %5.2f exceeds max of %5.2f\n", level, value, max);
        return max;
    }
    if (value < min) {
        bufr_conf_logf(&conf, "Level %d value of %5.2f below min of %5.2f\n", level, value, min);
        return min;
    }
    return value;
}

void set_descriptor(bufr_descriptor* descriptor, int f, int x, int y) {
    descriptor->f = f;
    descriptor->x = x;
    descriptor->y = y;
}

status_code setup_section4(bufr_data_list* list, const uint8_t* product, bufr_export_info* info,
                           const color_options& options, const bufr_conf& conf) {
    const auto& header = *reinterpret_cast<const product_header*>(product);
    const product_configuration& c = header.config;
    const product_end& end = header.end;
    // A composite replaces the station-quality value by the list of contributing sites and skips
    // the radar's own parameters.
    const bool composite = (c.flags & PRODUCT_FLAG_COMPOSITE) != 0;
    const double xs = c.size_x;
    const double ys = c.size_y;

    projection_params params{};
    product_geometry geometry{};
    // Builds the projection and geometry from the header; every later corner and reference value
    // depends on them.
    status_code st = geometry_from_header(params, geometry, header, nullptr);
    if (!status_ok(st)) {
        report_status(st);
        return st;
    }
    geo_point north_west{}, south_east{};
    // Pixel (0, ys) is taken as the north-west corner and (xs, 0) as the south-east one.
    if (!status_ok(st = pixel_corner(params, geometry, 0.0, ys, &north_west))) return st;
    if (!status_ok(st = pixel_corner(params, geometry, xs, 0.0, &south_east))) return st;
    map_point reference_pixel{};
    char visible = 0;
    const geo_point reference{params.ref_lat, params.ref_lon, 0};
    // The projection's reference point is mapped back to pixel coordinates so its offset from the
    // image corner can be sent in metres.
    st = mpj_latlon_to_pixel(params, geometry, reference, reference_pixel, visible);
    if (!status_ok(st)) {
        report_status(st);
        return st;
    }

    // The order of descriptors here is the order the values are read, so each descriptor's values
    // must follow it directly.
    add_descriptor(list, 3, 1, 1);
    add_value(list, info->site->wmo_block);
    add_value(list, info->site->wmo_station);
    const ymds_time& t = info->message_time;
    add_descriptor(list, 3, 1, 11);
    add_value(list, t.iyear);
    add_value(list, t.imon);
    add_value(list, t.iday);
    add_descriptor(list, 3, 1, 12);
    // Seconds of day give hours and minutes: 45000 s gives 12 and 30.
    add_value(list, t.isec / 3600);
    add_value(list, t.isec / 60 % 60);

    // Corners go out in this fixed order: north-west, the geometry's last corner, south-east, the
    // geometry's first corner.
    add_corner(list, north_west);
    add_corner(list, geometry.point[GEO_LAST_CORNER]);
    add_corner(list, south_east);
    add_corner(list, geometry.point[GEO_FIRST_CORNER]);

    // Pixel size in metres is the full width over the pixel count: a 240 km half-width over 480
    // pixels gives 1000 m.
    const double pixel_x_m = 2000.0 * geometry.x_half_km / xs;
    const double pixel_y_m = 2000.0 * geometry.y_half_km / ys;
    // Each entry is one element descriptor with one value; the y offset is measured from the
    // image's other edge, hence ys minus the reference row.
    const struct {
        int x, y;
        double value;
    } grid[] = {
        {5, 33, pixel_x_m},
        {6, 33, pixel_y_m},
        {30, 21, xs},
        {30, 22, ys},
        {29, 1, static_cast<double>(info->projection_code)},
        {29, 193, params.ref_lon * DEGREES_PER_RADIAN},
        {29, 194, params.ref_lat * DEGREES_PER_RADIAN},
        {29, 195, pixel_x_m * reference_pixel.x},
        {29, 196, (ys - reference_pixel.y) * pixel_y_m},
        {29, 199, BUFR_EARTH_AXIS_M},
        {29, 200, BUFR_EARTH_AXIS_M},
        {30, 31, composite ? 1.0 : static_cast<double>(info->picture_type)},
        {29, 2, 0.0},
    };
    for (const auto& g : grid) {
        add_descriptor(list, 0, g.x, g.y);
        add_value(list, g.value);
    }

    if (composite) {
        // Only bits 0 to 30 are counted; mask 0b101 gives two sites, numbers 0 and 2.
        int n = 0;
        for (int bit = 0; bit < COMPOSITE_SITE_BITS; ++bit)
            if ((end.composite_sites >> bit) & 1u) ++n;
        // An empty mask would give a zero replication count, so the product is refused instead.
        if (n == 0) return refuse(conf, "Composite site mask empty.\n");
        add_descriptor(list, 3, 21, 250);
        add_value(list, n);
        // Each set bit is a site number that must be in the SITE table, and each site adds four
        // values after the count.
        for (int bit = 0; bit < COMPOSITE_SITE_BITS; ++bit) {
            if (((end.composite_sites >> bit) & 1u) == 0) continue;
            const bufr_site* site = bufr_find_site_by_number(bit, conf);
            if (site == nullptr) return refuse(conf, "Site #%d not in site table.\n", bit);
            add_value(list, site->wmo_block);
            add_value(list, site->wmo_station);
            add_value(list, 1.0);
            add_value(list, 7.0);
        }
    } else {
        add_descriptor(list, 0, 33, 3);
        // 2 when any bit of 0x1A is set, 1 when only other bits are, 0 when no flag is set.
        add_value(list, (end.ingest_flags & 0x1A) != 0 ? 2.0 : end.ingest_flags != 0 ? 1.0 : 0.0);
    }

    float levels[LEGEND_LEVELS];
    setup_color_lookup(c.data_type, &end, &info->lookup, levels, &options);
    const bool rain = c.data_type == DT_R;
    const double min = rain ? BUFR_RAIN_LEVEL_MIN : BUFR_DBZ_LEVEL_MIN;
    const double max = rain ? BUFR_RAIN_LEVEL_MAX : BUFR_DBZ_LEVEL_MAX;
    // The colour count is taken through color_count_in_range before it sizes the level list.
    const int n = color_count_in_range(options.color_count);
    // The sequence holds the first level, a count n - 1, then the remaining levels: 16 colours
    // give 17 values.
    add_descriptor(list, 3, 13, rain ? 10 : 9);
    add_value(list, clamp_level_value(conf, levels[0], min, max, 0));
    add_value(list, n - 1);
    for (int i = 1; i < n; ++i) add_value(list, clamp_level_value(conf, levels[i], min, max, i));

    if (rain) {
        // The first value is 6 for a KDP source and 0 otherwise; law_a and law_b are held in
        // thousandths.
        const double zr[3] = {c.source_data_type == DT_KDP || c.source_data_type == DT_KDP2 ? 6.0 : 0.0,
                              c.law_a / 1000.0, c.law_b / 1000.0};
        // The sequence is all or nothing: if any member does not fit, all three values and the
        // descriptor are left out.
        if (sequence_fits(3, 21, 8, zr, 3)) {
            add_descriptor(list, 3, 21, 8);
            for (double v : zr) add_value(list, v);
        } else {
            bufr_conf_logf(&conf, "Values %.2f %.2f %.2f do not fit descriptor 3 21 008, left out\n", zr[0], zr[1],
                           zr[2]);
        }
    }

    add_descriptor(list, 0, 2, 3);
    add_value(list, 3.0);
    if (!composite) {
        // A zero or negative wavelength would divide by zero or go negative, so the value is
        // skipped.
        if (end.wavelength > 0) add_optional(list, conf, 0, 2, 121, 2.997925e10 / (end.wavelength / 100.0));
        add_optional(list, conf, 0, 2, 125, end.prf);
        add_optional(list, conf, 0, 25, 3, end.samples);
        add_optional(list, conf, 0, 7, 1, static_cast<double>(end.ground_height) + end.antenna_height);
    }
    // The CAPPI height is divided by 100 before it is coded.
    if (c.product_type == PT_CAPPI) add_optional(list, conf, 0, 7, 7, c.specific.cappi.height / 100.0);
    if (c.product_type == PT_PPI)
        add_optional(list, conf, 0, 2, 135, bin2_to_deg270(static_cast<uint16_t>(c.specific.ppi.elevation)));
    return STATUS_OK;
}

namespace {

// Codes product row q, sent as row number height - 1 - q, into rows->code
// in place of the row before.
status_code code_image_row(bufr_image_rows* rows, int32_t q) {
    // Bytes per row are width times bytes per value: 500 pixels of 16 bits give 1000 bytes.
    const std::size_t row_bytes = static_cast<std::size_t>(rows->width) * static_cast<std::size_t>(rows->bits / 8);
    // Rows follow the fixed-size header directly, one after another.
    const uint8_t* row = rows->product + PRODUCT_HEADER_SIZE + static_cast<std::size_t>(q) * row_bytes;
    if (!status_ok(map_pixels_bytes(row, rows->width, rows->lookup, rows->bits, rows->colors.data())))
        return ST_GENERAL_FAILURE;
    // The sent row number counts from the other end: with height 400, q 399 goes out as row 0.
    if (rlenc_code_line(rows->height - 1 - q, rows->colors.data(), rows->width, rows->code, &rows->code_count) == 0)
        return refuse(*rows->conf, "rlenc_compress_line faile on line %d\n", q);
    return STATUS_OK;
}

}  // namespace

status_code encode_image_lines(bufr_data_list* list, const uint8_t* product, const bufr_export_info& info,
                               const bufr_conf& conf, bufr_image_rows* rows) {
    const auto& c = reinterpret_cast<const product_header*>(product)->config;
    // 3 21 192 with the row count comes before the rows, whose values arrive later through
    // bufr_value_pieces.
    add_descriptor(list, 3, 21, 192);
    add_value(list, c.size_y);
    rows->product = product;
    rows->lookup = &info.lookup;
    rows->conf = &conf;
    rows->width = c.size_x;
    rows->height = c.size_y;
    rows->bits = data_type_bits(c.data_type);
    // Sized once for a full row and reused by every call to code_image_row.
    rows->colors.assign(static_cast<std::size_t>(c.size_x), 0);
    rows->image_count = 0;
    // The check pass stops once the list has failed; write_bufr_message then turns list.ok into
    // the failure.
    for (int32_t q = c.size_y - 1; q >= 0 && list->ok; --q) {
        const status_code st = code_image_row(rows, q);
        if (!status_ok(st)) return st;
        // The summed count tells the encoder how many image values to expect from the pieces.
        rows->image_count += rows->code_count;
    }
    // Reset to the top so the encoder's walk codes the rows in the same order as this check pass.
    rows->next_row = c.size_y - 1;
    return STATUS_OK;
}

int bufr_image_rows_next(void* state, const varfl** values, int32_t* count) {
    auto* rows = static_cast<bufr_image_rows*>(state);
    // A call after the last row logs and returns 0, which the encoder takes as a failure.
    if (rows->next_row < 0) {
        refuse(*rows->conf, "No image row left for the values asked for\n");
        return 0;
    }
    // The row is coded again; the values handed out point into rows->code, which the next call
    // overwrites.
    if (!status_ok(code_image_row(rows, rows->next_row))) return 0;
    --rows->next_row;
    *values = rows->code;
    *count = rows->code_count;
    return 1;
}

int setup_section0125(uint8_t* sections[6], int32_t lengths[6], const ymds_time& t) {
    // Section 2 stays null with length 0, and every slot is cleared first so a partial build can
    // still be freed.
    sections[0] = sections[1] = sections[2] = sections[5] = nullptr;
    lengths[0] = lengths[1] = lengths[2] = lengths[5] = 0;

    int h = bitio_o_open();
    if (h < 0) return 0;
    const uint32_t section1[] = {0, 65535, 0, 0, 6, 0, 2, 1};
    const int widths1[] = {8, 16, 8, 8, 8, 8, 8, 8};
    bitio_o_append(h, 24, 24);
    for (std::size_t i = 0; i < std::size(section1); ++i) bitio_o_append(h, section1[i], widths1[i]);
    // The year goes out as 1 to 100: a year ending in 00 gives 100, one ending in 07 gives 7.
    bitio_o_append(h, (t.iyear - 1u) % 100u + 1u, 8);
    bitio_o_append(h, t.imon, 8);
    bitio_o_append(h, t.iday, 8);
    bitio_o_append(h, t.isec / 3600, 8);
    bitio_o_append(h, t.isec / 60 % 60, 8);
    for (int i = 0; i < 6; ++i) bitio_o_append(h, 0x20, 8);
    bitio_o_append(h, 0, 8);
    sections[1] = bitio_o_close(h, &lengths[1]);

    // Section 5 is the four characters 7777.
    h = bitio_o_open();
    if (h < 0) return 0;
    for (char ch : {'7', '7', '7', '7'}) bitio_o_append(h, static_cast<uint8_t>(ch), 8);
    sections[5] = bitio_o_close(h, &lengths[5]);

    // Section 0 comes last because it carries the total length of all the sections.
    h = bitio_o_open();
    if (h < 0) return 0;
    for (char ch : {'B', 'U', 'F', 'R'}) bitio_o_append(h, static_cast<uint8_t>(ch), 8);
    // Section 0 is 8 bytes: four characters, 24 bits of total length and one byte of edition.
    const uint32_t total = 8u + static_cast<uint32_t>(lengths[1] + lengths[2] + lengths[3] + lengths[4] + lengths[5]);
    bitio_o_append(h, total, 24);
    bitio_o_append(h, 2, 8);
    sections[0] = bitio_o_close(h, &lengths[0]);
    // Any stream that failed to close leaves its slot null and makes the whole build fail.
    return sections[0] != nullptr && sections[1] != nullptr && sections[5] != nullptr ? 1 : 0;
}

void write_gts_header(const bufr_export_info& info, const bufr_conf& conf, std::vector<uint8_t>* out) {
    char heading[BUFR_GTS_HEADING_SIZE + 1];
    const ymds_time& t = info.message_time;
    // The time fields are day, hour and minute: day 5 at 45000 s gives 051230.
    c_snprintf(heading, sizeof heading, "\001\r\r\n001\r\r\nPA%c%c%.2s %.4s %02d%02d%02d\r\r\n", info.product_letter,
               info.range_letter, conf.gts_bulletin_id, conf.gts_source, t.iday, static_cast<int>(t.isec / 3600),
               static_cast<int>(t.isec / 60 % 60));
    append_bytes(out, heading, std::strlen(heading));
}

// Seven bytes: two carriage-return pairs with line feeds, then the end character.
void write_gts_trailer(std::vector<uint8_t>* out) { append_bytes(out, "\r\r\n\r\r\n\003", BUFR_GTS_END_SIZE); }

status_code write_bufr_message(const uint8_t* product, bufr_export_info* info, const color_options& options,
                               const bufr_conf& conf, FILE* output) {
    // The tables are loaded before any descriptor is looked up by element_fits or sequence_fits.
    load_bufr_tables(&conf);

    bufr_data_list list;
    bufr_image_rows rows;
    status_code st = setup_section4(&list, product, info, options, conf);
    if (status_ok(st)) st = encode_image_lines(&list, product, *info, conf, &rows);
    // VAL_TO_ARRAY has said why it failed.
    if (status_ok(st) && !list.ok) st = ST_GENERAL_FAILURE;
    uint8_t* sections[6] = {};
    int32_t lengths[6] = {};
    // One exit path frees the value array and every section on success and failure alike.
    auto give_back = [&](status_code result) {
        std::free(list.values);
        for (uint8_t* s : sections) std::free(s);
        return result;
    };
    if (!status_ok(st)) return give_back(st);
    // The encoder pulls the image values from the rows state and expects image_count of them.
    bufr_value_pieces pieces{bufr_image_rows_next, &rows, rows.image_count};
    if (bufr_encode_data_sections_in_pieces(list.descriptors.data(), static_cast<int32_t>(list.descriptors.size()),
                                            list.values, list.value_count, &pieces, &sections[4], &sections[3],
                                            &lengths[4], &lengths[3]) == 0)
        return give_back(ST_GENERAL_FAILURE);
    // The values are freed as soon as sections 3 and 4 exist, and nulled so give_back does not
    // free them twice.
    std::free(list.values);
    list.values = nullptr;
    // Built after the encoding because section 0 needs lengths[3] and lengths[4].
    if (setup_section0125(sections, lengths, info->message_time) == 0)
        return give_back(refuse(conf, "Error in setup_section0125\n"));

    // The sections go out as they are, not copied into one message first.
    std::vector<uint8_t> heading, trailer;
    if (conf.gts) {
        write_gts_header(*info, conf, &heading);
        write_gts_trailer(&trailer);
    }
    // Empty pieces count as written, so an absent heading or trailer is skipped without a write.
    auto put = [output](const void* bytes, std::size_t size) {
        return size == 0 || std::fwrite(bytes, 1, size, output) == size;
    };
    // errno is cleared so the logged value comes from a failed write or flush, not from earlier
    // work.
    errno = 0;
    bool written = put(heading.data(), heading.size());
    for (int i = 0; i < 6 && written; ++i)
        if (sections[i] != nullptr && lengths[i] > 0) written = put(sections[i], static_cast<std::size_t>(lengths[i]));
    // The flush makes a full disk or closed pipe show up here rather than at exit.
    written = written && put(trailer.data(), trailer.size()) && std::fflush(output) == 0;
    if (!written) return give_back(refuse(conf, "Errno %d in fwrite\n", errno));
    return give_back(STATUS_OK);
}
