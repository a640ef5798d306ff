// A raw product (a radar volume) as a Universal Format file: one record per
// ray index, each carrying every convertible data type of that ray as a
// field.
//
// Values are 16-bit numbers: physical value times the field's scale, less
// the DATA line's offset, clamped to -32767..32767; -32768 marks a missing
// value.  Times are UTC ("UT"): the recorded times moved by the recording
// zone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/status.h"
#include "product/ingest_records.h"
#include "product/product_records.h"
#include "product/uf_records.h"
#include "product/value_coding.h"
#include "ufexport_conf.h"

// Bytes of the two header records read before the checks.
inline constexpr int32_t UFX_HEADER_BYTES = 2 * RAW_RECORD_SIZE;
// The missing value of every UF word.
inline constexpr int16_t UF_MISSING = -32768;
// Longest record: its length must fit the signed length word.
inline constexpr int32_t UF_MAX_RECORD_WORDS = 32767;

// One of the first 16 data types of the volume.
struct uf_slot {
    int data_type;
    bool convertible;  // it has a UF field name
    bool threshold;    // reflectivity: MIN_REFLECTIVITY applies
    int bits;          // 8 or 16
    char name[3];      // UF field name
    bool present;      // its sweep header was found in the current sweep
    ingest_sweep_header sweep_header;
    // 65536 (16-bit types) or 256 entries, each in file (big-endian) order.
    uint16_t* table;
};

// 1000 for data types 19 and 20 (the hundredths would lose their digits),
// else 100.
int uf_scale_factor(int data_type);

// Fills the slot's table from the DATA entries (scale d, offset o: the first
// entry of the type, else 1 and 0): round(uf_scale_factor / d x (v - o)) of
// every code's value v, clamped; -32768 for code 0, the highest code, and
// reflectivity below MIN_REFLECTIVITY.
void build_uf_value_table(uf_slot* slot, const value_calib* calib, const ufexport_conf* conf);

// The header builders, in host order.
void build_uf_mandatory_header(uf_mandatory_header* out, int record_number, int ray_index, const ingest_header* ingest,
                               const ingest_sweep_header* sweep, const ray_header* ray);
void build_uf_optional_header(uf_optional_header* out, const ingest_header* ingest, const ufexport_conf* conf);
void build_uf_field_header(uf_field_header* out, const ingest_header* ingest, int data_type, const value_calib* calib,
                           int32_t bins, const ufexport_conf* conf);
// The field words of bins bins of an expanded ray (after its 12-byte
// header), in file order, through the slot's table.
void convert_uf_ray(const uf_slot* slot, const uint16_t* ray, int32_t bins, uint16_t* out);

// Product type 15 and at least one convertible type among the first 16 of
// the product header's mask; otherwise logged, ST_GENERAL_FAILURE.
status_code check_raw_product(const product_header* header, const ufexport_conf* conf);
// A single sweep of a task of several sweeps only with ALLOW_SINGLE_SWEEP
// (then a warning); otherwise logged, ST_GENERAL_FAILURE.
status_code check_single_sweep(const product_header* header, const ingest_header* ingest, const ufexport_conf* conf);

// Writes the volume of the product (size bytes) to out.  1, or
// ST_GENERAL_FAILURE after the reason is logged (part of the output may be
// written).  A record-number mismatch ends the program with status 1.
status_code write_uf_volume(const uint8_t* product, std::size_t size, const ufexport_conf* conf, std::FILE* out);
