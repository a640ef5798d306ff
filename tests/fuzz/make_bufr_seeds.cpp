// Writes seed inputs of the BUFR sections fuzz target (section 3's length,
// section 3, section 4) into a directory, coded with the shipped table.
//
//   make_bufr_seeds <descr.txt> <directory>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bufr/bufr.h"
#include "bufr/desc.h"

namespace {

// One seed: the descriptor list to encode and its values, in the order the encoder consumes them.
struct seed {
    const char* name;
    std::vector<bufr_descriptor> list;
    std::vector<varfl> values;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || read_descriptor_table(argv[1]) != 1) {
        std::fprintf(stderr, "usage: make_bufr_seeds <descr.txt> <directory>\n");
        return 2;
    }
    const bufr_descriptor BLOCK{0, 1, 1}, STATION{0, 1, 2}, FACTOR{0, 31, 1}, PIXEL{0, 30, 2};
    // Each value list follows the expansion: "delayed" gives the count 3 and then the three
    // pixels, and "fixed" gives BLOCK twice.
    const seed seeds[] = {
        {"elements", {BLOCK, STATION}, {2, 974}},
        {"delayed", {{1, 1, 0}, FACTOR, PIXEL}, {3, 10, 20, 30}},
        {"fixed", {{1, 1, 2}, BLOCK}, {1, 2}},
        {"sequence", {{3, 1, 1}}, {2, 974}},
        {"width_operator", {{2, 1, 132}, BLOCK, {2, 1, 0}, BLOCK}, {1000, 5}},
    };
    for (const seed& s : seeds) {
        uint8_t* s3 = nullptr;
        uint8_t* s4 = nullptr;
        int32_t l3 = 0, l4 = 0;
        // The encoder returns 0 on failure; that seed is skipped and the rest are still written.
        // Note that section 4 comes before section 3 in its outputs.
        if (bufr_encode_data_sections(s.list.data(), static_cast<int32_t>(s.list.size()), s.values.data(),
                                      static_cast<int32_t>(s.values.size()), &s4, &s3, &l4, &l3) == 0) {
            continue;
        }
        const std::string path = std::string(argv[2]) + "/" + s.name;
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) return 1;
        // Section 3's length in two bytes, low byte first, so it must stay below 65536; the fuzz
        // target reads this prefix before the sections.
        const uint8_t length[2] = {static_cast<uint8_t>(l3 & 0xFF), static_cast<uint8_t>(l3 >> 8)};
        std::fwrite(length, 1, 2, out);
        // Section 3 then section 4, immediately after the length, with nothing between them.
        std::fwrite(s3, 1, static_cast<std::size_t>(l3), out);
        std::fwrite(s4, 1, static_cast<std::size_t>(l4), out);
        std::fclose(out);
        std::free(s3);
        std::free(s4);
    }
    return 0;
}
