// Raw product to Archive II (see archive2_writer.h).
#include "archive2_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/status_codes.h"
#include "base/text.h"
#include "base/ymds.h"
#include "product/data_type_mask.h"
#include "product/data_types.h"
#include "product/prf.h"
#include "product/product_type_codes.h"
#include "product/raw_header.h"
#include "product/raw_reader.h"
#include "product/ray_code.h"

namespace {

// Shared by every message of the run; archive2_take_sequence keeps it within 0 to 32767.
uint16_t next_sequence = 0;
// Per-moment tables and gate layout, set up by write_archive2_volume before any message is built
// and then read by the message builders.
archive2_moment moments[A2_MOMENTS];

// The text goes through "%s" so a '%' in it is printed, not interpreted.
status_code refuse(const archive2_conf* conf, const char* text) {
    archive2_log(conf, "%s", text);
    return ST_GENERAL_FAILURE;
}

// Halves round upward: 2.5 gives 3, -2.5 gives -2.
int round_int(double x) { return static_cast<int>(std::floor(x + 0.5)); }

// One data type of the volume: the moment it feeds (only the last type of a
// moment in slot order feeds it; earlier ones are read and dropped).
struct a2_slot {
    int data_type;
    int moment;  // feeds this moment, or A2_NO_MOMENT
    int bits;
};

// Working state for one volume; the reader position carries across sweeps and rays.
struct volume_walk {
    const archive2_conf* conf;
    const ingest_header* ingest;
    raw_reader reader;
    std::vector<a2_slot> slots;
    std::vector<int> extra_types;  // past the 16th: read past
    int sweep_count;
    int rays;
    int32_t output_bins;
    uint16_t unambiguous;
    int16_t attenuation;
    int vcp;
    float nyquist;
    int16_t range_m;
    std::FILE* out;
};

// Stores the low 16 bits big-endian at byte offset at.
void put16(archive2_message* m, std::size_t at, int value) { put_be16(m->bytes, at, static_cast<uint16_t>(value)); }

// With IGNORE_RAY_TIMES the ray time offset passed is 0, so every message of a sweep takes its
// sweep header's start time.
void build_message_header(archive2_message* m, const volume_walk& v, const ingest_sweep_header& sweep,
                          const ray_header& ray) {
    const ymds_time t =
        raw_ray_time(sweep, v.conf->ignore_ray_times != 0 ? 0 : ray.time, v.ingest->config.record_zone);
    uint16_t date = 0;
    uint32_t ms = 0;
    julian_date_and_ms(t, &date, &ms);
    put16(m, a2::SIZE, 1208);
    put16(m, a2::TYPE, 1);
    put16(m, a2::DATE, date);
    put_be32(m->bytes, a2::TIME_MS, ms);
    put16(m, a2::SEGMENTS, 1);
    put16(m, a2::SEGMENT, 1);
}

// Copies time and date back out of the message header, so build_message_header must run first.
// STATUS is 3 for the first message of sweep 0, 0 for the first of a later sweep and 1 otherwise;
// the sweep's last message is overwritten later.
void build_radar_data_header(archive2_message* m, const volume_walk& v, const ray_header& ray, int sweep_index,
                             int azimuth_number, bool first_of_sweep) {
    put_be32(m->bytes, a2::RAY_MS, get_be32(m->bytes, a2::TIME_MS));
    put16(m, a2::RAY_DATE, get_be16(m->bytes, a2::DATE));
    put16(m, a2::UNAMBIGUOUS, v.unambiguous);
    put16(m, a2::AZIMUTH, raw_ray_midpoint(ray.start_azimuth, ray.end_azimuth));
    put16(m, a2::AZIMUTH_NUMBER, azimuth_number);
    put16(m, a2::STATUS, first_of_sweep ? (sweep_index == 0 ? 3 : 0) : 1);
    put16(m, a2::ELEVATION, raw_ray_midpoint(ray.start_elevation, ray.end_elevation));
    put16(m, a2::ELEVATION_NUMBER, sweep_index + 1);
    put16(m, a2::SURV_RANGE, v.range_m);
    put16(m, a2::DOP_RANGE, v.range_m);
    const archive2_moment& ref = moments[A2_REFLECTIVITY];
    // Doppler gate geometry follows width when width is present, else velocity.
    const archive2_moment& dop = moments[A2_WIDTH].present != 0 ? moments[A2_WIDTH] : moments[A2_VELOCITY];
    put16(m, a2::SURV_GATE_SIZE, ref.present != 0 ? round_int(ref.gate_size) : 0);
    put16(m, a2::DOP_GATE_SIZE, dop.present != 0 ? round_int(dop.gate_size) : 0);
    put16(m, a2::SURV_GATES, ref.present != 0 ? ref.gates : 0);
    put16(m, a2::DOP_GATES, dop.present != 0 ? dop.gates : 0);
    put16(m, a2::SECTOR, 1);
    put16(m, a2::REF_POINTER, ref.present != 0 ? A2_POINTER_BASE + ref.start : 0);
    put16(m, a2::VEL_POINTER, moments[A2_VELOCITY].present != 0 ? A2_POINTER_BASE + moments[A2_VELOCITY].start : 0);
    put16(m, a2::WIDTH_POINTER, moments[A2_WIDTH].present != 0 ? A2_POINTER_BASE + moments[A2_WIDTH].start : 0);
    // The threshold 63.5 matches the fine_velocity choice in build_moment_table, so this field
    // agrees with how velocity bytes were encoded.
    put16(m, a2::RESOLUTION, v.nyquist < 63.5f ? 2 : 4);
    put16(m, a2::VCP, v.vcp);
    put16(m, a2::NYQUIST, round_int(v.nyquist * 100.0));
    put16(m, a2::ATTENUATION, v.attenuation);
}

// Reads the rays of one ray index into m: false when a moment ray is absent
// (the others are still read).  A ray code past the product's end or too
// long ends the volume (*failure set).
bool build_archive2_message(archive2_message* m, volume_walk& v, int sweep_index, int azimuth_number,
                            bool first_of_sweep, status_code* failure) {
    // Aligned so the ray header can be copied out of the start of the buffer.
    alignas(8) uint16_t ray[RAW_RAY_BUFFER_WORDS];
    bool complete = true, started = false;
    // Every slot's ray is expanded, even those feeding no moment, to keep the reader in step with
    // the product's ray order.
    for (const a2_slot& slot : v.slots) {
        int32_t produced = 0;
        const status_code st = raw_expand_ray(&v.reader, ray, &produced);
        if (st != STATUS_OK) {
            *failure = st;
            return false;
        }
        if (slot.moment == A2_NO_MOMENT) continue;
        // A ray shorter than its header counts as absent, and it makes the whole message
        // incomplete.
        if (produced < RAY_HEADER_SIZE / 2) {
            complete = false;
            continue;
        }
        // After an absent moment ray, later rays are still read but not copied.
        if (!complete) continue;
        ray_header header;
        std::memcpy(&header, ray, sizeof header);
        const archive2_moment& record = moments[slot.moment];
        // The first usable moment ray clears the buffer and writes both headers, using that
        // moment's sweep header.
        if (!started) {
            std::memset(m->bytes, 0, sizeof m->bytes);
            build_message_header(m, v, record.sweep_header, header);
            build_radar_data_header(m, v, header, sweep_index, azimuth_number, first_of_sweep);
            started = true;
        }
        const int32_t bins = raw_ray_bins(ray, produced, slot.bits / 8, v.output_bins);
        copy_moment_gates(m->bytes + A2_MOMENT_AREA, ray, bins, &record, slot.bits);
    }
    // Types beyond the slot limit are read past so the next ray index starts at the right place.
    for (std::size_t i = 0; i < v.extra_types.size(); ++i) {
        const status_code st = raw_skip_ray(&v.reader);
        if (st != STATUS_OK) {
            *failure = st;
            return false;
        }
    }
    return complete && started;
}

// The sequence number is stamped at write time, so messages that are dropped or never sent use no
// number.
bool write_message(archive2_message* m, std::FILE* out) {
    put16(m, a2::SEQUENCE, archive2_take_sequence());
    return std::fwrite(m->bytes, 1, sizeof m->bytes, out) == sizeof m->bytes;
}

// Routes the reader's log text through the conf's LOG target.
void log_reader_line(void* context, const char* text) {
    archive2_log(static_cast<const archive2_conf*>(context), "%s", text);
}

}  // namespace

