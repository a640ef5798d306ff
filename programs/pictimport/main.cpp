// pictimport: a picture (GIF, JPEG, TIFF or PBM family) into an IMAGE product
// carrying it as a GIF; a non-GIF input is rewritten as GIF at its path.
//
// No reporting signal handler is installed: a terminating signal ends the
// run by its own default action, after the clean-up-only handler has removed
// the temporaries beside the input and the output.
#include <clocale>

#include "base/exit_cleanup.h"
#include "base/frontend.h"
#include "pictimport_conf.h"
#include "pictimport_run.h"

namespace {

pictimport_conf conf;

int pictimport_main(int argc, const char* const argv[]) {
    begin_program();
    std::setlocale(LC_ALL, "");
    program_options options;
    parse_program_options(argc, argv, &options);
    read_pictimport_conf(&conf);
    open_program_log(&conf.log, "pictimport", false);
    set_log_writer(log_line, &conf.log);
    // No reporting signal handler here: a signal ends the program as it
    // always did, but its temporaries go first.
    init_cleanup_signals();
    return pictimport_run(options, &conf);
}

}  // namespace

int main(int argc, char* argv[]) { return pictimport_main(argc, argv); }
