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

#include <sys/mman.h>
#include <sys/stat.h>

#include "base/frontend.h"
#include "base/logline.h"
#include "base/signals.h"
#include "base/ymds.h"
#include "h5export_conf.h"
#include "odim_descriptor.h"
#include "odim_writer.h"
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

[[noreturn]] void fail() { std::exit(1); }

// The product's size word, or the end of the program when it cannot hold
// even the header.
int32_t product_size_word(const uint8_t* header) {
    int32_t size_word;
    std::memcpy(&size_word, header + offsetof(structure_header, size), sizeof size_word);
    if (size_word < PRODUCT_HEADER_SIZE) {
        log_printf(&conf, "Error: Product size %d is below the %d-byte header\n", size_word, PRODUCT_HEADER_SIZE);
        fail();
    }
    return size_word;
}

// A regular file is mapped whole rather than copied: a raw volume is read
// once, front to back, and the copy would cost as much as the walk itself.
// The mapping is private and read-only and stays until exit.  Returns null
// when the input is not a regular file.
const uint8_t* map_input_product(int fd, std::size_t* size) {
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    const auto file_size = static_cast<std::size_t>(info.st_size);
    if (file_size < static_cast<std::size_t>(PRODUCT_HEADER_SIZE)) {
        log_printf(&conf, "Bad read, got%d, wanted%d\n", static_cast<int>(file_size), PRODUCT_HEADER_SIZE);
        fail();
    }
    void* map = mmap(nullptr, file_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(map);
    const int32_t size_word = product_size_word(bytes);
    const std::size_t wanted = static_cast<std::size_t>(size_word) - PRODUCT_HEADER_SIZE;
    if (file_size - PRODUCT_HEADER_SIZE < wanted) {
        log_printf(&conf, "Bad read2, got%d, wanted%d\n", static_cast<int>(file_size - PRODUCT_HEADER_SIZE),
                   static_cast<int>(wanted));
        fail();
    }
    *size = static_cast<std::size_t>(size_word);
    return bytes;
}

// Reads the whole product: the 640-byte header, then the rest of what its
// size word says.  Any shortfall ends the program.
const uint8_t* read_input_product(const char* path, std::size_t* size) {
    FILE* input = std::fopen(path, "rb");
    if (input == nullptr) {
        log_printf(&conf, "Error: Can not open input file %s: %s\n", path, std::strerror(errno));
        fail();
    }
    if (const uint8_t* mapped = map_input_product(fileno(input), size)) {
        std::fclose(input);
        return mapped;
    }
    auto* buffer = static_cast<uint8_t*>(std::malloc(PRODUCT_HEADER_SIZE));
    if (buffer == nullptr) {
        log_printf(&conf, "Error: No memory for the product header\n");
        fail();
    }
    const std::size_t got = std::fread(buffer, 1, PRODUCT_HEADER_SIZE, input);
    if (got < static_cast<std::size_t>(PRODUCT_HEADER_SIZE)) {
        log_printf(&conf, "Bad read, got%d, wanted%d\n", static_cast<int>(got), PRODUCT_HEADER_SIZE);
        fail();
    }
    const int32_t size_word = product_size_word(buffer);
    auto* whole = static_cast<uint8_t*>(std::realloc(buffer, static_cast<std::size_t>(size_word)));
    if (whole == nullptr) {
        log_printf(&conf, "Error: No memory for a product of %d bytes\n", size_word);
        fail();
    }
    const std::size_t wanted = static_cast<std::size_t>(size_word) - PRODUCT_HEADER_SIZE;
    const std::size_t got2 = std::fread(whole + PRODUCT_HEADER_SIZE, 1, wanted, input);
    if (got2 < wanted) {
        log_printf(&conf, "Bad read2, got%d, wanted%d\n", static_cast<int>(got2), static_cast<int>(wanted));
        fail();
    }
    std::fclose(input);
    *size = static_cast<std::size_t>(size_word);
    return whole;
}

}  // namespace

int main(int argc, char* argv[]) {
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
