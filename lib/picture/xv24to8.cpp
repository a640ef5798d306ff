/*
 * Turns a 24-bit red-green-blue picture into one byte per pixel plus a palette, and back again.
 * Conv24to8 first tries an exact palette (quick_check). When the picture has more colours than
 * wanted, it falls back to median cut (ppmquant with mediancut), which counts colours in a chained
 * hash and halves sample precision until the count fits. slow_quant is a separate path: it counts
 * pixels in 32x64x32 colour cells, cuts boxes of cells, and dithers with Floyd-Steinberg using a
 * lazily filled inverse map. quick_quant uses a fixed 3-3-2 palette with dithering, and conv8to24
 * expands indices back through a palette.
 */
#include "picture/xv24to8.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/memory.h"

namespace {

// The products in bucket_of wrap in 32 bits; masking the top bit before the modulo keeps the
// bucket within 0..HASH_BUCKETS-1.
constexpr int HASH_BUCKETS = 6553;

int bucket_of(int r, int g, int b) {
    return static_cast<int>(((static_cast<uint32_t>(r) * 33023u + static_cast<uint32_t>(g) * 30013u +
                              static_cast<uint32_t>(b) * 27011u) &
                             0x7FFFFFFFu) %
                            HASH_BUCKETS);
}

// The colour hash: buckets of singly linked nodes, new nodes at the front.
struct colour_hash {
    // node.value is a pixel count in build_histogram and a palette index in ppmquant's
    // nearest-colour cache. next is the index of the following node in the same bucket, and -1
    // ends the chain.
    struct node {
        uint8_t red, green, blue;
        int32_t value;
        int32_t next;
    };
    // heads holds one entry per bucket: the index in nodes of the newest node, or -1 when the
    // bucket is empty.
    std::vector<int32_t> heads = std::vector<int32_t>(HASH_BUCKETS, -1);
    std::vector<node> nodes;

    // The returned pointer points into nodes, so any later add may move the vector and leave it
    // dangling; use it before adding.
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
    // Only whole triples are read; a trailing partial triple is ignored.
    for (std::size_t i = 0; i + 2 < samples.size(); i += 3) {
        const int r = samples[i], g = samples[i + 1], b = samples[i + 2];
        if (auto* e = hash.find(r, g, b)) {
            ++e->value;
            continue;
        }
        // A new colour is refused once PPM_HISTOGRAM_LIMIT distinct colours exist; existing
        // colours are still counted.
        if (static_cast<int>(hash.nodes.size()) >= PPM_HISTOGRAM_LIMIT) return false;
        hash.add(r, g, b, 1);
    }
    histogram->clear();
    // The entries come out in bucket order, newest first within a bucket, so their order carries
    // no meaning; mediancut sorts them as it goes.
    for (int bucket = 0; bucket < HASH_BUCKETS; ++bucket) {
        for (int32_t n = hash.heads[bucket]; n >= 0; n = hash.nodes[n].next) {
            const auto& e = hash.nodes[n];
            histogram->push_back(histogram_entry{e.red, e.green, e.blue, e.value});
        }
    }
    return true;
}

// A range of histogram entries [first, first + colours) and the pixel total of those entries.
struct box {
    int32_t first;
    int32_t colours;
    int64_t sum;
};

}  // namespace

