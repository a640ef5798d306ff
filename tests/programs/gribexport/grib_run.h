// Runs gribexport as a child in a work directory of its own, and the ecCodes
// tools on what it wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace gribrun {

namespace fs = std::filesystem;

struct run_result {
    int status = -1;  // exit status; -1 when the program did not exit
    std::string out;  // standard output (the message)
    std::string err;  // standard error (the log, LOG TERM)
};

// A work directory with conf/ (NIMB_CONFIG) and log/ (NIMB_LOG); removed by
// the destructor.
struct workspace {
    fs::path dir;
    workspace();
    ~workspace();
    workspace(const workspace&) = delete;
    workspace& operator=(const workspace&) = delete;
    fs::path path(const std::string& name) const { return dir / name; }
    void write_conf(const std::vector<std::string>& lines) const;
};

// gribexport with input as standard input and standard output to output
// (a file of the workspace when empty).  Environment: NIMB_CONFIG, NIMB_LOG,
// TZ=UTC, LC_ALL=C, then env.
run_result run_gribexport(const workspace& w, const fs::path& input, const std::map<std::string, std::string>& env = {},
                          const fs::path& output = {});

// product_builder.py with the arguments, into path.
void build_product(const fs::path& path, const std::vector<std::string>& args);

std::vector<uint8_t> read_bytes(const fs::path& path);
void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes);

// A shell command's exit status and standard output.
int shell(const std::string& command, std::string* output);

}  // namespace gribrun
