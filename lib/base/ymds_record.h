// The 12-byte time stamp carried by every product, ingest and raw file.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint16_t YMDS_MILLIS_MASK = 0x03FF;  // bits 0-9: milliseconds
inline constexpr uint16_t YMDS_DST = 0x0400;          // the time is local daylight time
inline constexpr uint16_t YMDS_UTC = 0x0800;          // the time is UTC
inline constexpr uint16_t YMDS_LOCAL_DST = 0x1000;    // local zone was in daylight time when made

struct ymds_time {
    uint32_t isec;    // seconds since midnight
    uint16_t imills;  // milliseconds and flags
    uint16_t iyear;
    uint16_t imon;
    uint16_t iday;
};
static_assert(sizeof(ymds_time) == 12);
static_assert(offsetof(ymds_time, isec) == 0);
static_assert(offsetof(ymds_time, imills) == 4);
static_assert(offsetof(ymds_time, iyear) == 6);
static_assert(offsetof(ymds_time, imon) == 8);
static_assert(offsetof(ymds_time, iday) == 10);
