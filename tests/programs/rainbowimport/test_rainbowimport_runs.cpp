// rainbowimport run as a child: volumes assembled across runs, the exit
// statuses, the state in the private directory and the products at "-op:".
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "product/data_types.h"
#include "product/value_coding.h"
#include "support/le_bytes.h"
#include "support/program_runner.h"
#include "support/rainbow_builder.h"
#include "support/raw_walk.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> BASE_CONF = {
    "LOG TERM",
    "SITE RB* TST 0 UTC UTC UTC 120",
    "TASK RB* PPI 0.5 * VOL_A -30",
};

struct rig {
    progrun::workspace w;
    fs::path out;
    fs::path place;
    explicit rig(const std::string& tag, const std::vector<std::string>& extra = {}) {
        w = progrun::make_workspace("rainbowimport_" + tag);
        std::vector<std::string> conf = BASE_CONF;
        conf.insert(conf.end(), extra.begin(), extra.end());
        progrun::write_conf(w, "rainbowimport.conf", conf);
        out = w.dir / "out.raw";
        place = w.temp / "rainbowimport0.d";
    }
    ~rig() { progrun::remove_workspace(w); }

    progrun::run_result run(const std::vector<std::string>& args,
                            const std::map<std::string, std::optional<std::string>>& env = {}) {
        progrun::run_spec spec;
        spec.program = RAINBOWIMPORT_PROG;
        spec.args = args;
        spec.env = progrun::environment(w, env);
        return progrun::run(spec);
    }
    // Sends a file: writes it and runs the program on it.
    progrun::run_result send(const rainbow::scan_spec& s, int seed = 0, const std::string& op = "") {
        const fs::path input = w.dir / "input.scan";
        rainbow::write_file(input, rainbow::scan_file(s, seed));
        return run({"-if:input.scan", "-ip:" + input.string(), "-op:" + (op.empty() ? out.string() : op)});
    }
    progrun::run_result rerun(const std::string& op = "") {
        return run({"-rerun", "-op:" + (op.empty() ? out.string() : op)});
    }
    bool state() const { return fs::exists(place / "rainbowimport0.state"); }
    std::vector<std::string> place_entries() const {
        std::vector<std::string> names;
        if (!fs::exists(place)) return names;
        for (const auto& e : fs::directory_iterator(place)) names.push_back(e.path().filename().string());
        return names;
    }
};

rainbow::scan_spec file_of(int f9) {
    rainbow::scan_spec s;
    s.f9 = f9;
    return s;
}
const rainbow::scan_spec Z = file_of(1), V = file_of(0), W = file_of(2);

rainbow::scan_spec other_volume(rainbow::scan_spec s, bool z_only = false) {
    s.minute = 45;
    if (z_only)
        for (auto& w : s.sweeps) w.v = w.w = 0;
    return s;
}

std::string all_lines(const progrun::run_result& r) {
    std::string s;
    for (const auto& l : r.lines) s += l;
    return s;
}

// The types of a product's task mask (ingest header 492 + 136).
std::vector<int> product_types(const rawtest::walk_result& walk) {
    std::vector<int> types;
    for (int t = 0; t < 64; ++t)
        if (le::get_u8(walk.ingest_header, 492 + 136 + t / 8) & (1u << (t % 8))) types.push_back(t);
    return types;
}

// The bins of ray q of sweep s of a product as bytes.
std::vector<uint8_t> product_bins(const rawtest::walked_sweep& sweep, std::size_t type_position, int q, int bins) {
    const std::vector<uint16_t>& words = sweep.rays.at(type_position).at(q);
    std::vector<uint8_t> b;
    for (std::size_t i = 6; i < words.size(); ++i) {
        b.push_back(static_cast<uint8_t>(words[i] & 0xFF));
        b.push_back(static_cast<uint8_t>(words[i] >> 8));
    }
    b.resize(static_cast<std::size_t>(bins));
    return b;
}

