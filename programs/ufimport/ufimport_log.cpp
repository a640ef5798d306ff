#include "ufimport_log.h"

#include <cstdarg>
#include <cstdio>

#include "base/frontend.h"
#include "base/text.h"
#include "base/ymds.h"
#include "ufimport_conf.h"

namespace {

void write_to(const char* prefix, const char* text) {
    const log_target& log = uf_conf.log;
    if (log.to_terminal) {
        std::fputs(prefix, stderr);
        std::fputs(text, stderr);
    }
    if (log.to_file && log.file != nullptr) {
        std::fputs(prefix, log.file);
        std::fputs(text, log.file);
        std::fflush(log.file);
    }
}

void write_log_line(const log_target*, const char* text) { LogMessage(text); }

}  // namespace

void LogMessage(const char* text) {
    const log_target& log = uf_conf.log;
    if (!log.to_terminal && !log.to_file) return;
    ymds_time_full now{};
    ymds_now_full(&now, 0);
    char when[YMDS_TEXT_SIZE];
    ymds_to_text(&now.time, when);
    char prefix[YMDS_TEXT_SIZE + sizeof now.zone + 4];
    std::snprintf(prefix, sizeof prefix, "%s %s:", when, now.zone);
    write_to(prefix, text);
}

void LogFormat(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    c_vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LogMessage(text);
}

int32_t LogLibraryMessage(status_code code, int32_t count_word, const status_arg args[4]) {
    return log_status_callback(code, count_word, args);
}

void InstallLogWriters() {
    set_log_writer(write_log_line, &uf_conf.log);
}
