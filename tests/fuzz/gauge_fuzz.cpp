// Gauge lists: gageimport's line parser over a whole list in memory, read
// line by line as the program reads standard input, with a fixed
// configuration.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/status.h"
#include "fuzz_support.h"
#include "gageimport_conf.h"
#include "gauge_list.h"

namespace {

gageimport_conf conf;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::write_private_config(GAGEIMPORT_CONF_FILE_NAME,
                               {"LOG TERM", "SITENAME FUZZSITE", "CENTER_LATLON 60.3 24.8", "RADAR_LATLON 60.2 24.6",
                                "MAX_RANGE 120", "X_SIZE 240", "PROJECTION AED", "SKIP G9", "DEVICE 2 GAGES2"});
    if (!status_ok(read_gageimport_conf(&conf))) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::FILE* in = fuzz::memory_stream(data, size);
    if (in == nullptr) std::abort();
    product_header header;
    init_gauge_product_header(&header, &conf, 1);
    gauge_list list{};
    char line[GAUGE_LINE_LIMIT + 1];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        if (parse_gauge_line(line, &header, &list, &conf) != GAUGE_LINE_ACCEPTED) break;
    }
    std::fclose(in);
    if (list.count < 0 || list.count > list.capacity || list.count > GAUGE_COUNT_LIMIT) std::abort();
    std::free(list.records);
    return 0;
}
