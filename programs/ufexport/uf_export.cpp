// Raw product to Universal Format (see uf_export.h).
#include "uf_export.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/status_codes.h"
#include "base/text.h"
#include "base/ymds.h"
#include "product/angles.h"
#include "product/data_type_mask.h"
#include "product/data_type_names.h"
#include "product/data_types.h"
#include "product/product_type_codes.h"
#include "product/raw_header.h"
#include "product/raw_reader.h"
#include "product/ray_code.h"

namespace {

// The day the output is made (UTC), read once per volume: the clock is not
// read for every record.
ymds_time generation_day{};

// Velocity types get the longer velocity field header, a Nyquist value and the velocity flag.
constexpr int DT_VELOCITY = 3;
constexpr int DT_VELOCITY2 = 10;

// floor(x + 0.5) as a 16-bit word, clamped so that no value wraps or
// becomes the missing value.
int16_t round_word(double x) {
    const double r = std::floor(x + 0.5);
    // The test is true for NaN and for anything at or below -32767; NaN becomes missing and the
    // rest becomes -32767. For example, 2.5 gives 3, -2.5 gives -2 and -40000 gives -32767.
    if (!(r > -32767.0)) return r != r ? UF_MISSING : -32767;
    if (r > 32767.0) return 32767;
    return static_cast<int16_t>(r);
}

// The value is rounded in 64ths of a degree; 45.5 degrees gives 2912.
int16_t angle_x64(double degrees) { return round_word(degrees * 64.0); }

bool is_velocity(int data_type) { return data_type == DT_VELOCITY || data_type == DT_VELOCITY2; }

// Degrees, minutes and seconds x 64 of a 32-bit binary angle, each
// truncated toward zero (all three negative for a negative angle).
void degrees_minutes_seconds(uint32_t angle, int16_t out[3]) {
    // For example, 12.75 degrees gives 12, 45 and 0, and -12.75 gives -12, -45 and 0.
    const double degrees = bin4_to_deg180(angle);
    const double whole = std::trunc(degrees);
    const double minutes = (degrees - whole) * 60.0;
    const double whole_minutes = std::trunc(minutes);
    out[0] = static_cast<int16_t>(whole);
    out[1] = static_cast<int16_t>(whole_minutes);
    out[2] = static_cast<int16_t>(std::trunc((minutes - whole_minutes) * 60.0 * 64.0));
}

// Logs the text and returns the failure status, so callers can write "return refuse(...)".
status_code refuse(const ufexport_conf* conf, const char* text) {
    ufexport_log(conf, "%s", text);
    return ST_GENERAL_FAILURE;
}

// The types of the task's mask in ascending order (all of them: those past
// the 16th are read past).
std::vector<int> mask_types(const data_type_mask& mask) {
    std::vector<int> types;
    for (int t = 0; t < DT_COUNT; ++t) {
        // Types are scanned from 0 upward, so the slot order matches the order of the rays in the
        // product.
        if (mask_test(mask, t) != 0) types.push_back(t);
    }
    return types;
}

// Largest record the slots can make: every convertible field at its longest.
int64_t largest_record_words(const std::vector<uf_slot>& slots, int32_t output_bins) {
    // The fixed part is the mandatory and optional headers, the three fixed data-header words and
    // the zero word that write_record appends. The optional header is counted although only the
    // first record carries it, so the result is an upper bound.
    int64_t words = UF_MANDATORY_WORDS + UF_OPTIONAL_WORDS + 3 + 1;
    for (const uf_slot& s : slots) {
        if (!s.convertible) continue;
        // The number of bins one expanded ray can hold: the buffer's bytes after the ray header
        // divided by 1 or 2 bytes per bin; output_bins is capped at this.
        const int32_t most = (RAW_RAY_BUFFER_WORDS * 2 - RAY_HEADER_SIZE) / (s.bits / 8);
        words += 2 + (is_velocity(s.data_type) ? UF_VELOCITY_FIELD_WORDS : UF_FIELD_WORDS) +
                 std::clamp(output_bins, 0, most);
    }
    return words;
}

// One record being assembled: its words in file order, the headers kept in
// host order until the record is written.
struct record_builder {
    std::vector<uint16_t> words;
    // Also the 0-based index where the next word goes.
    int32_t used = 0;  // w: words used
    // The number of fields added for the current ray index; it is reset to 0 before each ray
    // index.
    int fields = 0;
    int total_fields = 0;  // F
    uf_mandatory_header mandatory{};
    uf_optional_header optional{};
    bool has_optional = false;
    // The 0-based word index of the data header, after the mandatory header and, in the first
    // record only, the optional header.
    int32_t data_header_word = 0;
    uf_data_header data{};

