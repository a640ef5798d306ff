// archive2export: one raw product (a PPI volume) from standard input to
// standard output as a NEXRAD Archive II volume; the state file numbers the
// volumes of each day.
//
// Exit status 0 when the whole volume is written and numbered, 1 on every
// failure (the state file then stays as it was) and after the usage text.
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "archive2_conf.h"
#include "archive2_writer.h"
#include "base/exit_cleanup.h"
#include "base/frontend.h"
#include "base/ymds.h"
#include "product/product_input.h"

namespace {

archive2_conf conf;
archive2_state state;
uint8_t* product = nullptr;  // the whole raw product, kept until exit

[[noreturn]] void fail() { std::exit(1); }

}  // namespace

int main(int argc, char* argv[]) {
    begin_program();
    std::setlocale(LC_ALL, "");
    check_help_option(argc, argv);
    read_archive2_conf(&conf);
    open_program_log(&conf.log, "archive2export", conf.append_to_log != 0);
    set_log_writer(log_line, &conf.log);
    // No reporting signal handler here: a signal ends the program as it
    // always did, but its temporaries go first.
    init_cleanup_signals();
    read_state_file(&state, &conf);

    product_header header;
    const std::size_t got = read_stdin_bytes(&header, sizeof header);
    if (got != sizeof header) {
        archive2_log(&conf, "Bad read, got%d, wanted%d\n", static_cast<int>(got), static_cast<int>(sizeof header));
        fail();
    }
    if (check_raw_product(&header, &conf) != STATUS_OK) fail();
    const int32_t size = header.header.size;
    product = read_stdin_raw_product_rest_or_exit(&header, sizeof header, size, log_line, &conf.log);

    const ymds_time& date = header.config.data_time;
    archive2_state next = state;
    next_extension(&next, date.iyear, date.imon, date.iday);

    static char output_buffer[1 << 20];
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    if (write_archive2_volume(product, static_cast<std::size_t>(size), next.extension, &conf, stdout) != STATUS_OK) {
        fail();
    }
    // The volume counts as converted only once it has left the buffer.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        archive2_log(&conf, "Write error\n");
        fail();
    }
    // The number is used up only by a volume that went out whole; from here
    // on the run ends with its own status, whatever signal comes.
    hold_terminating_signals();
    const status_code st = write_state_file(next);
    if (st != STATUS_OK) {
        archive2_log(&conf, "Can not write the state file %s: %s (the volume went to standard output)\n",
                     A2_STATE_FILE_NAME, message_text_static(st, 0, nullptr));
        fail();
    }
    char when[YMDS_TEXT_SIZE];
    archive2_log(&conf, "Converted RAW product: %-8.8s, Date: %s\n", header.config.product_name,
                 ymds_to_text(&date, when));
    return 0;
}
