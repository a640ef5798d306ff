// adidsexport: one image product from standard input as ADIDS records, its
// pixels reduced to at most 16 colours, on standard output or a serial
// line.
//
// Exit status 0 when every record has gone out, 1 on every failure and
// after the usage text.  Records already written stay written when a later
// step fails.
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "adids_conf.h"
#include "adids_export.h"
#include "base/frontend.h"
#include "base/serial.h"
#include "base/signals.h"
#include "base/text.h"
#include "base/ymds.h"
#include "product/color_options.h"
#include "product/product_input.h"
#include "product/product_records.h"
#include "product/product_types.h"

namespace {

// The whole run's records; the input product stays in memory until exit.
adids_conf conf;
color_options options;
adids_state state;
serial_stream line;
const uint8_t* product = nullptr;

// The records' destination: the serial line when configured, else
// standard output.
void open_output() {
    if (!conf.serial_output) {
        adids_set_output(stdout);
        return;
    }
    const status_code st = adids_open_serial(conf.serial, &line);
    if (!status_ok(st)) {
        report_status(st);
        std::exit(1);
    }
    // A device name that does not start with a graphic character opens
    // nothing at all.
    if (line.writer == nullptr) {
        adids_log(&conf, "ERROR: Serial device '%s' gives no line to write to\n", conf.serial.device);
        std::exit(1);
    }
    adids_set_output(line.writer);
}

// Everything written must have left before the run counts as done.
void finish_output() {
    if (conf.serial_output) {
        const status_code st = adids_close_serial(&line);
        if (!status_ok(st)) {
            report_status(st);
            std::exit(1);
        }
        return;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror("fwrite");
        std::exit(1);
    }
}

int adidsexport_main(int argc, const char* const argv[]) {
    begin_program();
    std::setlocale(LC_ALL, "");
    parse_color_options(argc, argv, &options);
    read_adids_conf(&conf, ADIDS_CONF_FILE_NAME);
    open_program_log(&conf.log, "adidsexport", conf.append_to_log != 0);
    set_log_writer(log_line, &conf.log);
    init_signals(log_status_callback, "adidsexport");

    if (conf.product_count == 0) {
        adids_conf_log(&conf, "ERROR: No PRODUCT line in the adidsexport.conf file\n");
        return 1;
    }
    product = read_stdin_product_or_exit("ERROR: ", log_line, &conf.log);
    const auto& header = *reinterpret_cast<const product_header*>(product);
    if (check_adids_product(header, conf, &state) != STATUS_OK) return 1;
    if (check_adids_image_size(header, conf) != STATUS_OK) return 1;

    options.flags |= COLOR_SCALE_TOP_OPEN;
    legend_entry legend[LEGEND_LEVELS];
    render_levels_image(header.config.data_type, &header.end, &state.lookup, legend, &options);

    open_output();
    if (write_adids_product(product, state) != STATUS_OK) return 1;
    finish_output();

    char date[YMDS_TEXT_SIZE];
    adids_log(&conf, "Converted %s product: %s, Date: %s, CommandCode:%d\n",
              product_type_abbrev(header.config.product_type),
              unpad_field(header.config.product_name, PRODUCT_NAME_LENGTH),
              ymds_to_text(&header.config.data_time, date), state.entry->command_code);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) { return adidsexport_main(argc, argv); }
