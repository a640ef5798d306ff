// The ODIM descriptor: h5export's in-memory record of everything one ODIM
// HDF5 file ("H5rad 1.2") holds, filled from a product header and the SITE
// table before anything is written, and the lookups in the SITE and TASK
// tables of h5export.conf.
//
// Texts are terminated; angles and positions are decimal degrees, north and
// east positive.  The descriptor holds 200 scans: keep it in static storage
// (odim_module_descriptor), never on the stack.
#pragma once

#include <cstdint>

#include "base/status.h"
#include "h5export_conf.h"
#include "product/product_records.h"

inline constexpr int ODIM_MAX_NODES = 32;
inline constexpr int ODIM_NODE_SIZE = 4;  // 3 characters and the terminator
inline constexpr int ODIM_MAX_ANGLES = 40;
inline constexpr int ODIM_MAX_LEVELS = 100;
inline constexpr int ODIM_MAX_SCANS = 200;

// The "what" values of one data set (an image, a profile or a scan).
struct odim_what {
    char product[16];
    float prodpar;
    int32_t has_prodpar;  // 1: "prodpar" is written
    char quantity[16];
    char startdate[16];   // "YYYYMMDD"
    char starttime[16];   // "HHMMSS"
    char enddate[16];
    char endtime[16];
    float gain;
    float offset;
    float nodata;
    float undetect;
};

// One scan of the current batch of a raw volume.
struct odim_scan {
    const void* data;  // bins by rays, 8 or 16 bits a value
    odim_what what;
    float angle;       // degrees
    int32_t startepochs;
    int32_t endepochs;
    int32_t angleindex;
};

// The arrays of a vertical wind profile, one entry per level.
struct odim_profile {
    float height[ODIM_MAX_LEVELS];  // metres
    float ff[ODIM_MAX_LEVELS];
    float dd[ODIM_MAX_LEVELS];
    float ff_dev[ODIM_MAX_LEVELS];
    float dd_dev[ODIM_MAX_LEVELS];
    int32_t n[ODIM_MAX_LEVELS];
    float dbz[ODIM_MAX_LEVELS];
    float dbz_dev[ODIM_MAX_LEVELS];
    float z[ODIM_MAX_LEVELS];
    float z_dev[ODIM_MAX_LEVELS];
    float w[ODIM_MAX_LEVELS];
    float w_dev[ODIM_MAX_LEVELS];
    float div[ODIM_MAX_LEVELS];
    float div_dev[ODIM_MAX_LEVELS];
    float def[ODIM_MAX_LEVELS];
    float def_dev[ODIM_MAX_LEVELS];
    float ad[ODIM_MAX_LEVELS];
    float ad_dev[ODIM_MAX_LEVELS];
};

struct odim_descriptor {
    const h5_site_entry* site;  // the SITE entry matched by the product's site name
    int32_t object_code;        // ODIM_IMAGE ... ODIM_SCAN (odim_vocab.h)
    char object[16];            // "IMAGE", "COMP", "VP", "XSEC", "PVOL" or "SCAN"
    int32_t sets;               // 1 for IMAGE, COMP, VP, XSEC; set by the raw walk otherwise
    char version[16];           // "H5rad 1.2"
    char date[16];              // nominal time, UTC: "YYYYMMDD"
    char time[16];              // "HHMMSS"
    char projdef[160];          // projection of a map image (IMAGE, COMP)
    int32_t xsize;
    int32_t ysize;
    float xscale;               // metres per column
    float yscale;               // metres per row
    float LL_lon;
    float LL_lat;
    float UR_lon;
    float UR_lat;
    float elevation;            // compared by the TASK match (SCAN)
    float az_angle;             // RHI azimuth
    float range;                // RHI length, km
    float start_lon;            // ends of a cross section
    float start_lat;
    float stop_lon;
    float stop_lat;
    float lon;                  // radar position
    float lat;
    float height;               // metres
    int32_t levels;             // profile levels, at most ODIM_MAX_LEVELS
    float interval;             // profile level spacing, metres
    int32_t WMO;
    char place[24];
    int32_t startepochs;        // seconds since 1970-01-01 00:00:00 UTC
    int32_t endepochs;
    char system[24];
    char software[24];          // "NIMB"
    float beamwidth;            // degrees
    float wavelength;           // cm
    float pulsewidth;           // microseconds
    int32_t lowprf;             // Hz
    int32_t highprf;            // Hz
    char nodes[ODIM_MAX_NODES][ODIM_NODE_SIZE];
    int32_t node_count;
    float angles[ODIM_MAX_ANGLES];  // sweep elevations of a raw volume
    int32_t angle_count;
    int32_t doppler;            // compared by the TASK match
    float rpm;                  // antenna speed
    float minrange;             // profile ranges, km
    float maxrange;
    float NI;                   // unfolded Nyquist velocity, m/s
    int32_t dealiased;          // 1: profile velocities are dealiased
    const void* image_data;     // the product's values, rows as stored
    odim_what image_what;
    odim_profile profile;
    odim_what profile_what;
    odim_scan scans[ODIM_MAX_SCANS];  // the current batch of a raw volume
    int32_t scan_count;
};

// The program's descriptor, a module-level record (zero at start).
odim_descriptor* odim_module_descriptor();

// Clears the descriptor and fills it from the product header (the first 640
// bytes of the product) and the SITE table: the object, the root "what",
// "where" and "how" values and the "what" values of an image or a profile.
// Returns 1, or 0x6B000F after logging the reason through the
// configuration's log target (time-stamped lines); a geometry that cannot
// be solved is logged too and returns the projection status.  The
// descriptor then holds what was filled so far and is not to be used.
status_code build_odim_descriptor(const product_header* header, const h5export_conf* conf,
                                  odim_descriptor* descriptor);

// The first SITE entry whose site-name pattern matches the name, or null.
const h5_site_entry* find_site_by_name(const char* name, const h5export_conf* conf);
// The first SITE entry with this site number, or null.
const h5_site_entry* find_site_by_number(int32_t number, const h5export_conf* conf);
// The first SITE entry whose place equals the text exactly, or null.
const h5_site_entry* find_site_by_place(const char* place, const h5export_conf* conf);
// The site number of the first SITE entry whose node equals the text
// exactly, or -1.
int32_t site_number_by_node(const char* node, const h5export_conf* conf);

// The first TASK entry that matches the descriptor (place, object, projdef,
// xsize, xscale, Doppler flag, then the per-object product test), or null.
const h5_task_entry* find_task_area(const odim_descriptor* descriptor, const h5export_conf* conf);
// The per-object part of the TASK match: product and quantity of an image,
// the profile's product, the first scan's product (and, for a SCAN, the
// elevation).
bool task_matches_product(const h5_task_entry* task, const odim_descriptor* descriptor);
