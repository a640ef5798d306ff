/*
 * Writes an 8-bit picture as a GIF. WriteGIF reduces the palette into the module-level colour map
 * and reduced tables, then writes the header, the global colour table and an optional comment
 * extension, and passes the pixels to gif_lzw_compress. The compressor keeps its string table in a
 * hash keyed by prefix code and pixel, and sends each code through gif_lzw_output. That function
 * packs codes low bits first into bytes, which the packet functions write out as length-prefixed
 * sub-blocks. All of this state, including the output file, lives at file scope, so writes must
 * not overlap; every failed write sets write_failed, which WriteGIF reports.
 */
#include "picture/xvgifwr.h"

#include <cstring>

namespace {

constexpr int MAX_BITS = 12;
constexpr int LARGEST_CODE = 1 << MAX_BITS;  // 4096
// With at most 4096 live codes, the table of 5003 slots never fills, so every probe ends at a
// match or an empty slot.
constexpr int HASH_SIZE = 5003;
constexpr int PACKET_LIMIT = 254;

// kMasks[n] keeps the low n bits; gif_lzw_output uses it to drop accumulator bits above the ones
// still pending.
constexpr uint32_t kMasks[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                                 0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// Reduced colour table and the map of pixel values into it.
uint8_t color_map[256];
uint8_t reduced_red[256];
uint8_t reduced_green[256];
uint8_t reduced_blue[256];
bool interlace = false;

// LZW state.
FILE* out = nullptr;
int init_bits = 0;
int n_bits = 0;
int maxcode = 0;
int clear_code = 0;
int end_code = 0;
int free_code = 0;
bool clear_flag = false;
// -1 marks an empty slot; any other value is (pixel << 12) + prefix code.
int32_t hash_keys[HASH_SIZE];
uint16_t hash_codes[HASH_SIZE];
// cur_accum holds cur_bits bits not yet written, oldest in the low bits.
uint32_t cur_accum = 0;
int cur_bits = 0;

uint8_t packet[PACKET_LIMIT];
int packet_count = 0;

// Set by any failed write of the file in progress.
bool write_failed = false;

int max_code_for(int bits) { return (1 << bits) - 1; }

void put_byte(int byte) {
    if (std::fputc(byte, out) == EOF) write_failed = true;
}

void put_bytes(const void* bytes, std::size_t count) {
    if (count > 0 && std::fwrite(bytes, 1, count, out) != count) write_failed = true;
}

}  // namespace

void gif_put_word(int value, FILE* file) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF)};
    out = file;
    put_bytes(bytes, 2);
}

void gif_packet_init() { packet_count = 0; }

// An empty packet writes nothing, because a zero-length sub-block would end the image data early.
void gif_packet_flush() {
    if (packet_count == 0) return;
    put_byte(packet_count);
    put_bytes(packet, static_cast<std::size_t>(packet_count));
    packet_count = 0;
}

void gif_packet_add(int byte) {
    packet[packet_count++] = static_cast<uint8_t>(byte);
    if (packet_count >= PACKET_LIMIT) gif_packet_flush();
}

void gif_clear_hash(int size) {
    for (int i = 0; i < size; ++i) hash_keys[i] = -1;
}

