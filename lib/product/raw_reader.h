// The walk through the data records of a raw product held in memory: the
// one reader of the programs that convert raw volumes.
//
// Data records start at record 2; each begins with a 12-byte record header
// whose record number must equal the record's index (compared as the 16-bit
// number the writer stores).  Each sweep begins a new record with the sweep
// headers of the types that have data in it (a type without an ingest file
// in that sweep has none), followed, for every ray index, by one coded ray of
// every type of the volume in ascending type order.
//
// The reader's state is one record, passed as the context of the ray
// decoder's read routine.  Reads never pass the product's end: past it the
// reader delivers end words and sets ran_out, which the walk then refuses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/status.h"
#include "base/ymds_record.h"
#include "product/ingest_records.h"

// Data types a conversion keeps per volume; later types are read past.
inline constexpr int RAW_MAX_TYPE_SLOTS = 16;
// The ray buffer: the 12-byte ray header and 3072 words of bins.
inline constexpr int32_t RAW_RAY_BUFFER_WORDS = 3078;

// Where the reader sends the record-number mismatch line.
using raw_reader_log_fn = void (*)(void* context, const char* text);

struct raw_reader {
    const uint8_t* product;
    std::size_t size;
    int64_t record;  // from RAW_FIRST_DATA_RECORD
    int32_t offset;  // within the record; 0 before its header
    bool ran_out;    // a read went past the product's end
    bool mismatch;   // a record header carried the wrong number (logged; ran_out set too)
    raw_reader_log_fn log;
    void* log_context;
};

// Starts at record 2, before its header.
void raw_reader_start(raw_reader* reader, const uint8_t* product, std::size_t size, raw_reader_log_fn log,
                      void* log_context);

// The read routine of the ray decoders (context: the raw_reader).  Delivers
// the next bytes of the data records, skipping each record's header after
// checking its number.  A mismatch logs "Block header mismatch (%d) at block
// %d\n", sets mismatch and ran_out and delivers end words: the walk stops
// there, and its caller fails (the programs end with status 1 after their
// clean-up) without a message of its own.
void read_raw_bytes(void* context, void* destination, int32_t bytes);

// The decoder's word budget: half the bytes left from the read position.
int32_t raw_reader_budget(const raw_reader* reader);

// Moves to the next record unless the position is at a record's start (each
// sweep begins a record).
void raw_reader_end_sweep(raw_reader* reader);

// Takes the next item as the sweep header of data_type when it is one
// (identifier 24, that type); otherwise the position stays and false is
// returned.  False too when the product ends (ran_out set).
bool raw_take_sweep_header(raw_reader* reader, int data_type, ingest_sweep_header* header);

// Expands the next coded ray into ray (RAW_RAY_BUFFER_WORDS words);
// *produced receives the words expanded (0 for an absent ray).  Returns 1,
// ST_RAY_CODE_ENDED when the product ends inside the ray (or its code has
// no end word before it), ST_RAY_CODE_OVERFLOW for a ray longer than the
// buffer.
status_code raw_expand_ray(raw_reader* reader, uint16_t* ray, int32_t* produced);

// Reads past the next coded ray; the statuses of raw_expand_ray.
status_code raw_skip_ray(raw_reader* reader);

// The bins of an expanded ray that can be used: its header's count held to
// the bins expanded (bytes_per_bin 1 or 2) and to limit; 0 for an absent ray.
int32_t raw_ray_bins(const uint16_t* ray, int32_t produced, int32_t bytes_per_bin, int32_t limit);

// The mid-point of a ray's start and end angle (16-bit binary angles):
// start + (end - start) / 2 on the signed 16-bit difference, truncating, so
// that a ray across north has its mid-point near north.
uint16_t raw_ray_midpoint(uint16_t start, uint16_t end);

// The time of a ray in UTC: the sweep's recorded start time moved by the
// recording zone (minutes west), plus the ray's seconds.
ymds_time raw_ray_time(const ingest_sweep_header& sweep, uint16_t ray_seconds, int zone_minutes_west);
