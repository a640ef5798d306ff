// Helpers of the setup-library tests: a small probe structure with its own
// schema table, in-memory streams and the text attached to a status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/status.h"
#include "setup/schema_rows.h"

namespace setup_test {

struct probe {
    char sVersion[8];
    uint8_t u8;
    int16_t i16;
    float f32;        // a 0-to-1 field
    uint16_t count;   // range 1 to 32
    uint32_t port;    // range 5001 to 65535
    int32_t allowed;  // readable in the restricted mode
    char wide[160];
    char secret[16];  // hidden
};

inline constexpr setup_field PROBE_FIELDS[] = {
    setup_rows::text("sVersion", offsetof(probe, sVersion), 8, "8.08"),
    setup_rows::number("u8", SETUP_UINT8, offsetof(probe, u8), 0, 255, 0),
    setup_rows::number("i16", SETUP_INT16, offsetof(probe, i16), -100, 100, 0),
    setup_rows::number("f32", SETUP_FLOAT32, offsetof(probe, f32), 0, 1, 0.62),
    setup_rows::number("count", SETUP_UINT16, offsetof(probe, count), 1, 32, 10),
    setup_rows::number("port", SETUP_UINT32, offsetof(probe, port), 5001, 65535, 30745),
    setup_rows::number("allowed", SETUP_INT32, offsetof(probe, allowed), -5, 5, 0, SETUP_WALK_ALWAYS, -1, 0,
                       LIM_FLAG_RESTRICTED),
    setup_rows::text("wide", offsetof(probe, wide), 160, ""),
    setup_rows::text("secret", offsetof(probe, secret), 16, "", LIM_FLAG_HIDDEN),
};
inline constexpr setup_structure PROBE_STRUCTURES[] = {setup_rows::structure("probe", sizeof(probe), PROBE_FIELDS)};
inline constexpr setup_schema_table PROBE_TABLE{PROBE_STRUCTURES, 1};

inline status_code probe_schema(const char* name, void* structure, int mode, const char* prefix, void* stream) {
    // Any top-level name walks the probe, so tests can vary the prefix.
    (void)name;
    return setup_walk(&PROBE_TABLE, "probe", structure, mode, prefix, stream);
}
inline status_code probe_process(const char* name, void* structure, int mode, void* stream_or_source) {
    return lim_process(name, structure, mode, stream_or_source, probe_schema);
}

inline probe default_probe() {
    probe p;
    std::memset(&p, 0, sizeof p);
    probe_process("probe", &p, LIM_DEFAULT, nullptr);
    return p;
}

// Runs one pass with text as the input stream.
inline status_code read_text(const char* name, void* structure, int mode, const std::string& text,
                             setup_processor processor = probe_process) {
    std::string copy = text;
    FILE* in = copy.empty() ? std::fopen("/dev/null", "r") : fmemopen(copy.data(), copy.size(), "r");
    const status_code st = processor(name, structure, mode, in);
    std::fclose(in);
    return st;
}

// The text one pass writes (modes 3, 4, 6, 7); *status gets its result.
inline std::string pass_text(const char* name, void* structure, int mode, status_code* status = nullptr,
                             setup_processor processor = probe_process) {
    char* buffer = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    const status_code st = processor(name, structure, mode, out);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    if (status != nullptr) *status = st;
    return text;
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The context text a status carries ("" when none).
inline std::string attached_text(status_code code) {
    const std::string message = message_text_static(code, 0, nullptr);
    const std::size_t open = message.find(" <");
    if (open == std::string::npos || message.back() != '>') return "";
    return message.substr(open + 2, message.size() - open - 3);
}

}  // namespace setup_test