// Both variants of each data type feed the same moment.
int moment_for_data_type(int data_type) {
    switch (data_type) {
        case DT_DBZ:
        case DT_DBZ2:
            return A2_REFLECTIVITY;
        case DT_V:
        case DT_V2:
            return A2_VELOCITY;
        case DT_W:
        case DT_W2:
            return A2_WIDTH;
        default:
            return A2_NO_MOMENT;
    }
}

// Reflectivity: 20 dBZ gives floor(53*2+0.5)=106, and values at 1 or below (including NaN) give 0.
// Coarse velocity: 10 gives floor(139.5)=139. Width and fine velocity: 10 gives
// floor(74.5*2+0.5)=149. Non-reflectivity values at 1 or below give 2. Every result above 255
// clamps to 255.
uint8_t encode_moment_byte(float value, int moment, bool fine_velocity, float min_reflectivity) {
    if (moment == A2_REFLECTIVITY) {
        if (value < min_reflectivity) return 0;
        const double b = std::floor((value + 33.0) * 2.0 + 0.5);
        if (!(b > 1)) return 0;
        return b > 255 ? 255 : static_cast<uint8_t>(b);
    }
    const double b = moment == A2_VELOCITY && !fine_velocity ? std::floor(value + 129.0 + 0.5)
                                                             : std::floor((value + 64.5) * 2.0 + 0.5);
    if (!(b > 1)) return 2;
    return b > 255 ? 255 : static_cast<uint8_t>(b);
}

