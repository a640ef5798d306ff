// gribexport: one product image from standard input as one GRIB edition 1
// message on standard output.
//
// Exit status 0 when the message is written, 1 on every failure and after
// the usage text.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/frontend.h"
#include "base/signals.h"
#include "base/text.h"
#include "base/ymds.h"
#include "grib_conf.h"
#include "grib_message.h"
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

// The whole product from standard input: the header, then the rest of what
// its size word says.  Any shortfall ends the program.
const uint8_t* read_input_product() {
    auto* header = static_cast<uint8_t*>(std::malloc(PRODUCT_HEADER_SIZE));
    if (header == nullptr) {
        report_status(status_from_errno(ENOMEM));
        std::exit(1);
    }
    const std::size_t got = std::fread(header, 1, PRODUCT_HEADER_SIZE, stdin);
    if (got < static_cast<std::size_t>(PRODUCT_HEADER_SIZE)) {
        grib_log(&conf, "Bad read, got%d, wanted%d\n", static_cast<int>(got), PRODUCT_HEADER_SIZE);
        std::exit(1);
    }
    int32_t size_word = 0;
    std::memcpy(&size_word, header + offsetof(structure_header, size), sizeof size_word);
    if (size_word < PRODUCT_HEADER_SIZE) {
        grib_log(&conf, "Product size %d is below the %d-byte header\n", size_word, PRODUCT_HEADER_SIZE);
        std::exit(1);
    }
    auto* whole = static_cast<uint8_t*>(std::realloc(header, static_cast<std::size_t>(size_word)));
    if (whole == nullptr) {
        report_status(status_from_errno(ENOMEM));
        std::exit(1);
    }
    const std::size_t wanted = static_cast<std::size_t>(size_word) - PRODUCT_HEADER_SIZE;
    const std::size_t got2 = std::fread(whole + PRODUCT_HEADER_SIZE, 1, wanted, stdin);
    if (got2 < wanted) {
        grib_log(&conf, "Bad read2, got%d, wanted%d\n", static_cast<int>(got2), static_cast<int>(wanted));
        std::exit(1);
    }
    return whole;
}

int gribexport_main(int argc, const char* const argv[]) {
    std::setlocale(LC_ALL, "");
    parse_grib_options(argc, argv);
    read_grib_conf(&conf, GRIB_CONF_FILE_NAME);
    open_program_log(&conf.log, "gribexport", conf.append_to_log != 0);
    set_log_writer(log_line, &conf.log);
    init_signals(log_status_callback, "gribexport");

    product = read_input_product();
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
