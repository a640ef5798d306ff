// Runs the ufimport program in a child process through the shared program
// runner, with a workspace that also names the UF input and the raw output.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/program_runner.h"

namespace ufrun {

namespace fs = std::filesystem;
using progrun::read_bytes;
using progrun::run_result;
using progrun::started_run;
using progrun::strip_prefixes;

// A work directory: conf/ (NIMB_CONFIG), temp/ (NIMB_TEMP), input.uf, out.raw.
struct workspace : progrun::workspace {
    fs::path input;
    fs::path output;
};

workspace make_workspace(const std::string& tag);
inline void remove_workspace(const workspace& w) { progrun::remove_workspace(w); }
// Writes conf/ufimport.conf.
inline void write_conf(const workspace& w, const std::vector<std::string>& lines) {
    progrun::write_conf(w, "ufimport.conf", lines);
}
inline std::vector<std::string> environment(const workspace& w,
                                            const std::map<std::string, std::optional<std::string>>& env = {}) {
    return progrun::environment(w, env);
}
inline std::vector<std::string> temp_entries(const workspace& w) { return progrun::temp_entries(w); }

// Starts the program with the arguments (after the program name); its
// standard error goes to a file read back by finish, or to error_fd when >= 0.
inline started_run start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         int error_fd = -1, const std::string& program = UFIMPORT_PROG) {
    return progrun::start({program, args, env, "", error_fd});
}
inline run_result finish(const started_run& started) { return progrun::finish(started); }
inline run_result run(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::string& program = UFIMPORT_PROG) {
    return progrun::run({program, args, env, "", -1});
}

// The usual arguments: -if:input -ip:<input> -op:<output>.
inline std::vector<std::string> default_args(const workspace& w) {
    return {"-if:input.uf", "-ip:" + w.input.string(), "-op:" + w.output.string()};
}

}  // namespace ufrun
