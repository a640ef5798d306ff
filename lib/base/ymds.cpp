/*
 * Keeps the ymds_time stamp (year, month, day, seconds of the day, and imills holding milliseconds
 * under YMDS_MILLIS_MASK plus flag bits) and the texts it is printed as. Every clock read and
 * every clock setting goes through the replaceable pointers g_clock_reader and g_clock_setter.
 * ms_clock keeps its last reading in file-level state shared by all its callers. Stamps flagged
 * YMDS_UTC are moved and differenced with day counts from days_from_civil and civil_from_days;
 * other stamps go through mktime and localtime_r, and so through the process's zone rules. The
 * text routines write fixed-width texts that parse_time_date reads back.
 */
#include "base/ymds.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "base/process.h"

namespace {

// Default reader; read_clock treats any non-zero result from it as a failed read.
int read_clock_gettimeofday(struct timeval* now) { return gettimeofday(now, nullptr); }

clock_reader g_clock_reader = read_clock_gettimeofday;

int set_clock_settimeofday(const struct timeval* time) { return settimeofday(time, nullptr); }

clock_setter g_clock_setter = set_clock_settimeofday;

// Millisecond clock state: the last value returned, and whether one was.
uint32_t g_ms_last = 0;
// True until the first ms_clock call, so the first reading is always accepted rather than compared
// with the zero in g_ms_last.
bool g_ms_first = true;

// The bound ymds_diff_seconds saturates at; stamps three or more calendar years apart return it
// without computing.
constexpr int32_t DIFF_SECONDS_LIMIT = 31622400;  // 366 days
// The bound of ymds_diff_ms: 21 days times 86,400,000 ms.
constexpr int32_t DIFF_MS_LIMIT = 1814400000;     // 21 days
constexpr int64_t SECONDS_PER_DAY = 86400;

// A failed read yields 0 seconds and 0 microseconds, so callers see 1970-01-01 00:00:00 UTC rather
// than an error.
void read_clock(struct timeval* now) {
    if (g_clock_reader(now) != 0) {
        now->tv_sec = 0;
        now->tv_usec = 0;
    }
}

// Days since 1970-01-01 of a proleptic Gregorian date (any month and day
// values: they are normalised the way mktime and timegm do).
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((b - 1 - a) / b); }

// Counts days in years that start on 1 March, so the leap day falls at the end of the counted
// year. Example (1970, 1, 1): carry 0, m 1, y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 ×
// 146097 + 135080 − 719468 + 0 = 0. Days past the month's end simply add on: day 32 of January
// gives the count of 1 February.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
    // Folds any month into 1..12: month 13 adds a year and becomes 1; month 0 takes a year off and
    // becomes 12, since floor_div(-1, 12) is -1.
    const int64_t carry = floor_div(month - 1, 12);
    year += carry;
    const int64_t m = month - carry * 12;  // 1..12
    const int64_t y = m <= 2 ? year - 1 : year;
    // Floors the division for negative years so that yoe stays within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + (day - 1);
}


// Seconds since 1970 of a stamp read as UTC, from the civil calendar alone.
int64_t utc_seconds(const ymds_time* t) {
    // isec is added unchecked, so seconds past 86399 carry into later days.
    return days_from_civil(t->iyear, t->imon, t->iday) * SECONDS_PER_DAY + t->isec;
}

// Seconds since 1970 of a stamp read as local time; daylight time left to mktime.
time_t local_seconds(const ymds_time* t) {
    // mktime normalises out-of-range fields such as an hour above 23; tm_isdst -1 lets it decide
    // whether daylight time applies at that moment.
    struct tm tm {};
    tm.tm_year = t->iyear - 1900;
    tm.tm_mon = t->imon - 1;
    tm.tm_mday = t->iday;
    tm.tm_hour = static_cast<int>(t->isec / 3600);
    tm.tm_min = static_cast<int>(t->isec / 60 % 60);
    tm.tm_sec = static_cast<int>(t->isec % 60);
    tm.tm_isdst = -1;
    return mktime(&tm);
}

