// Runs ufexport as a user runs it and reads its output with the independent
// UF checker.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/le_bytes.h"
#include "support/program_runner.h"
#include "support/uf_check.h"

namespace ufxrun {

struct run_result {
    progrun::run_result run;
    ufcheck::result check;  // of standard output (status -1 when it was empty)
};

struct workspace {
    progrun::workspace w = progrun::make_workspace("ufexport");
    ~workspace() { progrun::remove_workspace(w); }
    std::string path(const std::string& name) const { return (w.dir / name).string(); }
};

// Writes conf/ufexport.conf (LOG TERM first unless the lines hold a LOG
// line), the input product, and runs the program on it.  With to_path the
// output goes there (through the shell) and is not checked.
run_result run_ufexport(const workspace& w, const le::bytes& input, const std::vector<std::string>& conf,
                        const std::map<std::string, std::optional<std::string>>& env = {},
                        const std::string& to_path = "");

}  // namespace ufxrun
