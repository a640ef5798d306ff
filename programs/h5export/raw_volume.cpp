// Raw volume to ODIM scans (see raw_volume.h).
#include "raw_volume.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/logline.h"
#include "base/status_codes.h"
#include "base/ymds.h"
#include "h5export_conf.h"
#include "hdf5_access.h"
#include "odim_descriptor.h"
#include "odim_vocab.h"
#include "odim_writer.h"
#include "product/angles.h"
#include "product/data_type_mask.h"
#include "product/data_type_names.h"
#include "product/data_types.h"
#include "product/ingest_records.h"
#include "product/product_records.h"
#include "product/raw_reader.h"
#include "product/ray_code.h"
#include "product/value_coding.h"

namespace {

// ---- Module state of one conversion -------------------------------------------

// One data type taken from the volume's mask.
struct type_slot {
    uint8_t supported;         // converted into scans
    uint8_t present;           // its sweep header was found in the current sweep
    uint16_t latest_ray_time;  // largest ray time of the current sweep, seconds
    int32_t bits;              // 8 or 16 (supported types)
    int32_t data_type;
    ingest_sweep_header sweep_header;  // of the current sweep
    uint8_t* data;             // rays-per-sweep rows of output-bins values (supported types)
};

raw_reader reader;
const h5export_conf* reader_conf = nullptr;
type_slot slots[RAW_MAX_TYPE_SLOTS];
int slot_count = 0;

// The volume being walked, from prepare_raw_walk.
struct walk_state {
    ingest_header ingest;  // record 1, copied out
    const product_header* header;
    odim_descriptor* descriptor;
    const h5export_conf* conf;
    int32_t sweeps;
};
walk_state walk;

// The reader's record-number mismatch line, in the program's log.
void log_reader_line(void* /*context*/, const char* text) { log_printf(reader_conf, "%s", text); }

// floor(value x scale + 0.5) / scale: the rounding of the stored angles and speeds.
float rounded(double value, double scale) { return static_cast<float>(std::floor(value * scale + 0.5) / scale); }

// ---- Writing ------------------------------------------------------------------------

status_code write_one_scan(hid_t file, const odim_descriptor* d, const odim_scan& scan, int32_t number) {
    char name[48];
    std::snprintf(name, sizeof name, "/scan%d", static_cast<int>(number));
    char what[64], where[64], how[64];
    std::snprintf(what, sizeof what, "%s/what", name);
    std::snprintf(where, sizeof where, "%s/where", name);
    std::snprintf(how, sizeof how, "%s/how", name);
    h5_write_chain ok;
    // The arrays are written once, compressed straight from the sweep's array.
    ok(h5_with_new_group(file, name, [d, &scan](hid_t g) {
        if (scan.what.nodata == 65535.0f) {
            return write2DUshortDset(g, "data", d->xsize, d->ysize, static_cast<const uint16_t*>(scan.data), 0);
        }
        return write2dUcharDset(g, "data", d->xsize, d->ysize, static_cast<const uint8_t*>(scan.data), 0);
    })) &&
        ok(h5_with_new_group(file, what, [&scan](hid_t g) {
            const odim_what& w = scan.what;
            h5_write_chain t;
            t(writeStrAttr(g, "product", w.product)) && t(writeStrAttr(g, "quantity", w.quantity)) &&
                t(writeStrAttr(g, "startdate", w.startdate)) && t(writeStrAttr(g, "starttime", w.starttime)) &&
                t(writeStrAttr(g, "enddate", w.enddate)) && t(writeStrAttr(g, "endtime", w.endtime)) &&
                t(writeFltAttr(g, "gain", w.gain)) && t(writeFltAttr(g, "offset", w.offset)) &&
                t(writeFltAttr(g, "nodata", w.nodata)) && t(writeFltAttr(g, "undetect", w.undetect));
            return t.result;
        })) &&
        ok(h5_with_new_group(file, where, [&scan](hid_t g) { return writeFltAttr(g, "angle", scan.angle); })) &&
        ok(h5_with_new_group(file, how, [&scan](hid_t g) {
            h5_write_chain t;
            t(writeIntArr(g, "startepochs", scan.startepochs)) && t(writeIntArr(g, "endepochs", scan.endepochs)) &&
                t(writeIntArr(g, "angleindex", scan.angleindex));
            return t.result;
        }));
    return ok.result;
}

// The volume attributes that only the walk gives, added to the root groups.
status_code write_volume_attributes(hid_t file, const odim_descriptor* d) {
    h5_write_chain ok;
    ok(h5_with_group(file, "/what", [d](hid_t g) { return writeIntArr(g, "sets", d->sets); })) &&
        ok(h5_with_group(file, "/where", [d](hid_t g) {
            h5_write_chain t;
            t(writeIntArr(g, "xsize", d->xsize)) && t(writeIntArr(g, "ysize", d->ysize)) &&
                t(writeFltAttr(g, "xscale", d->xscale));
            return t.result;
        })) &&
        ok(h5_with_group(file, "/how", [d](hid_t g) {
            h5_write_chain t;
            t(writeFltAttr(g, "beamwidth", d->beamwidth)) && t(writeIntArr(g, "endepochs", d->endepochs)) &&
                t(writeFltAttrArray(g, "angles", d->angles, d->angle_count)) && t(writeFltAttr(g, "rpm", d->rpm)) &&
                t(writeStrAttr(g, "azmethod", "AVERAGE"));
            return t.result;
        }));
    return ok.result;
}

// ---- The walk ---------------------------------------------------------------------------

// Takes the slot's sweep header when the next item is one of its type;
// otherwise the type has no data in this sweep and the position stays.
void take_sweep_header(type_slot& slot) {
    slot.present = raw_take_sweep_header(&reader, slot.data_type, &slot.sweep_header) ? 1 : 0;
    slot.latest_ray_time = 0;
}

// Frees the value arrays of every slot.
void free_slots() {
    for (int i = 0; i < slot_count; ++i) {
        std::free(slots[i].data);
        slots[i].data = nullptr;
    }
}

// Places one expanded ray (ray header and bins, `produced` words) as row r of
// the slot's array; the rest of the row is nodata.
void place_ray(type_slot& slot, const uint16_t* ray, int32_t produced, int32_t r, int32_t columns) {
    const std::size_t value_bytes = static_cast<std::size_t>(slot.bits / 8);
    const std::size_t row_bytes = static_cast<std::size_t>(columns) * value_bytes;
    uint8_t* row = slot.data + static_cast<std::size_t>(r) * row_bytes;
    std::size_t placed = 0;
    if (produced >= RAY_HEADER_SIZE / 2) {
        ray_header header;
        std::memcpy(&header, ray, sizeof header);
        // The bin count is held to what the ray delivered and the row holds.
        const auto bins = static_cast<std::size_t>(
            raw_ray_bins(ray, produced, static_cast<int32_t>(value_bytes), columns));
        placed = bins * value_bytes;
        std::memcpy(row, reinterpret_cast<const uint8_t*>(ray) + RAY_HEADER_SIZE, placed);
        slot.latest_ray_time = std::max(slot.latest_ray_time, header.time);
    }
    std::memset(row + placed, 0xFF, row_bytes - placed);
}

status_code refuse(const h5export_conf* conf, const char* format, ...) __attribute__((format(printf, 2, 3)));

status_code refuse(const h5export_conf* conf, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_vprintf(conf, format, args);
    va_end(args);
    return ST_GENERAL_FAILURE;
}

// The file at hand is the temporary one: the message names the step, not
// that file.
status_code failed_write(const h5export_conf* conf, const char* what, status_code st) {
    log_printf(conf, "Error: Can not write the %s to the HDF5 file: %s\n", what, h5_status_text(st));
    return st;
}

status_code walk_volume(const product_header* header, const ingest_header* ingest, odim_descriptor* d,
                        const h5export_conf* conf, raw_sweep_sink sink, void* context, int32_t sweeps) {
    const int32_t rays = ingest->config.rays_per_sweep;
    const int32_t columns = ingest->task.output_bins;
    value_calib calib;
    calib_from_header(&calib, &header->end, 0);

    ymds_time latest_end{};
    int32_t scan_total = 0;
    alignas(8) uint16_t ray[RAW_RAY_BUFFER_WORDS];

    for (int32_t s = 1; s <= sweeps; ++s) {
        for (int i = 0; i < slot_count && !reader.ran_out; ++i) take_sweep_header(slots[i]);
        // A record-number mismatch has been logged by the reader.
        if (reader.mismatch) return ST_GENERAL_FAILURE;
        if (reader.ran_out) {
            return refuse(conf, "Error: Raw product ends before sweep %d (%zu bytes)\n", s, reader.size);
        }
        if (conf->verbose != 0) {
            for (int i = 0; i < slot_count; ++i) {
                if (slots[i].present == 0) continue;
                char when[YMDS_TEXT_SIZE];
                log_printf(conf, "Sweep %d began at: %s\n", slots[i].sweep_header.sweep_number,
                           ymds_to_text(&slots[i].sweep_header.start_time, when));
                break;
            }
        }

        for (int32_t r = 0; r < rays; ++r) {
            for (int i = 0; i < slot_count; ++i) {
                type_slot& slot = slots[i];
                int32_t produced = 0;
                const status_code st = raw_expand_ray(&reader, ray, &produced);
                if (reader.mismatch) return ST_GENERAL_FAILURE;
                // Running out of bytes or of budget: the ray has no end word
                // before the product ends.
                if (st == ST_RAY_CODE_ENDED) {
                    return refuse(conf,
                                  "Error: Raw product ends inside ray %d of sweep %d, data type %s <%d> (%zu bytes): "
                                  "truncated, or a ray code without its end word\n",
                                  r, s, data_type_symbol(slot.data_type), slot.data_type, reader.size);
                }
                if (st != STATUS_OK) {
                    return refuse(conf, "Error: Ray %d of sweep %d, data type %s <%d>, is longer than %d words\n", r,
                                  s, data_type_symbol(slot.data_type), slot.data_type, RAW_RAY_BUFFER_WORDS);
                }
                if (slot.supported == 0 || slot.present == 0) continue;
                place_ray(slot, ray, produced, r, columns);
                if (conf->verbose2 != 0 && s == 1 && i == 1 && produced >= RAY_HEADER_SIZE / 2) {
                    ray_header h;
                    std::memcpy(&h, ray, sizeof h);
                    log_printf(conf, "irptr:%d, Az:%5.2f\n", r,
                               bin2_to_deg(bin2_midpoint(h.start_azimuth, h.end_azimuth)));
                }
            }
        }
        // The next sweep begins a new record.
        raw_reader_end_sweep(&reader);

        d->scan_count = 0;
        for (int i = 0; i < slot_count; ++i) {
            const type_slot& slot = slots[i];
            if (slot.supported == 0 || slot.present == 0) continue;
            odim_scan& scan = d->scans[d->scan_count++];
            const ymds_time start = recorded_time_to_utc(slot.sweep_header.start_time, header->end.record_zone);
            ymds_time end = start;
            ymds_add_seconds(slot.latest_ray_time, &end);
            scan = odim_scan{};
            std::snprintf(scan.what.product, sizeof scan.what.product, "SCAN");
            std::snprintf(scan.what.quantity, sizeof scan.what.quantity, "%s", odim_quantity_name(slot.data_type));
            ymds_to_strings(start, scan.what.startdate, scan.what.starttime);
            ymds_to_strings(end, scan.what.enddate, scan.what.endtime);
            scan.what.gain = data_type_gain(slot.data_type, &calib);
            scan.what.offset = data_type_offset(slot.data_type, &calib);
            scan.what.nodata = slot.bits == 16 ? 65535.0f : 255.0f;
            scan.what.undetect = 0.0f;
            scan.angle = rounded(bin2_to_deg270(static_cast<uint16_t>(slot.sweep_header.fixed_angle)), 100.0);
            scan.startepochs = static_cast<int32_t>(ymds_to_epoch(&start));
            scan.endepochs = static_cast<int32_t>(ymds_to_epoch(&end));
            scan.angleindex = slot.sweep_header.sweep_number;
            scan.data = slot.data;
            if (latest_end.iyear == 0 || ymds_compare(&end, &latest_end) > 0) latest_end = end;
        }
        if (d->scan_count > 0) {
            const status_code st = sink(d, context);
            if (st != STATUS_OK) return st;
            scan_total += d->scan_count;
        }
    }

    d->sets = scan_total;
    // Without any scan the volume ends where it starts.
    d->endepochs = latest_end.iyear == 0 ? d->startepochs : static_cast<int32_t>(ymds_to_epoch(&latest_end));
    return STATUS_OK;
}

}  // namespace

