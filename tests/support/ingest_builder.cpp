/*
 * Builds raw ingest fixture files for tests from an ingest_volume description. simple_volume fills
 * a volume with random rays. ingest_header_bytes lays out the volume header. ingest_file_bytes
 * lays out one file per sweep and type: a fixed part, then a table of ray pointers, then the rays.
 * build_ingest writes these files into a new /tmp directory under prefix plus sweep_suffix, and
 * returns the header bytes in the set instead of writing them. expected_rays rebuilds a file's
 * bytes and follows its pointers to get the 16-bit words a reader should find for each ray.
 * remove_ingest deletes the directory.
 */
#include "support/ingest_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace rawtest {

namespace {

// Indexed by data type number; for any number outside 0..53, type_short_name returns the same text
// that is stored at index 31.
const char* const SHORT_NAMES[54] = {
    "Xhdr",  "dBT",    "dBZ",    "V",      "W",     "ZDR",    "ORain",  "dBZc",  "dBT2",   "dBZ2",   "V2",
    "W2",    "ZDR2",   "R",      "Kdp",    "Kdp2",  "PhiDP",  "Vc",     "SQI",   "RhoHV",  "RhoHV2", "dBZc2",
    "Vc2",   "SQI2",   "PhiDP2", "LDRH",   "LDRH2", "LDRV",   "LDRV2",  "Flags", "Flags2", "XXXXXX", "Height",
    "VIL",   "Null",   "Shear",  "Diverg", "Rain",  "User",   "Other",  "Deform", "Vert_V", "Speed", "Direct",
    "Axis",  "Time",   "RhoH",   "RhoH2",  "RhoV",  "RhoV2",  "PhiH",   "PhiH2", "PhiV",   "PhiV2",
};

// Bytes before the ray pointer table, which has one 4-byte entry per ray of the sweep.
constexpr size_t SWEEP_HEADER = 76;

// Rays begin after the pointer table: with 360 rays per sweep, at 76 + 1440 = 1516.
size_t ray_area_start(const ingest_volume& v) { return SWEEP_HEADER + 4 * static_cast<size_t>(v.rays_per_sweep); }

}  // namespace

const char* type_short_name(int type) { return type >= 0 && type < 54 ? SHORT_NAMES[type] : "XXXXXX"; }

std::string sweep_suffix(int sweep, int type) {
    char buf[32];
    // The sweep number is zero-padded to two digits, so sweep 3 of type 2 gives "03dBZ".
    std::snprintf(buf, sizeof buf, "%02d%s", sweep, type_short_name(type));
    return buf;
}

le::bytes ray_bytes(const ingest_ray& r, int bits_per_bin) {
    // The whole ray (padded with a zero byte to an even length) is sized at
    // once and the bins copied into place: g++ 12 at -O3 misreads an insert
    // at the end of a 12-byte vector as writing out of bounds.
    const size_t size = 12 + r.bins.size() + (r.bins.size() & 1);
    le::bytes b(size);
    le::put_u16(b, 0, r.azimuth);
    le::put_u16(b, 2, r.elevation);
    le::put_u16(b, 4, r.azimuth);
    le::put_u16(b, 6, r.elevation);
    // A bits_per_bin below 8 still counts one byte per bin; at 16 bits, 10 bin bytes give a count
    // of 5.
    const int per_bin = bits_per_bin / 8 > 0 ? bits_per_bin / 8 : 1;
    // A non-negative bin_count is stored as given, even where it disagrees with the bytes actually
    // present.
    const int count = r.bin_count >= 0 ? r.bin_count : static_cast<int>(r.bins.size()) / per_bin;
    le::put_i16(b, 8, static_cast<int16_t>(count));
    le::put_u16(b, 10, r.time);
    std::copy(r.bins.begin(), r.bins.end(), b.begin() + 12);
    return b;
}

ingest_volume simple_volume(int sweeps, const std::vector<int>& types, int rays, int bins, unsigned seed) {
    ingest_volume v;
    v.types = types;
    v.sweeps = sweeps;
    v.rays_per_sweep = rays;
    v.output_bins = bins;
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> value(1, 255);
    std::uniform_int_distribution<int> kind(0, 4);
    // Sweeps are numbered from 1, and each sweep gets one file per entry of types, in that order.
    for (int s = 1; s <= sweeps; ++s) {
        for (int t : types) {
            ingest_file f;
            f.sweep = s;
            f.data_type = t;
            f.fixed_angle = static_cast<int16_t>(s * 182);
            // Start times step by 30 seconds per sweep, from 43200 upward.
            f.start.isec = 43200 + 30 * static_cast<uint32_t>(s);
            for (int i = 0; i < rays; ++i) {
                ingest_ray r;
                // Azimuths are spread evenly over the 16-bit range: with 360 rays, ray 1 sits at
                // 182 and ray 180 at 32768.
                r.azimuth = static_cast<uint16_t>(i * 65536 / rays);
                r.elevation = static_cast<uint16_t>(f.fixed_angle);
                r.time = static_cast<uint16_t>(i / 4);
                for (int b = 0; b < bins;) {
                    // Each step writes a run of 1, 3, 5, 7 or 9 bins (kind 0 to 4). Kinds 0 and 3
                    // give zeros and the others give random values from 1 to 255. The last run is
                    // cut off at bins.
                    const int k = kind(gen);
                    const int run = 1 + k * 2;
                    for (int j = 0; j < run && b < bins; ++j, ++b) {
                        r.bins.push_back(k == 0 || k == 3 ? 0 : static_cast<uint8_t>(value(gen)));
                    }
                }
                f.slots.push_back(r);
            }
            v.files.push_back(f);
        }
    }
    return v;
}

