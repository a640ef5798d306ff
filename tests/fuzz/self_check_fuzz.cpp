// Aborts on inputs that begin with "NIMB": a finding for scripts/fuzz to
// report, found within seconds from the seed "NIM".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size >= 4 && std::memcmp(data, "NIMB", 4) == 0) std::abort();
    return 0;
}
