/*
 * Reads a GIF file, or a GIF held in memory, into a picture of 8-bit palette indices with its
 * palette. LoadGIF reads the whole file into memory and hands it to gif_parse_buffer. That
 * function checks the signature and screen descriptor, loads the global or default palette, then
 * walks the blocks: extensions and any image after the first are skipped, and the first image goes
 * to gif_read_image. gif_read_image gathers that image's sub-blocks into raster, and decode
 * expands them through put_pixel in plain or interlaced row order. All parse and decode state
 * lives in file-level variables, so calls must not overlap and gif_parse_buffer resets that state
 * first; failures go through gif_error, which prints a line, frees the buffers and returns 0.
 */
#include "picture/xvgif.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Codes are at most 12 bits, hence 4096 table entries; the output stack is one longer, and decode
// still checks it before every push.
constexpr int TABLE_SIZE = 4096;
constexpr int STACK_SIZE = 4097;
// Largest code-size byte whose clear code still fits in the 12-bit tables.
constexpr int LARGEST_CODE_SIZE_BYTE = 11;

// Colours of a file without any colour table, repeated over all 256 entries.
constexpr uint8_t kDefaultColors[16][3] = {
    {0, 0, 0},       {0, 0, 128},     {0, 128, 0},     {0, 128, 128},
    {128, 0, 0},     {128, 0, 128},   {128, 128, 0},   {200, 200, 200},
    {100, 100, 100}, {100, 100, 255}, {100, 255, 100}, {100, 255, 255},
    {255, 100, 100}, {255, 100, 255}, {255, 255, 100}, {255, 255, 255},
};

// The file held in memory and the read position in it.  The position may
// run past the end; every read past the end gives 0.
const uint8_t* data = nullptr;
std::size_t data_size = 0;
std::size_t position = 0;

// The image's data sub-blocks, without their length bytes.
uint8_t* raster = nullptr;
// Bytes copied into raster so far. It never exceeds data_size, as each copy is limited to the
// bytes left in the file, which keeps the code reader's extra bytes inside the allocation.
std::size_t raster_length = 0;

int version = 0;
bool has_global_table = false;
// global_depth is the screen descriptor's colour bits (1..8); bit_mask is 2^depth - 1 and bounds
// the codes decode takes as single pixels, e.g. depth 4 gives 15.
int global_depth = 0;
int bit_mask = 0;

// LZW state.
int code_size = 0;
int initial_code_size = 0;
int clear_code = 0;
int end_code = 0;
int first_free_code = 0;
int free_code = 0;
int max_code = 0;
int read_mask = 0;
// Read position in raster, in bits; codes are packed least significant bit first.
uint64_t bit_offset = 0;
// prefix[c] is the code whose string code c extends, suffix[c] the pixel it adds.
int32_t prefix[TABLE_SIZE];
int32_t suffix[TABLE_SIZE];
int32_t out_stack[STACK_SIZE];

// Interlace state and output.
bool interlaced = false;
int32_t image_width = 0;
int32_t image_height = 0;
// Place of the next interlaced pixel; plain pictures write through next_pixel instead.
int column = 0;
int row = 0;
int pass = 0;
uint8_t* decode_pixels = nullptr;
uint8_t* next_pixel = nullptr;

// Always advances, so reads past the end give zeros and leave position beyond data_size for
// past_end to notice.
uint8_t get_byte() {
    const uint8_t value = position < data_size ? data[position] : 0;
    ++position;
    return value;
}

// Low byte first, e.g. bytes 0x2C, 0x01 give 44 + 256 = 300.
int get_word() {
    const int low = get_byte();
    return low + 256 * get_byte();
}

// position equal to data_size means the data were read exactly to their end, which is not past it.
bool past_end() { return position > data_size; }

// Skips data sub-blocks up to a zero length byte or the end of the data.
void skip_sub_blocks() {
    for (;;) {
        const int length = get_byte();
        if (length == 0 || past_end()) return;
        position += static_cast<std::size_t>(length);
        if (past_end()) return;
    }
}

// After a successful decode, decode_pixels is already null because pic owns that buffer.
void free_decode_buffers() {
    std::free(raster);
    raster = nullptr;
    raster_length = 0;
    if (decode_pixels != nullptr) {
        std::free(decode_pixels);
        decode_pixels = nullptr;
    }
}

