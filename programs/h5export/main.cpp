// h5export: converts one NIMB product or raw product into one ODIM HDF5 file.
//
//   h5export -ip:<product> -op:<file.h5>
//
// Exit status 0 when the file is written, 1 on every failure and after the
// usage text.  No closing line is logged.
#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/frontend.h"
#include "base/logline.h"
#include "base/signals.h"
#include "base/ymds.h"
#include "h5export_conf.h"
#include "odim_descriptor.h"
#include "odim_writer.h"
#include "product/product_input.h"
#include "product/product_records.h"
#include "product/product_type_codes.h"
#include "raw_volume.h"

namespace {

// The whole run's records; the input product stays in memory until exit.
program_options options;
h5export_conf conf;
const uint8_t* product = nullptr;
std::size_t product_size = 0;


[[noreturn]] void usage() {
    std::fputs("  -ip:<path> -- Specify input pathname\n", stderr);
    std::fputs("  -op:<path> -- Specify output pathname\n", stderr);
    std::fputs("  -help\n", stderr);
    std::fputs("  (all other options ignored)\n", stderr);
    std::exit(1);
}

// Every failure has been logged by then; the output is discarded here, so
// that an exit with an output still in progress is known to be one that the
// HDF5 library made (odim_writer).
[[noreturn]] void fail() {
    odim_output_discard();
    std::exit(1);
}

// Reads the whole product: the 640-byte header, then the rest of what its
// size word says.  Any shortfall ends the program.
const uint8_t* read_input_product(const char* path, std::size_t* size) {
    product_input in;
    if (status_ok(read_whole_product(path, &in))) {
        *size = in.size;
        return in.bytes;
    }
    switch (in.fault) {
        case PRODUCT_READ_OPEN:
            log_printf(&conf, "Error: Can not open input file %s: %s\n", path, std::strerror(in.error));
            fail();
        case PRODUCT_READ_MEMORY:
            if (in.size_word == 0) {
                log_printf(&conf, "Error: No memory for the product header\n");
            } else {
                log_printf(&conf, "Error: No memory for a product of %d bytes\n", in.size_word);
            }
            fail();
        case PRODUCT_READ_ERROR:  // a read error counts as the short read it makes
            in.fault = in.wanted == static_cast<std::size_t>(PRODUCT_HEADER_SIZE) ? PRODUCT_READ_SHORT_HEADER
                                                                                 : PRODUCT_READ_SHORT_DATA;
            break;
        default:
            break;
    }
    // Of the failed checks only the bad size word is worded as an error.
    char text[PRODUCT_CHECK_TEXT_SIZE];
    product_check_failure_text(in, in.fault == PRODUCT_READ_SIZE_WORD ? "Error: " : "", text, sizeof text);
    log_printf(&conf, "%s", text);
    fail();
}

}  // namespace

int main(int argc, char* argv[]) {
    begin_program();
    std::setlocale(LC_ALL, "");
    parse_program_options(argc, argv, &options, usage);
    read_conf_file(&conf);
    open_program_log(&conf.log, "h5export", conf.append_to_log != 0);
    set_log_writer(log_line_timestamped, &conf.log);
    init_signals(log_status_callback, "h5export");

    if (conf.verbose != 0) {
        ymds_time_full now;
        ymds_now_full(&now, 0);
        log_printf(&conf, "Verbose Logging On, TZ=%s\n", now.time_zone);
    }
    if (options.input_path[0] == '\0') {
        log_printf(&conf, "Error: missing -ip command line option\n");
        fail();
    }
    if (options.output_path[0] == '\0') {
        log_printf(&conf, "Error: missing -op command line option\n");
        fail();
    }
    if (conf.site_count <= 0) {
        log_printf(&conf, "Error: No SITE line in the h5export.conf file\n");
        fail();
    }

    product = read_input_product(options.input_path, &product_size);
    const auto* header = reinterpret_cast<const product_header*>(product);
    const bool raw = header->config.product_type == PT_RAW;

    odim_descriptor* descriptor = odim_module_descriptor();
    if (build_odim_descriptor(header, &conf, descriptor) != STATUS_OK) fail();
    if (!raw && attach_product_data(product, product_size, descriptor, &conf) != STATUS_OK) fail();

    if (odim_output_begin(options.output_path, &conf) != STATUS_OK) fail();
    if (write_odim_file(product, descriptor, &conf, odim_output_temp_path()) != STATUS_OK) fail();
    if (raw && export_raw_volume(product, product_size, descriptor, &conf, odim_output_temp_path()) != STATUS_OK) {
        fail();
    }
    if (odim_output_commit(&conf) != STATUS_OK) fail();
    return 0;
}
