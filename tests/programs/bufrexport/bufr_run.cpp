#include "bufr_run.h"

#include <optional>
#include <stdexcept>

#include "support/bufr_message.h"
#include "support/run_command.h"

namespace bufrrun {

workspace::workspace() : w(progrun::make_workspace("bufrexport")) {
    const fs::path descr = fs::path(NIMB_SOURCE_DIR) / "config" / "descr.txt";
    fs::copy_file(descr, w.conf / "descr.txt");
    overlay = w.dir / "overlay";
    if (!make_eccodes_overlay(descr.string(), overlay.string())) throw std::runtime_error("overlay not made");
}

workspace::~workspace() { progrun::remove_workspace(w); }

void workspace::write_conf(const std::vector<std::string>& lines) const {
    progrun::write_conf(w, "bufrexport.conf", lines);
}

run_result run_bufrexport(const workspace& w, const fs::path& input, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env, const fs::path& output) {
    std::map<std::string, std::optional<std::string>> vars;
    for (const auto& [name, value] : env) {
        if (value.empty()) {
            vars[name] = std::nullopt;
        } else {
            vars[name] = value;
        }
    }
    progrun::run_spec spec;
    spec.env = progrun::environment(w.w, vars);
    if (output.empty()) {
        spec.program = BUFREXPORT_PROG;
        spec.args = args;
        spec.stdin_path = input.string();
        return progrun::run(spec);
    }
    spec.program = "/bin/sh";
    spec.args = {"-c", "exec \"$0\" < \"$1\" > \"$2\"", BUFREXPORT_PROG, input.string(), output.string()};
    return progrun::run(spec);
}

int shell(const std::string& command, std::string* output) { return run_command(command + " 2>&1", output); }

std::vector<std::pair<std::string, double>> dump_values(const workspace& w, const fs::path& message) {
    std::string json;
    if (shell(eccodes_overlay_env(w.overlay.string()) + "bufr_dump -jf '" + message.string() + "'", &json) != 0)
        throw std::runtime_error("bufr_dump: " + json);
    return bufr_dump_values(json);
}

}  // namespace bufrrun
