/*
 * Turns gauge readings into a correction of radar rain. compute_gauge_corrections places each
 * gauge record on the rainfall image and lets correction_at_gauge compare the gauge's rain with
 * the mean radar rain in a box around it, keeping a clamped ratio in the gauge's work record.
 * store_correction_codes later copies each work record's code into its gauge record.
 * apply_gauge_corrections gathers the valid work records, has build_correction_grid spread their
 * factors by inverse distance over nodes every GRID_STEP pixels, and has apply_correction_grid
 * scale every rain code by the bilinear mean of the four nodes around it. The work array is
 * indexed like the gauge records, needs gauge_count entries and must be filled by
 * compute_gauge_corrections before either of the other two runs.
 */
#include "gauge_correction.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/status_codes.h"
#include "base/text.h"
#include "product/angles.h"
#include "product/data_types.h"
#include "product/geometry.h"
#include "product/product_type_codes.h"

namespace {

// Pixels holding either of these two codes carry no rain value; both the gauge mean and the
// correction pass skip them.
inline constexpr uint16_t NO_DATA_CODE = 0;
inline constexpr uint16_t NOT_SCANNED_CODE = 65535;

// The rain codes are 16-bit values stored row by row directly after the fixed-size header.
const uint16_t* codes_of(const product_block& p) {
    return reinterpret_cast<const uint16_t*>(p.bytes + PRODUCT_HEADER_SIZE);
}

// In a gauge product the same place holds the array of gauge records, gauge_count of them.
const gauge_record* records_of(const product_block& p) {
    return reinterpret_cast<const gauge_record*>(p.bytes + PRODUCT_HEADER_SIZE);
}

}  // namespace

// Node i sits at pixel GRID_STEP * i, so 480 pixels give 49 nodes (0, 10, ..., 480) and 0 to 9
// pixels give 1; the max keeps at least one node for any smaller input.
int32_t correction_grid_nodes(int32_t pixels) { return std::max(1, pixels / GRID_STEP + 1); }

// Leaves work untouched except factor and valid, which are set only once every check below has
// passed; callers rely on valid staying 0 otherwise.
void correction_at_gauge(const gauge_record& record, const product_geometry& geometry, const product_block& rainfall,
                         const value_calib& calib, gauge_correction* work, const gageadjust_conf* conf) {
    if (conf->verbose) gageadjust_log(conf, "Gage: %12s: %5.1f,%5.1f\n", record.name, work->x, work->y);
    // A gauge without a rain value (code -1) has no rain to compare.
    if (record.rain_code == GAUGE_CODE_NONE) return;
    const double gauge_rain = code_to_value(record.rain_code, DT_R, &calib);
    // Written as a negated comparison so that a NaN gauge value is rejected along with values
    // below the threshold.
    if (!(gauge_rain >= conf->min_valid_gage)) return;

    const int32_t width = rainfall.header.config.size_x;
    const int32_t height = rainfall.header.config.size_y;
    // Half-width of the box in pixels: radar_average km divided by the pixel size in km. With
    // x_half_km 240 over 480 pixels a pixel is 1 km, so radar_average 5 gives hx 5.
    const double hx = conf->radar_average / (2.0 * geometry.x_half_km / geometry.x_pixels);
    const double hy = conf->radar_average / (2.0 * geometry.y_half_km / geometry.y_pixels);
    // Edges are rounded to whole pixels; for x 100.3 and hx 5 the box runs from floor(95.8) = 95
    // to floor(105.8) = 105, eleven columns.
    const double left = std::floor(work->x - hx + 0.5);
    const double right = std::floor(work->x + hx + 0.5);
    const double top = std::floor(work->y - hy + 0.5);
    const double bottom = std::floor(work->y + hy + 0.5);
    // A pixel size of 0 (or one far below the box) gives a box without end:
    // it has no mean to take.
    constexpr double FARTHEST = 1e15;
    // The bound is checked before the int64 casts below, because converting an out-of-range or NaN
    // double to an integer is undefined; the negated form also catches NaN.
    if (!(std::fabs(left) < FARTHEST && std::fabs(right) < FARTHEST && std::fabs(top) < FARTHEST &&
          std::fabs(bottom) < FARTHEST)) {
        return;
    }
    const auto x0 = static_cast<int64_t>(left);
    const auto x1 = static_cast<int64_t>(right);
    const auto y0 = static_cast<int64_t>(top);
    const auto y1 = static_cast<int64_t>(bottom);
    // Every cell of the box counts for the coverage, but only the cells in
    // the picture are visited.
    const double cells = x1 < x0 || y1 < y0 ? 0.0 : static_cast<double>(x1 - x0 + 1) * static_cast<double>(y1 - y0 + 1);
    const uint16_t* codes = codes_of(rainfall);
    double sum = 0.0;
    int64_t valid = 0;
    // Row and column limits are clamped to the image, so only in-picture cells are read.
    for (int64_t j = std::max<int64_t>(y0, 0); j <= std::min<int64_t>(y1, int64_t{height} - 1); ++j) {
        for (int64_t i = std::max<int64_t>(x0, 0); i <= std::min<int64_t>(x1, int64_t{width} - 1); ++i) {
            // The index is formed in int64 so that large images cannot overflow int32.
            const uint16_t code = codes[j * width + i];
            if (code == NO_DATA_CODE || code == NOT_SCANNED_CODE) continue;
            sum += code_to_value(code, DT_RAIN, &calib);
            ++valid;
        }
    }
    // No usable pixel: no mean exists and the gauge stays invalid.
    if (valid == 0) return;
    const double mean = sum / static_cast<double>(valid);
    if (mean < conf->min_valid_radar) return;
    // Coverage in percent of the whole box; for an 11 x 11 box of 121 cells with 60 valid it is
    // about 49.6. Since valid is positive here, the box is non-empty and cells is not zero.
    if (static_cast<double>(valid) / cells * 100.0 < conf->min_valid_coverage) return;
    // Gauge over radar, then clamped: gauge 4 mm/h against a mean of 2 gives 2.0, cut down to
    // max_correction if that is smaller.
    double factor = gauge_rain / mean;
    if (factor < conf->min_correction) factor = conf->min_correction;
    if (factor > conf->max_correction) factor = conf->max_correction;
    work->factor = factor;
    work->valid = 1;
}