    // Copies bytes that are already in file order to 0-based word index at; words is sized to the
    // longest record, so the copy stays inside it.
    void put(const void* swapped, std::size_t bytes, int32_t at) {
        std::memcpy(reinterpret_cast<uint8_t*>(words.data()) + 2 * static_cast<std::size_t>(at), swapped, bytes);
    }
};

// State shared by the whole volume: records_written gives each record its physical number and
// marks the first record as the only one with the optional header.
struct volume_walk {
    const ingest_header* ingest;
    const ufexport_conf* conf;
    value_calib calib;
    int records_written = 0;
    std::FILE* out;
};

// The first field of a ray index also lays out the headers and reserves 3 + 2 x total_fields words
// for the data header, so each field's entry has room; the data header itself is copied in only
// when the record is written.
void add_field(volume_walk& v, record_builder& r, const uf_slot& slot, const uint16_t* ray, int32_t bins,
               int ray_index) {
    ray_header header;
    std::memcpy(&header, ray, sizeof header);
    if (r.fields == 0) {
        build_uf_mandatory_header(&r.mandatory, v.records_written + 1, ray_index, v.ingest, &slot.sweep_header,
                                  &header);
        r.used = UF_MANDATORY_WORDS;
        // Header positions are 1-based word numbers, hence +1 on a 0-based count.
        r.mandatory.optional_position = UF_MANDATORY_WORDS + 1;
        r.has_optional = v.records_written == 0;
        if (r.has_optional) {
            build_uf_optional_header(&r.optional, v.ingest, v.conf);
            r.used += UF_OPTIONAL_WORDS;
        }
        // Both positions are equal, so the record holds no local-use words.
        r.mandatory.local_use_position = static_cast<int16_t>(r.used + 1);
        r.mandatory.data_header_position = static_cast<int16_t>(r.used + 1);
        r.data_header_word = r.used;
        r.data = uf_data_header{};
        // Counts assume every convertible field is added; a ray index that lacks one is not
        // written.
        r.data.fields_in_ray = static_cast<int16_t>(r.total_fields);
        r.data.records_in_ray = 1;
        r.data.fields_in_record = static_cast<int16_t>(r.total_fields);
        r.used += 3 + 2 * r.total_fields;
    }
    uf_field_entry& entry = r.data.field[r.fields];
    std::memcpy(entry.name, slot.name, 2);
    // The entry points at this field's header, which starts at the next free word.
    entry.position = static_cast<int16_t>(r.used + 1);

    const int header_words = is_velocity(slot.data_type) ? UF_VELOCITY_FIELD_WORDS : UF_FIELD_WORDS;
    uf_field_header field;
    build_uf_field_header(&field, v.ingest, slot.data_type, &v.calib, bins, v.conf);
    // With used = 60 the field header is word 61 and the data starts at word 61 + header_words.
    field.data_position = static_cast<int16_t>(r.used + header_words + 1);
    // Only header_words words are swapped and copied, so the velocity-only words go out just for
    // velocity types.
    uf_field_header_swap(&field, header_words);
    r.put(&field, 2 * static_cast<std::size_t>(header_words), r.used);
    r.used += header_words;

    // The table already holds file-order words, so the bins need no swap.
    convert_uf_ray(&slot, ray, bins, r.words.data() + r.used);
    r.used += bins;
    ++r.fields;
}

bool write_record(volume_walk& v, record_builder& r) {
    // The extra word is the trailing zero, which largest_record_words counted.
    const int32_t length = r.used + 1;
    r.words[static_cast<std::size_t>(r.used)] = 0;
    // Swapping a copy keeps the builder's headers in host order.
    uf_mandatory_header m = r.mandatory;
    m.record_length = static_cast<int16_t>(length);
    uf_mandatory_swap(&m);
    r.put(&m, sizeof m, 0);
    if (r.has_optional) {
        uf_optional_header o = r.optional;
        uf_optional_swap(&o);
        r.put(&o, sizeof o, UF_MANDATORY_WORDS);
    }
    uf_data_header d = r.data;
    uf_data_header_swap(&d, r.total_fields);
    // 6 + 4F bytes are 3 words plus 2 per field, exactly the space add_field reserved.
    r.put(&d, 6 + 4 * static_cast<std::size_t>(r.total_fields), r.data_header_word);
    // The count rises before the write result is known; a failed write ends the volume with a
    // logged error.
    ++v.records_written;
    return uf_write_record(v.out, r.words.data(), 2 * length);
}

// The reader's record-number mismatch line.
void log_reader_line(void* context, const char* text) {
    // The context is the configuration that write_uf_volume passed to raw_reader_start.
    ufexport_log(static_cast<const ufexport_conf*>(context), "%s", text);
}

}  // namespace

