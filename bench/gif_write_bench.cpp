// Makes a size x size picture of noise-like pixels over 256 colours, writes
// it as a raw PPM (for other encoders) and times WriteGIF writing it to a
// file.  Prints the seconds of the write.
//
// Usage: gif_write_bench SIZE PPM_OUT GIF_OUT
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "picture/xvgifwr.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: gif_write_bench SIZE PPM_OUT GIF_OUT\n");
        return 1;
    }
    const int size = std::atoi(argv[1]);
    std::vector<palette_entry> palette(256);
    for (int i = 0; i < 256; ++i) {
        palette[i] = palette_entry{static_cast<uint8_t>(i), static_cast<uint8_t>((i * 37) % 256),
                                   static_cast<uint8_t>(255 - i), 0};
    }
    // Noise with some structure: a smooth field plus a few bits of
    // pseudo-random jitter, as a satellite picture's noise-like texture.
    std::vector<uint8_t> pixels(static_cast<std::size_t>(size) * size);
    uint32_t state = 12345;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            state = state * 1664525u + 1013904223u;
            pixels[static_cast<std::size_t>(y) * size + x] = static_cast<uint8_t>(((x + y) / 16 + (state >> 28)) & 0xFF);
        }
    }
    FILE* ppm = std::fopen(argv[2], "wb");
    if (ppm == nullptr) return 1;
    std::fprintf(ppm, "P6\n%d %d\n255\n", size, size);
    std::vector<uint8_t> row(static_cast<std::size_t>(size) * 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const palette_entry& e = palette[pixels[static_cast<std::size_t>(y) * size + x]];
            row[3 * x] = e.red;
            row[3 * x + 1] = e.green;
            row[3 * x + 2] = e.blue;
        }
        std::fwrite(row.data(), 1, row.size(), ppm);
    }
    if (std::fclose(ppm) != 0) return 1;

    const auto start = std::chrono::steady_clock::now();
    FILE* gif = std::fopen(argv[3], "wb");
    if (gif == nullptr) return 1;
    const int written = WriteGIF(gif, pixels.data(), size, size, palette.data(), 256, 0, nullptr);
    if (std::fclose(gif) != 0 || written != 1) return 1;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", took.count());
    return 0;
}
