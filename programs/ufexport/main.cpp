// ufexport: one raw product (a radar volume) from standard input to
// standard output as a Universal Format file.
//
// Exit status 0 when the whole volume is written, 1 on every failure and
// after the usage text.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/exit_cleanup.h"
#include "base/frontend.h"
#include "base/text.h"
#include "base/ymds.h"
#include "product/product_input.h"
#include "uf_export.h"
#include "ufexport_conf.h"

namespace {

ufexport_conf conf;
uint8_t* product = nullptr;  // the whole raw product, kept until exit

[[noreturn]] void fail() { std::exit(1); }

}  // namespace

int main(int argc, char* argv[]) {
    begin_program();
    std::setlocale(LC_ALL, "");
    check_help_option(argc, argv);
    read_ufexport_conf(&conf);
    open_program_log(&conf.log, "ufexport", conf.append_to_log != 0);
    set_log_writer(log_line, &conf.log);
    // No reporting signal handler here: a signal ends the program as it
    // always did, but its temporaries go first.
    init_cleanup_signals();

    // The two header records first: nothing is allocated for a product
    // that the checks refuse.
    static uint8_t headers[UFX_HEADER_BYTES];
    const std::size_t got = read_stdin_bytes(headers, sizeof headers);
    if (got < sizeof(product_header)) {
        ufexport_log(&conf, "Bad read, got%d, wanted%d\n", static_cast<int>(got), UFX_HEADER_BYTES);
        fail();
    }
    product_header header;
    std::memcpy(&header, headers, sizeof header);
    if (check_raw_product(&header, &conf) != STATUS_OK) fail();
    if (got < sizeof headers) {
        ufexport_log(&conf, "Bad read, got%d, wanted%d\n", static_cast<int>(got), UFX_HEADER_BYTES);
        fail();
    }
    ingest_header ingest;
    std::memcpy(&ingest, headers + RAW_RECORD_SIZE, sizeof ingest);
    if (check_single_sweep(&header, &ingest, &conf) != STATUS_OK) fail();

    const int32_t size = header.header.size;
    product = read_stdin_raw_product_rest_or_exit(headers, sizeof headers, size, log_line, &conf.log);

    // Records are small: a large buffer keeps the writes few.
    static char output_buffer[1 << 20];
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    if (write_uf_volume(product, static_cast<std::size_t>(size), &conf, stdout) != STATUS_OK) fail();
    // What the stream still holds must reach its destination before the
    // volume counts as converted.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        ufexport_log(&conf, "Write error\n");
        fail();
    }
    char date[YMDS_TEXT_SIZE];
    ufexport_log(&conf, "Converted RAW product: %s, Date: %s\n", unpad_field(header.config.product_name, 12),
                 ymds_to_text(&header.config.data_time, date));
    return 0;
}