TEST(RainbowImportRuns, ThreeFilesMakeOneVolume) {
    rig r("three");
    const auto z = r.send(Z, 1);
    EXPECT_EQ(z.status, 3) << z.err;
    EXPECT_TRUE(r.state());
    const auto v = r.send(V, 2);
    EXPECT_EQ(v.status, 3) << v.err;
    const auto w = r.send(W, 3);
    EXPECT_EQ(w.status, 0) << w.err;
    EXPECT_FALSE(r.state());
    // Only the lock file stays behind.
    EXPECT_EQ(r.place_entries(), std::vector<std::string>{"rainbowimport0.lock"});

    const rawtest::walk_result walk = rawtest::raw_walk(r.out);
    ASSERT_TRUE(walk.ok) << walk.error;
    EXPECT_EQ(product_types(walk), (std::vector<int>{DT_DBZ, DT_V, DT_W}));
    ASSERT_EQ(walk.sweeps.size(), 2u);
    // Each type's rays are its file's bytes: type positions 0 dBZ (seed 1),
    // 1 V (seed 2), 2 W (seed 3).
    for (int s = 0; s < 2; ++s) {
        for (int position = 0; position < 3; ++position) {
            const auto rays = rainbow::ray_bytes(Z, position + 1);
            for (int q : {0, 1, 180, 359}) {
                const std::vector<uint8_t> want(rays.begin() + (s * 360 + q) * Z.r1,
                                                rays.begin() + (s * 360 + q + 1) * Z.r1);
                EXPECT_EQ(product_bins(walk.sweeps[s], position, q, Z.r1), want)
                    << "sweep " << s << " type " << position << " ray " << q;
            }
        }
    }
}

// The ZDR code of a Rainbow byte with the file's range -2.0 to 6.0 dB: 0 stays
// 0 (no data), byte i stands for -2 + (i - 1) x 8 / 254 dB, and the system's
// ZDR code of x dB is 16 x + 128 (no value falls half-way between two codes).
uint8_t zdr_code(uint8_t byte) {
    if (byte == 0) return 0;
    return static_cast<uint8_t>(std::lround(16.0 * (-2.0 + (byte - 1) * 8.0 / 254.0) + 128.0));
}

TEST(RainbowImportRuns, ZdrReachesTheProductThroughTheLevelTable) {
    EXPECT_EQ(zdr_code(1), 96);    // the lower end, -2 dB
    EXPECT_EQ(zdr_code(255), 224);  // the upper end, 6 dB
    rig r("zdr");
    // A volume of dBZ and ZDR: every sweep records the two.
    rainbow::scan_spec z = Z;
    for (auto& s : z.sweeps) {
        s.v = s.w = 0;
        s.d = 1;
    }
    rainbow::scan_spec zdr = z;
    zdr.f9 = 5;
    const auto first = r.send(z, 1);
    EXPECT_EQ(first.status, 3) << first.err;
    const auto second = r.send(zdr, 4);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_FALSE(r.state());

    const rawtest::walk_result walk = rawtest::raw_walk(r.out);
    ASSERT_TRUE(walk.ok) << walk.error;
    EXPECT_EQ(product_types(walk), (std::vector<int>{DT_DBZ, DT_ZDR}));
    ASSERT_EQ(walk.sweeps.size(), 2u);
    const auto z_rays = rainbow::ray_bytes(z, 1), zdr_rays = rainbow::ray_bytes(zdr, 4);
    std::vector<bool> seen(256, false);
    for (int s = 0; s < 2; ++s) {
        for (int q = 0; q < 360; ++q) {
            const std::size_t from = static_cast<std::size_t>(s * 360 + q) * z.r1;
            const std::vector<uint8_t> dbz(z_rays.begin() + from, z_rays.begin() + from + z.r1);
            EXPECT_EQ(product_bins(walk.sweeps[s], 0, q, z.r1), dbz) << "dBZ sweep " << s << " ray " << q;
            std::vector<uint8_t> want;
            for (int b = 0; b < z.r1; ++b) {
                const uint8_t byte = zdr_rays[from + b];
                seen[byte] = true;
                want.push_back(zdr_code(byte));
            }
            EXPECT_EQ(product_bins(walk.sweeps[s], 1, q, z.r1), want) << "ZDR sweep " << s << " ray " << q;
        }
    }
    // The file's bytes include both ends of the table and the no-data byte.
    EXPECT_TRUE(seen[0] && seen[1] && seen[255]);
}

