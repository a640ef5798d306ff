// Writes seed Rainbow scan files for the rainbow fuzz target into a
// directory, each after the byte of its configuration switches.
//
//   make_rainbow_seeds <directory>
#include <cstdio>
#include <string>
#include <vector>

#include "support/rainbow_builder.h"

namespace {

void write_seed(const std::string& path, int switches, const rainbow::scan_spec& spec) {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(switches)};
    const std::vector<uint8_t> file = rainbow::scan_file(spec);
    bytes.insert(bytes.end(), file.begin(), file.end());
    rainbow::write_file(path, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_rainbow_seeds <directory>\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    rainbow::scan_spec spec;
    spec.r1 = 2;
    write_seed(dir + "two_sweeps", 0, spec);
    rainbow::scan_spec one = spec;
    one.a9 = 0;
    one.sweeps.resize(1);
    one.f9 = 0;
    write_seed(dir + "one_sweep_velocity", 0, one);
    rainbow::scan_spec rhi = spec;
    rhi.n = 101;
    rhi.f4 = "60.25 24.5";
    rhi.f9 = 5;
    write_seed(dir + "rhi_latitude_first", 1, rhi);
    rainbow::scan_spec no_zdr = spec;
    no_zdr.zdr_values = false;
    write_seed(dir + "no_zdr", 2, no_zdr);
    rainbow::scan_spec bad = spec;
    bad.sweeps[1].prf = 900;
    bad.a9 = 3;
    write_seed(dir + "inconsistent", 0, bad);
    // Found by a run: A9 and R1 near 1.7e8, whose A9 x R1 x 360 overflowed
    // 64 bits in the size check.  The header alone (its rays would be
    // 10^19 bytes).
    rainbow::scan_spec huge = spec;
    huge.a9 = 170000000;
    huge.r1 = 170000000;
    std::vector<uint8_t> header{0};
    const std::vector<uint8_t> lines = rainbow::header_bytes(rainbow::label_lines(huge));
    header.insert(header.end(), lines.begin(), lines.end());
    rainbow::write_file(dir + "sizes_past_64_bits", header);
    return 0;
}
