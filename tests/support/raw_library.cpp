/*
 * Builds a raw product for the exporter tests. The ingest files of a test volume are built and
 * their header optionally adjusted. They are then passed through the library's ingest-to-raw
 * writer, and the written file is read back into memory.
 */
#include "support/raw_library.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "product/product_records.h"
#include "product/raw_file.h"

namespace rawtest {

le::bytes library_raw(const ingest_volume& v, const std::function<void(ingest_header&)>& adjust,
                      const char* source_name) {
    ingest_set set = build_ingest(v);
    ingest_header ingest = le::object_from<ingest_header>(set.header);
    if (adjust) adjust(ingest);
    product_header product{};
    init_product_configuration(&product.config, &ingest.config.volume_time, "VOLTEST");
    product.config.product_type = 15;
    char flags[INGEST_MAX_SWEEPS];
    std::memset(flags, 1, sizeof flags);
    const std::string path = set.dir + "/library.raw";
    const status_code st =
        write_raw_from_ingest(path.c_str(), set.prefix.c_str(), &product, &ingest, flags, source_name, 0);
    std::ifstream in(path, std::ios::binary);
    le::bytes raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    remove_ingest(set);
    // The ingest set is removed before this check, so it is gone even when the write failed.
    if (st != STATUS_OK) throw std::runtime_error("write_raw_from_ingest failed");
    return raw;
}

}  // namespace rawtest