struct step {
    enum kind_t { SEND, RERUN } kind;
    rainbow::scan_spec file;
    int status;
    std::string logged = "";
};

struct scenario {
    std::string name;
    std::vector<std::string> conf;
    std::vector<step> steps;
    bool state_after;
    bool product_after;
    int product_minute = -1;  // the minute of the product's volume time, when checked
    bool without_conf = false;  // no rainbowimport.conf
};

TEST(RainbowImportRuns, Scenarios) {
    rainbow::scan_spec zdr = file_of(5);
    zdr.zdr_values = false;
    const rainbow::scan_spec dbt = file_of(3);
    const std::vector<scenario> cases = {
        {"duplicate", {}, {{step::SEND, Z, 3}, {step::SEND, Z, 1, "Duplicate data file sent!\n"}}, true, false},
        // The product at "-op:" is the old volume (minute 20), the new one (45) is saved.
        {"new volume pending",
         {},
         {{step::SEND, Z, 3}, {step::SEND, other_volume(Z), 3}},
         true,
         true,
         20},
        {"new volume complete by itself",
         {},
         {{step::SEND, Z, 3}, {step::SEND, other_volume(Z, true), 2}},
         true,
         true,
         20},
        {"rerun without state", {}, {{step::RERUN, {}, 1, "Rerun error, no state file found!\n"}}, false, false},
        {"rerun of an incomplete volume", {}, {{step::SEND, Z, 3}, {step::RERUN, {}, 0}}, false, true},
        {"ZDR with NO_ZDR_SUPPORT",
         {"NO_ZDR_SUPPORT"},
         {{step::SEND, zdr, 1,
           "ERROR, File contains ZDR, consider removing NO_ZDR_SUPPORT from rainbowimport.conf.\n"}},
         false,
         false},
        {"dBT", {}, {{step::SEND, dbt, 1, "ERROR, Recorded Data type 3 (F9) not in sweep types.\n"}}, false, false},
        // The log is off without the file: the missing file is named on
        // standard error, and the defaults know no site.
        {"no configuration file",
         {},
         {{step::SEND, Z, 1, "/rainbowimport.conf': No such file or directory\n"}},
         false,
         false,
         -1,
         true},
    };
    for (const scenario& c : cases) {
        rig r("scenario", c.conf);
        if (c.without_conf) fs::remove(r.w.conf / "rainbowimport.conf");
        for (const step& s : c.steps) {
            const auto result = s.kind == step::SEND ? r.send(s.file) : r.rerun();
            EXPECT_EQ(result.status, s.status) << c.name << "\n" << result.err;
            if (!s.logged.empty()) {
                EXPECT_NE(all_lines(result).find(s.logged), std::string::npos) << c.name << "\n" << result.err;
            }
        }
        EXPECT_EQ(r.state(), c.state_after) << c.name;
        EXPECT_EQ(fs::exists(r.out), c.product_after) << c.name;
        if (c.product_after) {
            const auto walk = rawtest::raw_walk(r.out);
            EXPECT_TRUE(walk.ok) << c.name << ": " << walk.error;
            if (walk.ok && c.product_minute >= 0) {
                // The volume time of the ingest header (its configuration at 12, the time at 88 there).
                EXPECT_EQ(le::get_stamp(walk.ingest_header, 12 + 88).isec / 60 % 60,
                          static_cast<uint32_t>(c.product_minute))
                    << c.name;
            }
        }
    }
}

// Everything in the state directory: each file's bytes (not the
// directory's own time, which moves when an entry comes and goes, loses
// nothing, and is coarse on some file systems).
struct place_snapshot {
    std::map<std::string, std::vector<uint8_t>> files;
    bool operator==(const place_snapshot&) const = default;
};

place_snapshot snapshot(const rig& r) {
    place_snapshot s;
    for (const auto& name : r.place_entries()) s.files[name] = progrun::read_bytes(r.place / name);
    return s;
}

