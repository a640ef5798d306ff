// Runs the independent Universal Format checker (uf_check.py, written from
// the public description of the format) on a file and reads its dump.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace ufcheck {

// One dumped line: its keys and values ("positions" -> "46,60,60").
using line = std::map<std::string, std::string>;

struct record {
    line header;       // the mandatory header
    line optional;     // empty when the record has no optional header
    std::vector<line> fields;
};

struct result {
    int status = -1;     // 0 when every record passed
    std::string fault;   // the checker's "FAULT ..." line
    std::vector<record> records;
};

result check_file(const std::string& path);

// The comma-separated numbers of a value ("1,-2,3").
std::vector<int> numbers(const std::string& value);

}  // namespace ufcheck
