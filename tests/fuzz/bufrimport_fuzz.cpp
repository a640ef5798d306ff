// bufrimport: the message search, section framing, decoding walk and image
// expansion of one input (bufr_import_decode, which returns a status and
// never ends the program), then the product header and the image bins
// written to /dev/null when the message gets that far.  The first byte
// chooses the configuration (bit 0: BUFR_LOCATION CORNERS, bit 1:
// SITE_SOURCE STATION); the rest is the file bufrimport would read.  The
// image goes to a private directory of the fuzz process, emptied after each
// input.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bufr/bufr_conf.h"
#include "bufr/desc.h"
#include "bufr_import.h"
#include "fuzz_support.h"

namespace {

const char* const SITE_LINES[] = {
    "SITE 2 974 FUZZ 0 -60 60.0 25.0",
    "SITE 6 240 FAR 5 60 45.0 10.0",
};

bufr_conf conf;
color_setup colors;
bufr_image_info info;
product_header header;
std::string image_path;
int sink = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (read_descriptor_table(NIMB_SOURCE_DIR "/config/descr.txt") != 1) std::abort();
    std::memset(static_cast<void*>(&conf), 0, sizeof conf);
    for (const char* text : SITE_LINES) {
        char line[128];
        std::snprintf(line, sizeof line, "%s", text);
        char* tokens[16];
        int count = 0;
        for (char* t = std::strtok(line, " "); t != nullptr && count < 16; t = std::strtok(nullptr, " ")) {
            tokens[count++] = t;
        }
        if (!parse_bufr_conf_line(count, tokens, &conf)) std::abort();
    }
    image_path = fuzz::private_dir() + "image";
    if (image_path.size() >= sizeof info.temp_image_path) std::abort();
    sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink < 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    conf.location_corners = (data[0] & 1) != 0;
    conf.site_source_station = (data[0] & 2) != 0;
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.temp_image_path, image_path.c_str(), image_path.size() + 1);
    if (status_ok(bufr_import_decode(data + 1, size - 1, &conf, &info)) &&
        status_ok(build_bufr_product_header(&info, &header, &conf, &colors))) {
        write_product_image(&header, &info, sink);
    }
    fuzz::empty_private_dir();
    return 0;
}