// Splits the histogram in place into at most wanted boxes of contiguous entries, then returns one
// palette entry per box. Entries past the box count stay {0,0,0}. Boxes are kept sorted by pixel
// sum, largest first, so find_if picks the most populous box that has at least two colours; the
// loop stops early when no such box is left.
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
        // Each channel's range is weighted by 77, 150 and 29 to choose the axis to sort on. Red
        // wins ties with both, and blue must strictly beat green. Example: ranges 10, 5, 30 give
        // 770, 750, 870, so the box is sorted by blue.
        const int rl = 77 * (maxr - minr), gl = 150 * (maxg - ming), bl = 29 * (maxb - minb);
        if (rl >= gl && rl >= bl) {
            std::sort(first, first + bx.colours, [](const auto& a, const auto& b) { return a.red < b.red; });
        } else if (gl < bl) {
            std::sort(first, first + bx.colours, [](const auto& a, const auto& b) { return a.blue < b.blue; });
        } else {
            std::sort(first, first + bx.colours, [](const auto& a, const auto& b) { return a.green < b.green; });
        }
        // The lower half gets entries until its count reaches half the box sum. i stays in
        // 1..colours-1, so both halves keep at least one colour. Example: counts 5, 1, 1 (sum 7,
        // half 3) stop at i = 1, giving a lower box {5} and an upper box {1, 1}.
        int64_t lower = first[0].count;
        const int64_t half = bx.sum / 2;
        int i = 1;
        for (; i < bx.colours - 1; ++i) {
            if (lower >= half) break;
            lower += first[i].count;
        }
        // bx is read before it is shrunk, and push_back comes after, because push_back can move
        // boxes and invalidate bx.
        const box upper{bx.first + i, bx.colours - i, bx.sum - lower};
        bx.colours = i;
        bx.sum = lower;
        boxes.push_back(upper);
        // A stable sort keeps boxes with equal sums in their current order, so the split order
        // stays deterministic.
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
        // Guards the division for a box whose entries all have zero count. Each mean is capped at
        // maxval.
        if (sum == 0) sum = 1;
        map[b] = colour_map_entry{static_cast<uint8_t>(std::min<int64_t>(r / sum, maxval)),
                                  static_cast<uint8_t>(std::min<int64_t>(g / sum, maxval)),
                                  static_cast<uint8_t>(std::min<int64_t>(bl / sum, maxval))};
    }
    return map;
}

