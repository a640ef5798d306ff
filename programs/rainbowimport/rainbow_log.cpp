/*
 * Sends text to the log writers that stamp the local zone, passing null settings when no
 * configuration is given, and points the status reporter at the global configuration's log.
 */
#include "rainbow_log.h"

#include <cstdarg>

#include "base/logline.h"

void LogMessage(const rainbow_config* conf, const char* text) {
    log_line_local_zone(conf != nullptr ? &conf->log : nullptr, text);
}

void LogFormat(const rainbow_config* conf, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_vprintf_local_zone(conf != nullptr ? &conf->log : nullptr, format, args);
    va_end(args);
}

void InstallLogWriters() { set_log_writer(log_line_local_zone, &rainbow_conf.log); }
