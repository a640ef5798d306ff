// UF volume -> ufimport -> raw product, checked with the independent raw
// walker: the ingest header fields, the codes of chosen gates, the ray
// slots, bin replication, the stored times, temporary files and concurrent
// runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/le_bytes.h"
#include "support/raw_walk.h"
#include "support/uf_builder.h"
#include "ufimport_runner.h"

namespace {

using rays_t = std::vector<uftest::uf_ray>;

constexpr int CONF = 12;    // ingest_configuration in the ingest header
constexpr int TASK = 492;   // task_configuration
constexpr int DBZ = 2, VEL = 3;

const std::vector<std::string> BASE_CONF = {"LOG TERM", "SITE TESTSITE Test 0 UTC UTC", "TASK TESTSITE PPI 0.5 TASK_A"};

class UfimportVolume : public ::testing::Test {
protected:
    ufrun::workspace w;
    void SetUp() override { w = ufrun::make_workspace("volume"); }
    void TearDown() override { ufrun::remove_workspace(w); }

    // Converts with the base configuration and extra lines.
    rawtest::walk_result convert(const rays_t& rays, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> conf = BASE_CONF;
        conf.insert(conf.end(), extra.begin(), extra.end());
        return convert_with(rays, conf, {});
    }
    rawtest::walk_result convert_with(const rays_t& rays, const std::vector<std::string>& conf,
                                      const std::map<std::string, std::optional<std::string>>& env) {
        uftest::write_file(w.input.string(), uftest::uf_file(rays));
        ufrun::write_conf(w, conf);
        last = ufrun::run(ufrun::default_args(w), ufrun::environment(w, env));
        EXPECT_EQ(last.status, 0) << last.err;
        EXPECT_TRUE(ufrun::temp_entries(w).empty());
        rawtest::walk_result r = rawtest::raw_walk(w.output.string());
        EXPECT_TRUE(r.ok) << r.error;
        return r;
    }
    ufrun::run_result last;
};

// Bin i of a decoded ray (ray_header words first).
int bin(const std::vector<uint16_t>& ray, int i) {
    const uint16_t word = ray.at(6 + static_cast<std::size_t>(i) / 2);
    return i % 2 == 0 ? (word & 0xFF) : (word >> 8);
}

int type_position(const rawtest::walked_sweep& s, int type) {
    for (std::size_t k = 0; k < s.types.size(); ++k)
        if (s.types[k] == type) return static_cast<int>(k);
    return -1;
}

uint16_t bin2(double degrees) { return static_cast<uint16_t>(std::lround(std::fmod(degrees, 360.0) * 65536.0 / 360.0) & 0xFFFF); }

// Two sweeps of 36 rays (N = 36), 15 gates: an odd count, so every ray
// carries a zero pad byte.  Chosen gates: dBZ 20.0 -> 104, missing -> 0,
// -32 -> 0, 95.5 -> 254 (clamped); V with the Nyquist 13.25 m/s that
// PRT 1000 us and 5.3 cm give: 5.0 -> round(5 x 127 / 13.25 + 128) = 176,
// 0 -> 128, -13.25 -> 1, 20 -> 254 (clamped), missing -> 0.
TEST_F(UfimportVolume, KnownGatesHeaderFieldsAndLayout) {
    uftest::volume_spec spec;
    spec.rays = 36;
    spec.step = 10;
    spec.gates = 15;
    spec.nyquist = 13.25;
    spec.value = [](int, int ray, int field, int gate) -> std::optional<double> {
        static const std::optional<double> dbz[] = {20.0, std::nullopt, -32.0, 95.5};
        static const std::optional<double> vel[] = {5.0, std::nullopt, 0.0, -13.25, 20.0};
        if (field == 0) return gate < 4 ? dbz[gate] : std::optional<double>(ray * 0.5);
        return gate < 5 ? vel[gate] : std::optional<double>(1.0);
    };
    const rawtest::walk_result r = convert(uftest::make_volume(spec));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.sweeps.size(), 2u);

