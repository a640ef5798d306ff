#include "product/ray_code.h"

#include <algorithm>
#include <cstring>

namespace {

// A control word's data-run length: every word below 3 other than the end
// word (negative as int16, 0 or 2) announces w & 0x7FFF data words.
inline bool is_zero_run(uint16_t w) { return static_cast<int16_t>(w) >= 3; }
inline int32_t data_run_length(uint16_t w) { return w & 0x7FFF; }

}  // namespace

status_code ray_compress(const uint16_t* input, int32_t count, uint16_t* output, int32_t* output_count) {
    if (count < 0 || count > RAY_MAX_WORDS) {
        *output_count = 0;
        return ST_RAY_CODE_INPUT;
    }
    int32_t out = 0;
    int32_t in = 0;
    while (in < count) {
        // A data run: reserve its header and copy words after it until three
        // zeros in a row begin.
        const int32_t header = out++;
        int32_t copied = 0;
        int32_t zeros = 0;
        while (in < count) {
            const uint16_t w = input[in++];
            output[out++] = w;
            ++copied;
            zeros = (w == 0) ? zeros + 1 : 0;
            if (zeros == 3) break;
        }
        if (zeros < 3) {
            output[header] = static_cast<uint16_t>(RAY_DATA_RUN + copied);
            break;
        }
        // Take the three zeros back; a run that held nothing else gives its
        // header back too.  Then the zero run takes every further zero.
        out -= 3;
        copied -= 3;
        if (copied == 0) {
            out = header;
        } else {
            output[header] = static_cast<uint16_t>(RAY_DATA_RUN + copied);
        }
        int32_t run = 3;
        while (in < count && input[in] == 0) {
            ++run;
            ++in;
        }
        output[out++] = static_cast<uint16_t>(run);
    }
    output[out++] = RAY_END_WORD;
    *output_count = out;
    return STATUS_OK;
}

namespace {

// The walk shared by the two in-memory decoders.  Without Fill the data
// words are only counted: nothing is written and there is no capacity.
template <bool Fill>
status_code expand_words(const uint16_t* coded, int32_t coded_count, int32_t* used, uint16_t* output,
                         int32_t capacity, int32_t* produced) {
    // c is the 1-based index of the control word being read.
    int32_t c = 1;
    int32_t made = 0;
    status_code status = STATUS_OK;
    for (;;) {
        if (c > coded_count) {
            *used = std::max<int32_t>(coded_count, 0);
            status = ST_RAY_CODE_ENDED;
            break;
        }
        const uint16_t w = coded[c - 1];
        if (w == RAY_END_WORD) {
            *used = c;
            break;
        }
        if (is_zero_run(w)) {
            if constexpr (Fill) {
                if (made + w > capacity) {
                    *used = c + 1;
                    status = ST_RAY_CODE_OVERFLOW;
                    break;
                }
                std::fill_n(output + made, w, uint16_t{0});
            }
            made += w;
        } else if (const int32_t n = data_run_length(w); n > 0) {
            if constexpr (Fill) {
                if (made + n > capacity) {
                    *used = c + 1;
                    status = ST_RAY_CODE_OVERFLOW;
                    break;
                }
            }
            if (c + n > coded_count) {
                *used = c + 1;
                status = ST_RAY_CODE_ENDED;
                break;
            }
            if constexpr (Fill) std::memcpy(output + made, coded + c, static_cast<size_t>(n) * 2);
            made += n;
            c += n;
        }
        ++c;
    }
    *produced = made;
    return status;
}

}  // namespace

status_code ray_expand(const uint16_t* coded, int32_t coded_count, int32_t* used, uint16_t* output,
                       int32_t capacity, int32_t* produced) {
    return expand_words<true>(coded, coded_count, used, output, capacity, produced);
}

status_code ray_expanded_length(const uint16_t* coded, int32_t coded_count, int32_t* used, int32_t* length) {
    if (coded_count <= 0) {
        *used = 1;
        *length = 0;
        return ST_RAY_CODE_ENDED;
    }
    return expand_words<false>(coded, coded_count, used, nullptr, 0, length);
}

namespace {

// The walk shared by the two read-routine decoders.  With output null the
// data words are read into a scratch buffer and dropped, and there is no
// capacity.
status_code expand_read(ray_read_fn read, void* context, int32_t budget, int32_t* used, uint16_t* output,
                        int32_t capacity, int32_t* produced) {
    *produced = 0;
    if (budget <= 0) {
        *used = 1;
        return ST_RAY_CODE_ENDED;
    }
    uint16_t w = 0;
    read(context, &w, 2);
    if (w == RAY_END_WORD) {
        *used = 1;
        return STATUS_OK;
    }
    int32_t u = 1;
    int32_t made = 0;
    uint16_t scratch[512];
    for (;;) {
        if (is_zero_run(w)) {
            if (output != nullptr) {
                if (made + w > capacity) {
                    *used = u + 1;
                    *produced = made;
                    return ST_RAY_CODE_OVERFLOW;
                }
                std::fill_n(output + made, w, uint16_t{0});
            }
            made += w;
        } else if (const int32_t n = data_run_length(w); n > 0) {
            if (output != nullptr && made + n > capacity) {
                *used = u + 1;
                *produced = made;
                return ST_RAY_CODE_OVERFLOW;
            }
            if (u + n > budget) {
                *used = u + 1;
                *produced = made;
                return ST_RAY_CODE_ENDED;
            }
            if (output != nullptr) {
                read(context, output + made, n * 2);
            } else {
                for (int32_t left = n; left > 0;) {
                    const int32_t piece = std::min<int32_t>(left, 500);
                    read(context, scratch, piece * 2);
                    left -= piece;
                }
            }
            made += n;
            u += n;
        }
        ++u;
        if (u > budget) {
            *used = u;
            *produced = made;
            return ST_RAY_CODE_ENDED;
        }
        read(context, &w, 2);
        if (w == RAY_END_WORD) {
            *used = u;
            *produced = made;
            return STATUS_OK;
        }
    }
}

}  // namespace

status_code ray_expand_read(ray_read_fn read, void* context, int32_t budget, int32_t* used, uint16_t* output,
                            int32_t capacity, int32_t* produced) {
    return expand_read(read, context, budget, used, output, capacity, produced);
}

status_code ray_skip_read(ray_read_fn read, void* context, int32_t budget, int32_t* used, int32_t* length) {
    return expand_read(read, context, budget, used, nullptr, 0, length);
}
