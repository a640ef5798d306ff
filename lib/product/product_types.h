// Product types: their names, properties and extents; file names (unique
// product names, time-stamped volume names, ingest file suffixes); the
// product directories; layers of layered products; task-name suffixes.
//
// Returned texts are constants or static buffers that the next call of the
// same routine overwrites; nothing here is re-entrant.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/ymds_record.h"

struct product_configuration;
union product_specific_info;

// Names of a product type (taken as a signed 16-bit number): long name,
// short name and three-letter code; "UNKNOWN PRODUCT", "?????", "XXX" for
// numbers outside 1..34.
const char* product_type_name(int product_type);
const char* product_type_abbrev(int product_type);
const char* product_type_code3(int product_type);
// The first type 1..34 whose short name text begins with, else 0.
int product_type_from_abbrev(const char* text);

// Rank 0..33 in the order of the short names (USER, VUSER, OTHER last), 0
// outside 1..34; the type of a rank (1 for ranks outside 0..33).
int product_type_sort_rank(int product_type);
int product_type_at_rank(int rank);
// Index 1..20 among the plan-view types (0 for the others).
int plan_product_index(int product_type);

// Geometry classes: 1 PPI, 2 RHI, 3 plan image, 4 vertical section,
// 5 CAPPI-like, 6 none, 7 beam pattern, 8 range-time display.
int product_geometry_class(int product_type);

// Membership tests, 1 or 0.
int product_type_uses_header_projection(int product_type);
int product_is_image(int product_type);
int product_type_in_group1(int product_type);
int product_type_in_group2(int product_type);
int product_type_in_group3(int product_type);
int product_type_in_group3_not_raw(int product_type);
// Whether a product of product_type can feed a product of type kind.
int product_type_feeds(int product_type, int kind);

// A seven-character name: the type's code and four characters counting
// through "0123456789ABCDEFGHJKLMNPRSTUVWXYZ"; the count starts from the
// millisecond clock.
const char* unique_product_name(int product_type);

// Room of a stamped name: three characters of code, twelve digits, ".", NUL.
inline constexpr std::size_t STAMPED_NAME_SIZE = 17;
// Writes code (at most 3 characters, right-aligned in 3) followed by
// yymmddhhmmss of time and "." into buffer (STAMPED_NAME_SIZE bytes).
// Fields above 99 are written as 99; the result is then 1, else 0.
int format_stamped_name(char* buffer, const char* code, const ymds_time* time);
// The reverse: the prefix (terminated, prefix_capacity bytes) and the time
// (milliseconds word untouched).  0 on success; 1 otherwise, with an empty
// prefix and a cleared time.
int parse_stamped_name(const char* name, char* prefix, int prefix_capacity, ymds_time* time);

// "%2.2d%s": the sweep number and the data type's short name.
const char* sweep_file_suffix(int data_type, int sweep);

// Room of a product directory (at most 79 characters and a terminator).
inline constexpr std::size_t PRODUCT_DIRECTORY_SIZE = 80;
// The directory of a product type: NIMB_PRODUCT_RAW for raw products (15),
// NIMB_PRODUCT otherwise, read once and kept.  copy, when not null, receives
// it (PRODUCT_DIRECTORY_SIZE bytes).  With the variable unset the status
// ST_ENV_NOT_SET is reported naming it and the program exits with status 1.
const char* product_directory(int product_type, char* copy);

// Extent in km of a product along x from its sizes (pixels, pixel sizes in
// cm) and specific information: the half width for centred map products.
double product_extent_km(int product_type, int32_t x_pixels, int32_t x_pixel_size, int32_t y_pixels,
                         int32_t y_pixel_size, const product_specific_info* info);
double product_x_extent_km(const product_configuration* config);
double product_y_extent_km(const product_configuration* config);

// Number of layers (CAPPI and NDOP: the z pixel count held in 1..50, else 1).
int product_layer_count(const product_configuration* config);
// Height in cm of the layer nearest requested_cm, and the byte offset of
// that layer in the product data.
int32_t product_layer_at(const product_configuration* config, int32_t requested_cm, int64_t* offset);

// Length of a task name field.
inline constexpr int TASK_NAME_LENGTH = 12;
// Expands a task name with a sweep-set suffix ("_X" or "_*" for all three,
// "_A", "_AB", "_ABC", ...) into up to three names (12 characters each,
// blank-filled; the first a copy of name).  Returns the count 1..3;
// position receives where the suffix starts (0 when there is none).
int expand_task_names(const char* name, char names[3][TASK_NAME_LENGTH], int* position);
// Rewrites the 12-character name in place: other with its last two
// characters replaced by name's suffix, or other whole when name has none.
void merge_task_name(char* name, const char* other);
