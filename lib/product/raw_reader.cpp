// The walk through a raw product's data records (see raw_reader.h).
#include "product/raw_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/ymds.h"
#include "product/product_records.h"
#include "product/ray_code.h"

namespace {

// The absolute byte offset of the read position in the product: whole records before it plus the
// offset inside the current record.
std::size_t position(const raw_reader* r) {
    return static_cast<std::size_t>(r->record) * RAW_RECORD_SIZE + static_cast<std::size_t>(r->offset);
}

// Fills a destination with end words, so that a ray decoder reading past
// the product's end stops at once.
void fill_end_words(uint8_t* out, int32_t bytes) {
    for (int32_t i = 0; i < bytes; ++i) out[i] = (i & 1) == 0 ? 1 : 0;
}

void record_mismatch(raw_reader* r, int16_t number) {
    char line[96];
    // snprintf truncates the line to the 96-byte buffer.
    std::snprintf(line, sizeof line, "Block header mismatch (%d) at block %d\n", number, static_cast<int>(r->record));
    if (r->log != nullptr) {
        r->log(r->log_context, line);
    } else {
        std::fputs(line, stderr);
    }
    // Nothing past a wrong record is read.
    r->mismatch = true;
    r->ran_out = true;
}

}  // namespace

// The braces follow the field order of raw_reader; an offset of 0 means the first record's header
// is still unchecked.
void raw_reader_start(raw_reader* reader, const uint8_t* product, std::size_t size, raw_reader_log_fn log,
                      void* log_context) {
    *reader = raw_reader{product, size, RAW_FIRST_DATA_RECORD, 0, false, false, log, log_context};
}

void read_raw_bytes(void* context, void* destination, int32_t bytes) {
    auto* r = static_cast<raw_reader*>(context);
    auto* out = static_cast<uint8_t*>(destination);
    // The common case, called for every control word: inside the payload of
    // the current record, not reaching its end.
    if (r->offset != 0 && bytes > 0 && r->offset + bytes < RAW_RECORD_SIZE && !r->ran_out) {
        const std::size_t at = position(r);
        // A product too short for the read also falls through, so the loop can deliver end words
        // for it.
        if (at + static_cast<std::size_t>(bytes) <= r->size) {
            std::memcpy(out, r->product + at, static_cast<std::size_t>(bytes));
            r->offset += bytes;
            return;
        }
    }
    // Each pass copies at most up to the end of the current record, so a read may span several
    // records.
    while (bytes > 0) {
        const std::size_t record_start = static_cast<std::size_t>(r->record) * RAW_RECORD_SIZE;
        if (!r->ran_out && r->offset == 0) {
            // A record whose header does not fit in the product ends the walk.
            if (record_start + RAW_RECORD_HEADER_SIZE > r->size) {
                r->ran_out = true;
            } else {
                int16_t number;
                // memcpy reads the number without relying on alignment.
                std::memcpy(&number, r->product + record_start, sizeof number);
                // Record numbers are 16 bits wide: compare the index as the
                // writer stored it.
                if (number != static_cast<int16_t>(r->record)) {
                    record_mismatch(r, number);
                } else {
                    r->offset = RAW_RECORD_HEADER_SIZE;
                }
            }
        }
        const std::size_t at = record_start + static_cast<std::size_t>(r->offset);
        // The rest of the destination is always filled, so callers never see bytes left unwritten.
        if (r->ran_out || at >= r->size) {
            r->ran_out = true;
            fill_end_words(out, bytes);
            return;
        }
        const std::size_t in_record = static_cast<std::size_t>(RAW_RECORD_SIZE - r->offset);
        // The smallest of the record's remainder, the product's remainder and the request; a
        // product ending mid-record makes the next pass find at >= size.
        const std::size_t take = std::min({in_record, r->size - at, static_cast<std::size_t>(bytes)});
        std::memcpy(out, r->product + at, take);
        out += take;
        bytes -= static_cast<int32_t>(take);
        r->offset += static_cast<int32_t>(take);
        // At the record's end the position moves to the next record's start, so its header gets
        // checked before any payload is read.
        if (r->offset == RAW_RECORD_SIZE) {
            ++r->record;
            r->offset = 0;
        }
    }
}

int32_t raw_reader_budget(const raw_reader* reader) {
    const std::size_t at = position(reader);
    // In words: 100 bytes left give a budget of 50; a position past the end gives 0, which the
    // decoder treats as an ended ray.
    const std::size_t left = at < reader->size ? reader->size - at : 0;
    return static_cast<int32_t>(std::min<std::size_t>(left / 2, INT32_MAX));
}

void raw_reader_end_sweep(raw_reader* reader) {
    // The rest of a partly read record is the sweep's zero padding; at offset 0 the position is
    // already at the start of a new record.
    if (reader->offset != 0) {
        ++reader->record;
        reader->offset = 0;
    }
}

bool raw_take_sweep_header(raw_reader* reader, int data_type, ingest_sweep_header* header) {
    // The copy lets the position be restored when the item is not the header wanted.
    const raw_reader saved = *reader;
    ingest_sweep_header found;
    read_raw_bytes(reader, &found, INGEST_SWEEP_HEADER_SIZE);
    // On running out the position is not restored, so ran_out stays set for the caller.
    if (reader->ran_out) return false;
    if (found.header.id == INGEST_SWEEP_HEADER_ID && found.data_type == static_cast<uint16_t>(data_type)) {
        *header = found;
        return true;
    }
    *reader = saved;
    return false;
}

status_code raw_expand_ray(raw_reader* reader, uint16_t* ray, int32_t* produced) {
    int32_t used = 0;
    const status_code st = ray_expand_read(read_raw_bytes, reader, raw_reader_budget(reader), &used, ray,
                                           RAW_RAY_BUFFER_WORDS, produced);
    // Running out of bytes or of budget: the ray has no end word before the
    // product ends.
    if (reader->ran_out) return ST_RAY_CODE_ENDED;
    return st;
}

status_code raw_skip_ray(raw_reader* reader) {
    int32_t used = 0, length = 0;
    const status_code st = ray_skip_read(read_raw_bytes, reader, raw_reader_budget(reader), &used, &length);
    if (reader->ran_out) return ST_RAY_CODE_ENDED;
    return st;
}

int32_t raw_ray_bins(const uint16_t* ray, int32_t produced, int32_t bytes_per_bin, int32_t limit) {
    if (produced < RAY_HEADER_SIZE / 2 || bytes_per_bin <= 0) return 0;
    ray_header header;
    std::memcpy(&header, ray, sizeof header);
    // Example: 106 words produced, a 12-byte header and 2 bytes per bin give (212 - 12) / 2 = 100
    // bins.
    const int32_t delivered = (produced * 2 - RAY_HEADER_SIZE) / bytes_per_bin;
    return std::max(0, std::min({static_cast<int32_t>(header.bins), delivered, limit}));
}

uint16_t raw_ray_midpoint(uint16_t start, uint16_t end) {
    // Example: start 0xFFF0 and end 0x0010 give a difference of 32 and a mid-point of 0xFFF0 + 16,
    // which wraps to 0x0000.
    const int difference = static_cast<int16_t>(static_cast<uint16_t>(end - start));
    return static_cast<uint16_t>(start + difference / 2);
}

ymds_time raw_ray_time(const ingest_sweep_header& sweep, uint16_t ray_seconds, int zone_minutes_west) {
    ymds_time t = recorded_time_to_utc(sweep.start_time, zone_minutes_west);
    ymds_add_seconds(ray_seconds, &t);
    return t;
}
