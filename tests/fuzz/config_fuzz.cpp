// Configuration files: the shared reader's line handling (bounded lines,
// tokens, comments) and every program's line handler.  The input's first
// byte chooses the program; the rest is the file.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/config_file.h"
#include "bufr/bufr_conf.h"
#include "fuzz_support.h"
#include "grib_conf.h"
#include "h5export_conf.h"
#include "satimport_conf.h"
#include "ufimport_conf.h"

namespace {

// The reader alone: every line is accepted, and its tokens must be
// terminated texts inside the line.
bool any_line(int count, char* tokens[], void*) {
    if (count < 1 || count > CONFIG_TOKENS_MAX) std::abort();
    for (int i = 0; i < count; ++i) {
        if (std::strlen(tokens[i]) > CONFIG_LINE_LIMIT_MAX) std::abort();
    }
    return tokens[0][0] != 'x';
}

void quiet_bad_line(int, void*) {}

struct uf_context {
    uf_config* conf;
    int device;
};

bool uf_line(int count, char* tokens[], void* context) {
    auto* c = static_cast<uf_context*>(context);
    return ParseConfigLine(c->conf, count, tokens, c->device) == 0;
}

bool grib_line(int count, char* tokens[], void* context) {
    return parse_grib_conf_line(count, tokens, static_cast<grib_conf*>(context));
}

bool satimport_line(int count, char* tokens[], void* context) {
    return parse_satimport_conf_line(count, tokens, static_cast<satimport_conf*>(context));
}

config_file_format format_of(int line_limit, int max_tokens) {
    config_file_format format{};
    format.file_name = "fuzz.conf";
    format.prefix_limit = 80;
    format.line_limit = line_limit;
    format.max_tokens = max_tokens;
    format.bad_line = quiet_bad_line;
    return format;
}

h5export_conf h5_conf;
uf_config uf_conf_record;
grib_conf grib_conf_record;
satimport_conf satimport_conf_record;
bufr_conf bufr_conf_record;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int program = data[0] % 6;
    std::FILE* file = fuzz::memory_stream(data + 1, size - 1);
    if (file == nullptr) return 0;
    switch (program) {
        case 0: {
            // Line limits of the whole range, the token count from the same byte.
            const int limit = 1 + (data[0] >> 3) * 33;
            read_config_stream(file, format_of(limit, 1 + (data[0] >> 3) * 4), any_line, nullptr);
            break;
        }
        case 1:
            // Its bad lines go to standard error, as in the program.
            read_conf_stream(&h5_conf, file);
            release_conf(&h5_conf);
            break;
        case 2: {
            InitConfig(&uf_conf_record);
            uf_context context{&uf_conf_record, data[0] >> 3};
            read_config_stream(file, format_of(UF_CONF_LINE_LIMIT, UF_CONF_MAX_TOKENS), uf_line, &context);
            break;
        }
        case 3:
            std::memset(static_cast<void*>(&grib_conf_record), 0, sizeof grib_conf_record);
            read_config_stream(file, format_of(GRIB_CONF_LINE_LIMIT, GRIB_CONF_MAX_TOKENS), grib_line,
                               &grib_conf_record);
            break;
        case 4:
            std::memset(static_cast<void*>(&satimport_conf_record), 0, sizeof satimport_conf_record);
            read_config_stream(file, format_of(SATIMPORT_CONF_LINE_LIMIT, SATIMPORT_CONF_MAX_TOKENS),
                               satimport_line, &satimport_conf_record);
            break;
        default:
            std::memset(static_cast<void*>(&bufr_conf_record), 0, sizeof bufr_conf_record);
            read_config_stream(file, format_of(BUFR_CONF_LINE_LIMIT, BUFR_CONF_MAX_TOKENS), parse_bufr_conf_line,
                               &bufr_conf_record);
            break;
    }
    std::fclose(file);
    return 0;
}
