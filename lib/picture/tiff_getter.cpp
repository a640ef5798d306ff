/*
 * Fills a raster from an open libtiff image with one byte per pixel (a palette or grey index) or
 * three (red, green, blue). tiff_get_image reads the bit depth, samples per pixel, photometric
 * interpretation and orientation into file-scope state. tiff_getter_setup then builds the grey or
 * colour palette arrays and any value map, and chooses the strip or tile reader for the planar
 * layout. Each reader picks a put routine by photometric and depth and calls it once per strip or
 * tile with a signed row step. Every routine reads that shared state, so tiff_get_image must come
 * first and two images cannot be read at once.
 */
#include "picture/tiff_getter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const char* file_name = "";
uint16_t bits = 0;
uint16_t samples = 0;
uint16_t photometric = 0;
uint16_t orientation = 0;

// Grey or intensity level of each sample value 0..range; empty when unused.
std::vector<uint8_t> photo_map;
uint32_t range = 0;
// Unpacking tables: for each byte, its 8 / bits samples, most significant first.
std::vector<uint8_t> bw_map;
std::vector<uint8_t> palette_map;

float d1 = 0, d2 = 0, d3 = 0, d4 = 0, d5 = 0;
uint16_t sub_h = 2, sub_v = 2;
float ref_bw[6] = {0, 255, 128, 255, 128, 255};

// Sample values above range are clamped to the last entry.
uint8_t mapped(uint32_t value) { return photo_map[std::min(value, range)]; }

// Samples per byte: 8, 4, 2 or 1; 16 bits gives 0, and such samples never go through an unpacking
// table.
int per_byte() { return 8 / bits; }

bool build_unpack(std::vector<uint8_t>* table) {
    const int n = per_byte();
    // Entry byte * n + k holds sample k of that byte. Example, 2 bits: the byte 10110100 gives 2,
    // 3, 1, 0.
    table->assign(static_cast<std::size_t>(256 * n), 0);
    const int mask = (1 << bits) - 1;
    for (int byte = 0; byte < 256; ++byte) {
        for (int k = 0; k < n; ++k) (*table)[static_cast<std::size_t>(byte * n + k)] =
            static_cast<uint8_t>((byte >> (8 - bits * (k + 1))) & mask);
    }
    return true;
}

uint8_t unpack(const std::vector<uint8_t>& table, const uint8_t* row, uint32_t x) {
    const uint32_t bit = x * bits;
    // Example, 4 bits and x = 3: bit 12 lies in byte 1 as its second sample, the low half.
    return table[static_cast<std::size_t>(row[bit / 8]) * static_cast<std::size_t>(per_byte()) + (bit % 8) / bits];
}

uint16_t sample16(const uint8_t* at) {
    uint16_t v;
    __builtin_memcpy(&v, at, 2);  // libtiff delivers samples in host order
    return v;
}

// Samples of 1, 2, 4 or 8 bits through an unpacking table.
void put_unpacked(const std::vector<uint8_t>& table, uint8_t* dest, int64_t step, uint32_t cols, uint32_t rows,
                  const uint8_t* row, int64_t src_row) {
    // dest moves by step, which is negative when the raster is filled upward.
    for (uint32_t r = 0; r < rows; ++r, dest += step, row += src_row) {
        for (uint32_t x = 0; x < cols; ++x) dest[x] = unpack(table, row, x);
    }
}

void put_grey_packed(uint8_t* dest, int64_t step, uint32_t cols, uint32_t rows, const uint8_t* const p[3],
                     int64_t src_row) {
    put_unpacked(bw_map, dest, step, cols, rows, p[0], src_row);
}

void put_grey16(uint8_t* dest, int64_t step, uint32_t cols, uint32_t rows, const uint8_t* const p[3],
                int64_t src_row) {
    for (uint32_t r = 0; r < rows; ++r, dest += step) {
        const uint8_t* row = p[0] + r * src_row;
        // 16-bit grey goes straight to levels through photo_map, which tiff_getter_setup keeps
        // only above 8 bits.
        for (uint32_t x = 0; x < cols; ++x) dest[x] = mapped(sample16(row + 2 * x));
    }
}

