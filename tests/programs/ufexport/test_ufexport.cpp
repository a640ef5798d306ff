// ufexport run as a user runs it: raw products from the test ingest builder
// (through the library's ingest-to-raw writer) or from the test raw builder,
// the output read back by the independent UF checker, every header word and
// value compared with the test's own transcription of the rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "product/ingest_records.h"
#include "product/product_records.h"
#include "product/raw_file.h"
#include "product/value_coding.h"
#include "support/ingest_builder.h"
#include "support/raw_builder.h"
#include "support/raw_library.h"
#include "ufx_run.h"

namespace {

// kDBZ2 and kPHIDP2 are the two types stored as 16-bit codes, according to sixteen_bit below.
constexpr int kDBZ = 2, kV = 3, kW = 4, kDBZ2 = 9, kPHIDP2 = 24;

// Binary angles: 65536 or 2^32 steps per turn. Negative degrees wrap to two's complement, so
// bin4(-22.5) is -268435456, which is 0xF0000000.
uint16_t bin2(double degrees) { return static_cast<uint16_t>(std::lround(degrees * 65536.0 / 360.0) & 0xFFFF); }
uint32_t bin4(double degrees) { return static_cast<uint32_t>(std::llround(degrees * 4294967296.0 / 360.0)); }
bool sixteen_bit(int type) { return type == kDBZ2 || type == kPHIDP2; }

// ---- Inputs ------------------------------------------------------------------------

// 16-bit codes of a ray from its 8-bit pattern: 0 stays 0.
void widen(rawtest::ingest_ray& r) {
    // Each 8-bit code b becomes b × 250 + 3, stored little-endian, so 1 becomes 253. The codes
    // that matter are overwritten afterwards by set_code.
    std::vector<uint8_t> wide;
    for (uint8_t b : r.bins) {
        const uint16_t code = b == 0 ? 0 : static_cast<uint16_t>(b * 250 + 3);
        wide.push_back(static_cast<uint8_t>(code));
        wide.push_back(static_cast<uint8_t>(code >> 8));
    }
    r.bins = wide;
}

void set_code(rawtest::ingest_ray& r, bool wide, int bin, uint16_t code) {
    if (wide) {
        r.bins[2 * bin] = static_cast<uint8_t>(code);
        r.bins[2 * bin + 1] = static_cast<uint8_t>(code >> 8);
    } else {
        r.bins[bin] = static_cast<uint8_t>(code);
    }
}

// Two sweeps of dBZ, V, W, dBZ2 and PhiDP2; odd rays have 15 bins, even
// ones 16; ray 0 carries the top code and (PhiDP2) 359 degrees.
rawtest::ingest_volume main_volume(int rays = 7) {
    // Two sweeps, five types, 16 bins per ray.
    rawtest::ingest_volume v = rawtest::simple_volume(2, {kDBZ, kV, kW, kDBZ2, kPHIDP2}, rays, 16, 11);
    v.site = "SANTIAGOX";
    v.latitude = bin4(-33.4567);
    v.longitude = bin4(-70.6543);
    v.ground_height = 500;
    v.antenna_height = 30;
    v.first_bin_cm = 123456;
    for (rawtest::ingest_file& f : v.files) {
        const bool wide = sixteen_bit(f.data_type);
        f.bits_per_bin = wide ? 16 : 8;
        for (size_t i = 0; i < f.slots.size(); ++i) {
            rawtest::ingest_ray& r = *f.slots[i];
            // Odd slots lose their last bin, so the same sweep carries both 15- and 16-bin rays.
            if (i % 2 == 1) r.bins.pop_back();
            if (wide) widen(r);
            // Bin 1 holds the top code and bin 3 the lowest non-zero code in every type, so both
            // ends of the code range are covered.
            set_code(r, wide, 1, wide ? 65535 : 255);
            set_code(r, wide, 3, 1);
            if (f.data_type == kPHIDP2) set_code(r, true, 2, 65353);  // 359 degrees
            // An 8-bit dBZ code is 64 + 2 × dBZ here, so 82 is 9 dBZ and 84 is 10 dBZ. These sit
            // just below and at the MIN_REFLECTIVITY of the volume test.
            if (f.data_type == kDBZ) set_code(r, false, 4, 64 + 2 * 9);   // 9 dBZ: under MIN_REFLECTIVITY
            if (f.data_type == kDBZ) set_code(r, false, 5, 64 + 2 * 10);  // 10 dBZ: kept
        }
    }
    return v;
}

const rawtest::ingest_file& file_of(const rawtest::ingest_volume& v, int sweep, int type) {
    for (const rawtest::ingest_file& f : v.files)
        if (f.sweep == sweep && f.data_type == type) return f;
    // A missing sweep/type pair is a test setup error, so it throws instead of returning an empty
    // file.
    throw std::runtime_error("no such file");
}

std::vector<uint16_t> codes_of(const rawtest::ingest_ray& r, bool wide) {
    std::vector<uint16_t> codes;
    if (wide) {
        // Wide bins are read back little-endian, matching widen and set_code. A trailing odd byte
        // is ignored.
        for (size_t i = 0; i + 1 < r.bins.size(); i += 2) codes.push_back(static_cast<uint16_t>(r.bins[i] | r.bins[i + 1] << 8));
    } else {
        codes.assign(r.bins.begin(), r.bins.end());
    }
    return codes;
}

// The calibration is taken from the header of the raw product the program will read, so expected
// values decode with the same constants.
value_calib calib_of(const le::bytes& raw) {
    const product_header h = le::object_from<product_header>(raw);
    value_calib c;
    calib_from_header(&c, &h.end, 0);
    return c;
}

// The UF value rule: -32768 for code 0, the top code and thresholded
// reflectivity; round(k x (v - o)) held to -32767..32767.
int expected_word(uint16_t code, int type, const value_calib& calib, double k, double o, double min_dbz) {
    const uint16_t top = sixteen_bit(type) ? 65535 : 255;
    if (code == 0 || code == top) return -32768;
    const double v = code_to_value(code, type, &calib);
    // Types 1, 2, 8 and 9 are the reflectivity types that the threshold applies to.
    if ((type == 1 || type == 2 || type == 8 || type == 9) && v < min_dbz) return -32768;
    // The product is formed in float, so half-way cases round as single-precision arithmetic gives
    // them. For W with k = 50 and o = 1.5, a value of 3.0 gives 75.
    const double r = std::floor(static_cast<float>(k) * static_cast<float>(v - o) + 0.5);
    return static_cast<int>(std::fmax(-32767.0, std::fmin(32767.0, r)));
}

// Degrees, minutes, seconds x 64 of a 32-bit angle, truncated.
std::string dms(uint32_t angle) {
    // The angle is read as signed, and each part is truncated toward zero, so all parts share the
    // sign: -22.5 degrees gives -22,-30,0. Seconds × 64 equals fractional minutes × 3840.
    const double d = static_cast<int32_t>(angle) * 360.0 / 4294967296.0;
    const double whole = std::trunc(d), minutes = (d - whole) * 60.0, wm = std::trunc(minutes);
    return std::to_string(static_cast<int>(whole)) + "," + std::to_string(static_cast<int>(wm)) + "," +
           std::to_string(static_cast<int>(std::trunc((minutes - wm) * 3840.0)));
}

std::string utc_text(int64_t epoch) {
    const std::time_t t = static_cast<std::time_t>(epoch);
    std::tm tm{};
    // gmtime_r keeps the host's TZ out of the expected text.
    gmtime_r(&t, &tm);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

int64_t stamp_epoch(const le::stamp& s) {
    std::tm t{};
    t.tm_year = s.year - 1900;
    t.tm_mon = s.month - 1;
    t.tm_mday = s.day;
    // timegm reads the stamp's date as UTC midnight, and isec adds the seconds of that day.
    return static_cast<int64_t>(timegm(&t)) + s.isec;
}

// ---- The whole volume ---------------------------------------------------------------------

TEST(UfexportVolume, EveryRecordWordAndValueFollowsTheRules) {
    const rawtest::ingest_volume v = main_volume();
    const le::bytes raw = rawtest::library_raw(v, [](ingest_header& h) {
        // 12 degrees per second as a 16-bit binary angle. The header expects the rate word 768,
        // which is 12 × 64.
        h.task.antenna_speed = static_cast<int16_t>(bin2(12.0));
        // -120 minutes west means 120 minutes east, so every UF time is the recorded time less
        // 7200 s.
        h.config.record_zone = -120;
    });
    const value_calib calib = calib_of(raw);
    ufxrun::workspace w;
    // The beamwidths give hbeam 96 (1.5 × 64) and vbeam 128. The DATA line makes SW words round(50
    // × (W − 1.5)), while the scale word stays 100.
    const auto r = ufxrun::run_ufexport(w, raw,
                                        {"HORIZONTAL_BEAMWIDTH 1.5", "VERTICAL_BEAMWIDTH 2", "MIN_REFLECTIVITY 10",
                                         "DATA SW W 2 1.5", "PROJECT_NAME NIMBTEST"});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    ASSERT_EQ(r.check.status, 0) << r.check.fault;
    // Two sweeps of seven rays, one record per ray.
    ASSERT_EQ(r.check.records.size(), 14u);
    EXPECT_NE(r.run.err.find("Converted RAW product: VOLTEST, Date: "), std::string::npos) << r.run.err;

    std::time_t now = std::time(nullptr);
    std::tm today{};
    gmtime_r(&now, &today);
    // Built without zero padding, as the header line is expected to carry it.
    const std::string generated = std::to_string(today.tm_year + 1900) + "-" + std::to_string(today.tm_mon + 1) +
                                  "-" + std::to_string(today.tm_mday);
    const int types[] = {kDBZ, kV, kW, kDBZ2, kPHIDP2};
    const char* names[] = {"CZ", "VR", "SW", "CZ", "PH"};
    int index = 0;
    for (int s = 1; s <= 2; ++s) {
        for (int l = 0; l < v.rays_per_sweep; ++l, ++index) {
            SCOPED_TRACE("sweep " + std::to_string(s) + " ray " + std::to_string(l));
            const ufcheck::record& rec = r.check.records[static_cast<size_t>(index)];
            const ufcheck::line& h = rec.header;
            // Only the first record carries the optional header, which moves its later header
            // positions from 46 to 60.
            EXPECT_EQ(h.at("positions"), index == 0 ? "46,60,60" : "46,46,46");
            EXPECT_EQ(rec.optional.empty(), index != 0);
            EXPECT_EQ(h.at("physical"), std::to_string(index + 1));
            EXPECT_EQ(h.at("ray"), std::to_string(l + 1));
            EXPECT_EQ(h.at("sweep"), std::to_string(s));
            // The site name SANTIAGOX is cut to eight characters.
            EXPECT_EQ(h.at("radar"), "SANTIAGO");
            EXPECT_EQ(h.at("site"), "SANTIAGO");
            EXPECT_EQ(h.at("lat"), dms(v.latitude));
            EXPECT_EQ(h.at("lon"), dms(v.longitude));
            // Ground height 500 plus antenna height 30.
            EXPECT_EQ(h.at("height"), "530");
            const rawtest::ingest_file& first = file_of(v, s, kDBZ);
            const rawtest::ingest_ray& ray = *first.slots[static_cast<size_t>(l)];
            EXPECT_EQ(h.at("time"), utc_text(stamp_epoch(first.start) + ray.time - 7200));
            EXPECT_EQ(h.at("zone"), "UT");
            // Azimuth is moved into -180..180 degrees before being scaled by 64 and rounded.
            double az = ray.azimuth * 360.0 / 65536.0;
            if (az > 180.0) az -= 360.0;
            EXPECT_EQ(h.at("az"), std::to_string(static_cast<int>(std::floor(az * 64 + 0.5))));
            // This assumes the builder gives sweep s an elevation of s × 182 binary units. Sweep 1
            // is then 0.9998 degrees, which becomes 64, and sweep 2 becomes 128.
            EXPECT_EQ(h.at("el"), std::to_string(static_cast<int>(std::floor(s * 182 * 360.0 / 65536.0 * 64 + 0.5))));
            EXPECT_EQ(h.at("fixed"), h.at("el"));
            EXPECT_EQ(h.at("mode"), "1");
            EXPECT_EQ(h.at("rate"), "768");
            EXPECT_EQ(h.at("generated"), generated);
            EXPECT_EQ(h.at("facility"), "NIMB8.08");
            EXPECT_EQ(h.at("missing"), "-32768");
            ASSERT_EQ(rec.fields.size(), 5u);
            for (size_t f = 0; f < 5; ++f) {
                SCOPED_TRACE(names[f]);
                const ufcheck::line& fd = rec.fields[f];
                const int type = types[f];
                EXPECT_EQ(fd.at("name"), names[f]);
                EXPECT_EQ(fd.at("scale"), "100");
                // The first bin lies at 123456 cm, which is 1234.56 m. It is split into 1 km and
                // 234 m, with the centimetres truncated.
                EXPECT_EQ(fd.at("range_km"), "1");
                EXPECT_EQ(fd.at("range_m"), "234");
                EXPECT_EQ(fd.at("spacing"), "250");
                EXPECT_EQ(fd.at("depth"), "240");  // 0.8 us
                EXPECT_EQ(fd.at("bandwidth"), "240");
                EXPECT_EQ(fd.at("hbeam"), "96");
                EXPECT_EQ(fd.at("vbeam"), "128");
                EXPECT_EQ(fd.at("wavelength"), "342");
                EXPECT_EQ(fd.at("samples"), "32");
                EXPECT_EQ(fd.at("prt"), "1000");
                EXPECT_EQ(fd.at("bits"), "16");
                EXPECT_EQ(fd.count("nyquist"), type == kV ? 1u : 0u);
                if (type == kV) {
                    // The Nyquist velocity is sent in hundredths and rounded half up.
                    EXPECT_EQ(fd.at("nyquist"), std::to_string(static_cast<int>(std::floor(calib.nyquist * 100 + 0.5))));
                    EXPECT_EQ(fd.at("flag"), "1");
                }
                const std::vector<uint16_t> codes =
                    codes_of(*file_of(v, s, type).slots[static_cast<size_t>(l)], sixteen_bit(type));
                EXPECT_EQ(fd.at("gates"), std::to_string(codes.size()));
                // W uses the DATA line's scale and offset; the other fields use 100 and 0.
                const double k = type == kW ? 50.0 : 100.0, o = type == kW ? 1.5 : 0.0;
                std::vector<int> want;
                for (uint16_t c : codes) want.push_back(expected_word(c, type, calib, k, o, 10.0));
                const std::vector<int> got = ufcheck::numbers(fd.at("values"));
                EXPECT_EQ(got, want);
                if (type == kPHIDP2) {
                    // 359 degrees × 100 is 35900, which is held to the upper limit 32767.
                    EXPECT_EQ(got[2], 32767);
                }
                if (type == kDBZ) {
                    // 9 dBZ falls under MIN_REFLECTIVITY 10 and is dropped. 10 dBZ is kept and
                    // becomes 1000.
                    EXPECT_EQ(got[4], -32768);
                    EXPECT_EQ(got[5], 1000);
                }
                // Bin 1 holds the top code in every type, so it is always missing.
                EXPECT_EQ(got[1], -32768);
            }
        }
    }
    const ufcheck::line& opt = r.check.records[0].optional;
    EXPECT_EQ(opt.at("project"), "NIMBTEST");
    EXPECT_EQ(opt.at("baseline"), "-32768,-32768");
    EXPECT_EQ(opt.at("volume_time"), "10:00:00");  // 12:00 recorded, 120 minutes east
    EXPECT_EQ(opt.at("tape"), "Default_");
    EXPECT_EQ(opt.at("flag"), "1");
}

// ---- Header words of small raw-builder volumes --------------------------------------------

// One sweep of dBZ, 4 rays of 6 bins, as the test raw builder lays it out.
rawtest::raw_spec small_spec(int sweeps = 1, std::vector<int> types = {kDBZ}, int rays = 4, int bins = 6) {
    return rawtest::raw_from_volume(rawtest::simple_volume(sweeps, types, rays, bins, 5));
}

struct header_case {
    const char* name;
    std::function<void(rawtest::raw_spec&)> change;
    std::vector<std::pair<const char*, const char*>> header;  // record 1's mandatory words
    std::vector<std::pair<const char*, const char*>> field;   // its first field's words
};

void PrintTo(const header_case& c, std::ostream* os) { *os << c.name; }

class UfexportHeaders : public ::testing::TestWithParam<header_case> {};

TEST_P(UfexportHeaders, FirstRecordCarriesTheWords) {
    const header_case& c = GetParam();
    rawtest::raw_spec spec = small_spec();
    c.change(spec);
    ufxrun::workspace w;
    const auto r = ufxrun::run_ufexport(w, rawtest::build_raw(spec), {});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    ASSERT_EQ(r.check.status, 0) << r.check.fault;
    ASSERT_FALSE(r.check.records.empty());
    // Only the keys a case lists are compared; the other words of the record go unchecked.
    for (const auto& [key, value] : c.header) EXPECT_EQ(r.check.records[0].header.at(key), value) << key;
    for (const auto& [key, value] : c.field) EXPECT_EQ(r.check.records[0].fields.at(0).at(key), value) << key;
}

// Sets the azimuths and elevations of ray 0 of every type.
std::function<void(rawtest::raw_spec&)> ray0_angles(double az1, double az2, double el1 = 0.5, double el2 = 0.5) {
    return [=](rawtest::raw_spec& s) {
        for (auto& type_rays : s.sweeps[0].rays) {
            type_rays[0][0] = bin2(az1);
            type_rays[0][1] = bin2(el1);
            type_rays[0][2] = bin2(az2);
            type_rays[0][3] = bin2(el2);
        }
    };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UfexportHeaders,
    ::testing::Values(
        header_case{"ppi", [](rawtest::raw_spec& s) { s.volume.scan_mode = 4; }, {{"mode", "1"}}, {}},
        header_case{"rhi", [](rawtest::raw_spec& s) { s.volume.scan_mode = 2; }, {{"mode", "3"}}, {}},
        header_case{"scan_mode_3", [](rawtest::raw_spec& s) { s.volume.scan_mode = 3; }, {{"mode", "6"}}, {}},
        header_case{"scan_mode_5", [](rawtest::raw_spec& s) { s.volume.scan_mode = 5; }, {{"mode", "6"}}, {}},
        header_case{"sector_1", [](rawtest::raw_spec& s) { s.volume.scan_mode = 1; }, {{"mode", "1"}}, {}},
        // 350 to 10 degrees: across north the mid-point is 0, not 180.
        header_case{"azimuth_across_north", ray0_angles(350, 10), {{"az", "0"}}, {}},
        header_case{"azimuth_back_across_north", ray0_angles(10, 350), {{"az", "0"}}, {}},
        header_case{"azimuth_west", ray0_angles(260, 280), {{"az", "-5760"}}, {}},
        header_case{"elevation_mid", ray0_angles(0, 0, 1.0, 2.0), {{"el", "96"}}, {}},
        header_case{"negative_position",
                    [](rawtest::raw_spec& s) {
                        s.volume.latitude = bin4(-22.5);  // both exact in 32-bit angles
                        s.volume.longitude = bin4(-123.75);
                        s.volume.ground_height = -10;
                        // The height word is -10 + 25 = 15.
                        s.volume.antenna_height = 25;
                    },
                    {{"lat", "-22,-30,0"}, {"lon", "-123,-45,0"}, {"height", "15"}}, {}},
        header_case{"default_beams_and_prt", [](rawtest::raw_spec& s) { s.volume.prf = 300; },
                    {}, {{"hbeam", "64"}, {"vbeam", "64"}, {"prt", "3333"}}},
        header_case{"no_prf", [](rawtest::raw_spec& s) { s.volume.prf = 0; }, {}, {{"prt", "0"}}},
        header_case{"ranges", [](rawtest::raw_spec& s) {
                        s.volume.first_bin_cm = 250000;
                        // 250000 cm is 2 km 500 m. A step of 14949 cm truncates to 149 m.
                        s.volume.bin_step_cm = 14949;
                    }, {}, {{"range_km", "2"}, {"range_m", "500"}, {"spacing", "149"}}}),
    [](const ::testing::TestParamInfo<header_case>& info) { return std::string(info.param.name); });

// ---- Zones -----------------------------------------------------------------------------------

struct zone_case {
    const char* name;
    // Negative values are east of UTC, so UTC equals the recorded time plus zone minutes.
    int16_t zone;           // minutes west
    le::stamp start;        // recorded sweep start (and volume time)
    const char* tz;         // the host's zone
    const char* ray_time;   // record 1 (ray time offset 0)
    const char* volume_time;
};

void PrintTo(const zone_case& c, std::ostream* os) { *os << c.name; }

class UfexportZones : public ::testing::TestWithParam<zone_case> {};

TEST_P(UfexportZones, TimesAreUtc) {
    const zone_case& c = GetParam();
    rawtest::ingest_volume v = rawtest::simple_volume(1, {kDBZ}, 4, 6, 5);
    v.record_zone = c.zone;
    v.volume_time = c.start;
    for (rawtest::ingest_file& f : v.files) f.start = c.start;
    ufxrun::workspace w;
    // TZ is set for the child process so the host zone can be varied without changing the expected
    // UTC text.
    const auto r = ufxrun::run_ufexport(w, rawtest::build_raw(rawtest::raw_from_volume(v)), {}, {{"TZ", c.tz}});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    ASSERT_EQ(r.check.status, 0) << r.check.fault;
    EXPECT_EQ(r.check.records[0].header.at("time"), c.ray_time);
    EXPECT_EQ(r.check.records[0].header.at("zone"), "UT");
    EXPECT_EQ(r.check.records[0].optional.at("volume_time"), c.volume_time);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UfexportZones,
    ::testing::Values(
        zone_case{"local_site", -120, {43200, 0, 2004, 6, 1}, "UTC", "2004-06-01T10:00:00", "10:00:00"},
        zone_case{"utc_site", 0, {43200, 0x0800, 2004, 6, 1}, "UTC", "2004-06-01T12:00:00", "12:00:00"},
        zone_case{"west_site_past_midnight", 300, {79200, 0, 2004, 12, 31}, "UTC", "2005-01-01T03:00:00",
                  "03:00:00"},
        // Recorded 03:30 on 31 March 2024 at a site 4 hours east, on a host in
        // Berlin (whose clocks jumped that night): 23:30 the day before.
        zone_case{"berlin_host", -240, {12600, 0, 2024, 3, 31}, "Europe/Berlin", "2024-03-30T23:30:00", "23:30:00"}),
    [](const ::testing::TestParamInfo<zone_case>& info) { return std::string(info.param.name); });

// ---- The stream stays in step ------------------------------------------------------------

TEST(UfexportStream, TypeMissingFromOneSweepLeavesTheOthersInStep) {
    // Three sweeps of dBZ and V, 5 rays of 8 bins.
    rawtest::ingest_volume v = rawtest::simple_volume(3, {kDBZ, kV}, 5, 8, 3);
    for (rawtest::ingest_file& f : v.files)
        if (f.sweep == 2 && f.data_type == kV) f.missing = true;
    const le::bytes raw = rawtest::library_raw(v);
    const value_calib calib = calib_of(raw);
    ufxrun::workspace w;
    const auto r = ufxrun::run_ufexport(w, raw, {});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    ASSERT_EQ(r.check.status, 0) << r.check.fault;
    // Sweep 2 has no V file, so its rays never complete and are skipped. Records 0 to 4 are sweep
    // 1 and 5 to 9 are sweep 3.
    ASSERT_EQ(r.check.records.size(), 10u);  // sweep 2 has no complete ray
    for (size_t i = 0; i < 10; ++i) {
        const int sweep = i < 5 ? 1 : 3;
        const int ray = static_cast<int>(i % 5);
        EXPECT_EQ(r.check.records[i].header.at("sweep"), std::to_string(sweep));
        EXPECT_EQ(r.check.records[i].header.at("ray"), std::to_string(ray + 1));
        for (int f = 0; f < 2; ++f) {
            const int type = f == 0 ? kDBZ : kV;
            std::vector<int> want;
            for (uint16_t c : codes_of(*file_of(v, sweep, type).slots[static_cast<size_t>(ray)], false))
                want.push_back(expected_word(c, type, calib, 100, 0, -100));
            EXPECT_EQ(ufcheck::numbers(r.check.records[i].fields.at(static_cast<size_t>(f)).at("values")), want);
        }
    }
}

TEST(UfexportStream, EighteenTypesConvertTheFirstSixteenAndReadPastTheRest) {
    std::vector<int> types;
    for (int t = 1; t <= 18; ++t) types.push_back(t);
    const rawtest::ingest_volume v = rawtest::simple_volume(2, types, 3, 8, 9);
    const le::bytes raw = rawtest::build_raw(rawtest::raw_from_volume(v));
    const value_calib calib = calib_of(raw);
    ufxrun::workspace w;
    const auto r = ufxrun::run_ufexport(w, raw, {});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    ASSERT_EQ(r.check.status, 0) << r.check.fault;
    // Two sweeps of three rays.
    ASSERT_EQ(r.check.records.size(), 6u);
    // Types 1 to 16 with a UF name: all but 6 (old rain) and 13 (rain rate).
    const std::vector<std::string> names = {"DZ", "CZ", "VR", "SW", "DR", "CZ", "DZ", "CZ", "VR", "SW", "DR", "KD",
                                            "KD", "PH"};
    for (size_t i = 0; i < 6; ++i) {
        const ufcheck::record& rec = r.check.records[i];
        ASSERT_EQ(rec.fields.size(), names.size());
        for (size_t f = 0; f < names.size(); ++f) EXPECT_EQ(rec.fields[f].at("name"), names[f]);
        // dBZ of the second sweep still decodes in step.
        const int sweep = i < 3 ? 1 : 2;
        std::vector<int> want;
        for (uint16_t c : codes_of(*file_of(v, sweep, kDBZ).slots[i % 3], false))
            want.push_back(expected_word(c, kDBZ, calib, 100, 0, -100));
        // Field 1 is CZ from type 2 (kDBZ). Matching values in sweep 2 show that the skipped types
        // 17 and 18 were read past without shifting the stream.
        EXPECT_EQ(ufcheck::numbers(rec.fields[1].at("values")), want);
    }
}

TEST(UfexportStream, SingleSweepOfASeveralSweepTaskWithAllowSingleSweep) {
    rawtest::raw_spec spec = small_spec(3);
    // Only the first of three sweeps is kept, and raw_flags marks the product as a single sweep.
    // Without ALLOW_SINGLE_SWEEP the same input is refused, as in the single_sweep_not_allowed
    // case.
    spec.sweeps.resize(1);
    spec.raw_flags = 1;
    ufxrun::workspace w;
    const auto r = ufxrun::run_ufexport(w, rawtest::build_raw(spec), {"ALLOW_SINGLE_SWEEP"});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_NE(r.run.err.find("Warning, input is a single sweep from a 3 sweep task.\n"), std::string::npos);
    ASSERT_EQ(r.check.status, 0) << r.check.fault;
    EXPECT_EQ(r.check.records.size(), 4u);
}

TEST(UfexportStream, FieldsHoldTheBinsTheRayDeliversUpToTheOutputBins) {
    rawtest::raw_spec spec = small_spec(1, {kDBZ}, 3, 16);
    auto& rays = spec.sweeps[0].rays[0];
    // Word 4 of a ray is its bin count and 6 words come before the bins. Ray 0 claims 30 bins but
    // only 16 are present, so 16 are written.
    rays[0][4] = 30;  // claims 30 bins, 16 expanded
    // Ray 1 carries 20 bins, but the field is capped at the volume's 16 output bins.
    rays[1].resize(6 + 10, 0x4242);
    rays[1][4] = 20;  // 20 bins, the volume has 16 output bins
    rays[2].resize(6 + 3);
    rays[2][4] = 5;   // 5 bins: an odd count
    ufxrun::workspace w;
    const auto r = ufxrun::run_ufexport(w, rawtest::build_raw(spec), {});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    ASSERT_EQ(r.check.status, 0) << r.check.fault;
    ASSERT_EQ(r.check.records.size(), 3u);
    const size_t want[] = {16, 16, 5};
    for (size_t i = 0; i < 3; ++i) {
        const ufcheck::line& f = r.check.records[i].fields.at(0);
        EXPECT_EQ(f.at("gates"), std::to_string(want[i]));
        EXPECT_EQ(ufcheck::numbers(f.at("values")).size(), want[i]);
    }
}

// ---- Refusals and damage --------------------------------------------------------------------

struct refusal {
    const char* name;
    std::function<le::bytes()> input;
    std::vector<std::string> conf;
    const char* message;
    // When true, output written before the damage was reached is accepted; stderr must still lack
    // the Converted line.
    bool output_allowed = false;  // damage found after the checks: part of the volume may be out
};

void PrintTo(const refusal& c, std::ostream* os) { *os << c.name; }

class UfexportRefusals : public ::testing::TestWithParam<refusal> {};

TEST_P(UfexportRefusals, EndWithStatusOne) {
    const refusal& c = GetParam();
    ufxrun::workspace w;
    const auto r = ufxrun::run_ufexport(w, c.input(), c.conf);
    EXPECT_EQ(r.run.status, 1);
    // A zero signal means the program exited on its own rather than crashing.
    EXPECT_EQ(r.run.signal, 0);
    EXPECT_NE(r.run.err.find(c.message), std::string::npos) << r.run.err;
    EXPECT_EQ(r.run.err.find("Converted"), std::string::npos);
    if (!c.output_allowed) {
        EXPECT_TRUE(r.run.out.empty());
    }
}

le::bytes small_raw(const std::function<void(rawtest::raw_spec&)>& change) {
    rawtest::raw_spec spec = small_spec(2);
    change(spec);
    return rawtest::build_raw(spec);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UfexportRefusals,
    ::testing::Values(
        refusal{"product_type", [] {
                    le::bytes b = small_raw([](rawtest::raw_spec&) {});
                    // Byte 24 holds the product type word.
                    le::put_u16(b, 24, 16);
                    return b;
                }, {}, "Product type 16 not supported\n"},
        refusal{"no_convertible_type",
                [] { return rawtest::build_raw(small_spec(1, {6, 13})); }, {},
                "Sorry, recorded data not convertable to UF\n"},
        refusal{"single_sweep_not_allowed", [] {
                    return small_raw([](rawtest::raw_spec& s) {
                        s.sweeps.resize(1);
                        s.raw_flags = 1;
                    });
                }, {}, "Sorry, sweep-by-sweep RAW products are not supported.\n"},
        refusal{"bad_ids", [] { return small_raw([](rawtest::raw_spec& s) { s.ingest_id = 5; }); }, {},
                "File headers contain invalid ID's\n"},
        refusal{"size_word_6000", [] {
                    le::bytes b = small_raw([](rawtest::raw_spec&) {});
                    // Byte 4 holds the product size word.
                    le::put_i32(b, 4, 6000);
                    return b;
                }, {}, "Product size 6000 is below"},
        refusal{"header_short", [] { return le::bytes(600, 0); }, {}, "Bad read, got600, wanted12288\n"},
        refusal{"headers_short", [] {
                    le::bytes b = small_raw([](rawtest::raw_spec&) {});
                    b.resize(7000);
                    return b;
                }, {}, "Bad read, got7000, wanted12288\n"},
        refusal{"truncated", [] { return small_raw([](rawtest::raw_spec& s) { s.truncate_bytes = 100; }); }, {},
                "Bad read2, got"},
        refusal{"record_number", [] {
                    // A wrong record number in block 2 is found before any output is written.
                    return small_raw([](rawtest::raw_spec& s) { s.record_numbers[2] = 7; });
                }, {}, "Block header mismatch (7) at block 2\n"},
        refusal{"record_number_later", [] {
                    // Block 3 is reached after output has started, so output is allowed.
                    return small_raw([](rawtest::raw_spec& s) { s.record_numbers[3] = -3; });
                }, {}, "Block header mismatch (-3) at block 3\n", true},
        refusal{"ray_code_without_end", [] {
                    return small_raw([](rawtest::raw_spec& s) { s.drop_end_word.push_back({1, 3}); });
                }, {}, "ray code without its end word", true},
        refusal{"records_too_long", [] {
                    std::vector<int> types;
                    for (int t = 1; t <= 16; ++t) types.push_back(t);
                    rawtest::ingest_volume v = rawtest::simple_volume(1, types, 2, 8, 1);
                    // 16 types × 3072 bins is 49152 words, more than one record's 32767.
                    v.output_bins = 3072;
                    return rawtest::build_raw(rawtest::raw_from_volume(v));
                }, {}, "at most 32767 fit a record\n"}),
    [](const ::testing::TestParamInfo<refusal>& info) { return std::string(info.param.name); });

TEST(UfexportRefusals, FullOutputDeviceIsAWriteError) {
    ufxrun::workspace w;
    // Every write to /dev/full fails, so the conversion itself must report the error and exit with
    // status 1.
    const auto r = ufxrun::run_ufexport(w, rawtest::build_raw(small_spec(2)), {}, {}, "/dev/full");
    EXPECT_EQ(r.run.status, 1);
    EXPECT_NE(r.run.err.find("Write error\n"), std::string::npos) << r.run.err;
    EXPECT_EQ(r.run.err.find("Converted"), std::string::npos);
}

}  // namespace
