/*
 * Turns an image product into ASTERIX category 8 output. check_asterix_product refuses a product
 * by identifier, data type, product type, projection, span, site or scale, and otherwise fills
 * asterix_state with the scale factor, radar pixel, matched site and UTC picture time.
 * check_asterix_image_size confirms that the size word covers the image. write_asterix_product
 * then writes the start-of-picture record, the vector records and the end-of-picture record
 * through one block buffer, and frees that buffer on every path. state.lookup must be filled
 * before writing, because write_vector_records maps pixels to colours through it.
 */
#include "asterix_product.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/files.h"
#include "base/status_codes.h"
#include "base/text.h"
#include "base/ymds.h"
#include "product/data_type_names.h"
#include "product/data_types.h"
#include "product/product_input.h"
#include "product/product_records.h"
#include "product/product_type_codes.h"
#include "product/product_types.h"
#include "product/projection.h"
#include "product/value_coding.h"

namespace {

// Centimetres in one nautical mile (1852 m); pixel_size_x divided by it gives nautical miles per
// pixel.
inline constexpr double NAUTICAL_MILE_CM = 185200.0;
inline constexpr int SPAN_LIMIT = 128;  // vector coordinates are signed bytes

bool exportable_data_type(int data_type) {
    switch (data_type) {
        case DT_DBT: case DT_DBZ: case DT_DBZC: case DT_DBT2: case DT_DBZ2: case DT_R: case DT_DBZC2: return true;
        default: return false;
    }
}

bool exportable_product_type(int product_type) {
    return product_type == PT_PPI || product_type == PT_CAPPI || product_type == PT_SRI;
}

// A signed byte holds -128..127.
bool outside_span(int32_t value) { return value < -SPAN_LIMIT || value > SPAN_LIMIT - 1; }

}  // namespace

const asterix_site* find_site_line(const char* site_name, const asterix_conf& conf) {
    for (int i = 0; i < conf.site_count && i < ASTERIX_MAX_SITES; ++i) {
        if (wildcard_match(conf.sites[i].pattern, site_name) != 0) return &conf.sites[i];
    }
    return nullptr;
}

status_code check_asterix_product(const product_header& header, const asterix_conf& conf, asterix_state* state) {
    const product_configuration& c = header.config;
    if (header.header.id != PRODUCT_HEADER_ID) {
        asterix_conf_log(&conf, "ERROR: File header contains invalid ID.\n");
        return ST_GENERAL_FAILURE;
    }
    if (!exportable_data_type(c.data_type)) {
        asterix_log(&conf, "ERROR: Data type %s is not supported.\n", data_type_name(c.data_type));
        return ST_GENERAL_FAILURE;
    }
    if (!exportable_product_type(c.product_type)) {
        asterix_log(&conf, "ERROR: Product type %s (%d) not supported.\n", product_type_abbrev(c.product_type),
                    c.product_type);
        return ST_GENERAL_FAILURE;
    }
    if (c.projection_type != PROJ_AED) {
        asterix_log(&conf, "ERROR: Projection type %s not supported.\n", projection_description(c.projection_type));
        return ST_GENERAL_FAILURE;
    }

    // The radar's pixel, from thousandths of a pixel; every vector's start
    // and end must fit a signed byte around it.
    const int32_t rx = static_cast<int32_t>((static_cast<int64_t>(c.radar_x) + 500) / 1000);
    const int32_t ry = static_cast<int32_t>((static_cast<int64_t>(c.radar_y) + 500) / 1000);
    // x_end is one column past the image, counted from the radar. For example, size_x 256 with
    // radar_x 128000 gives rx 128: -128 passes, but x_end 128 is refused.
    const int64_t x_end = static_cast<int64_t>(c.size_x) - rx;
    const int64_t y_end = static_cast<int64_t>(c.size_y) - ry;
    if (outside_span(-rx) || outside_span(-ry) || x_end < -SPAN_LIMIT || x_end > SPAN_LIMIT - 1 ||
        y_end < -SPAN_LIMIT || y_end > SPAN_LIMIT - 1) {
        asterix_log(&conf, "ERROR: Product span of (%d,%d) to (%d,%d) exceeds max of +/- 128.\n", -rx, -ry,
                    static_cast<int>(x_end), static_cast<int>(y_end));
        return ST_GENERAL_FAILURE;
    }

    char site_name[SITE_NAME_LENGTH + 1];
    // The padded site name is copied into a terminated buffer before wildcard matching.
    unpad_field_copy(site_name, header.end.site_name2, static_cast<int>(SITE_NAME_LENGTH));
    const asterix_site* site = find_site_line(site_name, conf);
    if (site == nullptr) {
        asterix_log(&conf, "ERROR, NIMB sitename '%s' not found in config site list\n", site_name);
        return ST_GENERAL_FAILURE;
    }

    // A zero or negative pixel size is refused here, before the logarithm below would be taken of
    // it.
    if (c.pixel_size_x <= 0) {
        asterix_conf_log(&conf, "ERROR, product has invalid scale\n");
        return ST_GENERAL_FAILURE;
    }
    // The nearest power of two of nautical miles per pixel: 2^(f-6).
    const double s = c.pixel_size_x / NAUTICAL_MILE_CM;
    // log2 of s is rounded to the nearest integer. For s 0.5, p is -1 and f is 5 with 0% error.
    // For s 0.75, log2 is -0.415, so p is 0, f is 6 and 1.0 nm is sent, a 33% error.
    const double p = std::floor(std::log(s) / std::log(2.0) + 0.5);
    const double f = p + 6.0;
    // make_sop_record stores f in five bits, whose signed range is -16..15.
    if (f < -16.0 || f > 15.0) {
        asterix_log(&conf, "ERROR, Scale of %8.6f nm/pixel is out of range\n", s);
        return ST_GENERAL_FAILURE;
    }
    const double sent = std::pow(2.0, p);
    asterix_log(&conf, "Output Scale %8.6f nm/pixel, input %8.6f, %d%% error\n", sent, s,
                static_cast<int>(std::floor(std::fabs(sent - s) * 100.0 / s + 0.5)));

    state->scale_f = static_cast<int32_t>(f);
    state->radar_x = rx;
    state->radar_y = ry;
    state->site = site;
    // The product time is converted with the record's zone, so the records carry UTC.
    ymds_local_to_utc(&state->picture_time, &c.data_time, header.end.record_zone);
    return STATUS_OK;
}