void put_palette_packed(uint8_t* dest, int64_t step, uint32_t cols, uint32_t rows, const uint8_t* const p[3],
                        int64_t src_row) {
    put_unpacked(palette_map, dest, step, cols, rows, p[0], src_row);
}

void put_palette8(uint8_t* dest, int64_t step, uint32_t cols, uint32_t rows, const uint8_t* const p[3],
                  int64_t src_row) {
    // 8-bit palette indices are copied unchanged; the colours come from the red, green and blue
    // arrays.
    for (uint32_t r = 0; r < rows; ++r, dest += step) std::copy(p[0] + r * src_row, p[0] + r * src_row + cols, dest);
}

void put_rgb8(uint8_t* dest, int64_t step, uint32_t cols, uint32_t rows, const uint8_t* const p[3], int64_t src_row) {
    for (uint32_t r = 0; r < rows; ++r, dest += step) {
        const uint8_t* row = p[0] + r * src_row;
        for (uint32_t x = 0; x < cols; ++x) {
            for (int k = 0; k < 3; ++k) {
                // With 4 samples per pixel, the fourth is passed over.
                const uint8_t v = row[x * samples + k];
                dest[3 * x + k] = photo_map.empty() ? v : mapped(v);
            }
        }
    }
}

void put_rgb16(uint8_t* dest, int64_t step, uint32_t cols, uint32_t rows, const uint8_t* const p[3],
               int64_t src_row) {
    for (uint32_t r = 0; r < rows; ++r, dest += step) {
        const uint8_t* row = p[0] + r * src_row;
        for (uint32_t x = 0; x < cols; ++x) {
            for (int k = 0; k < 3; ++k) {
                const uint8_t* at = row + 2 * (x * samples + k);
                dest[3 * x + k] = photo_map.empty() ? at[0] : mapped(sample16(at));
            }
        }
    }
}

void put_rgb8_separate(uint8_t* dest, int64_t step, uint32_t cols, uint32_t rows, const uint8_t* const p[3],
                       int64_t src_row) {
    for (uint32_t r = 0; r < rows; ++r, dest += step) {
        for (uint32_t x = 0; x < cols; ++x) {
            for (int k = 0; k < 3; ++k) {
                const uint8_t v = p[k][r * src_row + x];
                dest[3 * x + k] = photo_map.empty() ? v : mapped(v);
            }
        }
    }
}

void put_rgb16_separate(uint8_t* dest, int64_t step, uint32_t cols, uint32_t rows, const uint8_t* const p[3],
                        int64_t src_row) {
    for (uint32_t r = 0; r < rows; ++r, dest += step) {
        for (uint32_t x = 0; x < cols; ++x) {
            for (int k = 0; k < 3; ++k) {
                const uint8_t* at = p[k] + r * src_row + 2 * x;
                dest[3 * x + k] = photo_map.empty() ? at[0] : mapped(sample16(at));
            }
        }
    }
}

uint8_t clamp_level(float v) {
    // Rounds to nearest and clamps: 254.7 becomes 255.2 and then 255, and -0.3 becomes 0.2 and
    // then 0.
    v += 0.5f;
    if (v < 0) return 0;
    if (v > 255) return 255;
    return static_cast<uint8_t>(v);
}