// Sets only the date and the seconds of the day; imills, with its milliseconds and flags, is left
// as it was.
void store_date(ymds_time* t, const struct tm& tm) {
    t->iyear = static_cast<uint16_t>(tm.tm_year + 1900);
    t->imon = static_cast<uint16_t>(tm.tm_mon + 1);
    t->iday = static_cast<uint16_t>(tm.tm_mday);
    t->isec = static_cast<uint32_t>(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
}

int sign_of(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Saturates v to -limit..limit before narrowing it.
int32_t clamp32(int64_t v, int64_t limit) {
    if (v > limit) return static_cast<int32_t>(limit);
    if (v < -limit) return static_cast<int32_t>(-limit);
    return static_cast<int32_t>(v);
}

// A decimal number at the start of a token, as atoi reads it, without overflow.
int64_t read_decimal(std::string_view token) {
    // Reads an optional sign, then leading digits, and stops at the first non-digit: "12ab" gives
    // 12, while "" and "-" give 0. Once the value reaches 10^11 further digits are skipped, so the
    // magnitude stays below 10^12 and the callers' multiplications by 3600 cannot overflow
    // int64_t.
    size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        if (value < 100000000000LL) value = value * 10 + (token[i] - '0');
    }
    return negative ? -value : value;
}

// Splits at most the first max_chars characters of text at " :,." into at
// most max_tokens tokens; returns their number.
int split_time_text(const char* text, size_t max_chars, std::string_view* tokens, int max_tokens) {
    // Reads at most max_chars bytes, so text need not be terminated within them. A run of
    // separators counts as one, and the tokens are views into text: "10:05:30 3 JAN 2020" gives
    // 10, 05, 30, 3, JAN and 2020.
    const std::string_view all(text, strnlen(text, max_chars));
    int count = 0;
    size_t pos = 0;
    while (count < max_tokens) {
        pos = all.find_first_not_of(" :,.", pos);
        if (pos == std::string_view::npos) break;
        size_t end = all.find_first_of(" :,.", pos);
        if (end == std::string_view::npos) end = all.size();
        tokens[count++] = all.substr(pos, end - pos);
        pos = end;
    }
    return count;
}

}  // namespace

// Inverts days_from_civil using the same March-based year. Example z 0: z becomes 719468, era 4,
// doe 135080, yoe 369, doy 306, mp 10, so day 1, month 1 and year 369 + 1600 + 1 = 1970.
void civil_from_days(int64_t z, int64_t* year, int* month, int* day) {
    z += 719468;
    // Floors the era for days before 0000-03-01 so that doe stays within 0..146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = yoe + era * 400 + (*month <= 2 ? 1 : 0);
}

// ---- Clock source ----------------------------------------------------------

void set_clock_reader(clock_reader reader) {
    g_clock_reader = reader != nullptr ? reader : read_clock_gettimeofday;
}

// ---- Current time ----------------------------------------------------------

void ymds_now_full(ymds_time_full* full, int utc) {
    // A single clock read feeds every field, so the seconds, the microseconds and the broken-down
    // date all describe the same instant.
    struct timeval now {};
    read_clock(&now);
    memset(full, 0, sizeof *full);
    full->seconds = static_cast<int32_t>(now.tv_sec);
    full->microseconds = static_cast<int32_t>(now.tv_usec);

    // Re-reads TZ before the breakdown so that timezone, tzname and the zone name match the
    // current setting.
    tzset();
    const time_t seconds = now.tv_sec;
    struct tm tm {};
    localtime_r(&seconds, &tm);
    uint16_t flags = 0;
    const bool dst = tm.tm_isdst > 0;
    // Prefers the zone name the breakdown reports; otherwise falls back to tzname's standard or
    // daylight entry.
    const char* name = tm.tm_zone != nullptr ? tm.tm_zone : tzname[dst ? 1 : 0];
    // %.7s cuts the name to seven characters so it always fits zone with its terminator.
    snprintf(full->zone, sizeof full->zone, "%.7s", name != nullptr ? name : "");
    if (dst) flags |= YMDS_LOCAL_DST;
    // timezone holds the standard offset in seconds west of UTC; dividing by 60 gives minutes, so
    // 18000 becomes 300.
    full->zone_offset = static_cast<int16_t>(timezone / 60);

    // The UTC breakdown replaces tm, but zone, zone_offset and YMDS_LOCAL_DST still describe the
    // local zone.
    if (utc != 0) {
        gmtime_r(&seconds, &tm);
        full->offset = 0;
        snprintf(full->time_zone, sizeof full->time_zone, "UTC");
        flags |= YMDS_UTC;
    } else {
        full->offset = full->zone_offset;
        memcpy(full->time_zone, full->zone, sizeof full->zone);
        if (dst) flags |= YMDS_DST;
    }

    store_date(&full->time, tm);
    full->time.imills = static_cast<uint16_t>(flags | ((now.tv_usec / 1000) & YMDS_MILLIS_MASK));
    full->day_of_year = static_cast<int16_t>(tm.tm_yday);
    const int y = tm.tm_year;
    // tm_year counts from 1900, and the terms add up the leap days since then. For 1 January 1970,
    // y 70 gives 0 + 25550 + 0 + 17 − 0 − 25550 = 17.
    full->day_number = (y + 299) / 400 + 365 * y + tm.tm_yday + (y - 1) / 4 - (y - 1) / 100 - 25550;
}

