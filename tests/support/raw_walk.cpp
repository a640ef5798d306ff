/*
 * Checks raw product files independently of the library, and supplies the ray run-length coder.
 * raw_walk reads a file and hands its bytes to raw_walk_bytes. That function first checks the
 * fixed headers of records 0 and 1 and every data record's header. It then walks the data records
 * sweep by sweep, using a walker cursor that reads items across record boundaries. For each sweep
 * it notes where every item begins, so each record header's first-item offset and index can be
 * compared with those starts. The first fault found ends the walk and becomes the result's error.
 */
#include "support/raw_walk.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace rawtest {

// Alternates data runs and zero runs. The scan for three zeros leaves single and double zeros
// inside a data run, so a zero run is always at least 3 words long. Example: {5,0,0,0,0,7} gives
// 0x8001, 5, 4, 0x8001, 7, 1.
std::vector<uint16_t> rle_encode(const std::vector<uint16_t>& words) {
    std::vector<uint16_t> out;
    size_t i = 0;
    const size_t n = words.size();
    while (i < n) {
        // Where do the next three zeros in a row begin?
        size_t j = i;
        while (j < n && !(j + 2 < n && words[j] == 0 && words[j + 1] == 0 && words[j + 2] == 0)) ++j;
        if (j > i) {
            out.push_back(static_cast<uint16_t>(0x8000 | (j - i)));
            out.insert(out.end(), words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(j));
        }
        // The data run reached the end of the input, so no empty zero run is written.
        if (j == n) break;
        size_t k = j;
        while (k < n && words[k] == 0) ++k;
        out.push_back(static_cast<uint16_t>(k - j));
        i = k;
    }
    // The end word; an empty input gives just {1}.
    out.push_back(1);
    return out;
}

bool rle_decode(const uint16_t* words, size_t available, size_t* used, std::vector<uint16_t>* out) {
    out->clear();
    size_t c = 0;
    while (c < available) {
        const uint16_t w = words[c++];
        if (w == 1) {
            *used = c;
            return true;
        }
        // A word of 3 or more as int16 is a zero run; a word with the high bit set is negative, so
        // it is a data run whose length is its low 15 bits.
        if (static_cast<int16_t>(w) >= 3) {
            out->insert(out->end(), w, 0);
        } else {
            const size_t n = w & 0x7FFF;
            // A data run announced past the available words fails rather than reading beyond them.
            if (c + n > available) return false;
            out->insert(out->end(), words + c, words + c + n);
            c += n;
        }
    }
    // Running out of words before the end word fails, and *used is then not written.
    return false;
}

namespace {

// A record is a 12-byte record header followed by a 6132-byte payload, and items run on from one
// payload into the next.
constexpr size_t RECORD = 6144;
constexpr size_t PAYLOAD = 6132;

// Cursor over the data records' payloads. Every read steps into the next record's payload when the
// current one is full. fail keeps only the first message, so later faults do not hide the first
// one.
struct walker {
    const le::bytes& file;
    size_t records;
    size_t record = 2;  // current record
    size_t pos = 0;     // position in its payload
    std::string error;

    // Item starts seen in the current sweep: record -> (payload pos, index).
    struct start {
        size_t record, pos;
        int index;
    };
    std::vector<start> starts;

    bool fail(const std::string& e) {
        if (error.empty()) error = e;
        return false;
    }
    bool at_end() const { return record >= records; }
    // An item that begins at a full payload's end really begins at position 0 of the next record,
    // so the cursor moves there first and that record is credited with the start.
    void note_start(int index) {
        if (pos == PAYLOAD) {
            ++record;
            pos = 0;
        }
        starts.push_back({record, pos, index});
    }

