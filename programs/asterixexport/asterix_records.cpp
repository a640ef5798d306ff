/*
 * Builds ASTERIX category 8 records in an asterix_block buffer and writes finished blocks to its
 * FILE. open_asterix_block must come first and close_asterix_block last. add_record is the only
 * path into the buffer, and it writes the pending block out when the next record would not fit.
 * Vector records are filled per intensity by extract_row_runs through append_vector.
 * flush_vector_record hands them to add_record and adds their count to block->vectors, which the
 * end-of-picture record reports.
 */
#include "asterix_records.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/status_codes.h"
#include "product/data_type_mask.h"

uint32_t asterix_time_of_day(const ymds_time& time) {
    const uint32_t millis = time.imills & YMDS_MILLIS_MASK;
    // Seconds within the day times 128, plus milliseconds scaled to 1/128 s and truncated. For
    // example, isec 3600 and 500 ms give 460800 + 64 = 460864.
    return (time.isec % 86400u) * 128u + millis * 128u / 1000u;
}

bool open_asterix_block(asterix_block* block, const asterix_conf* conf, FILE* output) {
    *block = asterix_block{};
    block->max_size = conf->max_block_size;
    block->output = output;
    block->conf = conf;
    block->buffer = static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(block->max_size)));
    return block->buffer != nullptr;
}

void close_asterix_block(asterix_block* block) {
    std::free(block->buffer);
    block->buffer = nullptr;
}

status_code add_record(const uint8_t* bytes, int32_t length, asterix_block* block) {
    // A record too large even for an empty block is refused. With the minimum block of 780 bytes,
    // a full vector record of 6 + 765 bytes plus the 3-byte header still fits.
    if (length + ASTERIX_BLOCK_HEADER_SIZE > block->max_size) {
        asterix_log(block->conf, "ERROR: A %d byte record cannot fit in the max block size of %d\n", length,
                    block->max_size);
        return ST_GENERAL_FAILURE;
    }
    if (block->fill + length + ASTERIX_BLOCK_HEADER_SIZE > block->max_size) {
        const status_code st = write_data_block(block);
        if (!status_ok(st)) return st;
    }
    // The first three bytes stay reserved for the header that write_data_block fills in.
    std::memcpy(block->buffer + ASTERIX_BLOCK_HEADER_SIZE + block->fill, bytes, static_cast<std::size_t>(length));
    block->fill += length;
    return STATUS_OK;
}

status_code write_data_block(asterix_block* block) {
    // The length includes the header; max_size of at most 65535 keeps it within 16 bits.
    const int32_t length = block->fill + ASTERIX_BLOCK_HEADER_SIZE;
    block->buffer[0] = ASTERIX_CATEGORY;
    put_be16(block->buffer, 1, static_cast<uint16_t>(length));
    if (std::fwrite(block->buffer, 1, static_cast<std::size_t>(length), block->output) !=
        static_cast<std::size_t>(length)) {
        asterix_log(block->conf, "Errno %d in fwrite\n", errno);
        return ST_GENERAL_FAILURE;
    }
    // fill is reset only after a complete write, while vectors keeps counting across blocks.
    block->fill = 0;
    return STATUS_OK;
}

status_code make_sop_record(const asterix_state& state, asterix_block* block) {
    uint8_t record[ASTERIX_SOP_SIZE] = {};
    record[0] = 0xC1;  // data source, message type, time of day, processing status
    record[1] = 0xC0;
    record[2] = static_cast<uint8_t>(state.site->sac);
    record[3] = static_cast<uint8_t>(state.site->sic);
    record[4] = ASTERIX_MSG_START_OF_PICTURE;
    put_be24(record, 5, asterix_time_of_day(state.picture_time));
    // Multiplying by 8 shifts f into the top five bits, two's complement when negative: f = -1
    // gives 0xF8.
    record[8] = static_cast<uint8_t>((state.scale_f * 8) & 0xFF);  // f in the top five bits
    return add_record(record, ASTERIX_SOP_SIZE, block);
}

status_code make_eop_record(const asterix_state& state, asterix_block* block) {
    uint8_t record[ASTERIX_EOP_SIZE] = {};
    record[0] = 0xC1;  // data source, message type, time of day, number of items
    record[1] = 0x90;
    record[2] = static_cast<uint8_t>(state.site->sac);
    record[3] = static_cast<uint8_t>(state.site->sic);
    record[4] = ASTERIX_MSG_END_OF_PICTURE;
    put_be24(record, 5, asterix_time_of_day(state.picture_time));
    // Every vector record must be flushed before this record, or its vectors are missing from the
    // count.
    put_be16(record, 8, static_cast<uint16_t>(block->vectors));
    return add_record(record, ASTERIX_EOP_SIZE, block);
}

void init_vector_record(vector_record* record, int intensity, const asterix_state& state) {
    record->bytes[0] = 0xF0;  // data source, message type, vector qualifier, Cartesian vectors
    record->bytes[1] = static_cast<uint8_t>(state.site->sac);
    record->bytes[2] = static_cast<uint8_t>(state.site->sic);
    record->bytes[3] = ASTERIX_MSG_CARTESIAN_VECTORS;
    // The intensity goes into the high nibble, with 8 added: intensity 3 gives 0x38.
    record->bytes[4] = static_cast<uint8_t>(intensity * 16 + 8);
    record->bytes[5] = 0;
    record->count = 0;
}

void append_vector(int x, int y, int length, vector_record* record) {
    // Each vector takes 3 bytes after the 6-byte header; count must be below ASTERIX_MAX_VECTORS
    // on entry.
    uint8_t* vector = record->bytes + ASTERIX_VECTOR_HEADER_SIZE + 3 * record->count;
    // The span check in check_asterix_product keeps x and y within -128..127. The same check
    // limits the width to 255, so the run length fits a byte.
    vector[0] = static_cast<uint8_t>(static_cast<int8_t>(x));
    vector[1] = static_cast<uint8_t>(static_cast<int8_t>(y));
    vector[2] = static_cast<uint8_t>(length);
    ++record->count;
    record->bytes[5] = static_cast<uint8_t>(record->count);
}

status_code flush_vector_record(vector_record* record, asterix_block* block) {
    // An empty record adds nothing to the block.
    if (record->count == 0) return STATUS_OK;
    const status_code st = add_record(record->bytes, ASTERIX_VECTOR_HEADER_SIZE + 3 * record->count, block);
    if (!status_ok(st)) return st;
    // Vectors are counted only once their record is in the block.
    block->vectors += record->count;
    record->count = 0;
    record->bytes[5] = 0;
    return STATUS_OK;
}

status_code extract_row_runs(int row, const uint8_t* colors, int width, vector_record records[ASTERIX_INTENSITIES],
                             const asterix_state& state, asterix_block* block) {
    int start = 0;
    // Runs are scanned left to right, each ending where the intensity changes. For example,
    // colours 0,0,9,7 give intensities 0,0,7,7: a run of 2 at column 0 and a run of 2 at column 2.
    while (start < width) {
        const int intensity = asterix_intensity(colors[start]);
        int end = start + 1;
        while (end < width && asterix_intensity(colors[end]) == intensity) ++end;
        vector_record& record = records[intensity];
        append_vector(start - state.radar_x, row - state.radar_y, end - start, &record);
        // Flushing at 255 vectors keeps the next append within the record's bytes.
        if (record.count == ASTERIX_MAX_VECTORS) {
            const status_code st = flush_vector_record(&record, block);
            if (!status_ok(st)) return st;
        }
        start = end;
    }
    return STATUS_OK;
}
