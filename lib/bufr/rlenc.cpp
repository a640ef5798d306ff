// Run-length coded image rows.
#include "bufr/rlenc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/files.h"

namespace {

// The largest run length, run count or single-pixel count that one number may hold; longer
// stretches are split.
constexpr int MAX_COUNT = 255;

// A whole number in [low, high], or -1.
int64_t whole_in(varfl v, int64_t low, int64_t high) {
    // The negated test also refuses NaN, for which every comparison is false.
    if (!(v >= static_cast<double>(low) && v <= static_cast<double>(high))) return -1;
    // In range, so the conversion (toward zero) is defined: whole when it
    // gives v back.
    const auto whole = static_cast<int64_t>(v);
    // A fractional value such as 2.5 converts to 2, which differs from v, and is refused.
    if (static_cast<double>(whole) != v) return -1;
    return whole;
}

}  // namespace

// Splitting stretches of more than 255 adds two numbers per split; a row of
// at most 1000 plain numbers needs at most a few.
static_assert(RLENC_CODE_ROOM >= RLENC_MAX_NUMBERS + 2 * (RLENC_MAX_PIXELS / (MAX_COUNT + 1) + 1));

int rlenc_code_line(int32_t row, const uint8_t* pixels, int32_t count, varfl code[RLENC_CODE_ROOM],
                    int32_t* code_count) {
    if (count < 0 || count > RLENC_MAX_PIXELS) return 0;
    // Each pixel either extends the last run or starts a new one, so there are at most count runs;
    // a run stops growing at 255, so a longer stretch of one value becomes several runs.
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
    // A parcel holds runs followed by single pixels, so a new parcel begins wherever a run of two
    // or more follows a single pixel. Example: pixels 5 5 5 7 9 9 give runs (3,5), (1,7), (2,9):
    // two long runs, one single, two parcels, and plain = 2 + 4 + 4 + 1 = 11.
    int long_runs = 0;
    for (int k = 0; k < runs; ++k) {
        if (run_length[k] >= 2) {
            ++long_runs;
            if (k > 0 && run_length[k - 1] == 1) ++parcels;
        }
    }
    const int plain = 2 + 2 * parcels + 2 * long_runs + (runs - long_runs);
    if (plain > RLENC_MAX_NUMBERS) return 0;

    // The parcel count, run count and single count are reserved slots filled in once known. The
    // example above comes out as row, 2, 1, 3, 5, 1, 7, 1, 2, 9, 0.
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
            // A run after single pixels, or a 256th run, opens a new parcel; splits caused by
            // counts reaching 255 are not counted in plain and use the extra room that the
            // static_assert keeps.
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
            // The first single pixel of a parcel reserves the single-pixel count right after the
            // parcel's runs.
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
    // A parcel that ends on runs still needs a single-pixel count of 0; an empty row therefore
    // codes as row, 1, 0, 0.
    if (!in_singles) code[n++] = 0;
    code[parcel_slot] = parcel_count;
    *code_count = n;
    return 1;
}

// n is read only after rlenc_code_line has succeeded and set it.
int rlenc_compress_line(int32_t row, const uint8_t* pixels, int32_t count, varfl** values, int32_t* value_count) {
    varfl code[RLENC_CODE_ROOM];
    int32_t n = 0;
    if (rlenc_code_line(row, pixels, count, code, &n) == 0) return 0;
    for (int32_t i = 0; i < n; ++i) {
        // This function removes none of the values appended before a failing append.
        if (VAL_TO_ARRAY(values, code[i], value_count) == 0) return 0;
    }
    return 1;
}

