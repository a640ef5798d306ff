// rainbowimport's log: every line carries the local time and zone in front
// and goes to standard error and/or the log file as the LOG keyword says.
#pragma once

#include <cstdint>

#include "base/status.h"
#include "rainbow_conf.h"

// "<hh:mm:ss dd MON yyyy> <zone>:" and the text to the destinations of the
// configuration; without one, to standard error.
void LogMessage(const rainbow_config* conf, const char* text);

// LogMessage of a printf text in the "C" locale.
void LogFormat(const rainbow_config* conf, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Routes the status reporter's lines to LogMessage.
void InstallLogWriters();
