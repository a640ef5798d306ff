// ufimport's log: every line carries the local date, time and zone in front
// and goes to standard error and/or the log file as the LOG keyword says.
#pragma once

#include <cstdint>

#include "base/status.h"

// Writes "<hh:mm:ss dd MON yyyy> <zone>:" and the text (no newline added)
// to the destinations that uf_conf.log selects; the log file is flushed.
void LogMessage(const char* text);

// LogMessage of a printf text formatted in the "C" locale, so that numbers
// read the same whatever the user's locale.
void LogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The message callback given to init_signals: the status text, cut to 165
// characters, with "\n", through LogMessage.  Returns 1.
int32_t LogLibraryMessage(status_code code, int32_t count_word, const status_arg args[4]);

// Routes the status reporter's lines to LogMessage.
void InstallLogWriters();