    const le::bytes& ih = r.ingest_header;
    EXPECT_EQ(le::get_i16(ih, CONF + 180), 36);                  // rays per 360
    EXPECT_EQ(le::get_i16(ih, CONF + 182), 0);
    EXPECT_EQ(le::get_i16(ih, CONF + 184), 36);                  // rays per sweep
    EXPECT_EQ(le::get_text(ih, CONF + 150, 16), "Test            ");
    EXPECT_EQ(le::get_i16(ih, CONF + 178), 100);                 // antenna height
    EXPECT_EQ(le::get_i32(ih, CONF + 188), 10000);               // altitude cm
    EXPECT_EQ(le::get_u32(ih, TASK + 136), (1u << DBZ) | (1u << VEL));
    EXPECT_EQ(le::get_i32(ih, TASK + 268), 1000);                // PRF from the PRT
    EXPECT_EQ(le::get_i32(ih, TASK + 272), 50);                  // 150 m depth: 0.50 us
    EXPECT_EQ(le::get_i16(ih, TASK + 276), 0);                   // PRF ratio code
    EXPECT_EQ(le::get_i16(ih, TASK + 282), 32);                  // samples
    EXPECT_EQ(le::get_i16(ih, TASK + 470), -480);                // calibration -30 x 16
    EXPECT_EQ(le::get_i32(ih, TASK + 772), 12500);               // first bin, cm
    EXPECT_EQ(le::get_i32(ih, TASK + 776), 12500 + 14 * 25000);  // last bin, cm
    EXPECT_EQ(le::get_i16(ih, TASK + 780), 15);
    EXPECT_EQ(le::get_i16(ih, TASK + 782), 15);
    EXPECT_EQ(le::get_i32(ih, TASK + 788), 25000);
    EXPECT_EQ(le::get_i16(ih, TASK + 932), 4);                   // PPI
    EXPECT_EQ(le::get_i16(ih, TASK + 934), 10000);               // 10 degrees
    EXPECT_EQ(le::get_i16(ih, TASK + 938), 2);
    EXPECT_EQ(le::get_u16(ih, TASK + 944), bin2(0.5));
    EXPECT_EQ(le::get_u16(ih, TASK + 946), bin2(1.5));
    EXPECT_EQ(le::get_i32(ih, TASK + 1252), 530);                // 339 / 64 cm
    EXPECT_EQ(le::get_u32(ih, TASK + 1316), 11930464u);          // 1 degree
    EXPECT_EQ(le::get_text(ih, TASK + 1576, 12), "TASK_A      ");
    // 52 30' 0" and 13 15' 0.5" (32/64 s) as 32-bit binary angles.
    EXPECT_NEAR(le::get_i32(ih, CONF + 168) / 11930464.711111112, 52.5, 1e-6);
    EXPECT_NEAR(le::get_i32(ih, CONF + 172) / 11930464.711111112, 13.25 + 0.5 / 3600, 1e-6);
    EXPECT_EQ(le::get_u16(r.product_header, 12 + 12), 15);       // RAW

    for (const rawtest::walked_sweep& s : r.sweeps) {
        const int z = type_position(s, DBZ), v = type_position(s, VEL);
        ASSERT_GE(z, 0);
        ASSERT_GE(v, 0);
        EXPECT_EQ(le::get_i16(s.headers[0], 30), 36);
        EXPECT_EQ(le::get_i16(s.headers[0], 32), 36);  // every slot filled
        for (int slot = 0; slot < 36; ++slot) {
            const std::vector<uint16_t>& zr = s.rays[z][slot];
            const std::vector<uint16_t>& vr = s.rays[v][slot];
            ASSERT_EQ(zr.size(), 6u + 8u) << slot;  // header, 15 bins and the pad byte
            EXPECT_EQ(zr[0], bin2(slot * 10.0));     // start azimuth
            EXPECT_EQ(static_cast<int16_t>(zr[4]), 15);
            EXPECT_EQ(bin(zr, 0), 104);
            EXPECT_EQ(bin(zr, 1), 0);
            EXPECT_EQ(bin(zr, 2), 0);
            EXPECT_EQ(bin(zr, 3), 254);
            EXPECT_EQ(bin(zr, 4), static_cast<int>(std::floor(2 * (slot * 0.5 + 32) + 0.5)));
            EXPECT_EQ(bin(zr, 15), 0);  // the pad byte
            EXPECT_EQ(bin(vr, 0), 176);
            EXPECT_EQ(bin(vr, 1), 0);
            EXPECT_EQ(bin(vr, 2), 128);
            EXPECT_EQ(bin(vr, 3), 1);
            EXPECT_EQ(bin(vr, 4), 254);
        }
        // Ray times: 30 s per sweep spread over 36 rays, from the sweep start.
        EXPECT_EQ(s.rays[z][35][5], 35 * 30 / 36);
    }
}