int uf_scale_factor(int data_type) { return data_type == 19 || data_type == 20 ? 1000 : 100; }

void build_uf_value_table(uf_slot* slot, const value_calib* calib, const ufexport_conf* conf) {
    double d = 1, o = 0;
    // The first DATA entry of the type wins; the scan stops at the end of the table or at the
    // empty name after the last line.
    for (int i = 0; i < UFX_DATA_MAX && conf->data[i].name[0] != '\0'; ++i) {
        if (conf->data[i].data_type == slot->data_type) {
            d = conf->data[i].scale;
            o = conf->data[i].offset;
            break;
        }
    }
    // For type 19 with d = 2, k = 500, so a value of 1.2345 with o = 0 becomes round(617.25) =
    // 617.
    const auto k = static_cast<float>(uf_scale_factor(slot->data_type) / d);
    const int codes = slot->bits == 16 ? 65536 : 256;
    const uint16_t missing_be = 0x0080;  // 0x8000 in file order
    for (int i = 0; i < codes; ++i) {
        const float value = code_to_value(static_cast<uint16_t>(i), slot->data_type, calib);
        int16_t word = UF_MISSING;
        // Thresholded types below MIN_REFLECTIVITY stay missing; a NaN value also becomes missing
        // through round_word.
        if (!(slot->threshold && value < conf->min_reflectivity)) word = round_word(k * (value - o));
        uint16_t be;
        put_be16(&be, 0, static_cast<uint16_t>(word));
        slot->table[i] = be;
    }
    // Codes 0 and the highest code become missing whatever value they converted to.
    slot->table[0] = missing_be;
    slot->table[codes - 1] = missing_be;
}

