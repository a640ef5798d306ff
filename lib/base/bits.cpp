/*
 * Implements the bit-array, fill, strided-copy, negation and checksum routines of bits.h, with one
 * template per kind of operation behind the 8-, 16- and 32-bit entry points. Each bit routine
 * finds bit n in unit n / width at shift n % width. The strided copies and the negations share one
 * loop that reads every stride-th source byte.
 */
#include "base/bits.h"

namespace {

// Bits per unit: 8, 16 or 32.
template <typename Unit>
constexpr std::size_t unit_bits = sizeof(Unit) * 8;

template <typename Unit>
int test_bit(const Unit* array, std::size_t n) {
    // For n = 10 in a byte array this shifts byte 1 right by 2 and keeps its lowest bit.
    return (array[n / unit_bits<Unit>] >> (n % unit_bits<Unit>)) & 1u;
}

template <typename Unit>
int change_bit(Unit* array, std::size_t n, bool on) {
    Unit& unit = array[n / unit_bits<Unit>];
    // For 8- and 16-bit units the shift is done in int and cast back; for n = 10 in bytes the mask
    // is 1 << 2 = 4, applied to byte 1.
    const Unit mask = static_cast<Unit>(Unit{1} << (n % unit_bits<Unit>));
    // Read before the unit changes, so the return value is the bit's state before this call.
    const int previous = (unit & mask) != 0 ? 1 : 0;
    unit = on ? static_cast<Unit>(unit | mask) : static_cast<Unit>(unit & static_cast<Unit>(~mask));
    return previous;
}

template <typename T>
void fill(T* array, T value, int32_t count) {
    for (int32_t i = 0; i < count; ++i) array[i] = value;
}

// Reads source[i * stride] for each i below count, so the source must hold (count - 1) * stride +
// 1 bytes; the index is multiplied in size_t.
void copy_strided(const uint8_t* source, uint8_t* destination, int32_t count, int stride, bool negate) {
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t byte = source[static_cast<std::size_t>(i) * static_cast<std::size_t>(stride)];
        // 0u - byte wraps in unsigned arithmetic and is cut back to 8 bits: 1 becomes 255, 128
        // stays 128, 0 stays 0.
        destination[i] = negate ? static_cast<uint8_t>(0u - byte) : byte;
    }
}

}  // namespace

// Only the low byte of value counts: 256 clears the bit, 257 sets it.
int bit_assign(uint8_t* array, std::size_t n, int value) { return change_bit(array, n, (value & 0xFF) != 0); }
int bit_clear(uint8_t* array, std::size_t n) { return change_bit(array, n, false); }
int bit_set(uint8_t* array, std::size_t n) { return change_bit(array, n, true); }
int bit_test(const uint8_t* array, std::size_t n) { return test_bit(array, n); }

int bit_assign16(uint16_t* array, std::size_t n, int value) { return change_bit(array, n, (value & 0xFF) != 0); }
int bit_clear16(uint16_t* array, std::size_t n) { return change_bit(array, n, false); }
int bit_set16(uint16_t* array, std::size_t n) { return change_bit(array, n, true); }
int bit_test16(const uint16_t* array, std::size_t n) { return test_bit(array, n); }

int bit_assign32(uint32_t* array, std::size_t n, int value) { return change_bit(array, n, (value & 0xFF) != 0); }
int bit_clear32(uint32_t* array, std::size_t n) { return change_bit(array, n, false); }
int bit_set32(uint32_t* array, std::size_t n) { return change_bit(array, n, true); }
int bit_test32(const uint32_t* array, std::size_t n) { return test_bit(array, n); }

void fill_float(float* array, float value, int32_t count) { fill(array, value, count); }
void fill_double(double* array, double value, int32_t count) { fill(array, value, count); }
void fill_int32(int32_t* array, int32_t value, int32_t count) { fill(array, value, count); }
void fill_uint32(uint32_t* array, uint32_t value, int32_t count) { fill(array, value, count); }
void fill_int16(int16_t* array, int16_t value, int32_t count) { fill(array, value, count); }
void fill_uint16(uint16_t* array, uint16_t value, int32_t count) { fill(array, value, count); }

void copy_every_2nd(const uint8_t* source, uint8_t* destination, int32_t count) {
    copy_strided(source, destination, count, 2, false);
}
void copy_every_4th(const uint8_t* source, uint8_t* destination, int32_t count) {
    copy_strided(source, destination, count, 4, false);
}
void negate_every_2nd(const uint8_t* source, uint8_t* destination, int32_t count) {
    copy_strided(source, destination, count, 2, true);
}
void negate_every_4th(const uint8_t* source, uint8_t* destination, int32_t count) {
    copy_strided(source, destination, count, 4, true);
}

void negate_int16(const int16_t* source, int16_t* destination, int32_t count) {
    // Through 32 bits: -(-32768) is 32768, which wraps back to -32768.
    for (int32_t i = 0; i < count; ++i) destination[i] = static_cast<int16_t>(-static_cast<int32_t>(source[i]));
}

uint32_t weighted_checksum(const uint8_t* bytes, int32_t count) {
    uint32_t sum = 0;
    // Weights run 12345, 22352, 32359, ...; the bytes {1, 2} give 12345 + 2 × 22352 = 57049, and
    // the sum wraps modulo 2^32 in uint32_t.
    uint32_t weight = 12345;
    for (int32_t i = 0; i < count; ++i) {
        sum += weight * bytes[i];
        // The mask keeps every weight below 2^24, and the next weight is formed from it, so the
        // addition cannot overflow.
        weight = (weight + 10007) & 0xFFFFFFu;
    }
    return sum;
}