void gif_lzw_output(int code) {
    // Example with n_bits 4 and cur_bits 0: code 8 leaves accum 8 and cur_bits 4; the next code,
    // 3, gives 8 | 3 << 4 = 0x38 with cur_bits 8, and byte 0x38 is written.
    cur_accum &= kMasks[cur_bits];
    if (cur_bits > 0) {
        cur_accum |= static_cast<uint32_t>(code) << cur_bits;
    } else {
        cur_accum = static_cast<uint32_t>(code);
    }
    cur_bits += n_bits;
    while (cur_bits >= 8) {
        gif_packet_add(static_cast<int>(cur_accum & 0xFF));
        cur_accum >>= 8;
        cur_bits -= 8;
    }
    // The size grows after the first code that needs the new size went out.
    if (free_code > maxcode || clear_flag) {
        if (clear_flag) {
            n_bits = init_bits;
            maxcode = max_code_for(n_bits);
            clear_flag = false;
        } else {
            ++n_bits;
            // At 12 bits maxcode becomes 4096, which free_code never passes because compression
            // clears at 4096, so the size stays at 12.
            maxcode = n_bits == MAX_BITS ? LARGEST_CODE : max_code_for(n_bits);
        }
    }
    if (code == end_code) {
        // The last partial byte is written with zero high bits.
        while (cur_bits > 0) {
            gif_packet_add(static_cast<int>(cur_accum & 0xFF));
            cur_accum >>= 8;
            cur_bits -= 8;
        }
        gif_packet_flush();
        if (std::fflush(out) != 0) write_failed = true;
    }
}

void gif_clear_block() {
    gif_clear_hash(HASH_SIZE);
    free_code = clear_code + 2;
    clear_flag = true;
    gif_lzw_output(clear_code);
}

void gif_lzw_compress(int bits, FILE* file, const uint8_t* pixels, int64_t count) {
    out = file;
    std::memset(hash_keys, 0, sizeof hash_keys);
    std::memset(hash_codes, 0, sizeof hash_codes);
    init_bits = bits;
    n_bits = bits;
    maxcode = max_code_for(n_bits);
    // Example: 5 distinct colours give an initial code size of 3 and bits of 4, so clear 8, end 9,
    // the first free code 10 and maxcode 15.
    clear_code = 1 << (bits - 1);
    end_code = clear_code + 1;
    free_code = clear_code + 2;
    clear_flag = false;
    cur_accum = 0;
    cur_bits = 0;
    gif_packet_init();

    int ent = color_map[pixels[0]];
    int hash_shift = 0;
    // The loop counts four doublings (5003 up to 80048), so the shift is 4. i = (c << 4) ^ ent is
    // then at most 4095, inside the table.
    for (long f = HASH_SIZE; f < 65536; f *= 2) ++hash_shift;
    hash_shift = 8 - hash_shift;
    gif_clear_hash(HASH_SIZE);
    gif_lzw_output(clear_code);

    for (int64_t p = 1; p < count; ++p) {
        const int c = color_map[pixels[p]];
        // ent is below 4096, so this key is unique for each prefix and pixel pair.
        const int32_t key = (c << MAX_BITS) + ent;
        int i = (c << hash_shift) ^ ent;
        if (hash_keys[i] == key) {
            ent = hash_codes[i];
            continue;
        }
        if (hash_keys[i] >= 0) {
            // On a collision, the probe steps backward by HASH_SIZE - i and wraps around; slot 0
            // steps by 1.
            const int step = i == 0 ? 1 : HASH_SIZE - i;
            bool found = false;
            for (;;) {
                i -= step;
                if (i < 0) i += HASH_SIZE;
                if (hash_keys[i] == key) {
                    found = true;
                    break;
                }
                if (hash_keys[i] < 0) break;
            }
            if (found) {
                ent = hash_codes[i];
                continue;
            }
        }
        // No match: emit the prefix, start a new string at c, and record prefix plus c as
        // free_code in the empty slot where the probe stopped.
        gif_lzw_output(ent);
        ent = c;
        if (free_code < LARGEST_CODE) {
            hash_codes[i] = static_cast<uint16_t>(free_code++);
            hash_keys[i] = key;
        } else {
            gif_clear_block();
        }
    }
    gif_lzw_output(ent);
    gif_lzw_output(end_code);
}

