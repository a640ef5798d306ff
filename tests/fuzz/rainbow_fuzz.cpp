// Rainbow scan files: rainbowimport's header scan and its checks on a whole
// file in memory.  The input's first byte sets the two configuration
// switches the scan reads (bit 0 LATITUDE_FIRST, bit 1 NO_ZDR_SUPPORT); the
// rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rainbow_conf.h"
#include "rainbow_scan.h"

namespace {

rainbow_config conf;
rainbow_scan_header header;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitConfig(&conf);
    conf.log.to_terminal = 1;  // the checks' lines are formatted as the program formats them
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    conf.latitude_first = (data[0] & 1) != 0 ? 1 : 0;
    conf.no_zdr_support = (data[0] & 2) != 0 ? 1 : 0;
    std::memset(static_cast<void*>(&header), 0, sizeof header);
    ScanRainbowHeader(data + 1, size - 1, &header, conf);
    CheckRainbowHeader(header, conf);
    return 0;
}