void ymds_now(ymds_time* time, int utc) {
    ymds_time_full full;
    ymds_now_full(&full, utc);
    *time = full.time;
}

// C division truncates toward zero, so a negative remainder borrows from the seconds: -1500 ms
// adds -1 s and leaves -500, which then becomes 500 ms with one more second taken off, -2 s + 500
// ms in all.
void ymds_from_time(ymds_time* time, time_t seconds, int milliseconds, int utc) {
    seconds += milliseconds / 1000;
    milliseconds %= 1000;
    if (milliseconds < 0) {
        milliseconds += 1000;
        seconds -= 1;
    }
    struct tm tm {};
    uint16_t flags = 0;
    if (utc != 0) {
        gmtime_r(&seconds, &tm);
        flags = YMDS_UTC;
    } else {
        localtime_r(&seconds, &tm);
        // A local stamp in daylight time gets both daylight flags; a UTC stamp gets neither.
        if (tm.tm_isdst > 0) flags = YMDS_DST | YMDS_LOCAL_DST;
    }
    store_date(time, tm);
    time->imills = static_cast<uint16_t>(flags | milliseconds);
}

// The count wraps at 2^32, and the step is a signed difference of wrapped values, so the wrap
// itself reads as a small forward step. On a hold g_ms_last is not updated, so the clock stays
// still until real time passes it: with last 5000 and a reading of 4990, 5000 is returned. A step
// back of a minute or more is taken as the new value.
uint32_t ms_clock(struct timeval* reading) {
    struct timeval now {};
    read_clock(&now);
    if (reading != nullptr) *reading = now;
    const uint32_t value = static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                                 static_cast<uint64_t>(now.tv_usec / 1000));
    if (!g_ms_first) {
        const int32_t step = static_cast<int32_t>(value - g_ms_last);
        if (step >= -59999 && step <= -1) return g_ms_last;  // small step back: hold
    }
    g_ms_first = false;
    g_ms_last = value;
    return value;
}

uint32_t ms_clock_get(uint32_t* out) {
    const uint32_t value = ms_clock(nullptr);
    if (out != nullptr) *out = value;
    return value;
}

// Counts the same window that ms_clock holds as no elapsed time.
int32_t ms_elapsed(int32_t difference) {
    return (difference >= -59999 && difference <= -1) ? 0 : difference;
}

void set_clock_setter(clock_setter setter) {
    g_clock_setter = setter != nullptr ? setter : set_clock_settimeofday;
}

// Only the value 1 selects UTC; every other value, including other non-zero ones, takes the stamp
// as local standard time.
status_code SetTimeYmds(const ymds_time* time, int time_is_utc) {
    ymds_time local = *time;
    if (time_is_utc == 1) {
        // The move is zone-free only for a stamp flagged UTC; an unflagged
        // one would cross midnight through the host's daylight rules.
        tzset();
        local.imills = static_cast<uint16_t>(local.imills | YMDS_UTC);
        // timezone is in seconds west, so subtracting it turns UTC into local standard time: with
        // 18000, 12:00 UTC becomes 07:00.
        ymds_add_seconds(static_cast<int32_t>(-timezone), &local);
    }
    struct tm tm {};
    tm.tm_year = local.iyear - 1900;
    tm.tm_mon = local.imon - 1;
    tm.tm_mday = local.iday;
    tm.tm_hour = static_cast<int>(local.isec / 3600);
    tm.tm_min = static_cast<int>(local.isec / 60 % 60);
    tm.tm_sec = static_cast<int>(local.isec % 60);
    // tm_isdst 0 makes mktime read the fields as standard time, whatever the date.
    tm.tm_isdst = 0;
    struct timeval value {};
    value.tv_sec = mktime(&tm);
    // Only the milliseconds are kept, as whole thousands of microseconds.
    value.tv_usec = static_cast<suseconds_t>((local.imills & YMDS_MILLIS_MASK) % 1000) * 1000;

    if (g_clock_setter(&value) == 0) return STATUS_OK;
    // The lambda captures nothing, so it can be passed as a plain function; it reads
    // g_clock_setter when it runs and so uses whichever setter is current.
    auto call = [](const void* context) { return g_clock_setter(static_cast<const struct timeval*>(context)); };
    status_code back = STATUS_OK;
    // The errno of the refused attempt is passed on; a non-zero result becomes the errno status
    // named after this function, and otherwise the status left in back is returned.
    const int error = call_as_root(errno, call, &value, &back);
    if (error != 0) return status_from_errno_text(error, 1, "SetTimeYmds()");
    return back;
}