le::bytes ingest_header_bytes(const ingest_volume& v) {
    le::bytes h(4884, 0);
    le::put_i16(h, 0, 23);
    le::put_i16(h, 2, 4);
    le::put_i32(h, 4, 4884);
    le::put_i16(h, 10, 1);
    // ingest_configuration at 12
    const size_t c = 12;
    le::put_stamp(h, c + 88, v.volume_time);
    le::put_i16(h, c + 112, 12);
    le::put_i16(h, c + 116, 2612);
    le::put_text(h, c + 124, "8.08", 8, '\0');
    le::put_text(h, c + 132, v.site, 16);
    le::put_i16(h, c + 148, v.site_zone);
    le::put_text(h, c + 150, v.site, 16);
    le::put_i16(h, c + 166, v.record_zone);
    le::put_u32(h, c + 168, v.latitude);
    le::put_u32(h, c + 172, v.longitude);
    le::put_i16(h, c + 176, v.ground_height);
    le::put_i16(h, c + 178, v.antenna_height);
    le::put_i16(h, c + 180, static_cast<int16_t>(v.rays_per_sweep));
    le::put_i16(h, c + 184, static_cast<int16_t>(v.rays_per_sweep));
    le::put_i16(h, c + 186, 128);
    le::put_text(h, c + 224, "UTC", 8, '\0');
    // task_configuration at 492: structure header flags 0
    const size_t t = 492;
    le::put_i16(h, t + 0, 22);
    le::put_i16(h, t + 2, 5);
    le::put_i32(h, t + 4, 2612);
    // Each type sets one bit in the mask words at t + 136. Types 0..31 go in word 0, 32..63 in
    // word 2 and 64..95 in word 3; type 37, for example, sets bit 5 of word 2. Because bits are
    // ORed in, a repeated type leaves the mask unchanged.
    for (int type : v.types) {
        const size_t word = type < 32 ? 0 : 2 + static_cast<size_t>(type - 32) / 32;
        const uint32_t bit = 1u << (type % 32);
        le::put_u32(h, t + 136 + 4 * word, le::get_u32(h, t + 136 + 4 * word) | bit);
    }
    le::put_i32(h, t + 268, v.prf);
    le::put_i32(h, t + 272, 80);
    le::put_i16(h, t + 276, v.prf_ratio_code);
    le::put_i16(h, t + 282, 32);
    le::put_i32(h, t + 772, v.first_bin_cm);
    // Range of the last bin: with first_bin_cm 0, 1000 bins and a step of 25000, it is 999 x 25000
    // = 24975000.
    const int32_t last = v.first_bin_cm + (v.output_bins - 1) * v.bin_step_cm;
    le::put_i32(h, t + 776, last);
    le::put_i16(h, t + 780, static_cast<int16_t>(v.output_bins));
    le::put_i16(h, t + 782, static_cast<int16_t>(v.output_bins));
    le::put_i32(h, t + 784, v.bin_step_cm);
    le::put_i32(h, t + 788, v.bin_step_cm);
    le::put_i16(h, t + 932, static_cast<int16_t>(v.scan_mode));
    // A rays_per_sweep of 0 or less is treated as 1, which avoids a division by zero; 360 rays
    // give 1000.
    le::put_i16(h, t + 934, static_cast<int16_t>(360000 / (v.rays_per_sweep > 0 ? v.rays_per_sweep : 1)));
    le::put_i16(h, t + 938, static_cast<int16_t>(v.sweeps));
    // At most 40 sweep angles are written, in the same s x 182 steps that simple_volume uses for
    // fixed angles.
    for (int s = 0; s < v.sweeps && s < 40; ++s) le::put_i16(h, t + 944 + 2 * static_cast<size_t>(s), static_cast<int16_t>((s + 1) * 182));
    le::put_i32(h, t + 1252, v.wavelength);
    le::put_i16(h, t + 1278, v.nyquist_mode);
    le::put_i32(h, t + 1280, last);
    le::put_text(h, t + 1576, v.task, 12);
    le::put_stamp(h, t + 1676, v.volume_time);
    return h;
}

