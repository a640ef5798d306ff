// Helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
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

// Writes the bytes to the file of that name in the private directory (a
// path reader's input); the file's path.
std::string write_private_file(const char* name, const uint8_t* data, std::size_t size);

// Writes a configuration file of those lines into the private directory and
// points NIMB_CONFIG there, for a program's own configuration reader.
void write_private_config(const char* name, std::initializer_list<const char*> lines);

}  // namespace fuzz