void build_uf_mandatory_header(uf_mandatory_header* h, int record_number, int ray_index, const ingest_header* ingest,
                               const ingest_sweep_header* sweep, const ray_header* ray) {
    std::memset(h, 0, sizeof *h);
    const ingest_configuration& c = ingest->config;
    const task_configuration& task = ingest->task;
    std::memcpy(h->uf, "UF", 2);
    // The physical number is records_written + 1; the ray number is the 1-based ray index.
    h->physical_record = static_cast<int16_t>(record_number);
    h->volume_number = 1;
    h->ray_number = static_cast<int16_t>(ray_index + 1);
    h->record_in_ray = 1;
    h->sweep_number = sweep->sweep_number;
    std::memcpy(h->radar_name, c.site_name, 8);
    std::memcpy(h->site_name, c.site_name, 8);
    degrees_minutes_seconds(c.latitude, h->latitude);
    degrees_minutes_seconds(c.longitude, h->longitude);
    h->antenna_height = static_cast<int16_t>(c.ground_height + c.antenna_height);
    // The ray's time comes from its sweep header and its own time word, moved by the recording
    // zone.
    const ymds_time t = raw_ray_time(*sweep, ray->time, c.record_zone);
    h->year = static_cast<int16_t>(t.iyear);
    h->month = static_cast<int16_t>(t.imon);
    h->day = static_cast<int16_t>(t.iday);
    // isec counts seconds of the day; 45296 gives 12:34:56.
    h->hour = static_cast<int16_t>(t.isec / 3600);
    h->minute = static_cast<int16_t>(t.isec / 60 % 60);
    h->second = static_cast<int16_t>(t.isec % 60);
    std::memcpy(h->time_zone, "UT", 2);
    // Each angle is the midpoint of the ray's start and end angles, in 64ths of a degree.
    h->azimuth = angle_x64(bin2_to_deg180(raw_ray_midpoint(ray->start_azimuth, ray->end_azimuth)));
    h->elevation = angle_x64(bin2_to_deg270(raw_ray_midpoint(ray->start_elevation, ray->end_elevation)));
    // Scan mode 2 gives 3, scan modes 3 and 5 give 6, and every other mode gives 1.
    h->sweep_mode = task.scan_mode == 2 ? 3 : (task.scan_mode == 3 || task.scan_mode == 5) ? 6 : 1;
    h->fixed_angle = angle_x64(bin2_to_deg270(static_cast<uint16_t>(sweep->fixed_angle)));
    h->sweep_rate = angle_x64(bin2_to_deg180(static_cast<uint16_t>(task.antenna_speed)));
    // write_uf_volume sets the day once; when the year is still 0, each call reads the clock.
    ymds_time today = generation_day;
    if (today.iyear == 0) ymds_now(&today, 1);
    h->generation_year = static_cast<int16_t>(today.iyear);
    h->generation_month = static_cast<int16_t>(today.imon);
    h->generation_day = static_cast<int16_t>(today.iday);
    std::memcpy(h->facility, "NIMB8.08", 8);
    h->missing_value = UF_MISSING;
}

void build_uf_optional_header(uf_optional_header* h, const ingest_header* ingest, const ufexport_conf* conf) {
    std::memset(h, 0, sizeof *h);
    std::memcpy(h->project_name, conf->project_name, 8);
    h->baseline_azimuth = UF_MISSING;
    h->baseline_elevation = UF_MISSING;
    const ymds_time t = recorded_time_to_utc(ingest->config.volume_time, ingest->config.record_zone);
    h->volume_hour = static_cast<int16_t>(t.isec / 3600);
    h->volume_minute = static_cast<int16_t>(t.isec / 60 % 60);
    h->volume_second = static_cast<int16_t>(t.isec % 60);
    std::memcpy(h->tape_name, "Default ", 8);
    h->flag = 1;
}