// Blocks of sub_h x sub_v luma samples, then Cb and Cr, left to right and
// top to bottom over the band; partial blocks at the right and bottom.
// src_row is the source's width in pixels here (a tile's width for tiles).
void put_ycbcr(uint8_t* dest, int64_t step, uint32_t cols, uint32_t rows, const uint8_t* const p[3],
               int64_t src_row) {
    const uint8_t* block = p[0];
    // Blocks are walked over the source's full width, so the blocks of tile columns past cols are
    // passed over but still consumed.
    const auto src_width = static_cast<uint32_t>(src_row);
    // With the default reference values, all three scales are 1 (255 / 255 and 127 / 127).
    const float y_scale = 255.0f / (ref_bw[1] - ref_bw[0]);
    const float cb_scale = 127.0f / (ref_bw[3] - ref_bw[2]);
    const float cr_scale = 127.0f / (ref_bw[5] - ref_bw[4]);
    for (uint32_t by = 0; by < rows; by += sub_v) {
        for (uint32_t bx = 0; bx < src_width; bx += sub_h) {
            // Chroma is measured from its reference black, 128 by default, so Y 100 with Cb and Cr
            // both 128 gives 100, 100, 100.
            const float cb = (block[sub_h * sub_v] - std::trunc(ref_bw[2])) * cb_scale;
            const float cr = (block[sub_h * sub_v + 1] - std::trunc(ref_bw[4])) * cr_scale;
            for (uint32_t j = 0; j < sub_v; ++j) {
                for (uint32_t i = 0; i < sub_h; ++i) {
                    // Pixels of a partial block beyond the band's rows or columns are skipped.
                    if (by + j >= rows || bx + i >= cols) continue;
                    const float y = (block[j * sub_h + i] - std::trunc(ref_bw[0])) * y_scale;
                    uint8_t* out = dest + static_cast<int64_t>(by + j) * step + 3 * (bx + i);
                    out[0] = clamp_level(y + cr * d1);
                    out[1] = clamp_level(y - cb * d4 - cr * d2);
                    out[2] = clamp_level(y + cb * d3);
                }
            }
            block += sub_h * sub_v + 2;
        }
    }
}

// Called after a JPEG-compressed YCbCr image has been relabelled RGB, which still gives 3.
int samples_out_of_photometric() { return photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_YCBCR ? 3 : 1; }

// The photometric map, ascending (min-is-black) or descending.
bool build_photo_map(uint16_t min_value, uint16_t max_value, bool descending) {
    // With max not above min, the range would be zero or wrap, and the division below would fail;
    // the full range of the bit depth is used instead.
    if (max_value <= min_value) {
        TIFFWarning(file_name, "MinSampleValue %u and MaxSampleValue %u give no range; using 0 and %u", min_value,
                    max_value, (1u << bits) - 1);
        min_value = 0;
        max_value = static_cast<uint16_t>((1u << bits) - 1);
    }
    range = static_cast<uint32_t>(max_value - min_value);
    photo_map.assign(range + 1, 0);
    for (uint32_t i = 0; i <= range; ++i) {
        // Example, range 15: i = 8 gives 2040 / 15 = 136 ascending, and 255 * 7 / 15 = 119
        // descending.
        photo_map[i] = static_cast<uint8_t>((255 * (descending ? range - i : i)) / range);
    }
    return true;
}

// Where the file's rows go: the first raster row and the step.
void row_layout(uint32_t height, uint32_t width, int samples_out, uint32_t* first, int64_t* step) {
    *first = tiff_set_orientation(nullptr, height);
    const int64_t row_bytes = static_cast<int64_t>(width) * samples_out;
    *step = *first == 0 ? row_bytes : -row_bytes;
}

uint8_t* dest_at(uint8_t* raster, uint32_t first, int64_t step, uint32_t file_row, uint32_t col, int samples_out) {
    const int64_t row_bytes = step < 0 ? -step : step;
    // Example: with first 99 and a negative step, file row 10 lands in raster row 89.
    const int64_t raster_row = step > 0 ? static_cast<int64_t>(first) + file_row : static_cast<int64_t>(first) - file_row;
    return raster + raster_row * row_bytes + static_cast<int64_t>(col) * samples_out;
}

}  // namespace

int make_bw_map() { return build_unpack(&bw_map) ? 1 : 0; }
int make_palette_map() { return build_unpack(&palette_map) ? 1 : 0; }

