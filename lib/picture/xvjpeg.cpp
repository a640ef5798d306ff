/*
 * Reads a JPEG through libjpeg into an 8-bit picture. A comment-marker handler appends each
 * marker's text to a module-level buffer, which LoadJPEG hands to the picture only after decoding
 * succeeds. Fatal library errors go to libjpeg's standard handler unless jpeg_set_return_on_error
 * was turned on before the call. In that case return_from_read prints the message and longjmps
 * back into LoadJPEG. There it frees the pixels and comment recorded in pending_pixels and
 * handed_comment and returns 0.
 */
#include "picture/xvjpeg.h"

#include <sys/stat.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// The comment being collected; handed to the picture at the end of a read.
char* comment = nullptr;

// LoadJPEG calls this first, so a comment left behind by an earlier read never joins the new one.
void drop_comment() {
    std::free(comment);
    comment = nullptr;
}

// The seam's state: whether a fatal library error returns from LoadJPEG,
// where it returns to, and the pixels of the read in progress (module state,
// so that nothing the jump needs lives in a register it would lose).
bool return_on_error = false;
std::jmp_buf error_return;
uint8_t* pending_pixels = nullptr;
char* handed_comment = nullptr;  // the comment once the picture holds it

// Installed as error_exit; it never returns to the library, so the jump target must already be
// armed.
[[noreturn]] void return_from_read(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(error_return, 1);
}

}  // namespace

void jpeg_set_return_on_error(bool on) { return_on_error = on; }

int jpeg_next_byte(jpeg_decompress_struct* cinfo) {
    jpeg_source_mgr* source = cinfo->src;
    // A failed refill goes through error_exit, which either ends the program or jumps back to
    // LoadJPEG.
    if (source->bytes_in_buffer == 0 && !source->fill_input_buffer(cinfo)) ERREXIT(cinfo, JERR_INPUT_EOF);
    --source->bytes_in_buffer;
    return *source->next_input_byte++;
}

int xv_process_comment(jpeg_decompress_struct* cinfo) {
    // The length is stored high byte first and counts its own two bytes: 0x00 0x07 means 5 bytes
    // of text.
    long length = static_cast<long>(jpeg_next_byte(cinfo)) << 8;
    length += jpeg_next_byte(cinfo);
    // The length counts its own two bytes; less is a corrupt marker.
    if (length < 2) ERREXIT(cinfo, JERR_BAD_LENGTH);
    length -= 2;

    const std::size_t held = comment == nullptr ? 0 : std::strlen(comment);
    auto* grown = static_cast<char*>(std::realloc(comment, held + 1 + static_cast<std::size_t>(length)));
    if (grown == nullptr) {
        std::puts("out of memory in xv_process_comment");
        while (length-- > 0) jpeg_next_byte(cinfo);
        return 1;
    }
    comment = grown;
    comment[held] = '\0';
    bool has_zero = false;
    for (long i = 0; i < length; ++i) {
        const int byte = jpeg_next_byte(cinfo);
        if (byte == 0) has_zero = true;
        comment[held + static_cast<std::size_t>(i)] = static_cast<char>(byte);
    }
    // A text holding a zero byte is dropped: the comment ends where it did.
    comment[has_zero ? held : held + static_cast<std::size_t>(length)] = '\0';
    return 1;
}

namespace {

// Adapts the int result to libjpeg's boolean; TRUE tells the library to continue.
boolean comment_handler(j_decompress_ptr cinfo) { return xv_process_comment(cinfo) != 0 ? TRUE : FALSE; }

}  // namespace

