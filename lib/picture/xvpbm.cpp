#include "picture/xvpbm.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/memory.h"

namespace {

// State of the one read in progress.
const char* file_name = "";
bool garbage = false;
int64_t sample_count = 0;
long file_size = 0;

// A zeroed pixel buffer, its pages made ready for the fill that follows
// (huge pages where the system offers them) rather than faulted in one by
// one.
uint8_t* allocate_pixels(int64_t count) {
    const auto size = static_cast<std::size_t>(count);
    auto* pixels = static_cast<uint8_t*>(std::calloc(size, 1));
    prepare_block_for_fill(pixels, size, 0);
    return pixels;
}

// count x each, or INT64_MAX where the product does not fit: a header may
// name two sizes near the int range, whose product times the bytes of a
// sample no longer fits in 64 bits.
int64_t product_or_max(int64_t count, int64_t each) {
    int64_t product = 0;
    return __builtin_mul_overflow(count, each, &product) ? INT64_MAX : product;
}

bool is_separator(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }

// Appends one comment line (text and "\n") to the picture's comment.
// from_bitmap picks the wording of a failed first allocation.
void append_comment(picture* pic, const char* text, std::size_t length, bool from_bitmap) {
    if (pic->comment == nullptr) {
        auto* block = static_cast<char*>(std::malloc(length + 2));
        if (block == nullptr) {
            std::puts(from_bitmap ? "malloc failure in xvpbm getintu" : "malloc failure in xvpbm getint");
            return;
        }
        std::memcpy(block, text, length);
        block[length] = '\n';
        block[length + 1] = '\0';
        pic->comment = block;
        return;
    }
    const std::size_t held = std::strlen(pic->comment);
    auto* block = static_cast<char*>(std::realloc(pic->comment, held + length + 2));
    if (block == nullptr) {
        std::puts("realloc failure in xvpbm getint");
        return;
    }
    std::memcpy(block + held, text, length);
    block[held + length] = '\n';
    block[held + length + 1] = '\0';
    pic->comment = block;
}

// Reads a comment line after its "#" up to the newline or end of file,
// which it returns.  drop_first_blank drops the line's first blank wherever
// it stands.
int read_comment(FILE* file, picture* pic, bool drop_first_blank) {
    char kept[PBM_COMMENT_LINE_LIMIT];
    std::size_t length = 0;
    bool blank_dropped = !drop_first_blank;
    int c;
    while ((c = std::getc(file)) != EOF && c != '\n') {
        if (c == ' ' && !blank_dropped) {
            blank_dropped = true;
            continue;
        }
        if (length < sizeof kept) kept[length++] = static_cast<char>(c);
    }
    append_comment(pic, kept, length, !drop_first_blank);
    return c;
}

// The right shift that brings maxval below 256, and the reduced maximum n.
int sample_shift(int maxval, int* n) {
    int shift = 0;
    while ((maxval >> shift) >= 256) ++shift;
    *n = maxval >> shift;
    return shift;
}

// A sample clamped to the maximum value and shifted below 256.
inline int reduce(int value, int maxval, int shift) { return (value > maxval ? maxval : value) >> shift; }

bool check_body(int64_t expected) {
    if (sample_count != expected) pbm_error(file_name, "File appears to be truncated.");
    if (garbage) return pbm_error(file_name, "Garbage characters in image data.") != 0;
    return true;
}

int load_bitmap(FILE* file, picture* pic, bool raw) {
    const int64_t count = int64_t{pic->width} * pic->height;
    pic->pixels = static_cast<uint8_t*>(allocate_pixels(count));
    if (pic->pixels == nullptr) return pbm_error(file_name, "couldn't malloc 'pic8'");
    pic->is_24bit = 0;
    pic->color_kind = PICTURE_BLACK_WHITE;
    pic->palette[0] = {255, 255, 255, 0};
    pic->palette[1] = {0, 0, 0, 0};
    std::snprintf(pic->full_info, sizeof pic->full_info, "PBM, %s format.  (%ld bytes)", raw ? "raw" : "ascii",
                  file_size);
    std::snprintf(pic->short_info, sizeof pic->short_info, "%dx%d PBM.", pic->width, pic->height);

    uint8_t* out = pic->pixels;
    if (raw) {
        // The pixels past the end of the file stay 0: the reading stops there.
        bool truncated = false;
        for (int32_t y = 0; y < pic->height && !truncated; ++y) {
            int bits = 0;
            for (int32_t x = 0; x < pic->width; ++x) {
                if ((x & 7) == 0) {
                    const int c = std::getc(file);
                    if (c == EOF) {
                        truncated = true;
                        break;
                    }
                    bits = c;
                }
                *out++ = static_cast<uint8_t>((bits >> 7) & 1);
                bits <<= 1;
            }
        }
        if (truncated) pbm_error(file_name, "File appears to be truncated.");
        return 1;
    }
    // Samples past the end of the file stay 0, unread: a short file promising
    // a large image must not be read past its end sample by sample.
    for (int64_t i = 0; i < count && std::feof(file) == 0; ++i) out[i] = static_cast<uint8_t>(getintu(file, pic));
    return check_body(count) ? 1 : 0;
}

// Reads count samples (raw or ASCII) into out, each reduced below 256.
void read_samples(FILE* file, picture* pic, uint8_t* out, int64_t count, bool raw, int maxval, int shift) {
    if (raw && maxval < 256) {
        const std::size_t got = std::fread(out, 1, static_cast<std::size_t>(count), file);
        sample_count = static_cast<int64_t>(got);
        if (maxval < 255) {
            const auto limit = static_cast<uint8_t>(maxval);
            for (std::size_t i = 0; i < got; ++i) out[i] = std::min(out[i], limit);
        }
        return;
    }
    for (int64_t i = 0; i < count && std::feof(file) == 0; ++i) {
        const int value = raw ? get_raw16(file) : getint(file, pic);
        out[i] = static_cast<uint8_t>(reduce(value, maxval, shift));
    }
}

int load_greymap(FILE* file, picture* pic, bool raw, int maxval) {
    const int64_t count = int64_t{pic->width} * pic->height;
    pic->pixels = static_cast<uint8_t*>(allocate_pixels(count));
    if (pic->pixels == nullptr) return pbm_error(file_name, "couldn't malloc 'pic8'");
    pic->is_24bit = 0;
    pic->color_kind = PICTURE_GREY;
    int n = 0;
    const int shift = sample_shift(maxval, &n);
    for (int i = 0; i <= n; ++i) {
        const auto v = static_cast<uint8_t>((i * 255) / n);
        pic->palette[i] = {v, v, v, 0};
    }
    std::snprintf(pic->full_info, sizeof pic->full_info, "PGM, %s format.  (%ld bytes)", raw ? "raw" : "ascii",
                  file_size);
    std::snprintf(pic->short_info, sizeof pic->short_info, "%dx%d PGM.", pic->width, pic->height);
    read_samples(file, pic, pic->pixels, count, raw, maxval, shift);
    return check_body(count) ? 1 : 0;
}

int load_pixmap(FILE* file, picture* pic, bool raw, int maxval) {
    const int64_t count = int64_t{pic->width} * pic->height * 3;
    pic->pixels = static_cast<uint8_t*>(allocate_pixels(count));
    if (pic->pixels == nullptr) {
        std::puts("couldn't malloc 'pic24'");
        return 0;
    }
    pic->is_24bit = 1;
    pic->color_kind = PICTURE_COLOR;
    int n = 0;
    const int shift = sample_shift(maxval, &n);
    std::snprintf(pic->full_info, sizeof pic->full_info, "PPM, %s format.  (%ld bytes)", raw ? "raw" : "ascii",
                  file_size);
    std::snprintf(pic->short_info, sizeof pic->short_info, "%dx%d PPM.", pic->width, pic->height);
    read_samples(file, pic, pic->pixels, count, raw, maxval, shift);
    if (!check_body(count)) return 0;
    if (n <= 254) {
        uint8_t scale[256] = {};
        for (int v = 0; v <= n; ++v) scale[v] = static_cast<uint8_t>((v * 255) / n);
        for (int64_t i = 0; i < count; ++i) pic->pixels[i] = scale[pic->pixels[i]];
    }
    return 1;
}

// The body of an ASCII number after its first digit.
int read_number(FILE* file, int first_digit) {
    int value = first_digit;
    bool overflow = false;
    int c;
    while ((c = std::getc(file)) >= '0' && c <= '9') {
        const int digit = c - '0';
        if (!overflow && value > (INT_MAX - digit) / 10) overflow = true;
        if (!overflow) value = value * 10 + digit;
    }
    if (overflow) garbage = true;
    if (c != EOF) ++sample_count;
    return value;
}

}  // namespace