    bool read_bytes(uint8_t* dest, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (pos == PAYLOAD) {
                ++record;
                pos = 0;
            }
            if (record >= records) return fail("the file ends inside an item");
            // Payload bytes follow the 12-byte record header.
            dest[i] = file[record * RECORD + 12 + pos];
            ++pos;
        }
        return true;
    }
    bool read_word(uint16_t* w) {
        uint8_t b[2];
        if (!read_bytes(b, 2)) return false;
        *w = static_cast<uint16_t>(b[0] | b[1] << 8);
        return true;
    }
    // The int16 at the cursor without moving it.
    bool peek_word(uint16_t* w) {
        // The saved cursor is restored even when the peek crossed into the next record.
        const size_t r = record, p = pos;
        const bool ok = read_word(w);
        record = r;
        pos = p;
        return ok;
    }
    // Uses the same code as rle_decode, but reads through the cursor so a ray may span records.
    // words counts every control and data word, so *coded is the item's size in bytes, end word
    // included.
    bool decode_ray(std::vector<uint16_t>* out, size_t* coded) {
        out->clear();
        size_t words = 0;
        for (;;) {
            uint16_t w;
            if (!read_word(&w)) return false;
            ++words;
            if (w == 1) break;
            if (static_cast<int16_t>(w) >= 3) {
                out->insert(out->end(), w, 0);
            } else {
                const size_t n = w & 0x7FFF;
                for (size_t i = 0; i < n; ++i) {
                    uint16_t d;
                    if (!read_word(&d)) return false;
                    out->push_back(d);
                }
                words += n;
            }
            // Stops a stream that has no end word from being read through the rest of the file as
            // one ray.
            if (words > 40000) return fail("a ray without an end word");
        }
        *coded = words * 2;
        return true;
    }
};

std::string at(size_t record) { return " (record " + std::to_string(record) + ")"; }

}  // namespace

