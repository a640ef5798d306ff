// Writes the three Rainbow scan files of one sample volume for the user
// guide's example: reflectivity, velocity and width of the same two sweeps,
// each file announcing all three data types, so that the volume is complete
// once the third file has arrived.
//
//   make_rainbow_sample <prefix>     writes <prefix>_dBZ.scan, <prefix>_V.scan, <prefix>_W.scan
#include <cstdio>
#include <string>

#include "support/rainbow_builder.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: make_rainbow_sample <prefix>\n", stderr);
        return 1;
    }
    struct kind {
        const char* suffix;
        int f9;  // the data type code of the file: 0 V, 1 dBZ, 2 W
    };
    const kind kinds[] = {{"_dBZ.scan", 1}, {"_V.scan", 0}, {"_W.scan", 2}};
    for (const kind& k : kinds) {
        rainbow::scan_spec spec;
        spec.f9 = k.f9;
        rainbow::write_file(std::string(argv[1]) + k.suffix, rainbow::scan_file(spec, k.f9));
    }
    return 0;
}
