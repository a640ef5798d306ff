// The ray run-length code: exact codes of small rays, decoder statuses,
// randomised round trips and the read-routine decoders working across the
// 6144-byte records of a raw product.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "product/ray_code.h"

namespace {

using words = std::vector<uint16_t>;

// Prefills room for the code with 0xDEAD and expects status 1, then trims to the n words written.
// Room is the ray length plus 2, the worst case of one data-run word, the data and the end word.
// For example {0} codes to {0x8001, 0, 1}, three words.
words compress(const words& in) {
    words out(in.size() + 2, 0xDEAD);
    int32_t n = -1;
    EXPECT_EQ(ray_compress(in.data(), static_cast<int32_t>(in.size()), out.data(), &n), 1);
    out.resize(static_cast<size_t>(n));
    return out;
}

// Serves a byte stream laid out as raw-product data records: each record of
// 6144 bytes starts with a 12-byte header that the reader steps over.
struct record_reader {
    std::vector<uint8_t> file;
    // Starts past the 12-byte header of record 0; records_of moves it further when the coded rays
    // begin later in the payload.
    size_t pos = 12;
    // Counts calls of read, so the tests can check how often a decoder calls its read routine,
    // including not at all on a zero budget.
    int calls = 0;

    // Delivers one byte at a time. Whenever pos reaches a multiple of 6144, the next record's
    // 12-byte header is stepped over first. So after the byte at 6143, the next byte comes from
    // 6156. Reads beyond the file give 0xEE.
    static void read(void* ctx, void* dest, int32_t bytes) {
        auto* r = static_cast<record_reader*>(ctx);
        ++r->calls;
        auto* d = static_cast<uint8_t*>(dest);
        for (int32_t i = 0; i < bytes; ++i) {
            if (r->pos % 6144 == 0) r->pos += 12;
            d[i] = r->pos < r->file.size() ? r->file[r->pos] : 0xEE;
            ++r->pos;
        }
    }
};

// Lays coded rays out as record payloads starting at payload byte `skip`.
record_reader records_of(const std::vector<words>& rays, size_t skip) {
    // Filler bytes of 0x77 move the first coded word to payload byte `skip`, so words can be made
    // to straddle a record boundary.
    std::vector<uint8_t> payload(skip, 0x77);
    for (const words& r : rays)
        for (uint16_t w : r) {
            // Low byte first: words are stored little-endian.
            payload.push_back(static_cast<uint8_t>(w));
            payload.push_back(static_cast<uint8_t>(w >> 8));
        }
    record_reader rr;
    // Each record carries 6132 payload bytes (6144 less the 12-byte header); the last record is
    // zero-padded.
    for (size_t at = 0; at < payload.size(); at += 6132) {
        std::vector<uint8_t> rec(6144, 0);
        const size_t n = std::min<size_t>(6132, payload.size() - at);
        std::memcpy(rec.data() + 12, payload.data() + at, n);
        rr.file.insert(rr.file.end(), rec.begin(), rec.end());
    }
    // Assumes skip is below 6132, so the first code byte lies in record 0. With skip 6131 the
    // first word's low byte is the last byte of record 0, and its high byte follows record 1's
    // header.
    rr.pos = 12 + skip;
    return rr;
}

// Checks the shape every coded ray must have: control words 1, >= 3 or data
// runs of n >= 1 words without three zeros in a row, the end word last, and
// two data runs never next to each other.
void expect_well_formed(const words& code) {
    ASSERT_FALSE(code.empty());
    size_t c = 0;
    bool last_was_data = false;
    // Walks every word but the last, which must be the end word.
    while (c < code.size() - 1) {
        const uint16_t w = code[c];
        ASSERT_NE(w, 1) << "end word before the end at " << c;
        ASSERT_NE(w, 0) << "control word 0 at " << c;
        ASSERT_NE(w, 2) << "control word 2 at " << c;
        // A word with the top bit set announces a data run of the low 15 bits' worth of words;
        // 0x8000 with n = 0 fails below.
        if (w & 0x8000) {
            const size_t n = w & 0x7FFF;
            ASSERT_GT(n, 0u);
            ASSERT_FALSE(last_was_data) << "two data runs in a row at " << c;
            // The run's words must all lie before the final end word.
            ASSERT_LE(c + n, code.size() - 1);
            // Counts consecutive zeros inside the run; three in a row should have been coded as a
            // zero run.
            int zeros = 0;
            for (size_t i = 1; i <= n; ++i) {
                zeros = code[c + i] == 0 ? zeros + 1 : 0;
                ASSERT_LT(zeros, 3) << "data run holds three zeros at " << c;
            }
            c += n + 1;
            last_was_data = true;
        } else {
            // Any other word is a zero run of w zeros; 0, 1 and 2 were already rejected above.
            ASSERT_GE(w, 3);
            c += 1;
            last_was_data = false;
        }
    }
    // c landing exactly on the last word means the runs tile the code with no overhang.
    EXPECT_EQ(c, code.size() - 1);
    EXPECT_EQ(code.back(), 1);
}

// Three or more zeros become one zero-run control word, while one or two zeros stay inside a data
// run. For example, {5,0,0,0,7} gives a one-word run of 5, a zero run of 3, a one-word run of 7
// and the end word. Data words equal to 1 or 0x8000 are only data here.
TEST(RayCompress, ExactCodesOfSmallRays) {
    struct {
        words in;
        words code;
    } cases[] = {
        {{}, {1}},
        {{5, 0, 0}, {0x8003, 5, 0, 0, 1}},
        {{0, 0, 0}, {3, 1}},
        {{0, 0, 0, 0, 0}, {5, 1}},
        {{5, 0, 0, 0, 7}, {0x8001, 5, 3, 0x8001, 7, 1}},
        {{0, 0, 7}, {0x8003, 0, 0, 7, 1}},
        {{0}, {0x8001, 0, 1}},
        {{1, 0, 2, 0, 0, 3}, {0x8006, 1, 0, 2, 0, 0, 3, 1}},
        {{9, 0, 0, 0}, {0x8001, 9, 3, 1}},
        {{0, 0, 0, 4, 0, 0, 0}, {3, 0x8001, 4, 3, 1}},
        {{0x8000, 0xFFFF, 1}, {0x8003, 0x8000, 0xFFFF, 1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compress(c.in), c.code);
    }
}

// 32767 is the largest count the low 15 bits hold. All zeros give the single control word 32767;
// all fives give 0xFFFF, 32767 data words and the end word, 32769 in all. A count of 32768 or a
// negative one returns ST_RAY_CODE_INPUT, with n set to 0 and the output untouched.
TEST(RayCompress, TakesUpTo32767WordsAndRefusesMore) {
    words zeros(32767, 0);
    EXPECT_EQ(compress(zeros), (words{32767, 1}));
    words data(32767, 5);
    words code = compress(data);
    ASSERT_EQ(code.size(), 32769u);
    EXPECT_EQ(code[0], 0xFFFF);

    words too_long(32768, 0);
    words out(32770, 0xDEAD);
    int32_t n = -1;
    EXPECT_EQ(ray_compress(too_long.data(), 32768, out.data(), &n), ST_RAY_CODE_INPUT);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(out[0], 0xDEAD);
    EXPECT_EQ(ray_compress(too_long.data(), -1, out.data(), &n), ST_RAY_CODE_INPUT);
}

// One decoding case run through all four decoders.
struct decode_case {
    const char* name;
    words code;
    int32_t count;     // compressed count / budget
    int32_t capacity;  // output room
    status_code status;
    // Code words the decoder reports consumed. In the overflow rows the table expects two past the
    // offending control word's index.
    int32_t used;
    words out;  // words produced
};

// Runs each case through the in-memory expander, the length-only counter, and the read-routine
// expander and skipper. The table also feeds words the compressor never emits: 0 gives nothing, 2
// takes two data words, and 0x8000 gives nothing. Running out of count before an end word gives
// ST_RAY_CODE_ENDED, keeping the output produced so far.
TEST(RayDecoders, StatusesWordsUsedAndOutput) {
    const decode_case cases[] = {
        {"end word alone", {1}, 1, 8, 1, 1, {}},
        {"zero run", {3, 1}, 2, 8, 1, 2, {0, 0, 0}},
        {"data run short of its words", {0x8004, 9, 9}, 3, 8, ST_RAY_CODE_ENDED, 2, {}},
        {"zero run beyond capacity", {10, 1}, 2, 8, ST_RAY_CODE_OVERFLOW, 2, {}},
        {"data run beyond capacity", {4, 0x8003, 1, 2, 3, 1}, 6, 5, ST_RAY_CODE_OVERFLOW, 3, {0, 0, 0, 0}},
        {"word 0 between runs", {0x8001, 7, 0, 3, 1}, 5, 8, 1, 5, {7, 0, 0, 0}},
        {"word 2 takes two data words", {2, 5, 6, 1}, 4, 8, 1, 4, {5, 6}},
        {"0x8000 announces nothing", {0x8000, 4, 1}, 3, 8, 1, 3, {0, 0, 0, 0}},
        {"no end word", {0x8001, 7, 3}, 3, 8, ST_RAY_CODE_ENDED, 3, {7, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool overflow = c.status == ST_RAY_CODE_OVERFLOW;
        {
            // Guard words of 0xAAAA show whether anything was written at or past out[produced].
            words out(16, 0xAAAA);
            int32_t used = -1, produced = -1;
            EXPECT_EQ(ray_expand(c.code.data(), c.count, &used, out.data(), c.capacity, &produced), c.status);
            EXPECT_EQ(used, c.used);
            EXPECT_EQ(produced, static_cast<int32_t>(c.out.size()));
            EXPECT_EQ(words(out.begin(), out.begin() + produced), c.out);
            EXPECT_EQ(out[produced], 0xAAAA) << "written beyond what was produced";
        }
        // The length counter has no output capacity, so the overflow rows, which depend on
        // capacity, are not run through it.
        if (!overflow) {
            int32_t used = -1, length = -1;
            const status_code st = ray_expanded_length(c.code.data(), c.count, &used, &length);
            EXPECT_EQ(st, c.status);
            if (st == 1) {
                EXPECT_EQ(used, c.used);
                EXPECT_EQ(length, static_cast<int32_t>(c.out.size()));
            }
        }
        {
            // The code is laid at payload byte 0 of a record-framed stream.
            record_reader rr = records_of({c.code}, 0);
            words out(16, 0xAAAA);
            int32_t used = -1, produced = -1;
            EXPECT_EQ(ray_expand_read(record_reader::read, &rr, c.count, &used, out.data(), c.capacity, &produced),
                      c.status);
            // The read expander's used is compared only on success or overflow.
            if (c.status == 1 || overflow) {
                EXPECT_EQ(used, c.used);
            }
            EXPECT_EQ(words(out.begin(), out.begin() + produced), c.out);
            EXPECT_EQ(out[produced], 0xAAAA);
        }
        if (!overflow) {
            record_reader rr = records_of({c.code}, 0);
            int32_t used = -1, length = -1;
            const status_code st = ray_skip_read(record_reader::read, &rr, c.count, &used, &length);
            EXPECT_EQ(st, c.status);
            if (st == 1) {
                EXPECT_EQ(used, c.used);
                EXPECT_EQ(length, static_cast<int32_t>(c.out.size()));
            }
        }
    }
}

// With a zero or negative budget, the decoders return ST_RAY_CODE_ENDED without touching the
// input. The expected used is 1, n is 0, and the read routine is never called, so null pointers
// are accepted.
TEST(RayDecoders, EmptyInputAndZeroBudget) {
    int32_t used = -1, n = -1;
    EXPECT_EQ(ray_expanded_length(nullptr, 0, &used, &n), ST_RAY_CODE_ENDED);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ray_expand(nullptr, 0, &used, nullptr, 0, &n), ST_RAY_CODE_ENDED);
    EXPECT_EQ(n, 0);

    record_reader rr = records_of({{1}}, 0);
    uint16_t out[4];
    EXPECT_EQ(ray_expand_read(record_reader::read, &rr, 0, &used, out, 4, &n), ST_RAY_CODE_ENDED);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(rr.calls, 0);
    EXPECT_EQ(ray_skip_read(record_reader::read, &rr, -3, &used, &n), ST_RAY_CODE_ENDED);
    EXPECT_EQ(rr.calls, 0);
}

// Random rays shaped like radar data: stretches of zeros of every length
// between stretches of values, some of them holding lone zeros and pairs.
words random_ray(std::mt19937& gen, int32_t length) {
    // Stretches of 1 to 40 words, cut at the wanted length. Kinds 0 and 1 (a third of draws) are
    // zeros; kind 2 puts a zero at every third word, giving lone zeros between values; the others
    // are never zero.
    words ray;
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_int_distribution<int> len(1, 40);
    std::uniform_int_distribution<int> value(0, 0xFFFF);
    while (static_cast<int32_t>(ray.size()) < length) {
        const int k = kind(gen);
        const int n = len(gen);
        for (int i = 0; i < n && static_cast<int32_t>(ray.size()) < length; ++i) {
            if (k <= 1) {
                ray.push_back(0);
            } else if (k == 2) {
                ray.push_back(i % 3 == 2 ? 0 : static_cast<uint16_t>(value(gen)));
            } else {
                // Or-ing in 1 keeps the value nonzero.
                ray.push_back(static_cast<uint16_t>(value(gen) | 1));
            }
        }
    }
    return ray;
}

TEST(RayCodeRoundTrip, RandomRaysKeepTheInvariants) {
    for (uint32_t seed : {1u, 7u, 2024u, 65537u}) {
        std::mt19937 gen(seed);
        std::uniform_int_distribution<int32_t> length(0, 3078);
        for (int trial = 0; trial < 200; ++trial) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " trial " << trial);
            // The first five trials use lengths 0 to 4 to cover the smallest rays.
            const words ray = random_ray(gen, trial < 5 ? trial : length(gen));
            const words code = compress(ray);
            ASSERT_LE(code.size(), ray.size() + 2);
            expect_well_formed(code);
            // An ASSERT inside expect_well_formed returns only from that helper, so the test must
            // stop here itself.
            if (HasFatalFailure()) return;

            const int32_t n = static_cast<int32_t>(ray.size());
            words out(ray.size() + 1, 0xAAAA);
            int32_t used = -1, produced = -1;
            // Capacity is exactly the ray length: a correct code fills it with nothing left over.
            ASSERT_EQ(ray_expand(code.data(), static_cast<int32_t>(code.size()), &used, out.data(), n, &produced), 1);
            EXPECT_EQ(used, static_cast<int32_t>(code.size()));
            ASSERT_EQ(produced, n);
            EXPECT_TRUE(std::equal(ray.begin(), ray.end(), out.begin()));

            int32_t length_out = -1;
            ASSERT_EQ(ray_expanded_length(code.data(), static_cast<int32_t>(code.size()), &used, &length_out), 1);
            EXPECT_EQ(length_out, n);
        }
    }
}

TEST(RayCodeRoundTrip, ReadDecodersAcrossRecordBoundaries) {
    // A sequence of rays laid out as record payloads, starting at several
    // places so that control words and data runs straddle record boundaries
    // at every byte position.
    std::mt19937 gen(99);
    std::vector<words> rays;
    std::vector<words> codes;
    for (int i = 0; i < 40; ++i) {
        // Lengths run from 100 to 1543 words in steps of 37.
        rays.push_back(random_ray(gen, 100 + 37 * i));
        codes.push_back(compress(rays.back()));
    }
    for (size_t skip : {0u, 1u, 6000u, 6130u, 6131u}) {
        SCOPED_TRACE(testing::Message() << "start at payload byte " << skip);
        // Two identical streams: a feeds the expander and b the skipper, and they must end each
        // ray at the same byte.
        record_reader a = records_of(codes, skip);
        record_reader b = records_of(codes, skip);
        for (size_t i = 0; i < rays.size(); ++i) {
            // The budget is exactly the code length, so each ray ends precisely where the next
            // begins.
            const int32_t budget = static_cast<int32_t>(codes[i].size());
            words out(rays[i].size(), 0xAAAA);
            int32_t used = -1, produced = -1;
            const int calls_before = a.calls;
            ASSERT_EQ(ray_expand_read(record_reader::read, &a, budget, &used, out.data(),
                                      static_cast<int32_t>(out.size()), &produced),
                      1);
            EXPECT_EQ(used, budget);
            ASSERT_EQ(out, rays[i]);
            // One call per control word and one per data run.
            int controls = 0, data_runs = 0;
            // Walks the code once: every control word is one read, and each data run adds one more
            // read for its words.
            for (size_t c = 0; c < codes[i].size(); ++c) {
                ++controls;
                if (codes[i][c] & 0x8000) {
                    ++data_runs;
                    c += codes[i][c] & 0x7FFF;
                }
            }
            EXPECT_EQ(a.calls - calls_before, controls + data_runs);

            int32_t length = -1;
            ASSERT_EQ(ray_skip_read(record_reader::read, &b, budget, &used, &length), 1);
            EXPECT_EQ(used, budget);
            EXPECT_EQ(length, static_cast<int32_t>(rays[i].size()));
            // Equal positions show the skipper consumes exactly the bytes the expander does.
            EXPECT_EQ(a.pos, b.pos);
        }
    }
}

TEST(RayCodeRoundTrip, BudgetExhaustionStopsTheReaders) {
    // A long data run (more than one skip piece) followed by zero runs.
    words ray(1200, 3);
    ray.insert(ray.end(), 10, 0);
    ray.push_back(4);
    ray.insert(ray.end(), 5, 0);
    const words code = compress(ray);
    // The code is one run header, 1200 threes, the zero run of 10, a one-word run holding 4, the
    // zero run of 5 and the end word: 1206 words.
    ASSERT_EQ(code.size(), 1 + 1200 + 1 + 1 + 1 + 1 + 1u);
    const int32_t full = static_cast<int32_t>(code.size());
    struct {
        int32_t budget;
        int32_t used;
    } cases[] = {
        {1, 2},     // the first data run cannot be taken
        {1200, 2},  // still one word short
        {1201, 1202},
        {full - 1, full},
        {full, full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "budget " << c.budget);
        // Only a budget covering the whole code succeeds.
        const status_code expected = c.budget >= full ? 1 : ST_RAY_CODE_ENDED;
        // Starting 32 payload bytes before record 0 ends puts the first 16 words in record 0, so
        // the long data run crosses into record 1.
        record_reader rr = records_of({code}, 6100);
        words out(ray.size(), 0xAAAA);
        int32_t used = -1, produced = -1;
        EXPECT_EQ(ray_expand_read(record_reader::read, &rr, c.budget, &used, out.data(),
                                  static_cast<int32_t>(out.size()), &produced),
                  expected);
        EXPECT_EQ(used, c.used);
        // Never more bytes consumed than the budget allows.
        const size_t consumed_bytes = rr.pos - (12 + 6100) - (rr.pos > 6144 ? 12 : 0);
        EXPECT_LE(consumed_bytes, static_cast<size_t>(c.budget) * 2);

        record_reader rs = records_of({code}, 6100);
        int32_t length = -1;
        EXPECT_EQ(ray_skip_read(record_reader::read, &rs, c.budget, &used, &length), expected);
        EXPECT_EQ(used, c.used);
        // The skipper stops at the same byte as the expander for every budget.
        EXPECT_EQ(rs.pos, rr.pos);
    }
}

}  // namespace
