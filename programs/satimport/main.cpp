// satimport: one satellite picture of the PBM family into a USER image
// product, placed on the map as satimport.conf says.
//
// No reporting signal handler is installed: statuses go to standard error,
// and a terminating signal ends the run by its own default action after the
// clean-up-only handler has removed the temporary beside the output.
#include <clocale>

#include "base/exit_cleanup.h"
#include "base/frontend.h"
#include "satimport_conf.h"
#include "satimport_convert.h"

namespace {

satimport_conf conf;

int satimport_main(int argc, const char* const argv[]) {
    begin_program();
    std::setlocale(LC_ALL, "");
    program_options options;
    parse_program_options(argc, argv, &options);
    read_satimport_conf(&conf);
    open_program_log(&conf.log, "satimport", false);
    set_log_writer(log_line, &conf.log);
    // No reporting signal handler here: a signal ends the program as it
    // always did, but its temporaries go first.
    init_cleanup_signals();
    return satimport_run(options, &conf);
}

}  // namespace

int main(int argc, char* argv[]) { return satimport_main(argc, argv); }
