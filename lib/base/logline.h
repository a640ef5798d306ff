// The log writer that puts the local date and time, to the millisecond, in
// front of every line.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "base/frontend.h"

// Writes "dd MON yyyy hh:mm:ss.mmm:" and the text (no newline added) to the
// destinations that the target's switches choose, like log_line: standard
// error when to_terminal is set, the log file, flushed, when to_file is set.
// Without a target the line goes to standard error.  The clock is read once,
// so both destinations carry the same time.
void log_line_timestamped(const log_target* target, const char* text);

// log_line_timestamped of a printf text (at most 511 characters) formatted
// as the "C" locale formats it.
void log_printf_timestamped(const log_target* target, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The same with "hh:mm:ss dd MON yyyy ZONE:" in front: the local time to the
// second and the name of the local zone, for programs whose log readers
// compare local times.  Nothing is written when the target selects no
// destination.
void log_line_local_zone(const log_target* target, const char* text);
void log_vprintf_local_zone(const log_target* target, const char* format, va_list args);
void log_printf_local_zone(const log_target* target, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A printf text (at most 511 characters) formatted as the "C" locale formats
// it, handed to writer (log_line for a line without a prefix).
void log_vprintf_with(log_writer writer, const log_target* target, const char* format, va_list args);

// A log line from a signal handler, where stdio, the clock's and zone's
// routines and the catalogues may not be used: what the line needs is taken
// beforehand, and the line goes out with write(2).
//
// Takes the current log writer's destinations (standard error, the log
// file's descriptor), its prefix form (none for log_line, the millisecond
// time stamp of log_line_timestamped, the zone form of log_line_local_zone)
// and the local zone's offset and name now.  init_signals calls it; with
// to_standard_error (no message callback registered) the line goes to
// standard error alone, bare, as the reporter writes it then.
void prepare_signal_log_line(bool to_standard_error = false);
// Writes the prefix, formatted from clock_gettime and the prepared zone, and
// the text to the prepared destinations.  Async-signal-safe.
void write_signal_log_line(const char* text, std::size_t length);
