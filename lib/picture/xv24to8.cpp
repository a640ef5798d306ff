#include "picture/xv24to8.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int HASH_BUCKETS = 6553;

int bucket_of(int r, int g, int b) {
    return static_cast<int>(((static_cast<uint32_t>(r) * 33023u + static_cast<uint32_t>(g) * 30013u +
                              static_cast<uint32_t>(b) * 27011u) &
                             0x7FFFFFFFu) %
                            HASH_BUCKETS);
}

// The colour hash: buckets of singly linked nodes, new nodes at the front.
struct colour_hash {
    struct node {
        uint8_t red, green, blue;
        int32_t value;
        int32_t next;
    };
    std::vector<int32_t> heads = std::vector<int32_t>(HASH_BUCKETS, -1);
    std::vector<node> nodes;

    node* find(int r, int g, int b) {
        for (int32_t n = heads[bucket_of(r, g, b)]; n >= 0; n = nodes[n].next) {
            node& e = nodes[n];
            if (e.red == r && e.green == g && e.blue == b) return &e;
        }
        return nullptr;
    }
    void add(int r, int g, int b, int32_t value) {
        const int bucket = bucket_of(r, g, b);
        nodes.push_back(node{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), value,
                             heads[bucket]});
        heads[bucket] = static_cast<int32_t>(nodes.size() - 1);
    }
};

// The histogram of samples, or false when it passes the limit.
bool build_histogram(const std::vector<uint8_t>& samples, std::vector<histogram_entry>* histogram) {
    colour_hash hash;
    for (std::size_t i = 0; i + 2 < samples.size(); i += 3) {
        const int r = samples[i], g = samples[i + 1], b = samples[i + 2];
        if (auto* e = hash.find(r, g, b)) {
            ++e->value;
            continue;
        }
        if (static_cast<int>(hash.nodes.size()) >= PPM_HISTOGRAM_LIMIT) return false;
        hash.add(r, g, b, 1);
    }
    histogram->clear();
    for (int bucket = 0; bucket < HASH_BUCKETS; ++bucket) {
        for (int32_t n = hash.heads[bucket]; n >= 0; n = hash.nodes[n].next) {
            const auto& e = hash.nodes[n];
            histogram->push_back(histogram_entry{e.red, e.green, e.blue, e.value});
        }
    }
    return true;
}

struct box {
    int32_t first;
    int32_t colours;
    int64_t sum;
};

}  // namespace

std::vector<colour_map_entry> mediancut(histogram_entry* histogram, int colours, int64_t pixel_total, int maxval,
                                        int wanted) {
    std::vector<colour_map_entry> map(static_cast<std::size_t>(wanted), colour_map_entry{0, 0, 0});
    std::vector<box> boxes;
    boxes.push_back(box{0, colours, pixel_total});
    while (static_cast<int>(boxes.size()) < wanted) {
        auto it = std::find_if(boxes.begin(), boxes.end(), [](const box& b) { return b.colours >= 2; });
        if (it == boxes.end()) break;
        box& bx = *it;
        histogram_entry* first = histogram + bx.first;
        int minr = first->red, maxr = minr, ming = first->green, maxg = ming, minb = first->blue, maxb = minb;
        for (int i = 1; i < bx.colours; ++i) {
            const auto& e = first[i];
            minr = std::min<int>(minr, e.red);
            maxr = std::max<int>(maxr, e.red);
            ming = std::min<int>(ming, e.green);
            maxg = std::max<int>(maxg, e.green);
            minb = std::min<int>(minb, e.blue);
            maxb = std::max<int>(maxb, e.blue);
        }
        const int rl = 77 * (maxr - minr), gl = 150 * (maxg - ming), bl = 29 * (maxb - minb);
        if (rl >= gl && rl >= bl) {
            std::sort(first, first + bx.colours, [](const auto& a, const auto& b) { return a.red < b.red; });
        } else if (gl < bl) {
            std::sort(first, first + bx.colours, [](const auto& a, const auto& b) { return a.blue < b.blue; });
        } else {
            std::sort(first, first + bx.colours, [](const auto& a, const auto& b) { return a.green < b.green; });
        }
        int64_t lower = first[0].count;
        const int64_t half = bx.sum / 2;
        int i = 1;
        for (; i < bx.colours - 1; ++i) {
            if (lower >= half) break;
            lower += first[i].count;
        }
        const box upper{bx.first + i, bx.colours - i, bx.sum - lower};
        bx.colours = i;
        bx.sum = lower;
        boxes.push_back(upper);
        std::stable_sort(boxes.begin(), boxes.end(), [](const box& a, const box& b) { return a.sum > b.sum; });
    }
    for (std::size_t b = 0; b < boxes.size(); ++b) {
        int64_t r = 0, g = 0, bl = 0, sum = 0;
        for (int i = 0; i < boxes[b].colours; ++i) {
            const auto& e = histogram[boxes[b].first + i];
            r += int64_t{e.red} * e.count;
            g += int64_t{e.green} * e.count;
            bl += int64_t{e.blue} * e.count;
            sum += e.count;
        }
        if (sum == 0) sum = 1;
        map[b] = colour_map_entry{static_cast<uint8_t>(std::min<int64_t>(r / sum, maxval)),
                                  static_cast<uint8_t>(std::min<int64_t>(g / sum, maxval)),
                                  static_cast<uint8_t>(std::min<int64_t>(bl / sum, maxval))};
    }
    return map;
}

