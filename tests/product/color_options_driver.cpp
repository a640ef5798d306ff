// Parses its own command line as an exporter does and prints the colour
// options it got.
#include <cstdio>

#include "product/color_options.h"

int main(int argc, char* argv[]) {
    color_options options;
    parse_color_options(argc, argv, &options);
    std::printf("flags 0x%x colors %d levels", static_cast<unsigned>(options.flags), options.color_count);
    for (int16_t level : options.levels) std::printf(" %u", static_cast<unsigned>(static_cast<uint16_t>(level)));
    std::printf("\n");
    return 0;
}
