// A reader of ASTERIX category 8 data blocks as the weather-picture
// messages define them (start of picture, Cartesian vectors, end of
// picture), written from the record tables alone, and a painter that turns
// the vectors back into an image of intensities.  Shares nothing with the
// writer it checks.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace asterix8 {

struct vector3 {
    int x;       // signed, pixels from the radar
    int y;       // signed
    int length;  // unsigned
};

struct record {
    std::size_t block = 0;   // index of the block it came in
    std::size_t length = 0;  // bytes of the record
    int sac = -1, sic = -1;
    int message_type = -1;   // 254, 2, 255
    long time_of_day = -1;   // 1/128 s
    int scale_f = 99;        // signed five bits of I008/100
    int intensity = -1;      // I008/020
    int total = -1;          // I008/120
    std::vector<vector3> vectors;
};

struct picture {
    std::vector<std::vector<uint8_t>> blocks;  // each whole, header included
    std::vector<record> records;
};

// Splits bytes into blocks by their length fields and reads every record.
// Anything that does not follow the format throws std::runtime_error.
picture decode(const std::vector<uint8_t>& bytes);

// An image of width x height (row 0 first, the stored order) with every
// vector painted in its intensity around the radar pixel (rx, ry); pixels
// no vector covers are 255.  A vector leaving the image or painting a pixel
// twice throws std::runtime_error.
std::vector<uint8_t> paint(const picture& p, int width, int height, int rx, int ry);

}  // namespace asterix8
