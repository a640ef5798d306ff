// rainbowimport: one Rainbow scan file into the volume being assembled, and
// the raw product once every data type of the volume has arrived.
#include <clocale>

#include "base/frontend.h"
#include "base/signals.h"
#include "rainbow_conf.h"
#include "rainbow_import.h"
#include "rainbow_log.h"

int main(int argc, char** argv) {
    begin_program();
    std::setlocale(LC_ALL, "");
    rainbow_options options;
    ParseOptions(argc, argv, &options);
    ReadConfig(&rainbow_conf);
    open_program_log(&rainbow_conf.log, "rainbowimport", rainbow_conf.append_to_log != 0);
    InstallLogWriters();
    init_signals(log_status_callback, "rainbowimport");
    return RunRainbowImport(options);
}