void pbm_reset_state(const char* name) {
    file_name = name != nullptr ? name : "";
    garbage = false;
    sample_count = 0;
}

bool pbm_garbage() { return garbage; }
int64_t pbm_sample_count() { return sample_count; }

int pbm_error(const char* name, const char* text) {
    std::printf("%s:  %s\n", name, text);
    return 0;
}

int getint(FILE* file, picture* pic) {
    for (;;) {
        int c = std::getc(file);
        if (c == '#') c = read_comment(file, pic, true);
        if (c == EOF) return 0;
        if (is_separator(c)) continue;
        if (c >= '0' && c <= '9') return read_number(file, c - '0');
        garbage = true;
    }
}

int getintu(FILE* file, picture* pic) {
    for (;;) {
        int c = std::getc(file);
        if (c == '#') c = read_comment(file, pic, false);
        if (c == EOF) return 0;
        if (is_separator(c)) continue;
        if (c == '0' || c == '1') {
            ++sample_count;
            return c - '0';
        }
        garbage = true;
    }
}

int get_raw16(FILE* file) {
    const int high = std::getc(file);
    const int low = std::getc(file);
    if (high == EOF || low == EOF) return 0;
    ++sample_count;
    return high * 256 + low;
}

int64_t pbm_least_data_bytes(int digit, int32_t width, int32_t height, int maxval) {
    const int64_t pixels = int64_t{width} * height;  // below 2^62 for int sizes
    const int64_t sample_bytes = maxval < 256 ? 1 : 2;
    switch (digit) {
        case 1: return pixels;                                    // "0" and "1" need no separator
        case 2: return 2 * pixels - 1;                            // a digit and a separator each, bar the last
        case 3: return product_or_max(pixels, 2 * 3) - 1;
        case 4: return (int64_t{width} + 7) / 8 * height;         // rows start on a byte
        case 5: return pixels * sample_bytes;
        default: return product_or_max(pixels, 3 * sample_bytes);
    }
}