// Median-cut quantisation. If the distinct colours pass PPM_HISTOGRAM_LIMIT, every sample is
// rescaled to a smaller maxval and the histogram is rebuilt. Each pixel then maps to the nearest
// palette entry by squared distance, and the results are cached per colour. Always returns 0.
int ppmquant(const uint8_t* rgb, int width, int height, uint8_t* out, uint8_t* red, uint8_t* green, uint8_t* blue,
             int wanted) {
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<uint8_t> samples(rgb, rgb + 3 * count);
    int maxval = 255;
    std::vector<histogram_entry> histogram;
    while (!build_histogram(samples, &histogram)) {
        // Too many colours: one bit less of every sample, then again.
        const int reduced = maxval / 2;
        // Rescales from 0..maxval to 0..reduced. Example: with maxval 255 and reduced 127, 200
        // becomes 200*127/255 = 99 and 255 becomes 127.
        for (auto& s : samples) s = static_cast<uint8_t>(s * reduced / maxval);
        maxval = reduced;
    }
    const std::vector<colour_map_entry> map = mediancut(histogram.data(), static_cast<int>(histogram.size()),
                                                        static_cast<int64_t>(count), maxval, wanted);
    histogram = {};

    // Caches each colour's chosen index so that repeated colours skip the linear search over the
    // palette.
    colour_hash nearest;
    for (std::size_t p = 0; p < count; ++p) {
        const int r = samples[3 * p], g = samples[3 * p + 1], b = samples[3 * p + 2];
        const auto* cached = nearest.find(r, g, b);
        int index = 0;
        if (cached != nullptr) {
            index = cached->value;
        } else {
            // The largest possible squared distance is 3*255*255 = 195075, so the first palette
            // entry always replaces this starting value.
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
    // Scales the palette back to 0..255. Example: with maxval 127, a sample of 127 gives 255 and
    // 63 gives 126.
    for (int i = 0; i < wanted && i < 256; ++i) {
        red[i] = static_cast<uint8_t>(map[i].red * 255 / maxval);
        green[i] = static_cast<uint8_t>(map[i].green * 255 / maxval);
        blue[i] = static_cast<uint8_t>(map[i].blue * 255 / maxval);
    }
    return 0;
}

// Exact path. It returns 1 and fills out and the palette when the picture has at most min(wanted,
// 256) colours. It returns 0 without writing out as soon as one more colour appears.
int quick_check(const uint8_t* rgb, int width, int height, uint8_t* out, uint8_t* red, uint8_t* green,
                uint8_t* blue, int wanted) {
    const int limit = std::min(wanted, 256);
    std::vector<uint32_t> colours;
    colours.reserve(static_cast<std::size_t>(limit));
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // First pass finds the colours, second pass maps (insertions move indices).
    for (std::size_t p = 0; p < count; ++p) {
        const uint32_t v = uint32_t{rgb[3 * p]} << 16 | uint32_t{rgb[3 * p + 1]} << 8 | rgb[3 * p + 2];
        // colours stays sorted by the packed value, red most significant, so a binary search finds
        // or places each colour.
        auto at = std::lower_bound(colours.begin(), colours.end(), v);
        if (at != colours.end() && *at == v) continue;
        if (static_cast<int>(colours.size()) >= limit) return 0;
        colours.insert(at, v);
    }
    for (std::size_t p = 0; p < count; ++p) {
        const uint32_t v = uint32_t{rgb[3 * p]} << 16 | uint32_t{rgb[3 * p + 1]} << 8 | rgb[3 * p + 2];
        // Each pixel's index is its colour's rank in the sorted list. Example: if only 0x000000
        // and 0xFF0000 occur, they get indices 0 and 1.
        out[p] = static_cast<uint8_t>(std::lower_bound(colours.begin(), colours.end(), v) - colours.begin());
    }
    for (std::size_t i = 0; i < colours.size(); ++i) {
        red[i] = static_cast<uint8_t>(colours[i] >> 16);
        green[i] = static_cast<uint8_t>(colours[i] >> 8);
        blue[i] = static_cast<uint8_t>(colours[i]);
    }
    return 1;
}

// Returns a malloc'd width x height index buffer (the caller frees it), or null for bad input or
// failed allocation. The palette arrays start zeroed, so entries beyond the colours used are
// black.
uint8_t* Conv24to8(const uint8_t* rgb, int width, int height, int wanted, palette_entry* pic_palette) {
    if (rgb == nullptr || width <= 0 || height <= 0) return nullptr;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    auto* out = static_cast<uint8_t*>(std::malloc(count));
    if (out == nullptr) {
        std::fputs(" Conv24to8() - failed to allocate 'pic8'\n", stderr);
        return nullptr;
    }
    // A wanted of zero or below means 255 colours; anything above 256 is capped at 256.
    if (wanted <= 0) wanted = 255;
    if (wanted > 256) wanted = 256;
    uint8_t red[256] = {}, green[256] = {}, blue[256] = {};
    // ppmquant runs only when quick_check finds too many colours.
    if (quick_check(rgb, width, height, out, red, green, blue, wanted) == 0 &&
        ppmquant(rgb, width, height, out, red, green, blue, wanted) != 0) {
        std::free(out);
        return nullptr;
    }
    palette_from_rgb(pic_palette, red, green, blue);
    return out;
}

// Expands palette indices to red-green-blue triples in a new malloc'd buffer of 3 * width * height
// + 1 bytes, or returns null. No argument is checked, and the three tables are indexed by every
// pixel value.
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

// Fixed palette: index bits 7-5 hold red, 4-2 green and 1-0 blue. Each level is spread over
// 0..255; the 3-bit levels give 0, 36, ..., 255 and the 2-bit levels give 0, 85, 170, 255. Errors
// are diffused with Floyd-Steinberg weights in truncating integer division. Always returns 0.
int quick_quant(const uint8_t* rgb, int width, int height, uint8_t* out, uint8_t* red, uint8_t* green,
                uint8_t* blue) {
    for (int i = 0; i < 256; ++i) {
        red[i] = static_cast<uint8_t>(((i & 0xE0) * 255 + 112) / 224);
        green[i] = static_cast<uint8_t>((((i >> 2) & 7) * 8160 + 112) / 224);
        blue[i] = static_cast<uint8_t>((i & 3) * 85);
    }
    // this_row collects the errors aimed at the current row, including the 7/16 pushed right along
    // it; next_row collects those for the row below. Both are swapped after each row.
    const std::size_t row_values = 3 * static_cast<std::size_t>(width);
    std::vector<int32_t> this_row(row_values), next_row(row_values);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = rgb + static_cast<std::size_t>(y) * row_values;
        std::fill(next_row.begin(), next_row.end(), 0);
        for (int x = 0; x < width; ++x) {
            int v[3];
            // The diffused error is added and the sum clamped to 0..255 before the top bits are
            // taken. The error passed on is measured from this clamped value.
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

namespace {

// slow_quant's colour cells: red and blue keep their top 5 bits, green 6.
constexpr int CELL_BITS[3] = {5, 6, 5};
// Cells are indexed red-major, then green, then blue, which gives 32*64*32 = 65536 cells.
constexpr int CELL_COUNT[3] = {1 << 5, 1 << 6, 1 << 5};
constexpr int CELL_STEP[3] = {8, 4, 8};  // samples per cell
// Length of one cell along each axis when choosing where to cut: the cell's
// sample width times the eye's weight of red, green and blue (2, 3, 1).
constexpr int AXIS_WEIGHT[3] = {16, 12, 8};
// Weights for squared distances in sample units when finding a cell's nearest palette colour.
constexpr int DISTANCE_WEIGHT[3] = {2, 3, 1};
// The inverse colour map is filled a block of cells at a time.
constexpr int BLOCK_CELLS[3] = {4, 8, 4};

// Zeroed storage of at least one element, so a zero count still yields a non-null allocation.
template <typename T>
c_buffer<T> zeroed_buffer(std::size_t count) {
    return c_buffer<T>(static_cast<T*>(std::calloc(count > 0 ? count : 1, sizeof(T))));
}

inline std::size_t cell_index(int r, int g, int b) {
    return (static_cast<std::size_t>(r) * CELL_COUNT[1] + static_cast<std::size_t>(g)) * CELL_COUNT[2] +
           static_cast<std::size_t>(b);
}

inline int cell_centre(int axis, int cell) { return cell * CELL_STEP[axis] + CELL_STEP[axis] / 2; }

// lo and hi are inclusive cell bounds on each axis. A volume of 0 means the box is a single cell.
struct cell_box {
    int lo[3];
    int hi[3];
    int64_t volume;     // sum of the squared weighted axis lengths
    int64_t non_empty;  // cells holding at least one pixel
};

// Shrinks the box to the cells that hold pixels and recomputes its volume
// and population.  A box always holds at least one non-empty cell.
void shrink_box(const uint16_t* histogram, cell_box* box) {
    int lo[3] = {CELL_COUNT[0], CELL_COUNT[1], CELL_COUNT[2]}, hi[3] = {-1, -1, -1};
    int64_t non_empty = 0;
    for (int r = box->lo[0]; r <= box->hi[0]; ++r) {
        for (int g = box->lo[1]; g <= box->hi[1]; ++g) {
            for (int b = box->lo[2]; b <= box->hi[2]; ++b) {
                if (histogram[cell_index(r, g, b)] == 0) continue;
                ++non_empty;
                const int c[3] = {r, g, b};
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], c[k]);
                    hi[k] = std::max(hi[k], c[k]);
                }
            }
        }
    }
    box->non_empty = non_empty;
    box->volume = 0;
    // An empty box keeps its old bounds and gets volume 0.
    if (non_empty == 0) return;
    for (int k = 0; k < 3; ++k) {
        box->lo[k] = lo[k];
        box->hi[k] = hi[k];
        const int64_t length = int64_t{hi[k] - lo[k]} * AXIS_WEIGHT[k];
        box->volume += length * length;
    }
}

// The box to cut next, or -1 when no box spans more than one cell.  While
// the palette is at most half full the most populated box is cut, so that
// the colours spread over the picture's clusters; afterwards the largest.
int box_to_cut(const cell_box* boxes, int count, bool by_population) {
    // Single-cell boxes (volume 0) are never picked. On equal measures the lower index wins.
    int pick = -1;
    int64_t best = 0;
    for (int i = 0; i < count; ++i) {
        if (boxes[i].volume == 0) continue;
        const int64_t measure = by_population ? boxes[i].non_empty : boxes[i].volume;
        if (pick < 0 || measure > best) {
            pick = i;
            best = measure;
        }
    }
    return pick;
}

// Splits the box at the middle cell of its longest weighted axis: box keeps lo..middle and other
// gets middle+1..hi. Because the box was shrunk first, cells at both ends of that axis hold
// pixels, so both halves stay non-empty. Example: lengths 160, 144, 160 pick red.
void cut_box(const uint16_t* histogram, cell_box* box, cell_box* other) {
    int64_t length[3];
    for (int k = 0; k < 3; ++k) length[k] = int64_t{box->hi[k] - box->lo[k]} * AXIS_WEIGHT[k];
    // Green wins a tie with red; blue must be strictly the longest.
    int axis = 1;
    if (length[0] > length[axis]) axis = 0;
    if (length[2] > length[axis]) axis = 2;
    const int middle = (box->lo[axis] + box->hi[axis]) / 2;
    *other = *box;
    box->hi[axis] = middle;
    other->lo[axis] = middle + 1;
    shrink_box(histogram, box);
    shrink_box(histogram, other);
}

// The count-weighted mean of the centres of the box's cells, rounded.
colour_map_entry box_colour(const uint16_t* histogram, const cell_box& box) {
    // Each cell counts at its centre sample, weighted by its pixel count. Example: red cell 3
    // counts as 3*8+4 = 28.
    int64_t total = 0, sum[3] = {0, 0, 0};
    for (int r = box.lo[0]; r <= box.hi[0]; ++r) {
        for (int g = box.lo[1]; g <= box.hi[1]; ++g) {
            for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
                const int64_t count = histogram[cell_index(r, g, b)];
                if (count == 0) continue;
                total += count;
                const int c[3] = {r, g, b};
                for (int k = 0; k < 3; ++k) sum[k] += count * cell_centre(k, c[k]);
            }
        }
    }
    if (total == 0) return colour_map_entry{0, 0, 0};
    uint8_t mean[3];
    for (int k = 0; k < 3; ++k) mean[k] = static_cast<uint8_t>(std::min<int64_t>((sum[k] + total / 2) / total, 255));
    return colour_map_entry{mean[0], mean[1], mean[2]};
}

// Squares the difference after weighting it by the axis's DISTANCE_WEIGHT.
inline int64_t weighted_square(int axis, int difference) {
    const int64_t d = int64_t{difference} * DISTANCE_WEIGHT[axis];
    return d * d;
}

// Fills the inverse colour map for the block of cells holding the cell
// (r, g, b): each cell gets 1 + the index of the colour nearest to its
// centre (the first of equals).  Only colours whose nearest approach to the
// block is within the smallest farthest reach of any colour can win, so
// the rest are left out of the per-cell search.
void fill_block(uint16_t* inverse, const colour_map_entry* colours, int colour_count, int r, int g, int b,
                int64_t* nearest, int* candidates) {
    // Aligns the cell down to its block. Example: r = 13 gives 12 (a red block is 4 cells wide)
    // and g = 13 gives 8 (a green block is 8 cells wide).
    const int origin[3] = {r & ~(BLOCK_CELLS[0] - 1), g & ~(BLOCK_CELLS[1] - 1), b & ~(BLOCK_CELLS[2] - 1)};
    int lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = cell_centre(k, origin[k]);
        hi[k] = cell_centre(k, origin[k] + BLOCK_CELLS[k] - 1);
    }
    // near is a colour's smallest weighted squared distance to the block's range of cell centres,
    // and far is its largest. The colour with the least far is within that distance of every cell,
    // so any colour whose near exceeds it cannot win. That colour's own near is no more than its
    // far, so candidates is never empty.
    int64_t closest_farthest = INT64_MAX;
    for (int i = 0; i < colour_count; ++i) {
        const int c[3] = {colours[i].red, colours[i].green, colours[i].blue};
        int64_t near = 0, far = 0;
        for (int k = 0; k < 3; ++k) {
            if (c[k] < lo[k]) {
                near += weighted_square(k, c[k] - lo[k]);
                far += weighted_square(k, c[k] - hi[k]);
            } else if (c[k] > hi[k]) {
                near += weighted_square(k, c[k] - hi[k]);
                far += weighted_square(k, c[k] - lo[k]);
            } else {
                far += std::max(weighted_square(k, c[k] - lo[k]), weighted_square(k, c[k] - hi[k]));
            }
        }
        nearest[i] = near;
        closest_farthest = std::min(closest_farthest, far);
    }
    int count = 0;
    for (int i = 0; i < colour_count; ++i) {
        if (nearest[i] <= closest_farthest) candidates[count++] = i;
    }
    for (int cr = origin[0]; cr < origin[0] + BLOCK_CELLS[0]; ++cr) {
        for (int cg = origin[1]; cg < origin[1] + BLOCK_CELLS[1]; ++cg) {
            for (int cb = origin[2]; cb < origin[2] + BLOCK_CELLS[2]; ++cb) {
                const int centre[3] = {cell_centre(0, cr), cell_centre(1, cg), cell_centre(2, cb)};
                int best = candidates[0];
                int64_t best_distance = INT64_MAX;
                for (int n = 0; n < count; ++n) {
                    const colour_map_entry& e = colours[candidates[n]];
                    const int64_t d = weighted_square(0, centre[0] - e.red) + weighted_square(1, centre[1] - e.green) +
                                      weighted_square(2, centre[2] - e.blue);
                    if (d < best_distance) {
                        best_distance = d;
                        best = candidates[n];
                    }
                }
                // Stored as index + 1 so that 0 can mean not filled.
                inverse[cell_index(cr, cg, cb)] = static_cast<uint16_t>(best + 1);
            }
        }
    }
}

