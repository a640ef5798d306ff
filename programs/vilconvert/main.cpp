// vilconvert: a VIL product into an 8-bit reflectivity-density (dBZ)
// product named from the PNAME_TABLE.
#include <clocale>

#include "base/frontend.h"
#include "base/signals.h"
#include "vilconvert_conf.h"
#include "vilconvert_run.h"

namespace {

vilconvert_options options;
vilconvert_conf conf;

int vilconvert_main(int argc, const char* const argv[]) {
    begin_program();
    std::setlocale(LC_ALL, "");
    parse_vilconvert_options(argc, argv, &options);
    read_vilconvert_conf(&conf);
    open_program_log(&conf.log, "vilconvert", false);
    set_log_writer(log_line, &conf.log);
    init_signals(log_status_callback, "vilconvert");
    return vilconvert_run(&options, &conf);
}

}  // namespace

int main(int argc, char* argv[]) { return vilconvert_main(argc, argv); }