void build_uf_field_header(uf_field_header* h, const ingest_header* ingest, int data_type, const value_calib* calib,
                           int32_t bins, const ufexport_conf* conf) {
    std::memset(h, 0, sizeof *h);
    const task_configuration& task = ingest->task;
    h->scale = static_cast<int16_t>(uf_scale_factor(data_type));
    // The range is split by the same divisors: 215000 gives 2 km and 150 m.
    const int32_t km = task.first_bin_range / 100000;
    h->range_km = static_cast<int16_t>(km);
    h->range_adjust_m = static_cast<int16_t>((task.first_bin_range - km * 100000) / 100);
    // This rounds to the nearest whole unit: 12549 gives 125 and 12550 gives 126.
    h->gate_spacing_m = static_cast<int16_t>((task.output_bin_step + 50) / 100);
    h->gate_count = static_cast<int16_t>(bins);
    // For example, a pulse_width of 80 gives 239.83, which rounds to 240.
    h->sample_depth_m = round_word(task.pulse_width * 299792.5 / 100000.0);
    const double hw = task.horizontal_beam_width != 0 ? bin4_to_deg180(task.horizontal_beam_width)
                                                     : conf->horizontal_beamwidth;
    const double vw = task.vertical_beam_width != 0 ? bin4_to_deg180(task.vertical_beam_width)
                                                   : conf->vertical_beamwidth;
    h->h_beam_width = angle_x64(hw);
    h->v_beam_width = angle_x64(vw);
    h->bandwidth = h->sample_depth_m;
    h->polarization = task.nyquist_mode == 1 ? 1 : 0;
    // The value is rounded to the nearest 64ths: 530 gives 33970 / 100 = 339.
    h->wavelength = static_cast<int16_t>((task.wavelength * 64 + 50) / 100);
    h->samples = task.samples;
    std::memcpy(h->threshold_name, "  ", 2);
    h->threshold_value = UF_MISSING;
    h->threshold_scale = UF_MISSING;
    std::memcpy(h->edit_code, "  ", 2);
    // This rounds 1000000 / prf to the nearest whole number: 1000 gives 1000, and a prf of 0 gives
    // 0 without dividing.
    h->prt_us = task.prf == 0 ? 0 : static_cast<int16_t>((task.prf / 2 + 1000000) / task.prf);
    h->bits_per_gate = 16;
    if (is_velocity(data_type)) {
        // The Nyquist value is stored in hundredths, rounded and clamped.
        h->nyquist = round_word(calib->nyquist * 100.0);
        h->velocity_flag = 1;
    }
}

void convert_uf_ray(const uf_slot* slot, const uint16_t* ray, int32_t bins, uint16_t* out) {
    const uint16_t* table = slot->table;
    // The table has an entry for every possible code of the slot's width, so any code indexes
    // inside it.
    if (slot->bits == 16) {
        const uint16_t* codes = ray + RAY_HEADER_SIZE / 2;
        for (int32_t b = 0; b < bins; ++b) out[b] = table[codes[b]];
    } else {
        const auto* codes = reinterpret_cast<const uint8_t*>(ray) + RAY_HEADER_SIZE;
        for (int32_t b = 0; b < bins; ++b) out[b] = table[codes[b]];
    }
}

status_code check_raw_product(const product_header* header, const ufexport_conf* conf) {
    if (header->config.product_type != PT_RAW) {
        ufexport_log(conf, "Product type %d not supported\n", header->config.product_type);
        return ST_GENERAL_FAILURE;
    }
    data_type_mask mask;
    raw_header_get_mask(&mask, &header->config.specific);
    int seen = 0;
    // Only the first RAW_MAX_TYPE_SLOTS set types count, the same ones write_uf_volume turns into
    // slots.
    for (int t = 0; t < DT_COUNT && seen < RAW_MAX_TYPE_SLOTS; ++t) {
        if (mask_test(mask, t) == 0) continue;
        ++seen;
        char name[3];
        uf_field_code(name, t, conf->data);
        if (std::strcmp(name, "??") != 0) return STATUS_OK;
    }
    return refuse(conf, "Sorry, recorded data not convertable to UF\n");
}

status_code check_single_sweep(const product_header* header, const ingest_header* ingest, const ufexport_conf* conf) {
    // Only a product flagged as a single sweep of a task with more than one sweep needs
    // ALLOW_SINGLE_SWEEP.
    if ((header->config.specific.raw.flags & RAW_FLAG_SINGLE_SWEEP) == 0 || ingest->task.sweep_count <= 1) {
        return STATUS_OK;
    }
    if (conf->allow_single_sweep == 0) return refuse(conf, "Sorry, sweep-by-sweep RAW products are not supported.\n");
    ufexport_log(conf, "Warning, input is a single sweep from a %d sweep task.\n", ingest->task.sweep_count);
    return STATUS_OK;
}

