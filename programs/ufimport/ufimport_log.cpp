/*
 * Thin wrappers that send ufimport's own messages, library status reports and the status
 * reporter's lines through the local-zone log writer set up in uf_conf.log.
 */
#include "ufimport_log.h"

#include <cstdarg>
#include <cstdio>

#include "base/frontend.h"
#include "base/logline.h"
#include "ufimport_conf.h"

void LogMessage(const char* text) { log_line_local_zone(&uf_conf.log, text); }

void LogFormat(const char* format, ...) {
    // args is started and ended around its single use, because the vprintf variant consumes it.
    va_list args;
    va_start(args, format);
    log_vprintf_local_zone(&uf_conf.log, format, args);
    va_end(args);
}

int32_t LogLibraryMessage(status_code code, int32_t count_word, const status_arg args[4]) {
    return log_status_callback(code, count_word, args);
}

void InstallLogWriters() {
    set_log_writer(log_line_local_zone, &uf_conf.log);
}
