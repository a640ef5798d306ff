/*
 * Builds Universal Format test files word by word. ray_words lays out one ray as host-order 16-bit
 * words. It computes every field header's and data block's position first, so pointer words can be
 * written before the blocks they point to. ray_record turns the words into big-endian bytes, frame
 * wraps a record in its byte length, and uf_file concatenates the framed rays. make_volume
 * produces all the rays of a volume from a volume_spec. Positions are 1-based word numbers within
 * a ray, and logic_error is thrown when the written words disagree with them.
 */
#include "support/uf_builder.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace uftest {

namespace {

using words = std::vector<uint16_t>;

// Negative values are stored as their two's-complement word.
void put(words& w, int16_t v) { w.push_back(static_cast<uint16_t>(v)); }

// Text of `chars` characters (blank-padded), two per word, first character
// in the high byte.
void put_text(words& w, const std::string& text, std::size_t chars) {
    // An odd chars rounds up to a whole word, and text beyond chars is dropped. For example,
    // put_text("PROJECT", 8) gives four words, the last holding 'T' and a blank.
    for (std::size_t i = 0; i < chars; i += 2) {
        const auto c1 = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
        const auto c2 = static_cast<uint8_t>(i + 1 < text.size() ? text[i + 1] : ' ');
        w.push_back(static_cast<uint16_t>(c1 << 8 | c2));
    }
}

// A nonzero header_words wins; 0 picks 21 words for "VR" and 19 otherwise.
int header_words_of(const uf_field& f) {
    if (f.header_words != 0) return f.header_words;
    return f.name == "VR" ? 21 : 19;
}

}  // namespace

// Rounds half up: 0.5 degrees gives 32, 1.5 gives 96, and -0.5 gives -32.
int16_t x64(double degrees) { return static_cast<int16_t>(std::floor(degrees * 64.0 + 0.5)); }

int16_t stored_value(double value, int16_t scale) {
    // For example, 10.0 at scale 100 gives 1000, and 400.0 gives 32767. The clamp at -32767 keeps
    // stored values off MISSING.
    double v = std::floor(value * scale + 0.5);
    if (v < -32767) v = -32767;
    if (v > 32767) v = 32767;
    return static_cast<int16_t>(v);
}

