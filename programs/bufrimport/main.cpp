// bufrimport: one OPERA BUFR radar image message from the -ip: file into a
// product at the -op: path, with site, time, map geometry, data type and
// colour scale.
//
// Exit status 0 when the product is written, 1 on every failure.
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "base/frontend.h"
#include "base/mapfile.h"
#include "base/signals.h"
#include "bufr/bufr_conf.h"
#include "bufr_import.h"
#include "setup/color_setup.h"
#include "setup/setup_engine.h"
#include "setup/setup_schema.h"

namespace bufrimport {

// State shared by the whole run, filled in this order: options from the command line, conf from
// bufrimport.conf, then colors from the colour setup.
bufr_conf conf;
color_setup colors;
program_options options;

// Handed to parse_program_options as its usage printer; the list goes to standard error and the
// program ends with status 1, like every other failure.
[[noreturn]] void print_usage() {
    std::fputs("bufrimport options:\n", stderr);
    std::fputs("  -help      -- Print this list\n", stderr);
    std::fputs("  -if:<file> -- Specify input filename\n", stderr);
    std::fputs("  -ip:<path> -- Specify input pathname\n", stderr);
    std::fputs("  -op:<path> -- Specify output pathname\n", stderr);
    std::fputs("   (all other arguments ignored)\n", stderr);
    std::exit(1);
}

int bufrimport_main(int argc, const char* const argv[]) {
    begin_program();
    std::setlocale(LC_ALL, "");
    parse_program_options(argc, argv, &options, print_usage);
    read_bufr_conf(&conf, BUFRIMPORT_CONF_FILE_NAME);
    // The log can only be opened after the configuration is read, because its target and its
    // append switch come from conf.
    open_program_log(&conf.log, "bufrimport", conf.append != 0);
    set_log_writer(log_line, &conf.log);
    init_signals(log_status_callback, "bufrimport");

    if (conf.verbose) bufr_conf_log(&conf, "Verbose Logging On.\n");
    // These checks come after the log is opened, so their errors reach the log through
    // bufr_conf_log.
    if (options.input_path[0] == '\0') {
        bufr_conf_log(&conf, "ERROR: missing -ip command line option\n");
        return 1;
    }
    if (options.output_path[0] == '\0') {
        bufr_conf_log(&conf, "ERROR: missing -op command line option\n");
        return 1;
    }
    // Without a SITE entry, neither find_site_by_wmo nor find_nearest_site can give the product a
    // site, so the run stops before anything is read.
    if (conf.site_count == 0) {
        bufr_conf_log(&conf, "ERROR: No SITE line in the bufrimport.conf file\n");
        return 1;
    }

    // A missing colour setup is only a warning, and a failed limit check is only reported; the
    // conversion goes on either way.
    if (!status_ok(read_color_setup(nullptr, &colors))) bufr_conf_log(&conf, "WARNING: Color setup file is missing.\n");
    const status_code checked = setup_process(COLOR_SETUP_NAME, &colors, LIM_CHECK, stdout);
    if (!status_ok(checked)) report_status(checked);

    void* address = nullptr;
    int32_t size = 0;
    int32_t fd = -1;
    // The input is mapped read-only (writable 0).
    const status_code st = imap_open(options.input_path, 0, &address, &size, &fd);
    if (!status_ok(st)) {
        report_status(st);
        return 1;
    }
    // convert_bufr_message ends the program with status 1 on any failure, so the return of 0 below
    // is reached only once the product is written.
    convert_bufr_message(static_cast<const uint8_t*>(address), static_cast<std::size_t>(size), options.output_path,
                         &conf, &colors);
    imapclose(address, size, fd);
    return 0;
}

}  // namespace bufrimport

int main(int argc, char* argv[]) { return bufrimport::bufrimport_main(argc, argv); }
