// Run-length code of the rays of a raw product.
//
// A coded ray is a sequence of 16-bit words in the file's byte order
// (little-endian).  A control word w, read as a signed 16-bit value:
//   1             end of the ray
//   3 .. 32767    that many zero words
//   0x8000 + n    n data words follow, copied as they are
// The words 0 and 2 never come out of the coder; the decoders read any word
// below 3 other than 1 as a data-run header with n = w & 0x7FFF, so 0
// announces nothing and 2 announces two data words.  A data run is cut only
// where three zero words in a row begin.  An absent ray is the end word alone.
//
// "Words used" always counts the coded words consumed, end word included;
// "words produced" (or the length) counts expanded words.
#pragma once

#include <bit>
#include <cstdint>

#include "base/status.h"

// The read-routine decoders read data runs straight into the caller's word
// buffer, which is only right on a little-endian host.
static_assert(std::endian::native == std::endian::little, "the ray code needs a little-endian host");

inline constexpr uint16_t RAY_END_WORD = 1;
inline constexpr uint16_t RAY_DATA_RUN = 0x8000;
// Run counts are 15 bits wide: the longest ray the coder takes.
inline constexpr int32_t RAY_MAX_WORDS = 32767;

// A coded ray ended before its end word, or the word budget ran out (0x6B0030).
inline constexpr status_code ST_RAY_CODE_ENDED = 0x6B0030;
// The expanded ray does not fit in the room given for it (0x6B0031).
inline constexpr status_code ST_RAY_CODE_OVERFLOW = 0x6B0031;
// A ray longer than RAY_MAX_WORDS (or a negative count) was given to the
// coder: the errno status of EINVAL (0x6B0079).
inline constexpr status_code ST_RAY_CODE_INPUT = 0x6B0079;

// Size in words of the output buffer that ray_compress needs for n input words.
inline constexpr int32_t ray_compress_bound(int32_t n) { return n + 2; }

// Codes count words of input into output, which must hold count + 2 words.
// *output_count receives the words written, end word included.  Returns 1,
// or ST_RAY_CODE_INPUT (nothing written, *output_count 0) when count is
// negative or above RAY_MAX_WORDS.
status_code ray_compress(const uint16_t* input, int32_t count, uint16_t* output, int32_t* output_count);

// Expands one coded ray of at most coded_count words into output (capacity
// words).  Statuses: 1, ST_RAY_CODE_ENDED, ST_RAY_CODE_OVERFLOW.  *produced is
// set in every case.
status_code ray_expand(const uint16_t* coded, int32_t coded_count, int32_t* used, uint16_t* output,
                       int32_t capacity, int32_t* produced);

// Measures the expanded length of one coded ray without writing it.
status_code ray_expanded_length(const uint16_t* coded, int32_t coded_count, int32_t* used, int32_t* length);

// The reader of the two read-routine decoders: it must deliver exactly
// `bytes` bytes of the coded stream into destination.  Its result is not
// looked at; a reader that cannot deliver ends the program itself.
using ray_read_fn = void (*)(void* context, void* destination, int32_t bytes);

// Expands one coded ray pulled through read, taking at most budget words.
// The reader is called once per control word and once per data run.
status_code ray_expand_read(ray_read_fn read, void* context, int32_t budget, int32_t* used, uint16_t* output,
                            int32_t capacity, int32_t* produced);

// Consumes one coded ray pulled through read without keeping its words;
// *length receives its expanded length.
status_code ray_skip_read(ray_read_fn read, void* context, int32_t budget, int32_t* used, int32_t* length);