// A run that fails leaves the state directory exactly as it found it (none
// when there was none) and no product, and says its cause last; the file can
// be sent again (or the saved volume rerun) and nothing of the volume is
// lost.
TEST(RainbowImportRuns, FailedRunsLeaveTheStateAsTheyFoundIt) {
    struct failing_case {
        std::string name;
        std::vector<std::pair<rainbow::scan_spec, int>> before;  // sent first, with their statuses
        rainbow::scan_spec file;
        // The failing run's limits (shell commands); none: its "-op:" is in a
        // missing directory.
        std::string limits;
        bool rerun_after;  // "-rerun" after the failure instead of sending the file again
        int status_after;
        std::vector<int> types_after;  // of the product then written (none: no product)
        std::string last_line = "";    // a text of the failing run's last line
        bool failing_rerun = false;    // the failing run is "-rerun"
        bool place_before = true;      // the state directory is there before the failing run
    };
    const std::string fds4 = "ulimit -n 4", fds5 = "ulimit -n 5";
    const std::vector<failing_case> cases = {
        {"completing into a missing directory", {{Z, 3}, {V, 3}}, W, "", false, 0, {DT_DBZ, DT_V, DT_W}},
        // The lock and the standard streams take four: the ingest files are
        // made and moved one at a time, but the writer cannot hold the
        // output and an ingest file at once.
        {"completing without the descriptors to read the volume back", {{Z, 3}, {V, 3}}, W, fds5, false, 0,
         {DT_DBZ, DT_V, DT_W}},
        {"the rerun after a failed completion finds the saved volume", {{Z, 3}, {V, 3}}, W, fds5, true, 0,
         {DT_DBZ, DT_V}},
        // A state that cannot be opened is no missing state: taken for none,
        // it was replaced by the next save, and -rerun said there was none.
        {"filing without a descriptor to read the state", {{Z, 3}}, V, fds4, false, 3, {}, "rainbowimport0.state>"},
        {"rerun without a descriptor to read the state", {{Z, 3}}, {}, fds4, true, 0, {DT_DBZ},
         "rainbowimport0.state>", true},
        // The first sweep file cannot be written: the files of the sweeps
        // never written are not reported missing after the cause.
        {"filing without room for a sweep file", {{Z, 3}}, V, "trap '' XFSZ; ulimit -f 4", false, 3, {},
         "<CloseIngestFile()>"},
        {"a complete volume by itself", {}, other_volume(Z, true), fds5, false, 0, {DT_DBZ}},
        {"flushing the saved volume into a missing directory", {{Z, 3}}, other_volume(Z), "", false, 3, {DT_DBZ}},
        // The run made the state directory and its lock file: both go again.
        {"a first file that fails", {}, other_volume(Z, true), "", false, 0, {DT_DBZ}, "", false, false},
    };
    int seed = 1;
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.name);
        rig r("failed");
        for (const auto& [file, status] : c.before) EXPECT_EQ(r.send(file, seed++).status, status);
        if (c.place_before && !fs::exists(r.place)) {
            // The place as earlier runs leave it: the lock file alone.
            fs::create_directory(r.place);
            fs::permissions(r.place, fs::perms::owner_all);
            progrun::write_bytes(r.place / "rainbowimport0.lock", {});
        }
        const place_snapshot before = snapshot(r);

        const fs::path input = r.w.dir / "input.scan";
        rainbow::write_file(input, rainbow::scan_file(c.file, seed));
        const fs::path op = c.limits.empty() ? r.w.dir / "missing" / "out.raw" : r.out;
        progrun::run_spec spec;
        spec.program = RAINBOWIMPORT_PROG;
        spec.args = {"-if:input.scan", "-ip:" + input.string(), "-op:" + op.string()};
        if (c.failing_rerun) spec.args = {"-rerun", "-op:" + op.string()};
        spec.env = progrun::environment(r.w);
        if (!c.limits.empty()) {
            // Descriptors this process may hand down are closed first.
            spec.args.insert(spec.args.begin(), {"-c",
                                                 "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; " + c.limits +
                                                     " && exec \"$0\" \"$@\"",
                                                 RAINBOWIMPORT_PROG});
            spec.program = "/bin/sh";
        }
        const auto failed = progrun::run(spec);
        EXPECT_EQ(failed.status, 1) << failed.err;
        ASSERT_FALSE(failed.lines.empty());
        if (!c.last_line.empty()) {
            EXPECT_NE(failed.lines.back().find(c.last_line), std::string::npos) << failed.err;
        }
        EXPECT_TRUE(snapshot(r) == before) << "the state directory changed";
        EXPECT_EQ(fs::exists(r.place), c.place_before);
        EXPECT_FALSE(fs::exists(r.out));
        EXPECT_EQ(progrun::temp_entries(r.w),
                  c.place_before ? std::vector<std::string>{"rainbowimport0.d"} : std::vector<std::string>{});

        const auto after = c.rerun_after ? r.rerun() : r.send(c.file, seed);
        ++seed;
        EXPECT_EQ(after.status, c.status_after) << after.err;
        if (!c.types_after.empty()) {
            const auto walk = rawtest::raw_walk(r.out);
            ASSERT_TRUE(walk.ok) << walk.error;
            EXPECT_EQ(product_types(walk), c.types_after);
        }
    }
}