// N = 360: a ray at 359.9 degrees goes to slot 0; of two rays that round to
// one slot the first keeps it for all its types; odd first rays spread
// the data types.
TEST_F(UfimportVolume, RaySlots) {
    uftest::volume_spec spec;
    spec.fixed_angles = {0.5};
    spec.rays = 360;
    spec.step = 1;
    spec.gates = 4;
    spec.nyquist = 13.25;
    spec.value = [](int, int ray, int, int) -> std::optional<double> {
        return ray == 0 ? 40.0 : ray == 10 ? 10.0 : ray == 11 ? 30.0 : 0.0;
    };
    rays_t rays = uftest::make_volume(spec);
    rays[0].azimuth = 359.9;
    rays[11].azimuth = 10.2;
    const rawtest::walk_result r = convert(rays);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(le::get_i16(r.ingest_header, CONF + 180), 360);
    const rawtest::walked_sweep& s = r.sweeps.at(0);
    const int z = type_position(s, DBZ), v = type_position(s, VEL);
    EXPECT_EQ(bin(s.rays[z][0], 0), 144);   // 40 dBZ from the ray at 359.9
    EXPECT_EQ(s.rays[z][0][0], bin2(uftest::x64(359.9) / 64.0));
    EXPECT_EQ(bin(s.rays[z][10], 0), 84);   // the first of the two rays at slot 10
    EXPECT_TRUE(s.rays[z][11].empty());     // nothing reached slot 11
    EXPECT_TRUE(s.rays[v][11].empty());
    EXPECT_FALSE(s.rays[v][10].empty());
    EXPECT_EQ(le::get_i16(s.headers[0], 32), 359);
}

// 250 m and 500 m fields in one volume: the 500 m values are written twice.
// Whichever field comes first, the volume keeps the finer spacing.
TEST_F(UfimportVolume, BinReplication) {
    for (const bool velocity_first : {false, true}) {
        SCOPED_TRACE(velocity_first ? "VR first" : "CZ first");
        uftest::volume_spec spec;
        spec.rays = 36;
        spec.step = 10;
        spec.gates = 8;
        spec.nyquist = 13.25;
        spec.value = [](int, int, int field, int gate) -> std::optional<double> {
            return field == 0 ? 10.0 + gate : 0.5 * gate;
        };
        rays_t rays = uftest::make_volume(spec);
        for (uftest::uf_ray& ray : rays) {
            uftest::uf_field& vr = ray.fields[1];
            vr.gate_spacing_m = 500;
            vr.range_adjust_m = 250;
            vr.gates.resize(4);
            if (velocity_first) std::swap(ray.fields[0], ray.fields[1]);
        }
        const rawtest::walk_result r = convert(rays, {"ALLOW_MIXED_BIN_SPACING"});
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(le::get_i16(r.ingest_header, TASK + 782), 8);
        EXPECT_EQ(le::get_i32(r.ingest_header, TASK + 788), 25000);
        EXPECT_EQ(le::get_i32(r.ingest_header, TASK + 772), 12500);
        const rawtest::walked_sweep& s = r.sweeps.at(1);
        const int z = type_position(s, DBZ), v = type_position(s, VEL);
        const std::vector<uint16_t>& zr = s.rays[z][7];
        const std::vector<uint16_t>& vr = s.rays[v][7];
        ASSERT_EQ(static_cast<int16_t>(zr.at(4)), 8);
        ASSERT_EQ(static_cast<int16_t>(vr.at(4)), 8);
        for (int g = 0; g < 8; ++g) {
            EXPECT_EQ(bin(zr, g), 2 * (10 + g + 32)) << g;
            const double value = 0.5 * (g / 2);
            EXPECT_EQ(bin(vr, g), static_cast<int>(std::floor(value * 127 / 13.25 + 128 + 0.5))) << g;
        }
    }
}

