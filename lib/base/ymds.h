// Time stamps: the current time, arithmetic on ymds_time records, a wrapping
// millisecond clock, and the texts in which dates and times are printed and
// parsed.
//
// Stamps flagged YMDS_UTC are moved and differenced with zone-free civil
// arithmetic; local stamps go through the process's local zone (mktime).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <sys/time.h>

#include "base/status.h"
#include "base/ymds_record.h"

// The current time with its zone (memory only).
struct ymds_time_full {
    ymds_time time;
    char zone[8];        // local zone name in effect (standard or daylight), terminated
    char time_zone[8];   // "UTC" for a UTC stamp, else the same as zone
    int32_t seconds;     // seconds since 1970-01-01 UTC
    int32_t microseconds;
    int32_t day_number;  // days since 1970-01-01 plus 17
    int16_t offset;      // minutes west of UTC of this stamp (0 for UTC)
    int16_t zone_offset; // local standard offset, minutes west of UTC
    int16_t day_of_year; // 0 to 365
};

// A stamp with microseconds (memory only).  The microseconds field holds the
// microseconds in bits 0-19 and the flag bits 10-15 of imills in bits 20-25.
struct ymds_time_wide {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t seconds;
    int32_t microseconds;
};

// Sizes of the texts, terminator included.
inline constexpr std::size_t TIME_OF_DAY_TEXT_SIZE = 9;  // "hh:mm:ss"
inline constexpr std::size_t TIME_HM_TEXT_SIZE = 6;      // "hh:mm"
inline constexpr std::size_t DATE_TEXT_SIZE = 12;        // "dd MON yyyy"
inline constexpr std::size_t YMDS_TEXT_SIZE = 21;        // "hh:mm:ss dd MON yyyy"
inline constexpr std::size_t YMDS_HM_TEXT_SIZE = 18;     // "hh:mm dd MON yyyy"
inline constexpr std::size_t ZONE_LABEL_SIZE = 8;        // at most 7 characters

// ---- Clock source --------------------------------------------------------
// Every clock read goes through this routine (gettimeofday by default), so
// a test can fix "now".  A null reader restores gettimeofday.
using clock_reader = int (*)(struct timeval* now);
void set_clock_reader(clock_reader reader);
// Every setting of the system clock goes through this routine
// (settimeofday by default), so a test can stand in for it.  It returns 0,
// or -1 with errno set.  A null setter restores settimeofday.
using clock_setter = int (*)(const struct timeval* time);
void set_clock_setter(clock_setter setter);

// ---- Current time --------------------------------------------------------
// utc != 0: UTC with YMDS_UTC; else local time with YMDS_DST in daylight time.
// YMDS_LOCAL_DST whenever the local zone is in daylight time.
void ymds_now(ymds_time* time, int utc);
void ymds_now_full(ymds_time_full* full, int utc);
// A stamp from a calendar time; milliseconds outside 0-999 carry into the seconds.
void ymds_from_time(ymds_time* time, time_t seconds, int milliseconds, int utc);

// Milliseconds since 1970 modulo 2^32.  A step back of less than a minute
// returns the last value again.  reading, when given, receives the clock read.
uint32_t ms_clock(struct timeval* reading);
// The value of ms_clock stored in out (when given) and returned.
uint32_t ms_clock_get(uint32_t* out);
// A difference of two readings; -59999 to -1 count as 0.
int32_t ms_elapsed(int32_t difference);

// ---- Arithmetic and comparison -------------------------------------------
void ymds_add_seconds(int32_t seconds, ymds_time* time);
void ymds_add_ms(int32_t milliseconds, ymds_time* time);
int ymds_compare(const ymds_time* a, const ymds_time* b);     // -1, 0, 1; ms and flags ignored
int ymds_compare_ms(const ymds_time* a, const ymds_time* b);  // milliseconds too
int32_t ymds_diff_seconds(const ymds_time* a, const ymds_time* b);  // a - b, within +-31622400
// Seconds from 1970-01-01 00:00:00 UTC to the stamp, read as a UTC date and
// time (milliseconds dropped).  A month or day outside its range carries
// over as in timegm.
int64_t ymds_to_epoch(const ymds_time* time);
int32_t ymds_diff_ms(const ymds_time* a, const ymds_time* b);       // a - b, within +-1814400000
void ymds_local_to_utc(ymds_time* out, const ymds_time* in, int offset_minutes_west);
int32_t hms_to_seconds(int hours, int minutes, int seconds);
void seconds_to_dhms(int32_t seconds, int* days, int* hours, int* minutes, int* secs);
int expand_two_digit_year(int year);
void ymds_to_wide(ymds_time_wide* out, const ymds_time* in);
void wide_to_ymds(ymds_time* out, const ymds_time_wide* in);
int wide_compare(const ymds_time_wide* a, const ymds_time_wide* b);

// ---- Setting the clock -----------------------------------------------------
// Sets the system clock to the stamp, taken as local standard time (daylight
// time off); with time_is_utc equal to 1 the stamp is UTC and first moved by
// the zone's standard offset.  A refused setting is tried once more as root
// (see call_as_root: only for the real user root or operator).  Failures are
// the errno status with "SetTimeYmds()".
status_code SetTimeYmds(const ymds_time* time, int time_is_utc);

// ---- Text -----------------------------------------------------------------
// Each writes a terminated text of at most its size and returns text.
// Out-of-range values print as stars ("**:**:**", "**", "****") or "xxx".
// The proleptic Gregorian date of a day count since 1970-01-01 (negative
// counts before it); arithmetic alone, so a signal handler may use it.
void civil_from_days(int64_t days, int64_t* year, int* month, int* day);

char* format_time_of_day(int32_t seconds, char* text);  // TIME_OF_DAY_TEXT_SIZE
char* format_time_hm(int32_t seconds, char* text);      // TIME_HM_TEXT_SIZE
char* format_date(int year, int month, int day, char* text);  // DATE_TEXT_SIZE
const char* month_abbreviation(int month);
int parse_month_name(const char* text);
char* ymds_to_text(const ymds_time* time, char* text);     // YMDS_TEXT_SIZE
char* ymds_to_text_hm(const ymds_time* time, char* text);  // YMDS_HM_TEXT_SIZE
char* wide_to_text(const ymds_time_wide* time, char* text);
char* wide_to_text_hm(const ymds_time_wide* time, char* text);
int32_t parse_time_of_day(const char* text);
void parse_time_date(const char* text, ymds_time* time);
// label: ZONE_LABEL_SIZE bytes.
char* time_zone_label(char* label, const char* zone_name, int offset_minutes_west, uint16_t flags);