int check_colormap_width(int n, const uint16_t* red, const uint16_t* green, const uint16_t* blue) {
    // i runs up to n inclusive, covering all 2^bits entries.
    for (int i = 0; i <= n; ++i) {
        // A single entry of 256 or more means the map uses the 16-bit range.
        if (red[i] >= 256 || green[i] >= 256 || blue[i] >= 256) return 16;
    }
    TIFFWarning(file_name, "Assuming 8-bit colormap");
    return 8;
}

uint32_t tiff_set_orientation(TIFF*, uint32_t height) {
    switch (orientation) {
        case ORIENTATION_TOPLEFT: return height - 1;
        case ORIENTATION_BOTLEFT: return 0;
        // These three orientations are read as bottom-left, and orientation is rewritten, so later
        // calls for the same image do not warn again.
        case ORIENTATION_BOTRIGHT:
        case ORIENTATION_RIGHTBOT:
        case ORIENTATION_LEFTBOT:
            TIFFWarning(file_name, "using bottom-left orientation");
            orientation = ORIENTATION_BOTLEFT;
            return 0;
        // Any other value is read as top-left and likewise remembered.
        default:
            TIFFWarning(file_name, "using top-left orientation");
            orientation = ORIENTATION_TOPLEFT;
            return height - 1;
    }
}

tiff_put_routine pick_contig_put() {
    switch (photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
            // Depths 1, 2, 4 and 8 go through bw_map; tiff_get_image has refused every other
            // depth.
            if (bits == 16) return put_grey16;
            return put_grey_packed;  // 1, 2, 4 and 8 bits
        case PHOTOMETRIC_PALETTE:
            if (bits == 8) return put_palette8;
            if (bits < 8) return put_palette_packed;
            // 16-bit palette images have no routine.
            return nullptr;
        case PHOTOMETRIC_RGB:
            // RGB needs at least three samples per pixel.
            if (samples < 3) return nullptr;
            if (bits == 8) return put_rgb8;
            if (bits == 16) return put_rgb16;
            return nullptr;
        case PHOTOMETRIC_YCBCR:
            // Only 8-bit, 3-sample YCbCr has the block layout that put_ycbcr reads.
            return bits == 8 && samples == 3 ? put_ycbcr : nullptr;
        default: return nullptr;
    }
}

tiff_put_routine pick_separate_put() {
    // Only RGB is read from separate planes.
    if (photometric != PHOTOMETRIC_RGB) return nullptr;
    if (bits == 8) return put_rgb8_separate;
    if (bits == 16) return put_rgb16_separate;
    return nullptr;
}

namespace {

// The put routine for contiguous or separate planes; null, with the error
// said, where the picture's format has none.
tiff_put_routine put_for_layout(bool separate) {
    const tiff_put_routine put = separate ? pick_separate_put() : pick_contig_put();
    if (put == nullptr) TIFFError(file_name, "Can not handle format");
    return put;
}

// The rows of one strip; a missing or too large count means one strip.
uint32_t rows_per_strip(TIFF* tiff, uint32_t height) {
    uint32_t rps = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rps);
    return rps == 0 || rps > height ? height : rps;
}

}  // namespace

int read_strips_contig(TIFF* tiff, uint8_t* raster, uint32_t height, uint32_t width, int samples_out) {
    const tiff_put_routine put = put_for_layout(false);
    if (put == nullptr) return 0;
    const tmsize_t strip_size = TIFFStripSize(tiff);
    const tmsize_t scanline = TIFFScanlineSize(tiff);
    if (strip_size <= 0 || scanline <= 0) {
        TIFFError(file_name, "No space for strip buffer");
        return 0;
    }
    std::vector<uint8_t> buffer(static_cast<std::size_t>(strip_size) + 16, 0);
    const uint32_t rps = rows_per_strip(tiff, height);
    uint32_t first = 0;
    int64_t step = 0;
    row_layout(height, width, samples_out, &first, &step);
    for (uint32_t row = 0; row < height; row += rps) {
        // Example: height 100 with 32 rows per strip reads strips at rows 0, 32, 64 and 96, the
        // last holding 4 rows.
        const uint32_t nrow = std::min(rps, height - row);
        TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, row, 0), buffer.data(), strip_size);
        const uint8_t* planes[3] = {buffer.data(), nullptr, nullptr};
        // put_ycbcr takes the source width in pixels; the other routines take the scanline in
        // bytes.
        put(dest_at(raster, first, step, row, 0, samples_out), step, width, nrow, planes,
            photometric == PHOTOMETRIC_YCBCR ? width : scanline);
    }
    return 1;
}

