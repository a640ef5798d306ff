/*
 * Formats log lines with a time prefix and sends them to standard error and to a target's log
 * file. The timestamped and local-zone writers read the clock once and share write_prefixed for
 * delivery, and the printf forms format into a 512-byte buffer before handing the text to a
 * writer. For signal handlers, prepare_signal_log_line must run first: it copies the current
 * writer's destinations, prefix form and the zone's offset and name into file-static state.
 * write_signal_log_line then reads that state, builds the line by hand in a stack buffer and sends
 * it with write(2).
 */
#include "base/logline.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "base/text.h"
#include "base/ymds.h"

namespace {

// A null target means standard error only. The file is flushed after each line, so the line is in
// the file before the call returns.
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
    // Returning early skips the clock read and zone lookup when the line would go nowhere. A null
    // target still writes to standard error.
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
    // Text longer than 511 characters is cut to fit the buffer.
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

// ---- Lines from a signal handler -----------------------------------------------

namespace {

enum class signal_prefix { none, millis, zone };

// The defaults are terminal output, no file and no prefix. If prepare_signal_log_line never ran, a
// handler's line goes bare to standard error.
struct signal_log_state {
    bool to_terminal = true;
    int file_fd = -1;
    signal_prefix prefix = signal_prefix::none;
    long zone_offset = 0;  // seconds east of UTC
    char zone[ZONE_LABEL_SIZE] = "";
};

signal_log_state signal_log;

// Appends text to the line; n is the room used so far.
void put(char* line, std::size_t size, std::size_t* n, const char* text, std::size_t length) {
    // Copying stops one byte short of size, and the line is never NUL-terminated because the
    // writers use n. Example: size 4, n 2 and length 5 copies one byte, leaving n at 3.
    while (length > 0 && *n + 1 < size) {
        line[(*n)++] = *text++;
        --length;
    }
}

void put_text(char* line, std::size_t size, std::size_t* n, const char* text) {
    put(line, size, n, text, std::strlen(text));
}

// A number with at least width digits, zero- or blank-filled.
void put_number(char* line, std::size_t size, std::size_t* n, int64_t value, int width, char fill) {
    char digits[24];
    int count = 0;
    // A negative value prints as 0. Twenty digits hold the largest uint64_t. Example: 7 with width
    // 2 and fill ' ' gives " 7".
    uint64_t v = value < 0 ? 0 : static_cast<uint64_t>(value);
    do {
        digits[count++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && count < 20);
    while (count < width) digits[count++] = fill;
    while (count > 0) put(line, size, n, &digits[--count], 1);
}

// "dd MON yyyy", as format_date writes it.
void put_date(char* line, std::size_t size, std::size_t* n, int64_t year, int month, int day) {
    put_number(line, size, n, day, 2, ' ');
    put_text(line, size, n, " ");
    put_text(line, size, n, month_abbreviation(month));
    put_text(line, size, n, " ");
    put_number(line, size, n, year, 4, '0');
}

void put_time_of_day(char* line, std::size_t size, std::size_t* n, long seconds) {
    // seconds is in [0, 86400), so the hour has at most two digits.
    put_number(line, size, n, seconds / 3600, 2, '0');
    put_text(line, size, n, ":");
    put_number(line, size, n, seconds / 60 % 60, 2, '0');
    put_text(line, size, n, ":");
    put_number(line, size, n, seconds % 60, 2, '0');
}

void write_all(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, bytes, length);
        // An error, including EINTR, or a zero-byte write drops the rest of the line.
        if (written <= 0) return;  // nothing more can be done from here
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

}  // namespace

void prepare_signal_log_line(bool to_standard_error) {
    const log_writer writer = to_standard_error ? log_line : current_log_writer();
    const log_target* target = to_standard_error ? nullptr : current_log_target();
    // The state is reset so that a file descriptor or prefix from an earlier call does not
    // survive.
    signal_log = signal_log_state{};
    // The prefix form is chosen by comparing function pointers, so any other writer gives bare
    // lines.
    signal_log.prefix = writer == log_line_timestamped  ? signal_prefix::millis
                        : writer == log_line_local_zone ? signal_prefix::zone
                                                        : signal_prefix::none;
    if (target != nullptr) {
        signal_log.to_terminal = target->to_terminal != 0;
        if (target->to_file != 0 && target->file != nullptr) signal_log.file_fd = fileno(target->file);
    }
    // tzset and localtime_r may not be called in a handler, so they run here. The offset taken now
    // is used for every later signal line.
    tzset();
    const time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local) != nullptr) {
        signal_log.zone_offset = local.tm_gmtoff;
        // At most 7 characters of the zone name are kept.
        std::snprintf(signal_log.zone, sizeof signal_log.zone, "%.7s", local.tm_zone != nullptr ? local.tm_zone : "");
    }
}

void write_signal_log_line(const char* text, std::size_t length) {
    if (!signal_log.to_terminal && signal_log.file_fd < 0) return;
    char line[96 + LOG_MESSAGE_LIMIT];
    std::size_t n = 0;
    if (signal_log.prefix != signal_prefix::none) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const long local = static_cast<long>(now.tv_sec) + signal_log.zone_offset;
        // Subtracting 86399 first makes the division round down for times before the epoch.
        // Example: local -1 gives days -1 and seconds 86399.
        const long days = (local >= 0 ? local : local - 86399) / 86400;
        const long seconds = local - days * 86400;
        int64_t year = 0;
        int month = 0;
        int day = 0;
        civil_from_days(days, &year, &month, &day);
        if (signal_log.prefix == signal_prefix::millis) {
            put_date(line, sizeof line, &n, year, month, day);
            put_text(line, sizeof line, &n, " ");
            put_time_of_day(line, sizeof line, &n, seconds);
            put_text(line, sizeof line, &n, ".");
            // Nanoseconds divided by 1000000 give milliseconds in 0–999, padded to three digits.
            put_number(line, sizeof line, &n, now.tv_nsec / 1000000, 3, '0');
        } else {
            put_time_of_day(line, sizeof line, &n, seconds);
            put_text(line, sizeof line, &n, " ");
            put_date(line, sizeof line, &n, year, month, day);
            put_text(line, sizeof line, &n, " ");
            put_text(line, sizeof line, &n, signal_log.zone);
        }
        put_text(line, sizeof line, &n, ":");
    }
    put(line, sizeof line, &n, text, length);
    // Both destinations receive the same bytes, with the same time.
    if (signal_log.to_terminal) write_all(STDERR_FILENO, line, n);
    if (signal_log.file_fd >= 0) write_all(signal_log.file_fd, line, n);
}