walk_result raw_walk_bytes(const le::bytes& file) {
    walk_result res;
    // Records 0 and 1 hold the two headers, so a product needs at least two whole records.
    if (file.size() < 2 * RECORD || file.size() % RECORD != 0) {
        res.error = "file size " + std::to_string(file.size()) + " is not a whole number of records, at least 2";
        return res;
    }
    res.records = file.size() / RECORD;
    // The product header is the first 640 bytes of record 0, and the ingest header the first 4884
    // bytes of record 1; the rest of both records must be zero.
    res.product_header.assign(file.begin(), file.begin() + 640);
    res.ingest_header.assign(file.begin() + RECORD, file.begin() + RECORD + 4884);
    const le::bytes& ph = res.product_header;
    const le::bytes& ih = res.ingest_header;
    if (le::get_i16(ph, 0) != 27 || le::get_i16(ph, 12) != 26) {
        res.error = "product header identifiers are not 27/26";
        return res;
    }
    if (static_cast<size_t>(le::get_i32(ph, 4)) != file.size()) {
        res.error = "size word " + std::to_string(le::get_i32(ph, 4)) + " differs from the file size " +
                    std::to_string(file.size());
        return res;
    }
    if (le::get_i16(ih, 0) != 23 || le::get_i16(ih, 492) != 22) {
        res.error = "ingest header identifiers are not 23/22";
        return res;
    }
    // One loop covers both records: record 0 from byte 640, and record 1 from byte 4884.
    for (size_t i = 640; i < RECORD; ++i)
        if (file[i] != 0 || (i >= 4884 && file[RECORD + i] != 0)) {
            res.error = "records 0 and 1 are not zero-padded";
            return res;
        }
    std::vector<int> types;
    for (int t = 0; t <= 53; ++t) {
        // Types 0-31 are bits of mask word 0, and types from 32 are bits of words 2 onward; word 1
        // is skipped. For example, type 33 is bit 1 of word 2, read at ingest offset 492+136+8.
        const size_t word = t < 32 ? 0 : 2 + static_cast<size_t>(t - 32) / 32;
        if (le::get_u32(ih, 492 + 136 + 4 * word) >> (t % 32) & 1) types.push_back(t);
    }
    // Rays per sweep; this sizes every sweep's ray table.
    const int rays = le::get_i16(ih, 12 + 184);

    // Record headers: numbers and zero bytes.
    for (size_t r = 2; r < res.records; ++r) {
        if (le::get_i16(file, r * RECORD) != static_cast<int16_t>(r)) {
            res.error = "record number " + std::to_string(le::get_i16(file, r * RECORD)) + " in record " +
                        std::to_string(r);
            return res;
        }
        if (le::get_u32(file, r * RECORD + 8) != 0) {
            res.error = "record header bytes 8-11 are not zero" + at(r);
            return res;
        }
    }

    // Data items start at record 2, payload position 0.
    walker w{file, res.records, 2, 0, {}, {}};
    while (!w.at_end()) {
        walked_sweep sw;
        sw.types = types;
        const size_t first = w.record;
        // The sweep number comes from the first record of the sweep, and every later record of the
        // sweep is checked against it below.
        sw.number = le::get_i16(file, first * RECORD + 2);
        w.starts.clear();
        // Sweep headers.
        int last_type = -1;
        while (sw.headers.size() < types.size()) {
            uint16_t id;
            // Sweep headers are the leading items with identifier 24. The first other word ends
            // them, and at most one per mask type is taken.
            if (!w.peek_word(&id) || id != 24) break;
            // Sweep headers all carry item index 0. Ray items are then counted from 0 on their
            // own.
            w.note_start(0);
            le::bytes h(76);
            if (!w.read_bytes(h.data(), 76)) break;
            const int type = le::get_u16(h, 38);
            bool in_mask = false;
            for (int t : types) in_mask |= t == type;
            // Each type must be in the mask and above the previous type, so a repeated type also
            // fails.
            if (!in_mask || type <= last_type) {
                w.fail("sweep header of type " + std::to_string(type) + " not in ascending mask order" + at(w.record));
                break;
            }
            last_type = type;
            sw.headers.push_back(h);
            sw.coded_bytes.push_back(76);
        }
        // Rays.
        sw.rays.assign(types.size(), std::vector<std::vector<uint16_t>>(static_cast<size_t>(rays > 0 ? rays : 0)));
        int index = 0;
        // Ray-index major: for each ray index there is one item per mask type, in mask order.
        for (int i = 0; i < rays && w.error.empty(); ++i) {
            for (size_t k = 0; k < types.size() && w.error.empty(); ++k) {
                w.note_start(index);
                size_t coded = 0;
                if (!w.decode_ray(&sw.rays[k][static_cast<size_t>(i)], &coded)) break;
                sw.coded_bytes.push_back(coded);
                ++index;
            }
        }
        if (!w.error.empty()) break;
        // Padding up to the end of the record.
        if (w.pos != 0 && w.pos != PAYLOAD) {
            w.note_start(index);
            for (size_t p = w.pos; p < PAYLOAD; ++p)
                if (file[w.record * RECORD + 12 + p] != 0) {
                    w.fail("padding is not zero" + at(w.record));
                    break;
                }
        }
        // The next sweep always begins in a fresh record.
        const size_t last = w.record;
        ++w.record;
        w.pos = 0;
        // Record headers of this sweep against the item starts.
        for (size_t r = first; r <= last && w.error.empty(); ++r) {
            const size_t base = r * RECORD;
            if (le::get_i16(file, base + 2) != sw.number) w.fail("sweep number changes inside a sweep" + at(r));
            // A record in which no item starts must say offset 0, and its index is then not
            // checked.
            int16_t want_offset = 0, want_index = 0;
            bool found = false;
            for (const auto& s : w.starts)
                if (s.record == r) {
                    // Offsets count from the record start, so payload position p is expected as p
                    // + 12; a sweep's first record therefore needs 12/0.
                    want_offset = static_cast<int16_t>(s.pos + 12);
                    want_index = static_cast<int16_t>(s.index);
                    found = true;
                    break;
                }
            const int16_t offset = le::get_i16(file, base + 4);
            const int16_t idx = le::get_i16(file, base + 6);
            if (offset != want_offset || (found && idx != want_index)) {
                w.fail("first item offset/index " + std::to_string(offset) + "/" + std::to_string(idx) +
                       ", expected " + std::to_string(want_offset) + "/" + std::to_string(want_index) + at(r));
            }
            if (r == first && (offset != 12 || idx != 0)) w.fail("sweep does not start at offset 12, index 0" + at(r));
        }
        if (!w.error.empty()) break;
        // Only sweeps that passed every check are kept.
        res.sweeps.push_back(std::move(sw));
    }
    if (!w.error.empty()) {
        res.error = w.error;
        return res;
    }
    res.ok = true;
    return res;
}

walk_result raw_walk(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // An unopenable file gives an error result without any walk.
    if (!in) {
        walk_result r;
        r.error = "cannot open " + path;
        return r;
    }
    const le::bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return raw_walk_bytes(file);
}

}  // namespace rawtest
