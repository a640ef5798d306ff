// The raw reader on files of the test raw builder: the sweep-header
// look-ahead, reading past types beyond the first sixteen, reads bounded by
// the product's end, and the record-number check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "product/raw_reader.h"
#include "product/ray_code.h"
#include "support/raw_builder.h"

namespace {

// What a walk of the whole product found: per sweep, the types whose sweep
// header was taken and every ray expanded (or skipped past the 16th type).
struct walk_result {
    std::vector<std::vector<int>> headers;                   // [sweep] -> types
    std::vector<std::vector<std::vector<uint16_t>>> rays;    // [sweep][item] -> words (skipped: empty)
    status_code status = STATUS_OK;
};

walk_result walk(const le::bytes& raw, const std::vector<int>& types, int sweeps, int rays) {
    raw_reader r;
    raw_reader_start(&r, raw.data(), raw.size(), nullptr, nullptr);
    walk_result out;
    alignas(8) uint16_t ray[RAW_RAY_BUFFER_WORDS];
    for (int s = 0; s < sweeps && out.status == STATUS_OK; ++s) {
        out.headers.emplace_back();
        out.rays.emplace_back();
        for (int t : types) {
            ingest_sweep_header h;
            if (raw_take_sweep_header(&r, t, &h)) {
                EXPECT_EQ(h.data_type, t);
                out.headers.back().push_back(t);
            }
        }
        for (int l = 0; l < rays && out.status == STATUS_OK; ++l) {
            for (size_t i = 0; i < types.size() && out.status == STATUS_OK; ++i) {
                if (i >= static_cast<size_t>(RAW_MAX_TYPE_SLOTS)) {
                    out.status = raw_skip_ray(&r);
                    out.rays.back().emplace_back();
                    continue;
                }
                int32_t produced = 0;
                out.status = raw_expand_ray(&r, ray, &produced);
                out.rays.back().emplace_back(ray, ray + produced);
            }
        }
        raw_reader_end_sweep(&r);
    }
    return out;
}

// The rays of the fixture description in walk order (ray index, then type position).
std::vector<std::vector<uint16_t>> items(const rawtest::raw_sweep& s) {
    std::vector<std::vector<uint16_t>> out;
    for (size_t l = 0; l < s.rays.at(0).size(); ++l)
        for (const auto& type_rays : s.rays) out.push_back(type_rays[l]);
    return out;
}

TEST(RawReader, LooksAheadForSweepHeadersOfTypesWithoutData) {
    rawtest::ingest_volume v = rawtest::simple_volume(3, {2, 3, 4}, 6, 40, 2);
    for (rawtest::ingest_file& f : v.files)
        if (f.sweep == 2 && f.data_type == 3) f.missing = true;
    const rawtest::raw_spec spec = rawtest::raw_from_volume(v);
    const walk_result w = walk(rawtest::build_raw(spec), {2, 3, 4}, 3, 6);
    ASSERT_EQ(w.status, STATUS_OK);
    EXPECT_EQ(w.headers[0], (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(w.headers[1], (std::vector<int>{2, 4}));
    EXPECT_EQ(w.headers[2], (std::vector<int>{2, 3, 4}));
    for (int s = 0; s < 3; ++s) EXPECT_EQ(w.rays[static_cast<size_t>(s)], items(spec.sweeps[static_cast<size_t>(s)]));
}

TEST(RawReader, ReadsPastTypesBeyondTheSixteenth) {
    std::vector<int> types;
    for (int t = 1; t <= 18; ++t) types.push_back(t);
    // Long rays, so that items run across records.
    const rawtest::raw_spec spec = rawtest::raw_from_volume(rawtest::simple_volume(2, types, 4, 300, 4));
    const walk_result w = walk(rawtest::build_raw(spec), types, 2, 4);
    ASSERT_EQ(w.status, STATUS_OK);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(w.headers[static_cast<size_t>(s)], types);
        const auto want = items(spec.sweeps[static_cast<size_t>(s)]);
        ASSERT_EQ(w.rays[static_cast<size_t>(s)].size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            if (i % 18 >= 16) continue;  // skipped
            EXPECT_EQ(w.rays[static_cast<size_t>(s)][i], want[i]) << "sweep " << s << " item " << i;
        }
    }
}

TEST(RawReader, StopsAtTheProductsEnd) {
    rawtest::raw_spec spec = rawtest::raw_from_volume(rawtest::simple_volume(1, {2}, 40, 400, 6));
    spec.truncate_bytes = rawtest::build_raw(spec).size() / 2;  // into the rays
    const le::bytes raw = rawtest::build_raw(spec);
    const walk_result w = walk(raw, {2}, 1, 40);
    EXPECT_EQ(w.status, ST_RAY_CODE_ENDED);
    EXPECT_LT(w.rays[0].size(), 40u);

    // A read past the end delivers end words and says so.
    raw_reader r;
    raw_reader_start(&r, raw.data(), 2 * RAW_RECORD_SIZE + 20, nullptr, nullptr);
    uint8_t bytes[16];
    read_raw_bytes(&r, bytes, sizeof bytes);
    EXPECT_TRUE(r.ran_out);
    EXPECT_EQ(std::memcmp(bytes, raw.data() + 2 * RAW_RECORD_SIZE + 12, 8), 0);
    EXPECT_EQ(bytes[8], 1);
    EXPECT_EQ(bytes[9], 0);
    EXPECT_EQ(raw_reader_budget(&r), 0);
}

TEST(RawReader, HeldBinCount) {
    alignas(8) uint16_t ray[RAW_RAY_BUFFER_WORDS] = {};
    ray[4] = 30;  // bins word
    EXPECT_EQ(raw_ray_bins(ray, 6 + 8, 1, 100), 16);  // 16 bytes delivered
    EXPECT_EQ(raw_ray_bins(ray, 6 + 8, 2, 100), 8);
    EXPECT_EQ(raw_ray_bins(ray, 6 + 20, 1, 100), 30);
    EXPECT_EQ(raw_ray_bins(ray, 6 + 20, 1, 12), 12);
    EXPECT_EQ(raw_ray_bins(ray, 0, 1, 100), 0);
    ray[4] = static_cast<uint16_t>(-4);
    EXPECT_EQ(raw_ray_bins(ray, 6 + 20, 1, 100), 0);
}

TEST(RawReader, RayTimeIsUtc) {
    ingest_sweep_header h{};
    h.start_time = ymds_time{23 * 3600 + 50 * 60, 0, 2024, 3, 30};
    // 23:50 recorded 60 minutes west, plus 15 minutes of the ray.
    const ymds_time t = raw_ray_time(h, 900, 60);
    EXPECT_EQ(t.iyear, 2024);
    EXPECT_EQ(t.imon, 3);
    EXPECT_EQ(t.iday, 31);
    EXPECT_EQ(t.isec, 1u * 3600 + 5 * 60);
    EXPECT_NE(t.imills & YMDS_UTC, 0);
}

// The program's log routine: the context is its prefix.
void log_to_stderr(void* context, const char* text) {
    std::fputs(static_cast<const char*>(context), stderr);
    std::fputs(text, stderr);
}

// A record whose number is not its index stops the walk: the line is
// logged once, nothing of that record or later ones is delivered (end words
// instead), and the reader says so, so that its caller fails.
TEST(RawReader, RecordNumberMismatchStopsTheWalk) {
    rawtest::raw_spec spec = rawtest::raw_from_volume(rawtest::simple_volume(1, {2}, 40, 400, 6));
    spec.record_numbers[3] = 9;
    const le::bytes raw = rawtest::build_raw(spec);
    raw_reader r;
    raw_reader_start(&r, raw.data(), raw.size(), log_to_stderr, const_cast<char*>("log: "));
    std::vector<uint8_t> sink(3 * RAW_RECORD_SIZE, 0xEE);
    testing::internal::CaptureStderr();
    read_raw_bytes(&r, sink.data(), static_cast<int32_t>(sink.size()));
    uint8_t more[4];
    read_raw_bytes(&r, more, 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "log: Block header mismatch (9) at block 3\n");
    EXPECT_TRUE(r.mismatch);
    EXPECT_TRUE(r.ran_out);
    // Record 2's payload came through; from record 3 on, end words.
    const std::size_t payload = RAW_RECORD_SIZE - RAW_RECORD_HEADER_SIZE;
    EXPECT_TRUE(std::equal(sink.begin(), sink.begin() + static_cast<long>(payload),
                           raw.begin() + 2 * RAW_RECORD_SIZE + RAW_RECORD_HEADER_SIZE));
    for (std::size_t i = payload; i < sink.size(); i += 2) {
        ASSERT_EQ(sink[i], 1) << i;
        ASSERT_EQ(sink[i + 1], 0) << i;
    }
}

}  // namespace
