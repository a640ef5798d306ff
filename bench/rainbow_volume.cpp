// Helper of bench/rainbowimport_volume.sh (not a benchmark itself).
//
//   rainbow_volume files DIR [SWEEPS [BINS]]
//     writes DIR/z.scan, DIR/v.scan and DIR/w.scan: the dBZ, V and W scan
//     files of one volume of SWEEPS sweeps (default 20) of 360 rays of BINS
//     bins (default 1000), made by the tests' Rainbow scan-file builder;
//     and DIR/w_open.scan, the W file of a volume that also announces ZDR,
//     which files the W sweeps without completing the volume.
//   rainbow_volume floor OUTPUT [RUNS]
//     the floor of the completing run: writes the raw product of the volume
//     saved in device 0's private directory (under NIMB_TEMP) from its
//     ingest files, RUNS times (default 5), and prints the best time of the
//     writer alone in seconds.  The volume is left as it was.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "product/ingest.h"
#include "product/product_types.h"
#include "rainbow_import.h"
#include "support/rainbow_builder.h"

namespace {

int usage() {
    std::fputs("usage: rainbow_volume files DIR [SWEEPS [BINS]] | rainbow_volume floor OUTPUT [RUNS]\n", stderr);
    return 2;
}

int write_files(const std::string& dir, int sweeps, int bins) {
    if (sweeps < 1 || sweeps > 20 || bins < 1 || bins > 6144) return usage();
    rainbow::scan_spec spec;
    spec.a9 = sweeps;
    spec.r1 = bins;
    spec.sweeps.clear();
    for (int s = 0; s < sweeps; ++s) spec.sweeps.push_back(rainbow::sweep_spec{0.5 + s});
    const struct {
        const char* name;
        int f9;
        int seed;
    } files[] = {{"z.scan", 1, 1}, {"v.scan", 0, 2}, {"w.scan", 2, 3}};
    for (const auto& f : files) {
        spec.f9 = f.f9;
        rainbow::write_file(dir + "/" + f.name, rainbow::scan_file(spec, f.seed));
    }
    for (auto& sweep : spec.sweeps) sweep.d = 1;
    rainbow::write_file(dir + "/w_open.scan", rainbow::scan_file(spec, 3));
    return 0;
}

double seconds_now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

int time_writer(const char* output, int runs) {
    rainbow_place place{};
    static ingest_header saved;
    char prefix[RAINBOW_PATH_SIZE + STAMPED_NAME_SIZE];
    if (!PrepareStatePlace(0, &place) || ReadStateFile(place, &saved) != 1 ||
        !VolumePrefix(prefix, sizeof prefix, place.prefix, saved)) {
        std::fputs("rainbow_volume: no saved volume in the private directory\n", stderr);
        return 1;
    }
    double best = -1.0;
    for (int r = 0; r < runs; ++r) {
        const double start = seconds_now();
        if (GenerateRawProduct(output, &saved, prefix, "floor") != RAINBOW_DONE) return 1;
        const double elapsed = seconds_now() - start;
        if (best < 0.0 || elapsed < best) best = elapsed;
    }
    std::printf("%.6f\n", best);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "files") == 0) {
        return write_files(argv[2], argc > 3 ? std::atoi(argv[3]) : 20, argc > 4 ? std::atoi(argv[4]) : 1000);
    }
    if (argc >= 3 && std::strcmp(argv[1], "floor") == 0) {
        return time_writer(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
    }
    return usage();
}
