// The independent UF checker itself: it reads fixture files of the test UF
// builder back word for word and refuses each kind of damage.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/uf_builder.h"
#include "support/uf_check.h"

namespace {

// The process id in the name keeps concurrent test runs from sharing a file, and the case name
// keeps the damage cases apart within one run.
std::string temp_path(const char* name) {
    return std::string("/tmp/ufcheck_") + std::to_string(getpid()) + "_" + name + ".uf";
}

uftest::volume_spec small_volume() {
    uftest::volume_spec spec;
    spec.rays = 4;
    spec.gates = 5;
    spec.optional_header = true;
    // Gate 2 is left without a value so the checker must report it as -32768. Field 0 of the first
    // ray gives 10, 11, none, 13, 14, which at scale 100 are the words 1000, 1100, -32768, 1300,
    // 1400. Field 1 gives -3.25 + g, which becomes -325, -225, -32768, -25, 75.
    spec.value = [](int s, int r, int f, int g) -> std::optional<double> {
        if (g == 2) return std::nullopt;
        return f == 0 ? 10.0 + s + r * 0.5 + g : -3.25 + g;
    };
    return spec;
}

ufcheck::result check_bytes(const std::vector<uint8_t>& bytes, const char* name) {
    const std::string path = temp_path(name);
    uftest::write_file(path, bytes);
    // check_file returns its verdict as a value, so the temporary file is removed on the refusing
    // path as well.
    ufcheck::result r = ufcheck::check_file(path);
    std::remove(path.c_str());
    return r;
}

TEST(UfCheck, DumpsEveryRecordOfABuilderVolume) {
    const uftest::volume_spec spec = small_volume();
    const ufcheck::result r = check_bytes(uftest::uf_file(uftest::make_volume(spec)), "good");
    ASSERT_EQ(r.status, 0) << r.fault;
    // Eight records are four rays in each of two sweeps, so records[7] is the last ray of sweep 2.
    ASSERT_EQ(r.records.size(), 8u);
    const ufcheck::record& first = r.records[0];
    EXPECT_EQ(first.header.at("sweep"), "1");
    EXPECT_EQ(first.header.at("ray"), "1");
    EXPECT_EQ(first.header.at("zone"), "UT");
    EXPECT_EQ(first.header.at("site"), "TESTSITE");
    EXPECT_EQ(first.header.at("time"), "2004-06-01T12:00:00");
    EXPECT_EQ(first.header.at("fixed"), "32");
    EXPECT_FALSE(first.optional.empty());
    ASSERT_EQ(first.fields.size(), 2u);
    EXPECT_EQ(first.fields[0].at("name"), "CZ");
    EXPECT_EQ(ufcheck::numbers(first.fields[0].at("values")), (std::vector<int>{1000, 1100, -32768, 1300, 1400}));
    EXPECT_EQ(first.fields[1].at("name"), "VR");
    EXPECT_EQ(first.fields[1].at("nyquist"), "1600");
    EXPECT_EQ(ufcheck::numbers(first.fields[1].at("values")), (std::vector<int>{-325, -225, -32768, -25, 75}));
    EXPECT_EQ(r.records[7].header.at("sweep"), "2");
    EXPECT_EQ(r.records[7].header.at("fixed"), "96");
}

// Either change may be null. ray_change edits the ray structs before uf_file frames them, and
// byte_change edits the framed file bytes afterwards.
struct damage {
    const char* name;
    std::function<void(std::vector<uftest::uf_ray>&)> ray_change;  // before framing
    std::function<void(std::vector<uint8_t>&)> byte_change;        // of the first record's framed bytes
    const char* fault;                                             // part of the checker's message
};

// Stores v big-endian, high byte first, which is the byte order the UF words are read back in.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

void PrintTo(const damage& d, std::ostream* os) { *os << d.name; }

class UfCheckDamage : public ::testing::TestWithParam<damage> {};

TEST_P(UfCheckDamage, IsRefused) {
    const damage& d = GetParam();
    std::vector<uftest::uf_ray> rays = uftest::make_volume(small_volume());
    if (d.ray_change) d.ray_change(rays);
    std::vector<uint8_t> bytes = uftest::uf_file(rays);
    if (d.byte_change) d.byte_change(bytes);
    const ufcheck::result r = check_bytes(bytes, d.name);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.fault.find(d.fault), std::string::npos) << r.fault;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UfCheckDamage,
    ::testing::Values(
        damage{"lengths_differ", nullptr, [](std::vector<uint8_t>& b) {
                   // Bytes 2 and 3 hold the low half of the leading big-endian length word, and
                   // b[4 + length + 3] is the low byte of the trailing one. Flipping bit 1 instead
                   // of bit 0 keeps the trailing length even, so only the "differ" check can fire.
                   const size_t length = (size_t{b[2]} << 8) | b[3];
                   b[4 + length + 3] ^= 2;
               }, "differ"},
        damage{"odd_length", nullptr, [](std::vector<uint8_t>& b) { b[3] ^= 1; }, "even"},
        damage{"no_uf", nullptr, [](std::vector<uint8_t>& b) { b[4] = 'X'; }, "'UF'"},
        damage{"data_header_outside", nullptr, [](std::vector<uint8_t>& b) { put16(b, 4 + 8, 5000); },
               "outside"},
        damage{"field_past_end", [](std::vector<uftest::uf_ray>& r) { r[0].fields[1].gate_count = 40; }, nullptr,
               "runs past"},
        damage{"scale_zero", [](std::vector<uftest::uf_ray>& r) { r[0].fields[0].scale = 0; }, nullptr, "scale 0"},
        damage{"month_13", [](std::vector<uftest::uf_ray>& r) { r[0].month = 13; }, nullptr, "invalid date"},
        damage{"february_30", [](std::vector<uftest::uf_ray>& r) { r[0].month = 2, r[0].day = 30; }, nullptr,
               "invalid date"},
        damage{"sweep_back", [](std::vector<uftest::uf_ray>& r) { r[5].sweep_number = 1; }, nullptr, "after"},
        damage{"fixed_angle_moves", [](std::vector<uftest::uf_ray>& r) { r[1].fixed_angle = 0.7; }, nullptr,
               "fixed angle"},
        damage{"mixed_sign", [](std::vector<uftest::uf_ray>& r) { r[0].latitude[1] = -5; }, nullptr, "mixed sign"},
        damage{"bits_8", nullptr, [](std::vector<uint8_t>& b) {
                   // bits-per-gate word of the first field: header position word + 18
                   const size_t data_header = ((size_t{b[4 + 8]} << 8) | b[4 + 9]);
                   // The word after the data header position, read through the 1-based data header
                   // position, gives the first field's 1-based header position. The write then
                   // lands on 1-based word field + 18.
                   const size_t field = (size_t{b[4 + 2 * (data_header - 1) + 8]} << 8) | b[4 + 2 * (data_header - 1) + 9];
                   put16(b, 4 + 2 * (field - 1 + 18), 8);
               }, "bits per gate"}),
    [](const ::testing::TestParamInfo<damage>& info) { return std::string(info.param.name); });

}  // namespace