// A lookup over every possible code, so 16-bit types need a table of 65536 entries. Codes 0 and,
// for 16-bit types, 65535 are forced to 0 whatever they decode to.
void build_moment_table(archive2_moment* record, const value_calib* calib, int moment, int data_type,
                        float min_reflectivity) {
    record->present = 1;
    record->nyquist = calib->nyquist;
    record->fine_velocity = calib->nyquist < 63.5f ? 1 : 0;
    const bool wide = data_type_bits(data_type) == 16;
    const int codes = wide ? 65536 : 256;
    for (int i = 0; i < codes; ++i) {
        record->table[i] = encode_moment_byte(code_to_value(static_cast<uint16_t>(i), data_type, calib), moment,
                                              record->fine_velocity != 0, min_reflectivity);
    }
    record->table[0] = 0;
    if (wide) record->table[65535] = 0;
}

// Takes every f-th bin: with factor 4 and 1000 bins, gate i comes from bin 4i, up to 250 gates or
// record->gates, whichever is smaller. 16-bit codes follow the header as words, 8-bit codes as
// bytes.
void copy_moment_gates(uint8_t* area, const uint16_t* ray, int32_t bins, const archive2_moment* record, int bits) {
    const int32_t f = std::max<int32_t>(record->factor, 1);
    const int32_t n = std::min<int32_t>(record->gates, bins / f);
    uint8_t* out = area + record->start;
    if (bits == 16) {
        const uint16_t* codes = ray + RAY_HEADER_SIZE / 2;
        for (int32_t i = 0; i < n; ++i) out[i] = record->table[codes[i * f]];
    } else {
        const auto* codes = reinterpret_cast<const uint8_t*>(ray) + RAY_HEADER_SIZE;
        for (int32_t i = 0; i < n; ++i) out[i] = record->table[codes[i * f]];
    }
}

// Floor division keeps negative epochs on the right day: epoch -1 gives day -1, date 0 and
// 86399000 ms. Epoch 86401 gives date 2 and 1000 ms plus the time's milliseconds.
void julian_date_and_ms(const ymds_time& time, uint16_t* date, uint32_t* ms) {
    const int64_t epoch = ymds_to_epoch(&time);
    const int64_t day = epoch >= 0 ? epoch / 86400 : (epoch - 86399) / 86400;
    *date = static_cast<uint16_t>(day + 1);
    *ms = static_cast<uint32_t>((epoch - day * 86400) * 1000 + (time.imills & YMDS_MILLIS_MASK));
}

// 7 or fewer sweeps give 32, 8 give 31, 9 to 11 give 21, and 12 or more give 11.
int archive2_vcp(int sweeps) {
    if (sweeps <= 7) return 32;
    if (sweeps == 8) return 31;
    if (sweeps <= 11) return 21;
    return 11;
}

// Returns the current number, then advances; 32767 is followed by 0.
uint16_t archive2_take_sequence() {
    const uint16_t n = next_sequence;
    next_sequence = static_cast<uint16_t>((next_sequence + 1) % 32768);
    return n;
}

// Reduced into range: 40000 gives 7232.
void archive2_set_sequence(uint16_t next) { next_sequence = static_cast<uint16_t>(next % 32768); }

// Only the first RAW_MAX_TYPE_SLOTS types set in the mask are examined; one that maps to a moment
// is enough.
status_code check_raw_product(const product_header* header, const archive2_conf* conf) {
    if (header->config.product_type != PT_RAW) return refuse(conf, "Sorry, Product type must be RAW.\n");
    if ((header->config.specific.raw.flags & RAW_FLAG_SINGLE_SWEEP) != 0) {
        return refuse(conf, "Sorry, sweep-by-sweep RAW products are not supported.\n");
    }
    data_type_mask mask;
    raw_header_get_mask(&mask, &header->config.specific);
    int seen = 0;
    for (int t = 0; t < DT_COUNT && seen < RAW_MAX_TYPE_SLOTS; ++t) {
        if (mask_test(mask, t) == 0) continue;
        ++seen;
        if (moment_for_data_type(t) != A2_NO_MOMENT) return STATUS_OK;
    }
    return refuse(conf, "Sorry, recorded data not convertable to Archive2\n");
}

