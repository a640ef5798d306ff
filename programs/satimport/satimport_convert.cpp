/*
 * Converts one PBM-family picture into a USER image product. satimport_run checks the -ip and -op
 * options, then convert_picture_to_product loads the picture into the file-scope input_picture.
 * satimport_geometry solves cell sizes and the radar position into conf, the header is built from
 * conf, and the picture is optionally turned. write_product then streams the header and rows into
 * a replacing file. conf is the shared state: satimport_geometry writes the solved grid into it
 * and the conversion reads it back.
 */
#include "satimport_convert.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/uio.h>

#include "base/files.h"
#include "base/status.h"
#include "base/ymds.h"
#include "picture/xvpbm.h"
#include "product/product_records.h"
#include "product/user_image.h"

namespace {

// The picture of the run; its pixels live until the program exits.
picture input_picture;

// Both half-extents are max_range, so the default of 100 km gives a picture 200 km across in x and
// in y. The centre comes from ref_lat and ref_lon, which satimport_geometry must have set first.
user_image_place place_of(const satimport_conf& conf) {
    user_image_place place{};
    place.projection = conf.projection;
    place.centre_lat = conf.ref_lat;
    place.centre_lon = conf.ref_lon;
    place.radar_lat = conf.radar_lat;
    place.radar_lon = conf.radar_lon;
    place.x_half_km = conf.max_range;
    place.y_half_km = conf.max_range;
    return place;
}

// Header and picture bundled together, because write_product receives them only as an untyped
// context.
struct product_output {
    const product_header* header;
    const picture* pic;
};

// Writes the pieces whole: one writev, then whatever it left one piece at
// a time.
bool write_pieces(int fd, iovec* pieces, int count) {
    // writev may write fewer bytes than asked. EINTR is treated as nothing written, so the loop
    // below rewrites every piece.
    ssize_t done = writev(fd, pieces, count);
    if (done < 0 && errno != EINTR) return false;
    if (done < 0) done = 0;
    // Pieces fully covered by done are skipped, the first partial piece resumes at offset done,
    // and later pieces go whole. With pieces of 100 and 50 bytes and 120 written, the first is
    // skipped and the second is written from its byte 20.
    for (int i = 0; i < count; ++i) {
        const auto length = static_cast<ssize_t>(pieces[i].iov_len);
        if (done >= length) {
            done -= length;
            continue;
        }
        if (!write_whole(fd, static_cast<const char*>(pieces[i].iov_base) + done,
                         static_cast<std::size_t>(length - done))) {
            return false;
        }
        done = 0;
    }
    return true;
}

// The header, then the rows from the bottom one up, many rows to a call.
status_code write_product(int fd, void* context) {
    // A batch of 512 keeps the iovec array on the stack. The header takes one slot, so the first
    // call carries 511 rows.
    const auto& out = *static_cast<const product_output*>(context);
    constexpr int batch = 512;
    iovec pieces[batch];
    int count = 0;
    // The cast is needed only because iovec's base is non-const; writing reads the header and does
    // not change it.
    pieces[count++] = {const_cast<product_header*>(out.header), sizeof *out.header};
    const auto width = static_cast<std::size_t>(out.pic->width);
    // Rows run from height-1 down to 0, so the product gets the bottom row first. Each row is
    // width bytes at one byte per pixel.
    for (int32_t row = out.pic->height - 1; row >= 0; --row) {
        pieces[count++] = {out.pic->pixels + static_cast<std::size_t>(row) * width, width};
        if (count == batch) {
            if (!write_pieces(fd, pieces, count)) return status_from_errno(errno);
            count = 0;
        }
    }
    // Flushes the rows left after the last full batch.
    if (count > 0 && !write_pieces(fd, pieces, count)) return status_from_errno(errno);
    return STATUS_OK;
}

}  // namespace

// Reversing the whole buffer moves pixel (x, y) to (w-1-x, h-1-y), which is a 180-degree turn.
// This holds only at one byte per pixel. A null or empty picture is left as it is.
void rotate_picture_180(picture* pic) {
    if (pic->pixels == nullptr || pic->width <= 0 || pic->height <= 0) return;
    const std::size_t count = static_cast<std::size_t>(pic->width) * static_cast<std::size_t>(pic->height);
    std::reverse(pic->pixels, pic->pixels + count);
}