status_code write_scan_groups(const odim_descriptor* descriptor, hid_t file, int32_t* scan_number) {
    status_code result = STATUS_OK;
    for (int32_t i = 0; i < descriptor->scan_count && result == STATUS_OK; ++i) {
        ++*scan_number;
        result = write_one_scan(file, descriptor, descriptor->scans[i], *scan_number);
    }
    return result;
}

status_code prepare_raw_walk(const uint8_t* product, std::size_t product_size, odim_descriptor* d,
                             const h5export_conf* conf) {
    constexpr std::size_t HEADERS_SIZE = 2 * static_cast<std::size_t>(RAW_RECORD_SIZE);
    if (product_size < HEADERS_SIZE) {
        return refuse(conf, "Error: Raw product of %zu bytes is shorter than its two header records (%zu)\n",
                      product_size, HEADERS_SIZE);
    }
    const auto* header = reinterpret_cast<const product_header*>(product);
    // Record 1; copied out so that no alignment of the buffer is assumed.
    std::memcpy(&walk.ingest, product + RAW_RECORD_SIZE, sizeof walk.ingest);
    const ingest_header* ingest = &walk.ingest;
    const task_configuration& task = ingest->task;

    if (ingest->header.id != INGEST_HEADER_ID || task.header.id != TASK_CONFIGURATION_ID) {
        return refuse(conf, "Error: Ingest headers contain invalid ID's\n");
    }
    if (task.scan_mode != SCAN_MODE_PPI) return refuse(conf, "Error: Raw product must have full PPI scans.\n");

    const int32_t rays = ingest->config.rays_per_sweep;
    const int32_t columns = task.output_bins;
    if (rays <= 0 || columns <= 0) {
        return refuse(conf, "Error: Raw product has %d rays per sweep and %d output bins\n", rays, columns);
    }
    if (task.sweep_count < 1 || task.sweep_count > INGEST_MAX_SWEEPS) {
        return refuse(conf, "Error: Raw product has %d sweeps; 1 to %d can be converted\n", task.sweep_count,
                      INGEST_MAX_SWEEPS);
    }
    int type_count = 0;
    for (int t = 0; t < DT_COUNT; ++t) type_count += mask_test(task.data_types, t);
    if (type_count > RAW_MAX_TYPE_SLOTS) {
        return refuse(conf, "Error: Raw product has %d data types; at most %d can be converted\n", type_count,
                      RAW_MAX_TYPE_SLOTS);
    }

    // Slots in ascending type order; each converted type gets its value
    // array once, reused by every sweep.
    slot_count = 0;
    int supported = 0;
    for (int t = 0; t < DT_COUNT; ++t) {
        if (mask_test(task.data_types, t) == 0) continue;
        type_slot& slot = slots[slot_count++];
        slot = type_slot{};
        slot.data_type = t;
        slot.supported = raw_type_supported(t) != 0 ? 1 : 0;
        if (slot.supported == 0) {
            if (conf->verbose != 0) log_printf(conf, "Data Type %s <%d> not supported.\n", data_type_symbol(t), t);
            continue;
        }
        ++supported;
        slot.bits = data_type_bits(t);
        const std::size_t bytes = static_cast<std::size_t>(rays) * static_cast<std::size_t>(columns) *
                                  static_cast<std::size_t>(slot.bits / 8);
        slot.data = static_cast<uint8_t*>(std::malloc(bytes));
        if (slot.data == nullptr) {
            free_slots();
            return refuse(conf, "Error: No memory for the %d x %d values of data type %s\n", rays, columns,
                          data_type_symbol(t));
        }
    }
    if (supported == 0) log_printf(conf, "Raw product holds no supported data type: no scans written\n");

    const int32_t sweeps = (header->config.specific.raw.flags & RAW_FLAG_SINGLE_SWEEP) != 0 ? 1 : task.sweep_count;
    d->sets = 0;
    d->xsize = columns;
    d->ysize = rays;
    d->xscale = static_cast<float>(task.output_bin_step / 100.0);
    d->beamwidth =
        static_cast<float>((bin4_to_deg(task.horizontal_beam_width) + bin4_to_deg(task.vertical_beam_width)) / 2);
    d->rpm = rounded(bin2_to_deg180(static_cast<uint16_t>(task.antenna_speed)) / 6.0, 1000.0);
    d->angle_count = task.sweep_count;
    for (int i = 0; i < d->angle_count; ++i) {
        d->angles[i] = rounded(bin2_to_deg270(static_cast<uint16_t>(task.fixed_angles[i])), 100.0);
    }

    walk.header = header;
    walk.descriptor = d;
    walk.conf = conf;
    walk.sweeps = sweeps;
    reader_conf = conf;
    raw_reader_start(&reader, product, product_size, log_reader_line, nullptr);
    return STATUS_OK;
}

