/*
 * Builds raw product files from a raw_spec. Record 0 holds the product header and record 1 the
 * ingest header, and record_layout packs each sweep's headers and run-length coded rays into
 * numbered data records; raw_from_volume derives those sweeps from an ingest volume. build_raw
 * lays out all data records first and then applies the record-number faults. It then writes the
 * size word into the product header and finally cuts truncate_bytes, so the size word counts the
 * untruncated file.
 */
#include "support/raw_builder.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "support/raw_walk.h"

namespace rawtest {

namespace {

constexpr size_t RECORD = 6144;
// Each record's first 12 bytes are its header, leaving 6144 - 12 = 6132 bytes for items.
constexpr size_t PAYLOAD = 6132;

// Lays items into data records as a raw file holds them.
struct record_layout {
    std::vector<le::bytes> records;
    le::bytes current;
    size_t fill = 0;
    // Numbering starts at 2 because records 0 and 1 are the two headers.
    int16_t number = 2;
    int16_t sweep = 0;
    // 0 means no item has begun in the current record yet.
    int16_t offset = 0;
    int16_t index = 0;

    void begin_record() {
        // Zero-filling makes the unused tail of a record its padding.
        current.assign(RECORD, 0);
        fill = 0;
        offset = 0;
    }
    void flush() {
        le::put_i16(current, 0, number);
        le::put_i16(current, 2, sweep);
        le::put_i16(current, 4, offset);
        // Bytes 8 to 11 of the header stay zero. sweep and index carry over into the next record
        // until a put changes them.
        le::put_i16(current, 6, index);
        records.push_back(current);
        ++number;
        begin_record();
    }
    void put(const le::bytes& item, int item_index) {
        // Only the first item that begins in a record sets offset and index; bytes that continue
        // an item from the previous record do not. Example: a 10-byte item at fill 6130 puts 2
        // bytes and flushes, then puts 8 bytes in the new record, whose offset stays 0 until the
        // next item sets it to 20.
        if (offset == 0) {
            offset = static_cast<int16_t>(fill + 12);
            index = static_cast<int16_t>(item_index);
        }
        for (uint8_t b : item) {
            current[12 + fill++] = b;
            if (fill == PAYLOAD) flush();
        }
    }
};

le::bytes words_to_bytes(const std::vector<uint16_t>& words) {
    le::bytes b(words.size() * 2);
    // Each word becomes two little-endian bytes.
    for (size_t i = 0; i < words.size(); ++i) le::put_u16(b, 2 * i, words[i]);
    return b;
}

}  // namespace

le::bytes sweep_header_bytes(const ingest_volume& v, const ingest_file& f) {
    const le::bytes file = ingest_file_bytes(v, f);
    // The sweep header is the first 76 bytes of the ingest file that ingest_file_bytes makes for
    // f.
    return le::bytes(file.begin(), file.begin() + 76);
}

raw_spec raw_from_volume(const ingest_volume& v) {
    raw_spec spec;
    spec.volume = v;
    std::vector<int> types = v.types;
    // Type positions follow ascending type number, not the order of v.types.
    std::sort(types.begin(), types.end());
    for (int s = 1; s <= v.sweeps; ++s) {
        raw_sweep sw;
        sw.number = s;
        for (int t : types) {
            for (const ingest_file& f : v.files)
                if (f.sweep == s && f.data_type == t && !f.missing) sw.headers.push_back(sweep_header_bytes(v, f));
            // Every type gets its ray list, even when its file is missing and has no header.
            sw.rays.push_back(expected_rays(v, s, t));
        }
        spec.sweeps.push_back(sw);
    }
    return spec;
}

le::bytes raw_product_header_bytes(const raw_spec& spec) {
    const ingest_volume& v = spec.volume;
    le::bytes h(640, 0);
    le::put_i16(h, 0, spec.product_id);
    le::put_i16(h, 2, 8);
    le::put_i16(h, 10, 1);
    le::put_i16(h, 12, 26);
    le::put_i16(h, 14, 6);
    le::put_i32(h, 16, 320);
    le::put_i16(h, 22, 1);
    le::put_u16(h, 24, 15);  // RAW
    le::put_stamp(h, 32, v.volume_time);
    le::put_stamp(h, 44, v.volume_time);
    le::put_stamp(h, 56, v.volume_time);
    le::put_text(h, 74, v.task, 12);
    le::put_text(h, 86, v.task, 12);
    for (int type : v.types) {
        // word 0 at 176, words 1..5 at 196..215
        const size_t at = type < 32 ? 176 : 196 + 4 * (1 + static_cast<size_t>(type - 32) / 32);
        // OR keeps the bits of types already set in the same word.
        le::put_u32(h, at, le::get_u32(h, at) | 1u << (type % 32));
    }
    // Example: first_bin_cm 100000, 16 bins and bin_step_cm 25000 give 100000 + 15 * 25000 =
    // 475000.
    const int32_t last = v.first_bin_cm + (v.output_bins - 1) * v.bin_step_cm;
    le::put_i32(h, 180, last);
    le::put_i32(h, 184, spec.conversion_mode);
    le::put_u32(h, 188, spec.raw_flags);
    le::put_text(h, 332, "rawbuilder", 16);
    le::put_text(h, 348, "8.08", 8, '\0');
    le::put_text(h, 356, "8.08", 8, '\0');
    le::put_stamp(h, 364, v.volume_time);
    le::put_i16(h, 404, v.site_zone);
    le::put_text(h, 406, v.site, 16);
    le::put_text(h, 422, v.site, 16);
    le::put_i16(h, 438, v.record_zone);
    le::put_u32(h, 440, v.latitude);
    le::put_u32(h, 444, v.longitude);
    le::put_i16(h, 448, v.ground_height);
    le::put_i16(h, 450, v.antenna_height);
    le::put_i32(h, 452, v.prf);
    le::put_i32(h, 456, 80);
    le::put_u16(h, 462, static_cast<uint16_t>(v.prf_ratio_code));
    le::put_i16(h, 464, 32);
    le::put_i32(h, 480, v.wavelength);
    le::put_i32(h, 484, last);
    le::put_i32(h, 488, v.first_bin_cm);
    le::put_i32(h, 492, last);
    le::put_i32(h, 496, v.output_bins);
    le::put_i16(h, 502, 1);
    le::put_i16(h, 504, v.nyquist_mode);
    le::put_i16(h, 616, static_cast<int16_t>(v.ground_height + v.antenna_height));
    le::put_text(h, 624, "UTC", 8, '\0');
    return h;
}

le::bytes build_raw(const raw_spec& spec) {
    le::bytes file(2 * RECORD, 0);
    le::bytes ph = raw_product_header_bytes(spec);
    le::bytes ih = ingest_header_bytes(spec.volume);
    // The ingest header keeps everything ingest_header_bytes wrote except its first 16-bit word,
    // which is replaced by ingest_id.
    le::put_i16(ih, 0, spec.ingest_id);
    std::copy(ih.begin(), ih.end(), file.begin() + RECORD);

    record_layout layout;
    layout.begin_record();
    for (size_t s = 0; s < spec.sweeps.size(); ++s) {
        const raw_sweep& sw = spec.sweeps[s];
        layout.sweep = static_cast<int16_t>(sw.number);
        // Each sweep's headers are items of index 0.
        layout.index = 0;
        for (const le::bytes& h : sw.headers) layout.put(h, 0);
        size_t rays = 0;
        // A sweep has as many ray indexes as its longest type list; shorter lists get absent rays.
        for (const auto& per_type : sw.rays) rays = std::max(rays, per_type.size());
        int item = 0;
        for (size_t i = 0; i < rays; ++i) {
            for (const auto& per_type : sw.rays) {
                std::vector<uint16_t> coded =
                    i < per_type.size() && !per_type[i].empty() ? rle_encode(per_type[i]) : std::vector<uint16_t>{1};
                for (const auto& [ds, di] : spec.drop_end_word)
                    if (ds == s && di == static_cast<size_t>(item)) coded.pop_back();
                layout.put(words_to_bytes(coded), item);
                ++item;
            }
        }
        // A partly filled last record is flushed with padding. If no item began in it, its offset
        // points at the padding (fill 100 gives 112) and its index is the item count. A fill of 0
        // means put already flushed the record.
        if (layout.fill != 0) {
            if (layout.offset == 0) {
                layout.offset = static_cast<int16_t>(layout.fill + 12);
                layout.index = static_cast<int16_t>(item);
            }
            layout.flush();
        }
    }
    for (const le::bytes& r : layout.records) file.insert(file.end(), r.begin(), r.end());
    // Only data records that exist can be renumbered; the header records and indexes past the end
    // are skipped.
    for (const auto& [index, number] : spec.record_numbers)
        if (index >= 2 && (index + 1) * RECORD <= file.size()) le::put_i16(file, index * RECORD, number);

    // The size word counts both header records and every data record, plus the fault delta.
    le::put_i32(ph, 4, static_cast<int32_t>(file.size()) + spec.size_word_delta);
    std::copy(ph.begin(), ph.end(), file.begin());
    // Cutting more bytes than the file has leaves it empty.
    file.resize(file.size() - std::min(spec.truncate_bytes, file.size()));
    return file;
}

void write_raw_file(const std::string& path, const raw_spec& spec) {
    const le::bytes b = build_raw(spec);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    // A failed open or write throws after the attempt.
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace rawtest
