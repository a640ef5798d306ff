// The ingest builders and ingest data files: every byte of the ingest header
// of a ufimport-style volume, the rays-per-360 and time rules, the PRF-ratio
// pick, and the ingest data file layout with its refusals.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/uio.h>

#include "base/mapfile.h"
#include "product/angles.h"
#include "product/ingest.h"
#include "support/le_bytes.h"

namespace {

// Compared with what the ingest calls return: ST_EINVAL directly, ST_EEXIST and ST_ENOSPC after
// status_base.
constexpr status_code ST_EEXIST = 0x6B0074;
constexpr status_code ST_EINVAL = 0x6B0079;
constexpr status_code ST_ENOSPC = 0x6B007F;

// Collects every text passed to the ingest log hook. Each test clears it, installs capture, and
// removes the hook afterwards, so messages never carry over between cases.
std::string logged;
void capture(const char* text) { logged += text; }

// Fills exactly n bytes: the text, cut off at n, then pad in the remaining bytes. No terminator is
// added, so a text of n characters or more fills the whole field.
void put_field(char* field, size_t n, const char* text, char pad) {
    for (size_t i = 0; i < n; ++i) field[i] = i < std::strlen(text) ? text[i] : pad;
}

// The flags go into imills, which is where the time-rule test expects YMDS_UTC to appear.
ymds_time stamp(uint16_t y, uint16_t m, uint16_t d, uint32_t sec, uint16_t flags) {
    ymds_time t{};
    t.isec = sec;
    t.imills = flags;
    t.iyear = y;
    t.imon = m;
    t.iday = d;
    return t;
}

// What ufimport knows of a three-sweep PPI volume of dBZ and V at a site two
// hours east of UTC that records local time.
volume_description ufimport_volume() {
    // Value-initialised, so every field not set below is zero, and so are the matching bytes of
    // the golden header.
    volume_description v{};
    put_field(v.site_name, 16, "KTLX", ' ');
    // Zone in minutes, negative for east. -120 is two hours east, which is why the local stamp in
    // the golden header is two hours ahead of volume_time.
    v.site_zone = -120;
    v.site_times_utc = 0;
    put_field(v.zone_name, 8, "CET", '\0');
    v.latitude = 35.25;
    v.longitude = -97.5;
    v.ground_height = 0;
    v.antenna_height = 20;
    v.altitude_cm = 2000;
    // 23:30 UT on 3 March plus 120 minutes gives 01:30 on 4 March. That is the local stamp of 90 x
    // 60 seconds below.
    v.volume_time = stamp(2004, 3, 3, 23 * 3600 + 30 * 60, 0);  // UT
    // 360 / 0.98 = 367.35, and floor(367.35 + 0.5) = 367 rays. This is below the 1024 limit, so no
    // warning is logged.
    v.angle_step = 0.98;
    v.warn_resolution = 1;
    v.scan_mode = SCAN_MODE_PPI;
    v.sweep_count = 3;
    v.fixed_angles[0] = 0.5;
    v.fixed_angles[1] = 1.5;
    v.fixed_angles[2] = 2.4;
    v.rhi_upper = 90;
    // Bits 2 and 3 of the mask reappear as (1 << 2) | (1 << 3) at t + 136.
    mask_set(v.data_types, 2);
    mask_set(v.data_types, 3);
    v.prf = 1000;
    v.pulse_width = 50;
    v.nyquist_velocity = 40.0;  // nearest to 3 x 13.375: ratio code 2
    v.samples = 64;
    v.calibration = -30.0;
    // First bin at 0.125 km, stored in centimetres as 12500. Steps are 25000 cm, so the 400th bin
    // lies at 12500 + 399 x 25000.
    v.first_bin_km = 0.125;
    v.input_bins = 400;
    v.output_bins = 400;
    v.input_bin_step = 25000;
    v.output_bin_step = 25000;
    v.wavelength = 535;
    v.nyquist_mode = 1;
    v.horizontal_beam_width = 0.95;
    v.vertical_beam_width = 1.05;
    put_field(v.task_name, 12, "VOL_A", ' ');
    return v;
}

// The header is filled with 0x5A first, so any byte the builder leaves unwritten differs from the
// zero-filled golden buffer. The comparison loop reports only the first differing offset.
TEST(IngestHeader, EveryByteOfAUfimportStyleVolume) {
    const volume_description v = ufimport_volume();
    ingest_header h;
    std::memset(&h, 0x5A, sizeof h);
    logged.clear();
    SetIngestLogHook(capture);
    // A step of 0.98 produces no resolution warning, so the log hook must receive nothing.
    ASSERT_EQ(BuildIngestHeader(&h, v), 1);
    SetIngestLogHook(nullptr);
    EXPECT_EQ(logged, "");

    // The golden buffer is all zeros except the fields written below. The ingest configuration
    // starts at 12, the task configuration at 492 and the parameter block at 3836, in a 4884-byte
    // structure whose size also sits at offset 4.
    le::bytes g(4884, 0);
    le::put_i16(g, 0, 23);
    le::put_i16(g, 2, 4);
    le::put_i32(g, 4, 4884);
    le::put_i16(g, 10, 1);
    // ingest_configuration
    const size_t c = 12;
    // The same local stamp is written twice: at c + 88 in the configuration and at t + 1676 in the
    // task.
    const le::stamp local{90 * 60, 0, 2004, 3, 4};  // UT + 2 h, into the next day
    le::put_stamp(g, c + 88, local);
    le::put_i16(g, c + 112, 12);
    // 2612 is the task configuration's size, the same value its own structure header carries at t
    // + 4.
    le::put_i16(g, c + 116, 2612);
    le::put_text(g, c + 124, "8.08", 8, '\0');
    le::put_text(g, c + 132, "KTLX", 16);
    le::put_i16(g, c + 148, -120);
    le::put_text(g, c + 150, "KTLX", 16);
    le::put_i16(g, c + 166, -120);
    le::put_u32(g, c + 168, deg_to_bin4(35.25));
    le::put_u32(g, c + 172, deg_to_bin4(-97.5));
    le::put_i16(g, c + 176, 0);
    le::put_i16(g, c + 178, 20);
    le::put_i16(g, c + 180, 367);  // floor(360 / 0.98 + 0.5)
    le::put_i16(g, c + 182, 0);
    le::put_i16(g, c + 184, 367);
    le::put_i16(g, c + 186, 128);
    le::put_i32(g, c + 188, 2000);
    le::put_text(g, c + 224, "CET", 8, '\0');
    // task_configuration: structure header flags 0
    const size_t t = 492;
    le::put_i16(g, t + 0, 22);
    le::put_i16(g, t + 2, 5);
    le::put_i32(g, t + 4, 2612);
    // The data type mask, built from the two mask_set calls.
    le::put_u32(g, t + 136, (1u << 2) | (1u << 3));
    le::put_i32(g, t + 268, 1000);
    le::put_i32(g, t + 272, 50);
    // Ratio code 2, picked from the 40 m/s Nyquist velocity.
    le::put_i16(g, t + 276, 2);
    le::put_i16(g, t + 282, 64);
    le::put_i16(g, t + 470, -480);
    le::put_i32(g, t + 772, 12500);
    // The range of the last of 400 bins. The same value is written again at t + 1280.
    le::put_i32(g, t + 776, 12500 + 399 * 25000);
    le::put_i16(g, t + 780, 400);
    le::put_i16(g, t + 782, 400);
    le::put_i32(g, t + 784, 25000);
    le::put_i32(g, t + 788, 25000);
    le::put_i16(g, t + 932, 4);
    // The 0.98 degree angle step, stored as 980.
    le::put_i16(g, t + 934, 980);
    le::put_i16(g, t + 938, 3);
    // Fixed angles as 16-bit binary angles. The spot checks at the end confirm 0.5 gives 91 and
    // 2.4 gives 437.
    le::put_u16(g, t + 944, deg_to_bin2(0.5f));
    le::put_u16(g, t + 946, deg_to_bin2(1.5f));
    le::put_u16(g, t + 948, deg_to_bin2(2.4f));
    le::put_i32(g, t + 1252, 535);
    le::put_i16(g, t + 1278, 1);
    le::put_i32(g, t + 1280, 12500 + 399 * 25000);
    // Beam widths as 32-bit binary angles, like the site latitude and longitude.
    le::put_u32(g, t + 1316, deg_to_bin4(0.95));
    le::put_u32(g, t + 1320, deg_to_bin4(1.05));
    le::put_text(g, t + 1576, "VOL_A", 12);
    le::put_stamp(g, t + 1676, local);
    // ingest_parameter_block
    le::put_i16(g, 3836 + 72, -480);

    const le::bytes got = le::bytes_of(h);
    for (size_t i = 0; i < g.size(); ++i) {
        if (got[i] != g[i]) {
            ADD_FAILURE() << "first difference at offset " << i << ": " << int(got[i]) << " instead of "
                          << int(g[i]);
            break;
        }
    }
    // Spot checks that the golden buffer itself is what the tables say.
    EXPECT_EQ(le::get_u16(g, t + 944), 91);
    EXPECT_EQ(le::get_u16(g, t + 948), 437);
}

// The same header is reused without clearing, so the PPI build must itself write rhi_upper_limit
// back to 0. For RHI, 90 degrees as a 16-bit binary angle is 65536 / 4 = 16384.
TEST(IngestHeader, RhiLimitsOnlyForRhi) {
    volume_description v = ufimport_volume();
    v.scan_mode = SCAN_MODE_RHI;
    ingest_header h;
    BuildIngestHeader(&h, v);
    EXPECT_EQ(h.task.scan_mode, 2);
    EXPECT_EQ(h.task.rhi_lower_limit, 0);
    EXPECT_EQ(static_cast<uint16_t>(h.task.rhi_upper_limit), 16384);
    v.scan_mode = SCAN_MODE_PPI;
    BuildIngestHeader(&h, v);
    EXPECT_EQ(h.task.rhi_upper_limit, 0);
}

// Steps of 0 and 1.0 both give 360 rays. At 0.3 the raw count of 1200 is capped to 1024, and the
// warning reports 360 / 1024 = 0.35. At 0.35 the count is floor(1028.57 + 0.5) = 1029, which is
// also capped and warned about even though both printed values read 0.35. A warn value of 0
// suppresses the message without changing the cap.
TEST(IngestHeader, RaysPer360) {
    struct {
        double step;
        uint8_t warn;
        int16_t rays;
        const char* log;
    } cases[] = {
        {0.0, 1, 360, ""},
        {1.0, 1, 360, ""},
        {0.3, 1, 1024, "WARNING: resolution degraded from 0.30 to 0.35 degrees.\n"},
        {0.3, 0, 1024, ""},
        {0.35, 1, 1024, "WARNING: resolution degraded from 0.35 to 0.35 degrees.\n"},  // 1029 rays
        {0.36, 1, 1000, ""},
        {2.0, 1, 180, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        volume_description v = ufimport_volume();
        v.angle_step = c.step;
        v.warn_resolution = c.warn;
        ingest_configuration config;
        logged.clear();
        SetIngestLogHook(capture);
        // config starts uninitialised, so both ray counts must be written by the builder.
        BuildIngestConfig(&config, v);
        SetIngestLogHook(nullptr);
        EXPECT_EQ(config.rays_per_360, c.rays);
        EXPECT_EQ(config.rays_per_sweep, c.rays);
        EXPECT_EQ(logged, c.log);
    }
}

TEST(IngestHeader, TimeRuleForUtcAndLocalSites) {
    // Run under a zone with daylight saving, across its spring change: the
    // stored times must not depend on the host's zone.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    // 01:30 UT is 5400 s. Local sites store UT minus site_zone minutes: 60 west gives 1800 s, 120
    // east gives 12600 s, and 300 west gives -12600 s, which wraps to 73800 s on the previous day.
    // A UTC site keeps 5400 s, sets YMDS_UTC and records zone 0, whatever its site_zone.
    const ymds_time ut = stamp(2004, 3, 28, 1 * 3600 + 30 * 60, 0);
    struct {
        const char* name;
        uint8_t utc_site;
        int16_t zone;
        ymds_time stored;
        int16_t record_zone;
    } cases[] = {
        {"UTC site", 1, -60, stamp(2004, 3, 28, 5400, YMDS_UTC), 0},
        {"local site 60 minutes west", 0, 60, stamp(2004, 3, 28, 1800, 0), 60},
        {"local site 120 minutes east", 0, -120, stamp(2004, 3, 28, 12600, 0), -120},
        {"local site 300 minutes west, day before", 0, 300, stamp(2004, 3, 27, 73800, 0), 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        volume_description v = ufimport_volume();
        v.volume_time = ut;
        v.site_times_utc = c.utc_site;
        v.site_zone = c.zone;
        ingest_header h;
        BuildIngestHeader(&h, v);
        // Compared as bytes, so the flags in imills count as well as the clock fields.
        EXPECT_EQ(le::bytes_of(h.config.volume_time), le::bytes_of(c.stored));
        EXPECT_EQ(le::bytes_of(h.task.volume_time), le::bytes_of(c.stored));
        EXPECT_EQ(h.config.record_zone, c.record_zone);
        EXPECT_EQ(h.config.site_zone, c.zone);
    }
}

// With no data types the task builder fails and logs one error. It still writes 22 and 2612 into
// its structure header and zeros every byte from 12 on, over the 0x5A fill. BuildIngestHeader
// given the same volume still returns 1.
TEST(IngestHeader, EmptyMaskIsRefusedByTheTaskBuilder) {
    volume_description v = ufimport_volume();
    v.data_types = data_type_mask{};
    task_configuration task;
    std::memset(&task, 0x5A, sizeof task);
    logged.clear();
    SetIngestLogHook(capture);
    EXPECT_NE(BuildTaskConfig(&task, v), 1);
    EXPECT_EQ(logged, "ERROR: No valid data types in volume.\n");
    const le::bytes b = le::bytes_of(task);
    EXPECT_EQ(le::get_i16(b, 0), 22);
    EXPECT_EQ(le::get_i32(b, 4), 2612);
    for (size_t i = 12; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;
    ingest_header h;
    EXPECT_EQ(BuildIngestHeader(&h, v), 1);
    SetIngestLogHook(nullptr);
}

// Candidates are 13.375, 26.75, 40.125 and 53.5 m/s for codes 0 to 3, and the nearest one is
// chosen. 20.0625 lies exactly midway between codes 0 and 1 and gets the lower code. Anything
// above 53.5, such as 60 or 200, gets code 3.
TEST(IngestHeader, PrfRatioPick) {
    // prf 1000 Hz, 5.35 cm: 13.375 m/s single PRF; codes 1..3 give 2, 3, 4 times that.
    struct {
        double nyquist;
        int16_t code;
    } cases[] = {
        {13.0, 0}, {26.0, 1}, {40.0, 2}, {60.0, 3}, {20.0625, 0} /* tie between 0 and 1 */, {200.0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nyquist);
        EXPECT_EQ(PickPrfRatioCode(1000, 535, 0, c.nyquist), c.code);
    }
    // Without a Nyquist velocity the given code stays.
    volume_description v = ufimport_volume();
    // A Nyquist velocity of 0 skips the pick, so the code already set, 3, reaches the task
    // configuration.
    v.nyquist_velocity = 0;
    v.prf_ratio_code = 3;
    task_configuration task;
    BuildTaskConfig(&task, v);
    EXPECT_EQ(task.prf_ratio_code, 3);
}

// Each test gets a fresh directory from mkdtemp, removed with its contents in TearDown. The header
// has a 90 degree step (4 rays a sweep) and 5 bins.
class IngestFile : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ingest_testXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        volume_description v = ufimport_volume();
        v.angle_step = 90;  // 4 rays a sweep
        v.output_bins = 5;
        v.input_bins = 5;
        BuildIngestHeader(&header, v);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    static le::bytes slurp(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return le::bytes(std::istreambuf_iterator<char>(f), {});
    }
    std::string dir;
    ingest_header header;
};

TEST_F(IngestFile, LayoutOfAFileWithOddBinsAndAnEmptySlot) {
    const std::string path = dir + "/v02dBZ";
    char name[INGEST_NAME_SIZE];
    // File names are the prefix, a two-digit sweep number, then a type name. Type 2 gives dBZ and
    // type 10 gives V2, as the second call shows.
    ASSERT_TRUE(IngestFileName(name, sizeof name, (dir + "/v").c_str(), 2, 2));
    EXPECT_EQ(path, name);
    ASSERT_TRUE(IngestFileName(name, sizeof name, "p", 12, 10));
    EXPECT_STREQ(name, "p12V2");

    const ymds_time start = stamp(2004, 3, 4, 5400, 0);
    ingest_data_file f;
    // The last argument of 0 makes the reservation use the header's 5 bins. A larger value, as in
    // RoomForTheLongestRay, sets the bins reserved per ray instead.
    ASSERT_EQ(OpenIngestFile(&f, path.c_str(), header, 2, 2, start, 0), 1);
    ray_header r1{100, 91, 100, 91, 5, 3};
    const uint8_t bins1[5] = {1, 2, 3, 4, 5};
    ray_header r3{200, 91, 200, 91, 2, 4};
    const uint8_t bins3[2] = {9, 8};
    // Rays are laid out in the order stored, not by slot. Slot 3's ray lands at the start of the
    // ray area and slot 1's right after it, 14 bytes on.
    ASSERT_EQ(StoreIngestRay(&f, 3, r3, bins3), 1);
    ASSERT_EQ(StoreIngestRay(&f, 1, r1, bins1), 1);
    EXPECT_TRUE(IngestSlotUsed(f, 1));
    EXPECT_FALSE(IngestSlotUsed(f, 0));
    ASSERT_EQ(CloseIngestFile(&f), 1);

    const le::bytes b = slurp(path);
    // Created at its reserved length: R x (B + (B & 1) + 16) + 76.
    ASSERT_EQ(b.size(), 4u * (5 + 1 + 16) + 76);
    EXPECT_EQ(le::get_i16(b, 0), 24);
    EXPECT_EQ(le::get_i16(b, 2), 3);
    const int32_t used = 14 + 18;  // 12 + 2, then 12 + 5 + a pad byte
    // The stored size is 76 header bytes, 16 bytes of slot index and the 32 bytes used: 124. The
    // file itself stays at its reserved length.
    EXPECT_EQ(le::get_i32(b, 4), 76 + 16 + used);
    EXPECT_EQ(le::get_i16(b, 8), 0);
    EXPECT_EQ(le::get_i16(b, 10), 1);
    EXPECT_EQ(le::get_stamp(b, 12), (le::stamp{5400, 0, 2004, 3, 4}));
    EXPECT_EQ(le::get_i16(b, 24), 2);
    EXPECT_EQ(le::get_i16(b, 26), 4);
    EXPECT_EQ(le::get_i16(b, 28), 0);
    EXPECT_EQ(le::get_i16(b, 30), 4);
    // The number of rays stored: slots 1 and 3.
    EXPECT_EQ(le::get_i16(b, 32), 2);
    EXPECT_EQ(le::get_u16(b, 34), deg_to_bin2(1.5f));
    EXPECT_EQ(le::get_i16(b, 36), 8);
    EXPECT_EQ(le::get_u16(b, 38), 2);
    for (size_t i = 40; i < 76; ++i) EXPECT_EQ(b[i], 0) << i;
    // The slot index holds each ray's byte offset in the ray area plus one, and 0 for an empty
    // slot. Slot 3 at offset 0 gives 1, and slot 1 at offset 14 gives 15.
    EXPECT_EQ(le::get_i32(b, 76 + 0), 0);
    EXPECT_EQ(le::get_i32(b, 76 + 4), 15);
    EXPECT_EQ(le::get_i32(b, 76 + 8), 0);
    EXPECT_EQ(le::get_i32(b, 76 + 12), 1);
    // 76 header bytes plus the 4 x 4-byte slot index.
    const size_t area = 92;
    EXPECT_EQ(le::get_u16(b, area + 0), 200);
    EXPECT_EQ(le::get_i16(b, area + 8), 2);
    EXPECT_EQ(le::get_u16(b, area + 10), 4);
    EXPECT_EQ(b[area + 12], 9);
    EXPECT_EQ(b[area + 13], 8);
    EXPECT_EQ(le::get_u16(b, area + 14 + 0), 100);
    EXPECT_EQ(le::get_u16(b, area + 14 + 2), 91);
    EXPECT_EQ(le::get_i16(b, area + 14 + 8), 5);
    EXPECT_EQ(b[area + 14 + 16], 5);
    EXPECT_EQ(b[area + 14 + 17], 0);  // pad byte
    // Space reserved but unused stays zero up to the end of the file.
    for (size_t i = area + used; i < b.size(); ++i) EXPECT_EQ(b[i], 0) << i;
}

// The gathered write of a file stored by reference, cut to a few bytes a
// call (across and inside pieces); after the first call, optionally failing.
int writes_seen = 0;
bool fail_after_first = false;
// Passes at most 7 bytes from at most 4 pieces to writev, so writes end inside and across pieces
// and the caller must resume from where each left off. writes_seen increments only while
// fail_after_first is set, because && stops before the increment otherwise.
ssize_t short_writev(int fd, const iovec* pieces, int count) {
    if (fail_after_first && writes_seen++ > 0) {
        errno = ENOSPC;
        return -1;
    }
    iovec cut[4];
    int n = 0;
    size_t room = 7;
    for (int i = 0; i < count && n < 4 && room > 0; ++i) {
        const size_t take = pieces[i].iov_len < room ? pieces[i].iov_len : room;
        cut[n++] = iovec{pieces[i].iov_base, take};
        room -= take;
    }
    return ::writev(fd, cut, n);
}

// Rays of an odd and an even bin count, stored out of slot order, one slot
// left empty.
status_code write_sample(const std::string& path, const ingest_header& header, ingest_ray_storage storage) {
    ingest_data_file f;
    const status_code st = OpenIngestFile(&f, path.c_str(), header, 2, 2, ymds_time{}, 0, storage);
    if (st != STATUS_OK) return st;
    const ray_header r1{100, 91, 100, 91, 5, 3};
    const uint8_t bins1[5] = {1, 2, 3, 4, 5};
    const ray_header r3{200, 91, 200, 91, 2, 4};
    const uint8_t bins3[2] = {9, 8};
    const ray_header r0{300, 91, 300, 91, 0, 5};
    EXPECT_EQ(StoreIngestRay(&f, 3, r3, bins3), 1);
    EXPECT_EQ(StoreIngestRay(&f, 1, r1, bins1), 1);
    EXPECT_EQ(StoreIngestRay(&f, 0, r0, nullptr), 1);
    EXPECT_EQ(StoreIngestRay(&f, 1, r3, bins3), ST_EINVAL);
    return CloseIngestFile(&f);
}

// The copied file is the reference. Writing the same rays by reference through 7-byte writes must
// give identical bytes.
TEST_F(IngestFile, RaysByReferenceMakeTheSameFileThroughShortWrites) {
    ASSERT_EQ(write_sample(dir + "/copied", header, INGEST_RAYS_COPIED), 1);
    SetIngestWriteCall(short_writev);
    EXPECT_EQ(write_sample(dir + "/referenced", header, INGEST_RAYS_BY_REFERENCE), 1);
    SetIngestWriteCall(nullptr);
    const le::bytes copied = slurp(dir + "/copied");
    ASSERT_EQ(copied.size(), 4u * (5 + 1 + 16) + 76);
    EXPECT_EQ(slurp(dir + "/referenced"), copied);
}

// The first gathered write succeeds and the second fails with ENOSPC. A writes_seen of 2 shows no
// retry after the failure, and the status carries ENOSPC under status_base.
TEST_F(IngestFile, AFailedGatheredWriteIsReported) {
    fail_after_first = true;
    SetIngestWriteCall(short_writev);
    const status_code st = write_sample(dir + "/failed", header, INGEST_RAYS_BY_REFERENCE);
    SetIngestWriteCall(nullptr);
    EXPECT_EQ(status_base(st), ST_ENOSPC);
    EXPECT_EQ(writes_seen, 2);
}

// Type 3 gives the name suffix V. Slot 4 and slot -1 are outside the 4 slots, and -2 bins is
// refused. None of these refusals uses up room or a slot.
TEST_F(IngestFile, RefusalsWriteNothing) {
    const std::string path = dir + "/v01V";
    const ymds_time start{};
    ingest_data_file f;
    ASSERT_EQ(OpenIngestFile(&f, path.c_str(), header, 1, 3, start, 0), 1);
    const uint8_t bins[16] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    ray_header r{1, 2, 1, 2, 5, 0};
    EXPECT_EQ(StoreIngestRay(&f, 4, r, bins), ST_EINVAL);
    EXPECT_EQ(StoreIngestRay(&f, -1, r, bins), ST_EINVAL);
    r.bins = -2;
    EXPECT_EQ(StoreIngestRay(&f, 0, r, bins), ST_EINVAL);
    r.bins = 5;
    ASSERT_EQ(StoreIngestRay(&f, 0, r, bins), 1);
    EXPECT_EQ(StoreIngestRay(&f, 0, r, bins), ST_EINVAL);  // the first ray keeps its slot
    // 72 bytes of ray area (R x (B + (B & 1) + 12)), 18 used: a ray of 16
    // bins (28 bytes) and one of 14 (26) fill it exactly; nothing more fits.
    r.bins = 16;
    EXPECT_EQ(StoreIngestRay(&f, 1, r, bins), 1);
    r.bins = 14;
    EXPECT_EQ(StoreIngestRay(&f, 2, r, bins), 1);
    r.bins = 0;
    // A zero-bin ray still needs its 12 header bytes, and the area is full. It is refused with
    // ST_ENOSPC and its slot stays unused.
    EXPECT_EQ(StoreIngestRay(&f, 3, r, bins), ST_ENOSPC);
    EXPECT_FALSE(IngestSlotUsed(f, 3));
    ASSERT_EQ(CloseIngestFile(&f), 1);
    const le::bytes b = slurp(path);
    // Three rays stored (slots 0 to 2), and the whole 72-byte ray area is counted in the size.
    EXPECT_EQ(le::get_i16(b, 32), 3);
    EXPECT_EQ(le::get_i32(b, 4), 76 + 16 + 72);

    // An existing file is not created again and not touched.
    ingest_data_file g;
    // Opening an existing path fails with EEXIST, leaves address null and the file unchanged. A
    // later store on that handle must not succeed.
    const status_code st = OpenIngestFile(&g, path.c_str(), header, 1, 3, start, 0);
    EXPECT_EQ(status_base(st), ST_EEXIST);
    EXPECT_EQ(g.address, nullptr);
    EXPECT_EQ(slurp(path), b);
    EXPECT_NE(StoreIngestRay(&g, 0, r, bins), 1);
}

TEST_F(IngestFile, RoomForTheLongestRay) {
    const std::string path = dir + "/v01dBZ";
    ingest_data_file f;
    // Nine bins reserved per ray: 9 + 1 pad + 12 header bytes. With this, four 9-bin rays fit,
    // where 5-bin reservations would not hold them.
    ASSERT_EQ(OpenIngestFile(&f, path.c_str(), header, 1, 2, ymds_time{}, 9), 1);
    std::vector<uint8_t> bins(9, 3);
    ray_header r{0, 0, 0, 0, 9, 0};
    for (int slot = 0; slot < 4; ++slot) ASSERT_EQ(StoreIngestRay(&f, slot, r, bins.data()), 1) << slot;
    ASSERT_EQ(CloseIngestFile(&f), 1);
    EXPECT_EQ(slurp(path).size(), 4u * (9 + 1 + 16) + 76);
}

// Files are made for sweeps 1 to 3 and types 2 and 3, except sweep 2 type 3, plus prefix + "keep".
// After removal only "keep" may remain. Something must be written to stderr starting with the
// third argument and ": ".
TEST_F(IngestFile, RemoveIngestFiles) {
    const std::string prefix = dir + "/v";
    char name[INGEST_NAME_SIZE];
    for (int s = 1; s <= 3; ++s)
        for (int t : {2, 3}) {
            if (s == 2 && t == 3) continue;  // one file was never made
            ASSERT_TRUE(IngestFileName(name, sizeof name, prefix.c_str(), s, t));
            std::ofstream(name) << "x";
        }
    std::ofstream(prefix + "keep") << "x";
    testing::internal::CaptureStderr();
    RemoveIngestFiles(header, prefix.c_str(), "remove");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("remove: ", 0), 0u) << err;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

}  // namespace
