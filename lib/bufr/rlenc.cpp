// Run-length coded image rows.
#include "bufr/rlenc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int MAX_COUNT = 255;

// A whole number in [low, high], or -1.
int64_t whole_in(varfl v, int64_t low, int64_t high) {
    if (!(v >= static_cast<double>(low) && v <= static_cast<double>(high))) return -1;
    const double t = std::trunc(v);
    if (t != v) return -1;
    return static_cast<int64_t>(t);
}

}  // namespace

// Splitting stretches of more than 255 adds two numbers per split; a row of
// at most 1000 plain numbers needs at most a few.
static_assert(RLENC_CODE_ROOM >= RLENC_MAX_NUMBERS + 2 * (RLENC_MAX_PIXELS / (MAX_COUNT + 1) + 1));

int rlenc_code_line(int32_t row, const uint8_t* pixels, int32_t count, varfl code[RLENC_CODE_ROOM],
                    int32_t* code_count) {
    if (count < 0 || count > RLENC_MAX_PIXELS) return 0;
    uint16_t run_length[RLENC_MAX_PIXELS];
    uint8_t run_value[RLENC_MAX_PIXELS];
    int runs = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (runs > 0 && pixels[i] == run_value[runs - 1] && run_length[runs - 1] < MAX_COUNT) {
            ++run_length[runs - 1];
        } else {
            run_value[runs] = pixels[i];
            run_length[runs] = 1;
            ++runs;
        }
    }

    // The plain code: row number, parcel count, two counts per parcel, two
    // numbers per run and one per single pixel.
    int parcels = 1;
    int long_runs = 0;
    for (int k = 0; k < runs; ++k) {
        if (run_length[k] >= 2) {
            ++long_runs;
            if (k > 0 && run_length[k - 1] == 1) ++parcels;
        }
    }
    const int plain = 2 + 2 * parcels + 2 * long_runs + (runs - long_runs);
    if (plain > RLENC_MAX_NUMBERS) return 0;

    int n = 0;
    code[n++] = row;
    const int parcel_slot = n++;
    int parcel_count = 1;
    int run_slot = n++;
    int run_count = 0;
    int single_slot = -1;
    int single_count = 0;
    bool in_singles = false;
    code[run_slot] = 0;
    for (int k = 0; k < runs; ++k) {
        if (run_length[k] >= 2) {
            if (in_singles || run_count == MAX_COUNT) {
                if (!in_singles) code[n++] = 0;  // the full parcel has no single pixels
                run_slot = n++;
                run_count = 0;
                ++parcel_count;
                in_singles = false;
            }
            code[run_slot] = ++run_count;
            code[n++] = run_length[k];
            code[n++] = run_value[k];
        } else {
            if (!in_singles) {
                single_slot = n++;
                single_count = 0;
                in_singles = true;
            } else if (single_count == MAX_COUNT) {
                code[n++] = 0;  // a new parcel without runs
                single_slot = n++;
                single_count = 0;
                ++parcel_count;
            }
            code[single_slot] = ++single_count;
            code[n++] = run_value[k];
        }
    }
    if (!in_singles) code[n++] = 0;
    code[parcel_slot] = parcel_count;
    *code_count = n;
    return 1;
}

int rlenc_compress_line(int32_t row, const uint8_t* pixels, int32_t count, varfl** values, int32_t* value_count) {
    varfl code[RLENC_CODE_ROOM];
    int32_t n = 0;
    if (rlenc_code_line(row, pixels, count, code, &n) == 0) return 0;
    for (int32_t i = 0; i < n; ++i) {
        if (VAL_TO_ARRAY(values, code[i], value_count) == 0) return 0;
    }
    return 1;
}

int rlenc_expand_to_file(const char* path, const varfl* values, int32_t available, int32_t* used) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return 0;

    std::vector<uint8_t> out;
    out.reserve(1 << 16);
    int32_t at = 0;
    int64_t written = 0;
    bool ok = true;
    auto next = [&](varfl* v) {
        if (at >= available) return false;
        *v = values[at++];
        return true;
    };
    auto flush = [&]() {
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t w = ::write(fd, out.data() + done, out.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += static_cast<std::size_t>(w);
        }
        out.clear();
        return true;
    };

    varfl v = 0;
    int64_t rows = -1;
    if (!next(&v) || (rows = whole_in(v, 0, INT32_MAX)) < 0) ok = false;
    for (int64_t r = 0; ok && r < rows; ++r) {
        int64_t row_pixels = 0;
        int64_t parcels = -1;
        // The row number is not checked.
        if (!next(&v) || !next(&v) || (parcels = whole_in(v, 0, INT32_MAX)) < 0) {
            ok = false;
            break;
        }
        for (int64_t p = 0; ok && p < parcels; ++p) {
            int64_t run_count = -1;
            if (!next(&v) || (run_count = whole_in(v, 0, INT32_MAX)) < 0) {
                ok = false;
                break;
            }
            for (int64_t k = 0; ok && k < run_count; ++k) {
                varfl length_value = 0;
                varfl pixel_value = 0;
                int64_t length = -1;
                if (!next(&length_value) || !next(&pixel_value) ||
                    (length = whole_in(length_value, 1, RLENC_EXPAND_MAX_ROW)) < 0 ||
                    !(pixel_value >= 0.0 && pixel_value < 256.0) || row_pixels + length > RLENC_EXPAND_MAX_ROW) {
                    ok = false;
                    break;
                }
                out.insert(out.end(), static_cast<std::size_t>(length), static_cast<uint8_t>(pixel_value));
                row_pixels += length;
            }
            int64_t single_count = -1;
            if (!ok || !next(&v) || (single_count = whole_in(v, 0, INT32_MAX)) < 0) {
                ok = false;
                break;
            }
            for (int64_t k = 0; ok && k < single_count; ++k) {
                if (!next(&v) || !(v >= 0.0 && v < 256.0) || row_pixels + 1 > RLENC_EXPAND_MAX_ROW) {
                    ok = false;
                    break;
                }
                out.push_back(static_cast<uint8_t>(v));
                ++row_pixels;
            }
        }
        written += row_pixels;
        if (ok && written > RLENC_EXPAND_MAX_BYTES) ok = false;
        if (ok && out.size() >= (1u << 16)) ok = flush();
    }
    if (ok) ok = flush();
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        ::unlink(path);
        return 0;
    }
    *used = at;
    return 1;
}

int rlenc(const char* path, int32_t rows, int32_t columns, varfl** values, int32_t* value_count) {
    if (rows < 0 || columns < 0) return 0;
    FILE* file = std::fopen(path, "rbe");
    if (file == nullptr) {
        std::fprintf(stderr, "error opening '%s'\n", path);
        return 0;
    }
    int result = VAL_TO_ARRAY(values, rows, value_count);
    std::vector<uint8_t> row(static_cast<std::size_t>(columns));
    for (int32_t r = 0; result != 0 && r < rows; ++r) {
        if (std::fread(row.data(), 1, row.size(), file) != row.size()) {
            std::fprintf(stderr, "read error from file '%s'\n", path);
            result = 0;
            break;
        }
        result = rlenc_compress_line(r, row.data(), columns, values, value_count);
    }
    std::fclose(file);
    return result;
}
