// data_type_mask: the set of data types a raw volume holds, and the byte-order
// helpers that carry big-endian foreign words into the little-endian order of
// all NIMB records.
#pragma once

#include <cstddef>
#include <cstdint>

// Six words: word 0 holds data types 0..31 (bit n = type n), word 1 is not
// part of the set (the set operations neither read nor change it; copies of a
// whole mask carry it along), words 2..5 hold types 32..159.  A data type is
// taken as an unsigned byte; types 160..255 have no bit.
struct data_type_mask {
    uint32_t word[6];
};
static_assert(sizeof(data_type_mask) == 24);
static_assert(offsetof(data_type_mask, word) == 0);

inline constexpr int MASK_TYPE_LIMIT = 160;  // types below this have a bit

// 1 when the type's bit is set, else 0 (0 for types 160..255).
int mask_test(const data_type_mask& mask, int type);
// Set or clear the type's bit (nothing for types 160..255).
void mask_set(data_type_mask& mask, int type);
void mask_clear(data_type_mask& mask, int type);
// Set operations over words 0 and 2..5.
void mask_remove(data_type_mask& mask, const data_type_mask& other);  // mask &= ~other
void mask_and(data_type_mask& mask, const data_type_mask& other);     // mask &= other
void mask_or(data_type_mask& mask, const data_type_mask& other);      // mask |= other
int mask_is_empty(const data_type_mask& mask);
int mask_equal(const data_type_mask& a, const data_type_mask& b);
// Clear all six words, then set the 16 one-byte (two-byte) recorded types.
void mask_default_1byte(data_type_mask& mask);
void mask_default_2byte(data_type_mask& mask);

// ---------------------------------------------------------------------------
// Byte order.

// In-place swaps of naturally aligned words.
void swap_bytes2(uint16_t* word);
void swap_bytes4(uint32_t* word);
// swap_bytes2 on count consecutive 16-bit words from start; start need not
// be aligned.
void swap_words(void* start, std::size_t count);

constexpr uint16_t byte_swapped16(uint16_t v) { return static_cast<uint16_t>(v << 8 | v >> 8); }
constexpr uint32_t byte_swapped32(uint32_t v) {
    return (v << 24) | ((v << 8) & 0x00FF0000u) | ((v >> 8) & 0x0000FF00u) | (v >> 24);
}

// Big-endian and little-endian fields at a byte offset of a buffer, whatever
// its alignment.  The caller keeps offset + width within the buffer.
uint16_t get_be16(const void* buffer, std::size_t offset);
uint32_t get_be32(const void* buffer, std::size_t offset);
float get_be_f32(const void* buffer, std::size_t offset);
void put_be16(void* buffer, std::size_t offset, uint16_t value);
// The low 24 bits of value in three octets (GRIB and ASTERIX lengths).
void put_be24(void* buffer, std::size_t offset, uint32_t value);
void put_be32(void* buffer, std::size_t offset, uint32_t value);
void put_be_f32(void* buffer, std::size_t offset, float value);
uint16_t get_le16(const void* buffer, std::size_t offset);
uint32_t get_le32(const void* buffer, std::size_t offset);
void put_le16(void* buffer, std::size_t offset, uint16_t value);
void put_le32(void* buffer, std::size_t offset, uint32_t value);
