// ufimport's first pass over a Universal Format file: consistency checks of
// every ray, per-sweep statistics, and the SITE and TASK entries that match
// the volume.  Nothing is written; every refusal is logged and fails.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/status.h"
#include "base/ymds_record.h"
#include "product/data_type_mask.h"
#include "product/uf_records.h"
#include "ufimport_conf.h"

// Most bins one ray may hold after replication.
inline constexpr int UF_MAX_BINS = 3072;
// Rays passed over for a missing RAY_REQUIRES field before the pass gives up.
inline constexpr int UF_MAX_SKIPPED_RAYS = 100;

struct uf_sweep_info {
    float mean_step;         // degrees between consecutive rays
    float mean_fixed_angle;  // degrees
    ymds_time earliest;      // earliest ray time of the sweep (UTC)
};

// What the first pass learns of the volume.
struct uf_volume_info {
    uf_sweep_info sweeps[UF_SWEEP_MAX];  // index = mapped sweep number - 1
    uf_mandatory_header first_ray;       // the first accepted ray's mandatory header
    uf_field_header reference_field;     // last convertible field of the first accepted ray
    float start_range_km;                // first gate + adjustment
    int32_t bin_spacing_m;
    int32_t velocity_prt_us;             // of the velocity and width fields; 0 = none seen
    ymds_time volume_start;              // from the optional header (UTC)
    const uf_site_entry* site;           // the matching SITE entry
    const uf_task_entry* task;           // the matching TASK entry
    data_type_mask types;                // the volume's convertible data types
    float smallest_step;                 // smallest mean angle step of all sweeps
    int16_t sweep_mode;                  // 1 PPI, 3 RHI
    int16_t sweep_count;                 // last mapped sweep number stored
    int16_t max_bins;                    // largest bin count after replication
    int32_t skipped_rays;
    float nyquist;                       // m/s
    uint8_t start_from_optional;         // volume_start came from the optional header
    uint8_t nyquist_seen;
};

// The first pass over the file from the source's position, with uf_conf.
// STATUS_OK when the volume can be converted; otherwise the reason has been
// logged and ST_GENERAL_FAILURE is returned.
status_code ScanForInfo(uf_source* input, uf_volume_info* info);

// The steps of the first pass, exposed for the tests.  Each logs its own
// refusal and returns ST_GENERAL_FAILURE.

// Resets the running sums of the sweep being read and the pass's flags.
void ResetScanState();

// current null: the end of the file (closes the last sweep).  previous null:
// current is the first accepted ray.
status_code CompareMandatoryHeaders(uf_volume_info* info, const uf_mandatory_header* current,
                                    const uf_mandatory_header* previous);
status_code StoreSweepInfo(uf_volume_info* info, const uf_mandatory_header& previous);

// first: this is the first accepted ray.  sweep and ray are the UF numbers
// for the messages.
status_code CheckRayDataTypes(uf_volume_info* info, const uf_data_header& header, bool first, int sweep, int ray);

// words: the words read of the field header (the velocity words only count
// when words reaches them).  previous: the field header checked before this
// one, null for the volume's first.
status_code CheckFieldHeader(uf_volume_info* info, const uf_field_header& field, int words,
                             const uf_field_header* previous, int data_type, const char* name, int sweep);

void SetVolumeStartTime(uf_volume_info* info, const uf_optional_header& optional, const uf_mandatory_header& ray);

// Of two TASK entries (current may be null), the one whose fixed angle is
// nearer the given angle; the candidate only when strictly nearer.
const uf_task_entry* NearerTaskAngle(const uf_task_entry* current, const uf_task_entry* candidate, float angle);

// Looks up the SITE and TASK entries of the volume (after the pass).
status_code FindSiteAndTask(uf_volume_info* info);

// Reads the field header of a field of the given data type at a 1-based
// position: 19 words, or for data type 3 as many of the 21 words as lie
// before the field's data.  Returns the words read (0 when the header lies
// outside the record).
int ReadFieldHeader(const uf_record& record, int position, int data_type, uf_field_header* header);

// Whether the record's field list names the given field.
bool RayHasField(const uf_data_header& header, const char* name);