namespace {

// What the expansion waits for next.
enum expand_stage {
    EXPAND_ROWS,
    EXPAND_ROW_NUMBER,
    EXPAND_PARCELS,
    EXPAND_RUN_COUNT,
    EXPAND_RUN_LENGTH,
    EXPAND_RUN_PIXEL,
    EXPAND_SINGLE_COUNT,
    EXPAND_SINGLE_PIXEL,
    EXPAND_COMPLETE,
    EXPAND_FAILED,
};

// Bytes buffered at which a finished row is written out. The buffer is this size plus one full row
// plus 8 bytes, and flushing happens only between rows, so the next row of at most 3100 pixels
// always fits.
constexpr int32_t EXPAND_FLUSH = 1 << 16;

bool flush_expanded(rlenc_expander* e) {
    // errno is kept in error so that a caller can tell a failed write from a faulty image;
    // buffered stays as it was.
    if (!write_whole(e->fd, e->buffer, static_cast<std::size_t>(e->buffered))) {
        e->error = errno;
        return false;
    }
    e->buffered = 0;
    return true;
}

// The stage after a complete row.
int row_complete(rlenc_expander* e) {
    // Every row's pixels count toward the 3100 x 3100 limit, which is checked once the row is
    // whole.
    e->written += e->row_pixels;
    if (e->written > RLENC_EXPAND_MAX_BYTES) return EXPAND_FAILED;
    if (e->buffered >= EXPAND_FLUSH && !flush_expanded(e)) return EXPAND_FAILED;
    if (++e->rows_done < e->rows) return EXPAND_ROW_NUMBER;
    return EXPAND_COMPLETE;
}

// The stage after a parcel's single pixels.
int parcel_complete(rlenc_expander* e) {
    // The next parcel's run count comes next, or the row ends after its last parcel.
    if (++e->parcels_done < e->parcels) return EXPAND_RUN_COUNT;
    return row_complete(e);
}

}  // namespace

int rlenc_expand_open(rlenc_expander* e, const char* path) {
    // O_EXCL makes creation fail when path already exists, and O_NOFOLLOW refuses a symbolic link
    // as the last component.
    e->fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // All counters are reset, so the same expander can be opened again after a close.
    e->stage = EXPAND_ROWS;
    e->used = 0;
    e->rows = e->rows_done = 0;
    e->parcels = e->parcels_done = 0;
    e->items = e->items_done = 0;
    e->row_pixels = e->written = e->run_length = 0;
    e->buffered = 0;
    e->error = e->fd >= 0 ? 0 : errno;
    return e->fd >= 0 ? 1 : 0;
}

namespace {

// Every stage but the two of a run (see rlenc_expand_value).
__attribute__((noinline)) int expand_other(rlenc_expander* e, varfl v) {
    // A value arriving after the image is complete is a failure, and from then on every value is
    // refused.
    if (e->stage == EXPAND_COMPLETE) e->stage = EXPAND_FAILED;
    if (e->stage == EXPAND_FAILED) return 0;
    // used also counts the value that makes the expansion fail.
    ++e->used;
    int next = EXPAND_FAILED;
    switch (e->stage) {
        case EXPAND_ROWS:
            // whole_in gives -1 for a negative or fractional count, which leaves next at
            // EXPAND_FAILED.
            e->rows = whole_in(v, 0, INT32_MAX);
            e->rows_done = 0;
            if (e->rows == 0) next = EXPAND_COMPLETE;
            else if (e->rows > 0) next = EXPAND_ROW_NUMBER;
            break;
        case EXPAND_ROW_NUMBER:
            // The row number is not checked.
            next = EXPAND_PARCELS;
            break;
        case EXPAND_PARCELS:
            e->parcels = whole_in(v, 0, INT32_MAX);
            e->parcels_done = 0;
            e->row_pixels = 0;
            // A row with no parcels has no pixels and is complete at once.
            if (e->parcels == 0) next = row_complete(e);
            else if (e->parcels > 0) next = EXPAND_RUN_COUNT;
            break;
        case EXPAND_RUN_COUNT:
            e->items = whole_in(v, 0, INT32_MAX);
            e->items_done = 0;
            // A parcel with no runs goes straight to its single-pixel count.
            if (e->items == 0) next = EXPAND_SINGLE_COUNT;
            else if (e->items > 0) next = EXPAND_RUN_LENGTH;
            break;
        case EXPAND_SINGLE_COUNT:
            e->items = whole_in(v, 0, INT32_MAX);
            e->items_done = 0;
            // A parcel with no single pixels is complete here.
            if (e->items == 0) next = parcel_complete(e);
            else if (e->items > 0) next = EXPAND_SINGLE_PIXEL;
            break;
        case EXPAND_SINGLE_PIXEL:
            // Leaves next at EXPAND_FAILED; an accepted fractional pixel such as 7.5 is cut to 7
            // by the cast.
            if (!(v >= 0.0 && v < 256.0) || e->row_pixels + 1 > RLENC_EXPAND_MAX_ROW) break;
            e->buffer[e->buffered++] = static_cast<uint8_t>(v);
            ++e->row_pixels;
            next = ++e->items_done < e->items ? EXPAND_SINGLE_PIXEL : parcel_complete(e);
            break;
        default:
            break;
    }
    e->stage = next;
    return next == EXPAND_FAILED ? 0 : 1;
}

}  // namespace

