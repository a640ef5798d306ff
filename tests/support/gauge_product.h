// Reads a gauge product for tests: the 640-byte header followed by 40-byte
// gauge records, their number the int16 at offset 618 and the size word at
// offset 4 equal to 640 + 40 x N.  Written from the record tables over
// le_bytes.h, sharing nothing with the programs' structs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/le_bytes.h"

namespace gauge_file {

inline constexpr std::size_t HEADER_SIZE = 640;
inline constexpr std::size_t RECORD_SIZE = 40;

struct record {
    std::string name;  // up to the first NUL of the 16 bytes
    std::vector<uint8_t> name_bytes;  // all 16 bytes (terminated, zero-filled)
    int32_t lat = 0;   // 32-bit binary angles
    int32_t lon = 0;
    uint16_t rain_code = 0;
    uint16_t correction_code = 0;
    uint8_t quality = 0;
    uint8_t flags = 0;
    int16_t zr_a = 0;
    int16_t zr_b = 0;
    std::vector<uint8_t> tail;  // bytes 34..39
};

struct product {
    le::bytes bytes;  // the whole file
    int32_t size_word = 0;
    uint16_t product_type = 0;
    le::stamp data_time{};     // 44
    le::stamp product_time{};  // 56
    std::string name;          // 74, 12 characters as stored
    int32_t pixel_x = 0, pixel_y = 0, pixel_z = 0;  // 100..108, cm
    int32_t size_x = 0, size_y = 0, size_z = 0;     // 112..120
    int32_t radar_x = 0, radar_y = 0, radar_z = 0;  // 124..132, 1/1000 pixel
    uint16_t data_type = 0;    // 142
    uint8_t projection = 0;    // 158
    int32_t span_seconds = 0;  // 176
    int32_t gauge_flags = 0;   // 180
    std::string site, site2;   // 406, 422 (16 characters)
    int32_t lat = 0, lon = 0;  // 440, 444
    int32_t proj_lat = 0, proj_lon = 0;  // 572, 576
    int16_t count = 0;         // 618
    std::vector<record> records;
};

// The 16-bit accumulation code of an unsigned count: 12 significant bits,
// exponent in bits 12-15, lower bits dropped.
inline uint16_t accum_code(uint32_t a) {
    if (a == 0xFFFFFFFFu) return 0xFFFF;
    if (a >= 0x08000000u) return 0xFFFE;
    if (a < 4096) return static_cast<uint16_t>(a);
    int top = 31;
    while ((a >> top) == 0) --top;
    const int e = top - 11;
    return static_cast<uint16_t>(e << 12 | ((a >> (e - 1)) & 0xFFF));
}
inline uint32_t accum_value(uint16_t code) {
    const uint32_t e = code >> 12, m = code & 0xFFFu;
    return e == 0 ? m : (0x1000u + m) << (e - 1);
}
// Codes of the gauge and rainfall data types, in millimetres.
inline uint16_t r_code(double mm_per_hour) {  // R (13)
    const double t = mm_per_hour * 10000.0 < 0 ? 0 : mm_per_hour * 10000.0;
    return accum_code(static_cast<uint32_t>(std::floor(t + 0.5)) + 1);
}
inline double r_value(uint16_t code) { return (accum_value(code) - 1u) / 10000.0; }
inline uint16_t rain_code(double mm) {  // Rain (37)
    const double t = mm * 1000.0 < 0 ? 0 : mm * 1000.0;
    return accum_code(static_cast<uint32_t>(std::floor(t + 0.5)));
}
inline double rain_value(uint16_t code) { return accum_value(code) / 1000.0; }
inline uint16_t dbz2_code(double db) {  // dBZ2 (9)
    const double t = std::floor(100.0 * db + 32768.0 + 0.5);
    return static_cast<uint16_t>(t < 0 ? 0 : t > 65534 ? 65534 : t);
}

inline record record_at(const le::bytes& b, std::size_t o) {
    record r;
    r.name_bytes.assign(b.begin() + static_cast<long>(o), b.begin() + static_cast<long>(o + 16));
    r.name = std::string(reinterpret_cast<const char*>(r.name_bytes.data()));
    r.name.resize(std::min<std::size_t>(r.name.size(), 16));
    r.lat = le::get_i32(b, o + 16);
    r.lon = le::get_i32(b, o + 20);
    r.rain_code = le::get_u16(b, o + 24);
    r.correction_code = le::get_u16(b, o + 26);
    r.quality = le::get_u8(b, o + 28);
    r.flags = le::get_u8(b, o + 29);
    r.zr_a = le::get_i16(b, o + 30);
    r.zr_b = le::get_i16(b, o + 32);
    r.tail.assign(b.begin() + static_cast<long>(o + 34), b.begin() + static_cast<long>(o + 40));
    return r;
}

// Reads the file's bytes into *out.  Returns "" when the header ids are
// those of a product, N is not negative and the size word and the file's
// length are both 640 + 40 x N; otherwise a text saying what is wrong.
inline std::string read(const le::bytes& b, product* out) {
    *out = product{};
    out->bytes = b;
    if (b.size() < HEADER_SIZE) return "file of " + std::to_string(b.size()) + " bytes, shorter than a header";
    if (le::get_i16(b, 0) != 27 || le::get_i16(b, 12) != 26) return "not a product header";
    out->size_word = le::get_i32(b, 4);
    out->count = le::get_i16(b, 618);
    if (out->count < 0) return "negative gauge count " + std::to_string(out->count);
    const std::size_t expected = HEADER_SIZE + RECORD_SIZE * static_cast<std::size_t>(out->count);
    if (static_cast<std::size_t>(out->size_word) != expected) {
        return "size word " + std::to_string(out->size_word) + ", expected " + std::to_string(expected);
    }
    if (b.size() != expected) return "file of " + std::to_string(b.size()) + " bytes, expected " + std::to_string(expected);
    out->product_type = le::get_u16(b, 24);
    out->data_time = le::get_stamp(b, 44);
    out->product_time = le::get_stamp(b, 56);
    out->name = le::get_text(b, 74, 12);
    out->pixel_x = le::get_i32(b, 100);
    out->pixel_y = le::get_i32(b, 104);
    out->pixel_z = le::get_i32(b, 108);
    out->size_x = le::get_i32(b, 112);
    out->size_y = le::get_i32(b, 116);
    out->size_z = le::get_i32(b, 120);
    out->radar_x = le::get_i32(b, 124);
    out->radar_y = le::get_i32(b, 128);
    out->radar_z = le::get_i32(b, 132);
    out->data_type = le::get_u16(b, 142);
    out->projection = le::get_u8(b, 158);
    out->span_seconds = le::get_i32(b, 176);
    out->gauge_flags = le::get_i32(b, 180);
    out->site = le::get_text(b, 406, 16);
    out->site2 = le::get_text(b, 422, 16);
    out->lat = le::get_i32(b, 440);
    out->lon = le::get_i32(b, 444);
    out->proj_lat = le::get_i32(b, 572);
    out->proj_lon = le::get_i32(b, 576);
    for (int16_t i = 0; i < out->count; ++i) out->records.push_back(record_at(b, HEADER_SIZE + RECORD_SIZE * i));
    return "";
}

}  // namespace gauge_file
