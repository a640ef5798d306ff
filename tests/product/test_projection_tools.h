// Runs PROJ's command-line tools (cct, geod) on rows of numbers, as an
// independent check of the projection and great-circle code.
#pragma once

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_command.h"

namespace proj_tools {

using row = std::vector<double>;

inline std::string format_number(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Splits a line on blanks and tabs and parses every field as a number;
// a field that does not parse (PROJ writes "inf" or "*" for failures)
// becomes HUGE_VAL.
inline row parse_row(std::string_view line) {
    row out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j > i) {
            double v = 0;
            auto r = std::from_chars(line.data() + i, line.data() + j, v);
            out.push_back(r.ec == std::errc() && r.ptr == line.data() + j ? v : HUGE_VAL);
        }
        i = j;
    }
    return out;
}

// Writes the rows to a file in a private temporary directory, runs
// "<command> <file>" and returns the parsed output rows.  ok is false when
// the tool could not be run or did not answer every row.
inline std::vector<row> run(const std::string& command, const std::vector<row>& rows, bool& ok) {
    ok = false;
    std::vector<row> out;
    char dir[] = "/tmp/nimb_proj_XXXXXX";
    if (mkdtemp(dir) == nullptr) return out;
    const std::string path = std::string(dir) + "/points.txt";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        for (const row& r : rows) {
            std::string line;
            for (double v : r) line += format_number(v) + " ";
            line += "\n";
            std::fputs(line.c_str(), f);
        }
        std::fclose(f);
        const std::string cmd = command + " " + path;
        std::string printed;
        const bool ran = run_command(cmd, &printed) == 0;
        std::istringstream lines(printed);
        for (std::string line; std::getline(lines, line);) {
            while (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) out.push_back(parse_row(line));
        }
        ok = ran && out.size() == rows.size();
    }
    std::remove(path.c_str());
    rmdir(dir);
    return out;
}

}  // namespace proj_tools
