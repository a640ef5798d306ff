// The floor of the ufexport benchmark: what any raw-to-UF conversion must
// do at least.  Reads the raw product from standard input, expands every ray
// of every sweep through the shared raw reader, and writes as many bytes as
// the UF output has (the second argument) to standard output in records of
// the given size.
//
// Usage: uf_floor OUTPUT_BYTES RECORD_BYTES < volume.raw > out
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/files.h"
#include "product/data_type_mask.h"
#include "product/data_types.h"
#include "product/ingest_records.h"
#include "product/product_records.h"
#include "product/raw_reader.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: uf_floor OUTPUT_BYTES RECORD_BYTES < volume.raw > out\n", stderr);
        return 2;
    }
    const long long output_bytes = std::atoll(argv[1]);
    const long record_bytes = std::max(1L, std::atol(argv[2]));
    product_header header;
    if (read_full(STDIN_FILENO, &header, sizeof header) != static_cast<ssize_t>(sizeof header)) return 1;
    std::vector<uint8_t> product(static_cast<size_t>(header.header.size));
    std::memcpy(product.data(), &header, sizeof header);
    const size_t rest = product.size() - sizeof header;
    if (read_full(STDIN_FILENO, product.data() + sizeof header, rest) != static_cast<ssize_t>(rest)) return 1;
    ingest_header ingest;
    std::memcpy(&ingest, product.data() + RAW_RECORD_SIZE, sizeof ingest);

    std::vector<int> types;
    for (int t = 0; t < DT_COUNT; ++t)
        if (mask_test(ingest.task.data_types, t) != 0) types.push_back(t);
    raw_reader reader;
    raw_reader_start(&reader, product.data(), product.size(), nullptr, nullptr);
    alignas(8) uint16_t ray[RAW_RAY_BUFFER_WORDS];
    unsigned long long checksum = 0;
    for (int s = 0; s < ingest.task.sweep_count; ++s) {
        for (int t : types) {
            ingest_sweep_header h;
            raw_take_sweep_header(&reader, t, &h);
        }
        for (int l = 0; l < ingest.config.rays_per_sweep; ++l) {
            for (size_t i = 0; i < types.size(); ++i) {
                int32_t produced = 0;
                if (raw_expand_ray(&reader, ray, &produced) != STATUS_OK) return 1;
                checksum += produced > 6 ? ray[6] : 0;
            }
        }
        raw_reader_end_sweep(&reader);
    }
    std::vector<uint8_t> block(static_cast<size_t>(record_bytes), static_cast<uint8_t>(checksum));
    for (long long left = output_bytes; left > 0; left -= record_bytes) {
        const size_t n = static_cast<size_t>(std::min<long long>(left, record_bytes));
        if (std::fwrite(block.data(), 1, n, stdout) != n) return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