// ---- Arithmetic and comparison ---------------------------------------------

void ymds_add_seconds(int32_t seconds, ymds_time* time) {
    // The addition is unsigned, so a result below zero wraps to a huge value and fails the test:
    // isec 100 plus -200 takes the full path below.
    const uint32_t in_day = time->isec + static_cast<uint32_t>(seconds);
    if (in_day <= 86399) {  // the common case: the result stays in the day
        time->isec = in_day;
        return;
    }
    if ((time->imills & YMDS_UTC) != 0) {
        const int64_t total = utc_seconds(time) + seconds;
        // Division truncates toward zero, so a negative remainder moves into the previous day: a
        // total of -1 gives day -1 with 86399 seconds, 1969-12-31 23:59:59.
        int64_t days = total / SECONDS_PER_DAY;
        int64_t rest = total % SECONDS_PER_DAY;
        if (rest < 0) {
            rest += SECONDS_PER_DAY;
            days -= 1;
        }
        int64_t year = 0;
        int month = 0, day = 0;
        civil_from_days(days, &year, &month, &day);
        time->iyear = static_cast<uint16_t>(year);
        time->imon = static_cast<uint16_t>(month);
        time->iday = static_cast<uint16_t>(day);
        time->isec = static_cast<uint32_t>(rest);
        return;
    }
    // A local stamp goes through mktime and back through localtime_r, so a move across a daylight
    // change follows the zone's rules. If localtime_r fails, the stamp is left unchanged.
    const time_t moved = local_seconds(time) + seconds;
    struct tm tm {};
    if (localtime_r(&moved, &tm) != nullptr) store_date(time, tm);
}

void ymds_add_ms(int32_t milliseconds, ymds_time* time) {
    int32_t seconds = milliseconds / 1000;
    // Splits the amount into whole seconds and a millisecond part, then carries one second either
    // way. 900 ms plus 250 gives 1150, which becomes 150 ms and one second; 100 ms plus -1250
    // gives -1 s and -150, which becomes 850 ms and -2 s.
    int32_t ms = (time->imills & YMDS_MILLIS_MASK) + milliseconds % 1000;
    if (ms < 0) {
        ms += 1000;
        seconds -= 1;
    } else if (ms >= 1000) {
        ms -= 1000;
        seconds += 1;
    }
    time->imills = static_cast<uint16_t>((time->imills & ~YMDS_MILLIS_MASK) | ms);
    ymds_add_seconds(seconds, time);
}

// Compares the raw fields in order, with no normalisation and no zone conversion, so a UTC stamp
// and a local stamp for the same instant can differ.
int ymds_compare(const ymds_time* a, const ymds_time* b) {
    if (a->iyear != b->iyear) return a->iyear < b->iyear ? -1 : 1;
    if (a->imon != b->imon) return a->imon < b->imon ? -1 : 1;
    if (a->iday != b->iday) return a->iday < b->iday ? -1 : 1;
    if (a->isec != b->isec) return a->isec < b->isec ? -1 : 1;
    return 0;
}

int ymds_compare_ms(const ymds_time* a, const ymds_time* b) {
    const int c = ymds_compare(a, b);
    if (c != 0) return c;
    const int ma = a->imills & YMDS_MILLIS_MASK;
    const int mb = b->imills & YMDS_MILLIS_MASK;
    return sign_of(ma - mb);
}

