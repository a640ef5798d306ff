// Runs the ufimport program in a child process with its own configuration
// and temporary directories, and reads back what it logged and wrote.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/uf_builder.h"

namespace ufrun {

namespace fs = std::filesystem;

struct run_result {
    int status = -1;                 // exit status; -1 when the program did not exit
    int signal = 0;                  // the signal that ended it, if any
    std::string err;                 // standard error as written
    std::vector<std::string> lines;  // its lines with the time prefix removed
};

// The lines of a log text, each without its "hh:mm:ss dd MON yyyy ZONE:" prefix.
std::vector<std::string> strip_prefixes(const std::string& text);

// A work directory: conf/ (NIMB_CONFIG), temp/ (NIMB_TEMP), input.uf, out.raw.
struct workspace {
    fs::path dir;
    fs::path conf;
    fs::path temp;
    fs::path input;
    fs::path output;
};

workspace make_workspace(const std::string& tag);
void remove_workspace(const workspace& w);

void write_conf(const workspace& w, const std::vector<std::string>& lines);

// Environment of a run: NIMB_CONFIG, NIMB_TEMP, TZ=UTC, LC_ALL=C; entries of
// env replace those (an empty optional removes the variable).
std::vector<std::string> environment(const workspace& w,
                                     const std::map<std::string, std::optional<std::string>>& env = {});

// A started run: the child's process id and the file receiving its
// standard error.
struct started_run {
    int pid = -1;
    std::string err_path;
};

// Starts the program with the arguments (after the program name); its
// standard error goes to a temporary file, standard error_fd when >= 0.
// program: the path of the program to run (ufimport by default).
started_run start(const std::vector<std::string>& args, const std::vector<std::string>& env, int error_fd = -1,
                  const std::string& program = UFIMPORT_PROG);
// Waits for a started run and collects what it wrote.
run_result finish(const started_run& started);
// start and finish.
run_result run(const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& program = UFIMPORT_PROG);

// The usual arguments: -if:input -ip:<input> -op:<output>.
std::vector<std::string> default_args(const workspace& w);

// Entries left in the workspace's temporary directory.
std::vector<std::string> temp_entries(const workspace& w);

std::vector<uint8_t> read_bytes(const fs::path& path);

}  // namespace ufrun