std::vector<uint16_t> ray_words(const uf_ray& ray) {
    // The optional header is 14 words, and the mandatory header fills words 1-45, so the next
    // block starts at word 46.
    const int optional_words = ray.optional_header ? 14 : 0;
    const int extra = static_cast<int>(ray.unreferenced_words.size());
    const int data_header_position = 46 + optional_words + extra;
    const int field_count = static_cast<int>(ray.fields.size());

    // Positions of every field header and its data.
    std::vector<int> header_position(ray.fields.size()), data_position(ray.fields.size());
    // The data header is 3 words plus a name word and a position word per field. Example: with no
    // optional header and CZ and VR of 16 gates each, the data header is at 46. CZ's header is at
    // 53 and its data at 72; VR's header is at 88, its data at 109, and the total is 124.
    int next = data_header_position + 3 + 2 * field_count;
    for (int i = 0; i < field_count; ++i) {
        const uf_field& f = ray.fields[i];
        header_position[i] = next;
        data_position[i] = next + header_words_of(f) + f.data_gap;
        next = data_position[i] + static_cast<int>(f.gates.size());
    }
    // next is one past the last word, so total is the record length in words.
    const int total = next - 1;

    words w;
    // Mandatory header.
    put_text(w, "UF", 2);
    put(w, static_cast<int16_t>(total));
    // Without an optional header, this word takes the same position as the local-use word.
    put(w, static_cast<int16_t>(ray.optional_header ? 46 : data_header_position));  // optional header
    put(w, static_cast<int16_t>(data_header_position));                             // local-use header
    put(w, static_cast<int16_t>(data_header_position));                             // data header
    // The ray number is also written as the physical record number.
    put(w, ray.ray_number);  // physical record number
    put(w, ray.volume_number);
    put(w, ray.ray_number);
    put(w, 1);  // record number within the ray
    put(w, ray.sweep_number);
    put_text(w, ray.radar, 8);
    put_text(w, ray.site, 8);
    for (int16_t v : ray.latitude) put(w, v);
    for (int16_t v : ray.longitude) put(w, v);
    put(w, ray.height);
    put(w, ray.year);
    put(w, ray.month);
    put(w, ray.day);
    put(w, ray.hour);
    put(w, ray.minute);
    put(w, ray.second);
    put_text(w, "UT", 2);
    put(w, x64(ray.azimuth));
    put(w, x64(ray.elevation));
    put(w, ray.sweep_mode);
    put(w, x64(ray.fixed_angle));
    put(w, ray.sweep_rate);
    put(w, ray.generation_year);
    put(w, ray.generation_month);
    put(w, ray.generation_day);
    put_text(w, ray.facility, 8);
    put(w, ray.missing);
    // data_header_position assumes exactly 45 mandatory words; this throws if the layout above
    // drifts.
    if (w.size() != 45) throw std::logic_error("mandatory header is not 45 words");

    if (ray.optional_header) {
        put_text(w, "PROJECT", 8);
        put(w, 0);
        put(w, 0);
        put(w, ray.volume_hour);
        put(w, ray.volume_minute);
        put(w, ray.volume_second);
        put_text(w, "TAPE", 8);
        put(w, 0);
    }
    // These words sit between the optional header and the data header, and no position word points
    // at them.
    for (uint16_t v : ray.unreferenced_words) w.push_back(v);

    // Data header.
    put(w, static_cast<int16_t>(field_count));
    put(w, 1);
    // declared_fields lets the record claim a field count other than the number of fields written.
    put(w, ray.declared_fields.value_or(static_cast<int16_t>(field_count)));
    for (int i = 0; i < field_count; ++i) {
        put_text(w, ray.fields[i].name, 2);
        put(w, static_cast<int16_t>(header_position[i]));
    }

    for (int i = 0; i < field_count; ++i) {
        const uf_field& f = ray.fields[i];
        // Each field header must start at the position that the data header gives for it.
        if (static_cast<int>(w.size()) + 1 != header_position[i]) throw std::logic_error("field header misplaced");
        // Overrides are written as given, while the layout itself still follows the computed
        // positions.
        put(w, f.data_position.value_or(static_cast<int16_t>(data_position[i])));
        put(w, f.scale);
        put(w, f.range_km);
        put(w, f.range_adjust_m);
        put(w, f.gate_spacing_m);
        put(w, f.gate_count.value_or(static_cast<int16_t>(f.gates.size())));
        put(w, f.sample_depth_m);
        put(w, f.h_beam);
        put(w, f.v_beam);
        put(w, f.bandwidth);
        put(w, f.polarization);
        put(w, f.wavelength);
        put(w, f.samples);
        put_text(w, "NO", 2);  // threshold field
        put(w, 0);
        put(w, 0);
        put_text(w, "ED", 2);  // edit code
        put(w, f.prt_us);
        put(w, 16);  // bits per gate
        const int header_words = header_words_of(f);
        // Word 20 is the Nyquist word and word 21 the velocity flag; any longer header is
        // zero-filled.
        if (header_words >= 20) put(w, f.nyquist);
        if (header_words >= 21) put(w, f.velocity_flag);
        for (int k = 21; k < header_words; ++k) put(w, 0);
        // Gap words lie between a field header and its data, so a reader must follow the
        // data-position word to find the gates.
        for (int k = 0; k < f.data_gap; ++k) put(w, 0x7777);
        for (int16_t v : f.gates) put(w, v);
    }
    if (static_cast<int>(w.size()) != total) throw std::logic_error("record length mismatch");
    return w;
}

