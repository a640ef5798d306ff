/*
 * Second pass of ufimport. DescribeVolume turns the first-pass volume info and its SITE and TASK
 * entries into the description the shared ingest-header builders use. WriteSweepFiles then walks
 * every UF record again and opens one ingest data file per data type whenever the mapped sweep
 * number changes. Each field value is coded through a 65,536-entry level table per type, built on
 * first use, and is repeated out to the volume's bin spacing by ReplicateBins. The result is
 * stored at the slot RaySlot derives from the ray's angle. A single file-level work area carries
 * the open files, tables and calibration through the pass.
 */
#include "ufimport_ingest.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/status_codes.h"
#include "base/ymds.h"
#include "product/angles.h"
#include "product/data_type_names.h"
#include "ufimport_conf.h"
#include "ufimport_log.h"

namespace {

// round(x) of the volume converters: floor(x + 0.5), also for negative x.
int32_t round_half_up(double x) { return static_cast<int32_t>(std::floor(x + 0.5)); }

uf_sweep_work work_area;

// The highest data type index; the loops run t = 0..LAST_TYPE inclusive.
constexpr int LAST_TYPE = DT_COUNT - 1;

}  // namespace

void DescribeVolume(volume_description* v, const uf_volume_info& info) {
    std::memset(v, 0, sizeof *v);
    const uf_site_entry& site = *info.site;
    const uf_task_entry& task = *info.task;
    const uf_mandatory_header& ray = info.first_ray;
    const uf_field_header& ref = info.reference_field;

    std::memcpy(v->site_name, site.site_name, sizeof v->site_name);
    v->site_zone = site.zone;
    v->site_times_utc = site.times_utc;
    std::memcpy(v->zone_name, site.zone_name, sizeof v->zone_name);
    // UF angles come as degrees, minutes and seconds times 64: {40, 30, 1920} gives 40 + 0.5 +
    // 30/3600 = 40.5083.
    v->latitude = ray.latitude[0] + ray.latitude[1] / 60.0 + ray.latitude[2] / 64.0 / 3600.0;
    v->longitude = ray.longitude[0] + ray.longitude[1] / 60.0 + ray.longitude[2] / 64.0 / 3600.0;
    v->ground_height = 0;
    v->antenna_height = ray.antenna_height;
    v->altitude_cm = ray.antenna_height * 100;

    // The optional header's start is used when the scan took it from there, else the first sweep's
    // earliest ray time; either way the time is flagged UTC below.
    v->volume_time = info.start_from_optional ? info.volume_start : info.sweeps[0].earliest;
    v->volume_time.imills = static_cast<uint16_t>(v->volume_time.imills | YMDS_UTC);

    v->angle_step = info.smallest_step;
    v->warn_resolution = 1;
    v->scan_mode = info.sweep_mode == 3 ? SCAN_MODE_RHI : SCAN_MODE_PPI;
    v->sweep_count = info.sweep_count;
    for (int s = 0; s < info.sweep_count && s < INGEST_MAX_SWEEPS; ++s)
        v->fixed_angles[s] = info.sweeps[s].mean_fixed_angle;
    v->rhi_lower = 0;
    v->rhi_upper = 90;
    v->antenna_speed = 0;

    v->data_types = info.types;
    const int32_t prt = info.velocity_prt_us != 0 ? info.velocity_prt_us : ref.prt_us;
    // A velocity PRT, when seen, wins over the reference field's: 1000 µs gives 1000, and a zero
    // PRT falls back to 1000.
    v->prf = prt != 0 ? round_half_up(1e6 / prt) : 1000;
    // A 150 m sample depth gives round(150 × 100000 / 299792.5) = round(50.03) = 50.
    v->pulse_width = round_half_up(ref.sample_depth_m * 100000.0 / 299792.5);
    v->prf_ratio_code = 0;
    v->nyquist_velocity = info.nyquist_seen ? info.nyquist : 0.0;
    v->samples = ref.samples;
    v->calibration = task.calibration;
    v->first_bin_km = info.start_range_km;
    v->input_bins = info.max_bins;
    v->output_bins = info.max_bins;
    v->input_bin_step = info.bin_spacing_m * 100;
    v->output_bin_step = info.bin_spacing_m * 100;
    // The override is multiplied by 100, the field's wavelength by 100/64: an override of 10 and a
    // field value of 640 both give 1000.
    v->wavelength = uf_conf.wavelength_override > 0 ? round_half_up(uf_conf.wavelength_override * 100.0)
                                                    : round_half_up(ref.wavelength * 100.0 / 64.0);
    v->nyquist_mode = ref.polarization == 1 ? 1 : 0;
    v->horizontal_beam_width = ref.h_beam_width / 64.0;
    v->vertical_beam_width = ref.v_beam_width / 64.0;
    const std::size_t name_length = std::strlen(task.task_name);
    // The task name is blank-padded to the full field, with no NUL.
    for (std::size_t i = 0; i < sizeof v->task_name; ++i) v->task_name[i] = i < name_length ? task.task_name[i] : ' ';
}

