// Raw product files: the ingest-to-raw writer and the stand-alone ingest
// header reader.
//
// A raw product is a sequence of 6144-byte records: record 0 the
// product_header, record 1 the ingest_header (each zero-padded), then data
// records of a raw_record_header and 6132 bytes of payload holding, sweep by
// sweep (each sweep starting a new record), the sweep headers of the data
// types and then the run-length coded rays, ray index major and data type
// minor.  Items run on across records; the last record of a sweep is
// zero-padded.  The product header's size word is the file size.
#pragma once

#include <cstdint>

#include "base/status.h"
#include "product/data_type_mask.h"
#include "product/ingest_records.h"
#include "product/product_records.h"
#include "product/value_coding.h"

inline constexpr status_code ST_RAW_BAD_RAY = 0xCC0008;        // ray outside its ingest file or over 6156 bytes
inline constexpr status_code ST_RAW_BAD_INGEST = 0xCC000D;     // ingest data file inconsistent during conversion
inline constexpr status_code ST_RAW_NO_TWIN = 0xCC000E;        // a type without a twin to convert to
inline constexpr status_code ST_RAW_WRITE_FAILED = 0xCC0011;   // positioning, writing, closing the raw file
inline constexpr status_code ST_RAW_CREATE_FAILED = 0xCC0012;  // the raw file cannot be created
inline constexpr status_code ST_RAW_ITEM_TOO_LONG = 0xCC0013;  // an item over 6132 bytes after coding

// Data-width conversion modes (product_specific_info raw.width_conversion).
inline constexpr int32_t RAW_CONVERT_NONE = 0;
inline constexpr int32_t RAW_CONVERT_TO_16 = 1;  // 8-bit types to their 16-bit twins
inline constexpr int32_t RAW_CONVERT_TO_8 = 2;   // 16-bit types to their 8-bit twins

// Writes the raw product of the ingest files ingest_base + sweep_file_suffix
// to output_path.  header comes prepared by the importer (zeroed, its
// configuration initialised, product type RAW); it is completed here
// (header_from_ingest with task_name, 16 characters, and height; the site
// projection; the size).  ingest receives the ingest-file count and total
// size and, with a conversion mode, the converted data-type mask.
// sweep_flags holds one char per sweep (0 skips it), INGEST_MAX_SWEEPS of them.
// The file is written under a temporary name beside output_path and renamed
// over it only when complete: a failure leaves no new file and an earlier
// file at output_path as it was.  The temporary is also removed should the
// program end while it is written, by a signal too.
//
// An ingest file that does not exist is a type absent in its sweep.  Any
// other failure to open, read or convert one fails the product with that
// status, the file's path attached.
status_code write_raw_from_ingest(const char* output_path, const char* ingest_base, product_header* header,
                                  ingest_header* ingest, const char* sweep_flags, const char* task_name,
                                  int16_t height);

// Writes the data records of every sweep to the open raw file (positioned
// at record 2).  The volume's types are ingest->task.data_types; read_set
// says which types' ingest files are opened, conversion_set which of them
// are converted to their twins.  A missing ingest file leaves its type
// absent in the sweep; any other failure of an ingest file ends the writing
// with its status (path attached).
status_code write_raw_sweeps(ingest_header* ingest, const data_type_mask* read_set,
                             const data_type_mask* conversion_set, const char* sweep_flags,
                             const char* ingest_base);

// Appends n bytes to the record being filled, writing records as they fill.
// 1; ST_RAW_ITEM_TOO_LONG (reported, nothing written) for n above 6132;
// ST_RAW_WRITE_FAILED (reported) when a record cannot be written.
status_code raw_record_put(const void* data, int32_t n);

// Mode 1 moves 8-bit types of the volume set to their 16-bit twins, mode 2
// the reverse, over the pairs 1/8, 2/9, 3/10, 4/11, 5/12, 18/23, 14/15,
// 19/20, 16/24, 25/26, 27/28, 46/47, 48/49, 50/51, 52/53.  read_set receives
// the types whose ingest files are to be read, conversion_set those to be
// converted.  Any other mode leaves the volume set as it is.
void map_data_type_mask(int32_t mode, data_type_mask* volume, data_type_mask* read_set,
                        data_type_mask* conversion_set);

// Converts the image of an ingest data file (image_size bytes) of type
// *data_type to its twin width: a new image taken with rdx_malloc (the
// caller frees it with rdx_free), its size, and *data_type set to the twin.
// ST_RAW_NO_TWIN for a type without a twin; ST_RAW_BAD_INGEST when the
// image is inconsistent (nothing is returned then).
status_code convert_ingest_sweep(const void* image, int32_t image_size, int* data_type, void** new_image,
                                 int32_t* new_size, const value_calib* calib);

// Reads at most 4884 bytes of the ingest header file `name` in the
// NIMB_INGEST directory (its first 80 characters) into destination; *size
// receives the bytes copied.  Without NIMB_INGEST the program ends (status 1)
// after reporting 0x6B0023.
status_code read_ingest_header(const char* name, ingest_header* destination, int32_t* size);
