// A reader of ADIDS records as the record table defines them (a 0xFD 0xFE
// frame, a little-endian word of command code and word count, then the
// words: a start or end mark, or a row number and its colour runs), written
// from the table alone, and the colour image rebuilt from the line records.
// Shares nothing with the writer it checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace adids {

enum class kind { start, line, end };

struct run {
    int color = 0;   // 0..15
    int length = 0;  // 1..252
};

struct record {
    kind type = kind::line;
    int command_code = -1;  // bits 0-5 of the word
    int words = 0;          // words after the word
    int row = -1;           // line records
    std::vector<run> runs;  // line records
    std::size_t offset = 0; // where the record starts in the input
    std::size_t length = 0; // bytes of the record
};

// Every record of the input, in order.  Throws std::runtime_error on a
// broken frame, a record cut short, a colour above 15 or a run length
// outside 1..252.
std::vector<record> parse(const std::vector<uint8_t>& bytes);

// The colour image (width x height, row 0 first) of a whole product: one
// start record, the rows from height - 1 down to 0 each covering exactly
// width pixels, one end record, all under one command code.  Throws
// std::runtime_error when the records do not form such a product.
std::vector<uint8_t> image(const std::vector<record>& records, int width, int height);

}  // namespace adids
