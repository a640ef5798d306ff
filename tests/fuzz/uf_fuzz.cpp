// Universal Format: ufimport's first pass over a whole UF file in memory
// (record framing, header readers, consistency checks) with a fixed
// configuration; when it accepts, the second pass writes the sweep files into
// a private directory of the fuzz process, emptied after each input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/mapfile.h"
#include "fuzz_support.h"
#include "product/ingest.h"
#include "ufimport_conf.h"
#include "ufimport_ingest.h"
#include "ufimport_scan.h"

namespace {

const char* const CONF_LINES[] = {
    "LOG NONE",
    "SITE * Fuzzsite 0 UTC UTC",
    "TASK * PPI 0.5 FUZZTASK",
    "DATA DZ dBZ 1 0",
};

uf_volume_info info;
ingest_header ingest;
std::string prefix;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitConfig(&uf_conf);
    for (const char* text : CONF_LINES) {
        char line[128];
        std::snprintf(line, sizeof line, "%s", text);
        char* tokens[16];
        int count = 0;
        for (char* t = std::strtok(line, " "); t != nullptr && count < 16; t = std::strtok(nullptr, " ")) {
            tokens[count++] = t;
        }
        if (ParseConfigLine(&uf_conf, count, tokens, 0) != 0) std::abort();
    }
    // Ingest files are filled on the heap, as the program fills them.
    imap_use_mmap(0);
    prefix = fuzz::private_dir() + "ufimport";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    uf_source source{data, size, 0};
    std::memset(&info, 0, sizeof info);
    if (ScanForInfo(&source, &info) != STATUS_OK) return 0;
    volume_description volume{};
    DescribeVolume(&volume, info);
    if (BuildIngestHeader(&ingest, volume) != STATUS_OK) return 0;
    source.position = 0;
    WriteSweepFiles(&source, prefix.c_str(), ingest, info);
    fuzz::empty_private_dir();
    return 0;
}
