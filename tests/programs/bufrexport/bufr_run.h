// Runs bufrexport as a child through the shared program runner, builds its
// input products and reads its messages back through ecCodes (with the
// table overlay made from the shipped descr.txt) and through the tests' own
// row decoder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/program_runner.h"

namespace bufrrun {

namespace fs = std::filesystem;
using progrun::build_product;
using progrun::read_bytes;
using progrun::run_result;
using progrun::write_bytes;

// A work directory with the shipped descr.txt in conf/ and an ecCodes
// overlay made from it; removed by the destructor.
struct workspace {
    progrun::workspace w;
    fs::path overlay;
    workspace();
    ~workspace();
    workspace(const workspace&) = delete;
    workspace& operator=(const workspace&) = delete;
    fs::path path(const std::string& name) const { return w.dir / name; }
    void write_conf(const std::vector<std::string>& lines) const;
};

// bufrexport with input as standard input and args after the program name;
// env entries replace those of the runner's environment (an empty value
// removes the variable).  Standard output is kept in the result; with
// output given, it goes there instead (through the shell).
run_result run_bufrexport(const workspace& w, const fs::path& input, const std::vector<std::string>& args = {},
                          const std::map<std::string, std::string>& env = {}, const fs::path& output = {});


// A shell command's exit status and its standard output and error.
int shell(const std::string& command, std::string* output);

// bufr_dump -jf of a message through the overlay: (key, value) pairs in the
// order of section 4's values; a missing value is NaN.
std::vector<std::pair<std::string, double>> dump_values(const workspace& w, const fs::path& message);

}  // namespace bufrrun