status_code OpenSweepFiles(uf_sweep_work* work, const ingest_header& header, int sweep, const ymds_time& start,
                           const char* prefix) {
    char path[INGEST_NAME_SIZE];
    for (int t = 0; t <= LAST_TYPE; ++t) {
        if (!mask_test(header.task.data_types, t)) continue;
        ingest_data_file& file = work->files[t];
        // Each file record is cleared before opening, so nothing of the previous sweep's file
        // carries over.
        std::memset(&file, 0, sizeof file);
        // The status starts as name-too-long, so a path that IngestFileName cannot fit is reported
        // and returned as that.
        status_code st = status_from_errno_text(ENAMETOOLONG, 1, prefix);
        if (IngestFileName(path, sizeof path, prefix, sweep, t))
            st = OpenIngestFile(&file, path, header, sweep, t, start, work->max_bins);
        if (st != STATUS_OK) {
            report_status(st);
            return st;
        }
    }
    return STATUS_OK;
}

status_code CloseSweepFiles(uf_sweep_work* work, const data_type_mask& mask) {
    status_code result = STATUS_OK;
    for (int t = 0; t <= LAST_TYPE; ++t) {
        // Types outside the mask and files with a null address are skipped; a failure does not
        // stop the loop, so each remaining open file is still closed and the first failure is
        // returned.
        if (!mask_test(mask, t) || work->files[t].address == nullptr) continue;
        const status_code st = CloseIngestFile(&work->files[t]);
        if (st != STATUS_OK) {
            report_status(st);
            if (result == STATUS_OK) result = st;
        }
    }
    return result;
}

void SetRayHeader(ray_header* ray, const uf_mandatory_header& header, const ymds_time& sweep_start) {
    // UF angles are degrees × 64; start and end get the same binary angle because the UF ray
    // carries one angle.
    ray->start_azimuth = deg_to_bin2(static_cast<float>(header.azimuth / 64.0));
    ray->end_azimuth = ray->start_azimuth;
    ray->start_elevation = deg_to_bin2(static_cast<float>(header.elevation / 64.0));
    ray->end_elevation = ray->start_elevation;
    const ymds_time t = uf_ray_time(header);
    // Seconds from the sweep's recorded start, truncated into 16 bits.
    ray->time = static_cast<uint16_t>(ymds_diff_seconds(&t, &sweep_start));
}

int RaySlot(uint16_t angle, int rays_per_360, int first_ray_index) {
    // A non-positive ray count has no slot and gives -1.
    if (rays_per_360 <= 0) return -1;
    // Multiplying by 2N gives half-steps of 360/N degrees, and adding one then halving rounds half
    // up. For N = 360 and angle 16384 (90°), 16384 × 720 >> 16 = 180 and 181 >> 1 = 90. An angle
    // just under 360° rounds to N, which the modulo turns into 0.
    const uint32_t half_steps = (static_cast<uint32_t>(angle) * static_cast<uint32_t>(rays_per_360) * 2) >> 16;
    const int slot = static_cast<int>((half_steps + 1) >> 1) % rays_per_360;
    return slot - first_ray_index;
}

void BuildLevelTable(uint8_t* table, const value_calib& calib, int data_type, int16_t field_scale,
                     int16_t missing_value, const uf_data_mapping* data) {
    double d = 1.0, o = 0.0;
    // The DATA list ends at an entry with an empty name; the first entry of this type supplies
    // scale and offset.
    for (const uf_data_mapping* e = data; e != nullptr && e->name[0] != '\0'; ++e) {
        if (e->data_type == data_type) {
            d = e->scale;
            o = e->offset;
            break;
        }
    }
    for (int i = 0; i < UF_LEVEL_TABLE_SIZE; ++i) {
        // Each index is read as a signed 16-bit value: with field scale 100, d 1 and o 0, index
        // 2550 codes 25.5 and index 65535 codes -0.01.
        const double v = static_cast<int16_t>(static_cast<uint16_t>(i)) / static_cast<double>(field_scale) * d + o;
        table[i] = static_cast<uint8_t>(value_to_code(static_cast<float>(v), data_type, &calib));
    }
    // Set last so the missing value codes 0 whatever the loop gave it; a missing value of -32768
    // clears entry 32768.
    table[static_cast<uint16_t>(missing_value)] = 0;
}