status_code walk_raw_sweeps(raw_sweep_sink sink, void* context) {
    const status_code st =
        walk_volume(walk.header, &walk.ingest, walk.descriptor, walk.conf, sink, context, walk.sweeps);
    free_slots();
    return st;
}

void release_raw_walk() { free_slots(); }

namespace {

// The sink of the export: each sweep's scans into the open file.
struct scan_writer {
    hid_t file;
    int32_t scan_number;
    const h5export_conf* conf;
};

status_code write_sweep(odim_descriptor* d, void* context) {
    auto* w = static_cast<scan_writer*>(context);
    const status_code st = write_scan_groups(d, w->file, &w->scan_number);
    return st == STATUS_OK ? st : failed_write(w->conf, "scans", st);
}

}  // namespace

status_code export_raw_volume(const uint8_t* product, std::size_t product_size, odim_descriptor* d,
                              const h5export_conf* conf, const char* path) {
    status_code st = prepare_raw_walk(product, product_size, d, conf);
    if (st != STATUS_OK) return st;
    // The file stays open for the whole walk: one open and one close, and
    // the library's metadata is written once.
    scan_writer writer{-1, 0, conf};
    st = h5_reopen_odim_file(path, &writer.file);
    if (st != STATUS_OK) {
        release_raw_walk();
        failed_write(conf, "scans", st);
        log_system_reason(path);
        return st;
    }
    st = walk_raw_sweeps(write_sweep, &writer);
    if (st == STATUS_OK) {
        st = write_volume_attributes(writer.file, d);
        if (st != STATUS_OK) failed_write(conf, "volume attributes", st);
    }
    // Closing writes what the library still holds: a full disk shows here.
    const status_code closed = h5_close_file(writer.file);
    if (st == STATUS_OK && closed != STATUS_OK) st = failed_write(conf, "volume", closed);
    // The system's reason comes last, after the close that may have met it.
    if (st != STATUS_OK) log_system_reason(path);
    return st;
}
