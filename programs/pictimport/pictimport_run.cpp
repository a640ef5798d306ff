#include "pictimport_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/mapfile.h"
#include "base/status.h"
#include "base/ymds.h"
#include "picture/xv24to8.h"
#include "picture/xvgif.h"
#include "picture/xvgifwr.h"
#include "picture/xvjpeg.h"
#include "picture/xvpbm.h"
#include "picture/xvtiff.h"
#include "product/product_records.h"
#include "product/product_type_codes.h"
#include "product/user_image.h"

namespace {

// The picture of the run; its pixels live until the program exits.
picture input_picture;

int load_by_format(int format, const char* path, picture* pic) {
    switch (format) {
        case PICTURE_FORMAT_GIF: return LoadGIF(path, pic);
        case PICTURE_FORMAT_JPEG: return LoadJPEG(path, pic);
        case PICTURE_FORMAT_TIFF: return ReadTIFF(path, pic);
        case PICTURE_FORMAT_PBM: return LoadPBM(path, pic);
        default: return 0;
    }
}

// The GIF that replaces a non-GIF input: written beside the input under a
// temporary name, embedded from there, and renamed over the input only once
// the product is in place, so that a run that fails anywhere leaves the
// user's picture as it was.  Until then the temporary is removed at every
// exit (files.h).
replacing_file gif_file{-1, "", ""};

bool gif_pending() { return gif_file.temp_path[0] != '\0'; }

// Drops the pending GIF (nothing when none is pending).
void discard_gif() {
    if (gif_pending()) replacing_file_finish(&gif_file, status_from_errno(EIO));
}

// Writes the picture as GIF to the temporary beside path, complete and on
// disk, and leaves it pending.
int write_pending_gif(const char* path, pictimport_conf* conf, const picture* pic) {
    if (replacing_file_open(path, REPLACE_NEW_FILE_MODE, &gif_file) != STATUS_OK) {
        pictimport_log(conf, "ERROR: Can't open input file. Trying to write GIF from a JPEG/TIFF/PBM\n");
        return 1;
    }
    bool written = false;
    int error = 0;
    const int stream_fd = dup(gif_file.fd);
    FILE* stream = stream_fd >= 0 ? fdopen(stream_fd, "wb") : nullptr;
    if (stream == nullptr) error = errno;
    if (stream == nullptr && stream_fd >= 0) close(stream_fd);
    if (stream != nullptr) {
        errno = 0;
        const int result = WriteGIF(stream, pic->pixels, pic->width, pic->height, pic->palette,
                                    PICTURE_PALETTE_SIZE, 2, " ");
        if (result != 1) error = errno;
        const bool closed = std::fclose(stream) == 0;
        if (!closed && error == 0) error = errno;
        written = closed && result == 1;
    }
    // On disk before the product embeds it: what could still fail in the
    // rename that puts it in place is then only the rename itself.
    if (written && fsync(gif_file.fd) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        discard_gif();
        pictimport_log(conf, "ERROR: Can't write GIF file\n");
        // why, when the system said it (a full disk, a file-size limit)
        if (error != 0) report_status(status_from_errno(error));
        return 1;
    }
    return 0;
}

struct product_output {
    const product_header* header;
    const void* data;
    std::size_t size;
};

status_code write_product(int fd, void* context) {
    const auto& out = *static_cast<const product_output*>(context);
    if (!write_whole(fd, out.header, sizeof *out.header) || !write_whole(fd, out.data, out.size)) {
        return status_from_errno(errno != 0 ? errno : EIO);
    }
    return STATUS_OK;
}

}  // namespace

int load_and_regif(const program_options& options, pictimport_conf* conf, picture* pic) {
    const int format = get_picture_format(options.input_path);
    if (format != PICTURE_FORMAT_GIF && format != PICTURE_FORMAT_JPEG && format != PICTURE_FORMAT_TIFF &&
        format != PICTURE_FORMAT_PBM) {
        pictimport_log(conf, "ERROR: Unknown picture type\n");
        return 1;
    }
    // Palette entries that no reader fills stay black.
    std::memset(static_cast<void*>(pic), 0, sizeof *pic);
    if (load_by_format(format, options.input_path, pic) != 1 || pic->pixels == nullptr || pic->width <= 0 ||
        pic->height <= 0) {
        pictimport_log(conf, "ERROR: Can't load picture file\n");
        return 1;
    }
    if (format == PICTURE_FORMAT_GIF) return 0;  // embedded as it is
    if (pic->is_24bit != 0) {
        uint8_t* reduced = Conv24to8(pic->pixels, pic->width, pic->height, 256, pic->palette);
        if (reduced == nullptr) {
            pictimport_log(conf, "ERROR: Can't load picture file\n");
            return 1;
        }
        std::free(pic->pixels);
        pic->pixels = reduced;
        pic->is_24bit = 0;
    }
    return write_pending_gif(options.input_path, conf, pic);
}

