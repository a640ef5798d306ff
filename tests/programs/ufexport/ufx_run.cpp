/*
 * Runs ufexport on a raw product with a given configuration, then hands captured standard output
 * to the UF checker. The configuration and input are written into the workspace first. The program
 * then runs either with stdin redirected, its stdout captured, or through /bin/sh, writing to a
 * caller's path.
 */
#include "ufx_run.h"

namespace ufxrun {

run_result run_ufexport(const workspace& w, const le::bytes& input, const std::vector<std::string>& conf,
                        const std::map<std::string, std::optional<std::string>>& env, const std::string& to_path) {
    std::vector<std::string> lines = conf;
    bool has_log = false;
    // Prefix test: only lines starting with "LOG " count; a bare "LOG" does not.
    for (const std::string& l : lines) has_log = has_log || l.rfind("LOG ", 0) == 0;
    if (!has_log) lines.insert(lines.begin(), "LOG TERM");
    progrun::write_conf(w.w, "ufexport.conf", lines);
    const std::string in = w.path("input.raw");
    progrun::write_bytes(in, input);
    progrun::run_spec spec;
    spec.env = progrun::environment(w.w, env);
    run_result r;
    // Output is checked only when standard output is not empty; otherwise check keeps its default
    // status.
    if (to_path.empty()) {
        spec.program = UFEXPORT_PROG;
        spec.stdin_path = in;
        r.run = progrun::run(spec);
        if (!r.run.out.empty()) {
            const std::string out = w.path("output.uf");
            progrun::write_bytes(out, std::vector<uint8_t>(r.run.out.begin(), r.run.out.end()));
            r.check = ufcheck::check_file(out);
        }
    } else {
        // The shell gets the program as $0, the input as $1 and the target as $2. exec makes the
        // exit status the program's own.
        spec.program = "/bin/sh";
        spec.args = {"-c", "exec \"$0\" < \"$1\" > \"$2\"", UFEXPORT_PROG, in, to_path};
        r.run = progrun::run(spec);
    }
    return r;
}

}  // namespace ufxrun