int rlenc_expand_value(rlenc_expander* e, varfl v) {
    // The values of runs, most of an image's, take the short way.
    if (e->stage == EXPAND_RUN_LENGTH) {
        ++e->used;
        // Checked with the pixel value that follows it.
        e->run_length = whole_in(v, 1, RLENC_EXPAND_MAX_ROW);
        e->stage = EXPAND_RUN_PIXEL;
        return 1;
    }
    if (e->stage == EXPAND_RUN_PIXEL) {
        ++e->used;
        const int64_t length = e->run_length;
        // whole_in caps length at 3100, so this sum cannot overflow, and every store below is
        // checked first.
        if (length < 0 || !(v >= 0.0 && v < 256.0) || e->row_pixels + length > RLENC_EXPAND_MAX_ROW) {
            e->stage = EXPAND_FAILED;
            return 0;
        }
        if (length <= 8) {
            // Most runs are short: one 8-byte store into the slack beyond
            // the row is cheaper than a call.
            const uint64_t eight = 0x0101010101010101ULL * static_cast<uint8_t>(v);
            std::memcpy(e->buffer + e->buffered, &eight, sizeof eight);
        } else {
            std::memset(e->buffer + e->buffered, static_cast<uint8_t>(v), static_cast<std::size_t>(length));
        }
        e->buffered += static_cast<int32_t>(length);
        e->row_pixels += length;
        // After the last run of a parcel, its single-pixel count follows, even when that count is
        // 0.
        e->stage = ++e->items_done < e->items ? EXPAND_RUN_LENGTH : EXPAND_SINGLE_COUNT;
        return 1;
    }
    return expand_other(e, v);
}

int rlenc_expand_complete(const rlenc_expander* e) {
    return e->stage == EXPAND_COMPLETE ? 1 : 0;
}

int rlenc_expand_close(rlenc_expander* e, const char* path, int keep) {
    // When opening failed nothing was created, so nothing is removed.
    if (e->fd < 0) return 0;
    // The flush runs only when keep is set and the image is complete; otherwise the buffered bytes
    // are dropped.
    bool ok = keep != 0 && e->stage == EXPAND_COMPLETE && flush_expanded(e);
    // The descriptor is closed in every case; after an earlier write error, the first errno is
    // kept.
    if (::close(e->fd) != 0) {
        if (e->error == 0) e->error = errno;
        ok = false;
    }
    e->fd = -1;
    if (!ok) {
        ::unlink(path);
        return 0;
    }
    return 1;
}

int rlenc_expand_to_file(const char* path, const varfl* values, int32_t available, int32_t* used, int* file_error) {
    // Large enough not to stand on the stack.
    static rlenc_expander e;
    const int opened = rlenc_expand_open(&e, path);
    if (opened != 0) {
        // The loop stops at completion, so trailing values are left untaken. When the values run
        // out first, the stage is not EXPAND_COMPLETE, and the close below removes the file.
        for (int32_t at = 0; at < available && e.stage != EXPAND_COMPLETE; ++at) {
            if (rlenc_expand_value(&e, values[at]) == 0) break;
        }
    }
    const int closed = opened != 0 && rlenc_expand_close(&e, path, 1) != 0;
    // Also set when opening failed, to the errno from open.
    if (file_error != nullptr) *file_error = e.error;
    if (!closed) return 0;
    *used = e.used;
    return 1;
}

int rlenc(const char* path, int32_t rows, int32_t columns, varfl** values, int32_t* value_count) {
    if (rows < 0 || columns < 0) return 0;
    // "e" is the glibc mode letter for close-on-exec.
    FILE* file = std::fopen(path, "rbe");
    if (file == nullptr) {
        std::fprintf(stderr, "error opening '%s'\n", path);
        return 0;
    }
    // The row count goes first, as rlenc_expand_to_file expects; when this append fails, the loop
    // does not run.
    int result = VAL_TO_ARRAY(values, rows, value_count);
    // A width over 1000 is still read, but rlenc_compress_line refuses the first row.
    std::vector<uint8_t> row(static_cast<std::size_t>(columns));
    for (int32_t r = 0; result != 0 && r < rows; ++r) {
        // A short file ends the coding at its first incomplete row.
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
