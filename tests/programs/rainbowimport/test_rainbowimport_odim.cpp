// The road of a Rainbow volume: scan file -> rainbowimport -> raw product ->
// h5export -> ODIM, whose start time (read with h5py) must be the file's
// time in UTC whatever the site's two LOCAL/UTC tokens and the host's zone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/program_runner.h"
#include "support/rainbow_builder.h"
#include "support/run_command.h"

namespace {

namespace fs = std::filesystem;

// One case per pair of site tokens and host zone, with the UTC time the ODIM file must carry.
struct road_case {
    const char* tokens;
    const char* host_tz;
    const char* time;  // the file's 10:20:30 in UTC
};

TEST(RainbowImportRoad, OdimStartTimeIsTheFileTimeInUtc) {
    // In these cases only the second token moves the time. LOCAL there reads the file's 10:20:30
    // as site time and gives 08:20:30, two hours earlier. The first token and the host zone, CET
    // in the last case, leave the result unchanged.
    const road_case cases[] = {
        {"UTC UTC", "UTC", "102030"},
        {"LOCAL UTC", "UTC", "102030"},
        {"UTC LOCAL", "UTC", "082030"},
        {"LOCAL LOCAL", "UTC", "082030"},
        {"LOCAL LOCAL", "CET-1CEST,M3.5.0,M10.5.0/3", "082030"},
    };
    for (const road_case& c : cases) {
        // Each case gets a fresh workspace, so no saved state or product from one case reaches the
        // next.
        const progrun::workspace w = progrun::make_workspace("rainbowimport_road");
        progrun::write_conf(w, "rainbowimport.conf",
                            {"LOG TERM", std::string("SITE RB* TST -120 EET ") + c.tokens + " 100",
                             "TASK RB* PPI 0.5 * VOL_A -30"});
        progrun::write_conf(w, "h5export.conf", {"LOG TERM", "SITE 2975 TEST_RADAR TST* 0 Test TST 0 UTC UTC 0"});
        rainbow::scan_spec spec;
        for (auto& s : spec.sweeps) s.v = s.w = 0;  // a volume of dBZ alone
        const fs::path input = w.dir / "in.scan";
        rainbow::write_file(input, rainbow::scan_file(spec));
        // Both children get the same TZ, so neither the import nor the export may let the host
        // zone into the time.
        const auto env = progrun::environment(w, {{"TZ", std::string(c.host_tz)}});
        const fs::path raw = w.dir / "out.raw", h5 = w.dir / "out.h5";
        progrun::run_spec import{RAINBOWIMPORT_PROG, {"-if:in", "-ip:" + input.string(), "-op:" + raw.string()}, env, "", -1};
        const auto imported = progrun::run(import);
        // A dBZ-only volume is complete in one file, so the import must exit 0 and write the raw
        // product. Any other status stops the test with the program's error text.
        ASSERT_EQ(imported.status, 0) << c.tokens << "\n" << imported.err;
        progrun::run_spec exporter{H5EXPORT_PROG, {"-ip:" + raw.string(), "-op:" + h5.string()}, env, "", -1};
        const auto exported = progrun::run(exporter);
        ASSERT_EQ(exported.status, 0) << c.tokens << "\n" << exported.err;
        // Standard error is merged into the output, so a failing h5py read shows up in the message
        // below.
        const std::string command =
            "/usr/bin/python3 -c \"import h5py,sys; a=h5py.File(sys.argv[1],'r')['what'].attrs; "
            "print(a['date'].decode(), a['time'].decode())\" " +
            h5.string() + " 2>&1";
        std::string output;
        EXPECT_EQ(run_command(command, &output), 0) << output;
        // The script prints the date and then the time on one line.
        EXPECT_EQ(output, std::string("20261214 ") + c.time + "\n") << c.tokens << " " << c.host_tz;
        progrun::remove_workspace(w);
    }
}

}  // namespace
