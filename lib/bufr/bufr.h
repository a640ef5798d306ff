// BUFR sections 3 and 4: the descriptor list and the values it describes.
//
// Every element is coded with the scale, reference value and width of the
// descriptor table (desc.h); sequences are expanded from the table,
// replications (fixed and delayed) repeat the descriptors that follow them,
// and the operators 2 01 (data width), 2 02 (scale) and 2 04 (associated
// field) change the coding registers as the walk meets them.  One subset,
// uncompressed.  Problems are reported on standard error, memory that runs
// out through report_status (the ENOMEM status with the routine as
// context); the routines return 1 on success and 0 on failure.
#pragma once

#include "bufr/desc.h"

#include <cstdint>

// The type of every BUFR value.
using varfl = double;

// Most values one value array may hold.
inline constexpr int32_t BUFR_MAX_VALUES = (1 << 29) - 1;

// Appends value to the value array *values holding *count values.  A null
// *values starts a new array (count 0); the array grows as needed, new room
// zero-filled.  *count is set to the new count.  Only one array is built at
// a time: the one most recently started here.  Returns 0, having reported
// why, when memory runs out, the array would pass BUFR_MAX_VALUES values, or
// *values is not the array being built; the caller then frees the array
// with free().
int VAL_TO_ARRAY(varfl** values, varfl value, int32_t* count);

// Called for every element of a walk with its value and the index of its
// table entry (the dummy entry, one past the last, for an associated
// field).  Returning 0 stops the walk with 0.
using bufr_value_handler = int (*)(varfl value, int table_index);

// Deepest nesting of sequences and replications a walk follows.
inline constexpr int BUFR_MAX_NESTING = 32;

// Builds section 3 (the descriptor list) and section 4 (the values, coded
// by walking the list) in new buffers that the caller frees with free().
// Both lengths are even and count the sections' own headers.  The coding
// registers start at 128, 128, 0 and the captured date and time at 0.
int bufr_encode_data_sections(const bufr_descriptor* descriptors, int32_t descriptor_count, const varfl* values,
                              int32_t value_count, uint8_t** section4, uint8_t** section3, int32_t* length4,
                              int32_t* length3);

// Values handed to an encoding in pieces, so that a long list of values (a
// coded image) need not stand in memory whole.  Once the walk has used every
// value of the current piece while later still counts values to come, next
// sets *values and *count to the following piece (at least one value, kept
// valid until the next call) and returns 1, or returns 0 to stop the
// encoding with 0, having reported why itself.  later counts the values of
// all pieces after the first and goes down as they are handed over; the
// delayed replication counts are checked against it as against the values
// of one whole array.
struct bufr_value_pieces {
    int (*next)(void* state, const varfl** values, int32_t* count);
    void* state;
    int64_t later;
};
// bufr_encode_data_sections over values and the pieces that follow them.
int bufr_encode_data_sections_in_pieces(const bufr_descriptor* descriptors, int32_t descriptor_count,
                                        const varfl* values, int32_t value_count, bufr_value_pieces* pieces,
                                        uint8_t** section4, uint8_t** section3, int32_t* length4, int32_t* length3);
// Appends the descriptors to the section 3 being built (F 2, X 6, Y 8 bits).
int bufr_write_descriptors(const bufr_descriptor* descriptors, int32_t count);
// Codes the values of entries first to last into the section 4 being built,
// from values[*index] on; *index advances past the values used.
int bufr_encode_values(const bufr_descriptor* descriptors, int32_t first, int32_t last, const varfl* values,
                       int32_t value_count, int32_t* index);
// Codes one value into the section 4 being built with the table entry at
// table_index and the current registers.  Fails, with "ERROR: Tried to
// code ...", when the code is negative, wider than the width, or not a
// finite 64-bit number.
int bufr_code_value(varfl value, int table_index);
// The walk over entries first to last inclusive: every element takes
// values[*index] (never one at value_count or beyond) and is handed to
// handler.  bufrimport walks decoded values with a handler of its own.
int bufr_walk_descriptors(const bufr_descriptor* descriptors, int32_t first, int32_t last, const varfl* values,
                          int32_t value_count, int32_t* index, bufr_value_handler handler);
// The date and time that elements 0 04 001 to 0 04 005 carried in the last
// encoding (year of century 1 to 100); returns the minute.
int bufr_coded_datetime(int* year, int* month, int* day, int* hour, int* minute);

// Reads the descriptor list of section 3 and decodes every value of
// section 4, into new arrays that the caller frees with free().  The
// registers start at 128, 128, 0.
int bufr_decode_data_sections(const uint8_t* section4, const uint8_t* section3, int32_t length4, int32_t length3,
                              bufr_descriptor** descriptors, int32_t* descriptor_count, varfl** values,
                              int32_t* value_count);
// Values of chosen top-level descriptors handed elsewhere as they are
// decoded, so that a long stretch of values (a coded image) need not stand
// in memory whole.  Before each top-level descriptor list[at] is decoded
// (kept values in the array so far), divert returns 1 to hand the values of its walk to take, one by one, and
// to call done once its walk is over; 0 to keep them in the value array;
// -1 to stop.  take and done return 0 to stop.  A decoding stopped by them
// reports nothing, sets stopped to 1 and returns 0.
struct bufr_value_diversion {
    int (*divert)(void* state, const bufr_descriptor* list, int32_t at, int32_t kept);
    int (*take)(void* state, varfl value);
    int (*done)(void* state);
    void* state;
    int stopped;
};
// bufr_decode_data_sections with the values of the descriptors diversion
// chooses left out of *values.
int bufr_decode_data_sections_diverted(const uint8_t* section4, const uint8_t* section3, int32_t length4,
                                       int32_t length3, bufr_descriptor** descriptors, int32_t* descriptor_count,
                                       varfl** values, int32_t* value_count, bufr_value_diversion* diversion);
// The walk over entries first to last of decoded values, as
// bufr_walk_descriptors, where later more values follow values[value_count)
// elsewhere: they count as values left for a replication, but a walk that
// reaches them fails with "Values taken out of order !".
int bufr_walk_descriptors_before(const bufr_descriptor* descriptors, int32_t first, int32_t last,
                                 const varfl* values, int32_t value_count, int64_t later, int32_t* index,
                                 bufr_value_handler handler);
// The decoding walk over entries first to last of the section 4 being
// read, appending to *values.
int bufr_decode_values(const bufr_descriptor* descriptors, int32_t first, int32_t last, varfl** values,
                       int32_t* value_count);
// Sets the width and scale registers to 128 and the associated-field width
// to 0, as before a message (for a second walk over decoded values).
void bufr_reset_registers();
