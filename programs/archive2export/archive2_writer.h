// A raw product (a PPI volume) as NEXRAD Archive II: a 24-byte volume
// header, then one 2432-byte digital radar data message (type 1) per ray
// index that carries every recorded moment (reflectivity, velocity,
// spectrum width).  All numbers big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/status.h"
#include "base/ymds_record.h"
#include "product/ingest_records.h"
#include "product/product_records.h"
#include "product/value_coding.h"
#include "archive2_conf.h"

enum archive2_moment_kind { A2_REFLECTIVITY = 0, A2_VELOCITY = 1, A2_WIDTH = 2, A2_MOMENTS = 3, A2_NO_MOMENT = -1 };

inline constexpr int A2_MAX_REF_GATES = 460;
inline constexpr int A2_MAX_DOP_GATES = 920;
inline constexpr int A2_MESSAGE_SIZE = 2432;
inline constexpr int A2_POINTER_BASE = 100;  // pointers count from the data header at offset 28
inline constexpr int A2_MOMENT_AREA = 128;    // message offset of the gates

struct archive2_moment {
    uint8_t present;
    uint8_t fine_velocity;  // Nyquist below 63.5 m/s: 0.5 m/s steps
    uint16_t gates;
    uint16_t start;   // byte offset in the moment area
    uint16_t factor;  // every factor-th bin is a gate
    float gate_size;  // m
    float nyquist;    // m/s
    ingest_sweep_header sweep_header;
    uint8_t table[65536];
};

struct archive2_volume_header {
    char tape[8];        // "ARCHIVE2"
    char dot;            // "."
    char extension[3];   // "%03d"
    uint8_t date[4];     // big-endian day number of the generation time (1 = 1 January 1970)
    uint8_t time_ms[4];  // big-endian milliseconds of that day
    uint8_t zero[4];
};
static_assert(sizeof(archive2_volume_header) == 24);
static_assert(offsetof(archive2_volume_header, dot) == 8);
static_assert(offsetof(archive2_volume_header, extension) == 9);
static_assert(offsetof(archive2_volume_header, date) == 12);
static_assert(offsetof(archive2_volume_header, time_ms) == 16);
static_assert(offsetof(archive2_volume_header, zero) == 20);

// The message: 16-bit and 32-bit big-endian words at fixed offsets, filled
// with put_be16 / put_be32.
struct archive2_message {
    uint8_t bytes[A2_MESSAGE_SIZE];
};
static_assert(sizeof(archive2_message) == 2432);

// Offsets of the message words.
namespace a2 {
inline constexpr std::size_t SIZE = 12, TYPE = 14, SEQUENCE = 16, DATE = 18, TIME_MS = 20, SEGMENTS = 24,
                             SEGMENT = 26, RAY_MS = 28, RAY_DATE = 32, UNAMBIGUOUS = 34, AZIMUTH = 36,
                             AZIMUTH_NUMBER = 38, STATUS = 40, ELEVATION = 42, ELEVATION_NUMBER = 44,
                             SURV_RANGE = 46, DOP_RANGE = 48, SURV_GATE_SIZE = 50, DOP_GATE_SIZE = 52,
                             SURV_GATES = 54, DOP_GATES = 56, SECTOR = 58, REF_POINTER = 64, VEL_POINTER = 66,
                             WIDTH_POINTER = 68, RESOLUTION = 70, VCP = 72, NYQUIST = 88, ATTENUATION = 90;
}

int moment_for_data_type(int data_type);
// The Archive II byte of a value of the moment.
uint8_t encode_moment_byte(float value, int moment, bool fine_velocity, float min_reflectivity);
void build_moment_table(archive2_moment* record, const value_calib* calib, int moment, int data_type,
                        float min_reflectivity);
// Gates of an expanded ray (bins after its 12-byte header, bins usable)
// through the moment's table into the moment area.
void copy_moment_gates(uint8_t* area, const uint16_t* ray, int32_t bins, const archive2_moment* record, int bits);
// Day number (1 = 1 January 1970) and milliseconds of day of a UTC stamp.
void julian_date_and_ms(const ymds_time& time, uint16_t* date, uint32_t* ms);
// The volume coverage pattern guessed from the sweep count.
int archive2_vcp(int sweeps);
// Message sequence numbers: the next one to use, and setting it (tests).
uint16_t archive2_take_sequence();
void archive2_set_sequence(uint16_t next);

// Product type 15, not a single sweep, a moment among the first 16 types;
// otherwise logged and ST_GENERAL_FAILURE.
status_code check_raw_product(const product_header* header, const archive2_conf* conf);
// Writes the volume with the given extension to out: 1, ST_GENERAL_FAILURE
// for a refused volume (logged, nothing written), or the write failure's
// status after "Write error\n".  A record-number mismatch ends the program.
status_code write_archive2_volume(const uint8_t* product, std::size_t size, int extension, const archive2_conf* conf,
                                  std::FILE* out);
