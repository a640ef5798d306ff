// bufrexport: one radar image product (PPI, CAPPI, RAIN1 or SRI of
// reflectivity or rain rate) as one OPERA BUFR edition 2 message, optionally
// inside a WMO bulletin envelope.
//
// The whole message is built in memory first; nothing reaches the output
// before it is complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/status.h"
#include "base/status_codes.h"
#include "base/ymds_record.h"
#include "bufr/bufr.h"
#include "bufr/bufr_conf.h"
#include "bufr/rlenc.h"
#include "product/color_lookup.h"
#include "product/color_options.h"
#include "product/product_records.h"

inline constexpr char BUFREXPORT_CONF_FILE_NAME[] = "bufrexport.conf";

// Widest image a row may carry (the row coder's limit) and the tallest one
// (rows are numbered in 12 bits, whose all-ones code means "missing").
inline constexpr int BUFR_EXPORT_MAX_WIDTH = 1000;
inline constexpr int BUFR_EXPORT_MAX_HEIGHT = 4094;

// Level ranges of the two level tables.  Rain rate stops one code short of
// 0 21 036's all-ones "missing" code (409.4 mm/h).
inline constexpr double BUFR_DBZ_LEVEL_MIN = -63.0;
inline constexpr double BUFR_DBZ_LEVEL_MAX = 63.0;
inline constexpr double BUFR_RAIN_LEVEL_MIN = -0.1;
inline constexpr double BUFR_RAIN_LEVEL_MAX = 409.3;

inline constexpr double BUFR_EARTH_AXIS_M = 6371000.0;
inline constexpr int BUFR_GTS_HEADING_SIZE = 31;
inline constexpr int BUFR_GTS_END_SIZE = 7;

// Everything derived from the product before coding.
struct bufr_export_info {
    int32_t picture_type;     // 0 30 031 of a single-radar product: 0 PPI, 2 CAPPI, 14 RAIN1 and SRI
    int32_t projection_code;  // 0 29 001: 4 (type 0), 3 (type 1), 1 (type 2)
    ymds_time message_time;   // UTC
    color_lookup lookup;      // data codes to colour indices
    char product_letter;      // A1 of the bulletin heading
    char range_letter;        // A2 of the bulletin heading
    const bufr_site* site;    // the SITE entry of the product's site
};

// The descriptor list and value array of sections 3 and 4 while they are
// built, up to the image's row count.  Values go through VAL_TO_ARRAY; the
// caller frees values with free().
struct bufr_data_list {
    std::vector<bufr_descriptor> descriptors;
    varfl* values = nullptr;
    int32_t value_count = 0;
    bool ok = true;  // false once an append failed
};

// The image rows while section 4 is coded.  A row is coded into code when
// the walk reaches it, so the coded image (eight bytes a number) never stands
// in memory whole; every row is coded once beforehand to check it and count
// the numbers.
struct bufr_image_rows {
    const uint8_t* product = nullptr;
    const color_lookup* lookup = nullptr;
    const bufr_conf* conf = nullptr;  // where a row that does not code is logged
    int32_t width = 0;
    int32_t height = 0;
    int bits = 0;                  // bits of one data value
    int32_t next_row = -1;         // product row coded next, counting down to 0
    int64_t image_count = 0;       // numbers of all rows
    std::vector<uint8_t> colors;   // colour indices of one row
    varfl code[RLENC_CODE_ROOM];   // the numbers of the row coded last
    int32_t code_count = 0;
};

// Checks the product (structure id, product, data and projection type,
// image size against the size word, site) and fills the info's picture type,
// projection code, letters, message time and site.  STATUS_OK, or
// ST_GENERAL_FAILURE after logging why.
status_code check_bufr_product(const product_header& header, const bufr_conf& conf, bufr_export_info* info);

// The first SITE entry whose name, as a wildcard pattern, matches name; null
// when none does.
const bufr_site* bufr_find_site_by_name(const char* name, const bufr_conf& conf);
// The first SITE entry with that site number, or null.
const bufr_site* bufr_find_site_by_number(int number, const bufr_conf& conf);

// The colour lookup of data_type and the physical value of each level.
void setup_color_lookup(int data_type, const product_end* end, color_lookup* lookup, float levels[16],
                        const color_options* options);

// value held to [min, max]; a value outside is logged with its level number.
double clamp_level_value(const bufr_conf& conf, double value, double min, double max, int level);

void set_descriptor(bufr_descriptor* descriptor, int f, int x, int y);

// Appends the descriptors and values of section 4 before the image.
// STATUS_OK, or a failure already logged or reported.
status_code setup_section4(bufr_data_list* list, const uint8_t* product, bufr_export_info* info,
                           const color_options& options, const bufr_conf& conf);
// Appends 3 21 192 and the row count, checks that every row codes and
// readies rows to hand the rows over, top first, as the walk asks for them
// (bufr_image_rows_next).  STATUS_OK, or a failure already logged.
status_code encode_image_lines(bufr_data_list* list, const uint8_t* product, const bufr_export_info& info,
                               const bufr_conf& conf, bufr_image_rows* rows);
// The numbers of the next row, for bufr_value_pieces (state: the rows).
int bufr_image_rows_next(void* state, const varfl** values, int32_t* count);

// Sections 0, 1, 2 (empty) and 5, built in bit streams; lengths[3] and
// lengths[4] must already hold those of sections 3 and 4.  sections[i] are
// freed by the caller with free().  1, or 0 when a stream cannot be opened.
int setup_section0125(uint8_t* sections[6], int32_t lengths[6], const ymds_time& message_time);

// The bulletin heading (31 bytes) and end (7 bytes), appended to out.
void write_gts_header(const bufr_export_info& info, const bufr_conf& conf, std::vector<uint8_t>* out);
void write_gts_trailer(std::vector<uint8_t>* out);

// Builds the whole message (and envelope when GTS is ON), then writes it to
// output piece by piece, flushed.  STATUS_OK, or a failure already logged.
status_code write_bufr_message(const uint8_t* product, bufr_export_info* info, const color_options& options,
                               const bufr_conf& conf, FILE* output);
