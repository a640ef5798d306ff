// bufrexport: one radar image product from standard input as one OPERA BUFR
// edition 2 message on standard output, inside a WMO bulletin envelope when
// GTS is ON.
//
// Exit status 0 when the message is written, 1 on every failure.
#include <clocale>
#include <cstdio>

#include "base/frontend.h"
#include "base/signals.h"
#include "base/text.h"
#include "base/ymds.h"
#include "bufr/bufr_conf.h"
#include "bufr_export.h"
#include "product/color_options.h"
#include "product/product_input.h"
#include "product/product_records.h"
#include "product/product_types.h"

namespace {

// The whole run's records; the input product stays in memory until exit.
bufr_conf conf;
color_options options;

int bufrexport_main(int argc, const char* const argv[]) {
    begin_program();
    std::setlocale(LC_ALL, "");
    parse_color_options(argc, argv, &options);
    read_bufr_conf(&conf, BUFREXPORT_CONF_FILE_NAME);
    open_program_log(&conf.log, "bufrexport", conf.append != 0);
    set_log_writer(log_line, &conf.log);
    init_signals(log_status_callback, "bufrexport");

    if (conf.site_count == 0) {
        bufr_conf_log(&conf, "ERROR: No SITE line in the bufrexport.conf file\n");
        return 1;
    }
    const uint8_t* product = read_stdin_product_or_exit("", log_line, &conf.log);
    const auto& header = *reinterpret_cast<const product_header*>(product);
    bufr_export_info info{};
    if (check_bufr_product(header, conf, &info) != STATUS_OK) return 1;

    options.flags |= COLOR_SCALE_TOP_OPEN;
    if (write_bufr_message(product, &info, options, conf, stdout) != STATUS_OK) return 1;

    char date[YMDS_TEXT_SIZE];
    bufr_conf_logf(&conf, "Converted %s product: %s, Date: %s\n", product_type_abbrev(header.config.product_type),
                   unpad_field(header.config.product_name, PRODUCT_NAME_LENGTH),
                   ymds_to_text(&header.config.data_time, date));
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) { return bufrexport_main(argc, argv); }
