// hdfsatimport: one satellite image of an HDF file into a USER image
// product, read through the dumps of the HDF dump tool and placed on the
// map like satimport's.
//
// No reporting signal handler is installed: statuses go to standard error,
// and a terminating signal ends the run by its own default action after the
// clean-up-only handler has ended a running dump tool and removed the
// private temporary directory and the temporary beside the output.
#include <clocale>

#include "base/exit_cleanup.h"
#include "base/frontend.h"
#include "hdfsatimport_conf.h"
#include "hdfsatimport_run.h"

namespace {

hdfsatimport_conf conf;

int hdfsatimport_main(int argc, const char* const argv[]) {
    begin_program();
    std::setlocale(LC_ALL, "");
    program_options options;
    parse_program_options(argc, argv, &options);
    read_hdfsatimport_conf(&conf);
    open_program_log(&conf.log, "hdfsatimport", false);
    set_log_writer(log_line, &conf.log);
    // No reporting signal handler here: a signal ends the program as it
    // always did, but its temporaries go first.
    init_cleanup_signals();
    return hdfsatimport_run(options, &conf);
}

}  // namespace

int main(int argc, char* argv[]) { return hdfsatimport_main(argc, argv); }