le::bytes ingest_file_bytes(const ingest_volume& v, const ingest_file& f) {
    const size_t area = ray_area_start(v);
    le::bytes b(area, 0);
    le::put_i16(b, 0, 24);
    le::put_i16(b, 2, 3);
    le::put_i16(b, 10, 1);
    le::put_stamp(b, 12, f.start);
    le::put_i16(b, 24, static_cast<int16_t>(f.sweep));
    le::put_i16(b, 26, static_cast<int16_t>(v.rays_per_sweep));
    le::put_i16(b, 30, static_cast<int16_t>(v.rays_per_sweep));
    le::put_i16(b, 34, f.fixed_angle);
    le::put_i16(b, 36, static_cast<int16_t>(f.bits_per_bin));
    le::put_u16(b, 38, static_cast<uint16_t>(f.data_type));
    int stored = 0;
    // An empty slot takes no space in the file and leaves its pointer at 0, and stored counts only
    // the filled slots.
    for (size_t i = 0; i < f.slots.size(); ++i) {
        if (!f.slots[i]) continue;
        const le::bytes r = ray_bytes(*f.slots[i], f.bits_per_bin);
        // Pointers are 1-based offsets into the ray area: the first ray stored gets 1, and the
        // next gets 1 plus the first ray's padded size. A slot past rays_per_sweep still has its
        // ray appended but gets no pointer entry.
        if (i < static_cast<size_t>(v.rays_per_sweep))
            le::put_i32(b, SWEEP_HEADER + 4 * i, static_cast<int32_t>(b.size() - area + 1));
        b.insert(b.end(), r.begin(), r.end());
        ++stored;
    }
    // Forced pointers are written after the real ones and replace them, so a slot can hold any
    // word at all, including one for a slot that has no ray.
    for (const auto& [slot, word] : f.forced_pointers) le::put_i32(b, SWEEP_HEADER + 4 * static_cast<size_t>(slot), word);
    le::put_i16(b, 32, static_cast<int16_t>(stored));
    // A negative size_word means the real length is used, which does not count the spare bytes
    // appended next.
    le::put_i32(b, 4, f.size_word >= 0 ? f.size_word : static_cast<int32_t>(b.size()));
    b.resize(b.size() + static_cast<size_t>(f.spare_bytes), 0);
    return b;
}

ingest_set build_ingest(const ingest_volume& v) {
    char tmpl[] = "/tmp/ingest_fixtureXXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    ingest_set set;
    set.dir = tmpl;
    set.prefix = set.dir + "/vol";
    set.header = ingest_header_bytes(v);
    for (const ingest_file& f : v.files) {
        // A missing file is never written; expected_rays likewise treats it as absent.
        if (f.missing) continue;
        const le::bytes b = ingest_file_bytes(v, f);
        // Each file is named DIR/vol plus its suffix, for example DIR/vol01dBZ.
        std::ofstream out(set.prefix + sweep_suffix(f.sweep, f.data_type), std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        if (!out) throw std::runtime_error("cannot write an ingest fixture file");
    }
    return set;
}

void remove_ingest(const ingest_set& set) {
    std::error_code ec;
    std::filesystem::remove_all(set.dir, ec);
}

std::vector<std::vector<uint16_t>> expected_rays(const ingest_volume& v, int sweep, int type) {
    std::vector<std::vector<uint16_t>> rays(static_cast<size_t>(v.rays_per_sweep));
    const ingest_file* file = nullptr;
    for (const ingest_file& f : v.files)
        if (f.sweep == sweep && f.data_type == type && !f.missing) file = &f;
    // Without a matching file, the result is one empty vector per ray.
    if (file == nullptr) return rays;
    const le::bytes b = ingest_file_bytes(v, *file);
    const size_t area = ray_area_start(v);
    for (size_t i = 0; i < rays.size(); ++i) {
        const int32_t p = le::get_i32(b, SWEEP_HEADER + 4 * i);
        if (p == 0) continue;
        // Turns the 1-based pointer back into a byte offset. Pointers that land outside the file,
        // or that leave no room for the 12-byte ray header, leave the ray empty.
        const int64_t at = static_cast<int64_t>(area) + p - 1;
        if (at < 0 || at + 12 > static_cast<int64_t>(b.size())) continue;
        const int count = le::get_i16(b, static_cast<size_t>(at) + 8);
        if (count < 0 && type != 0) continue;
        // Type 0 rays skip the count and always take 12 + bits_per_bin / 8 bytes. For other types,
        // a count of 5 at 8 bits gives 17 bytes, which is rounded up to 18.
        int64_t size = type == 0 ? 12 + file->bits_per_bin / 8 : 12 + static_cast<int64_t>(count) * file->bits_per_bin / 8;
        size = (size + 1) / 2 * 2;
        // A ray longer than 6156 bytes, or one that runs past the end of the file, is left empty.
        if (size > 6156 || at + size > static_cast<int64_t>(b.size())) continue;
        // The ray is read as little-endian 16-bit words, its 12-byte header included.
        for (int64_t k = 0; k < size; k += 2) rays[i].push_back(le::get_u16(b, static_cast<size_t>(at + k)));
    }
    return rays;
}

}  // namespace rawtest