// DATA lines: the first line of a data type gives the scale and offset of
// every name of that type.
TEST_F(UfimportVolume, DataLinesScaleAndOffset) {
    uftest::volume_spec spec;
    spec.rays = 36;
    spec.step = 10;
    spec.gates = 2;
    spec.fields = {"ZA", "ZB"};
    spec.value = [](int sweep, int, int, int gate) -> std::optional<double> { return 10.0 * gate + sweep; };
    const rawtest::walk_result r = convert(uftest::make_volume(spec), {"DATA ZA dBZ 0.5 10", "DATA ZB dBZ 2 0"});
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.sweeps.at(0).types, std::vector<int>{DBZ});
    // value x 0.5 + 10: gate 1 of sweep 1 is 10 x 0.5 + 10 = 15 dBZ -> 94.
    EXPECT_EQ(bin(r.sweeps[0].rays[0][3], 0), 84);
    EXPECT_EQ(bin(r.sweeps[0].rays[0][3], 1), 94);
}

// Stored times: a UTC site keeps UT with the UTC flag and zone 0; a LOCAL
// site 120 minutes east stores UT + 2 h with -120 at offset 166 of the
// ingest configuration and 438 of the product header, whatever the host's
// zone.  The optional header's time is the volume time, one day back when
// the first ray is just after midnight; words that no optional-header
// position points at are no optional header.
TEST_F(UfimportVolume, StoredTimes) {
    struct row {
        const char* site;
        const char* host_tz;
        int optional;              // 0 none; 1 optional header; 2 the same words, but no position points at them
        int32_t first_ray_second;  // of 2004-06-01
        int16_t zone_166;
        le::stamp volume;          // as stored
        le::stamp sweep1;
    };
    const std::vector<row> rows = {
        {"SITE TESTSITE Test 0 UTC UTC", "UTC", false, 12 * 3600, 0, {43200, 0x800, 2004, 6, 1}, {43200, 0x800, 2004, 6, 1}},
        {"SITE TESTSITE Test -120 CEST LOCAL", "UTC", false, 12 * 3600, -120, {50400, 0, 2004, 6, 1}, {50400, 0, 2004, 6, 1}},
        {"SITE TESTSITE Test -120 CEST", "CET-1CEST,M3.5.0,M10.5.0/3", false, 23 * 3600, -120, {3600, 0, 2004, 6, 2}, {3600, 0, 2004, 6, 2}},
        {"SITE TESTSITE Test 0 UTC UTC", "CET-1CEST,M3.5.0,M10.5.0/3", true, 5, 0, {86390, 0x800, 2004, 5, 31}, {5, 0x800, 2004, 6, 1}},
        {"SITE TESTSITE Test 300 EST LOCAL", "UTC", true, 5, 300, {68390, 0, 2004, 5, 31}, {68405, 0, 2004, 5, 31}},
        {"SITE TESTSITE Test 0 UTC UTC", "UTC", 2, 5, 0, {5, 0x800, 2004, 6, 1}, {5, 0x800, 2004, 6, 1}},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(std::string(t.site) + " / " + t.host_tz);
        uftest::volume_spec spec;
        spec.rays = 36;
        spec.step = 10;
        spec.gates = 2;
        spec.start_second = t.first_ray_second;
        rays_t rays = uftest::make_volume(spec);
        if (t.optional == 1) {
            // The volume started 15 s before the first ray, on the day before.
            rays[0].optional_header = true;
            rays[0].volume_hour = 23;
            rays[0].volume_minute = 59;
            rays[0].volume_second = 50;
        } else if (t.optional == 2) {
            // An optional header's words after the mandatory header, with
            // the optional-header position equal to the local-use position.
            rays[0].unreferenced_words = {0x5052, 0x4F4A, 0x4543, 0x5420, 0, 0, 23, 59, 50, 0x5441, 0x5045, 0x2020, 0x2020, 0};
        }
        const rawtest::walk_result rr = convert_with(rays, {"LOG TERM", t.site, "TASK TESTSITE PPI 0.5 TASK_A"},
                                                     {{"TZ", std::string(t.host_tz)}});
        ASSERT_TRUE(rr.ok) << rr.error;
        EXPECT_EQ(le::get_i16(rr.ingest_header, CONF + 166), t.zone_166);
        EXPECT_EQ(le::get_i16(rr.product_header, 438), t.zone_166);
        EXPECT_EQ(le::get_stamp(rr.ingest_header, CONF + 88), t.volume);
        EXPECT_EQ(le::get_stamp(rr.ingest_header, TASK + 1676), t.volume);
        EXPECT_EQ(le::get_stamp(rr.product_header, 364), t.volume);
        EXPECT_EQ(le::get_stamp(rr.sweeps.at(0).headers.at(0), 12), t.sweep1);
    }
}

