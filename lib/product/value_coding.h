// Data codes and physical values.
//
// Every value of a product or raw product is an 8- or 16-bit data code whose
// meaning depends on its data type (product/data_types.h).  These routines
// turn codes into physical values and back, give each type its linear gain
// and offset (value ~ offset + gain x code, written into ODIM files), its
// width and its 8/16-bit twin, convert whole arrays between twins, code
// 32-bit accumulations in 16 bits, and code floats in the two 16-bit float
// formats of signal-processor data.
//
// Physical values are single-precision floats.  The rules compute in double
// precision; the scaled number of an encoding and every decoded value are
// rounded to single precision.  No routine reports a status: a type outside
// the table decodes to 0 and encodes to code 1, out-of-range values are
// clamped to the type's code range, and NaN encodes as the type's lowest code.
#pragma once

#include <cstddef>
#include <cstdint>

struct product_end;

// value_calib.flags: rain rates and rainfall are in inches (mm / 25.4).
inline constexpr int32_t VALUE_CALIB_INCHES = 0x1000;

// The radar parameters that scale velocity, spectrum width, Kdp and rain.
struct value_calib {
    float nyquist;      // m/s, unfolded Nyquist velocity; scales V
    float width_scale;  // m/s, single-PRF Nyquist velocity; scales W
    float wavelength;   // cm; scales Kdp
    int32_t flags;      // VALUE_CALIB_INCHES
};
static_assert(sizeof(value_calib) == 16);
static_assert(offsetof(value_calib, nyquist) == 0);
static_assert(offsetof(value_calib, width_scale) == 4);
static_assert(offsetof(value_calib, wavelength) == 8);
static_assert(offsetof(value_calib, flags) == 12);

// Fills calib from radar parameters: PRF in Hz, PRF-ratio code, wavelength
// in hundredths of a centimetre, polarization mode word, flags.
void make_value_calib(value_calib* calib, int32_t prf_hz, int16_t ratio_code, int32_t wavelength,
                      int16_t mode_word, int32_t flags);
// The same with the PRF, ratio code, wavelength and mode word of a header.
void calib_from_header(value_calib* calib, const product_end* end, int32_t flags);

// Physical value of a code.  calib may be null (V, W and Kdp then decode to
// 0 and rain is in millimetres).
float code_to_value(uint16_t code, int data_type, const value_calib* calib);
// Code of a physical value (an 8-bit type's code in the low byte).
uint16_t value_to_code(float value, int data_type, const value_calib* calib);

// Linear gain and offset of a type.
float data_type_gain(int data_type, const value_calib* calib);
float data_type_offset(int data_type, const value_calib* calib);

// 8 or 16; 8 for numbers outside the table.
int data_type_bits(int data_type);
// The 8/16-bit counterpart, or -1.
int data_type_twin(int data_type);

// Converts count codes of in_type (width data_type_bits(in_type)) to codes of
// its twin.  Code 0 stays 0.  Types without a twin give 8-bit codes, 1 for
// every non-zero code.  16-bit codes are in native byte order.
// The output holds count codes of the twin's width; when 16-bit input becomes
// 8-bit output and count is odd, one 0 byte follows the last code, so the
// output buffer must then hold count + 1 bytes.
void convert_twin_array(int in_type, int32_t count, const void* in, void* out, const value_calib* calib);

// Holds a value in the type's physical range, or in its step range.  Types
// without a range are returned unchanged.
float data_type_value_limits(int data_type, float value);
float data_type_step_limits(int data_type, float value);

// Accumulation code: a 16-bit code for an unsigned 32-bit count with 12
// significant bits.  Bits 12-15 are an exponent e, bits 0-11 a mantissa m:
// e = 0 is m itself, otherwise (0x1000 + m) << (e - 1).
inline constexpr uint16_t ACCUM_CODE_NONE = 0xFFFF;      // 0xFFFFFFFF
inline constexpr uint16_t ACCUM_CODE_OVERFLOW = 0xFFFE;  // 0x08000000 and more
void accum_to_code16(const uint32_t* values, int32_t count, uint16_t* codes);
uint32_t code16_to_accum(uint16_t code);

// 16-bit floats of signal-processor data.  Flag bit 0 selects the format
// (0: 5-bit exponent, sign, 10-bit mantissa; 1: 4-bit exponent, sign, 11-bit
// mantissa); flag bit 1 swaps the two bytes of every code (on output when
// encoding, on input when decoding).  Both formats hold -4 .. just below +4.
inline constexpr int FLOAT16_FORMAT1 = 0x1;
inline constexpr int FLOAT16_SWAP = 0x2;
void float16_encode(uint16_t* codes, const float* values, int32_t count, int flags);
void float16_decode(float* values, const uint16_t* codes, int32_t count, int flags);
// As float16_decode, through a table of all 65536 codes for each value of
// flags & 3, built on first use and kept for the life of the program.
void float16_decode_cached(float* values, const uint16_t* codes, int32_t count, int flags);
uint16_t float16_from_float(float value, int flags);
float float16_to_float(uint16_t code, int flags);
