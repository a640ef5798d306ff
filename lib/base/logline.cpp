#include "base/logline.h"

#include <cstdarg>
#include <cstdio>

#include "base/text.h"
#include "base/ymds.h"

void log_line_timestamped(const log_target* target, const char* text) {
    ymds_time now;
    ymds_now(&now, 0);
    char date[DATE_TEXT_SIZE];
    char time_of_day[TIME_OF_DAY_TEXT_SIZE];
    format_date(now.iyear, now.imon, now.iday, date);
    format_time_of_day(static_cast<int32_t>(now.isec), time_of_day);
    char prefix[DATE_TEXT_SIZE + TIME_OF_DAY_TEXT_SIZE + 8];
    snprintf(prefix, sizeof prefix, "%s %s.%03d:", date, time_of_day, now.imills & YMDS_MILLIS_MASK);

    if (target == nullptr || target->to_terminal != 0) fprintf(stderr, "%s%s", prefix, text);
    if (target != nullptr && target->to_file != 0 && target->file != nullptr) {
        fprintf(target->file, "%s%s", prefix, text);
        fflush(target->file);
    }
}

void log_printf_timestamped(const log_target* target, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    c_vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log_line_timestamped(target, text);
}
