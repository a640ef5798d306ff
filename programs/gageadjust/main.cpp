// gageadjust: corrects a rainfall product with the readings of a gauge
// product, writes the corrected copy under a new name and records each
// gauge's correction in the gauge product.
#include <clocale>

#include "base/frontend.h"
#include "base/signals.h"
#include "gageadjust_conf.h"
#include "gageadjust_run.h"

namespace {

gageadjust_args args;
gageadjust_conf conf;

int gageadjust_main(int argc, const char* const argv[]) {
    begin_program();
    std::setlocale(LC_ALL, "");
    parse_gageadjust_args(&args, argc, argv);
    read_gageadjust_conf(&conf);
    open_program_log(&conf.log, "gageadjust", false);
    set_log_writer(log_line, &conf.log);
    init_signals(log_status_callback, "gageadjust");
    return gageadjust_run(&args, &conf);
}

}  // namespace

int main(int argc, char* argv[]) { return gageadjust_main(argc, argv); }