// No temporary file remains after a SIGTERM in the middle of the second
// pass.  The program writes a line per ray (VERBOSE2) into a pipe that is
// not read, so it is still converting when the signal comes.
TEST_F(UfimportVolume, NothingLeftAfterSigterm) {
    uftest::volume_spec spec;
    spec.fixed_angles = {0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5};
    spec.rays = 360;
    spec.step = 1;
    spec.gates = 8;
    uftest::write_file(w.input.string(), uftest::uf_file(uftest::make_volume(spec)));
    ufrun::write_conf(w, {"LOG TERM", "VERBOSE2", "SITE TESTSITE Test 0 UTC UTC", "TASK TESTSITE PPI 0.5 TASK_A"});

    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // The signal may land inside an allocation, where the exit that follows
    // it cannot run a sanitizer's leak scan (that would wait on the
    // allocator's lock for ever): the sanitized build scans no leaks here.
    const ufrun::started_run started =
        ufrun::start(ufrun::default_args(w), ufrun::environment(w, {{"ASAN_OPTIONS", progrun::asan_options_with("detect_leaks=0")}}), pipe_fds[1]);
    const pid_t pid = started.pid;
    close(pipe_fds[1]);
    // Wait for the sweep files of the second pass.
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
        for (const auto& e : ufrun::fs::directory_iterator(w.temp))
            for (const auto& f : ufrun::fs::directory_iterator(e.path())) seen = seen || !f.path().empty();
        if (!seen) usleep(1000);
    }
    ASSERT_TRUE(seen);
    kill(pid, SIGTERM);
    std::string err;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    const ufrun::run_result r = ufrun::finish(started);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ufrun::temp_entries(w).empty());
    EXPECT_FALSE(ufrun::fs::exists(w.output));
    // The signal was logged.
    // (The report may cut into a line being written when the signal came.)
    EXPECT_NE(err.find("UTC:Message #50, Facility #107, Software Termination.\n"), std::string::npos) << err;
}

// Two runs on one volume at the same time, in the same NIMB_TEMP: both
// succeed with outputs identical but for the generation time.
TEST_F(UfimportVolume, ConcurrentRuns) {
    uftest::volume_spec spec;
    spec.fixed_angles = {0.5, 1.5, 2.5};
    spec.rays = 360;
    spec.step = 1;
    spec.gates = 200;
    uftest::write_file(w.input.string(), uftest::uf_file(uftest::make_volume(spec)));
    ufrun::write_conf(w, BASE_CONF);
    const std::string out2 = (w.dir / "out2.raw").string();
    const ufrun::started_run first = ufrun::start(ufrun::default_args(w), ufrun::environment(w));
    const ufrun::started_run second =
        ufrun::start({"-if:x", "-ip:" + w.input.string(), "-op:" + out2}, ufrun::environment(w));
    const ufrun::run_result a = ufrun::finish(first);
    const ufrun::run_result b = ufrun::finish(second);
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    std::vector<uint8_t> x = ufrun::read_bytes(w.output), y = ufrun::read_bytes(out2);
    ASSERT_EQ(x.size(), y.size());
    ASSERT_GT(x.size(), 12288u);
    std::fill(x.begin() + 32, x.begin() + 44, 0);
    std::fill(y.begin() + 32, y.begin() + 44, 0);
    EXPECT_TRUE(x == y);
    EXPECT_TRUE(rawtest::raw_walk(out2).ok);
    EXPECT_TRUE(ufrun::temp_entries(w).empty());
}

}  // namespace
