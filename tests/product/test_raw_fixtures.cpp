// The raw-file fixtures check each other: what the raw builder writes passes
// raw_walk and decodes to the rays it was given, and each fault the builder
// can put in is caught by the walk.
#include <gtest/gtest.h>

#include "support/raw_builder.h"
#include "support/raw_walk.h"

namespace {

using le::bytes;

TEST(RawFixtures, CoderOfTheFixtures) {
    const std::vector<uint16_t> in{5, 0, 0, 0, 7, 0, 0, 9, 0, 0, 0, 0};
    const auto code = rawtest::rle_encode(in);
    EXPECT_EQ(code, (std::vector<uint16_t>{0x8001, 5, 3, 0x8004, 7, 0, 0, 9, 4, 1}));
    std::vector<uint16_t> out;
    size_t used = 0;
    ASSERT_TRUE(rawtest::rle_decode(code.data(), code.size(), &used, &out));
    EXPECT_EQ(out, in);
    EXPECT_EQ(used, code.size());
    EXPECT_FALSE(rawtest::rle_decode(code.data(), code.size() - 1, &used, &out));
}

TEST(RawFixtures, BuilderOutputPassesTheWalk) {
    // Long rays so that items straddle records; a missing file and an empty
    // slot so that absent rays and a missing sweep header occur.
    auto v = rawtest::simple_volume(3, {2, 3, 9}, 10, 900, 5);
    v.files[4].missing = true;       // sweep 2, type 3
    v.files[0].slots[2].reset();     // sweep 1, dBZ, slot 2
    const auto spec = rawtest::raw_from_volume(v);
    const bytes file = rawtest::build_raw(spec);
    const auto w = rawtest::raw_walk_bytes(file);
    ASSERT_TRUE(w.ok) << w.error;
    ASSERT_EQ(w.sweeps.size(), 3u);
    EXPECT_EQ(w.sweeps[1].headers.size(), 2u);
    for (size_t s = 0; s < 3; ++s) {
        EXPECT_EQ(w.sweeps[s].number, static_cast<int>(s + 1));
        EXPECT_EQ(w.sweeps[s].rays, spec.sweeps[s].rays);
    }
    EXPECT_TRUE(w.sweeps[0].rays[0][2].empty());
    EXPECT_TRUE(w.sweeps[1].rays[1][0].empty());
    EXPECT_EQ(w.sweeps[0].rays[0][0].size(), 6u + 450);
}

TEST(RawFixtures, WalkFindsEachFault) {
    const auto v = rawtest::simple_volume(2, {2, 3}, 8, 700, 9);
    struct {
        const char* name;
        void (*fault)(rawtest::raw_spec&);
    } cases[] = {
        {"wrong record number", [](rawtest::raw_spec& s) { s.record_numbers[3] = 9; }},
        {"truncated last record", [](rawtest::raw_spec& s) { s.truncate_bytes = 100; }},
        {"size word differs", [](rawtest::raw_spec& s) { s.size_word_delta = 6144; }},
        {"missing end word", [](rawtest::raw_spec& s) { s.drop_end_word.push_back({1, 15}); }},
        {"bad product identifier", [](rawtest::raw_spec& s) { s.product_id = 28; }},
        {"bad ingest identifier", [](rawtest::raw_spec& s) { s.ingest_id = 24; }},
        {"sweep header out of type order", [](rawtest::raw_spec& s) { std::swap(s.sweeps[0].headers[0], s.sweeps[0].headers[1]); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto spec = rawtest::raw_from_volume(v);
        c.fault(spec);
        const auto w = rawtest::raw_walk_bytes(rawtest::build_raw(spec));
        EXPECT_FALSE(w.ok);
        EXPECT_FALSE(w.error.empty());
    }
}

}  // namespace
