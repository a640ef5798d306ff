// Products for gageadjust's tests, built by tests/support/product_builder.py.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "support/run_command.h"

// Runs product_builder.py with the arguments (a shell word list) into path;
// the product's bytes.
inline std::string build_product(const std::string& path, const std::string& arguments) {
    std::string out;
    const std::string command = std::string("/usr/bin/python3 ") + NIMB_SOURCE_DIR +
                                "/tests/support/product_builder.py " + arguments + " " + path + " 2>&1";
    if (run_command(command, &out) != 0) return "product_builder failed: " + out;
    return "";
}

// The 40 x 40 RAIN1 product of the tests: data type Rain, AED at 60 N 25 E
// with the radar in the middle, 1 km pixels, every pixel at 2 mm (code 2000).
inline const char* kRainArgs =
    "--type RAIN1 --data-type 37 --size 40 40 --pixel 100000 100000 --radar 20000 20000 --projection AED "
    "--lat 60 --lon 25 --proj-lat 60 --proj-lon 25 --name RAINFALL --pattern const:2000";