void compute_gauge_corrections(const product_block& rainfall, const product_block& gauges, gauge_correction* work,
                               const projection_params& params, const product_geometry& geometry,
                               const gageadjust_conf* conf) {
    // One calibration, taken from the rainfall header, decodes both the gauge rain code and the
    // radar pixel codes.
    value_calib calib{};
    calib_from_header(&calib, &rainfall.header.end, 0);
    const gauge_record* records = records_of(gauges);
    const int32_t count = gauges.header.end.gauge_count;
    for (int32_t n = 0; n < count; ++n) {
        const gauge_record& record = records[n];
        gauge_correction& w = work[n];
        // Each work record is reset first, so valid and factor start at zero whatever the array
        // held before.
        w = gauge_correction{};
        w.lat = bin4_to_rad(record.latitude);
        w.lon = bin4_to_rad(record.longitude);
        geo_point point{};
        point.lat = w.lat;
        point.lon = w.lon;
        map_point pixel{};
        char visible = 0;
        // A gauge counts as placed only when the projection succeeds and reports the point
        // visible.
        const bool mapped = mpj_latlon_to_pixel(params, geometry, point, pixel, visible) == STATUS_OK && visible != 0;
        w.x = pixel.x;
        w.y = pixel.y;
        // Unplaced, skipped and edge gauges keep this code, as does any gauge whose factor cannot
        // be computed.
        w.code = GAUGE_CODE_NONE;
        // Strict comparisons leave out pixel 0 and positions at or beyond the image size.
        if (mapped && (record.flags & GAUGE_FLAG_SKIP) == 0 && w.x > 0 && w.x < geometry.x_pixels && w.y > 0 &&
            w.y < geometry.y_pixels) {
            correction_at_gauge(record, geometry, rainfall, calib, &w, conf);
        }
        if (w.valid) {
            // The factor is stored in decibels: a factor of 2 becomes about 3.01 before encoding.
            w.code = value_to_code(static_cast<float>(10.0 * std::log10(w.factor)), DT_DBZ2, nullptr);
            if (conf->verbose) gageadjust_log(conf, "Correction: %5.2f\n", w.factor);
        } else if (conf->verbose) {
            gageadjust_log(conf, "Correction: Invalid\n");
        }
    }
}

// Writes into the product bytes, not the copied header, and overwrites every record's code,
// including GAUGE_CODE_NONE for unusable gauges.
void store_correction_codes(product_block& gauges, const gauge_correction* work) {
    auto* records = reinterpret_cast<gauge_record*>(gauges.bytes + PRODUCT_HEADER_SIZE);
    const int32_t count = gauges.header.end.gauge_count;
    for (int32_t n = 0; n < count; ++n) records[n].correction_code = work[n].code;
}

void build_correction_grid(double* grid, int32_t nx, int32_t ny, const projection_params& params,
                           const product_geometry& geometry, const gauge_correction* valid, int32_t count) {
    // Only the positions are copied out, in the form the great-circle routine takes.
    std::vector<geo_point> gauges(static_cast<std::size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        gauges[k].lat = valid[k].lat;
        gauges[k].lon = valid[k].lon;
    }
    for (int32_t j = 0; j < ny; ++j) {
        for (int32_t i = 0; i < nx; ++i) {
            // Each node is evaluated at its own pixel position, GRID_STEP * i by GRID_STEP * j.
            map_point pixel{static_cast<double>(GRID_STEP * i), static_cast<double>(GRID_STEP * j)};
            geo_point node{};
            double& g = grid[static_cast<int64_t>(j) * nx + i];
            if (mpj_pixel_to_latlon(params, geometry, pixel, node) != STATUS_OK || (node.flags & GEO_INVALID) != 0) {
                g = 1.0;  // a node off the map changes nothing
                continue;
            }
            double weighted = 0.0;
            double weights = 0.0;
            for (int32_t k = 0; k < count; ++k) {
                double range = 0.0, azimuth_ab = 0.0, azimuth_ba = 0.0;
                great_circle_range_azimuths(node, gauges[k], range, azimuth_ab, azimuth_ba);
                // The negated form replaces NaN as well as short ranges, which keeps 1 / range
                // finite when a node lies on a gauge.
                if (!(range >= 1.0)) range = 1.0;
                // Example: factor 2 at 1 km and factor 0.5 at 3 km give (2 + 0.167) / (1 + 0.333)
                // = 1.625. The caller passes at least one gauge, so weights is positive.
                weighted += valid[k].factor / range;
                weights += 1.0 / range;
            }
            g = weighted / weights;
        }
    }
}