status_code check_asterix_image_size(const product_header& header, const asterix_conf& conf) {
    const product_configuration& c = header.config;
    long long needed = 0;
    // A result of 0 means the image fits, 1 means bad dimensions, and anything else means the size
    // is too small, with needed set to the required bytes. Each value takes data_type_bits / 8
    // bytes.
    switch (check_first_layer(static_cast<std::size_t>(header.header.size), c.size_x, c.size_y,
                              data_type_bits(c.data_type) / 8, &needed)) {
        case 0: return STATUS_OK;
        case 1: asterix_log(&conf, "ERROR: Bad image size %d x %d\n", c.size_x, c.size_y); break;
        default:
            asterix_log(&conf, "ERROR: Product size %d is below the %lld bytes of its %d x %d image\n",
                        header.header.size, needed, c.size_x, c.size_y);
            break;
    }
    return ST_GENERAL_FAILURE;
}

status_code write_vector_records(const uint8_t* product, const asterix_state& state, asterix_block* block) {
    const auto& header = *reinterpret_cast<const product_header*>(product);
    const int32_t width = header.config.size_x;
    const int32_t height = header.config.size_y;
    // Each pixel becomes one colour byte; rows are laid out one after another, width bytes each.
    std::vector<uint8_t> colors(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    status_code st = map_pixels_bytes(product + PRODUCT_HEADER_SIZE, width * height, &state.lookup,
                                      data_type_bits(header.config.data_type), colors.data());
    if (!status_ok(st)) return st;

    vector_record records[ASTERIX_INTENSITIES];
    for (int k = 0; k < ASTERIX_INTENSITIES; ++k) init_vector_record(&records[k], k, state);
    // Rows go from the last stored row down to row 0, and row - radar_y makes each y relative to
    // the radar.
    for (int32_t row = height - 1; row >= 0; --row) {
        st = extract_row_runs(row, colors.data() + static_cast<std::size_t>(row) * width, width, records, state,
                              block);
        if (!status_ok(st)) return st;
    }
    // Leftover partial records go out in intensity order 0..7; an empty record adds nothing.
    for (vector_record& record : records) {
        st = flush_vector_record(&record, block);
        if (!status_ok(st)) return st;
    }
    return STATUS_OK;
}

status_code write_asterix_product(const uint8_t* product, const asterix_state& state, const asterix_conf& conf,
                                  FILE* output) {
    asterix_block block;
    // Allocation is the only way opening can fail, so this is reported as ENOMEM.
    if (!open_asterix_block(&block, &conf, output)) {
        const status_code st = status_from_errno_text(ENOMEM, 2, "ASTERIX block of %d bytes", conf.max_block_size);
        report_status(st);
        return st;
    }
    // Each step runs only after the previous one succeeded; blocks already written stay in the
    // output.
    status_code st = make_sop_record(state, &block);
    if (status_ok(st)) st = write_vector_records(product, state, &block);
    if (status_ok(st)) st = make_eop_record(state, &block);
    if (status_ok(st)) st = write_data_block(&block);
    close_asterix_block(&block);
    return st;
}