int read_strips_separate(TIFF* tiff, uint8_t* raster, uint32_t height, uint32_t width, int samples_out) {
    const tiff_put_routine put = put_for_layout(true);
    if (put == nullptr) return 0;
    const tmsize_t strip_size = TIFFStripSize(tiff);
    const tmsize_t scanline = TIFFScanlineSize(tiff);
    if (strip_size <= 0 || scanline <= 0) return 0;
    std::vector<uint8_t> buffers[3];
    for (auto& b : buffers) b.assign(static_cast<std::size_t>(strip_size) + 16, 0);
    const uint32_t rps = rows_per_strip(tiff, height);
    uint32_t first = 0;
    int64_t step = 0;
    row_layout(height, width, samples_out, &first, &step);
    for (uint32_t row = 0; row < height; row += rps) {
        const uint32_t nrow = std::min(rps, height - row);
        for (uint16_t s = 0; s < 3; ++s) {
            // One strip is read per sample plane, and only the first three planes are read.
            TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, row, s), buffers[s].data(), strip_size);
        }
        const uint8_t* planes[3] = {buffers[0].data(), buffers[1].data(), buffers[2].data()};
        put(dest_at(raster, first, step, row, 0, samples_out), step, width, nrow, planes, scanline);
    }
    return 1;
}

namespace {

int read_tiles(TIFF* tiff, uint8_t* raster, uint32_t height, uint32_t width, int samples_out, bool separate) {
    const tiff_put_routine put = put_for_layout(separate);
    if (put == nullptr) return 0;
    const tmsize_t tile_size = TIFFTileSize(tiff);
    uint32_t tw = 0, th = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &th);
    const tmsize_t tile_row = TIFFTileRowSize(tiff);
    if (tile_size <= 0 || tw == 0 || th == 0 || tile_row <= 0) {
        TIFFError(file_name, "No space for tile buffer");
        return 0;
    }
    std::vector<uint8_t> buffers[3];
    // Contiguous tiles need one buffer and separate planes three.
    for (int s = 0; s < (separate ? 3 : 1); ++s) buffers[s].assign(static_cast<std::size_t>(tile_size) + 16, 0);
    uint32_t first = 0;
    int64_t step = 0;
    row_layout(height, width, samples_out, &first, &step);
    for (uint32_t row = 0; row < height; row += th) {
        const uint32_t nrow = std::min(th, height - row);
        for (uint32_t col = 0; col < width; col += tw) {
            for (uint16_t s = 0; s < (separate ? 3 : 1); ++s) {
                TIFFReadTile(tiff, buffers[s].data(), col, row, 0, s);
            }
            // Tiles at the right and bottom edges are clipped, so only ncol columns and nrow rows
            // are put.
            const uint32_t ncol = std::min(tw, width - col);
            const uint8_t* planes[3] = {buffers[0].data(), separate ? buffers[1].data() : nullptr,
                                        separate ? buffers[2].data() : nullptr};
            put(dest_at(raster, first, step, row, col, samples_out), step, ncol, nrow, planes,
                photometric == PHOTOMETRIC_YCBCR ? tw : tile_row);
        }
    }
    return 1;
}

}  // namespace