// Splitting isec into days, hours, minutes and seconds lets seconds past one day carry into the
// day count. The day is added to day 1 of the folded month, so iday 0 means the last day of the
// month before. 1970-01-02 with isec 10 gives 0 + 2 − 1 = 1 day, which is 86410.
int64_t ymds_to_epoch(const ymds_time* time) {
    int days = 0, hours = 0, minutes = 0, seconds = 0;
    seconds_to_dhms(static_cast<int32_t>(time->isec), &days, &hours, &minutes, &seconds);
    const int64_t month0 = static_cast<int64_t>(time->imon) - 1;
    const int64_t year = static_cast<int64_t>(time->iyear) + floor_div(month0, 12);
    const int64_t month = month0 - (year - time->iyear) * 12 + 1;
    const int64_t day_number = days_from_civil(year, month, 1) + static_cast<int64_t>(time->iday) - 1 + days;
    return day_number * SECONDS_PER_DAY + hours * 3600 + minutes * 60 + seconds;
}

int32_t ymds_diff_seconds(const ymds_time* a, const ymds_time* b) {
    // On the same date the raw difference is returned, clamped only to int32_t and not to
    // DIFF_SECONDS_LIMIT.
    if (a->iyear == b->iyear && a->imon == b->imon && a->iday == b->iday) {
        return clamp32(static_cast<int64_t>(a->isec) - b->isec, INT32_MAX);
    }
    const int years = a->iyear - b->iyear;
    if (years >= 3) return DIFF_SECONDS_LIMIT;
    if (years <= -3) return -DIFF_SECONDS_LIMIT;
    int64_t diff = 0;
    // Civil arithmetic needs both stamps flagged UTC; if either is local, both are read as local
    // through mktime.
    if ((a->imills & YMDS_UTC) != 0 && (b->imills & YMDS_UTC) != 0) {
        diff = utc_seconds(a) - utc_seconds(b);
    } else {
        diff = static_cast<int64_t>(local_seconds(a)) - static_cast<int64_t>(local_seconds(b));
    }
    return clamp32(diff, DIFF_SECONDS_LIMIT);
}

int32_t ymds_diff_ms(const ymds_time* a, const ymds_time* b) {
    int64_t s = ymds_diff_seconds(a, b);
    // Borrows a second so that the seconds and milliseconds share a sign: a at 10.200 against b at
    // 8.700 gives s 2 and m -500, then 1 and 500, which is 1500.
    int64_t m = static_cast<int64_t>(a->imills & YMDS_MILLIS_MASK) - (b->imills & YMDS_MILLIS_MASK);
    if (m < 0 && s > 0) {
        s -= 1;
        m += 1000;
    } else if (s < 0 && m > 0) {
        s += 1;
        m -= 1000;
    }
    if (s > 1814399) return DIFF_MS_LIMIT;
    if (s < -1814399) return -DIFF_MS_LIMIT;
    return static_cast<int32_t>(s * 1000 + m);
}

void ymds_local_to_utc(ymds_time* out, const ymds_time* in, int offset_minutes_west) {
    *out = *in;
    // A stamp already flagged UTC is copied unchanged.
    if ((in->imills & YMDS_UTC) != 0) return;
    int32_t seconds = offset_minutes_west * 60;
    // Daylight time is one hour east of standard time, so one hour less is added: at 300 minutes
    // west, 07:00 gives 12:00 UTC, or 11:00 when YMDS_DST is set.
    if ((out->imills & YMDS_DST) != 0) seconds -= 3600;
    // Flag the stamp UTC before moving it, so that the move is zone-free.
    out->imills = static_cast<uint16_t>((out->imills & ~YMDS_DST) | YMDS_UTC);
    ymds_add_seconds(seconds, out);
}

// Each part is first narrowed to int16_t, so values outside -32768..32767 wrap before the products
// are summed.
int32_t hms_to_seconds(int hours, int minutes, int seconds) {
    return static_cast<int16_t>(hours) * 3600 + static_cast<int16_t>(minutes) * 60 +
           static_cast<int16_t>(seconds);
}

// Truncating division gives negative parts for a negative count, and the hours are taken modulo
// 24. 90061 gives 1 day, 1 h, 1 min and 1 s.
void seconds_to_dhms(int32_t seconds, int* days, int* hours, int* minutes, int* secs) {
    *days = seconds / 86400;
    *hours = seconds / 3600 % 24;
    *minutes = seconds / 60 % 60;
    *secs = seconds % 60;
}