status_code write_archive2_volume(const uint8_t* product, std::size_t size, int extension, const archive2_conf* conf,
                                  std::FILE* out) {
    // Both headers are copied out with memcpy, so the product buffer needs no particular
    // alignment.
    if (size < 2 * static_cast<std::size_t>(RAW_RECORD_SIZE)) return refuse(conf, "File headers contain invalid ID's\n");
    product_header header;
    std::memcpy(&header, product, sizeof header);
    ingest_header ingest;
    std::memcpy(&ingest, product + RAW_RECORD_SIZE, sizeof ingest);
    const task_configuration& task = ingest.task;
    if (header.header.id != PRODUCT_HEADER_ID || ingest.header.id != INGEST_HEADER_ID ||
        task.header.id != TASK_CONFIGURATION_ID) {
        return refuse(conf, "File headers contain invalid ID's\n");
    }
    if (task.scan_mode != 1 && task.scan_mode != 4) return refuse(conf, "Task must be a PPI.\n");
    value_calib calib;
    calib_from_header(&calib, &header.end, 0);

    volume_walk v{};
    v.conf = conf;
    v.ingest = &ingest;
    v.out = out;
    // moments is shared across calls, so earlier presence flags are cleared first.
    for (archive2_moment& m : moments) m.present = 0;
    // Only the last slot of each moment gets that moment; earlier slots of the same moment stay
    // A2_NO_MOMENT and are read but dropped.
    int last_of_moment[A2_MOMENTS] = {-1, -1, -1};
    for (int t = 0; t < DT_COUNT; ++t) {
        if (mask_test(task.data_types, t) == 0) continue;
        if (v.slots.size() >= static_cast<std::size_t>(RAW_MAX_TYPE_SLOTS)) {
            v.extra_types.push_back(t);
            continue;
        }
        const int m = moment_for_data_type(t);
        v.slots.push_back(a2_slot{t, A2_NO_MOMENT, data_type_bits(t) == 16 ? 16 : 8});
        if (m != A2_NO_MOMENT) last_of_moment[m] = static_cast<int>(v.slots.size()) - 1;
    }
    for (int m = 0; m < A2_MOMENTS; ++m) {
        if (last_of_moment[m] < 0) continue;
        a2_slot& slot = v.slots[static_cast<std::size_t>(last_of_moment[m])];
        slot.moment = m;
        build_moment_table(&moments[m], &calib, m, slot.data_type, conf->min_reflectivity);
    }
    if (last_of_moment[0] < 0 && last_of_moment[1] < 0 && last_of_moment[2] < 0) {
        return refuse(conf, "Sorry, recorded data not convertable to Archive2\n");
    }

    // The bin step divided by 100 gives metres, for example 25000 gives 250 m. The negated range
    // test also refuses NaN.
    const float r = static_cast<float>(task.output_bin_step / 100.0);
    if (!(r >= 1.0f && r <= 10000.0f)) {
        char line[96];
        c_snprintf(line, sizeof line, "Task has invalid range resolution of %5.2f meters.\n", r);
        return refuse(conf, line);
    }
    // A negative bin count is treated as 0, which gives every moment 0 gates.
    v.output_bins = std::max<int32_t>(task.output_bins, 0);
    uint16_t start = 0;
    for (int m = 0; m < A2_MOMENTS; ++m) {
        archive2_moment& rec = moments[m];
        if (rec.present == 0) continue;
        const float wanted = m == A2_REFLECTIVITY ? conf->desired_ref_res : conf->desired_dop_res;
        // Factor is ceil(wanted / r), at least 1: wanted 1000 at r 250 gives 4 and 1000 m gates;
        // wanted 250 at r 300 gives 1 and 300 m gates. Each present moment's gates follow the
        // previous one's in moment index order.
        rec.factor = static_cast<uint16_t>(std::ceil(wanted / r));
        rec.gate_size = static_cast<float>(rec.factor) * r;
        rec.gates = static_cast<uint16_t>(std::min<int32_t>(
            v.output_bins / rec.factor, m == A2_REFLECTIVITY ? A2_MAX_REF_GATES : A2_MAX_DOP_GATES));
        rec.start = start;
        start = static_cast<uint16_t>(start + rec.gates);
    }
    v.sweep_count = task.sweep_count;
    v.rays = ingest.config.rays_per_sweep;
    v.unambiguous = static_cast<uint16_t>(round_int(unambiguous_range_km(task.prf) * 10.0));
    v.attenuation = static_cast<int16_t>(-round_int(1000.0 * pulse_width_from_code(static_cast<uint16_t>(task.pulse_width_code))));
    v.vcp = archive2_vcp(task.sweep_count);
    v.nyquist = calib.nyquist;
    // Rounds first_bin_range to the nearest hundred units: 12345 gives 123.
    v.range_m = static_cast<int16_t>((task.first_bin_range + 50) / 100);

    ymds_time_full now;
    ymds_now_full(&now, 1);
    archive2_volume_header vh{};
    std::memcpy(vh.tape, "ARCHIVE2", 8);
    vh.dot = '.';
    char digits[8];
    // Extension 7 gives "007"; values past 999 keep their last three digits.
    std::snprintf(digits, sizeof digits, "%03d", extension % 1000);
    std::memcpy(vh.extension, digits, 3);
    put_be32(vh.date, 0, static_cast<uint32_t>(now.seconds / 86400 + 1));
    put_be32(vh.time_ms, 0, static_cast<uint32_t>((now.seconds % 86400) * 1000 + now.microseconds / 1000));
    if (std::fwrite(&vh, 1, sizeof vh, out) != sizeof vh) return refuse(conf, "Write error\n");

    raw_reader_start(&v.reader, product, size, log_reader_line, const_cast<archive2_conf*>(conf));
    archive2_message buffers[2];
    // Each sweep takes a header for every slot and extra type before any ray, so the reader stays
    // aligned even for dropped types.
    for (int s = 0; s < v.sweep_count; ++s) {
        for (const a2_slot& slot : v.slots) {
            ingest_sweep_header into;
            if (raw_take_sweep_header(&v.reader, slot.data_type, &into) && slot.moment != A2_NO_MOMENT) {
                moments[slot.moment].sweep_header = into;
            }
        }
        for (int t : v.extra_types) {
            ingest_sweep_header ignored;
            raw_take_sweep_header(&v.reader, t, &ignored);
        }
        // A record-number mismatch has been logged by the reader.
        if (v.reader.mismatch) return ST_GENERAL_FAILURE;
        if (v.reader.ran_out) {
            archive2_log(conf, "Raw product ends before sweep %d (%zu bytes)\n", s + 1, size);
            return ST_GENERAL_FAILURE;
        }
        if (conf->verbose != 0) {
            char when[YMDS_TEXT_SIZE];
            archive2_log(conf, "Sweep began at: %s\n",
                         ymds_to_text(&moments[A2_REFLECTIVITY].sweep_header.start_time, when));
        }
        // Double buffering: a built message waits until the next complete one exists, so the
        // sweep's last message can have its STATUS patched before it is written. current flips
        // only when a message is kept, so an incomplete message's buffer is reused.
        int current = 0;
        archive2_message* waiting = nullptr;
        int azimuth_number = 1;
        for (int l = 0; l < v.rays; ++l) {
            status_code failure = STATUS_OK;
            archive2_message* m = &buffers[current];
            const bool ok = build_archive2_message(m, v, s, azimuth_number, waiting == nullptr, &failure);
            // A mismatch has already been logged by the reader, so it ends the volume before the
            // ray failure is checked.
            if (v.reader.mismatch) return ST_GENERAL_FAILURE;
            if (failure != STATUS_OK) {
                archive2_log(conf,
                             failure == ST_RAY_CODE_ENDED
                                 ? "Raw product ends inside ray %d of sweep %d: truncated, or a ray code without "
                                   "its end word\n"
                                 : "Ray %d of sweep %d is longer than the ray buffer\n",
                             l, s + 1);
                return ST_GENERAL_FAILURE;
            }
            // An incomplete ray index uses no azimuth number and no sequence number.
            if (!ok) continue;
            ++azimuth_number;
            if (waiting != nullptr && !write_message(waiting, out)) return refuse(conf, "Write error\n");
            waiting = m;
            current = 1 - current;
        }
        if (waiting != nullptr) {
            // The sweep's last message gets 4 on the final sweep and 2 otherwise, replacing the
            // value set in build_radar_data_header.
            put16(waiting, a2::STATUS, s == v.sweep_count - 1 ? 4 : 2);
            if (!write_message(waiting, out)) return refuse(conf, "Write error\n");
        }
        raw_reader_end_sweep(&v.reader);
    }
    return STATUS_OK;
}
