// The road of a volume: UF -> ufimport -> raw product -> h5export -> ODIM
// HDF5, read back with h5py: sweeps, quantities, angles, bins, ray counts,
// start times and values (within one code step of the UF values), for a UTC
// site and for a site that records local time 120 minutes east of UTC, on
// hosts in UTC and in a zone with daylight-saving time.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/uf_builder.h"
#include "ufimport_runner.h"
#include "support/run_command.h"

namespace {

constexpr int SWEEPS = 3, RAYS = 72, GATES = 40;
constexpr double ANGLES[SWEEPS] = {0.5, 1.5, 3.0};

// UF values: reflectivity with gaps, velocity inside the Nyquist interval
// of PRT 1000 us at 5.3 cm (13.25 m/s).
std::optional<double> uf_value(int sweep, int ray, int field, int gate) {
    if ((ray + gate + sweep) % 7 == 0) return std::nullopt;
    if (field == 0) return -20.0 + 0.37 * ((ray * 3 + gate * 5 + sweep * 11) % 300);
    return 13.2 * std::sin(ray * 0.09 + gate * 0.2 + sweep);
}

std::string two(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// "YYYYMMDD" and "HHMMSS" of a second offset from 2004-06-01 00:00:00 UTC.
std::pair<std::string, std::string> date_time(int32_t second) {
    int day = 1, month = 6;
    while (second >= 86400) second -= 86400, ++day;
    (void)month;
    return {"200406" + two(day), two(second / 3600) + two(second / 60 % 60) + two(second % 60)};
}

struct road_case {
    const char* name;
    const char* uf_site;  // the SITE line of ufimport.conf
    const char* host_tz;
};

class UfimportRoad : public ::testing::TestWithParam<road_case> {};

TEST_P(UfimportRoad, OdimMatchesTheUfVolume) {
    const road_case& c = GetParam();
    const ufrun::workspace w = ufrun::make_workspace("road");

    uftest::volume_spec spec;
    spec.fixed_angles.assign(ANGLES, ANGLES + SWEEPS);
    spec.rays = RAYS;
    spec.step = 360.0 / RAYS;
    spec.gates = GATES;
    spec.nyquist = 13.25;
    spec.start_second = 23 * 3600 + 59 * 60 + 30;  // the volume crosses midnight (UT)
    spec.seconds_per_sweep = 20;
    spec.value = uf_value;
    uftest::write_file(w.input.string(), uftest::uf_file(uftest::make_volume(spec)));

    ufrun::write_conf(w, {"LOG TERM", c.uf_site, "TASK TESTSITE PPI 0.5 TASK_A"});
    std::ofstream(w.conf / "h5export.conf") << "LOG TERM\nSITE 2975 TEST_RADAR Test* 0 Test TST 0 UTC UTC 0\n";
    const auto env = ufrun::environment(w, {{"TZ", std::string(c.host_tz)}});

    const ufrun::run_result imported = ufrun::run(ufrun::default_args(w), env);
    ASSERT_EQ(imported.status, 0) << imported.err;
    const std::string h5 = (w.dir / "volume.h5").string();
    const ufrun::run_result exported =
        ufrun::run({"-ip:" + w.output.string(), "-op:" + h5}, env, H5EXPORT_PROG);
    ASSERT_EQ(exported.status, 0) << exported.err;

    // What the ODIM file must hold.
    std::ofstream expected(w.dir / "expected.txt");
    const auto [root_date, root_time] = date_time(spec.start_second);
    expected << "root " << root_date << " " << root_time << "\n";
    int scan = 0;
    for (int s = 0; s < SWEEPS; ++s) {
        const auto [date, time] = date_time(spec.start_second + s * spec.seconds_per_sweep);
        for (int field = 0; field < 2; ++field) {
            std::vector<float> values(RAYS * GATES);
            for (int r = 0; r < RAYS; ++r)
                for (int g = 0; g < GATES; ++g) {
                    const std::optional<double> v = uf_value(s, r, field, g);
                    // The UF file holds round(value x 100) / 100.
                    values[r * GATES + g] = v ? static_cast<float>(uftest::stored_value(*v, 100) / 100.0)
                                              : std::numeric_limits<float>::quiet_NaN();
                }
            const std::string file = "values" + std::to_string(++scan) + ".bin";
            std::ofstream(w.dir / file, std::ios::binary)
                .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
            expected << "scan " << scan << " " << (field == 0 ? "DBZ" : "VRAD") << " " << ANGLES[s] << " " << RAYS
                     << " " << GATES << " " << date << " " << time << " " << file << "\n";
        }
    }
    expected.close();

    const std::string command = "/usr/bin/python3 " NIMB_SOURCE_DIR "/tests/programs/ufimport/road_check.py " + h5 +
                                " " + (w.dir / "expected.txt").string() + " 2>&1";
    std::string output;
    EXPECT_EQ(run_command(command, &output), 0);
    EXPECT_EQ(output, "OK\n");
    ufrun::remove_workspace(w);
}

INSTANTIATE_TEST_SUITE_P(
    Sites, UfimportRoad,
    ::testing::Values(road_case{"UtcSite", "SITE TESTSITE Test 0 UTC UTC", "UTC"},
                      road_case{"LocalSite", "SITE TESTSITE Test -120 CEST LOCAL", "UTC"},
                      road_case{"LocalSiteDstHost", "SITE TESTSITE Test -120 CEST LOCAL", "CET-1CEST,M3.5.0,M10.5.0/3"},
                      road_case{"UtcSiteDstHost", "SITE TESTSITE Test 0 UTC UTC", "CET-1CEST,M3.5.0,M10.5.0/3"}),
    [](const ::testing::TestParamInfo<road_case>& info) { return std::string(info.param.name); });

}  // namespace