// Every file the saved state names is part of the volume: one that is
// missing fails the run that would read it, with the file's path, and the
// state stays as it was (it was read as an absent type, which left its rays
// out of the product).
TEST(RainbowImportRuns, AStateNamingAMissingFileIsRefused) {
    struct missing_case {
        std::string name;
        std::vector<std::string> args;  // of the run after the file went; empty: send the W file
        rainbow::scan_spec file;
    };
    const std::vector<missing_case> cases = {
        {"completing", {}, W},
        {"rerun", {"-rerun"}, {}},
        {"another volume flushes the saved one", {}, other_volume(Z)},
    };
    for (const missing_case& c : cases) {
        SCOPED_TRACE(c.name);
        rig r("missing");
        EXPECT_EQ(r.send(Z, 1).status, 3);
        EXPECT_EQ(r.send(V, 2).status, 3);
        std::string gone;
        for (const auto& n : r.place_entries())
            if (n.size() > 5 && n.substr(n.size() - 5) == "02dBZ") gone = (r.place / n).string();
        ASSERT_FALSE(gone.empty());
        fs::remove(gone);
        const place_snapshot before = snapshot(r);
        const auto run = c.args.empty() ? r.send(c.file, 3) : r.run({"-rerun", "-op:" + r.out.string()});
        EXPECT_EQ(run.status, 1) << run.err;
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ(run.lines.back(), "ERROR: Can not read the saved file '" + gone + "'.\n") << run.err;
        EXPECT_TRUE(snapshot(r) == before) << "the state directory changed";
        EXPECT_FALSE(fs::exists(r.out));
        EXPECT_EQ(progrun::temp_entries(r.w), std::vector<std::string>{"rainbowimport0.d"});
    }
}

// NIMB_TEMP set but empty means "/tmp/" for the saved volume and the run's
// own files alike: the volume is written whole (with the two apart, the
// saved files were read as absent types).  A device of this test's own keeps
// it apart from other users of "/tmp/".
TEST(RainbowImportRuns, AnEmptyNimbTempIsTheDefault) {
    rig r("empty_temp");
    const std::string device = std::to_string(700000 + getpid() % 100000);
    const fs::path place = fs::path("/tmp") / ("rainbowimport" + device + ".d");
    fs::remove_all(place);
    const fs::path input = r.w.dir / "input.scan";
    std::vector<int> statuses;
    int seed = 1;
    for (const auto& file : {Z, V, W}) {
        rainbow::write_file(input, rainbow::scan_file(file, seed++));
        statuses.push_back(r.run({"-if:input.scan", "-ip:" + input.string(), "-op:" + r.out.string(),
                                  "-device:" + device},
                                 {{"NIMB_TEMP", ""}})
                               .status);
    }
    EXPECT_EQ(statuses, (std::vector<int>{3, 3, 0}));
    const auto walk = rawtest::raw_walk(r.out);
    ASSERT_TRUE(walk.ok) << walk.error;
    EXPECT_EQ(product_types(walk), (std::vector<int>{DT_DBZ, DT_V, DT_W}));
    const auto rays = rainbow::ray_bytes(Z, 1);
    EXPECT_EQ(product_bins(walk.sweeps.at(1), 0, 7, Z.r1),
              std::vector<uint8_t>(rays.begin() + (360 + 7) * Z.r1, rays.begin() + (360 + 8) * Z.r1));
    EXPECT_FALSE(fs::exists(place / ("rainbowimport" + device + ".state")));
    fs::remove_all(place);
}

