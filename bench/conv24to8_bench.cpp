// Makes a WIDTH x HEIGHT photo-like RGB picture (smooth gradients, a few
// shapes and sensor-like noise), writes it as a raw PPM for other tools
// and times Conv24to8 reducing it to 256 colours.  Prints the seconds.
//
// Usage: conv24to8_bench WIDTH HEIGHT PPM_OUT
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "picture/xv24to8.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: conv24to8_bench WIDTH HEIGHT PPM_OUT\n");
        return 1;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    uint32_t state = 4242;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 29) - 4;
            const double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
            const bool disc = (fx - 0.6) * (fx - 0.6) + (fy - 0.4) * (fy - 0.4) < 0.04;
            int r = static_cast<int>(255 * fy * (disc ? 0.3 : 1.0)) + noise;
            int g = static_cast<int>(128 + 100 * std::sin(6 * fx + 3 * fy)) + noise;
            int b = static_cast<int>(255 * (1 - fx) * (disc ? 1.0 : 0.7)) + noise;
            uint8_t* p = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
            p[0] = static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
            p[1] = static_cast<uint8_t>(g < 0 ? 0 : g > 255 ? 255 : g);
            p[2] = static_cast<uint8_t>(b < 0 ? 0 : b > 255 ? 255 : b);
        }
    }
    FILE* ppm = std::fopen(argv[3], "wb");
    if (ppm == nullptr) return 1;
    std::fprintf(ppm, "P6\n%d %d\n255\n", width, height);
    std::fwrite(rgb.data(), 1, rgb.size(), ppm);
    if (std::fclose(ppm) != 0) return 1;

    palette_entry palette[256];
    const auto start = std::chrono::steady_clock::now();
    uint8_t* pixels = Conv24to8(rgb.data(), width, height, 256, palette);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (pixels == nullptr) return 1;
    std::free(pixels);
    std::printf("%.3f\n", took.count());
    return 0;
}
