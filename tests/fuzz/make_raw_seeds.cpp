// Writes seed raw products for the raw-volume fuzz target into a directory:
// small valid volumes and a few malformed ones, from the test raw builder.
//
//   make_raw_seeds <directory>
#include <cstdio>
#include <string>

#include "support/raw_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_raw_seeds <directory>\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    using rawtest::raw_spec;
    const auto volume = [](int sweeps, std::vector<int> types, int rays, int bins) {
        return rawtest::raw_from_volume(rawtest::simple_volume(sweeps, types, rays, bins));
    };
    rawtest::write_raw_file(dir + "one_sweep", volume(1, {2}, 4, 8));
    rawtest::write_raw_file(dir + "two_types", volume(2, {2, 3}, 6, 16));
    rawtest::write_raw_file(dir + "sixteen_bit", volume(1, {2, 9}, 4, 8));
    raw_spec spec = volume(2, {2}, 4, 8);
    spec.raw_flags = 1;  // single sweep
    rawtest::write_raw_file(dir + "single_sweep", spec);
    spec = volume(2, {2, 3}, 4, 8);
    spec.record_numbers[3] = 7;
    rawtest::write_raw_file(dir + "record_mismatch", spec);
    spec = volume(1, {2}, 4, 8);
    spec.drop_end_word.push_back({0, 1});
    rawtest::write_raw_file(dir + "no_end_word", spec);
    spec = volume(2, {2}, 4, 8);
    spec.truncate_bytes = 3000;
    spec.size_word_delta = -3000;
    rawtest::write_raw_file(dir + "truncated", spec);
    return 0;
}