int ppmquant(const uint8_t* rgb, int width, int height, uint8_t* out, uint8_t* red, uint8_t* green, uint8_t* blue,
             int wanted) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<uint8_t> samples(rgb, rgb + 3 * count);
    int maxval = 255;
    std::vector<histogram_entry> histogram;
    while (!build_histogram(samples, &histogram)) {
        // Too many colours: one bit less of every sample, then again.
        const int reduced = maxval / 2;
        for (auto& s : samples) s = static_cast<uint8_t>(s * reduced / maxval);
        maxval = reduced;
    }
    const std::vector<colour_map_entry> map = mediancut(histogram.data(), static_cast<int>(histogram.size()),
                                                        static_cast<int64_t>(count), maxval, wanted);
    histogram = {};

    colour_hash nearest;
    for (std::size_t p = 0; p < count; ++p) {
        const int r = samples[3 * p], g = samples[3 * p + 1], b = samples[3 * p + 2];
        const auto* cached = nearest.find(r, g, b);
        int index = 0;
        if (cached != nullptr) {
            index = cached->value;
        } else {
            int64_t best = 2000000000;
            for (int i = 0; i < wanted; ++i) {
                const int dr = r - map[i].red, dg = g - map[i].green, db = b - map[i].blue;
                const int64_t d = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
                if (d < best) {
                    best = d;
                    index = i;
                }
            }
            nearest.add(r, g, b, index);
        }
        out[p] = static_cast<uint8_t>(index);
    }
    for (int i = 0; i < wanted && i < 256; ++i) {
        red[i] = static_cast<uint8_t>(map[i].red * 255 / maxval);
        green[i] = static_cast<uint8_t>(map[i].green * 255 / maxval);
        blue[i] = static_cast<uint8_t>(map[i].blue * 255 / maxval);
    }
    return 0;
}