int WriteGIF(FILE* file, const uint8_t* pixels, int width, int height, const palette_entry* palette,
             int color_count, int style, const char* comment) {
    // These inputs are rejected before any byte is written.
    if (width <= 0 || height <= 0 || color_count < 1 || pixels == nullptr) return 0;
    if (color_count > PICTURE_PALETTE_SIZE) color_count = PICTURE_PALETTE_SIZE;
    out = file;
    write_failed = false;
    interlace = false;
    std::memset(color_map, 0, sizeof color_map);
    std::memset(reduced_red, 0, sizeof reduced_red);
    std::memset(reduced_green, 0, sizeof reduced_green);
    std::memset(reduced_blue, 0, sizeof reduced_blue);

    // The distinct colours, in the order they first appear.
    int distinct = 0;
    // Example: palette A, B, A, C gives a colour map of 0, 1, 0, 2 and 3 distinct colours.
    for (int e = 0; e < color_count; ++e) {
        int same = -1;
        for (int earlier = 0; earlier < e; ++earlier) {
            if (palette[earlier].red == palette[e].red && palette[earlier].green == palette[e].green &&
                palette[earlier].blue == palette[e].blue) {
                same = earlier;
                break;
            }
        }
        if (same >= 0) {
            color_map[e] = color_map[same];
        } else {
            color_map[e] = static_cast<uint8_t>(distinct);
            reduced_red[distinct] = palette[e].red;
            reduced_green[distinct] = palette[e].green;
            reduced_blue[distinct] = palette[e].blue;
            ++distinct;
        }
    }
    // bits is the smallest value from 1 to 8 with 2^bits >= distinct: 1 colour gives 1, 3 give 2.
    int bits = 1;
    while (bits < 8 && (1 << bits) < distinct) ++bits;
    // GIF requires a minimum LZW code size of at least 2.
    const int init_code_size = bits < 2 ? 2 : bits;
    const bool has_comment = comment != nullptr && comment[0] != '\0';

    // The comment extension needs GIF89a.
    put_bytes(has_comment ? "GIF89a" : "GIF87a", 6);
    gif_put_word(width, file);
    gif_put_word(height, file);
    // 0xF0 sets the global-table flag and the colour-resolution bits; the low three bits give a
    // table of 2^bits entries.
    put_byte(0xF0 | (bits - 1));
    put_byte(0);  // background
    put_byte(0);  // aspect ratio

    uint8_t table[3 * 256];
    const int entries = 1 << bits;
    // Entries past the distinct colours are zero from the memset above, so they are black.
    for (int i = 0; i < entries; ++i) {
        if (style == GIF_STYLE_GREY) {
            const auto grey =
                static_cast<uint8_t>((11 * reduced_red[i] + 16 * reduced_green[i] + 5 * reduced_blue[i]) >> 5);
            table[3 * i] = table[3 * i + 1] = table[3 * i + 2] = grey;
        } else {
            table[3 * i] = reduced_red[i];
            table[3 * i + 1] = reduced_green[i];
            table[3 * i + 2] = reduced_blue[i];
        }
    }
    put_bytes(table, static_cast<std::size_t>(3 * entries));

    if (has_comment) {
        put_byte(0x21);
        put_byte(0xFE);
        // Example: a 600-byte comment goes out as blocks of 255, 255 and 90, then the 0
        // terminator.
        std::size_t remaining = std::strlen(comment);
        const char* text = comment;
        while (remaining > 0) {
            const std::size_t block = remaining < 255 ? remaining : 255;
            put_byte(static_cast<int>(block));
            put_bytes(text, block);
            text += block;
            remaining -= block;
        }
        put_byte(0);
    }

    put_byte(0x2C);
    gif_put_word(0, file);
    gif_put_word(0, file);
    gif_put_word(width, file);
    gif_put_word(height, file);
    put_byte(interlace ? 0x40 : 0x00);
    put_byte(init_code_size);
    gif_lzw_compress(init_code_size + 1, file, pixels, int64_t{width} * height);
    // A zero-length block ends the image data, and 0x3B ends the file.
    put_byte(0);
    put_byte(0x3B);
    if (std::fflush(file) != 0 || std::ferror(file) != 0) write_failed = true;
    return write_failed ? 0 : 1;
}