// The next code, or -1 when the image data hold no further whole code.
int read_code() {
    // Needs code_size whole bits before the end of the copied data: with 10 bytes (80 bits), a
    // 9-bit code at bit 72 is refused.
    if (bit_offset + static_cast<uint64_t>(code_size) > static_cast<uint64_t>(raster_length) * 8) return -1;
    const uint64_t offset = bit_offset;
    const std::size_t at = static_cast<std::size_t>(offset / 8);
    // raster has zero slack past its data for the bytes read here.
    uint32_t bits = raster[at] + 256u * raster[at + 1];
    // Up to 7 bits of offset plus a 12-bit code need 19 bits, so codes longer than 7 bits take a
    // third byte; shorter ones fit in two (7 + 7 = 14 bits).
    if (code_size > 7) bits += 65536u * raster[at + 2];
    bit_offset += static_cast<uint64_t>(code_size);
    return static_cast<int>((bits >> (offset % 8)) & static_cast<uint32_t>(read_mask));
}

// Interlace passes: first row and step of each.
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

void put_pixel(int value) {
    if (!interlaced) {
        *next_pixel++ = static_cast<uint8_t>(value);
        return;
    }
    // Rows below the picture, reached once the last pass runs out, are stepped through but not
    // written.
    if (row < image_height) decode_pixels[static_cast<std::size_t>(row) * image_width + column] = static_cast<uint8_t>(value);
    if (++column < image_width) return;
    column = 0;
    row += kPassStep[pass];
    // A pass whose first row lies below the picture has no rows: the next
    // pass's rows follow at once.
    while (row >= image_height && pass < 3) {
        ++pass;
        row = kPassStart[pass];
    }
}

// Decodes the raster into decode_pixels; the number of pixels produced.
int64_t decode(int64_t total) {
    int64_t produced = 0;
    int stack_count = 0;
    int code = read_code();
    int current = 0;
    int old_code = 0;
    int first_char = 0;
    // A stream without a leading clear code starts with old_code and first_char both 0.
    while (code >= 0 && code != end_code && produced < total) {
        if (code == clear_code) {
            // After a clear, the table is empty again, and the next code is written as one pixel,
            // masked to the palette size, and becomes the previous code.
            code_size = initial_code_size;
            max_code = 1 << code_size;
            read_mask = max_code - 1;
            free_code = first_free_code;
            code = read_code();
            if (code < 0) break;
            current = old_code = code;
            first_char = code & bit_mask;
            put_pixel(first_char);
            ++produced;
        } else {
            // A full table ends decoding, since no further entry could be stored.
            if (free_code >= TABLE_SIZE) break;
            const int incoming = code;
            current = code;
            // A code not yet assigned is decoded as the previous code's string followed by that
            // string's first pixel, which is kept from the last step.
            if (current >= free_code) {
                current = old_code;
                out_stack[stack_count++] = first_char;
            }
            bool overflow = false;
            // Follows prefixes back, pushing each suffix, until a code no greater than bit_mask,
            // which is taken as the string's first pixel.
            while (current > bit_mask) {
                if (stack_count >= STACK_SIZE) {
                    overflow = true;
                    break;
                }
                out_stack[stack_count++] = suffix[current];
                current = prefix[current];
            }
            if (overflow || stack_count >= STACK_SIZE) break;
            first_char = current & bit_mask;
            out_stack[stack_count++] = first_char;
            // Caps the count at the pixels still missing, so no more than total are ever written.
            if (produced + stack_count > total) stack_count = static_cast<int>(total - produced);
            // The stack holds the string last pixel first, so it is emitted from the top down.
            for (int i = stack_count - 1; i >= 0; --i) put_pixel(out_stack[i]);
            produced += stack_count;
            // New entry: the previous code's string extended by this string's first pixel.
            prefix[free_code] = old_code;
            suffix[free_code] = first_char;
            old_code = incoming;
            stack_count = 0;
            ++free_code;
            // Codes widen by one bit when the next free code no longer fits, up to 12: with 9-bit
            // codes, assigning 511 makes free_code 512 and codes become 10 bits.
            if (free_code >= max_code && code_size < 12) {
                max_code *= 2;
                ++code_size;
                read_mask = (1 << code_size) - 1;
            }
        }
        code = read_code();
    }
    return produced;
}

void load_default_palette(picture* pic) {
    for (int i = 0; i < PICTURE_PALETTE_SIZE; ++i) {
        pic->palette[i].red = kDefaultColors[i % 16][0];
        pic->palette[i].green = kDefaultColors[i % 16][1];
        pic->palette[i].blue = kDefaultColors[i % 16][2];
    }
}

// Bytes past the end of the data read as 0.
void read_table(picture* pic, int entries) {
    for (int i = 0; i < entries; ++i) {
        pic->palette[i].red = get_byte();
        pic->palette[i].green = get_byte();
        pic->palette[i].blue = get_byte();
    }
}

const char* version_text() { return version == 87 ? "87" : "89"; }

}  // namespace

// Prints on standard output, unlike the parser's notices on standard error.
void gif_warning(const char* text) { std::puts(text); }

