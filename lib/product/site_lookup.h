// Lookups between the site names, three-letter site codes and list positions
// of a site setup.  The searches by name and by code run over entries 1 to 30;
// entry 0 is the installation's own site and the fallback of the name-to-code
// lookup.
//
// A site name or code field need not hold a terminator (a 20-character name
// fills site_name16): a field's text runs to its first NUL or to the end of
// the field, and it equals a name only when that whole text is the whole
// name.  Every text comes back in a static buffer of the routine, one longer
// than the field and always terminated, which the next call of the same
// routine overwrites.
#pragma once

#include "setup/setup_structs.h"

inline constexpr int SITE_LIST_ENTRIES = 31;
inline constexpr const char* SITE_CODE_FALLBACK = "XXX";
inline constexpr const char* SITE_NAME_FALLBACK = "XXXXXXXXXXXXXXXX";

// The code of the first entry 1..30 named name; entry 0's code when name is
// null, empty or not found; "XXX" without a setup.
const char* site_code_from_name(const char* name, const site_setup* setup);
// The index 1..30 of that entry, or 0.
int site_index_from_name(const char* name, const site_setup* setup);
// The name of the first entry 1..30 with a name whose code is code, or
// "XXXXXXXXXXXXXXXX".
const char* site_name_from_code(const char* code, const site_setup* setup);
// The index 1..30 of that entry, or 0.
int site_index_from_code(const char* code, const site_setup* setup);
// The name of entry index (0..30) when it has one, or "XXXXXXXXXXXXXXXX".
const char* site_name_from_index(int index, const site_setup* setup);
// The code of entry 0, or of an entry 1..30 that has a name; else "XXX".
const char* site_code_from_index(int index, const site_setup* setup);