void apply_correction_grid(const double* grid, int32_t nx, int32_t ny, product_block& output,
                           const value_calib& calib) {
    float weight[GRID_STEP];
    // weight[k] is the share of the lower node at offset k inside a cell: 1.0 at k 0, 0.7 at k 3,
    // 0.1 at k 9.
    for (int k = 0; k < GRID_STEP; ++k) weight[k] = static_cast<float>(GRID_STEP - k) / GRID_STEP;
    const int32_t width = output.header.config.size_x;
    const int32_t height = output.header.config.size_y;
    uint16_t* codes = reinterpret_cast<uint16_t*>(output.bytes + PRODUCT_HEADER_SIZE);
    for (int32_t y = 0; y < height; ++y) {
        // Rows past the last node are clamped to it, and j1 repeats the last node, so the final
        // partial cell is flat.
        const int32_t j = std::min(y / GRID_STEP, ny - 1);
        const int32_t j1 = std::min(j + 1, ny - 1);
        const float fy = weight[y % GRID_STEP];
        const double* row0 = grid + static_cast<int64_t>(j) * nx;
        const double* row1 = grid + static_cast<int64_t>(j1) * nx;
        uint16_t* line = codes + static_cast<int64_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            const uint16_t code = line[x];
            if (code == NO_DATA_CODE || code == NOT_SCANNED_CODE) continue;
            const int32_t i = std::min(x / GRID_STEP, nx - 1);
            const int32_t i1 = std::min(i + 1, nx - 1);
            const float fx = weight[x % GRID_STEP];
            // Bilinear mix of the four surrounding nodes; at x 13, i is 1 and fx 0.7, so node 1
            // weighs 70 % and node 2 30 % along that axis.
            const float c = fx * fy * static_cast<float>(row0[i]) + (1.0f - fx) * fy * static_cast<float>(row0[i1]) +
                            fx * (1.0f - fy) * static_cast<float>(row1[i]) +
                            (1.0f - fx) * (1.0f - fy) * static_cast<float>(row1[i1]);
            // Decode, scale and re-encode with the same calibration, so the code keeps its data
            // type.
            line[x] = value_to_code(code_to_value(code, DT_RAIN, &calib) * c, DT_RAIN, &calib);
        }
    }
}

status_code apply_gauge_corrections(product_block& output, const product_block& gauges,
                                    const gauge_correction* work, const projection_params& params,
                                    const product_geometry& geometry, const gageadjust_conf* conf) {
    // config points into the header inside the bytes, while output.header is a separate copy; the
    // name goes into both so they agree, and sizes below are read from the copy.
    product_configuration& config = reinterpret_cast<product_header*>(output.bytes)->config;
    if (conf->override_name[0] != '\0') {
        pad_field(config.product_name, conf->override_name, PRODUCT_NAME_LENGTH);
        std::memcpy(output.header.config.product_name, config.product_name, PRODUCT_NAME_LENGTH);
    }
    const int32_t count = gauges.header.end.gauge_count;
    std::vector<gauge_correction> valid;
    for (int32_t n = 0; n < count; ++n) {
        if (work[n].valid) valid.push_back(work[n]);
    }
    // Without a valid gauge only the name override applies; neither flag nor codes change.
    if (valid.empty()) return STATUS_OK;
    // Offset 184 is the flag word of RAIN1 and RAINN only; other products
    // keep whatever they hold there.
    if (config.product_type == PT_RAIN1 || config.product_type == PT_RAINN) {
        config.specific.rain.flags = static_cast<int16_t>(config.specific.rain.flags | RAIN_FLAG_GAUGE_ADJUSTED);
    }
    value_calib calib{};
    calib_from_header(&calib, &output.header.end, 0);
    const int32_t nx = correction_grid_nodes(output.header.config.size_x);
    const int32_t ny = correction_grid_nodes(output.header.config.size_y);
    auto* grid = static_cast<double*>(std::malloc(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) *
                                                  sizeof(double)));
    // The output is already renamed and possibly flagged at this point, so on failure it must be
    // discarded.
    if (grid == nullptr) return status_from_errno_text(ENOMEM, 1, "malloc");
    build_correction_grid(grid, nx, ny, params, geometry, valid.data(), static_cast<int32_t>(valid.size()));
    apply_correction_grid(grid, nx, ny, output, calib);
    std::free(grid);
    return STATUS_OK;
}
