// Bit arrays and small array routines: single bits in arrays of 8-, 16- and
// 32-bit units, fills with one value, strided byte copies, negation and a
// weighted checksum.
//
// Bit n of an array lives in unit n / width (width 8, 16 or 32) as the bit
// 1 << (n % width), counted from the least significant bit: bit 0 of a byte
// array is the lowest bit of its first byte.  The caller keeps n within the
// array.  Every bit routine returns the bit's previous value, 0 or 1.
#pragma once

#include <cstddef>
#include <cstdint>

// Sets the bit when the low 8 bits of value are not zero, else clears it.
int bit_assign(uint8_t* array, std::size_t n, int value);
int bit_clear(uint8_t* array, std::size_t n);
int bit_set(uint8_t* array, std::size_t n);
int bit_test(const uint8_t* array, std::size_t n);

int bit_assign16(uint16_t* array, std::size_t n, int value);
int bit_clear16(uint16_t* array, std::size_t n);
int bit_set16(uint16_t* array, std::size_t n);
int bit_test16(const uint16_t* array, std::size_t n);

int bit_assign32(uint32_t* array, std::size_t n, int value);
int bit_clear32(uint32_t* array, std::size_t n);
int bit_set32(uint32_t* array, std::size_t n);
int bit_test32(const uint32_t* array, std::size_t n);

// count copies of value from the start of array; nothing for count <= 0.
void fill_float(float* array, float value, int32_t count);
void fill_double(double* array, double value, int32_t count);
void fill_int32(int32_t* array, int32_t value, int32_t count);
void fill_uint32(uint32_t* array, uint32_t value, int32_t count);
void fill_int16(int16_t* array, int16_t value, int32_t count);
void fill_uint16(uint16_t* array, uint16_t value, int32_t count);

// count bytes into destination: source bytes 0, 2, 4, ... (0, 4, 8, ...).
void copy_every_2nd(const uint8_t* source, uint8_t* destination, int32_t count);
void copy_every_4th(const uint8_t* source, uint8_t* destination, int32_t count);
// The same bytes negated modulo 256.
void negate_every_2nd(const uint8_t* source, uint8_t* destination, int32_t count);
void negate_every_4th(const uint8_t* source, uint8_t* destination, int32_t count);
// count signed 16-bit values negated; -32768 stays -32768.
void negate_int16(const int16_t* source, int16_t* destination, int32_t count);

// Sum over i of w(i) * bytes[i] modulo 2^32, with w(0) = 12345 and
// w(i + 1) = (w(i) + 10007) modulo 2^24.
uint32_t weighted_checksum(const uint8_t* bytes, int32_t count);