int LoadJPEG(const char* path, picture* pic) {
    pic->is_24bit = 0;
    drop_comment();
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return 0;
    struct stat st {};
    // If the size cannot be read it counts as 0 bytes, and the pixel check below then refuses any
    // picture.
    const long file_size = fstat(fileno(file), &st) == 0 ? static_cast<long>(st.st_size) : 0;

    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error_manager;
    cinfo.err = jpeg_std_error(&error_manager);  // fatal errors end the program
    pending_pixels = nullptr;
    handed_comment = nullptr;
    if (return_on_error) {
        error_manager.error_exit = return_from_read;
        // setjmp is armed before jpeg_create_decompress, so an error at any later library call
        // lands here. The branch clears pic->pixels only if it is still the buffer allocated by
        // this read.
        if (setjmp(error_return) != 0) {
            jpeg_destroy_decompress(&cinfo);
            std::fclose(file);
            if (pic->pixels == pending_pixels) pic->pixels = nullptr;
            std::free(pending_pixels);
            pending_pixels = nullptr;
            if (handed_comment != nullptr) {
                pic->comment = nullptr;
                std::free(handed_comment);
                handed_comment = nullptr;
            }
            drop_comment();
            return 0;
        }
    }
    jpeg_create_decompress(&cinfo);
    jpeg_set_marker_processor(&cinfo, JPEG_COM, comment_handler);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    // This first computation gives the stored size from the header; the second, after the output
    // settings change, sets output_components.
    jpeg_calc_output_dimensions(&cinfo);
    pic->stored_width = static_cast<int32_t>(cinfo.output_width);
    pic->stored_height = static_cast<int32_t>(cinfo.output_height);

    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    if (grey) {
        std::printf("Loading %dx%d Greyscale JPEG (%ld bytes)...", static_cast<int>(cinfo.output_width),
                    static_cast<int>(cinfo.output_height), file_size);
        cinfo.out_color_space = JCS_GRAYSCALE;
        cinfo.quantize_colors = FALSE;
        for (int i = 0; i < PICTURE_PALETTE_SIZE; ++i) {
            pic->palette[i].red = pic->palette[i].green = pic->palette[i].blue = static_cast<uint8_t>(i);
        }
    } else {
        std::printf("Loading %dx%d Color JPEG (%ld bytes)...", static_cast<int>(cinfo.output_width),
                    static_cast<int>(cinfo.output_height), file_size);
        cinfo.out_color_space = JCS_RGB;
        cinfo.quantize_colors = TRUE;
        cinfo.two_pass_quantize = TRUE;
        cinfo.desired_number_of_colors = 256;
    }
    jpeg_calc_output_dimensions(&cinfo);

    // With colour quantisation the library outputs one palette index per pixel, so colour pictures
    // also give 1 component here.
    const int components = cinfo.output_components;
    const auto width = static_cast<int>(cinfo.output_width);
    const auto height = static_cast<int>(cinfo.output_height);
    if (components != 1 && components != 3) {
        std::printf("%s:  can't read %d-plane JPEG file!", path, components);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        drop_comment();
        return 0;
    }
    // The library fills a picture whose data end early, block by block: a
    // header alone could make it decode gigapixels of filler.
    if (static_cast<int64_t>(width) * height > int64_t{file_size} * JPEG_PIXELS_PER_FILE_BYTE) {
        std::printf("%s:  can't read JPEG file - %dx%d pixels are more than %ld bytes can hold", path, width, height,
                    file_size);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        drop_comment();
        return 0;
    }
    pic->is_24bit = components != 1 ? 1 : 0;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(components);
    auto* pixels = static_cast<uint8_t*>(std::malloc(row_bytes * static_cast<std::size_t>(height) + 1));
    pending_pixels = pixels;
    if (pixels == nullptr) {
        std::printf("%s:  can't read JPEG file - out of memory", path);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        drop_comment();
        return 0;
    }

    jpeg_start_decompress(&cinfo);
    // Each call writes the row at output_scanline and advances it, so the loop ends once every row
    // is filled.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + static_cast<std::size_t>(cinfo.output_scanline) * row_bytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }

    pic->pixels = pixels;
    pic->width = width;
    pic->height = height;
    if (grey) {
        std::snprintf(pic->full_info, sizeof pic->full_info, "Greyscale JPEG. (%ld bytes)", file_size);
        pic->color_kind = PICTURE_GREY;
        for (int i = 0; i < PICTURE_PALETTE_SIZE; ++i) {
            pic->palette[i].red = pic->palette[i].green = pic->palette[i].blue = static_cast<uint8_t>(i);
        }
    } else {
        std::snprintf(pic->full_info, sizeof pic->full_info, "Color JPEG. (%ld bytes)", file_size);
        pic->color_kind = PICTURE_COLOR;
        if (cinfo.quantize_colors) {
            // cinfo.colormap is read only here, after decoding, and no more than
            // actual_number_of_colors entries are copied.
            for (int i = 0; i < cinfo.actual_number_of_colors && i < PICTURE_PALETTE_SIZE; ++i) {
                pic->palette[i].red = cinfo.colormap[0][i];
                pic->palette[i].green = cinfo.colormap[1][i];
                pic->palette[i].blue = cinfo.colormap[2][i];
            }
        }
    }
    std::snprintf(pic->short_info, sizeof pic->short_info, "%dx%d %s JPEG. ", width, height,
                  grey ? "Greyscale " : "Color ");
    pic->comment = comment;
    // The comment stays recorded until finish_decompress returns. If that call fails, the error
    // branch takes both pixels and comment back out of pic and frees them.
    handed_comment = comment;
    comment = nullptr;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    pending_pixels = nullptr;
    handed_comment = nullptr;
    return 1;
}
