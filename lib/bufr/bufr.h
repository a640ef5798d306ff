// BUFR sections 3 and 4: the descriptor list and the values it describes.
#pragma once

#include <cstdint>

// The type of every BUFR value.
using varfl = double;

// Most values one value array may hold.
inline constexpr int32_t BUFR_MAX_VALUES = (1 << 29) - 1;

// Appends value to the value array *values holding *count values.  A null
// *values starts a new array (count 0); the array grows as needed, new room
// zero-filled.  *count is set to the new count.  Only one array is built at
// a time: the one most recently started here.  Returns 0 when memory runs
// out, the array would pass BUFR_MAX_VALUES values, or *values is not the
// array being built; the caller then frees the array with free().
int VAL_TO_ARRAY(varfl** values, varfl value, int32_t* count);
