// BUFR test helpers, written from the WMO BUFR edition 2 layout and
// ecCodes' definition-file formats, sharing nothing with lib/bufr:
//  - an ecCodes table overlay made from a descr.txt file, so bufr_dump
//    decodes our messages with our own table;
//  - sections 0, 1 and 5 around given sections 3 and 4.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Writes element.table and sequence.def of every entry of descr_path into
// overlay/bufr/tables/0/local/<local_version>/<centre>/<sub_centre>/.
// Returns false when descr_path cannot be read or the files not written.
bool make_eccodes_overlay(const std::string& descr_path, const std::string& overlay, int centre = 65535,
                          int sub_centre = 0, int local_version = 1);

// The environment setting that puts the overlay before ecCodes' own
// definitions, for the front of a shell command.
std::string eccodes_overlay_env(const std::string& overlay);

struct bufr_envelope {
    int centre = 65535;
    int master_version = 2;
    int local_version = 1;
    int year = 2004, month = 3, day = 7, hour = 5, minute = 9;
};

// A whole edition 2 message: "BUFR", total length, edition 2; section 1
// (24 octets, category 6, no section 2); the given sections 3 and 4;
// "7777".
std::vector<uint8_t> wrap_bufr_message(const std::vector<uint8_t>& section3, const std::vector<uint8_t>& section4,
                                       const bufr_envelope& envelope = {});

// The (key, value) pairs of bufr_dump -jf output in the order of the values
// in section 4: an associated field, which ecCodes lists after its element,
// moves before it.  A missing value is NaN.
std::vector<std::pair<std::string, double>> bufr_dump_values(const std::string& json);