// 0..49 map to 2000..2049 and 50..100 map to 1950..2000; any other value gives 0.
int expand_two_digit_year(int year) {
    if (year >= 0 && year <= 49) return 2000 + year;
    if (year >= 50 && year <= 100) return 1900 + year;
    return 0;
}

void ymds_to_wide(ymds_time_wide* out, const ymds_time* in) {
    out->year = in->iyear;
    out->month = in->imon;
    out->day = in->iday;
    out->seconds = static_cast<int32_t>(in->isec);
    // Flag bits 10-15 of imills move to bits 20-25, above the microseconds.
    const int32_t flags = (in->imills >> 10) & 0x3F;
    out->microseconds = (in->imills & YMDS_MILLIS_MASK) * 1000 | flags << 20;
}

void wide_to_ymds(ymds_time* out, const ymds_time_wide* in) {
    out->iyear = static_cast<uint16_t>(in->year);
    out->imon = static_cast<uint16_t>(in->month);
    out->iday = static_cast<uint16_t>(in->day);
    out->isec = static_cast<uint32_t>(in->seconds);
    // The sub-millisecond part of the microseconds is dropped.
    const int32_t ms = (in->microseconds & 0xFFFFF) / 1000;
    const int32_t flags = (in->microseconds >> 20) & 0x3F;
    out->imills = static_cast<uint16_t>((ms & YMDS_MILLIS_MASK) | flags << 10);
}

// Microseconds are compared too, but the flag bits above bit 19 are ignored.
int wide_compare(const ymds_time_wide* a, const ymds_time_wide* b) {
    if (a->year != b->year) return a->year < b->year ? -1 : 1;
    if (a->month != b->month) return a->month < b->month ? -1 : 1;
    if (a->day != b->day) return a->day < b->day ? -1 : 1;
    if (a->seconds != b->seconds) return a->seconds < b->seconds ? -1 : 1;
    return sign_of(static_cast<int64_t>(a->microseconds & 0xFFFFF) - (b->microseconds & 0xFFFFF));
}

// ---- Text ------------------------------------------------------------------

char* format_time_of_day(int32_t seconds, char* text) {
    // The range runs up to 359999 so the hours stay two digits; 90000 still prints as "25:00:00".
    if (seconds < 0 || seconds >= 360000) {
        snprintf(text, TIME_OF_DAY_TEXT_SIZE, "**:**:**");
    } else {
        snprintf(text, TIME_OF_DAY_TEXT_SIZE, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                 seconds % 60);
    }
    return text;
}

char* format_time_hm(int32_t seconds, char* text) {
    if (seconds < 0 || seconds >= 360000) {
        snprintf(text, TIME_HM_TEXT_SIZE, "**:**");
    } else {
        snprintf(text, TIME_HM_TEXT_SIZE, "%02d:%02d", seconds / 3600, seconds / 60 % 60);
    }
    return text;
}

char* format_date(int year, int month, int day, char* text) {
    // Day and year come from files as 16-bit values; those that do not fit
    // their places print as stars so the text keeps its 11 characters.
    char day_text[3] = "**";
    char year_text[5] = "****";
    if (day >= 0 && day <= 99) snprintf(day_text, sizeof day_text, "%2d", day);
    if (year >= 0 && year <= 9999) snprintf(year_text, sizeof year_text, "%04d", year);
    // The day is padded with a blank: 2024, 2, 5 gives " 5 FEB 2024".
    snprintf(text, DATE_TEXT_SIZE, "%s %s %s", day_text, month_abbreviation(month), year_text);
    return text;
}

