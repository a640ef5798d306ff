// Runs gribexport as a child through the shared program runner, builds its
// input products and runs the ecCodes tools on what it wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/program_runner.h"

namespace gribrun {

namespace fs = std::filesystem;
using progrun::build_product;
using progrun::read_bytes;
using progrun::run_result;
using progrun::write_bytes;

// A work directory (see progrun::workspace), removed by the destructor.
struct workspace {
    progrun::workspace w;
    workspace();
    ~workspace();
    workspace(const workspace&) = delete;
    workspace& operator=(const workspace&) = delete;
    fs::path path(const std::string& name) const { return w.dir / name; }
    void write_conf(const std::vector<std::string>& lines) const;
};

// gribexport with input as standard input; env entries replace those of the
// runner's environment.  Standard output goes to out.grib of the workspace
// (read back into the result), or to output when one is given.
run_result run_gribexport(const workspace& w, const fs::path& input, const std::map<std::string, std::string>& env = {},
                          const fs::path& output = {});


// A shell command's exit status and standard output.
int shell(const std::string& command, std::string* output);

}  // namespace gribrun
