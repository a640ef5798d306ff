// Little-endian byte reader and writer for tests.
//
// Layout tests read and write record fields at their byte offsets through
// these helpers instead of through the production structs, so that an error
// in a struct cannot hide itself.  Reads out of range throw std::out_of_range
// (a test failure); writes grow the buffer as needed.
//
//   std::vector<uint8_t> b(640);
//   le::put_i16(b, 0, 27);
//   EXPECT_EQ(le::get_i32(b, 4), 640);
//   EXPECT_EQ(le::get_text(b, 74, 12), "PPI_TEST    ");
//   auto bytes = le::bytes_of(some_record);   // copy of any trivially copyable object
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace le {

using bytes = std::vector<uint8_t>;

inline void check_range(const bytes& b, std::size_t offset, std::size_t width) {
    if (offset > b.size() || width > b.size() - offset)
        throw std::out_of_range("read of " + std::to_string(width) + " bytes at offset " + std::to_string(offset) +
                                " beyond a buffer of " + std::to_string(b.size()));
}

inline uint64_t get_uint(const bytes& b, std::size_t offset, std::size_t width) {
    check_range(b, offset, width);
    uint64_t v = 0;
    for (std::size_t i = width; i-- > 0;) v = v << 8 | b[offset + i];
    return v;
}

inline void put_uint(bytes& b, std::size_t offset, std::size_t width, uint64_t value) {
    if (b.size() < offset + width) b.resize(offset + width);
    for (std::size_t i = 0; i < width; ++i) b[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint8_t get_u8(const bytes& b, std::size_t o) { return static_cast<uint8_t>(get_uint(b, o, 1)); }
inline int8_t get_i8(const bytes& b, std::size_t o) { return static_cast<int8_t>(get_uint(b, o, 1)); }
inline uint16_t get_u16(const bytes& b, std::size_t o) { return static_cast<uint16_t>(get_uint(b, o, 2)); }
inline int16_t get_i16(const bytes& b, std::size_t o) { return static_cast<int16_t>(get_uint(b, o, 2)); }
inline uint32_t get_u32(const bytes& b, std::size_t o) { return static_cast<uint32_t>(get_uint(b, o, 4)); }
inline int32_t get_i32(const bytes& b, std::size_t o) { return static_cast<int32_t>(get_uint(b, o, 4)); }
inline float get_f32(const bytes& b, std::size_t o) {
    const auto u = get_u32(b, o);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

inline void put_u8(bytes& b, std::size_t o, uint8_t v) { put_uint(b, o, 1, v); }
inline void put_i8(bytes& b, std::size_t o, int8_t v) { put_uint(b, o, 1, static_cast<uint8_t>(v)); }
inline void put_u16(bytes& b, std::size_t o, uint16_t v) { put_uint(b, o, 2, v); }
inline void put_i16(bytes& b, std::size_t o, int16_t v) { put_uint(b, o, 2, static_cast<uint16_t>(v)); }
inline void put_u32(bytes& b, std::size_t o, uint32_t v) { put_uint(b, o, 4, v); }
inline void put_i32(bytes& b, std::size_t o, int32_t v) { put_uint(b, o, 4, static_cast<uint32_t>(v)); }
inline void put_f32(bytes& b, std::size_t o, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    put_u32(b, o, u);
}

// length raw bytes at offset as a string (NULs and blanks kept).
inline std::string get_text(const bytes& b, std::size_t offset, std::size_t length) {
    check_range(b, offset, length);
    return std::string(reinterpret_cast<const char*>(b.data() + offset), length);
}

// text into a field of length bytes, cut or filled with pad.
inline void put_text(bytes& b, std::size_t offset, std::string_view text, std::size_t length, char pad = ' ') {
    if (b.size() < offset + length) b.resize(offset + length);
    for (std::size_t i = 0; i < length; ++i)
        b[offset + i] = static_cast<uint8_t>(i < text.size() ? text[i] : pad);
}

// A 12-byte time stamp: seconds of the day, milliseconds with flags, year,
// month, day.
struct stamp {
    uint32_t isec = 0;
    uint16_t imills = 0;
    uint16_t year = 0, month = 0, day = 0;
    bool operator==(const stamp&) const = default;
};

inline stamp get_stamp(const bytes& b, std::size_t o) {
    return {get_u32(b, o), get_u16(b, o + 4), get_u16(b, o + 6), get_u16(b, o + 8), get_u16(b, o + 10)};
}

inline void put_stamp(bytes& b, std::size_t o, const stamp& s) {
    put_u32(b, o, s.isec);
    put_u16(b, o + 4, s.imills);
    put_u16(b, o + 6, s.year);
    put_u16(b, o + 8, s.month);
    put_u16(b, o + 10, s.day);
}

// The bytes of any trivially copyable object.
template <typename T>
bytes bytes_of(const T& object) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes b(sizeof(T));
    std::memcpy(b.data(), &object, sizeof(T));
    return b;
}

// An object of type T from bytes at offset (the bytes must cover it).
template <typename T>
T object_from(const bytes& b, std::size_t offset = 0) {
    static_assert(std::is_trivially_copyable_v<T>);
    check_range(b, offset, sizeof(T));
    T object;
    std::memcpy(&object, b.data() + offset, sizeof(T));
    return object;
}

}  // namespace le
