// gribexport: one product image from standard input as one GRIB edition 1
// message on standard output.
//
// Exit status 0 when the message is written, 1 on every failure and after
// the usage text.
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "base/frontend.h"
#include "base/signals.h"
#include "base/text.h"
#include "base/ymds.h"
#include "grib_conf.h"
#include "grib_message.h"
#include "product/product_input.h"
#include "product/product_records.h"
#include "product/product_types.h"

namespace {

// The whole run's records; the input product stays in memory until exit.
grib_conf conf;
const uint8_t* product = nullptr;

[[noreturn]] void grib_usage() {
    std::fputs("Options: -help\n", stderr);
    std::fputs("         (all other options ignored)\n", stderr);
    std::exit(1);
}

void parse_grib_options(int argc, const char* const argv[]) { check_help_option(argc, argv, grib_usage); }

int gribexport_main(int argc, const char* const argv[]) {
    begin_program();
    std::setlocale(LC_ALL, "");
    parse_grib_options(argc, argv);
    read_grib_conf(&conf, GRIB_CONF_FILE_NAME);
    open_program_log(&conf.log, "gribexport", conf.append_to_log != 0);
    set_log_writer(log_line, &conf.log);
    init_signals(log_status_callback, "gribexport");

    product = read_stdin_product_or_exit("", log_line, &conf.log);
    const auto& header = *reinterpret_cast<const product_header*>(product);
    grib_params params{};
    if (check_grib_product(header, conf, &params) != STATUS_OK) return 1;
    if (check_grib_image_size(header, conf) != STATUS_OK) return 1;
    if (write_grib_message(product, params, conf, stdout) != STATUS_OK) return 1;

    char date[YMDS_TEXT_SIZE];
    grib_log(&conf, "Converted %s product: %s, Date: %s\n", product_type_abbrev(header.config.product_type),
             unpad_field(header.config.product_name, PRODUCT_NAME_LENGTH), ymds_to_text(&header.config.data_time, date));
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) { return gribexport_main(argc, argv); }
