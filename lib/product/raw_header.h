// A raw product's product_header completed from the ingest_header of the
// volume it holds, and the data_type_mask a RAW product carries in its
// product_specific_info.
#pragma once

#include <cstdint>

#include "product/data_type_mask.h"
#include "product/ingest_records.h"
#include "product/product_records.h"

// Completes a raw product's header from its ingest header: flags (only
// 0x0002, 0x0080, 0x2000 and 0x4000 kept), structure header (27, 8, size 0:
// the writer sets the size last), the merged task name, for a RAW product
// the volume's data-type mask and last bin range, the 16-character source
// name, the version texts, the site, time, radar and range fields, and the
// radar height above base_height (metres).  For an RHI product the radar y
// position is that height in thousandths of a y pixel (0 when the y pixel
// size is 0).
void header_from_ingest(product_header* header, const ingest_header* ingest, const char* source_name,
                        int16_t base_height);

// Stores the six words of a mask into a RAW product's specific information
// (word 0 at byte 0, words 1..5 at bytes 20..39) and reads them back.
void raw_header_put_mask(product_specific_info* info, const data_type_mask* mask);
void raw_header_get_mask(data_type_mask* mask, const product_specific_info* info);
