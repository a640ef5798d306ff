#include "gageadjust_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/exit_cleanup.h"
#include "base/files.h"
#include "base/mapfile.h"
#include "base/status_codes.h"
#include "gauge_correction.h"
#include "product/data_types.h"
#include "product/geometry.h"
#include "product/product_type_codes.h"

product_block product_block_of(uint8_t* bytes, int64_t size) {
    product_block b{};
    b.bytes = bytes;
    b.size = size;
    if (size >= PRODUCT_HEADER_SIZE) std::memcpy(&b.header, bytes, sizeof b.header);
    return b;
}

namespace {

// The check of a product header that every input passes; the text of the
// first failed check, or null.
const char* product_ids_fault(const product_block& b) {
    if (b.size < PRODUCT_HEADER_SIZE) return "shorter than a product header";
    if (b.header.header.id != PRODUCT_HEADER_ID) return "not a product header (structure id)";
    if (b.header.config.header.id != PRODUCT_CONFIGURATION_ID) return "not a product configuration (structure id)";
    return nullptr;
}

}  // namespace

const char* rainfall_product_fault(const product_block& b) {
    if (const char* fault = product_ids_fault(b)) return fault;
    if (b.header.config.data_type != DT_RAIN) return "data type is not Rain";
    const int64_t x = b.header.config.size_x;
    const int64_t y = b.header.config.size_y;
    if (x < 1 || y < 1) return "no pixels";
    if (b.size < PRODUCT_HEADER_SIZE + 2 * x * y) return "file shorter than its pixels";
    return nullptr;
}

const char* gauge_product_fault(const product_block& b) {
    if (const char* fault = product_ids_fault(b)) return fault;
    if (b.header.config.product_type != PT_GAGE) return "product type is not GAGE";
    const int64_t n = b.header.end.gauge_count;
    if (n < 0) return "negative gauge count";
    if (b.size < PRODUCT_HEADER_SIZE + static_cast<int64_t>(GAUGE_RECORD_SIZE) * n) {
        return "file shorter than its gauge records";
    }
    return nullptr;
}

int adjust_rainfall(const product_block& rainfall, const product_block& gauges, product_block& output,
                    gauge_correction* work, const gageadjust_conf* conf) {
    projection_params params{};
    product_geometry geometry{};
    const status_code solved = geometry_from_header(params, geometry, rainfall.header, nullptr);
    if (!status_ok(solved)) report_status(solved);  // every gauge then falls outside: a plain copy
    compute_gauge_corrections(rainfall, gauges, work, params, geometry, conf);
    const status_code applied = apply_gauge_corrections(output, gauges, work, params, geometry, conf);
    if (!status_ok(applied)) {
        report_status(applied);
        return 1;
    }
    return 0;
}

namespace {

// The temporary output, removed at exit until it has its name.
replacing_file pending_output;

struct mapped_block {
    void* address = nullptr;
    int32_t size = 0;
    int32_t fd = -1;
};

status_code map_file(const char* path, int writable, mapped_block* m) {
    return imap_open(path, writable, &m->address, &m->size, &m->fd);
}

// imapclose of an open block; 1 when none is open.
status_code unmap(mapped_block* m) {
    if (m->address == nullptr) return STATUS_OK;
    const status_code st = imapclose(m->address, m->size, m->fd);
    m->address = nullptr;
    return st;
}

product_block block_of(const mapped_block& m) { return product_block_of(static_cast<uint8_t*>(m.address), m.size); }

int fail(const gageadjust_conf* conf, const char* what, const char* path, const char* fault) {
    gageadjust_log(conf, "ERROR: %s '%s': %s\n", what, path, fault);
    return 1;
}

// Everything between the checks and the commit; the mapped blocks are
// released by the caller.  The gauge records get their codes last, once the
// output is written whole and on disk: a run that fails before leaves the
// gauge product's bytes as they were (its block is still written back).
int correct(const gageadjust_args* args, const gageadjust_conf* conf, mapped_block* rain_map, mapped_block* gauge_map,
            uint8_t* out_bytes) {
    product_block rainfall = block_of(*rain_map);
    product_block gauges = block_of(*gauge_map);
    product_block output = rainfall;
    output.bytes = out_bytes;
    std::memcpy(out_bytes, rainfall.bytes, static_cast<std::size_t>(rainfall.size));
    const int32_t count = gauges.header.end.gauge_count;
    auto* work = static_cast<gauge_correction*>(std::calloc(count > 0 ? count : 1, sizeof(gauge_correction)));
    if (work == nullptr) {
        report_status(status_from_errno_text(errno, 1, "malloc"));
        return 1;
    }
    int result = adjust_rainfall(rainfall, gauges, output, work, conf);
    if (result == 0 && (!write_whole(pending_output.fd, out_bytes, static_cast<std::size_t>(output.size)) ||
                        fsync(pending_output.fd) != 0)) {
        report_status(status_from_errno_text(errno, 1, args->output));
        result = 1;
    }
    if (result == 0) {
        // The result goes in place from here (the gauge product's codes,
        // then the output's name): no signal may leave one without the other.
        hold_terminating_signals();
        store_correction_codes(gauges, work);
    }
    std::free(work);
    return result;
}

}  // namespace

int gageadjust_run(const gageadjust_args* args, const gageadjust_conf* conf) {
    // An existing output is never replaced; refused before anything is
    // mapped for writing, so the gauge product stays as it was.
    struct stat st {};
    if (lstat(args->output, &st) == 0) return fail(conf, "Output file", args->output, "already exists");

    mapped_block rain_map;
    mapped_block gauge_map;
    status_code status = map_file(args->rainfall, 0, &rain_map);
    if (!status_ok(status)) {
        report_status(status);
        return 1;
    }
    if (const char* fault = rainfall_product_fault(block_of(rain_map))) {
        unmap(&rain_map);
        return fail(conf, "Rainfall product", args->rainfall, fault);
    }
    // The gauge product is checked through a read-only block before it is
    // mapped for writing.
    status = map_file(args->gauges, 0, &gauge_map);
    if (status_ok(status)) {
        const char* fault = gauge_product_fault(block_of(gauge_map));
        status = unmap(&gauge_map);
        if (fault != nullptr) {
            unmap(&rain_map);
            return fail(conf, "Gage product", args->gauges, fault);
        }
    }
    if (status_ok(status)) status = map_file(args->gauges, 1, &gauge_map);
    if (status_ok(status)) status = replacing_file_open(args->output, REPLACE_NEW_FILE_MODE, &pending_output);
    if (!status_ok(status)) {
        report_status(status);
        unmap(&gauge_map);
        unmap(&rain_map);
        return 1;
    }

    auto* out_bytes = static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(rain_map.size)));
    int result = 1;
    if (out_bytes == nullptr) {
        report_status(status_from_errno_text(errno, 1, "malloc"));
    } else {
        result = correct(args, conf, &rain_map, &gauge_map, out_bytes);
        std::free(out_bytes);
    }
    // The corrected gauge records are written back; the output gets its name
    // only after that succeeded.
    status = unmap(&gauge_map);
    if (!status_ok(status)) {
        report_status(status);
        result = 1;
    }
    status = replacing_file_finish_new(&pending_output, result == 0 ? STATUS_OK : ST_GENERAL_FAILURE);
    if (result == 0 && !status_ok(status)) {
        report_status(status);
        result = 1;
    }
    status = unmap(&rain_map);
    if (!status_ok(status)) report_status(status);
    return result;
}
