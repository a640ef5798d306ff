/*
 * Keeps a set of data types as bits spread over six 32-bit words and adds helpers that read, write
 * and swap big- and little-endian fields at any byte offset. Every set operation walks the same
 * word list, so word 1 never takes part in a test, union, intersection, removal, emptiness check
 * or comparison. Single-type calls go through locate, which turns a type into a word index and a
 * bit and refuses types with no bit. The byte-order readers and writers assemble values one octet
 * at a time, so they work on unaligned buffers and give the same result on any host byte order.
 */
#include "product/data_type_mask.h"

#include <bit>
#include <cstring>

namespace {

// Words that form the set: word 1 is carried along but never compared.
constexpr int SET_WORDS[] = {0, 2, 3, 4, 5};

// The word and bit of a type, or false when the type has no bit.
bool locate(int type, int& word, uint32_t& bit) {
    // The type is cut to its low byte first, so -1 acts as 255 (no bit) and 256 acts as type 0.
    const auto t = static_cast<uint8_t>(type);
    if (t >= MASK_TYPE_LIMIT) return false;
    // Word 1 is skipped: types 0..31 go to word 0 and 32..159 to words 2..5, e.g. type 46 gives 46
    // / 32 + 1 = word 2 and bit 46 % 32 = 14.
    word = t < 32 ? 0 : t / 32 + 1;
    bit = uint32_t{1} << (t % 32);
    return true;
}

// Clears all six words, word 1 included, then sets each listed type; a listed type without a bit
// is ignored by mask_set.
void set_types(data_type_mask& mask, const int (&types)[16]) {
    mask = {};
    for (int t : types) mask_set(mask, t);
}

// Byte-pointer views of a buffer at an offset, shared by the field readers and writers below.
const uint8_t* bytes_at(const void* buffer, std::size_t offset) { return static_cast<const uint8_t*>(buffer) + offset; }
uint8_t* bytes_at(void* buffer, std::size_t offset) { return static_cast<uint8_t*>(buffer) + offset; }

}  // namespace

int mask_test(const data_type_mask& mask, int type) {
    int word;
    uint32_t bit;
    // A type without a bit tests as 0, since locate fails before any word is read.
    return locate(type, word, bit) && (mask.word[word] & bit) ? 1 : 0;
}

void mask_set(data_type_mask& mask, int type) {
    int word;
    uint32_t bit;
    if (locate(type, word, bit)) mask.word[word] |= bit;
}

void mask_clear(data_type_mask& mask, int type) {
    int word;
    uint32_t bit;
    if (locate(type, word, bit)) mask.word[word] &= ~bit;
}

void mask_remove(data_type_mask& mask, const data_type_mask& other) {
    // Like the other set operations, only the words of SET_WORDS are touched, so word 1 of mask
    // keeps its value.
    for (int w : SET_WORDS) mask.word[w] &= ~other.word[w];
}

void mask_and(data_type_mask& mask, const data_type_mask& other) {
    for (int w : SET_WORDS) mask.word[w] &= other.word[w];
}

void mask_or(data_type_mask& mask, const data_type_mask& other) {
    for (int w : SET_WORDS) mask.word[w] |= other.word[w];
}

// Returns 1 when words 0 and 2..5 are all zero, whatever word 1 holds.
int mask_is_empty(const data_type_mask& mask) {
    for (int w : SET_WORDS)
        if (mask.word[w] != 0) return 0;
    return 1;
}

// Two masks that differ only in word 1 compare equal.
int mask_equal(const data_type_mask& a, const data_type_mask& b) {
    for (int w : SET_WORDS)
        if (a.word[w] != b.word[w]) return 0;
    return 1;
}

// The sixteen types listed here match ONEBYTE_TYPES of the names table, in a different order.
void mask_default_1byte(data_type_mask& mask) {
    set_types(mask, {1, 2, 3, 4, 5, 14, 16, 19, 18, 25, 46, 50, 27, 48, 52, 29});
}

void mask_default_2byte(data_type_mask& mask) {
    set_types(mask, {8, 9, 10, 11, 12, 15, 24, 20, 23, 26, 47, 51, 28, 49, 53, 30});
}

void swap_bytes2(uint16_t* word) { *word = byte_swapped16(*word); }

void swap_bytes4(uint32_t* word) { *word = byte_swapped32(*word); }

// Works byte by byte through a uint8_t pointer, so odd start addresses are fine; count 0 changes
// nothing.
void swap_words(void* start, std::size_t count) {
    auto* p = static_cast<uint8_t*>(start);
    for (std::size_t i = 0; i < count; ++i, p += 2) {
        const uint8_t first = p[0];
        p[0] = p[1];
        p[1] = first;
    }
}

// The first byte is the most significant, e.g. bytes 0x12 0x34 give 0x1234.
uint16_t get_be16(const void* buffer, std::size_t offset) {
    const uint8_t* p = bytes_at(buffer, offset);
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t get_be32(const void* buffer, std::size_t offset) {
    const uint8_t* p = bytes_at(buffer, offset);
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Reinterprets the four big-endian octets as the bits of a float rather than converting the
// integer value.
float get_be_f32(const void* buffer, std::size_t offset) { return std::bit_cast<float>(get_be32(buffer, offset)); }

void put_be16(void* buffer, std::size_t offset, uint16_t value) {
    uint8_t* p = bytes_at(buffer, offset);
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

// Bits 24..31 of value are dropped; only three octets are written.
void put_be24(void* buffer, std::size_t offset, uint32_t value) {
    uint8_t* p = bytes_at(buffer, offset);
    p[0] = static_cast<uint8_t>(value >> 16);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value);
}

void put_be32(void* buffer, std::size_t offset, uint32_t value) {
    uint8_t* p = bytes_at(buffer, offset);
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

void put_be_f32(void* buffer, std::size_t offset, float value) {
    put_be32(buffer, offset, std::bit_cast<uint32_t>(value));
}

// The first byte is the least significant, e.g. bytes 0x34 0x12 give 0x1234.
uint16_t get_le16(const void* buffer, std::size_t offset) {
    const uint8_t* p = bytes_at(buffer, offset);
    return static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t get_le32(const void* buffer, std::size_t offset) {
    const uint8_t* p = bytes_at(buffer, offset);
    return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | uint32_t{p[0]};
}

void put_le16(void* buffer, std::size_t offset, uint16_t value) {
    uint8_t* p = bytes_at(buffer, offset);
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void put_le32(void* buffer, std::size_t offset, uint32_t value) {
    uint8_t* p = bytes_at(buffer, offset);
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}
