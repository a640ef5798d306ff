/*
 * Completes a raw product's header from the ingest header of its volume, and stores and reads back
 * the six-word data-type mask that a RAW product keeps in its product-specific information.
 * header_from_ingest trims the configuration flags, resets the structure header and leaves its
 * size at 0, merges the task name and, for a RAW product only, stores the mask through
 * raw_header_put_mask. It then copies the site, time, radar and range fields and works out the
 * radar height above the given base, from which an RHI product's radar y position follows.
 * raw_header_get_mask reverses raw_header_put_mask word for word.
 */
#include "product/raw_header.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "product/product_types.h"
#include "product/product_type_codes.h"

void raw_header_put_mask(product_specific_info* info, const data_type_mask* mask) {
    info->raw.mask_word0 = mask->word[0];
    // Word 0 and words 1..5 live in separate fields, so put and get must split the mask the same
    // way.
    for (int i = 0; i < 5; ++i) info->raw.mask_words[i] = mask->word[i + 1];
}

void raw_header_get_mask(data_type_mask* mask, const product_specific_info* info) {
    mask->word[0] = info->raw.mask_word0;
    for (int i = 0; i < 5; ++i) mask->word[i + 1] = info->raw.mask_words[i];
}

void header_from_ingest(product_header* header, const ingest_header* ingest, const char* source_name,
                        int16_t base_height) {
    product_configuration& pc = header->config;
    product_end& pe = header->end;
    const ingest_configuration& ic = ingest->config;
    const task_configuration& task = ingest->task;

    // Only bits 0x0002, 0x0080, 0x2000 and 0x4000 survive: flags 0xFFFF become 0x6082.
    pc.flags &= 0x6082;
    header->header.id = PRODUCT_HEADER_ID;
    header->header.version = PRODUCT_HEADER_VERSION;
    // Size stays 0 here because the writer sets it last, from the finished file.
    header->header.size = 0;

    merge_task_name(pc.task_name, task.task_name);

    // Other product types keep their specific information untouched.
    if (pc.product_type == PT_RAW) {
        raw_header_put_mask(&pc.specific, &task.data_types);
        pc.specific.raw.last_bin_range = task.last_bin_range;
    }

    std::memcpy(pe.source_name, source_name, sizeof pe.source_name);
    // The field is zeroed first so that the bytes after the four copied characters are
    // zero-filled.
    std::memset(pe.software_version, 0, sizeof pe.software_version);
    std::memcpy(pe.software_version, "8.08", 4);
    std::memcpy(pe.ingest_version, ic.software_version, sizeof pe.ingest_version);

    pe.volume_time = ic.volume_time;
    pe.local_zone = ic.site_zone;
    std::memcpy(pe.site_name2, ic.site_name, sizeof pe.site_name2);
    std::memcpy(pe.site_name, ic.site_name_copy, sizeof pe.site_name);
    pe.record_zone = ic.record_zone;
    pe.ground_height = ic.ground_height;
    pe.antenna_height = ic.antenna_height;
    pe.ingest_flags = ic.ingest_flags;
    pe.copy_460 = task.copy_134;
    pe.prf = task.prf;
    pe.pulse_width = task.pulse_width;
    pe.prf_ratio_code = static_cast<uint16_t>(task.prf_ratio_code);
    pe.samples = task.samples;
    std::memcpy(pe.copy_466, task.copy_286, sizeof pe.copy_466);
    pe.copy_478 = task.copy_298;
    pe.copy_568 = task.copy_299;
    pe.copy_570 = task.copy_304;
    pe.wavelength = task.wavelength;
    pe.polarization_mode = task.nyquist_mode;
    pe.last_bin_range = task.last_bin_range2;
    pe.first_bin_range = task.first_bin_range;
    pe.last_bin_range2 = task.last_bin_range;
    pe.output_bins = task.output_bins;
    pe.time_range_word = 1;
    pe.zero_580 = 0;
    pe.copy_614 = ic.word_220;
    std::memcpy(pe.zone_name, ic.zone_name, sizeof pe.zone_name);

    // Ground plus antenna height minus the base, truncated to 16 bits: e.g. 100 + 20 - 50 gives
    // 70.
    pe.radar_height = static_cast<int16_t>(ic.ground_height + ic.antenna_height - base_height);

    if (pc.product_type == PT_RHI) {
        // The radar's height above the product base in thousandths of a y
        // pixel; without a y pixel size there is nothing to divide by.
        double y = 0;
        // Example: radar_height 70 and pixel_size_y 50000 give 70 * 100000 / 50000 = 140; the
        // clamp keeps the cast to int32 within range for tiny pixel sizes.
        if (pc.pixel_size_y != 0) y = std::trunc(static_cast<double>(pe.radar_height) * 100000.0 / pc.pixel_size_y);
        pc.radar_y = static_cast<int32_t>(std::clamp(y, double{INT32_MIN}, double{INT32_MAX}));
    }
}
