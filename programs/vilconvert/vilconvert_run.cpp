/*
 * Converts one VIL product file into a new output file. vilconvert_run refuses an existing output
 * path and maps the input. It lets check_vil_product judge the input and fill a vil_conversion,
 * and only then calls write_output. write_output builds the whole result in memory and writes it
 * through the file-level pending_output. The mapping is closed whether or not the conversion
 * succeeded.
 */
#include "vilconvert_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/mapfile.h"
#include "base/text.h"
#include "base/ymds.h"
#include "vil_density.h"

namespace {

// The temporary output, removed at exit until it has its name.
replacing_file pending_output;

status_code write_output(const vilconvert_options* options, const uint8_t* input, const vil_conversion& state) {
    status_code status = replacing_file_open(options->paths.output_path, REPLACE_NEW_FILE_MODE, &pending_output);
    if (!status_ok(status)) return status;
    // The buffer is sized by vil_density_size from the state that check_vil_product filled, and
    // that same size is written out.
    const auto size = static_cast<std::size_t>(vil_density_size(state));
    auto* output = static_cast<uint8_t*>(std::malloc(size));
    if (output == nullptr) {
        status = status_from_errno_text(errno, 1, "malloc");
    } else {
        write_vil_density(output, input, state);
        if (!write_whole(pending_output.fd, output, size)) {
            status = status_from_errno_text(errno, 1, options->paths.output_path);
        }
        std::free(output);
    }
    // Every path after a successful open ends here, carrying the allocation or write failure if
    // there was one.
    return replacing_file_finish_new(&pending_output, status);
}

}  // namespace

int vilconvert_run(const vilconvert_options* options, const vilconvert_conf* conf) {
    // An existing output is never replaced.
    struct stat st {};
    // lstat rather than stat, so a symbolic link at the path counts as existing even when it
    // points nowhere.
    if (lstat(options->paths.output_path, &st) == 0) {
        vilconvert_log(conf, "ERROR: Output file '%s' already exists\n", options->paths.output_path);
        return 1;
    }
    void* address = nullptr;
    int32_t size = 0;
    int32_t fd = -1;
    status_code status = imap_open(options->paths.input_path, 0, &address, &size, &fd);
    if (!status_ok(status)) {
        report_status(status);
        return 1;
    }
    const auto* input = static_cast<const uint8_t*>(address);
    int result = 1;
    vil_conversion state;
    if (check_vil_product(input, size, conf, &state)) {
        status = write_output(options, input, state);
        if (status_ok(status)) {
            result = 0;
        } else {
            report_status(status);
        }
    }
    // Logged whether or not the conversion succeeded; the size check keeps the header copy within
    // the mapped input.
    if (conf->verbose && size >= PRODUCT_HEADER_SIZE) {
        product_header header;
        std::memcpy(&header, input, sizeof header);
        char time_text[YMDS_HM_TEXT_SIZE];
        vilconvert_log(conf, "Converted VIL product: %s, date: %s\n",
                       unpad_field(header.config.product_name, PRODUCT_NAME_LENGTH),
                       ymds_to_text_hm(&header.config.data_time, time_text));
    }
    status = imapclose(address, size, fd);
    if (!status_ok(status)) report_status(status);
    return result;
}
