// Raw products made by the library's ingest-to-raw writer from a test
// volume's ingest files, as the volume importers make them: the input of
// the exporters' end-to-end tests.
#pragma once

#include <functional>
#include <string>

#include "product/ingest_records.h"
#include "support/ingest_builder.h"

namespace rawtest {

// The raw product's bytes; adjust may change the ingest header first.
// Product name "VOLTEST", type 15, every sweep kept.
le::bytes library_raw(const ingest_volume& v, const std::function<void(ingest_header&)>& adjust = {},
                      const char* source_name = "nimb test       ");

}  // namespace rawtest