// Always returns 0, so callers can return its result directly.
int gif_error(picture* pic, const char* text) {
    std::puts(text);
    free_decode_buffers();
    std::free(pic->pixels);
    pic->pixels = nullptr;
    return 0;
}

// Reads the image descriptor following a 0x2C, then the optional local table, the code-size byte
// and the data, and decodes them into pic; 1 on success, 0 through gif_error.
int gif_read_image(picture* pic, std::size_t size) {
    get_word();  // left
    get_word();  // top
    image_width = get_word();
    image_height = get_word();
    const int flags = get_byte();
    interlaced = (flags & 0x40) != 0;
    const bool has_local_table = (flags & 0x80) != 0;
    // A local table overwrites the front of pic's palette, e.g. flags & 7 of 2 gives 8 entries.
    if (has_local_table) read_table(pic, 1 << ((flags & 7) + 1));
    if (!has_global_table && !has_local_table) {
        std::fputs("No colormap in this GIF file.  Assuming EGA colors.\n", stderr);
    }

    const int c = get_byte();
    if (c > LARGEST_CODE_SIZE_BYTE) {
        char text[80];
        std::snprintf(text, sizeof text, "corrupt GIF file (LZW code size %d)", c);
        return gif_error(pic, text);
    }
    // For example, a code-size byte of 8 gives clear 256, end 257, first free 258, and 9-bit codes
    // with mask 511.
    clear_code = 1 << c;
    end_code = clear_code + 1;
    first_free_code = free_code = clear_code + 2;
    initial_code_size = code_size = c + 1;
    max_code = 1 << (c + 1);
    read_mask = max_code - 1;

    // The data sub-blocks, copied without their length bytes; never more
    // than the file holds.
    for (;;) {
        const std::size_t length = get_byte();
        if (length == 0) break;
        const std::size_t available = position < data_size ? data_size - position : 0;
        const std::size_t copied = length < available ? length : available;
        if (copied > 0) std::memcpy(raster + raster_length, data + position, copied);
        raster_length += copied;
        // Advances by the full length even when less was copied, so past_end detects the
        // truncation.
        position += length;
        if (past_end()) {
            std::fputs("This GIF file seems to be truncated.  Winging it.\n", stderr);
            break;
        }
    }

    const int64_t total = int64_t{image_width} * image_height;
    if (total > GIF_PIXEL_LIMIT) {
        char text[120];
        std::snprintf(text, sizeof text, "GIF image of %dx%d pixels is too large", image_width, image_height);
        return gif_error(pic, text);
    }
    // A code is at least the first code size long and gives at most a
    // stack of pixels: data that end early are decoded as far as they go,
    // but a picture the data could never fill would be only zeros, at the
    // cost of allocating them all.
    const int64_t codes = static_cast<int64_t>(raster_length) * 8 / initial_code_size;
    if (total > codes * STACK_SIZE) {
        char text[120];
        std::snprintf(text, sizeof text, "GIF image of %dx%d pixels is more than its data can hold", image_width,
                      image_height);
        return gif_error(pic, text);
    }
    // At least one byte, so a null result means allocation failure even for an empty picture.
    decode_pixels = static_cast<uint8_t*>(std::calloc(static_cast<std::size_t>(total > 0 ? total : 1), 1));
    if (decode_pixels == nullptr) return gif_error(pic, "couldn't malloc 'pic8'");
    next_pixel = decode_pixels;
    column = row = pass = 0;

    if (decode(total) < total) {
        // The pixels not reached stay 0 (the buffer is zeroed).
        std::fputs("This GIF file seems to be truncated.  Winging it.\n", stderr);
    }

    // pic takes the buffer; nulling decode_pixels keeps free_decode_buffers from releasing it.
    std::free(pic->pixels);
    pic->pixels = decode_pixels;
    decode_pixels = nullptr;
    pic->width = image_width;
    pic->height = image_height;
    std::snprintf(pic->full_info, sizeof pic->full_info, "GIF%s, %d bit%s per pixel, %sinterlaced.  (%ld bytes)",
                  version_text(), global_depth, global_depth == 1 ? "" : "s", interlaced ? "" : "non-",
                  static_cast<long>(size));
    std::snprintf(pic->short_info, sizeof pic->short_info, "%dx%d GIF%s.", image_width, image_height,
                  version_text());
    return 1;
}

