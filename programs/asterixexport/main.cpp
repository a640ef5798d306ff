// asterixexport: one reflectivity or rain-rate image product from standard
// input as ASTERIX category 8 (weather) data blocks on standard output.
//
// Exit status 0 when the picture is written, 1 on every failure and after
// the usage text.  Blocks already written stay on standard output when a
// later step fails.
#include <cerrno>
#include <clocale>
#include <cstdio>

#include "asterix_conf.h"
#include "asterix_product.h"
#include "base/frontend.h"
#include "base/signals.h"
#include "base/text.h"
#include "base/ymds.h"
#include "product/color_options.h"
#include "product/product_input.h"
#include "product/product_records.h"
#include "product/product_types.h"

namespace {

// The whole run's records; the input product stays in memory until exit.
asterix_conf conf;
color_options options;
asterix_state state;
const uint8_t* product = nullptr;

int asterixexport_main(int argc, const char* const argv[]) {
    begin_program();
    std::setlocale(LC_ALL, "");
    parse_color_options(argc, argv, &options);
    read_asterix_conf(&conf, ASTERIX_CONF_FILE_NAME);
    open_program_log(&conf.log, "asterixexport", conf.append_to_log != 0);
    set_log_writer(log_line, &conf.log);
    init_signals(log_status_callback, "asterixexport");

    if (conf.site_count == 0) {
        asterix_conf_log(&conf, "ERROR: No SITE line in the asterixexport.conf file\n");
        return 1;
    }
    product = read_stdin_product_or_exit("ERROR: ", log_line, &conf.log);
    const auto& header = *reinterpret_cast<const product_header*>(product);
    if (check_asterix_product(header, conf, &state) != STATUS_OK) return 1;
    if (check_asterix_image_size(header, conf) != STATUS_OK) return 1;

    options.flags |= COLOR_SCALE_TOP_OPEN;
    render_levels_image(header.config.data_type, &header.end, &state.lookup, nullptr, &options);
    if (write_asterix_product(product, state, conf, stdout) != STATUS_OK) return 1;
    // A full disk or a closed pipe may show only when the buffer goes out.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        asterix_log(&conf, "Errno %d in fwrite\n", errno);
        return 1;
    }

    char date[YMDS_TEXT_SIZE];
    asterix_log(&conf, "Converted %s product: %s, Date: %s\n", product_type_abbrev(header.config.product_type),
                unpad_field(header.config.product_name, PRODUCT_NAME_LENGTH),
                ymds_to_text(&header.config.data_time, date));
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) { return asterixexport_main(argc, argv); }