int read_tiles_contig(TIFF* tiff, uint8_t* raster, uint32_t height, uint32_t width, int samples_out) {
    return read_tiles(tiff, raster, height, width, samples_out, false);
}

int read_tiles_separate(TIFF* tiff, uint8_t* raster, uint32_t height, uint32_t width, int samples_out) {
    return read_tiles(tiff, raster, height, width, samples_out, true);
}

int tiff_getter_setup(TIFF* tiff, uint32_t width, uint32_t height, uint8_t* raster, uint8_t* red, uint8_t* green,
                      uint8_t* blue) {
    // Absent tags take libtiff's defaults, 0 and 2^bits - 1.
    uint16_t min_value = 0, max_value = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_MINSAMPLEVALUE, &min_value);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_MAXSAMPLEVALUE, &max_value);
    // Cleared so that no map from an earlier image is used.
    photo_map.clear();
    switch (photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK: {
            build_photo_map(min_value, max_value, photometric == PHOTOMETRIC_MINISWHITE);
            if (range > 255) {
                // Above 256 levels, entry i reads the map at i * range / 255: with range 65535,
                // entry 128 reads photo_map[32896], which is 128 in an ascending map.
                for (uint32_t i = 0; i < 256; ++i) red[i] = green[i] = blue[i] = photo_map[(i * range) / 255];
            } else {
                // Palette entries above range are left unwritten.
                for (uint32_t i = 0; i <= range; ++i) red[i] = green[i] = blue[i] = photo_map[i];
            }
            // Up to 8 bits, the raster holds raw sample values as palette indices, so the map is
            // dropped and the palette arrays give each level.
            if (bits <= 8) {
                make_bw_map();
                photo_map.clear();
            }
            break;
        }
        case PHOTOMETRIC_PALETTE: {
            uint16_t *rmap = nullptr, *gmap = nullptr, *bmap = nullptr;
            if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &rmap, &gmap, &bmap)) {
                TIFFError(file_name, "Missing required \"Colormap\" tag");
                return 0;
            }
            if (bits > 8) {
                TIFFError(file_name, "Can not handle format");
                return 0;
            }
            // n is the highest index: 255 for 8 bits and 1 for 1 bit.
            const int n = (1 << bits) - 1;
            const bool wide = check_colormap_width(n, rmap, gmap, bmap) == 16;
            for (int i = 0; i <= n; ++i) {
                // 16-bit entries are divided by 257, so 65535 gives 255 and 32768 gives 127; 8-bit
                // entries keep their low byte.
                red[i] = static_cast<uint8_t>(wide ? rmap[i] / 257 : rmap[i] & 0xFF);
                green[i] = static_cast<uint8_t>(wide ? gmap[i] / 257 : gmap[i] & 0xFF);
                blue[i] = static_cast<uint8_t>(wide ? bmap[i] / 257 : bmap[i] & 0xFF);
            }
            make_palette_map();
            break;
        }
        case PHOTOMETRIC_YCBCR:
        case PHOTOMETRIC_RGB: {
            uint16_t compression = COMPRESSION_NONE;
            TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
            if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
                // libtiff's raw YCbCr output of JPEG data does not follow the
                // block layout of uncompressed files: let its JPEG codec
                // deliver RGB, as its own RGBA getter does.
                TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
                // Relabelled, the image takes the RGB put routine and 3 output samples.
                photometric = PHOTOMETRIC_RGB;
            }
            if (photometric == PHOTOMETRIC_YCBCR) {
                float* luma = nullptr;
                float* ref = nullptr;
                TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRCOEFFICIENTS, &luma);
                TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &sub_h, &sub_v);
                TIFFGetFieldDefaulted(tiff, TIFFTAG_REFERENCEBLACKWHITE, &ref);
                float lr = luma != nullptr ? luma[0] : 0.299f;
                float lg = luma != nullptr ? luma[1] : 0.587f;
                float lb = luma != nullptr ? luma[2] : 0.114f;
                // d2, d4 and d5 below divide by LumaGreen.
                if (lg == 0.0f) {
                    TIFFWarning(file_name, "YCbCrCoefficients with LumaGreen 0; using the default coefficients");
                    lr = 0.299f;
                    lg = 0.587f;
                    lb = 0.114f;
                }
                const float defaults[6] = {0, 255, 128, 255, 128, 255};
                for (int i = 0; i < 6; ++i) ref_bw[i] = ref != nullptr ? ref[i] : defaults[i];
                // put_ycbcr divides by each white-minus-black difference.
                if (ref_bw[1] == ref_bw[0] || ref_bw[3] == ref_bw[2] || ref_bw[5] == ref_bw[4]) {
                    TIFFWarning(file_name, "ReferenceBlackWhite with white equal to black; using the default");
                    std::copy(defaults, defaults + 6, ref_bw);
                }
                // A zero subsampling factor would stop put_ycbcr's block loops from advancing.
                if (sub_h == 0 || sub_v == 0) sub_h = sub_v = 1;
                // With the default coefficients, d1 = 1.402, d2 is about 0.714, d3 = 1.772 and d4
                // is about 0.344.
                d1 = 2 - 2 * lr;
                d2 = d1 * lr / lg;
                d3 = 2 - 2 * lb;
                // Green = (Y - LumaRed R - LumaBlue B) / LumaGreen: the blue term
                // takes D3, and Y enters with weight 1.
                d4 = d3 * lb / lg;
                d5 = 1 / lg;
            }
            // A map is built only when the sample range differs from 0 to 255; 16-bit RGB with the
            // default maximum of 65535 therefore gets one.
            if (!(min_value == 0 && max_value == 255) && photometric == PHOTOMETRIC_RGB) {
                build_photo_map(min_value, max_value, false);
            }
            break;
        }
        default:
            TIFFError(file_name, "Unknown photometric tag %u", photometric);
            return 0;
    }
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    const int samples_out = samples_out_of_photometric();
    int result = 0;
    // Separate planes matter only with more than one sample; one sample is read as contiguous.
    if (planar == PLANARCONFIG_SEPARATE && samples > 1) {
        result = TIFFIsTiled(tiff) ? read_tiles_separate(tiff, raster, height, width, samples_out)
                                   : read_strips_separate(tiff, raster, height, width, samples_out);
    } else {
        result = TIFFIsTiled(tiff) ? read_tiles_contig(tiff, raster, height, width, samples_out)
                                   : read_strips_contig(tiff, raster, height, width, samples_out);
    }
    // Cleared so that the map does not outlive this image.
    photo_map.clear();
    return result;
}

