// ASTERIX category 8 (weather) records and the data blocks that carry them:
// start of picture, Cartesian vector records of one intensity each, end of
// picture.  Multi-byte numbers are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "asterix_conf.h"
#include "base/status.h"
#include "base/ymds_record.h"
#include "product/color_lookup.h"

inline constexpr uint8_t ASTERIX_CATEGORY = 8;
inline constexpr int ASTERIX_BLOCK_HEADER_SIZE = 3;  // category, 16-bit length
inline constexpr int ASTERIX_SOP_SIZE = 11;
inline constexpr int ASTERIX_EOP_SIZE = 10;
inline constexpr int ASTERIX_VECTOR_HEADER_SIZE = 6;
inline constexpr int ASTERIX_MAX_VECTORS = 255;  // vectors in one record
inline constexpr int ASTERIX_INTENSITIES = 8;

inline constexpr uint8_t ASTERIX_MSG_START_OF_PICTURE = 0xFE;
inline constexpr uint8_t ASTERIX_MSG_CARTESIAN_VECTORS = 2;
inline constexpr uint8_t ASTERIX_MSG_END_OF_PICTURE = 0xFF;

// What the product check finds out for the records.
struct asterix_state {
    int32_t scale_f;           // scaling factor f: 2^(f-6) nautical miles per pixel
    int32_t radar_x;           // radar pixel, counted from the first column
    int32_t radar_y;           // radar pixel, counted from the first stored row
    ymds_time picture_time;    // UTC
    color_lookup lookup;       // data codes to colour indices
    const asterix_site* site;  // the matched SITE line
};

// The data block being filled.
struct asterix_block {
    uint8_t* buffer;           // max_size bytes: the block header, then the records
    int32_t fill;              // record bytes in the buffer
    int32_t vectors;           // vectors sent in the picture so far, all blocks
    int32_t max_size;          // largest block, header included
    FILE* output;              // where full blocks go
    const asterix_conf* conf;  // for the log
};

// The record of one intensity being filled.
struct vector_record {
    uint8_t bytes[ASTERIX_VECTOR_HEADER_SIZE + 3 * ASTERIX_MAX_VECTORS];
    int32_t count;  // vectors in it
};

// The 24-bit time of day in 1/128 s of a time's seconds and milliseconds.
uint32_t asterix_time_of_day(const ymds_time& time);

// The block's buffer for conf's largest block; false when there is no memory.
bool open_asterix_block(asterix_block* block, const asterix_conf* conf, FILE* output);
void close_asterix_block(asterix_block* block);

// Appends a record of length bytes, writing the block first when the record
// would not fit.  A record that cannot fit any block is logged and refused.
status_code add_record(const uint8_t* bytes, int32_t length, asterix_block* block);
// Writes the block's records behind the block header in one write, then
// empties it (the picture's vector count stays).  A failed write is logged.
status_code write_data_block(asterix_block* block);

// The start-of-picture record (time, scaling factor) and the end-of-picture
// record (time, the vectors of all blocks so far).
status_code make_sop_record(const asterix_state& state, asterix_block* block);
status_code make_eop_record(const asterix_state& state, asterix_block* block);

// An empty record of intensity (0..7).
void init_vector_record(vector_record* record, int intensity, const asterix_state& state);
// Adds one vector (x, y relative to the radar, length in pixels); the
// caller flushes a full record.
void append_vector(int x, int y, int length, vector_record* record);
// Adds the record to the block (when it holds vectors) and empties it.
status_code flush_vector_record(vector_record* record, asterix_block* block);

// The intensity of a colour index: colours above the eight intensities
// saturate at the strongest.
inline int asterix_intensity(uint8_t color) { return color < 7 ? color : 7; }

// The runs of equal intensity of one row of colour bytes, each appended to
// its intensity's record, a record flushed as soon as it is full.
status_code extract_row_runs(int row, const uint8_t* colors, int width, vector_record records[ASTERIX_INTENSITIES],
                             const asterix_state& state, asterix_block* block);
