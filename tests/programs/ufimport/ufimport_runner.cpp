/*
 * Builds a ufimport workspace from the shared one and names input.uf and out.raw inside its
 * directory.
 */
#include "ufimport_runner.h"

namespace ufrun {

workspace make_workspace(const std::string& tag) {
    workspace w;
    static_cast<progrun::workspace&>(w) = progrun::make_workspace("ufimport_" + tag);
    w.input = w.dir / "input.uf";
    w.output = w.dir / "out.raw";
    return w;
}

}  // namespace ufrun
