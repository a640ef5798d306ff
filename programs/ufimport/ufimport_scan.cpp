/*
 * Checks a Universal Format volume ray by ray before conversion and gathers what the conversion
 * needs into a uf_volume_info. ScanForInfo reads the records in order. For each ray with a nonzero
 * mapped sweep number that carries the required field, CompareMandatoryHeaders checks sweep order,
 * mode and fixed angle and adds to the running sums, CheckRayDataTypes narrows the data-type mask,
 * and CheckFieldHeader checks every convertible field. A sweep's sums become a uf_sweep_info
 * through StoreSweepInfo when the next sweep starts, and once more when a null current ray closes
 * the last sweep. The file-scope sums and the types-change flag are shared by these steps, so
 * ResetScanState must run before each pass; FindSiteAndTask then picks the SITE and TASK entries.
 */
#include "ufimport_scan.h"

#include <cmath>
#include <cstring>

#include "base/files.h"
#include "base/status_codes.h"
#include "base/ymds.h"
#include "product/data_type_names.h"
#include "product/data_types.h"
#include "ufimport_log.h"

namespace {

// Running sums of the sweep being read.
struct uf_sweep_accumulator {
    // Sum of the nonzero angle steps between consecutive rays, in degrees; step_count counts only
    // those steps.
    double step_sum;
    // Sum of the rays' fixed angles in degrees (the UF value over 64); ray_count includes the
    // sweep's first ray.
    double fixed_angle_sum;
    int32_t step_count;
    int32_t ray_count;
    // Earliest ray time seen in the sweep, whatever order the rays arrive in.
    ymds_time earliest;
};

// Shared by start_sweep, StoreSweepInfo and CompareMandatoryHeaders; ResetScanState zeroes it.
uf_sweep_accumulator sweep_sums;
// Makes the data-type change warning appear once per pass.
bool types_change_logged = false;

constexpr status_code FAILED = ST_GENERAL_FAILURE;

// An angle difference in degrees reduced into -180..180 and made absolute.
double angle_change(double degrees) {
    // fmod keeps the dividend's sign, so d lies in -360..360 before the two corrections; e.g. 340
    // becomes -20 and gives 20, and -350 becomes 10.
    double d = std::fmod(degrees, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    return std::fabs(d);
}

void start_sweep(const uf_mandatory_header& ray) {
    // A new sweep has no step yet, because a step needs two rays; its first ray still counts
    // towards the fixed-angle mean and the earliest time.
    sweep_sums.step_sum = 0;
    sweep_sums.step_count = 0;
    sweep_sums.fixed_angle_sum = ray.fixed_angle / 64.0;
    sweep_sums.ray_count = 1;
    sweep_sums.earliest = uf_ray_time(ray);
}

data_type_mask RayDataTypeMask(const uf_data_header& header) {
    data_type_mask mask{};
    // Names that uf_field_type maps to DT_NULL are left out of the mask.
    for (int i = 0; i < header.fields_in_record; ++i) {
        const int type = uf_field_type(header.field[i].name, uf_conf.data);
        if (type != DT_NULL) mask_set(mask, type);
    }
    return mask;
}

// The UF site name of a ray as a terminated text of its eight characters.
void site_text(const uf_mandatory_header& ray, char text[9]) {
    // The UF site name has no terminator, so exactly eight bytes are copied and one is added.
    std::memcpy(text, ray.site_name, 8);
    text[8] = '\0';
}

// Messages count records from 1, so index 0 is reported as record 1.
void log_cut_short(int record_index) { LogFormat("ERROR: UF record %d is cut short.\n", record_index + 1); }

}  // namespace

void ResetScanState() {
    // Needed before each pass, because the sums and the flag otherwise carry over from an earlier
    // file.
    std::memset(&sweep_sums, 0, sizeof sweep_sums);
    types_change_logged = false;
}

status_code StoreSweepInfo(uf_volume_info* info, const uf_mandatory_header& previous) {
    // The mean step needs at least one counted step, so a sweep of a single ray, or one whose rays
    // all share one angle, is refused.
    if (sweep_sums.step_count < 1) {
        LogFormat("ERROR, sweep %d does not have at least 2 rays.\n", previous.sweep_number);
        return FAILED;
    }
    // CompareMandatoryHeaders only lets mapped sweeps go 1, 2, 3… in turn, so s - 1 indexes the
    // next free entry, and sweep_count becomes the latest s.
    const int s = MapSweepNumber(uf_conf, previous.sweep_number);
    info->sweep_count = static_cast<int16_t>(s);
    uf_sweep_info& entry = info->sweeps[s - 1];
    entry.mean_step = static_cast<float>(sweep_sums.step_sum / sweep_sums.step_count);
    entry.mean_fixed_angle = static_cast<float>(sweep_sums.fixed_angle_sum / sweep_sums.ray_count);
    entry.earliest = sweep_sums.earliest;
    // The first sweep sets smallest_step outright, since the zeroed info would otherwise keep 0;
    // means of 1.0, 0.5 and 0.8 leave 0.5.
    if (s == 1 || entry.mean_step < info->smallest_step) info->smallest_step = entry.mean_step;
    return STATUS_OK;
}

status_code CompareMandatoryHeaders(uf_volume_info* info, const uf_mandatory_header* current,
                                    const uf_mandatory_header* previous) {
    // A null current ray closes the last sweep; with no previous ray either, nothing was accepted
    // at all.
    if (current == nullptr) {
        if (previous == nullptr) {
            LogMessage("ERROR, no rays passed the test criteria.\n");
            return FAILED;
        }
        return StoreSweepInfo(info, *previous);
    }
    const int sweep = MapSweepNumber(uf_conf, current->sweep_number);
    if (previous == nullptr) {
        // Only modes 1 (PPI) and 3 (RHI) are accepted, and the first ray's mode binds the whole
        // volume.
        info->sweep_mode = current->sweep_mode;
        if (current->sweep_mode != 1 && current->sweep_mode != 3) {
            LogFormat("ERROR, sweep mode %d not supported\n", current->sweep_mode);
            return FAILED;
        }
        // The first accepted ray must map to sweep 1 so that sweeps[0] is filled first.
        if (sweep != 1) {
            LogFormat("ERROR, the first ray must be sweep 1 not %d\n", current->sweep_number);
            return FAILED;
        }
        start_sweep(*current);
        // Kept for FindSiteAndTask, which matches its site name.
        info->first_ray = *current;
        return STATUS_OK;
    }
    if (current->sweep_mode != info->sweep_mode) {
        LogFormat("ERROR, sweep mode change from %d to %d\n", info->sweep_mode, current->sweep_mode);
        return FAILED;
    }
    const int previous_sweep = MapSweepNumber(uf_conf, previous->sweep_number);
    // A change of sweep must go up by exactly one; the previous sweep is stored before the current
    // ray starts the new one, so no step is counted across sweeps.
    if (sweep != previous_sweep) {
        if (sweep != previous_sweep + 1) {
            LogFormat("ERROR, sweep skips from %d to %d\n", previous->sweep_number, current->sweep_number);
            return FAILED;
        }
        if (StoreSweepInfo(info, *previous) != STATUS_OK) return FAILED;
        start_sweep(*current);
        return STATUS_OK;
    }
    // Fixed angles are in 1/64 degree; e.g. 640 against 646 is 0.09375 degrees, which is then
    // compared with the configured tolerance.
    const double fixed_change = angle_change((current->fixed_angle - previous->fixed_angle) / 64.0);
    if (fixed_change > uf_conf.fixed_angle_tolerance) {
        LogFormat("ERROR: fixed angle changed from %5.2f to %5.2f in sweep %d.\n", previous->fixed_angle / 64.0,
                  current->fixed_angle / 64.0, current->sweep_number);
        return FAILED;
    }
    // The step is the azimuth change in PPI mode and the elevation change in RHI mode.
    const double step = info->sweep_mode == 1 ? angle_change((current->azimuth - previous->azimuth) / 64.0)
                                              : angle_change((current->elevation - previous->elevation) / 64.0);
    // Repeated angles give a zero step and are not counted, so they do not pull the mean step
    // down.
    if (step > 0) {
        sweep_sums.step_sum += step;
        ++sweep_sums.step_count;
    }
    sweep_sums.fixed_angle_sum += current->fixed_angle / 64.0;
    ++sweep_sums.ray_count;
    const ymds_time t = uf_ray_time(*current);
    if (ymds_diff_seconds(&t, &sweep_sums.earliest) < 0) sweep_sums.earliest = t;
    return STATUS_OK;
}

status_code CheckRayDataTypes(uf_volume_info* info, const uf_data_header& header, bool first, int sweep, int ray) {
    const data_type_mask mask = RayDataTypeMask(header);
    if (first) {
        // Only the first ray warns about unconvertible names, so each name is not reported again
        // on every ray.
        for (int i = 0; i < header.fields_in_record; ++i) {
            if (uf_field_type(header.field[i].name, uf_conf.data) == DT_NULL)
                LogFormat("WARNING: UF data type '%2.2s' not Converted.\n", header.field[i].name);
        }
        info->types = mask;
        if (mask_is_empty(mask)) {
            LogMessage("ERROR: First ray contains no valid data types.\n");
            return FAILED;
        }
        return STATUS_OK;
    }
    if (mask_equal(mask, info->types)) return STATUS_OK;
    // A later ray narrows the volume's types to those present in both; e.g. Z and V first, then a
    // ray with only Z, leaves Z.
    mask_and(info->types, mask);
    if (mask_is_empty(info->types)) {
        LogFormat("ERROR: No consistent data types at sweep %d, ray %d.\n", sweep, ray);
        return FAILED;
    }
    // The narrowing is logged only once per pass, though it may happen on many rays.
    if (!types_change_logged) {
        LogFormat("WARNING: Data types change at sweep %d, ray %d.\n", sweep, ray);
        types_change_logged = true;
    }
    return STATUS_OK;
}

status_code CheckFieldHeader(uf_volume_info* info, const uf_field_header& field, int words,
                             const uf_field_header* previous, int data_type, const char* name, int sweep) {
    // Values that would make the conversion divide by zero or size rays
    // negatively.
    if (field.scale == 0) {
        LogFormat("ERROR: Scale factor 0 in field %2.2s of sweep %d.\n", name, sweep);
        return FAILED;
    }
    if (field.gate_spacing_m <= 0) {
        LogFormat("ERROR: Gate spacing %d meters in field %2.2s of sweep %d.\n", field.gate_spacing_m, name, sweep);
        return FAILED;
    }
    if (field.gate_count < 0) {
        LogFormat("ERROR: Gate count %d in field %2.2s of sweep %d.\n", field.gate_count, name, sweep);
        return FAILED;
    }

    // The Nyquist word lies at word 20 or beyond, so it is only used when the header read reached
    // it; it is scaled like the data.
    if (data_type == DT_V && words >= 20) {
        const float nyquist = static_cast<float>(field.nyquist) / static_cast<float>(field.scale);
        if (nyquist < 0.01f) {
            LogFormat("ERROR: Nyquist velocity %5.4f m/s to close to zero in sweep %d.\n", nyquist, sweep);
            return FAILED;
        }
        if (!info->nyquist_seen) {
            info->nyquist = nyquist;
            info->nyquist_seen = 1;
        } else if (std::fabs(info->nyquist / nyquist - 1.0f) > 0.01f) {
            LogFormat("ERROR: Nyquist velocity changed from %5.2f to %5.2f m/s in sweep %d.\n", info->nyquist, nyquist,
                      sweep);
            return FAILED;
        }
    }
    if (data_type == DT_V || data_type == DT_W) {
        // 0 means no V or W field seen yet, so the first one sets the PRT that every later V and W
        // field must match.
        if (info->velocity_prt_us == 0) {
            info->velocity_prt_us = field.prt_us;
        } else if (field.prt_us != info->velocity_prt_us) {
            LogFormat("ERROR, PRT change from %d to %d microseconds in sweep %d.\n", info->velocity_prt_us,
                      field.prt_us, sweep);
            return FAILED;
        }
    }

    // range_km is in km and range_adjust_m in meters, so the adjustment is converted before
    // adding.
    double start = field.range_km + field.range_adjust_m / 1000.0;
    // The volume's first field sets the spacing, bins and start range that the others are measured
    // against; the wavelength check needs a previous field, so it is skipped here.
    if (previous == nullptr) {
        info->reference_field = field;
        info->start_range_km = static_cast<float>(start);
        info->bin_spacing_m = field.gate_spacing_m;
        info->max_bins = field.gate_count;
        return STATUS_OK;
    }

    double ratio = 1.0;
    if (field.gate_spacing_m != info->bin_spacing_m) {
        if (!uf_conf.allow_mixed_bin_spacing) {
            LogFormat("ERROR, Bin spacing changed from %d to %d meters in sweep %d.\n", info->bin_spacing_m,
                      field.gate_spacing_m, sweep);
            return FAILED;
        }
        // ratio is the field's spacing over the volume's; above 1, each coarse gate is later
        // replicated floor(ratio + 0.5) times.
        ratio = static_cast<double>(field.gate_spacing_m) / info->bin_spacing_m;
        if (ratio < 1.0) {
            // A finer field: the volume takes its spacing, so that every
            // coarser field is replicated onto it.  The finer field's first
            // gate lies half the difference of the spacings nearer the radar.
            const double k = 1.0 / ratio;
            // E.g. a volume of 1000 m with 400 bins and a field of 250 m: k = 4, so 1600 bins, and
            // the start moves 250 × 3 / 2000 = 0.375 km inward.
            const double widened = std::floor(k + 0.5) * info->max_bins;
            if (widened > UF_MAX_BINS) {
                LogFormat("ERROR, Bin count %d exceeds max %d supported by NIMB in sweep %d.\n",
                          static_cast<int>(widened), UF_MAX_BINS, sweep);
                return FAILED;
            }
            info->start_range_km =
                static_cast<float>(info->start_range_km - field.gate_spacing_m * (k - 1.0) / 2000.0);
            info->bin_spacing_m = field.gate_spacing_m;
            info->max_bins = static_cast<int16_t>(widened);
            // From here the finer field is sized and start-checked at the new spacing, like a
            // field of equal spacing.
            ratio = 1.0;
        }
    }
    // E.g. volume spacing 250 m, field 1000 m with 300 gates: ratio 4, so 1200 bins.
    const double bins = std::floor(ratio + 0.5) * field.gate_count;
    if (bins > UF_MAX_BINS) {
        LogFormat("ERROR, Bin count %d exceeds max %d supported by NIMB in sweep %d.\n", static_cast<int>(bins),
                  UF_MAX_BINS, sweep);
        return FAILED;
    }
    if (bins > info->max_bins) info->max_bins = static_cast<int16_t>(bins);

    // A coarse field's first gate centre lies outward of the fine grid's by (ratio - 1) half fine
    // spacings; e.g. start 2.0 km, 250 m against 1000 m gives 2.0 - 0.375 = 1.625 km, which must
    // agree within 5 m.
    const double expected = start - info->bin_spacing_m * (ratio - 1.0) / 2000.0;
    if (std::fabs(expected - info->start_range_km) > 0.005) {
        LogFormat("ERROR: Start range changed from %5.3f to %5.3f km in sweep %d.\n", info->start_range_km, expected,
                  sweep);
        return FAILED;
    }
    // Wavelengths are in 1/64 cm and are compared only with the field checked just before; a
    // configured override turns the check off.
    if (uf_conf.wavelength_override == 0 && field.wavelength != previous->wavelength) {
        LogFormat("ERROR, Wave length changed from %4.2f to %4.2f cm in sweep %d.\n", previous->wavelength / 64.0,
                  field.wavelength / 64.0, sweep);
        return FAILED;
    }
    return STATUS_OK;
}

void SetVolumeStartTime(uf_volume_info* info, const uf_optional_header& optional, const uf_mandatory_header& ray) {
    // A second of 60 is allowed; any out-of-range value leaves volume_start unset and
    // start_from_optional 0.
    if (optional.volume_hour < 0 || optional.volume_hour > 23 || optional.volume_minute < 0 ||
        optional.volume_minute >= 60 || optional.volume_second < 0 || optional.volume_second > 60)
        return;
    const ymds_time ray_time = uf_ray_time(ray);
    ymds_time start = ray_time;
    // The ray's date is combined with the optional header's time of day.
    start.isec = static_cast<uint32_t>(
        hms_to_seconds(optional.volume_hour, optional.volume_minute, optional.volume_second));
    const int32_t after = ymds_diff_seconds(&ray_time, &start);
    // More than 12 hours apart means midnight fell between the two times: a ray at 00:05 with a
    // volume time of 23:58 gives after = -86220, so the start moves back a day.
    if (after > 43200)
        ymds_add_seconds(86400, &start);
    else if (after < -43200)
        ymds_add_seconds(-86400, &start);
    info->volume_start = start;
    info->start_from_optional = 1;
}

const uf_task_entry* NearerTaskAngle(const uf_task_entry* current, const uf_task_entry* candidate, float angle) {
    if (current == nullptr) return candidate;
    // The difference is folded into -180..180, so angles of 359 and 1 lie 2 degrees apart.
    const auto distance = [angle](const uf_task_entry* e) {
        double d = static_cast<double>(e->fixed_angle) - angle;
        if (d > 180.0)
            d -= 360.0;
        else if (d < -180.0)
            d += 360.0;
        return std::fabs(d);
    };
    // A tie keeps current, so among equally near entries the earliest in the table wins.
    return distance(candidate) < distance(current) ? candidate : current;
}

status_code FindSiteAndTask(uf_volume_info* info) {
    char name[9];
    site_text(info->first_ray, name);
    info->site = nullptr;
    // The first SITE entry whose pattern matches wins; the loop stops there.
    for (int i = 0; i < uf_conf.site_count && info->site == nullptr; ++i)
        if (wildcard_match(uf_conf.sites[i].uf_name, name)) info->site = &uf_conf.sites[i];
    if (info->site == nullptr) {
        LogFormat("ERROR, UF sitename '%s' not found in config site list\n", name);
        return FAILED;
    }
    // Tasks are chosen by sweep 1's mean fixed angle; e.g. with entries at 0.5 and 1.5, an angle
    // of 0.9 selects 0.5.
    const float angle = info->sweeps[0].mean_fixed_angle;
    info->task = nullptr;
    for (int i = 0; i < uf_conf.task_count; ++i) {
        const uf_task_entry& e = uf_conf.tasks[i];
        // Only entries of the volume's sweep mode whose pattern matches the site name compete.
        if (e.sweep_mode != info->sweep_mode || !wildcard_match(e.uf_name, name)) continue;
        info->task = NearerTaskAngle(info->task, &e, angle);
    }
    if (info->task == nullptr) {
        LogFormat("ERROR, UF sitename '%s', mode %d, fixed angle %5.2f not found in config task list\n", name,
                  info->sweep_mode, angle);
        return FAILED;
    }
    return STATUS_OK;
}

int ReadFieldHeader(const uf_record& record, int position, int data_type, uf_field_header* header) {
    // The fixed part is read first, because the velocity header's length depends on where its data
    // begins.
    if (!uf_get_field_header(record, position, UF_FIELD_WORDS, header)) return 0;
    if (data_type != DT_V) return UF_FIELD_WORDS;
    // The velocity words are read only when the header is long enough to
    // hold them before the field's data.
    const int words = uf_field_header_words(position, *header);
    if (words > UF_FIELD_WORDS && !uf_get_field_header(record, position, words, header)) return 0;
    return words;
}

bool RayHasField(const uf_data_header& header, const char* name) {
    for (int i = 0; i < header.fields_in_record; ++i)
        if (header.field[i].name[0] == name[0] && header.field[i].name[1] == name[1]) return true;
    return false;
}

status_code ScanForInfo(uf_source* input, uf_volume_info* info) {
    // Zeroed so that 0 means unset for velocity_prt_us, nyquist_seen, smallest_step and site.
    std::memset(info, 0, sizeof *info);
    ResetScanState();
    uf_mandatory_header previous{};
    bool have_previous = false;
    uf_field_header previous_field{};
    bool have_field = false;

    // index counts every record, skipped or not, so messages give the record's place in the file.
    for (int index = 0;; ++index) {
        uf_record record{};
        const uf_read_result got = uf_next_record(input, &record);
        if (got == UF_RECORD_END) break;
        if (got == UF_RECORD_ERROR) {
            LogMessage("Read error.\n");
            return FAILED;
        }
        uf_mandatory_header ray{};
        if (!uf_get_mandatory(record, &ray)) {
            log_cut_short(index);
            return FAILED;
        }
        // Rays whose sweep maps to 0 are passed over entirely and do not count as skipped.
        if (MapSweepNumber(uf_conf, ray.sweep_number) != 0) {
            // The optional header is read only from the very first record, and only when its
            // position differs from the local-use position.
            if (index == 0 && ray.optional_position != ray.local_use_position) {
                uf_optional_header optional{};
                if (!uf_get_optional(record, &optional)) {
                    log_cut_short(index);
                    return FAILED;
                }
                SetVolumeStartTime(info, optional, ray);
            }
            uf_data_header data{};
            int declared = 0;
            if (!uf_get_data_header(record, ray.data_header_position, &data, &declared)) {
                log_cut_short(index);
                return FAILED;
            }
            if (declared > UF_MAX_FIELDS)
                LogFormat("Warning: FieldsThisRecord value of %d exceeds max of %d\n", declared, UF_MAX_FIELDS);

            // An empty RAY_REQUIRES name turns the test off; skipped rays neither update the sums
            // nor become previous.
            if (uf_conf.required_field[0] != '\0' && !RayHasField(data, uf_conf.required_field)) {
                ++info->skipped_rays;
                LogFormat("WARNING: UF data type %s missing from sweep %d, ray %d.\n", uf_conf.required_field,
                          ray.sweep_number, ray.ray_number);
            } else {
                if (CompareMandatoryHeaders(info, &ray, have_previous ? &previous : nullptr) != STATUS_OK)
                    return FAILED;
                if (CheckRayDataTypes(info, data, !have_previous, ray.sweep_number, ray.ray_number) != STATUS_OK)
                    return FAILED;
                for (int i = 0; i < data.fields_in_record; ++i) {
                    const uf_field_entry& entry = data.field[i];
                    const int type = uf_field_type(entry.name, uf_conf.data);
                    if (type == DT_NULL) continue;
                    uf_field_header field{};
                    const int words = ReadFieldHeader(record, entry.position, type, &field);
                    if (words == 0) {
                        log_cut_short(index);
                        return FAILED;
                    }
                    char name[3] = {entry.name[0], entry.name[1], '\0'};
                    // previous_field carries across fields and rays, so each field is compared
                    // with the one checked just before it, whatever its type.
                    if (CheckFieldHeader(info, field, words, have_field ? &previous_field : nullptr, type, name,
                                         ray.sweep_number) != STATUS_OK)
                        return FAILED;
                    // The field's data must lie inside the record.
                    const long data_end = uf_position_offset(field.data_position) + 2L * field.gate_count;
                    if (field.data_position < 1 || data_end > record.length) {
                        log_cut_short(index);
                        return FAILED;
                    }
                    // Overwrites what CheckFieldHeader stored, so the reference ends as the last
                    // convertible field of the first accepted ray.
                    if (!have_previous) info->reference_field = field;
                    previous_field = field;
                    have_field = true;
                }
                previous = ray;
                have_previous = true;
            }
        }
        // Checked after every record, so the pass stops as soon as the limit is passed.
        if (info->skipped_rays > UF_MAX_SKIPPED_RAYS) {
            LogFormat("ERROR: Ray skip count exceeded %d.\n", UF_MAX_SKIPPED_RAYS);
            return FAILED;
        }
    }
    // Closes the last sweep, or fails when no ray was accepted.
    if (CompareMandatoryHeaders(info, nullptr, have_previous ? &previous : nullptr) != STATUS_OK) return FAILED;
    return FindSiteAndTask(info);
}