status_code write_uf_volume(const uint8_t* product, std::size_t size, const ufexport_conf* conf, std::FILE* out) {
    // Fewer bytes than the two header records cannot hold the IDs that are checked next.
    if (size < static_cast<std::size_t>(UFX_HEADER_BYTES)) return refuse(conf, "File headers contain invalid ID's\n");
    product_header header;
    std::memcpy(&header, product, sizeof header);
    ingest_header ingest;
    std::memcpy(&ingest, product + RAW_RECORD_SIZE, sizeof ingest);
    if (header.header.id != PRODUCT_HEADER_ID || ingest.header.id != INGEST_HEADER_ID ||
        ingest.task.header.id != TASK_CONFIGURATION_ID) {
        return refuse(conf, "File headers contain invalid ID's\n");
    }
    // records_written starts at 0, which marks the first record as the carrier of the optional
    // header.
    volume_walk v{&ingest, conf, {}, 0, out};
    // The day is read once here and then used by every mandatory header of the volume.
    ymds_now(&generation_day, 1);
    calib_from_header(&v.calib, &header.end, 0);

    const std::vector<int> types = mask_types(ingest.task.data_types);
    // Types past RAW_MAX_TYPE_SLOTS get no slot, but their sweep headers and rays are still
    // consumed so the reader stays in step.
    const std::size_t slot_count = std::min<std::size_t>(types.size(), RAW_MAX_TYPE_SLOTS);
    std::vector<uf_slot> slots(slot_count);
    // Each slot's table points into this vector, so the vector must outlive the walk over the
    // sweeps.
    std::vector<std::vector<uint16_t>> tables(slot_count);
    int convertible = 0;
    for (std::size_t i = 0; i < slot_count; ++i) {
        uf_slot& s = slots[i];
        s = uf_slot{};
        s.data_type = types[i];
        uf_field_code(s.name, s.data_type, conf->data);
        s.convertible = std::strcmp(s.name, "??") != 0;
        // Types 1, 2, 8 and 9 get the MIN_REFLECTIVITY threshold.
        s.threshold = s.data_type == 1 || s.data_type == 2 || s.data_type == 8 || s.data_type == 9;
        // Any width other than 16 is treated as 8-bit.
        s.bits = data_type_bits(s.data_type) == 16 ? 16 : 8;
        if (!s.convertible) continue;
        ++convertible;
        tables[i].assign(s.bits == 16 ? 65536 : 256, 0);
        s.table = tables[i].data();
        build_uf_value_table(&s, &v.calib, conf);
    }
    if (convertible == 0) return refuse(conf, "Sorry, recorded data not convertable to UF\n");

    // A negative bin count is treated as 0.
    const int32_t output_bins = std::max<int32_t>(ingest.task.output_bins, 0);
    const int64_t longest = largest_record_words(slots, output_bins);
    // The check runs before any record is written, so no record can exceed its signed length word.
    if (longest > UF_MAX_RECORD_WORDS) {
        ufexport_log(conf, "Records of %d fields of up to %d bins would take %lld words; at most %d fit a record\n",
                     convertible, static_cast<int>(output_bins), static_cast<long long>(longest),
                     static_cast<int>(UF_MAX_RECORD_WORDS));
        return ST_GENERAL_FAILURE;
    }
    record_builder record;
    record.total_fields = convertible;
    // The buffer is sized once for the longest record and reused for each record.
    record.words.assign(static_cast<std::size_t>(longest), 0);

    raw_reader reader;
    raw_reader_start(&reader, product, size, log_reader_line, const_cast<ufexport_conf*>(conf));
    // The vector is sized for all types, but only indexes from slot_count upward are used.
    std::vector<ingest_sweep_header> extra_headers(types.size());
    alignas(8) uint16_t ray[RAW_RAY_BUFFER_WORDS];
    // A single-sweep product holds one sweep, whatever count the task records.
    const int32_t sweeps = (header.config.specific.raw.flags & RAW_FLAG_SINGLE_SWEEP) != 0 ? 1 : ingest.task.sweep_count;
    const int32_t rays = ingest.config.rays_per_sweep;

    for (int32_t s = 1; s <= sweeps; ++s) {
        for (std::size_t i = 0; i < types.size(); ++i) {
            // Every type's sweep header is taken in mask order, convertible or not.
            ingest_sweep_header* into = i < slot_count ? &slots[i].sweep_header : &extra_headers[i];
            const bool present = raw_take_sweep_header(&reader, types[i], into);
            if (i < slot_count) slots[i].present = present;
            // A product that ends inside the headers stops the loop; the sweep is reported as
            // missing just below.
            if (reader.ran_out) break;
        }
        // A record-number mismatch has been logged by the reader.
        if (reader.mismatch) return ST_GENERAL_FAILURE;
        if (reader.ran_out) {
            ufexport_log(conf, "Raw product ends before sweep %d (%zu bytes)\n", static_cast<int>(s), size);
            return ST_GENERAL_FAILURE;
        }
        if (conf->verbose != 0) {
            for (const uf_slot& slot : slots) {
                if (!slot.present) continue;
                char when[YMDS_TEXT_SIZE];
                ufexport_log(conf, "Sweep %d began at: %s\n", slot.sweep_header.sweep_number,
                             ymds_to_text(&slot.sweep_header.start_time, when));
                break;
            }
        }
        for (int32_t l = 0; l < rays; ++l) {
            bool complete = true;
            // Resetting fields makes add_field lay out fresh headers for this ray index.
            record.fields = 0;
            for (std::size_t i = 0; i < types.size(); ++i) {
                int32_t produced = 0;
                // Each type's ray is read in order, so the reader moves on to the next ray index;
                // types without a slot are skipped without being expanded.
                const status_code st = i < slot_count ? raw_expand_ray(&reader, ray, &produced) : raw_skip_ray(&reader);
                if (reader.mismatch) return ST_GENERAL_FAILURE;
                if (st == ST_RAY_CODE_ENDED) {
                    ufexport_log(conf,
                                 "Raw product ends inside ray %d of sweep %d, data type %s (%zu bytes): truncated, "
                                 "or a ray code without its end word\n",
                                 static_cast<int>(l), static_cast<int>(s), data_type_name(types[i]), size);
                    return ST_GENERAL_FAILURE;
                }
                if (st != STATUS_OK) {
                    ufexport_log(conf, "Ray %d of sweep %d, data type %s, is longer than %d words\n",
                                 static_cast<int>(l), static_cast<int>(s), data_type_name(types[i]),
                                 static_cast<int>(RAW_RAY_BUFFER_WORDS));
                    return ST_GENERAL_FAILURE;
                }
                // Types that are not converted are consumed but add nothing to the record.
                if (i >= slot_count || !slots[i].convertible) continue;
                const uf_slot& slot = slots[i];
                const int32_t bins = raw_ray_bins(ray, produced, slot.bits / 8, output_bins);
                // A ray shorter than its header, or a type missing from this sweep, makes the ray
                // index incomplete; the remaining types are still read.
                if (produced < RAY_HEADER_SIZE / 2 || !slot.present) {
                    complete = false;
                    continue;
                }
                // An incomplete ray index gets no more fields, and its partly built record is not
                // written. Because numbers come from records_written, the next written record
                // takes the number that was left unused.
                if (complete) add_field(v, record, slot, ray, bins, static_cast<int>(l));
            }
            if (complete && record.fields > 0 && !write_record(v, record)) {
                return refuse(conf, "Write error\n");
            }
        }
        // The sweep is closed before the next sweep's headers are taken.
        raw_reader_end_sweep(&reader);
    }
    return STATUS_OK;
}
