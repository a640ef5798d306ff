#include "base/logline.h"

#include <cstdarg>
#include <cstdio>

#include "base/text.h"
#include "base/ymds.h"

namespace {

void write_prefixed(const log_target* target, const char* prefix, const char* text) {
    if (target == nullptr || target->to_terminal != 0) fprintf(stderr, "%s%s", prefix, text);
    if (target != nullptr && target->to_file != 0 && target->file != nullptr) {
        fprintf(target->file, "%s%s", prefix, text);
        fflush(target->file);
    }
}

}  // namespace

void log_line_timestamped(const log_target* target, const char* text) {
    ymds_time now;
    ymds_now(&now, 0);
    char date[DATE_TEXT_SIZE];
    char time_of_day[TIME_OF_DAY_TEXT_SIZE];
    format_date(now.iyear, now.imon, now.iday, date);
    format_time_of_day(static_cast<int32_t>(now.isec), time_of_day);
    char prefix[DATE_TEXT_SIZE + TIME_OF_DAY_TEXT_SIZE + 8];
    snprintf(prefix, sizeof prefix, "%s %s.%03d:", date, time_of_day, now.imills & YMDS_MILLIS_MASK);

    write_prefixed(target, prefix, text);
}


void log_line_local_zone(const log_target* target, const char* text) {
    if (target != nullptr && target->to_terminal == 0 && (target->to_file == 0 || target->file == nullptr)) return;
    ymds_time_full now{};
    ymds_now_full(&now, 0);
    char when[YMDS_TEXT_SIZE];
    ymds_to_text(&now.time, when);
    char prefix[YMDS_TEXT_SIZE + sizeof now.zone + 4];
    snprintf(prefix, sizeof prefix, "%s %s:", when, now.zone);
    write_prefixed(target, prefix, text);
}

void log_vprintf_with(log_writer writer, const log_target* target, const char* format, va_list args) {
    char text[512];
    c_vsnprintf(text, sizeof text, format, args);
    writer(target, text);
}

void log_vprintf_local_zone(const log_target* target, const char* format, va_list args) {
    log_vprintf_with(log_line_local_zone, target, format, args);
}

void log_printf_local_zone(const log_target* target, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_vprintf_local_zone(target, format, args);
    va_end(args);
}

void log_printf_timestamped(const log_target* target, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_vprintf_with(log_line_timestamped, target, format, args);
    va_end(args);
}
