// Helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace fuzz {

// A private directory of the fuzz process (mkdtemp, 0700, under NIMB_TEMP
// or /tmp), made on the first call; the path ends in "/".
const std::string& private_dir();

// Removes every entry of the private directory (not the directory).
void empty_private_dir();

// A read-only stream over the bytes (fmemopen; an empty input gives an
// empty stream).  The caller closes it.
std::FILE* memory_stream(const uint8_t* data, std::size_t size);

// A stream over a fixed text.
std::FILE* text_stream(const char* text);

}  // namespace fuzz