int quick_check(const uint8_t* rgb, int width, int height, uint8_t* out, uint8_t* red, uint8_t* green,
                uint8_t* blue, int wanted) {
    const int limit = std::min(wanted, 256);
    std::vector<uint32_t> colours;
    colours.reserve(static_cast<std::size_t>(limit));
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // First pass finds the colours, second pass maps (insertions move indices).
    for (std::size_t p = 0; p < count; ++p) {
        const uint32_t v = uint32_t{rgb[3 * p]} << 16 | uint32_t{rgb[3 * p + 1]} << 8 | rgb[3 * p + 2];
        auto at = std::lower_bound(colours.begin(), colours.end(), v);
        if (at != colours.end() && *at == v) continue;
        if (static_cast<int>(colours.size()) >= limit) return 0;
        colours.insert(at, v);
    }
    for (std::size_t p = 0; p < count; ++p) {
        const uint32_t v = uint32_t{rgb[3 * p]} << 16 | uint32_t{rgb[3 * p + 1]} << 8 | rgb[3 * p + 2];
        out[p] = static_cast<uint8_t>(std::lower_bound(colours.begin(), colours.end(), v) - colours.begin());
    }
    for (std::size_t i = 0; i < colours.size(); ++i) {
        red[i] = static_cast<uint8_t>(colours[i] >> 16);
        green[i] = static_cast<uint8_t>(colours[i] >> 8);
        blue[i] = static_cast<uint8_t>(colours[i]);
    }
    return 1;
}

uint8_t* Conv24to8(const uint8_t* rgb, int width, int height, int wanted, palette_entry* pic_palette) {
    if (rgb == nullptr || width <= 0 || height <= 0) return nullptr;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    auto* out = static_cast<uint8_t*>(std::malloc(count));
    if (out == nullptr) {
        std::fputs(" Conv24to8() - failed to allocate 'pic8'\n", stderr);
        return nullptr;
    }
    if (wanted <= 0) wanted = 255;
    if (wanted > 256) wanted = 256;
    uint8_t red[256] = {}, green[256] = {}, blue[256] = {};
    if (quick_check(rgb, width, height, out, red, green, blue, wanted) == 0 &&
        ppmquant(rgb, width, height, out, red, green, blue, wanted) != 0) {
        std::free(out);
        return nullptr;
    }
    palette_from_rgb(pic_palette, red, green, blue);
    return out;
}

uint8_t* conv8to24(const uint8_t* pixels, int width, int height, const uint8_t* red, const uint8_t* green,
                   const uint8_t* blue) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    auto* out = static_cast<uint8_t*>(std::malloc(3 * count + 1));
    if (out == nullptr) return nullptr;
    for (std::size_t p = 0; p < count; ++p) {
        out[3 * p] = red[pixels[p]];
        out[3 * p + 1] = green[pixels[p]];
        out[3 * p + 2] = blue[pixels[p]];
    }
    return out;
}

int quick_quant(const uint8_t* rgb, int width, int height, uint8_t* out, uint8_t* red, uint8_t* green,
                uint8_t* blue) {
    for (int i = 0; i < 256; ++i) {
        red[i] = static_cast<uint8_t>(((i & 0xE0) * 255 + 112) / 224);
        green[i] = static_cast<uint8_t>((((i >> 2) & 7) * 8160 + 112) / 224);
        blue[i] = static_cast<uint8_t>((i & 3) * 85);
    }
    const std::size_t row_values = 3 * static_cast<std::size_t>(width);
    std::vector<int32_t> this_row(row_values), next_row(row_values);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = rgb + static_cast<std::size_t>(y) * row_values;
        std::fill(next_row.begin(), next_row.end(), 0);
        for (int x = 0; x < width; ++x) {
            int v[3];
            for (int k = 0; k < 3; ++k) v[k] = std::clamp(in[3 * x + k] + this_row[3 * x + k], 0, 255);
            const int index = (v[0] & 0xE0) | ((v[1] & 0xE0) >> 3) | (v[2] >> 6);
            out[static_cast<std::size_t>(y) * width + x] = static_cast<uint8_t>(index);
            const int err[3] = {v[0] - red[index], v[1] - green[index], v[2] - blue[index]};
            for (int k = 0; k < 3; ++k) {
                if (x + 1 < width) this_row[3 * (x + 1) + k] += err[k] * 7 / 16;
                if (y + 1 < height) {
                    next_row[3 * x + k] += err[k] * 5 / 16;
                    if (x > 0) next_row[3 * (x - 1) + k] += err[k] * 3 / 16;
                    if (x + 1 < width) next_row[3 * (x + 1) + k] += err[k] / 16;
                }
            }
        }
        std::swap(this_row, next_row);
    }
    return 0;
}
