/*
 * Wraps the shared program runner for gribexport. A workspace makes a named work directory and
 * removes it when destroyed. run_gribexport feeds a product file to the program as standard input.
 * It either saves the captured standard output as out.grib in that workspace, or has a shell
 * redirect it to a given path.
 */
#include "grib_run.h"

#include <optional>
#include <stdexcept>

#include "support/run_command.h"

namespace gribrun {

workspace::workspace() : w(progrun::make_workspace("gribexport")) {}

workspace::~workspace() { progrun::remove_workspace(w); }

void workspace::write_conf(const std::vector<std::string>& lines) const {
    progrun::write_conf(w, "gribexport.conf", lines);
}

run_result run_gribexport(const workspace& w, const fs::path& input, const std::map<std::string, std::string>& env,
                          const fs::path& output) {
    std::map<std::string, std::optional<std::string>> vars;
    for (const auto& [name, value] : env) vars[name] = value;
    progrun::run_spec spec;
    spec.env = progrun::environment(w.w, vars);
    if (output.empty()) {
        spec.program = GRIBEXPORT_PROG;
        spec.stdin_path = input.string();
        run_result r = progrun::run(spec);
        // Saving the capture as out.grib lets ecCodes tools read the message from a file, while
        // the caller still gets it in the result.
        write_bytes(w.path("out.grib"), std::vector<uint8_t>(r.out.begin(), r.out.end()));
        return r;
    }
    // Another destination for standard output (a full device): through the shell.
    spec.program = "/bin/sh";
    // exec turns the shell into gribexport, so the returned status is the program's own; the paths
    // are passed as $0, $1 and $2 rather than spliced into the command text.
    spec.args = {"-c", "exec \"$0\" < \"$1\" > \"$2\"", GRIBEXPORT_PROG, input.string(), output.string()};
    return progrun::run(spec);
}

int shell(const std::string& command, std::string* output) { return run_command(command, output); }

}  // namespace gribrun
