// Test decoder of run-length image rows.
#include "support/bufr_rows.h"

#include <cmath>

namespace {

// Reads a row count, then for each row a row number and a parcel count, and for each parcel a run
// count, that many length and value pairs, a single count and that many single values. Each value
// is cut to eight bits. Any false from next stops the decode and returns false, leaving the rows
// built so far in rows.
template <typename Next>
bool decode_with(Next next, image_rows* rows) {
    rows->clear();
    uint64_t row_count = 0;
    if (!next(&row_count)) return false;
    for (uint64_t r = 0; r < row_count; ++r) {
        std::vector<uint8_t> row;
        uint64_t row_number = 0;
        uint64_t parcels = 0;
        if (!next(&row_number) || !next(&parcels)) return false;
        for (uint64_t p = 0; p < parcels; ++p) {
            uint64_t runs = 0;
            if (!next(&runs)) return false;
            for (uint64_t k = 0; k < runs; ++k) {
                uint64_t length = 0;
                uint64_t value = 0;
                if (!next(&length) || !next(&value)) return false;
                // Caps a single run at 100000 pixels, so a huge length cannot force a huge
                // allocation.
                if (length > 100000) return false;
                row.insert(row.end(), length, static_cast<uint8_t>(value));
            }
            uint64_t singles = 0;
            if (!next(&singles)) return false;
            for (uint64_t k = 0; k < singles; ++k) {
                uint64_t value = 0;
                if (!next(&value)) return false;
                row.push_back(static_cast<uint8_t>(value));
            }
        }
        rows->push_back(std::move(row));
    }
    return true;
}

}  // namespace

bool decode_rows_from_values(const std::vector<double>& values, std::size_t start, image_rows* rows,
                             std::size_t* used) {
    std::size_t at = start;
    // Accepts only whole numbers that are not negative. NaN fails as well, since !(v >= 0) is true
    // for it.
    auto next = [&](uint64_t* out) {
        if (at >= values.size()) return false;
        const double v = values[at++];
        if (!(v >= 0) || std::floor(v) != v) return false;
        *out = static_cast<uint64_t>(v);
        return true;
    };
    const bool ok = decode_with(next, rows);
    *used = at - start;
    return ok;
}

bool decode_rows_from_bits(const std::vector<uint8_t>& data, std::size_t bit, const row_bit_widths& widths,
                           image_rows* rows, std::size_t* end_bit) {
    // The order of fields is fixed: count, then per row: row number,
    // parcels, then per parcel: runs, pairs, singles, values.  Track which
    // field comes next with a small state machine driven by decode_with's
    // calls, which come in exactly that order.
    std::size_t at = bit;
    // Reads most significant bit first. For example, data 0xA0 with bit 0 and a width of 3 gives
    // 101, which is 5. The bounds check comes first, so a short buffer reads nothing.
    auto read = [&](int bits, uint64_t* out) {
        if (at + static_cast<std::size_t>(bits) > data.size() * 8) return false;
        uint64_t v = 0;
        for (int i = 0; i < bits; ++i, ++at) v = (v << 1) | ((data[at / 8] >> (7 - at % 8)) & 1u);
        *out = v;
        return true;
    };
    enum class Field { Count, RowNumber, Parcels, Runs, Length, RunValue, Singles, SingleValue };
    Field field = Field::Count;
    // Counters of what is still to come, each used to choose the following field.
    uint64_t rows_left = 0, parcels_left = 0, runs_left = 0, singles_left = 0;
    // Chooses the width of the field asked for and moves the state on.
    auto next = [&](uint64_t* out) {
        switch (field) {
            case Field::Count:
                if (!read(widths.count_bits, out)) return false;
                rows_left = *out;
                field = Field::RowNumber;
                return true;
            case Field::RowNumber:
                // decode_with counts the rows itself; this counter only mirrors it.
                --rows_left;
                field = Field::Parcels;
                return read(widths.row_bits, out);
            case Field::Parcels:
                if (!read(widths.parcel_bits, out)) return false;
                parcels_left = *out;
                // A row of zero parcels goes straight to the next row number, as decode_with then
                // skips its parcel loop.
                field = parcels_left > 0 ? Field::Runs : Field::RowNumber;
                return true;
            case Field::Runs:
                // Run counts, and single counts below, use parcel_bits as their width.
                if (!read(widths.parcel_bits, out)) return false;
                runs_left = *out;
                field = runs_left > 0 ? Field::Length : Field::Singles;
                return true;
            case Field::Length:
                field = Field::RunValue;
                return read(widths.length_bits, out);
            case Field::RunValue:
                // After the value of the last run, the single count of the same parcel follows.
                field = --runs_left > 0 ? Field::Length : Field::Singles;
                return read(widths.pixel_bits, out);
            case Field::Singles:
                if (!read(widths.parcel_bits, out)) return false;
                singles_left = *out;
                if (singles_left > 0) {
                    field = Field::SingleValue;
                } else {
                    field = --parcels_left > 0 ? Field::Runs : Field::RowNumber;
                }
                return true;
            case Field::SingleValue:
                // The last single value ends the parcel; the next field is either another parcel's
                // run count or the next row number.
                if (--singles_left == 0) field = --parcels_left > 0 ? Field::Runs : Field::RowNumber;
                return read(widths.pixel_bits, out);
        }
        return false;
    };
    const bool ok = decode_with(next, rows);
    *end_bit = at;
    return ok;
}

// Counts the numbers this row takes in the value layout. The row is split into runs of equal
// pixels of at most 255. A run of two or more costs two numbers and a single pixel costs one, and
// a new parcel starts wherever a run follows a single. For example, {7,7,7,3,5,5} gives 5 numbers
// and 2 parcels, so 2 + 4 + 5 = 11. An empty row gives 4.
std::size_t plain_row_code_length(const std::vector<uint8_t>& row) {
    std::vector<int> lengths;
    for (std::size_t i = 0; i < row.size(); ++i) {
        // i > 0 means lengths already has an entry, so back() is valid.
        if (i > 0 && row[i] == row[i - 1] && lengths.back() < 255) {
            ++lengths.back();
        } else {
            lengths.push_back(1);
        }
    }
    std::size_t parcels = 1, numbers = 0;
    for (std::size_t k = 0; k < lengths.size(); ++k) {
        if (lengths[k] >= 2) {
            numbers += 2;
            if (k > 0 && lengths[k - 1] == 1) ++parcels;
        } else {
            numbers += 1;
        }
    }
    // The first 2 counts the row number and the parcel count; each parcel adds its run count and
    // its single count.
    return 2 + 2 * parcels + numbers;
}