const char* month_abbreviation(int month) {
    static const char* const names[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    return (month >= 1 && month <= 12) ? names[month - 1] : "xxx";
}

// Only the first three characters count, in any case, so "january" gives 1; a text shorter than
// three characters or an unknown name gives 0.
int parse_month_name(const char* text) {
    char upper[4] = {};
    for (int i = 0; i < 3; ++i) {
        if (text[i] == '\0') return 0;
        upper[i] = static_cast<char>(toupper(static_cast<unsigned char>(text[i])));
    }
    for (int month = 1; month <= 12; ++month) {
        if (memcmp(upper, month_abbreviation(month), 3) == 0) return month;
    }
    return 0;
}

namespace {

// Values from 360000 up become 360000, which formats as stars; this also keeps large unsigned
// values from turning negative in the cast.
int32_t seconds_for_text(uint32_t isec) {
    return isec >= 360000 ? 360000 : static_cast<int32_t>(isec);
}

char* join_time_and_date(const char* time_text, int year, int month, int day, char* text, size_t size) {
    char date[DATE_TEXT_SIZE];
    format_date(year, month, day, date);
    snprintf(text, size, "%s %s", time_text, date);
    return text;
}

}  // namespace

char* ymds_to_text(const ymds_time* time, char* text) {
    char tod[TIME_OF_DAY_TEXT_SIZE];
    format_time_of_day(seconds_for_text(time->isec), tod);
    return join_time_and_date(tod, time->iyear, time->imon, time->iday, text, YMDS_TEXT_SIZE);
}

char* ymds_to_text_hm(const ymds_time* time, char* text) {
    char hm[TIME_HM_TEXT_SIZE];
    format_time_hm(seconds_for_text(time->isec), hm);
    return join_time_and_date(hm, time->iyear, time->imon, time->iday, text, YMDS_HM_TEXT_SIZE);
}

char* wide_to_text(const ymds_time_wide* time, char* text) {
    char tod[TIME_OF_DAY_TEXT_SIZE];
    format_time_of_day(time->seconds, tod);
    return join_time_and_date(tod, time->year, time->month, time->day, text, YMDS_TEXT_SIZE);
}

char* wide_to_text_hm(const ymds_time_wide* time, char* text) {
    char hm[TIME_HM_TEXT_SIZE];
    format_time_hm(time->seconds, hm);
    return join_time_and_date(hm, time->year, time->month, time->day, text, YMDS_HM_TEXT_SIZE);
}

// Reads at most 15 characters and up to three numbers, and a missing number counts as 0, so "7:30"
// gives 27000 and "12" gives 43200. No range check is made.
int32_t parse_time_of_day(const char* text) {
    std::string_view tokens[3];
    const int count = split_time_text(text, 15, tokens, 3);
    int64_t parts[3] = {0, 0, 0};
    for (int i = 0; i < count; ++i) parts[i] = read_decimal(tokens[i]);
    return static_cast<int32_t>(parts[0] * 3600 + parts[1] * 60 + parts[2]);
}

void parse_time_date(const char* text, ymds_time* time) {
    std::string_view tokens[11];
    const int count = split_time_text(text, 30, tokens, 11);
    // With fewer than six tokens the date and seconds are zeroed and imills is left alone; only
    // the first six of up to eleven tokens are used.
    if (count < 6) {
        time->isec = 0;
        time->iday = 0;
        time->imon = 0;
        time->iyear = 0;
        return;
    }
    // "10:05:30 3 JAN 2020", the form ymds_to_text writes, gives isec 36330, day 3, month 1 and
    // year 2020.
    const int64_t seconds =
        read_decimal(tokens[0]) * 3600 + read_decimal(tokens[1]) * 60 + read_decimal(tokens[2]);
    time->isec = static_cast<uint32_t>(seconds);
    time->iday = static_cast<uint16_t>(read_decimal(tokens[3]));
    // Copies at most three characters into a zero-filled buffer, so a shorter month token makes
    // parse_month_name return 0.
    char month[4] = {};
    tokens[4].copy(month, 3);
    time->imon = static_cast<uint16_t>(parse_month_name(month));
    time->iyear = static_cast<uint16_t>(read_decimal(tokens[5]));
}

char* time_zone_label(char* label, const char* zone_name, int offset_minutes_west, uint16_t flags) {
    if ((flags & YMDS_UTC) != 0) {
        snprintf(label, ZONE_LABEL_SIZE, "UTC");
        return label;
    }
    size_t n = 0;
    if (zone_name != nullptr) {
        // Copies leading graphic characters, at most seven, and stops at the first blank or
        // control character.
        while (n < ZONE_LABEL_SIZE - 1 && zone_name[n] != '\0' &&
               isgraph(static_cast<unsigned char>(zone_name[n]))) {
            label[n] = zone_name[n];
            ++n;
        }
    }
    label[n] = '\0';
    if (n > 0) return label;
    const int hours_east = offset_minutes_west / -60;
    if (hours_east >= -17 && hours_east <= 17) {
        snprintf(label, ZONE_LABEL_SIZE, "%+03d", hours_east);
    } else {
        snprintf(label, ZONE_LABEL_SIZE, "???");
    }
    return label;
}
