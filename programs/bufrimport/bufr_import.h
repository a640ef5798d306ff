// bufrimport: one OPERA BUFR radar image message (as bufrexport and other
// producers of the same descriptors write them) into a product file.
//
// The message comes from outside, so every length, count and value in it is
// checked before it is used; a message that cannot give an exact product is
// refused with its reason logged, never converted into one that lies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/status.h"
#include "bufr/bufr.h"
#include "bufr/bufr_conf.h"
#include "product/product_records.h"
#include "setup/color_setup.h"

inline constexpr char BUFRIMPORT_CONF_FILE_NAME[] = "bufrimport.conf";

inline constexpr int BUFR_IMPORT_CORNERS = 4;
inline constexpr int BUFR_IMPORT_LEVELS = 16;
inline constexpr int BUFR_IMPORT_COMPOSITE_SITES = 31;
inline constexpr int BUFR_IMPORT_PATH_SIZE = 160;
// Pixel counts a product may have, either way.
inline constexpr int BUFR_IMPORT_MIN_PIXELS = 16;
inline constexpr int BUFR_IMPORT_MAX_PIXELS = 3100;

// A position of the message, in radians.
struct bufr_position {
    double lat;
    double lon;
    uint8_t unused[8];
};

struct bufr_composite_entry {
    int32_t wmo_block;
    int32_t wmo_station;
};

// An optional value of the message and whether it was seen.
struct bufr_optional_float {
    int32_t present;
    float value;
};

// Everything one message says about its image, zeroed before each message.
// A "present" flag is 1 once its value has been taken.
struct bufr_image_info {
    bufr_position corner[BUFR_IMPORT_CORNERS];
    bufr_position reference;  // 0 29 194, 0 29 193
    bufr_position centre;
    int32_t corner_count;
    int32_t corner_list_started;
    int32_t centre_present;
    int32_t reference_present;
    int32_t wmo_block, wmo_block_present;
    int32_t wmo_station, wmo_station_present;
    int32_t year, year_present;
    int32_t month, month_present;
    int32_t day, day_present;
    int32_t hour, hour_present;
    int32_t minute, minute_present;
    float x_pixel_size;  // 0 05 033, m
    int32_t x_pixel_size_present;
    float y_pixel_size;  // 0 06 033, m
    int32_t y_pixel_size_present;
    int32_t pixels_per_column, pixels_per_column_present;  // 0 30 022: the product's y pixel count
    int32_t pixels_per_row, pixels_per_row_present;        // 0 30 021: the product's x pixel count
    int32_t projection, projection_present;                // 0 29 001
    int32_t picture_type, picture_type_present;            // 0 30 031
    int32_t level_element, level_element_present;          // the Y of the 0 21 Y element of the levels
    float levels[BUFR_IMPORT_LEVELS];
    int32_t level_count;
    int32_t composite_present;
    int32_t composite_count;
    bufr_composite_entry composite[BUFR_IMPORT_COMPOSITE_SITES];
    int32_t image_present;
    char temp_image_path[BUFR_IMPORT_PATH_SIZE];
    int32_t image_depth;  // 4 for 3 21 192, 8 for 3 21 193
    bufr_optional_float z_to_r_factor;   // 0 25 007
    bufr_optional_float z_to_r_exponent; // 0 25 008
    bufr_optional_float frequency;       // 0 02 121, Hz
    bufr_optional_float prf;             // 0 02 125
    bufr_optional_float station_height;  // 0 07 001, m
    bufr_optional_float height;          // 0 07 007, m
    bufr_optional_float elevation;       // 0 02 135, degrees
    int32_t weighting_present;           // 0 25 003
    int32_t weighting;
};

// The record and configuration the decoding walk fills and reads.
void set_bufr_import_context(bufr_image_info* info, const bufr_conf* conf);

// Finds the message in data (a bulletin heading or other bytes before
// "BUFR" and after "7777" are skipped): *message and *length cover "BUFR" to
// the last "7" of "7777".  STATUS_OK, or ST_GENERAL_FAILURE after logging
// which mark is missing.
status_code find_bufr_message(const uint8_t* data, std::size_t size, const bufr_conf* conf,
                              const uint8_t** message, int32_t* length);

// Lengths of sections 0 to 5 of a message of length bytes; 1, or 0 after
// writing "Lengths of BUFR-sections > size of input-file !" to standard
// error when a length lies outside the message, a section is too short for
// what is read from it, or an optional section 2 is flagged.
int bufr_section_lengths(const uint8_t* message, int32_t length, int32_t lengths[6]);

// Decodes sections 3 and 4 into the context's record; the image goes to
// its temporary path.  1, or 0 (the reason on standard error).
int decode_bufr_image(const uint8_t* section3, int32_t length3, const uint8_t* section4, int32_t length4);

// The decoding walk's callback: takes or logs each value.  Always 1.
int bufr_value_callback(varfl value, int table_index);

// Takes one element's value into info: 0 when taken (or deliberately
// ignored), 1 when not (unknown element, a value that does not fit, or a
// warning was logged).
int map_bufr_element(varfl value, int f, int x, int y, bufr_image_info* info);

// The product header from the record (steps logged and refused as they
// come).  STATUS_OK, or ST_GENERAL_FAILURE after logging or reporting why.
status_code build_bufr_product_header(const bufr_image_info* info, product_header* header, const bufr_conf* conf,
                                      const color_setup* setup);

// The image bins after the header, read from the temporary image and
// written to fd.  STATUS_OK; ST_GENERAL_FAILURE after logging; or the
// status of mapping, writing or closing the temporary image (reported).
status_code write_product_image(const product_header* header, const bufr_image_info* info, int fd);
// One product row per image row, bottom row last in the image, through the
// level table: 8-bit codes, or 16-bit codes little-endian.
status_code write_bins_8bit(const product_header* header, const bufr_image_info* info, const uint8_t* image,
                            const uint16_t table[256], int fd);
status_code write_bins_16bit(const product_header* header, const bufr_image_info* info, const uint8_t* image,
                             const uint16_t table[256], int fd);

// The level table of the header's data type from the record's levels.
void bufr_level_table(const product_header* header, const bufr_image_info* info, uint16_t table[256]);

// The first SITE entry with both numbers, or null.
const bufr_site* find_site_by_wmo(int32_t block, int32_t station, const bufr_conf* conf);
// The SITE entry nearest to point (radians) within 1000 km, the first of
// equal ranges; null when none is that near.
const bufr_site* find_nearest_site(const bufr_position& point, const bufr_conf* conf);

// Removes the temporary image and the run's private directory (the exit
// handler).
void remove_temp_image();

// Frames and decodes one message into info, with the image at the path
// already in info (never exits): STATUS_OK, or ST_GENERAL_FAILURE after
// logging why.
status_code bufr_import_decode(const uint8_t* data, std::size_t size, const bufr_conf* conf, bufr_image_info* info);

// The whole conversion of one message into the product at output_path:
// STATUS_OK, or ST_GENERAL_FAILURE after logging or reporting why.  Nothing
// is left at output_path on failure.
status_code bufr_import_message(const uint8_t* data, std::size_t size, const char* output_path,
                                const bufr_conf* conf, const color_setup* setup);

// bufr_import_message, ending the program with status 1 on failure.
void convert_bufr_message(const uint8_t* data, std::size_t size, const char* output_path, const bufr_conf* conf,
                          const color_setup* setup);
