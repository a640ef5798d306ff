// gageimport: a plain-text gauge list on standard input into a GAGE
// product on standard output.
//
// No signal handlers are installed: statuses go to standard error.  The
// product is written only after the whole list was read and checked.
#include <clocale>

#include "base/exit_cleanup.h"
#include "base/frontend.h"
#include "gageimport_conf.h"
#include "gauge_list.h"

namespace {

gageimport_conf conf;

int gageimport_main(int argc, const char* const argv[]) {
    begin_program();
    std::setlocale(LC_ALL, "");
    int32_t device = 0;
    parse_gageimport_options(argc, argv, &device);
    read_gageimport_conf(&conf);  // a geometry failure is reported; the product keeps the unsolved values
    open_program_log(&conf.log, "gageimport", false);
    set_log_writer(log_line, &conf.log);
    // No reporting signal handler here: a signal ends the program as it
    // always did, but its temporaries go first.
    init_cleanup_signals();
    return gageimport_run(&conf, device);
}

}  // namespace

int main(int argc, char* argv[]) { return gageimport_main(argc, argv); }