TEST(RainbowImportRuns, ThePrivateDirectoryMustBeSafe) {
    {
        rig r("link");
        fs::create_directory(r.w.dir / "elsewhere");
        fs::create_directory_symlink(r.w.dir / "elsewhere", r.place);
        const auto run = r.send(Z);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(fs::is_empty(r.w.dir / "elsewhere"));
    }
    {
        rig r("group");
        fs::create_directory(r.place);
        chmod(r.place.c_str(), 0750);
        EXPECT_EQ(r.send(Z).status, 1);
        EXPECT_FALSE(r.state());
    }
    {
        rig r("long");
        const auto run = r.run({"-if:x", "-ip:/nonexistent", "-op:" + r.out.string()},
                               {{"NIMB_TEMP", std::string(100, 'a')}});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(all_lines(run).find("NIMB_TEMP is longer than"), std::string::npos) << run.err;
    }
}

TEST(RainbowImportRuns, TwoRunsAtOnceBothReachTheProduct) {
    rig r("concurrent");
    const fs::path zin = r.w.dir / "z.scan", vin = r.w.dir / "v.scan";
    rainbow::write_file(zin, rainbow::scan_file(Z, 1));
    rainbow::write_file(vin, rainbow::scan_file(V, 2));
    const auto spec_of = [&](const fs::path& in) {
        progrun::run_spec spec;
        spec.program = RAINBOWIMPORT_PROG;
        spec.args = {"-if:x", "-ip:" + in.string(), "-op:" + r.out.string()};
        spec.env = progrun::environment(r.w);
        return spec;
    };
    const auto a = progrun::start(spec_of(zin));
    const auto b = progrun::start(spec_of(vin));
    EXPECT_EQ(progrun::finish(a).status, 3);
    EXPECT_EQ(progrun::finish(b).status, 3);
    EXPECT_EQ(r.send(W, 3).status, 0);
    const auto walk = rawtest::raw_walk(r.out);
    ASSERT_TRUE(walk.ok) << walk.error;
    EXPECT_EQ(product_types(walk), (std::vector<int>{DT_DBZ, DT_V, DT_W}));
}

TEST(RainbowImportRuns, ALeftoverIngestFileIsReplaced) {
    rig r("leftover");
    EXPECT_EQ(r.send(Z, 1).status, 3);
    // A V file of sweep 1 left by an interrupted run.
    std::string z_name;
    for (const auto& n : r.place_entries())
        if (n.size() > 5 && n.substr(n.size() - 5) == "01dBZ") z_name = n;
    ASSERT_FALSE(z_name.empty());
    const std::string v_name = z_name.substr(0, z_name.size() - 3) + "V";
    progrun::write_bytes(r.place / v_name, std::vector<uint8_t>(100, 0xEE));
    EXPECT_EQ(r.send(V, 2).status, 3);
    EXPECT_EQ(r.send(W, 3).status, 0);
    const auto walk = rawtest::raw_walk(r.out);
    ASSERT_TRUE(walk.ok) << walk.error;
}