// The diffused error a pixel receives, limited so that a large error does
// not smear across the picture: kept below 16, then growing by one for
// every two up to 32 at 48, and 32 beyond.
struct error_limit_table {
    // Entries cover errors -255..255 at offset 255, and the call clamps its argument into that
    // range. Example: 20 gives 18, 47 gives 31, and 48 or more gives 32.
    int value[511];
    constexpr error_limit_table() : value() {
        for (int e = 0; e <= 255; ++e) {
            const int limited = e < 16 ? e : e < 48 ? 16 + (e - 16) / 2 : 32;
            value[255 + e] = limited;
            value[255 - e] = -limited;
        }
    }
    int operator()(int e) const { return value[255 + std::clamp(e, -255, 255)]; }
};
constexpr error_limit_table limit_error;

}  // namespace

// Returns 1 for a null pointer, an empty picture or a failed allocation, and 0 on success. red,
// green and blue must hold wanted entries; entries past the number of boxes are set to black.
int slow_quant(const uint8_t* rgb, int width, int height, uint8_t* out, uint8_t* red, uint8_t* green,
               uint8_t* blue, int wanted) {
    if (rgb == nullptr || out == nullptr || width <= 0 || height <= 0) return 1;
    if (wanted <= 0) wanted = 255;
    wanted = std::min(wanted, 256);
    // This is the index of the last cell plus one, so the histogram holds 65536 counters.
    const std::size_t cells = cell_index(CELL_COUNT[0] - 1, CELL_COUNT[1] - 1, CELL_COUNT[2] - 1) + 1;
    auto histogram = zeroed_buffer<uint16_t>(cells);
    auto boxes = zeroed_buffer<cell_box>(static_cast<std::size_t>(wanted));
    auto colours = zeroed_buffer<colour_map_entry>(static_cast<std::size_t>(wanted));
    auto nearest = zeroed_buffer<int64_t>(static_cast<std::size_t>(wanted));
    auto candidates = zeroed_buffer<int>(static_cast<std::size_t>(wanted));
    // Diffused errors of this row and the next, in sixteenths, with a
    // spare column at each end to take what falls off the picture.
    const std::size_t error_values = 3 * (static_cast<std::size_t>(width) + 2);
    auto this_row = zeroed_buffer<int32_t>(error_values);
    auto next_row = zeroed_buffer<int32_t>(error_values);
    if (!histogram || !boxes || !colours || !nearest || !candidates || !this_row || !next_row) return 1;

    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t p = 0; p < count; ++p) {
        const uint8_t* px = rgb + 3 * p;
        uint16_t& cell = histogram[cell_index(px[0] >> 3, px[1] >> 2, px[2] >> 3)];
        // Counts saturate at UINT16_MAX instead of wrapping back to zero.
        if (cell < UINT16_MAX) ++cell;
    }

    int box_count = 1;
    boxes[0] = cell_box{{0, 0, 0}, {CELL_COUNT[0] - 1, CELL_COUNT[1] - 1, CELL_COUNT[2] - 1}, 0, 0};
    shrink_box(histogram.get(), &boxes[0]);
    while (box_count < wanted) {
        // Cuts by population while the boxes fill at most half of wanted, and by volume after
        // that. The loop stops when every box is a single cell.
        const int pick = box_to_cut(boxes.get(), box_count, box_count * 2 <= wanted);
        if (pick < 0) break;
        cut_box(histogram.get(), &boxes[pick], &boxes[box_count]);
        ++box_count;
    }
    for (int i = 0; i < box_count; ++i) colours[i] = box_colour(histogram.get(), boxes[i]);
    for (int i = 0; i < wanted; ++i) {
        red[i] = i < box_count ? colours[i].red : 0;
        green[i] = i < box_count ? colours[i].green : 0;
        blue[i] = i < box_count ? colours[i].blue : 0;
    }

    // The histogram becomes the inverse colour map: 0 = not filled yet.
    uint16_t* inverse = histogram.get();
    // Reusing the histogram buffer is only possible because box_colour has already read every
    // count it needs.
    std::fill(inverse, inverse + cells, uint16_t{0});
    for (int y = 0; y < height; ++y) {
        // Serpentine: even rows left to right, odd rows right to left, so
        // the error never piles up along one edge.
        const int step = y % 2 == 0 ? 1 : -1;
        std::fill(next_row.get(), next_row.get() + error_values, 0);
        int32_t ahead[3] = {0, 0, 0};  // the 7/16 carried to the next pixel of the row
        for (int n = 0; n < width; ++n) {
            const int x = step > 0 ? n : width - 1 - n;
            const std::size_t p = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x;
            // Error columns are shifted by one, so x-1 and x+1 always land inside the buffer,
            // using the spare columns at each end.
            const std::size_t at = 3 * (static_cast<std::size_t>(x) + 1);
            int value[3];
            for (int k = 0; k < 3; ++k) {
                const int32_t sixteenths = this_row[at + k] + ahead[k];
                // Rounds the sixteenths to whole samples and limits the result. Example: 40
                // sixteenths give (40+8)>>4 = 3.
                value[k] = std::clamp(rgb[3 * p + k] + limit_error((sixteenths + 8) >> 4), 0, 255);
            }
            const int r = value[0] >> (8 - CELL_BITS[0]), g = value[1] >> (8 - CELL_BITS[1]),
                      b = value[2] >> (8 - CELL_BITS[2]);
            // Blocks are filled only when a pixel first lands in them, and the whole block is
            // filled at once.
            if (inverse[cell_index(r, g, b)] == 0) {
                fill_block(inverse, colours.get(), box_count, r, g, b, nearest.get(), candidates.get());
            }
            const int index = inverse[cell_index(r, g, b)] - 1;
            out[p] = static_cast<uint8_t>(index);
            const int chosen[3] = {colours[index].red, colours[index].green, colours[index].blue};
            // behind and beyond follow the traversal direction, so the 3/16 and 1/16 shares go
            // below-behind and below-ahead of the pixel on rows in either direction.
            const std::size_t behind = step > 0 ? at - 3 : at + 3;
            const std::size_t beyond = step > 0 ? at + 3 : at - 3;
            for (int k = 0; k < 3; ++k) {
                const int32_t error = value[k] - chosen[k];
                // The 7/16 goes to the next pixel in traversal order and is reset each row, so the
                // last pixel's share is dropped.
                ahead[k] = 7 * error;
                next_row[behind + k] += 3 * error;
                next_row[at + k] += 5 * error;
                next_row[beyond + k] += error;
            }
        }
        std::swap(this_row, next_row);
    }
    return 0;
}
