/*
 * Reads ASTERIX category 8 data blocks into records and paints the vector records into an image of
 * intensities. decode splits the input by each block's three-octet header (category, then a
 * big-endian length that includes the header) and keeps a copy of every block. It reads the block
 * body with a cursor bounded by the block's end, so a record can never read into the next block.
 * read_record follows the field specification bits through a fixed item order. paint uses only
 * records of message type 2 and places each vector relative to the radar pixel, rejecting
 * overlaps.
 */
#include "support/asterix_decode.h"

namespace asterix8 {

namespace {

// A bounded reader: at moves forward and end is the limit. Every wider read is built from u8, so
// each octet is checked against end.
struct cursor {
    const std::vector<uint8_t>& b;
    std::size_t at;
    std::size_t end;
    uint8_t u8() {
        if (at >= end) throw std::runtime_error("record runs past its block at byte " + std::to_string(at));
        return b[at++];
    }
    int s8() { return static_cast<int8_t>(u8()); }
    // The high octet is read in its own statement, because the order in which the operands of hi
    // << 8 | u8() are evaluated is unspecified.
    unsigned u16() { unsigned hi = u8(); return hi << 8 | u8(); }
    unsigned long u24() { unsigned long hi = u16(); return hi << 8 | u8(); }
};

// One record: the field specification, then the items it announces in the
// order of the category's user application profile.
record read_record(cursor& c) {
    const std::size_t start = c.at;
    std::vector<bool> present;
    for (;;) {
        const uint8_t octet = c.u8();
        // Each field specification octet adds seven presence bits, bit 7 first, and bit 0 says
        // whether another octet follows. For example, 0xC0 marks the first two items and ends the
        // specification.
        for (int bit = 7; bit >= 1; --bit) present.push_back((octet >> bit & 1) != 0);
        if ((octet & 1) == 0) break;
    }
    // FRN 1..14: 010 000 020 036 034 040 050 | 090 100 110 120 038 SP RFS
    static const int items[] = {10, 0, 20, 36, 34, 40, 50, 90, 100, 110, 120, 38, -1, -2};
    record r;
    for (std::size_t i = 0; i < present.size(); ++i) {
        if (!present[i]) continue;
        // Only a set bit past the fourteenth throws; trailing bits that are clear are ignored.
        if (i >= std::size(items)) throw std::runtime_error("field specification beyond the profile");
        // Items in the profile that have no case here (034, 040, 050, 110, 038) also throw through
        // the default.
        switch (items[i]) {
            case 10: r.sac = c.u8(); r.sic = c.u8(); break;
            case 0: r.message_type = c.u8(); break;
            case 20: {
                const uint8_t q = c.u8();
                // Bits 6 to 4 of the octet, so the intensity lies in 0..7.
                r.intensity = q >> 4 & 7;
                if ((q & 1) != 0) c.u8();  // extension: test and error bits
                break;
            }
            case 36: {
                // A count octet, then three octets per vector: signed x, signed y and an unsigned
                // length.
                const int n = c.u8();
                if (n == 0) throw std::runtime_error("vector record without vectors");
                for (int k = 0; k < n; ++k) {
                    vector3 v;
                    v.x = c.s8();
                    v.y = c.s8();
                    v.length = c.u8();
                    r.vectors.push_back(v);
                }
                break;
            }
            case 90: r.time_of_day = static_cast<long>(c.u24()); break;
            case 100: {
                const uint8_t first = c.u8();
                // The top five bits read as two's complement: 0xF8 gives 31, which becomes -1, and
                // 0x80 gives 16, which becomes -16.
                int f = first >> 3;
                if (f >= 16) f -= 32;
                r.scale_f = f;
                // The second octet is skipped. The third octet is read, and further octets follow
                // for as long as bit 0 is set.
                c.u8();
                uint8_t last = c.u8();  // the third octet ends the first part
                while ((last & 1) != 0) last = c.u8();
                break;
            }
            case 120: r.total = static_cast<int>(c.u16()); break;
            default: throw std::runtime_error("item I008/" + std::to_string(items[i]) + " not expected");
        }
    }
    // The octets this record used, field specification included.
    r.length = c.at - start;
    return r;
}

}  // namespace

picture decode(const std::vector<uint8_t>& bytes) {
    picture p;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 3) throw std::runtime_error("block header cut short");
        if (bytes[at] != 8) throw std::runtime_error("category " + std::to_string(bytes[at]) + ", not 8");
        const std::size_t length = static_cast<std::size_t>(bytes[at + 1]) << 8 | bytes[at + 2];
        // A length under 4 would leave no body octet. A length larger than what remains means the
        // block is cut short.
        if (length < 4 || length > bytes.size() - at) throw std::runtime_error("bad block length");
        p.blocks.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + length));
        cursor c{bytes, at + 3, at + length};
        while (c.at < c.end) {
            record r = read_record(c);
            r.block = p.blocks.size() - 1;
            p.records.push_back(std::move(r));
        }
        at += length;
    }
    return p;
}

std::vector<uint8_t> paint(const picture& p, int width, int height, int rx, int ry) {
    // 255 marks an unpainted pixel. Intensities fit in three bits, so a painted pixel can never be
    // 255.
    std::vector<uint8_t> image(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 255);
    for (const record& r : p.records) {
        // Only vector messages are painted; the start and end records carry no pixels.
        if (r.message_type != 2) continue;
        for (const vector3& v : r.vectors) {
            const int row = v.y + ry;
            const int first = v.x + rx;
            // All four bounds and a positive length are checked before any write. first + length
            // may equal width, since the run ends just before it.
            if (row < 0 || row >= height || first < 0 || first + v.length > width || v.length < 1) {
                throw std::runtime_error("vector outside the image");
            }
            for (int i = 0; i < v.length; ++i) {
                uint8_t& pixel = image[static_cast<std::size_t>(row) * width + first + i];
                // A pixel still unequal to 255 has already been painted, so overlapping vectors
                // are rejected.
                if (pixel != 255) throw std::runtime_error("pixel painted twice");
                pixel = static_cast<uint8_t>(r.intensity);
            }
        }
    }
    return image;
}

}  // namespace asterix8