// What a killed run leaves in the state directory goes at the next run: the
// state writer's temporaries, and sweep files of the program's naming that
// the saved state does not name; everything else stays.  Even a duplicate
// leaves the state directory as the runs that did not die would have.
TEST(RainbowImportRuns, ARunRemovesWhatAKilledRunLeft) {
    rig r("leftovers");
    EXPECT_EQ(r.send(Z, 1).status, 3);
    const auto named = snapshot(r);
    std::string z_name;
    for (const auto& n : r.place_entries())
        if (n.size() > 5 && n.substr(n.size() - 5) == "01dBZ") z_name = n;
    ASSERT_FALSE(z_name.empty());
    const std::string base = "rainbowimport0";
    const std::string stamped = z_name.substr(base.size(), 16);  // site code, time and "."
    const std::vector<std::string> left = {
        base + ".state.Ab12Cd",                        // a state write's temporary
        z_name.substr(0, z_name.size() - 3) + "V",     // a sweep file moved in for a state never saved
        base + "TST991231235959.01dBZ",                // an older volume's file
        base + "TST991231235959.20W",
    };
    const std::vector<std::string> kept = {
        base + ".state.Ab12C",          // not a temporary's name
        base + "TST99123123595.01dBZ",  // eleven digits of time
        base + "TST991231235959.1dBZ",  // one digit of sweep
        base + "TST991231235959.01XYZ", // no data type's name
        "other" + stamped + "01dBZ",    // another base
        "notes.txt",
    };
    for (const auto& name : left) progrun::write_bytes(r.place / name, {1, 2, 3});
    for (const auto& name : kept) progrun::write_bytes(r.place / name, {4, 5, 6});
    fs::create_directory(r.place / (base + "TST991231235959.02dBZ"));  // not a file
    const auto duplicate = r.send(Z, 1);
    EXPECT_EQ(duplicate.status, 1);
    ASSERT_FALSE(duplicate.lines.empty());
    EXPECT_EQ(duplicate.lines.back(), "Duplicate data file sent!\n");
    auto expected = named;
    for (const auto& name : kept) expected.files[name] = {4, 5, 6};
    EXPECT_TRUE(fs::is_directory(r.place / (base + "TST991231235959.02dBZ")));
    fs::remove(r.place / (base + "TST991231235959.02dBZ"));
    EXPECT_TRUE(snapshot(r) == expected);
    EXPECT_EQ(r.send(V, 2).status, 3);
    EXPECT_EQ(r.send(W, 3).status, 0);
}

// Two sites whose names begin alike (their files' names carry three
// characters) give volumes of one time the same file names: the file of the
// other site's volume writes out the saved one and is saved alone, and the
// old volume's files it does not replace go.
TEST(RainbowImportRuns, AnotherSitesVolumeOfTheSameNamesReplacesTheSavedOne) {
    rig r("same_names", {});
    progrun::write_conf(r.w, "rainbowimport.conf",
                        {"LOG TERM", "SITE RB1 Vantaa 0 UTC UTC UTC 120", "SITE RB2 Vanhakyla 0 UTC UTC UTC 120",
                         "TASK RB* PPI 0.5 * VOL_A -30"});
    rainbow::scan_spec other = Z;
    other.radar_id = "RB2";
    EXPECT_EQ(r.send(Z, 1).status, 3);
    EXPECT_EQ(r.send(V, 2).status, 3);
    const auto names = r.place_entries();
    EXPECT_EQ(names.size(), 6u);
    EXPECT_EQ(r.send(other, 3).status, 3);
    auto walk = rawtest::raw_walk(r.out);
    ASSERT_TRUE(walk.ok) << walk.error;
    EXPECT_EQ(product_types(walk), (std::vector<int>{DT_DBZ, DT_V}));
    auto rays = rainbow::ray_bytes(Z, 1);
    EXPECT_EQ(product_bins(walk.sweeps.at(1), 0, 7, Z.r1),
              std::vector<uint8_t>(rays.begin() + (360 + 7) * Z.r1, rays.begin() + (360 + 8) * Z.r1));
    // The lock, the state and the new volume's two reflectivity files, under
    // the names the old volume's had.
    std::vector<std::string> now = r.place_entries();
    std::sort(now.begin(), now.end());
    std::vector<std::string> expected;
    for (const auto& n : names)
        if (n.find("rainbowimport0.") == 0 || (n.size() > 3 && n.substr(n.size() - 3) == "dBZ")) expected.push_back(n);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(now, expected);
    EXPECT_EQ(r.rerun().status, 0);
    walk = rawtest::raw_walk(r.out);
    ASSERT_TRUE(walk.ok) << walk.error;
    EXPECT_EQ(product_types(walk), (std::vector<int>{DT_DBZ}));
    rays = rainbow::ray_bytes(other, 3);
    EXPECT_EQ(product_bins(walk.sweeps.at(1), 0, 7, Z.r1),
              std::vector<uint8_t>(rays.begin() + (360 + 7) * Z.r1, rays.begin() + (360 + 8) * Z.r1));
}

}  // namespace