std::vector<uint8_t> ray_record(const uf_ray& ray) {
    const words w = ray_words(ray);
    std::vector<uint8_t> bytes;
    // High byte first, which keeps text characters in file order.
    bytes.reserve(2 * w.size());
    for (uint16_t v : w) {
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    return bytes;
}

std::vector<uint8_t> frame(const std::vector<uint8_t>& record) {
    // Sized once and filled in place: g++ 12 at -O3 misreads appends to an
    // empty vector as writing out of bounds.
    const auto n = static_cast<uint32_t>(record.size());
    const uint8_t length[4] = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                               static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    // The result is a 4-byte length, then the record, then the same 4-byte length; the length
    // excludes the framing.
    std::vector<uint8_t> out(record.size() + 8);
    std::copy(length, length + 4, out.begin());
    std::copy(record.begin(), record.end(), out.begin() + 4);
    std::copy(length, length + 4, out.end() - 4);
    return out;
}

std::vector<uint8_t> uf_file(const std::vector<uf_ray>& rays) {
    std::vector<uint8_t> out;
    for (const uf_ray& r : rays) {
        const std::vector<uint8_t> framed = frame(ray_record(r));
        out.insert(out.end(), framed.begin(), framed.end());
    }
    return out;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open or write shows up in the stream state, and this throws.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uf_ray> make_volume(const volume_spec& spec) {
    std::vector<uf_ray> rays;
    const int sweeps = static_cast<int>(spec.fixed_angles.size());
    for (int s = 0; s < sweeps; ++s) {
        for (int r = 0; r < spec.rays; ++r) {
            uf_ray ray;
            ray.site = spec.site;
            ray.year = spec.year;
            ray.month = spec.month;
            ray.day = spec.day;
            // Rays are spread evenly over the sweep in whole seconds. For example, sweep index 1,
            // ray 180 of 360 at 30 s per sweep gives 43200 + 30 + 15 = 43245, that is 12:00:45.
            const int32_t t = spec.start_second + s * spec.seconds_per_sweep + r * spec.seconds_per_sweep / spec.rays;
            ray.hour = static_cast<int16_t>(t / 3600);
            ray.minute = static_cast<int16_t>(t / 60 % 60);
            ray.second = static_cast<int16_t>(t % 60);
            ray.azimuth = std::fmod(spec.first_azimuth + r * spec.step, 360.0);
            ray.elevation = spec.fixed_angles[s];
            ray.fixed_angle = spec.fixed_angles[s];
            ray.sweep_number = static_cast<int16_t>(s + 1);
            ray.ray_number = static_cast<int16_t>(r + 1);
            // Only the volume's first ray carries the optional header.
            if (spec.optional_header && s == 0 && r == 0) {
                ray.optional_header = true;
                ray.volume_hour = static_cast<int16_t>(spec.start_second / 3600);
                ray.volume_minute = static_cast<int16_t>(spec.start_second / 60 % 60);
                ray.volume_second = static_cast<int16_t>(spec.start_second % 60);
            }
            for (std::size_t k = 0; k < spec.fields.size(); ++k) {
                uf_field f;
                f.name = spec.fields[k];
                // Fields beyond the end of scales get scale 100.
                f.scale = k < spec.scales.size() ? spec.scales[k] : 100;
                f.gate_spacing_m = spec.gate_spacing_m;
                f.range_adjust_m = spec.range_adjust_m;
                f.prt_us = spec.prt_us;
                f.wavelength = spec.wavelength;
                // Only "VR" fields get a Nyquist value; the others keep 0.
                if (f.name == "VR") f.nyquist = stored_value(spec.nyquist, f.scale);
                f.gates.resize(static_cast<std::size_t>(spec.gates));
                for (int g = 0; g < spec.gates; ++g) {
                    // Without value, gates hold 10 + g % 5 (10, 11, 12, 13, 14, 10, ...). A
                    // std::nullopt becomes MISSING.
                    std::optional<double> v = spec.value ? spec.value(s, r, static_cast<int>(k), g)
                                                         : std::optional<double>(10.0 + g % 5);
                    f.gates[static_cast<std::size_t>(g)] = v ? stored_value(*v, f.scale) : MISSING;
                }
                ray.fields.push_back(f);
            }
            rays.push_back(ray);
        }
    }
    return rays;
}

}  // namespace uftest
