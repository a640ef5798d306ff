// The gauge product that gageimport builds: its header, the gauge list read
// from the text lines, and the written product.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gageimport_conf.h"
#include "product/product_records.h"

// Most gauges a product can count: N is an int16 in the header.
inline constexpr int32_t GAUGE_COUNT_LIMIT = 32767;
// Characters of a gauge-list line read at once; a longer line is read as
// several.
inline constexpr int GAUGE_LINE_LIMIT = 119;

// The records read so far, in input order.
struct gauge_list {
    gauge_record* records;
    int32_t count;
    int32_t capacity;
};

// Results of parse_gauge_line.
inline constexpr int GAUGE_LINE_ACCEPTED = 0;
inline constexpr int GAUGE_LINE_BAD = 1;       // the line is wrong; its messages are logged
inline constexpr int GAUGE_LINE_NO_ROOM = 2;   // the gauge cannot be kept; logged with its name

// The header of a new gauge product: init_product_header with the site name,
// the product name chosen by device (the last DEVICE entry whose stored
// number equals it, else the default name), then type GAGE, data type R,
// the solved geometry, the radar and projection reference, span 3600 s and
// gauge flags 2.  No time until a TIME command sets it.
void init_gauge_product_header(product_header* header, const gageimport_conf* conf, int32_t device);

// One line of the gauge list: commands that change the header (TIME, SPAN)
// and at most one gauge appended to list.  Messages go to the log.
int parse_gauge_line(char* line, product_header* header, gauge_list* list, const gageimport_conf* conf);

// Test seam: the routine that grows the list (realloc by default; null
// restores it).
using gauge_list_realloc = void* (*)(void* block, std::size_t bytes);
void set_gauge_list_realloc(gauge_list_realloc grow);

// Reads the gauge list from standard input, writes the product to standard
// output and logs the closing line.  Returns the exit status: 0 when the
// product was written, 1 otherwise (nothing written).
int gageimport_run(const gageimport_conf* conf, int32_t device);
