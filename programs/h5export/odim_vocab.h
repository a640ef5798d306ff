// The ODIM vocabulary of h5export: the ODIM object, product name and product
// parameter (prodpar) of a NIMB product, the ODIM quantity of a data type,
// the data types a raw volume may carry, the value width, epoch seconds of a
// ymds_time, and readers of a projdef text.  The name lookups return
// constant texts that live for the whole run.
#pragma once

#include <cstdint>

#include "base/ymds_record.h"
#include "product/product_records.h"

// ODIM object codes.
inline constexpr int32_t ODIM_NOT_EXPORTED = 0;
inline constexpr int32_t ODIM_IMAGE = 1;
inline constexpr int32_t ODIM_COMP = 2;
inline constexpr int32_t ODIM_VP = 3;
inline constexpr int32_t ODIM_XSEC = 4;
inline constexpr int32_t ODIM_PVOL = 5;
inline constexpr int32_t ODIM_SCAN = 6;

// Object code of a product (ODIM_NOT_EXPORTED for a type that is not exported).
int32_t odim_object_for_product(const product_header* header);
// Object code of an exact, case-sensitive object name; 0 for any other name.
int32_t odim_object_code(const char* name);
// Object name of a code ("IMAGE" ... "SCAN"); "" for 0 or any other code.
const char* odim_object_name(int32_t code);

// ODIM product name of a product ("PPI", "PCAPPI", "RR", ...; "none" when the
// type has none).
const char* odim_product_name(const product_header* header);
// Product type of an ODIM product name, -1 when not known; *pseudo is 1 for
// "PCAPPI", else 0.
int32_t product_type_for_odim_product(int32_t* pseudo, const char* name);

// 1 when the product type carries a prodpar, else 0.
int has_prodpar(int product_type);
// The prodpar of a product: PPI elevation and RHI azimuth (degrees), CAPPI
// height and VIL top height (metres), TOPS threshold (dBZ), RAINN hours;
// 0.0 for the other types.
float get_prodpar(const product_header* header);
// Stores a prodpar into a header, coded as get_prodpar reads it.
void set_prodpar(float value, product_header* header);

// ODIM quantity of a data type ("DBZ", "VRAD", ...; "none" when it has none).
const char* odim_quantity_name(int data_type);
// Data type of an ODIM quantity, -1 when not known.
int data_type_for_quantity(const char* name);
// 1 when a raw volume's data of that type are converted into scans.
int raw_type_supported(int data_type);
// 1 when the type's values take 16 bits in an exported image.
int is_16bit_data_type(int data_type);

// A stamp from a date text "YYYYMMDD" and a time text "HHMMSS"; a piece that
// is missing or not a number counts 0.  The milliseconds word is 0.
ymds_time ymds_from_strings(const char* date, const char* time);
// The ODIM date text "YYYYMMDD" and time text "HHMMSS" of a stamp (the
// seconds of the day split by seconds_to_dhms).
void ymds_to_strings(const ymds_time& time, char (&date)[16], char (&clock)[16]);

// Readers of a projdef text ("+proj=aeqd +a=6371000.0 +lat_0=60.000000 ...").
// The projection name ("" when there is no "+proj="), in a static buffer
// that the next call overwrites.
const char* projdef_proj(const char* projdef);
// The +lon_0 and +lat_0 values, 0.0 when absent.
double projdef_lon0(const char* projdef);
double projdef_lat0(const char* projdef);