int LoadPBM(const char* path, picture* pic) {
    pbm_reset_state(path);
    pic->pixels = nullptr;
    pic->comment = nullptr;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return 0;
    file_size = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) file_size = std::ftell(file);
    std::rewind(file);

    const int c1 = std::getc(file);
    const int c2 = std::getc(file);
    if (c1 != 'P' || c2 < '1' || c2 > '6') {
        std::fclose(file);
        return pbm_error(file_name, "unknown format");
    }
    const int digit = c2 - '0';
    pic->width = pic->stored_width = getint(file, pic);
    pic->height = pic->stored_height = getint(file, pic);
    int maxval = 1;
    if (digit != 1 && digit != 4) {
        maxval = getint(file, pic);
        if (maxval <= 0) garbage = true;
    }

    const char* header_fault = nullptr;
    char size_text[96];
    const int64_t pixel_bytes =
        product_or_max(int64_t{pic->width} * pic->height, digit == 3 || digit == 6 ? 3 : 1);
    if (garbage) {
        header_fault = "Garbage characters in header.";
    } else if (pic->width <= 0 || pic->height <= 0 || pixel_bytes > PBM_PIXEL_BYTES_LIMIT) {
        std::snprintf(size_text, sizeof size_text, "Image size %dx%d is empty or too large to read.", pic->width,
                      pic->height);
        header_fault = size_text;
    } else if (pbm_least_data_bytes(digit, pic->width, pic->height, maxval) > file_size) {
        // A short file is read as far as it goes, but a header whose samples
        // no file of this size could hold would only make a picture of
        // zeros, at the cost of allocating and walking all of them.
        std::snprintf(size_text, sizeof size_text, "Image size %dx%d is more than the file can hold.", pic->width,
                      pic->height);
        header_fault = size_text;
    }
    if (header_fault != nullptr) {
        std::fclose(file);
        std::free(pic->comment);
        pic->comment = nullptr;
        return pbm_error(file_name, header_fault);
    }

    sample_count = 0;
    int result = 0;
    switch (digit) {
        case 1: result = load_bitmap(file, pic, false); break;
        case 4: result = load_bitmap(file, pic, true); break;
        case 2: result = load_greymap(file, pic, false, maxval); break;
        case 5: result = load_greymap(file, pic, true, maxval); break;
        case 3: result = load_pixmap(file, pic, false, maxval); break;
        default: result = load_pixmap(file, pic, true, maxval); break;
    }
    std::fclose(file);
    if (result == 1) return 1;
    free_picture(pic);
    return 0;
}
