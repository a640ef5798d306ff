// ufimport: one Universal Format volume into a raw product.
#include <clocale>

#include "base/frontend.h"
#include "base/signals.h"
#include "ufimport_conf.h"
#include "ufimport_convert.h"
#include "ufimport_log.h"

// Options come first because the device number selects the configuration section, and the
// configuration is read before the log opens because the file chooses the log.
int main(int argc, char** argv) {
    begin_program();
    std::setlocale(LC_ALL, "");
    uf_options options;
    ParseOptions(argc, argv, &options);
    ReadConfig(&uf_conf, options.device);
    open_program_log(&uf_conf.log, "ufimport", uf_conf.append_to_log != 0);
    InstallLogWriters();
    init_signals(LogLibraryMessage, "ufimport");
    return RunUfImport(options);
}
