/*
 * Turns the texts the dump tool prints into checked values. next_line and first_characters read a
 * dump line by line, and digits_value turns fixed-width digit runs into numbers. Each reader takes
 * the FILE at its current position and writes its outputs only after every check has passed; the
 * projection reader alone writes the AED default and an empty name first. The readers share no
 * state.
 */
#include "hdfsat_dump.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "base/config_file.h"
#include "base/ymds.h"
#include "product/projection.h"

namespace {

// One dump line, at most the line limit; false at the end of the dump.
bool next_line(FILE* dump, char line[HDF_DUMP_LINE_LIMIT + 1]) {
    // fgets keeps the newline and stops after 80 characters, so the callers receive a longer line
    // in pieces, each counted as a line.
    return std::fgets(line, HDF_DUMP_LINE_LIMIT + 1, dump) != nullptr;
}

// The first characters of the next count lines; false when the dump ends first.
bool first_characters(FILE* dump, int count, char* out) {
    char line[HDF_DUMP_LINE_LIMIT + 1];
    for (int i = 0; i < count; ++i) {
        if (!next_line(dump, line)) return false;
        out[i] = line[0];
    }
    // out needs room for count characters and the terminator.
    out[count] = '\0';
    return true;
}

// Exactly count characters must be digits, with no sign or blank; at the widths of 2 and 4 used
// here the largest result is 9999.
bool digits_value(const char* text, int count, int* value) {
    int v = 0;
    for (int i = 0; i < count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

}  // namespace

// Each name is tested as a substring anywhere in the text, in this order, so the first test that
// matches decides.
uint8_t projection_from_name(const char* name) {
    if (std::strstr(name, "nsper")) return PROJ_PERSPECTIVE;
    if (std::strstr(name, "merc")) return PROJ_MERCATOR;
    if (std::strstr(name, "az")) return PROJ_AED;
    if (std::strstr(name, "gnom")) return PROJ_GNOMONIC;
    return PROJ_AED;
}

bool read_projection_dump(FILE* dump, uint8_t* projection, char name[HDF_PROJECTION_NAME_LIMIT + 1]) {
    char line[HDF_DUMP_LINE_LIMIT + 1];
    int length = 0;
    // These defaults are set before anything is read, so a false return leaves an empty name and
    // AED.
    name[0] = '\0';
    *projection = PROJ_AED;
    // The five lines before the name are skipped unread; a dump shorter than that gives false.
    for (int i = 0; i < 5; ++i)
        if (!next_line(dump, line)) return false;
    // The limit is tested before the read, so no line is consumed after the tenth character, and
    // the terminator then lands at index 10.
    while (length < HDF_PROJECTION_NAME_LIMIT && next_line(dump, line)) {
        if (line[0] == '\n' || line[0] == ' ' || line[0] == '\0') break;
        name[length++] = line[0];
    }
    name[length] = '\0';
    if (length == 0) return false;
    *projection = projection_from_name(name);
    return true;
}

bool read_time_dump(FILE* dump, ymds_time* acquisition) {
    // dd_MON_yyyy_hh_mm: one character a line, separators skipped.
    char text[18];
    // The text gets 17 characters and a terminator; the separators at indices 2, 6, 11 and 14 are
    // never checked.
    if (!first_characters(dump, 17, text)) return false;
    int day = 0, year = 0, hour = 0, minute = 0;
    char month_name[4] = {text[3], text[4], text[5], '\0'};
    // The month is parsed before the digits are checked; any result outside 1 to 12 is refused
    // below.
    int month = parse_month_name(month_name);
    if (!digits_value(text, 2, &day) || !digits_value(text + 7, 4, &year) ||
        !digits_value(text + 12, 2, &hour) || !digits_value(text + 15, 2, &minute))
        return false;
    // Digits alone rule out negative values, so hour and minute need only upper bounds.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) return false;
    acquisition->iyear = static_cast<uint16_t>(year);
    acquisition->imon = static_cast<uint16_t>(month);
    acquisition->iday = static_cast<uint16_t>(day);
    acquisition->isec = static_cast<uint32_t>(hms_to_seconds(hour, minute, 0));
    acquisition->imills = YMDS_UTC;
    return true;
}

void acquisition_to_stored(const ymds_time* acquisition, ymds_time* stored, int16_t* zone_minutes_west) {
    ymds_time_full now;
    ymds_now_full(&now, 0);
    // Daylight time comes from the machine's clock at this moment, not from the acquisition's
    // date.
    bool daylight = (now.time.imills & YMDS_LOCAL_DST) != 0;
    // Moved as a UTC stamp so the host's own zone never enters the sum.
    ymds_time moved = *acquisition;
    moved.imills = YMDS_UTC;
    // 10800 s is 3 h and 7200 s is 2 h.
    ymds_add_seconds(daylight ? 10800 : 7200, &moved);
    *stored = moved;
    // The UTC flag is replaced: YMDS_LOCAL_DST in daylight time, otherwise no flag.
    stored->imills = daylight ? YMDS_LOCAL_DST : 0;
    *zone_minutes_west = static_cast<int16_t>(daylight ? -180 : -120);
}

bool read_degrees_dump(FILE* dump, double limit, double* degrees) {
    char line[HDF_DUMP_LINE_LIMIT + 1];
    double value = 0.0;
    // Only the dump's first line is read; anything after it is ignored.
    if (!next_line(dump, line) || !config_parse_real(line, &value)) return false;
    // Both bounds are inclusive, so exactly 90.0 or -180.0 is accepted.
    if (value < -limit || value > limit) return false;
    *degrees = value;
    return true;
}

bool read_resolution_dump(FILE* dump, double* x_resolution, double* y_resolution) {
    char line[HDF_DUMP_LINE_LIMIT + 1];
    double x = 0.0, y = 0.0;
    if (!next_line(dump, line) || !config_parse_real(line, &x)) return false;
    if (!next_line(dump, line) || !config_parse_real(line, &y)) return false;
    // The negated form also refuses a NaN, which compares false, along with zero and negative
    // values.
    if (!(x > 0.0) || !(y > 0.0)) return false;
    *x_resolution = x;
    *y_resolution = y;
    return true;
}

bool read_dimensions_dump(FILE* dump, int32_t* rows, int32_t* columns) {
    char line[HDF_DUMP_LINE_LIMIT + 1];
    long found_rows = 0, found_columns = 0;
    // Lines are scanned until both sizes are nonzero; a second Name=y line before any Name=x
    // overwrites the rows found first.
    while ((found_rows == 0 || found_columns == 0) && next_line(dump, line)) {
        long* target = nullptr;
        if (std::strstr(line, "Name=y")) target = &found_rows;
        else if (std::strstr(line, "Name=x")) target = &found_columns;
        if (!target) continue;
        // The size comes from the line right after the name line; if the dump ends there, that
        // size stays 0 and is refused below.
        if (!next_line(dump, line)) break;
        const char* size = std::strstr(line, "Size =");
        long value = 0;
        // size + 7 skips the six characters of "Size =" and one more; the test on size[6] keeps
        // that pointer inside the line.
        if (!size || size[6] == '\0' || !config_parse_int(size + 7, &value)) return false;
        *target = value;
    }
    // long can be wider than int32_t, so values above INT32_MAX are refused before the narrowing
    // casts; a size of 0, or a dump that lacks either name, also fails here.
    if (found_rows < 1 || found_columns < 1 || found_rows > INT32_MAX || found_columns > INT32_MAX)
        return false;
    *rows = static_cast<int32_t>(found_rows);
    *columns = static_cast<int32_t>(found_columns);
    return true;
}
