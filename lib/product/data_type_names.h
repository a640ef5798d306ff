// Names, units, range texts and colour classes of the data types; scan-mode
// names; the two-letter field names of Universal Format; the ordered lists of
// display, 8-bit and 16-bit types.
//
// Every text returned is a constant that lives as long as the program.
#pragma once

#include <cstdint>

// Flag of data_type_unit and data_type_range_text: rain in inches.
inline constexpr int32_t DATA_TYPE_NAMES_INCHES = 0x1000;

// One configured Universal Format field (a DATA line of the UF programs):
// the two-letter field name, its data type, and the scale and offset of its
// values.  A table of them ends at the first entry whose name is empty.
struct uf_data_mapping {
    char name[3];       // two characters and a terminator
    uint8_t data_type;
    float scale;
    float offset;
};

// Short name (at most 7 characters), "XXXXXX" for a type without one.
const char* data_type_name(int data_type);
// The first type 0..53 whose short name equals text exactly, else -1.
int data_type_from_name(const char* text);
// The short name of the 8-bit twin of a 16-bit type, else the type's own.
const char* data_type_name8(int data_type);
// Long name (at most 15 characters) and symbol (one to three letters).
const char* data_type_long_name(int data_type);
const char* data_type_symbol(int data_type);
// Unit (at most 7 characters) and range text (at most 13 characters); only
// the flag DATA_TYPE_NAMES_INCHES is looked at.
const char* data_type_unit(int data_type, int32_t flags);
const char* data_type_range_text(int data_type, int32_t flags);

// Colour class 0..17 of a type, the representative type of a class, and the
// scale kind of a type: 3 scaled value, 2 signed value, 0 none.
int data_type_color_class(int data_type);
int color_class_data_type(int color_class);
int data_type_scale_kind(int data_type);

// Name of a scan mode (1 "PPI Sector" .. 5 "File"; "None" otherwise).
const char* scan_mode_name(int mode);

// Writes the terminated two-letter Universal Format field name of a type into
// out (3 bytes): the first entry of table (may be null) with that type, else
// the built-in name, "??" for a type without one.
void uf_field_code(char* out, int data_type, const uf_data_mapping* table);
// The data type of a two-letter field name: the first entry of table (may be
// null) with that name, else the built-in table; 34 (Null) when unknown.
int uf_field_type(const char* name, const uf_data_mapping* table);

// The ordered type lists; -1 past their end.
int display_type_at(uint8_t index);
int onebyte_type_at(uint8_t index);
int twobyte_type_at(uint8_t index);
