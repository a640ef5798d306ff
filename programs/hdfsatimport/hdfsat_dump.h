// Readers of the texts the HDF dump tool prints for one satellite image:
// the projection name, the acquisition time, the centre, the resolution and
// the image's dimensions.  Each reads a dump line by line, at most 80
// characters a line, and says whether the dump held what it should; the
// tool prints "not found" and succeeds for a missing item, so a reader must
// never take such a text for data.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/ymds_record.h"

inline constexpr int HDF_DUMP_LINE_LIMIT = 80;
inline constexpr int HDF_PROJECTION_NAME_LIMIT = 10;

// The projection from the name in a proj4 dump (five lines skipped, then the
// first character of each line up to a blank or empty line).  name receives
// the name read (at most 10 characters, terminated).  Returns false when no
// name was found; the projection is then AED (0), as for an unknown name.
bool read_projection_dump(FILE* dump, uint8_t* projection, char name[HDF_PROJECTION_NAME_LIMIT + 1]);
// The projection type for a proj4 name: "nsper" PERSPECTIVE, "merc"
// MERCATOR, "az" AED, "gnom" GNOMONIC, anything else AED.
uint8_t projection_from_name(const char* name);

// The acquisition time, one character a line: "dd MON yyyy hh:mm".  False
// unless the digits, a known month, a day 1-31, an hour 0-23 and a minute
// 0-59 were found; the time is UTC, flagged YMDS_UTC.
bool read_time_dump(FILE* dump, ymds_time* acquisition);

// The stored time of an acquisition time: moved to EET (+2 h), or EEST
// (+3 h, flagged YMDS_LOCAL_DST) when the machine is in daylight time now.
// The move is zone-free; zone_minutes_west receives -120 or -180, so that
// stored + 60 x zone gives back the acquisition time.
void acquisition_to_stored(const ymds_time* acquisition, ymds_time* stored, int16_t* zone_minutes_west);

// The first line as degrees within -limit..limit.
bool read_degrees_dump(FILE* dump, double limit, double* degrees);

// The first two lines as x and y resolutions (km per pixel), both positive.
bool read_resolution_dump(FILE* dump, double* x_resolution, double* y_resolution);

// Rows (dimension named y) and columns (named x) from the SDS header dump;
// both must be at least 1.
bool read_dimensions_dump(FILE* dump, int32_t* rows, int32_t* columns);
