// An image-row decoder for tests, written from the row layout alone: the
// row count, then per row its number, the parcel count, and per parcel the
// run count, (length, value) pairs, the single count and single values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using image_rows = std::vector<std::vector<uint8_t>>;

// Decodes the coded image that starts at values[start].  False when the
// values run out or a number is not a whole number; *used is set to the
// count of values read.
bool decode_rows_from_values(const std::vector<double>& values, std::size_t start, image_rows* rows,
                             std::size_t* used);

// Decodes a coded image from bits: the row count in count_bits, row numbers
// in row_bits, parcel, run and single counts in 8 bits, run lengths in
// length_bits and pixels in pixel_bits, starting at bit offset.  False when
// the data run out.  *end_bit is set to the bit after the image.
struct row_bit_widths {
    int count_bits = 16;
    int row_bits = 12;
    int parcel_bits = 8;
    int length_bits = 16;
    int pixel_bits = 4;
};
bool decode_rows_from_bits(const std::vector<uint8_t>& data, std::size_t bit, const row_bit_widths& widths,
                           image_rows* rows, std::size_t* end_bit);

// The row code's own length (row number and parcel count included), counted
// from the row: runs of equal pixels cut at 255, a new parcel where a run of
// two or more follows a single pixel.
std::size_t plain_row_code_length(const std::vector<uint8_t>& row);
