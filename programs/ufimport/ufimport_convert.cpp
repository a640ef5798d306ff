/*
 * Turns one UF input into a raw product through two passes over an in-memory copy of the input.
 * RunUfImport checks the three path options, opens the input and hands it to LoadUfInput, which
 * maps the input or reads it whole. ConvertUf then scans the source for the volume information and
 * builds the ingest header. It rewinds the source, writes per-sweep ingest files under a prefix in
 * a private temporary directory, and writes the raw product from them. Every failure inside
 * ConvertUf ends the program with status 1.
 */
#include "ufimport_convert.h"

#include <sys/mman.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/mapfile.h"
#include "base/tempdir.h"
#include "base/status_codes.h"
#include "product/ingest.h"
#include "product/product_records.h"
#include "product/product_type_codes.h"
#include "product/product_types.h"
#include "product/raw_file.h"
#include "ufimport_ingest.h"
#include "ufimport_log.h"
#include "ufimport_scan.h"

namespace {

[[noreturn]] void fail() { std::exit(1); }

}  // namespace

namespace {

// The run's private directory, or the end of the program after logging why
// it could not be made.
const char* MakePrivateTempDir() {
    const char* dir = nullptr;
    const status_code st = make_private_temp_dir("ufimport", &dir);
    if (status_ok(st)) return dir;
    // A name-too-long status means the NIMB_TEMP prefix is over the limit, so that message
    // replaces the generic status text.
    if (status_base(st) == ST_ENAMETOOLONG) {
        LogFormat("ERROR: NIMB_TEMP is longer than %d characters.\n", PRIVATE_TEMP_PREFIX_LIMIT);
    } else {
        report_status(st);
        const char* base = nimb_temp_dir();
        // "/tmp/" is only the text logged when nimb_temp_dir gives null.
        LogFormat("ERROR: Can not create a temporary directory under '%s'.\n", base != nullptr ? base : "/tmp/");
    }
    fail();
}

}  // namespace

bool LoadUfInput(std::FILE* input, uf_source* source) {
    *source = uf_source{};
    struct stat st {};
    const int fd = fileno(input);
    // Only a regular file whose fstat succeeds is mapped; pipes, terminals and failed fstat calls
    // fall through to reading.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (st.st_size == 0) return true;
        // The mapping is private and read-only; MAP_POPULATE asks for the pages up front, since
        // both passes read the whole input.
        void* map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (map != MAP_FAILED) {
            source->bytes = static_cast<const uint8_t*>(map);
            source->size = static_cast<std::size_t>(st.st_size);
            return true;
        }
    }
    // Not a regular file (or not mappable): read it whole.
    std::size_t size = 0, room = 0;
    uint8_t* bytes = nullptr;
    for (;;) {
        if (size == room) {
            // The buffer starts at 1 MiB and doubles each time it is full, so a 3 MiB stream grows
            // through rooms of 1, 2 and 4 MiB.
            room = room == 0 ? 1 << 20 : 2 * room;
            auto* grown = static_cast<uint8_t*>(std::realloc(bytes, room));
            if (grown == nullptr) {
                std::free(bytes);
                report_status(status_from_errno_text(ENOMEM, 1, "LoadUfInput()"));
                return false;
            }
            bytes = grown;
        }
        const std::size_t got = std::fread(bytes + size, 1, room - size, input);
        size += got;
        // A zero count means end of input or a read error, and ferror below tells them apart; a
        // stream ending exactly at a room boundary costs one more doubling before that zero read.
        if (got == 0) break;
    }
    if (std::ferror(input)) {
        std::free(bytes);
        LogMessage("Read error.\n");
        return false;
    }
    source->bytes = bytes;
    source->size = size;
    return true;
}

void ConvertUf(uf_source* input, const char* output_path) {
    // These records are static, so they live outside the stack and keep their contents between
    // calls; that is why product is zeroed explicitly.
    static uf_volume_info info;
    if (ScanForInfo(input, &info) != STATUS_OK) fail();

    SetIngestLogHook(LogMessage);
    volume_description volume;
    DescribeVolume(&volume, info);
    static ingest_header ingest;
    BuildIngestHeader(&ingest, volume);

    static product_header product;
    std::memset(&product, 0, sizeof product);
    init_product_configuration(&product.config, &ingest.config.volume_time, info.task->task_name);
    product.config.product_type = PT_RAW;

    // WriteSweepFiles reads from the source's position, so the source is rewound after the first
    // pass.
    input->position = 0;

    const char* dir = MakePrivateTempDir();
    char code[4] = {};
    // The first three characters of the blank-padded site name, terminated by the zeroed array,
    // are the code in the stamped name.
    std::memcpy(code, info.site->site_name, 3);
    char stamped[STAMPED_NAME_SIZE];
    if (format_stamped_name(stamped, code, &ingest.config.volume_time) != 0) {
        LogMessage("Error in time in UF file.\n");
        fail();
    }
    // Room for the directory, the "ufimport" literal and the stamped name.
    char prefix[PRIVATE_TEMP_DIR_SIZE + 16 + STAMPED_NAME_SIZE];
    std::snprintf(prefix, sizeof prefix, "%sufimport%s", dir, stamped);

    // The ingest data files are filled in memory and written whole when
    // their sweep ends.
    KeepIngestBlocksOnHeap();
    if (WriteSweepFiles(input, prefix, ingest, info) != STATUS_OK) fail();

    // They are read back through mappings of the pages just written.
    imap_use_mmap(1);
    char sweep_flags[INGEST_MAX_SWEEPS];
    // Every sweep is flagged for output.
    std::memset(sweep_flags, 1, sizeof sweep_flags);
    const status_code st =
        write_raw_from_ingest(output_path, prefix, &product, &ingest, sweep_flags, "ufimport        ", 0);
    // Clean-up comes before the status check, so a failed product write still removes the ingest
    // files and the temporary directory.
    RemoveIngestFiles(ingest, prefix, "remove");
    remove_private_temp_dir();
    // The UF input is untouched, so a failed write can simply be run again:
    // report it as a failure.
    if (st != STATUS_OK) {
        report_status(st);
        fail();
    }
}

int RunUfImport(const uf_options& options) {
    if (uf_conf.verbose) LogMessage("Verbose Logging On.\n");
    // The paths are checked in the order -if, -ip, -op, and only the first missing one is logged;
    // input_file appears only in the verbose message, while input_path is the file opened.
    if (options.paths.input_file[0] == '\0') {
        LogMessage("ERROR: missing -if command line option\n");
        return 1;
    }
    if (options.paths.input_path[0] == '\0') {
        LogMessage("ERROR: missing -ip command line option\n");
        return 1;
    }
    if (options.paths.output_path[0] == '\0') {
        LogMessage("ERROR: missing -op command line option\n");
        return 1;
    }
    std::FILE* input = std::fopen(options.paths.input_path, "rb");
    if (input == nullptr) {
        LogFormat("Can not open input file: '%s'\n", options.paths.input_path);
        return 1;
    }
    if (uf_conf.verbose) LogFormat("Processing file: %s\n", options.paths.input_file);
    uf_source source{};
    if (!LoadUfInput(input, &source)) return 1;
    // ConvertUf returns only on success, so reaching the close means exit status 0.
    ConvertUf(&source, options.paths.output_path);
    std::fclose(input);
    return 0;
}
