// The checked formatter behind catalogue texts and attached context texts,
// for the library's own tests and fuzz targets; programs report through
// status.h.
#pragma once

#include <cstddef>

#include "base/status.h"

// Formats format with count tagged argument words into size bytes.  Every
// conversion must be one the checker accepts, must match its word's kind,
// and must have a word; otherwise nothing is written and the result is
// false.  What does not fit is cut; the buffer is always terminated.
bool format_checked(char* buffer, std::size_t size, const char* format, int count, const status_arg* args);
