// From an image product to ADIDS records: the checks that decide whether a
// product goes out and under which command code, the records themselves,
// and the output they go to (standard output or a serial line held for
// the run).
//
// Record frame (16-bit words little-endian): 0xFD 0xFE, then the word
// command code | n << 6, then n further words.  A product is one start
// record, one line record per row from the top row (y - 1) down to row 0,
// and one end record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "adids_conf.h"
#include "base/serial.h"
#include "base/status.h"
#include "product/color_lookup.h"

struct product_header;

inline constexpr int32_t ADIDS_MAX_WIDTH = 324;
inline constexpr int32_t ADIDS_MAX_HEIGHT = 240;
inline constexpr int ADIDS_MAX_RUN = 252;  // pixels of one run
inline constexpr uint8_t ADIDS_SYNC0 = 0xFD;
inline constexpr uint8_t ADIDS_SYNC1 = 0xFE;
inline constexpr uint8_t ADIDS_START_MARK = 0x81;
inline constexpr uint8_t ADIDS_END_MARK = 0x8F;
// Bytes of a line record: frame, word, row number and one word per run.
inline constexpr std::size_t ADIDS_LINE_RECORD_MAX = 6 + 2 * ADIDS_MAX_WIDTH;

// The run's working record: the product's colour lookup and the PRODUCT
// line it matched.
struct adids_state {
    color_lookup lookup;
    const adids_product_entry* entry;
};

// The first PRODUCT line whose type equals the product's and whose
// patterns match its second site name and its product name (trailing
// blanks removed), or null.
const adids_product_entry* find_product_line(const product_header& header, const adids_conf& conf);

// Checks that the product can go out (identifier, an image type, at most
// 324 x 240 pixels, a PRODUCT line, a positive scale) and sets the state's
// entry.  A refusal is logged and gives ST_GENERAL_FAILURE.
status_code check_adids_product(const product_header& header, const adids_conf& conf, adids_state* state);

// Checks that the product's size word covers its image: at least one pixel
// along x and y and the header plus x * y values of the data type's width.
// A refusal is logged and gives ST_GENERAL_FAILURE.
status_code check_adids_image_size(const product_header& header, const adids_conf& conf);

// The stream the records go to (standard output until set).
void adids_set_output(FILE* output);

// One write of count bytes to the output.  A short write prints the system
// error text for "fwrite" and ends the program with status 1.
void adids_write(const void* bytes, std::size_t count);

// Test seam: the fwrite that adids_write calls (null restores fwrite).
using adids_fwrite_routine = std::size_t (*)(const void* bytes, std::size_t size, std::size_t count, FILE* stream);
void set_adids_fwrite(adids_fwrite_routine routine);

void write_start_record(const adids_state& state);
void write_end_record(const adids_state& state);

// One row of colour bytes (the low four bits are the colour) as runs of at
// most 252 equal colours, in one write.
void write_line_record(int32_t row, const uint8_t* colors, int32_t width, const adids_state& state);

// Maps the whole image to colours, one byte a pixel.  A failure of the
// mapping is reported by it and returned.
status_code map_adids_colors(const uint8_t* product, const adids_state& state, std::vector<uint8_t>* colors);

// Writes the rows of the mapped image from the top down.
void write_adids_lines(const product_header& header, const std::vector<uint8_t>& colors, const adids_state& state);

// Start record, the rows, end record.  The image is mapped first, so that a
// mapping that fails, or finds no memory for the colours, writes nothing.
status_code write_adids_product(const uint8_t* product, const adids_state& state);

// Opens the configured serial line.  While a terminal line is open, an
// exit handler gives it back (its earlier attributes at once, then the
// lock) on every way out of the program, a signal's included.  The result
// of serial_open.
status_code adids_open_serial(const serial_settings& settings, serial_stream* line);

// Gives the line back in order (the written records leave first) and
// retires the exit handler's hold on it.  The result of serial_close.
status_code adids_close_serial(serial_stream* line);