namespace {

// Writes the product of the GIF to embed: the input itself, or the pending
// GIF that is to replace it.  0 with *product_size set; 1 after logging the
// failure.
int write_product_file(const program_options& options, pictimport_conf* conf, const picture* pic,
                       int32_t* product_size) {
    const char* embedded = gif_pending() ? gif_file.temp_path : options.input_path;
    const char* slash = std::strrchr(options.input_path, '/');
    char name[USER_PRODUCT_NAME_SIZE];
    user_product_name(slash != nullptr ? slash + 1 : options.input_path, name);
    ymds_time_full now{};
    ymds_now_full(&now, 1);
    product_header header;
    init_product_header(&header, &now, conf->site_name, conf->site_name, name);

    struct stat st {};
    const int probe = open(embedded, O_RDONLY | O_CLOEXEC);
    if (probe < 0 || fstat(probe, &st) != 0) {
        if (probe >= 0) close(probe);
        pictimport_log(conf, "ERROR: Can't open input file. Trying to get size size\n");
        return 1;
    }
    close(probe);
    void* address = nullptr;
    int32_t size = 0;
    int32_t fd = -1;
    if (const status_code opened = imap_open(embedded, 0, &address, &size, &fd); opened != STATUS_OK) {
        report_status(opened);  // what failed: no memory, no descriptor, ...
        pictimport_log(conf, "ERROR: Can't map file to a buffer \n");
        return 1;
    }
    header.header.size = size + static_cast<int32_t>(sizeof header);
    header.config.product_type = PT_IMAGE;
    header.config.size_x = pic->width;
    header.config.size_y = pic->height;
    header.config.size_z = 1;

    replacing_file file;
    if (replacing_file_open(options.output_path, REPLACE_KEEP_TARGET_MODE, &file) != STATUS_OK) {
        imapclose(address, size, fd);
        pictimport_log(conf, "ERROR: Can't open output file\n");
        return 1;
    }
    product_output output{&header, address, static_cast<std::size_t>(size)};
    const status_code written = replacing_file_finish(&file, write_product(file.fd, &output));
    imapclose(address, size, fd);
    if (written != STATUS_OK) {
        pictimport_log(conf, "ERROR: Can't write output file\n");
        report_status(written);  // why: a full disk, a file-size limit
        return 1;
    }
    *product_size = header.header.size;
    return 0;
}

}  // namespace

int write_picture_product(const program_options& options, pictimport_conf* conf, const picture* pic) {
    int32_t product_size = 0;
    if (write_product_file(options, conf, pic, &product_size) != 0) {
        discard_gif();
        return 1;
    }
    // The product is in place: now the GIF takes the input's name.
    if (gif_pending()) {
        const status_code renamed = replacing_file_finish(&gif_file, STATUS_OK);
        if (renamed != STATUS_OK) {
            pictimport_log(conf, "ERROR: Can't write GIF file\n");
            report_status(renamed);
            return 1;
        }
    }
    if (conf->verbose != 0) pictimport_log(conf, "Wrote %d bytes, \n", product_size);
    return 0;
}

int pictimport_run(const program_options& options, pictimport_conf* conf) {
    if (conf->verbose != 0) pictimport_log(conf, "Verbose Logging On.\n");
    if (options.input_path[0] == '\0') {
        pictimport_log(conf, "ERROR: missing -ip command line option\n");
        return 1;
    }
    if (options.output_path[0] == '\0') {
        pictimport_log(conf, "ERROR: missing -op command line option\n");
        return 1;
    }
    if (load_and_regif(options, conf, &input_picture) != 0) return 1;
    return write_picture_product(options, conf, &input_picture);
}
