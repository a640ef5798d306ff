/*
 * Reads and writes the colour setup through the shared setup-file routines. Reading starts from an
 * all-zero structure. Writing stamps a copy with version "8.08", so the caller's structure is
 * never changed.
 */
#include "setup/color_setup.h"

#include <cstring>

#include "setup/setup_files.h"
#include "setup/setup_schema.h"

status_code read_color_setup(const char* host, color_setup* setup) {
    std::memset(setup, 0, sizeof *setup);
    return lim_readFile(host, COLOR_SETUP_FILE, COLOR_SETUP_NAME, setup, setup_process);
}

status_code write_color_setup(const char* host, const color_setup* setup) {
    color_setup copy = *setup;
    std::memset(copy.sVersion, 0, sizeof copy.sVersion);
    std::memcpy(copy.sVersion, "8.08", 4);
    return lim_writeFile(host, COLOR_SETUP_FILE, COLOR_SETUP_NAME, &copy, setup_process);
}
