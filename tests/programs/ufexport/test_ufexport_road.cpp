// The round trip: a UF volume of the test UF builder through ufimport into a
// raw product and back out through ufexport; the independent checker shows
// the input's fields, angles, times and values within one code step.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/uf_builder.h"
#include "ufimport_runner.h"
#include "ufx_run.h"

namespace {

// 2 sweeps of 36 rays give 72 UF rays, each with 24 gates.
constexpr int SWEEPS = 2, RAYS = 36, GATES = 24;
constexpr double ANGLES[SWEEPS] = {0.5, 2.5};
const char* const FIELDS[] = {"CZ", "VR", "VC"};
// One code step of each field's 8-bit type, in UF units (scale 100):
// 0.5 dBZ, 2 x 13.25 / 254 m/s and 150 / 254 m/s.
constexpr double STEP[] = {50.0, 10.5, 59.1};

// sweep is 0-based here; the caller passes sweep_number - 1. Gates with (ray + gate + sweep)
// divisible by 9 have no value and must come back as -32768. CZ spans -10 to -10 + 0.41 x 149 =
// 51.09, VR stays within ±13 (under the 13.25 Nyquist), and VC within ±60.
std::optional<double> uf_value(int sweep, int ray, int field, int gate) {
    if ((ray + gate + sweep) % 9 == 0) return std::nullopt;
    if (field == 0) return -10.0 + 0.41 * ((ray * 7 + gate * 3 + sweep * 5) % 150);
    if (field == 1) return 13.0 * std::sin(ray * 0.13 + gate * 0.3 + sweep);
    return 60.0 * std::cos(ray * 0.11 + gate * 0.2 + sweep);
}

TEST(UfexportRoad, UfThroughUfimportAndUfexportKeepsTheVolume) {
    ufrun::workspace w = ufrun::make_workspace("ufexport_road");
    uftest::volume_spec spec;
    spec.fixed_angles.assign(ANGLES, ANGLES + SWEEPS);
    spec.rays = RAYS;
    // With a 10-degree step, rays sit at 2, 12, 22 ... degrees.
    spec.first_azimuth = 2.0;  // well inside each ray slot
    spec.step = 360.0 / RAYS;
    spec.gates = GATES;
    spec.fields = {"CZ", "VR", "VC"};
    spec.scales = {100, 100, 100};
    spec.nyquist = 13.25;
    // 23:59:40 plus 18 s per sweep: the second sweep starts at 23:59:58 and runs past midnight.
    spec.start_second = 23 * 3600 + 59 * 60 + 40;  // the volume crosses midnight
    spec.seconds_per_sweep = 18;
    spec.value = uf_value;
    const std::vector<uftest::uf_ray> rays = uftest::make_volume(spec);
    uftest::write_file(w.input.string(), uftest::uf_file(rays));

    // ufimport writes the raw product to w.output. The site and task lines match the builder's
    // site name.
    ufrun::write_conf(w, {"LOG TERM", "SITE TESTSITE Test 0 UTC UTC", "TASK TESTSITE PPI 0.5 TASK_A",
                          "DATA VC Vc 1 0"});
    const ufrun::run_result imported = ufrun::run(ufrun::default_args(w), ufrun::environment(w));
    ASSERT_EQ(imported.status, 0) << imported.err;

    ufxrun::workspace x;
    // ufexport gets the same DATA line. With no LOG line, run_ufexport adds LOG TERM itself.
    const auto r = ufxrun::run_ufexport(x, progrun::read_bytes(w.output), {"DATA VC Vc 1 0"});
    // The ufimport workspace is removed before any ASSERT can return early, so a failure does not
    // leave it behind.
    ufrun::remove_workspace(w);
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    ASSERT_EQ(r.check.status, 0) << r.check.fault;
    // Every UF ray must come back as exactly one record.
    ASSERT_EQ(r.check.records.size(), rays.size());

    // Records by (sweep, azimuth x 64).
    std::map<std::pair<int, int>, const ufcheck::record*> out;
    // The header's az is the azimuth x 64. For example, 352 degrees is stored as -8 x 64 = -512.
    for (const ufcheck::record& rec : r.check.records) {
        out[{std::stoi(rec.header.at("sweep")), std::stoi(rec.header.at("az"))}] = &rec;
    }
    for (size_t i = 0; i < rays.size(); ++i) {
        const uftest::uf_ray& in = rays[i];
        const int sweep = in.sweep_number, ray = static_cast<int>(i % RAYS);
        SCOPED_TRACE("sweep " + std::to_string(sweep) + " ray " + std::to_string(ray));
        // An input azimuth above 180 is folded to a negative angle so its key matches the header
        // value.
        double az = in.azimuth > 180 ? in.azimuth - 360 : in.azimuth;
        const int az64 = uftest::x64(az);
        const ufcheck::record* rec = nullptr;
        // Keys within ±2 units (1/32 degree) are tried, to absorb rounding on both sides of the
        // round trip.
        for (int d = -2; d <= 2 && rec == nullptr; ++d) {
            const auto it = out.find({sweep, az64 + d});
            if (it != out.end()) rec = it->second;
        }
        ASSERT_NE(rec, nullptr) << "no record at azimuth " << az;
        EXPECT_NEAR(std::stoi(rec->header.at("el")), uftest::x64(in.elevation), 2);
        EXPECT_NEAR(std::stoi(rec->header.at("fixed")), uftest::x64(ANGLES[sweep - 1]), 2);
        // The builder counts hours on past midnight (24:00:05 on day 1).
        std::tm t{};
        t.tm_year = in.year - 1900, t.tm_mon = in.month - 1, t.tm_mday = in.day;
        t.tm_hour = in.hour, t.tm_min = in.minute, t.tm_sec = in.second;
        const std::time_t epoch = timegm(&t);
        gmtime_r(&epoch, &t);
        // 96 bytes hold the string even for extreme int fields, so snprintf cannot cut it.
        char time[96];
        std::snprintf(time, sizeof time, "%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                      t.tm_hour, t.tm_min, t.tm_sec);
        EXPECT_EQ(rec->header.at("time"), time);
        ASSERT_EQ(rec->fields.size(), 3u);
        for (int f = 0; f < 3; ++f) {
            const ufcheck::line& fd = rec->fields[static_cast<size_t>(f)];
            EXPECT_EQ(fd.at("name"), FIELDS[f]);
            EXPECT_EQ(fd.at("spacing"), "250");
            const std::vector<int> values = ufcheck::numbers(fd.at("values"));
            ASSERT_EQ(values.size(), static_cast<size_t>(GATES));
            for (int g = 0; g < GATES; ++g) {
                const std::optional<double> v = uf_value(sweep - 1, ray, f, g);
                if (!v) {
                    EXPECT_EQ(values[static_cast<size_t>(g)], -32768) << FIELDS[f] << " gate " << g;
                } else {
                    // stored_value brings the input to UF units with scale 100. The tolerance is
                    // one code step of the field's 8-bit type.
                    EXPECT_NEAR(values[static_cast<size_t>(g)], uftest::stored_value(*v, 100), STEP[f])
                        << FIELDS[f] << " gate " << g;
                }
            }
        }
    }
}

}  // namespace