int tiff_get_image(TIFF* tiff, uint32_t width, uint32_t height, uint8_t* raster, int, uint8_t* red, uint8_t* green,
                   uint8_t* blue) {
    const char* name = TIFFFileName(tiff);
    // file_name names the file in every warning and error of this file.
    file_name = name != nullptr ? name : "";
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) {
        TIFFError(file_name, "Sorry, can not handle %d-bit pictures", bits);
        return 0;
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (samples != 1 && samples != 3 && samples != 4) {
        TIFFError(file_name, "Sorry, can not handle %d-channel images", samples);
        return 0;
    }
    // Without the tag, the interpretation is guessed from the sample count.
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) {
        if (samples == 1) {
            photometric = PHOTOMETRIC_MINISBLACK;
        } else {
            photometric = PHOTOMETRIC_RGB;
        }
        TIFFWarning(file_name, "No \"PhotometricInterpretation\" tag, assuming %s\n",
                    samples == 1 ? "min-is-black" : "RGB");
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    // An empty image succeeds without reading anything or writing the palette arrays.
    if (width == 0 || height == 0) return 1;
    const int result = tiff_getter_setup(tiff, width, height, raster, red, green, blue);
    // The unpacking tables are cleared, so none is carried into the next image.
    bw_map.clear();
    palette_map.clear();
    return result;
}