int gif_parse_buffer(const uint8_t* bytes, std::size_t size, picture* pic) {
    // Nulled first, so the free in gif_error, on any failure below, releases nothing from before
    // this call.
    pic->pixels = nullptr;
    data = bytes;
    data_size = size;
    position = 0;
    bit_offset = 0;
    column = row = pass = 0;
    version = 0;
    std::memset(prefix, 0, sizeof prefix);
    std::memset(suffix, 0, sizeof suffix);
    free_decode_buffers();
    // Two bytes of zero slack past the data, for the code reader.
    raster = static_cast<uint8_t*>(std::calloc(size + 256, 1));
    if (raster == nullptr) return gif_error(pic, "not enough memory to read gif file");

    if (size >= 6 && std::memcmp(data, "GIF87a", 6) == 0) {
        version = 87;
    } else if (size >= 6 && std::memcmp(data, "GIF89a", 6) == 0) {
        version = 89;
    } else {
        return gif_error(pic, "not a GIF file");
    }
    position = 6;

    get_word();  // screen width
    get_word();  // screen height
    const int flags = get_byte();
    has_global_table = (flags & 0x80) != 0;
    global_depth = (flags & 7) + 1;
    // Colour count from the low three flag bits: 2 to 256, e.g. 7 gives 256 and bit_mask 255.
    pic->color_count = 1 << global_depth;
    bit_mask = pic->color_count - 1;
    get_byte();  // background
    const int aspect = get_byte();
    // A nonzero aspect byte is accepted only in an 89 file.
    if (aspect != 0 && version == 87) return gif_error(pic, "corrupt GIF file (screen descriptor)");

    if (has_global_table) {
        read_table(pic, pic->color_count);
    } else {
        load_default_palette(pic);
    }

    bool decoded = false;
    for (;;) {
        if (position >= data_size) break;  // past the data: as at the trailer
        const std::size_t offset = position;
        const int block = get_byte();
        if (block == 0x21) {
            const int label = get_byte();
            if (label == 0x01) {
                std::fputs("PlainText extension found in GIF file.  Ignored.\n", stderr);
                // Plain text: 12 header bytes are skipped whatever its length byte says, plus any
                // excess above 12; its sub-blocks follow.
                const int n = get_byte();
                position += 12;
                if (n > 12) position += static_cast<std::size_t>(n - 12);
            } else if (label == 0x52) {
                const int n = get_byte();
                if (n == 2) {
                    get_byte();
                    get_byte();
                } else {
                    position += static_cast<std::size_t>(n);
                }
            } else if (label != 0xF9 && label != 0xFE && label != 0xFF) {
                std::fprintf(stderr, "Unknown extension 0x%02x in GIF file.  Ignored.\n", label);
            }
            // For the silently skipped labels, skip_sub_blocks reads the extension's own length
            // byte as a sub-block length, so the body is skipped with the rest.
            if (!past_end()) skip_sub_blocks();
        } else if (block == 0x2C) {
            if (!decoded) {
                if (gif_read_image(pic, size) == 0) return 0;
                decoded = true;
            } else {
                // Later images are skipped: 8 bytes of position and size, the flags, a local table
                // of 3 bytes per entry, the code-size byte, then the sub-blocks.
                position += 8;
                const int image_flags = get_byte();
                if ((image_flags & 0x80) != 0) position += 3 * (std::size_t{1} << ((image_flags & 7) + 1));
                get_byte();  // code size
                if (!past_end()) skip_sub_blocks();
            }
        } else if (block == 0x3B) {
            break;
        } else {
            char text[80];
            std::snprintf(text, sizeof text, "Unknown block type (0x%02x) at offset 0x%lx", block,
                          static_cast<unsigned long>(offset));
            // An unknown block is fatal only before an image was decoded; afterwards the image
            // already read is kept.
            if (!decoded) return gif_error(pic, text);
            gif_warning(text);
            break;
        }
    }
    free_decode_buffers();
    if (!decoded) return gif_error(pic, "no image data found in GIF file");
    return 1;
}

// Reads the whole file at path and parses it; when the file cannot be opened it gives 0 with no
// message.
int LoadGIF(const char* path, picture* pic) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return 0;
    struct stat st {};
    if (fstat(fileno(file), &st) != 0 || st.st_size < 0) {
        std::fclose(file);
        return gif_error(pic, "GIF data read failed");
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    auto* bytes = static_cast<uint8_t*>(std::calloc(size + 256, 1));
    if (bytes == nullptr) {
        std::fclose(file);
        return gif_error(pic, "not enough memory to read gif file");
    }
    // A short read fails the load rather than parsing part of the file.
    if (std::fread(bytes, 1, size, file) != size) {
        std::free(bytes);
        std::fclose(file);
        return gif_error(pic, "GIF data read failed");
    }
    const int result = gif_parse_buffer(bytes, size, pic);
    // bytes is freed only after parsing, because the parser reads the file through data, which
    // points into it.
    std::fclose(file);
    std::free(bytes);
    return result;
}
