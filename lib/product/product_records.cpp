#include "product/product_records.h"

#include <cstdio>
#include <cstring>

#include "base/text.h"

namespace {

// Copies a fixed-width name of length characters into field, blank-padded.
// The source may be a shorter terminated text: nothing past its terminator
// (or past length characters) is read.
void copy_fixed_name(char* field, const char* name, std::size_t length) {
    char text[SITE_NAME_LENGTH + 1] = {};
    const std::size_t n = name != nullptr ? strnlen(name, length) : 0;
    std::memcpy(text, name != nullptr ? name : "", n);
    pad_field(field, text, static_cast<int>(length));
}

// A version text of at most 7 characters, zero-filled to 8 bytes.
void put_version(char (&field)[VERSION_TEXT_LENGTH], const char* text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text, strnlen(text, sizeof field - 1));
}

void set_label(char* label, const char* text) {
    if (label != nullptr) std::snprintf(label, ZONE_LABEL_SIZE, "%s", text);
}

// The conversion shared by both routines.  record_zone is the zone of the
// recorded time, local_zone the site's local zone (minutes west of UTC).
// Returns the minutes added; utc_label tells that the result is labelled
// "UTC", otherwise label_zone is the zone that a label names.
int16_t convert_zone(ymds_time* t, int32_t flags, int16_t record_zone, int16_t local_zone, bool* utc_label,
                     int16_t* label_zone) {
    *utc_label = false;
    *label_zone = record_zone;
    if ((flags & ZONE_CONVERT) == 0) return 0;
    if ((flags & ZONE_TO_UTC) != 0) {
        *utc_label = true;
        if ((t->imills & YMDS_UTC) != 0) return 0;
        int minutes = record_zone;
        if ((t->imills & YMDS_DST) != 0) {
            minutes -= 60;
            t->imills = static_cast<uint16_t>(t->imills & ~YMDS_DST);
        }
        // The shift is a fixed number of minutes: flag the stamp as UTC
        // first so that crossing midnight is plain calendar arithmetic,
        // whatever the daylight rules of the process's own zone.
        t->imills = static_cast<uint16_t>(t->imills | YMDS_UTC);
        ymds_add_seconds(minutes * 60, t);
        return static_cast<int16_t>(minutes);
    }
    if ((t->imills & YMDS_UTC) == 0) return 0;
    *label_zone = local_zone;
    int minutes = -local_zone;
    if ((t->imills & YMDS_LOCAL_DST) != 0) {
        minutes += 60;
        t->imills = static_cast<uint16_t>(t->imills | YMDS_DST);
    }
    ymds_add_seconds(minutes * 60, t);
    t->imills = static_cast<uint16_t>(t->imills & ~YMDS_UTC);
    return static_cast<int16_t>(minutes);
}

}  // namespace

void init_product_configuration(product_configuration* config, const ymds_time* time, const char* name) {
    std::memset(config, 0, sizeof *config);
    config->header = {PRODUCT_CONFIGURATION_ID, PRODUCT_CONFIGURATION_VERSION, PRODUCT_CONFIGURATION_SIZE, 0,
                      STRUCTURE_FLAG_WRITTEN};
    if (time != nullptr) {
        config->data_time = *time;
        config->product_time = *time;
    }
    ymds_now(&config->generation_time, 1);
    config->reserved0 = 0;
    config->reserved1 = 0;
    const char* text = name != nullptr ? name : "";
    pad_field(config->product_name, text, PRODUCT_NAME_LENGTH);
    pad_field(config->task_name, text, PRODUCT_NAME_LENGTH);
}

void init_product_header(product_header* header, const ymds_time_full* full, const char* site_name,
                         const char* source_name, const char* product_name) {
    std::memset(header, 0, sizeof *header);
    header->header = {PRODUCT_HEADER_ID, PRODUCT_HEADER_VERSION, PRODUCT_HEADER_SIZE, 0, STRUCTURE_FLAG_WRITTEN};
    init_product_configuration(&header->config, full != nullptr ? &full->time : nullptr, product_name);

    product_end& end = header->end;
    if (full != nullptr) end.volume_time = full->time;
    copy_fixed_name(end.site_name2, site_name, SITE_NAME_LENGTH);
    copy_fixed_name(end.site_name, site_name, SITE_NAME_LENGTH);
    copy_fixed_name(end.source_name, source_name, SOURCE_NAME_LENGTH);
    put_version(end.software_version, PRODUCT_SOFTWARE_VERSION);
    put_version(end.ingest_version, PRODUCT_SOFTWARE_VERSION);
    if (full != nullptr) {
        end.record_zone = full->offset;
        end.local_zone = full->zone_offset;
        static_assert(sizeof end.zone_name == sizeof full->zone);
        std::memcpy(end.zone_name, full->zone, sizeof end.zone_name);
    }
    std::memset(end.copy_466, ' ', sizeof end.copy_466);
    end.prf = 500;
    end.prf_ratio_code = 0;
    end.wavelength = 500;
    end.time_range_word = 1;
    end.polarization_mode = 0;
}

void header_time_to_zone(ymds_time* out, char* label, int16_t* minutes, int32_t flags,
                         const product_header* header) {
    ymds_time t = header->config.data_time;
    const uint16_t original_flags = t.imills;
    bool utc_label = false;
    int16_t label_zone = 0;
    const int16_t added =
        convert_zone(&t, flags, header->end.record_zone, header->end.local_zone, &utc_label, &label_zone);
    if (label != nullptr) {
        if (utc_label) {
            set_label(label, "UTC");
        } else {
            // Without a conversion the label describes the time as recorded,
            // flags included; after one it names the zone by its name or hours.
            const uint16_t label_flags = (flags & ZONE_CONVERT) != 0 ? 0 : original_flags;
            char zone_name[ZONE_NAME_LENGTH + 1] = {};
            std::memcpy(zone_name, header->end.zone_name, ZONE_NAME_LENGTH);
            time_zone_label(label, zone_name, label_zone, label_flags);
        }
    }
    *out = t;
    if (minutes != nullptr) *minutes = added;
}

void time_to_zone(ymds_time* out, int16_t* minutes, int32_t flags, const ymds_time* in, int16_t zone) {
    ymds_time t = *in;
    bool utc_label = false;
    int16_t label_zone = 0;
    const int16_t added = convert_zone(&t, flags, zone, zone, &utc_label, &label_zone);
    *out = t;
    if (minutes != nullptr) *minutes = added;
}

ymds_time recorded_time_to_utc(const ymds_time& recorded, int zone_minutes_west) {
    ymds_time t = recorded;
    t.imills |= YMDS_UTC;
    ymds_add_seconds(zone_minutes_west * 60, &t);
    return t;
}
