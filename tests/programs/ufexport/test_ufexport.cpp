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
#include "ufx_run.h"

namespace {

constexpr int kDBZ = 2, kV = 3, kW = 4, kDBZ2 = 9, kPHIDP2 = 24;

uint16_t bin2(double degrees) { return static_cast<uint16_t>(std::lround(degrees * 65536.0 / 360.0) & 0xFFFF); }
uint32_t bin4(double degrees) { return static_cast<uint32_t>(std::llround(degrees * 4294967296.0 / 360.0)); }
bool sixteen_bit(int type) { return type == kDBZ2 || type == kPHIDP2; }

// ---- Inputs ------------------------------------------------------------------------

// The raw product the library's writer makes from the volume's ingest files.
le::bytes library_raw(const rawtest::ingest_volume& v, const std::function<void(ingest_header&)>& adjust = {}) {
    rawtest::ingest_set set = rawtest::build_ingest(v);
    ingest_header ingest = le::object_from<ingest_header>(set.header);
    if (adjust) adjust(ingest);
    product_header product{};
    init_product_configuration(&product.config, &ingest.config.volume_time, "VOLTEST");
    product.config.product_type = 15;
    char flags[INGEST_MAX_SWEEPS];
    std::memset(flags, 1, sizeof flags);
    const std::string path = set.dir + "/library.raw";
    EXPECT_EQ(write_raw_from_ingest(path.c_str(), set.prefix.c_str(), &product, &ingest, flags, "ufexport test  ", 0),
              1);
    le::bytes raw = progrun::read_bytes(path);
    rawtest::remove_ingest(set);
    return raw;
}

// 16-bit codes of a ray from its 8-bit pattern: 0 stays 0.
void widen(rawtest::ingest_ray& r) {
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
            if (i % 2 == 1) r.bins.pop_back();
            if (wide) widen(r);
            set_code(r, wide, 1, wide ? 65535 : 255);
            set_code(r, wide, 3, 1);
            if (f.data_type == kPHIDP2) set_code(r, true, 2, 65353);  // 359 degrees
            if (f.data_type == kDBZ) set_code(r, false, 4, 64 + 2 * 9);   // 9 dBZ: under MIN_REFLECTIVITY
            if (f.data_type == kDBZ) set_code(r, false, 5, 64 + 2 * 10);  // 10 dBZ: kept
        }
    }
    return v;
}

const rawtest::ingest_file& file_of(const rawtest::ingest_volume& v, int sweep, int type) {
    for (const rawtest::ingest_file& f : v.files)
        if (f.sweep == sweep && f.data_type == type) return f;
    throw std::runtime_error("no such file");
}

std::vector<uint16_t> codes_of(const rawtest::ingest_ray& r, bool wide) {
    std::vector<uint16_t> codes;
    if (wide) {
        for (size_t i = 0; i + 1 < r.bins.size(); i += 2) codes.push_back(static_cast<uint16_t>(r.bins[i] | r.bins[i + 1] << 8));
    } else {
        codes.assign(r.bins.begin(), r.bins.end());
    }
    return codes;
}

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
    if ((type == 1 || type == 2 || type == 8 || type == 9) && v < min_dbz) return -32768;
    const double r = std::floor(static_cast<float>(k) * static_cast<float>(v - o) + 0.5);
    return static_cast<int>(std::fmax(-32767.0, std::fmin(32767.0, r)));
}

// Degrees, minutes, seconds x 64 of a 32-bit angle, truncated.
std::string dms(uint32_t angle) {
    const double d = static_cast<int32_t>(angle) * 360.0 / 4294967296.0;
    const double whole = std::trunc(d), minutes = (d - whole) * 60.0, wm = std::trunc(minutes);
    return std::to_string(static_cast<int>(whole)) + "," + std::to_string(static_cast<int>(wm)) + "," +
           std::to_string(static_cast<int>(std::trunc((minutes - wm) * 3840.0)));
}

std::string utc_text(int64_t epoch) {
    const std::time_t t = static_cast<std::time_t>(epoch);
    std::tm tm{};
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
    return static_cast<int64_t>(timegm(&t)) + s.isec;
}

// ---- The whole volume ---------------------------------------------------------------------

TEST(UfexportVolume, EveryRecordWordAndValueFollowsTheRules) {
    const rawtest::ingest_volume v = main_volume();
    const le::bytes raw = library_raw(v, [](ingest_header& h) {
        h.task.antenna_speed = static_cast<int16_t>(bin2(12.0));
        h.config.record_zone = -120;
    });
    const value_calib calib = calib_of(raw);
    ufxrun::workspace w;
    const auto r = ufxrun::run_ufexport(w, raw,
                                        {"HORIZONTAL_BEAMWIDTH 1.5", "VERTICAL_BEAMWIDTH 2", "MIN_REFLECTIVITY 10",
                                         "DATA SW W 2 1.5", "PROJECT_NAME NIMBTEST"});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    ASSERT_EQ(r.check.status, 0) << r.check.fault;
    ASSERT_EQ(r.check.records.size(), 14u);
    EXPECT_NE(r.run.err.find("Converted RAW product: VOLTEST, Date: "), std::string::npos) << r.run.err;

    std::time_t now = std::time(nullptr);
    std::tm today{};
    gmtime_r(&now, &today);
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
            EXPECT_EQ(h.at("positions"), index == 0 ? "46,60,60" : "46,46,46");
            EXPECT_EQ(rec.optional.empty(), index != 0);
            EXPECT_EQ(h.at("physical"), std::to_string(index + 1));
            EXPECT_EQ(h.at("ray"), std::to_string(l + 1));
            EXPECT_EQ(h.at("sweep"), std::to_string(s));
            EXPECT_EQ(h.at("radar"), "SANTIAGO");
            EXPECT_EQ(h.at("site"), "SANTIAGO");
            EXPECT_EQ(h.at("lat"), dms(v.latitude));
            EXPECT_EQ(h.at("lon"), dms(v.longitude));
            EXPECT_EQ(h.at("height"), "530");
            const rawtest::ingest_file& first = file_of(v, s, kDBZ);
            const rawtest::ingest_ray& ray = *first.slots[static_cast<size_t>(l)];
            EXPECT_EQ(h.at("time"), utc_text(stamp_epoch(first.start) + ray.time - 7200));
            EXPECT_EQ(h.at("zone"), "UT");
            double az = ray.azimuth * 360.0 / 65536.0;
            if (az > 180.0) az -= 360.0;
            EXPECT_EQ(h.at("az"), std::to_string(static_cast<int>(std::floor(az * 64 + 0.5))));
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
                    EXPECT_EQ(fd.at("nyquist"), std::to_string(static_cast<int>(std::floor(calib.nyquist * 100 + 0.5))));
                    EXPECT_EQ(fd.at("flag"), "1");
                }
                const std::vector<uint16_t> codes =
                    codes_of(*file_of(v, s, type).slots[static_cast<size_t>(l)], sixteen_bit(type));
                EXPECT_EQ(fd.at("gates"), std::to_string(codes.size()));
                const double k = type == kW ? 50.0 : 100.0, o = type == kW ? 1.5 : 0.0;
                std::vector<int> want;
                for (uint16_t c : codes) want.push_back(expected_word(c, type, calib, k, o, 10.0));
                const std::vector<int> got = ufcheck::numbers(fd.at("values"));
                EXPECT_EQ(got, want);
                if (type == kPHIDP2) {
                    EXPECT_EQ(got[2], 32767);
                }
                if (type == kDBZ) {
                    EXPECT_EQ(got[4], -32768);
                    EXPECT_EQ(got[5], 1000);
                }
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

}  // namespace