void ReplicateBins(uint8_t* out, const uint8_t* words, const uint8_t* table, int bins, int factor) {
    // The words are big-endian: bytes 0x01 0x2C give 300.
    const auto word = [words](int i) { return static_cast<uint16_t>(words[2 * i] << 8 | words[2 * i + 1]); };
    if (factor == 1) {
        for (int i = 0; i < bins; ++i) out[i] = table[word(i)];
    } else {
        // Each gate is repeated factor times: factor 2 with 6 bins reads words 0,0,1,1,2,2.
        for (int i = 0; i < bins; ++i) out[i] = table[word(i / factor)];
    }
    // The pad byte lands at out[bins], so the buffer needs one byte beyond the bin count.
    if (bins & 1) out[bins] = 0;
}

void FreeLevelTables(uf_sweep_work* work) {
    // Each pointer is nulled after freeing so a later pass builds its tables again.
    for (uint8_t*& table : work->level_table) {
        std::free(table);
        table = nullptr;
    }
}

status_code WriteSweepFiles(uf_source* input, const char* prefix, const ingest_header& header,
                            const uf_volume_info& info) {
    // The file-level work area is reused; its files are cleared here and clip_logged reset, so the
    // clipping warning appears at most once per pass.
    uf_sweep_work* work = &work_area;
    std::memset(&work->files, 0, sizeof work->files);
    make_value_calib(&work->calib, header.task.prf, header.task.prf_ratio_code, header.task.wavelength,
                     header.task.nyquist_mode, 0);
    work->max_bins = header.task.output_bins;
    work->clip_logged = 0;
    const data_type_mask& mask = header.task.data_types;
    const int n = header.config.rays_per_360;
    const int first = header.config.first_ray_index;

    std::vector<uint8_t> cut_short;
    // The two spare bytes beyond the task's bins hold ReplicateBins' pad after an odd count.
    std::vector<uint8_t> bins_out(static_cast<std::size_t>(work->max_bins) + 2);
    int current = 0;
    ymds_time sweep_start{};  // as recorded (UTC), for the ray times
    status_code result = STATUS_OK;

    for (;;) {
        uf_record record{};
        const uf_read_result got = uf_next_record(input, &record);
        if (got == UF_RECORD_END) break;
        if (got == UF_RECORD_ERROR) {
            LogMessage("Read error.\n");
            result = ST_GENERAL_FAILURE;
            break;
        }
        uf_mandatory_header ray{};
        // A header that cannot be read leaves the zeroed ray, whose sweep number 0 maps to 0, so
        // the ray is skipped below.
        if (!uf_get_mandatory(record, &ray)) std::perror("fread");
        const int sweep = MapSweepNumber(uf_conf, ray.sweep_number);
        // Rays of dropped sweeps, or beyond the scanned sweep count, are skipped while the current
        // sweep's files stay open.
        if (sweep == 0 || sweep > info.sweep_count) continue;

        if (sweep != current) {
            // A sweep file that cannot be made or written would leave its
            // rays out of the product: the run fails instead.
            if (current != 0) result = CloseSweepFiles(work, mask);
            current = sweep;
            sweep_start = info.sweeps[sweep - 1].earliest;
            // Only the copy given to the file headers gets the site's time rule; ray times are
            // still measured from the recorded UTC start.
            ymds_time stored = sweep_start;
            ApplyIngestTimeRule(&stored, info.site->zone, info.site->times_utc != 0);
            // After a close failure no new files are opened and the pass stops.
            if (result == STATUS_OK) result = OpenSweepFiles(work, header, sweep, stored, prefix);
            if (result != STATUS_OK) break;
        }

        ray_header rh{};
        SetRayHeader(&rh, ray, sweep_start);
        // RHI sweeps place rays by elevation, the others by azimuth.
        const uint16_t angle = info.sweep_mode == 3 ? rh.start_elevation : rh.start_azimuth;
        const int slot = RaySlot(angle, n, first);
        if (uf_conf.verbose2)
            LogFormat("%d: Az:%5.2f, ptr:%d\n", sweep, static_cast<double>(bin2_to_deg(rh.start_azimuth)), slot);

        uf_data_header data{};
        int declared = 0;
        if (!uf_get_data_header(record, ray.data_header_position, &data, &declared)) std::perror("fread");
        if (declared > UF_MAX_FIELDS)
            LogFormat("Warning: FieldsThisRecord value of %d exceeds max of %d\n", declared, UF_MAX_FIELDS);
        // A ray without the RAY_REQUIRES field is dropped whole, before any of its fields is
        // stored.
        if (uf_conf.required_field[0] != '\0' && !RayHasField(data, uf_conf.required_field)) continue;

        for (int i = 0; i < data.fields_in_record; ++i) {
            const uf_field_entry& entry = data.field[i];
            const int type = uf_field_type(entry.name, uf_conf.data);
            if (type < 0 || type > LAST_TYPE || !mask_test(mask, type)) continue;
            ingest_data_file& file = work->files[type];
            // The first ray that reaches a slot keeps it; a second field of
            // the same type in one ray is passed over too.
            if (file.address == nullptr || IngestSlotUsed(file, slot)) continue;

            uf_field_header field{};
            if (ReadFieldHeader(record, entry.position, type, &field) == 0) std::perror("fread");
            // A negative gate count, or a zero scale that the level table would divide by, skips
            // the field.
            if (field.gate_count < 0 || field.scale == 0) continue;
            // The factor is the integer ratio of gate spacing to the volume's bin spacing: 500 m
            // gates over 250 m bins give 2, and gates finer than the bins give 0, which is raised
            // to 1.
            int factor = info.bin_spacing_m > 0 ? field.gate_spacing_m / info.bin_spacing_m : 1;
            if (factor < 1) factor = 1;
            int bins = factor * field.gate_count;
            // For example, 1000 gates at factor 2 against 1500 reserved bins keep 1500.
            if (bins > work->max_bins) {
                if (!work->clip_logged) {
                    LogFormat("WARNING: Ray of %d bins cut to %d bins in sweep %d.\n", bins, work->max_bins,
                              ray.sweep_number);
                    work->clip_logged = 1;
                }
                bins = work->max_bins;
            }
            // The values are coded straight from the record; data cut short
            // (which the first pass refuses) is read as far as it goes, zeros
            // after it.
            const long offset = uf_position_offset(field.data_position);
            const std::size_t data_bytes = 2 * static_cast<std::size_t>(field.gate_count);
            const uint8_t* words = nullptr;
            const auto length = static_cast<std::size_t>(record.length);
            if (data_bytes == 0) {
                // No values, no bins.
            } else if (offset >= 0 && static_cast<std::size_t>(offset) + data_bytes <= length) {
                words = record.bytes + offset;
            } else {
                // cut_short is reused across fields of the whole pass.
                cut_short.resize(data_bytes);
                if (!uf_record_copy(record, offset, cut_short.data(), data_bytes)) std::perror("fread");
                words = cut_short.data();
            }

            if (work->level_table[type] == nullptr) {
                auto* table = static_cast<uint8_t*>(std::malloc(UF_LEVEL_TABLE_SIZE));
                if (table == nullptr) {
                    report_status(status_from_errno_text(ENOMEM, 1, "BuildLevelTable()"));
                    result = ST_GENERAL_FAILURE;
                    // This break leaves only the field loop; the check after the loop ends the
                    // record loop.
                    break;
                }
                // The table is built from the first field of the type in the pass, with that
                // field's scale and that ray's missing value; later fields of the type reuse it.
                BuildLevelTable(table, work->calib, type, field.scale, ray.missing_value, uf_conf.data);
                work->level_table[type] = table;
            }
            ReplicateBins(bins_out.data(), words, work->level_table[type], bins, factor);
            rh.bins = static_cast<int16_t>(bins);
            const status_code st = StoreIngestRay(&file, slot, rh, bins_out.data());
            // A failed store is reported but does not fail the pass.
            if (st != STATUS_OK) report_status(st);
        }
        if (result != STATUS_OK) break;
    }
    // The last sweep's files are closed here; a close failure counts only when nothing failed
    // before.
    if (current != 0) {
        const status_code closed = CloseSweepFiles(work, mask);
        if (result == STATUS_OK) result = closed;
    }
    // The tables are freed on every way out of the loop.
    FreeLevelTables(work);
    return result;
}