void satimport_geometry(satimport_conf* conf) {
    conf->ref_lat = conf->centre_lat;
    conf->ref_lon = conf->centre_lon;
    const int32_t width = conf->width;
    const int32_t height = conf->height;
    user_image_grid grid{};
    const status_code status =
        solve_user_image_grid(place_of(*conf), width, height, SATIMPORT_FALLBACK_CELL_CM, &grid);
    // The results are copied even on failure, so the fallback cells and radar position reach conf.
    conf->x_cell_cm = grid.x_cell_cm;
    conf->y_cell_cm = grid.y_cell_cm;
    conf->radar_x = grid.radar_x;
    conf->radar_y = grid.radar_y;
    if (status != STATUS_OK) {
        report_status(status);
        return;
    }
    // A differing solved size is only logged; conf keeps the picture's width and height.
    if (grid.width != width || grid.height != height) {
        satimport_log(conf, "Solved size %dx%d differs from the picture's %dx%d; the picture's size is kept\n",
                      grid.width, grid.height, width, height);
    }
    if (!grid.radar_mapped) satimport_log(conf, "Radar position cannot be mapped; radar placed at pixel (0, 0)\n");
}

int convert_picture_to_product(const program_options& options, satimport_conf* conf) {
    if (get_picture_format(options.input_path) != PICTURE_FORMAT_PBM) {
        satimport_log(conf, "ERROR: Unknown picture type\n");
        return 1;
    }
    picture& pic = input_picture;
    // LoadPBM signals success with 1.
    if (LoadPBM(options.input_path, &pic) != 1) {
        satimport_log(conf, "ERROR: Can't load picture file\n");
        return 1;
    }
    // The product holds one raw sample per pixel; an RGB pixel has no one value.
    if (pic.is_24bit != 0) {
        satimport_log(conf, "ERROR: Colour pictures are not supported\n");
        return 1;
    }
    if (conf->verbose != 0) satimport_log(conf, "Processing file: %s\n", options.input_file);

    // The geometry needs the picture's size, so it is solved only after loading.
    conf->width = pic.width;
    conf->height = pic.height;
    satimport_geometry(conf);

    char name[USER_PRODUCT_NAME_SIZE];
    user_product_name(options.input_file, name);
    ymds_time_full now{};
    ymds_now_full(&now, 1);
    // The grid is rebuilt from conf so that it carries the picture's size, not the solved one.
    user_image_grid grid{};
    grid.width = conf->width;
    grid.height = conf->height;
    grid.x_cell_cm = conf->x_cell_cm;
    grid.y_cell_cm = conf->y_cell_cm;
    grid.radar_x = conf->radar_x;
    grid.radar_y = conf->radar_y;
    product_header header;
    init_user_image_header(&header, &now, conf->site_name, name, place_of(*conf), grid);

    // The header does not depend on the pixels, so turning them here, before the write, is enough.
    if (conf->rotate != 0) rotate_picture_180(&pic);

    replacing_file file;
    if (replacing_file_open(options.output_path, REPLACE_KEEP_TARGET_MODE, &file) != STATUS_OK) {
        satimport_log(conf, "ERROR: Can't open output file\n");
        return 1;
    }
    product_output output{&header, &pic};
    // The write's status is passed through replacing_file_finish, and its result decides success.
    const status_code written = replacing_file_finish(&file, write_product(file.fd, &output));
    if (written != STATUS_OK) {
        satimport_log(conf, "ERROR: Can't write output file\n");
        report_status(written);  // why: a full disk, a file-size limit
        return 1;
    }
    if (conf->verbose != 0) satimport_log(conf, "Wrote %d bytes\n", header.header.size);
    return 0;
}

int satimport_run(const program_options& options, satimport_conf* conf) {
    if (conf->verbose != 0) satimport_log(conf, "Verbose Logging On.\n");
    // An empty path means the option was not given.
    if (options.input_path[0] == '\0') {
        satimport_log(conf, "ERROR: missing -ip command line option\n");
        return 1;
    }
    if (options.output_path[0] == '\0') {
        satimport_log(conf, "ERROR: missing -op command line option\n");
        return 1;
    }
    return convert_picture_to_product(options, conf);
}
