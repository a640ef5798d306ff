// hdfsatimport end to end with the real HDF dump tool on files made with
// the HDF library: the product's header and rows, the stored time and its
// zone, the projections, the refusals (also with a stand-in tool for what
// the real one cannot do), and the private directory of the dumps.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/le_bytes.h"
#include "support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using progrun::run_result;

constexpr double kBin4PerDegree = 4294967296.0 / 360.0;

// A 32-bit binary angle as the header stores it: to the nearest even unit.
int32_t bin4(double degrees) {
    return static_cast<int32_t>(static_cast<uint32_t>(2 * std::llround(degrees * kBin4PerDegree / 2)));
}

// Seconds since 1970 of a stored stamp read as UTC.
int64_t epoch_of(const le::stamp& s) {
    std::tm t{};
    t.tm_year = s.year - 1900;
    t.tm_mon = s.month - 1;
    t.tm_mday = s.day;
    return static_cast<int64_t>(timegm(&t)) + s.isec;
}

// The items of a fixture, as the fixture maker takes them; an empty value
// leaves the item out of the file.
using items = std::map<std::string, std::string>;

items standard_items() {
    return {{"proj", "+proj=aeqd +lat_0=60 +lon_0=25.5"},
            {"time", "13 DEC 2026 10:45"},
            {"lat", "60"},
            {"lon", "25.5"},
            {"res", "1,1"},
            {"size", "3x4"}};
}

const std::vector<uint8_t> kPixels = {1, 2, 3, 4, 5, 6, 7, 255, 254, 0, 11, 12};

class Hdfsatimport : public ::testing::Test {
protected:
    void SetUp() override {
        w = progrun::make_workspace("hdfsatimport");
        extras = w.dir / "root" / "config_template" / "extras";
        fs::create_directories(extras);
        use_tool("/usr/bin/hdp");
        standin_dir = w.dir / "standin";
        fs::create_directories(standin_dir);
    }
    void TearDown() override { progrun::remove_workspace(w); }

    void use_tool(const fs::path& tool) {
        fs::remove(extras / "hdp");
        fs::create_symlink(tool, extras / "hdp");
    }

    // An HDF file made by the fixture maker.
    std::string fixture(const std::string& name, const items& given, const std::vector<uint8_t>& pixels = kPixels) {
        const fs::path path = w.dir / name;
        std::vector<std::string> args{path.string()};
        if (!pixels.empty()) {
            progrun::write_bytes(w.dir / "pixels", pixels);
            args.push_back("pixels=" + (w.dir / "pixels").string());
        }
        for (const auto& [key, value] : given) {
            if (!value.empty()) args.push_back(key + "=" + value);
        }
        const run_result r = progrun::run({HDF_SAT_FIXTURE, args, progrun::environment(w), "", -1});
        EXPECT_EQ(r.status, 0) << r.err;
        return path.string();
    }

    // The stand-in tool, given the real tool's dumps of file to print.
    void standin_from(const std::string& file) {
        const struct {
            const char* command;
            const char* name;
            std::vector<std::string> options;
            const char* mode;
        } dumps[] = {
            {"dumpvd", "proj4", {"-d"}, "d"},
            {"dumpvd", "acquisition time", {"-d"}, "d"},
            {"dumpvd", "product center latitude", {"-d"}, "d"},
            {"dumpvd", "product center longitude", {"-d"}, "d"},
            {"dumpvd", "resolution", {"-d"}, "d"},
            {"dumpsds", "IMAGE", {"-h"}, "h"},
            {"dumpsds", "IMAGE", {"-d", "-b"}, "b"},
        };
        for (const auto& d : dumps) {
            std::vector<std::string> args{d.command, "-n", d.name};
            args.insert(args.end(), d.options.begin(), d.options.end());
            args.push_back(file);
            const run_result r = progrun::run({"/usr/bin/hdp", args, progrun::environment(w), "", -1});
            ASSERT_EQ(r.status, 0) << r.err;
            std::ofstream(standin_dir / (std::string(d.name) + "." + d.mode), std::ios::binary) << r.out;
        }
        use_tool(NIMB_SOURCE_DIR "/tests/support/hdp_standin.sh");
    }

    // With a shell prefix ("ulimit ...; ") the program runs through a shell
    // line, which then becomes the program (exec).
    progrun::run_spec spec(const std::vector<std::string>& conf, const std::vector<std::string>& args,
                           const std::map<std::string, std::optional<std::string>>& env = {},
                           const std::string& prefix = "") {
        progrun::write_conf(w, "hdfsatimport.conf", conf);
        std::map<std::string, std::optional<std::string>> all{
            {"NIMB_ROOT", (w.dir / "root").string()}, {"HDP_STANDIN_DIR", standin_dir.string()}};
        for (const auto& [key, value] : env) all[key] = value;
        if (prefix.empty()) return {HDFSATIMPORT_PROG, args, progrun::environment(w, all), "", -1};
        std::vector<std::string> shell = {"-c", prefix + "exec \"$0\" \"$@\"", HDFSATIMPORT_PROG};
        shell.insert(shell.end(), args.begin(), args.end());
        return {"/bin/sh", shell, progrun::environment(w, all), "", -1};
    }

    run_result run(const std::vector<std::string>& conf, const std::vector<std::string>& args,
                   const std::map<std::string, std::optional<std::string>>& env = {},
                   const std::string& prefix = "") {
        return progrun::run(spec(conf, args, env, prefix));
    }

    run_result convert(const std::string& input, const std::vector<std::string>& conf = {"LOG TERM"}) {
        return run(conf, {"-if:sat_20261213.hdf", "-ip:" + input, "-op:" + out_path()});
    }

    std::string out_path() const { return (w.dir / "out.prd").string(); }

    // The stand-in's calls: each call's arguments after a line "--".
    std::vector<std::vector<std::string>> standin_calls() const {
        std::vector<std::vector<std::string>> calls;
        std::ifstream in(standin_dir / "calls");
        for (std::string line; std::getline(in, line);) {
            if (line == "--") calls.emplace_back();
            else if (!calls.empty()) calls.back().push_back(line);
        }
        return calls;
    }

    void expect_no_product_and_no_dump() const {
        EXPECT_FALSE(fs::exists(out_path()));
        EXPECT_TRUE(progrun::temp_entries(w).empty());
        for (const auto& e : fs::directory_iterator(w.dir)) {
            EXPECT_EQ(e.path().filename().string().rfind("out.prd", 0), std::string::npos) << e.path();
        }
    }

    progrun::workspace w;
    fs::path extras;
    fs::path standin_dir;
};

std::vector<uint8_t> data_of(const std::vector<uint8_t>& product) {
    return std::vector<uint8_t>(product.begin() + 640, product.end());
}

TEST_F(Hdfsatimport, HeaderTimeAndRowsInDumpOrder) {
    const std::string input = fixture("sat.hdf", standard_items());
    const run_result r = convert(input, {"LOG TERM", "VERBOSE", "SITENAME HELSINKI", "RADAR_LATLON 60 25.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Verbose Logging On.\nWrote 652 bytes, \n");
    EXPECT_TRUE(progrun::temp_entries(w).empty());
    const auto b = progrun::read_bytes(out_path());
    ASSERT_EQ(b.size(), 652u);

    struct field {
        std::size_t offset;
        int width;
        int64_t value;
    };
    const field fields[] = {
        {0, 2, 27}, {4, 4, 652}, {24, 2, 17},
        {100, 4, 100000}, {104, 4, 100000},  // 1 km pixels
        {108, 4, 0}, {112, 4, 4}, {116, 4, 3}, {120, 4, 1},
        {124, 4, 2000}, {128, 4, 1500},  // the radar at the centre
        {132, 4, 0}, {142, 2, 38}, {156, 2, 38}, {158, 1, 0},
        {284, 4, 0x0C00}, {288, 4, 160}, {292, 4, 160}, {296, 2, 16}, {298, 2, 260},
        {404, 2, 0},     // the host's standard offset (UTC here)
        {438, 2, -120},  // the zone of the stored times: EET
        {440, 4, bin4(60)}, {444, 4, bin4(25.5)}, {572, 4, bin4(60)}, {576, 4, bin4(25.5)},
    };
    for (const auto& f : fields) {
        const int64_t got = f.width == 1 ? le::get_u8(b, f.offset)
                            : f.width == 2 ? le::get_i16(b, f.offset)
                                           : le::get_i32(b, f.offset);
        EXPECT_EQ(got, f.value) << "offset " << f.offset;
    }
    EXPECT_EQ(le::get_text(b, 74, 12), "SAT_20261213");
    EXPECT_EQ(le::get_text(b, 406, 16), "HELSINKI        ");
    EXPECT_EQ(le::get_text(b, 624, 3), "UTC");
    // 10:45 UTC stored as 12:45 EET (the host is in standard time), and
    // back to UTC through the zone.
    const le::stamp data_time = le::get_stamp(b, 44);
    EXPECT_EQ(data_time, (le::stamp{45900, 0, 2026, 12, 13}));
    EXPECT_EQ(epoch_of(data_time) + 60 * le::get_i16(b, 438), epoch_of({38700, 0, 2026, 12, 13}));
    EXPECT_EQ(data_of(b), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 254, 254, 0, 11, 12}));
}

// The projection from the proj4 name, and the MERCATOR extent: 1000
// columns of 1 km at latitude 60 reach 250 km each side, 0.5 km pixels.
TEST_F(Hdfsatimport, ProjectionsFromTheProj4Name) {
    const struct {
        const char* proj;
        int projection;
        int32_t x_cell_cm;  // 0: not checked
    } cases[] = {
        {"+proj=nsper +h=35785831 +lat_0=0 +lon_0=0", 4, 0},
        {"+proj=merc +lat_ts=60", 1, 50000},
        {"+proj=stere +lat_0=90", 0, 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proj);
        items given = standard_items();
        given["proj"] = c.proj;
        given["size"] = "2x1000";
        const run_result r = convert(fixture("p.hdf", given, {}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const auto b = progrun::read_bytes(out_path());
        EXPECT_EQ(le::get_u8(b, 158), c.projection);
        EXPECT_EQ(le::get_i32(b, 112), 1000);
        EXPECT_EQ(le::get_i32(b, 116), 2);
        if (c.x_cell_cm != 0) {
            EXPECT_EQ(le::get_i32(b, 100), c.x_cell_cm);
        }
        EXPECT_GT(le::get_i32(b, 100), 0);
    }
}

// A gnomonic image wider than a hemisphere cannot be solved: the product is
// still written, with cell sizes 0 and the radar at (0, 0), and the
// solver's status on standard error.
TEST_F(Hdfsatimport, UnsolvableGeometryWritesZeroCells) {
    items given = standard_items();
    given["proj"] = "+proj=gnom";
    given["res"] = "100000,100000";
    const run_result r = convert(fixture("gnom.hdf", given), {"RADAR_LATLON 60 25.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err, "");
    const auto b = progrun::read_bytes(out_path());
    ASSERT_EQ(b.size(), 652u);
    EXPECT_EQ(le::get_u8(b, 158), 6);
    for (const std::size_t offset : {100u, 104u, 124u, 128u}) EXPECT_EQ(le::get_i32(b, offset), 0) << offset;
    EXPECT_EQ(le::get_i32(b, 112), 4);
    EXPECT_EQ(le::get_i32(b, 116), 3);
}

TEST_F(Hdfsatimport, MissingProjectionIsAedWithAWarning) {
    items given = standard_items();
    given["proj"] = "";
    const std::string input = fixture("noproj.hdf", given);
    const run_result r = convert(input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "WARNING: No projection name in <" + input + ">; AED used\n");
    EXPECT_EQ(le::get_u8(progrun::read_bytes(out_path()), 158), 0);
    EXPECT_TRUE(progrun::temp_entries(w).empty());
}

// The tool's command lines, one argument each and passed unchanged, with
// the dumps in a private directory under a NIMB_TEMP without its "/": it
// lands in the directory above, as a prefix does.  An input named "-o" is
// passed as a relative file, never as an option.
TEST_F(Hdfsatimport, ToolCommandLinesAndDumpFiles) {
    fs::current_path(w.dir);
    fixture("-o", standard_items());
    standin_from("./-o");
    const std::string prefix = (w.temp / "x").string();
    const run_result r = run({}, {"-ip:-o", "-op:" + out_path()}, {{"NIMB_TEMP", prefix}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(data_of(progrun::read_bytes(out_path())), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 254, 254, 0, 11, 12}));
    const std::vector<std::vector<std::string>> want = {
        {"dumpvd", "-n", "proj4", "-d", "./-o"},
        {"dumpvd", "-n", "acquisition time", "-d", "./-o"},
        {"dumpvd", "-n", "product center latitude", "-d", "./-o"},
        {"dumpvd", "-n", "product center longitude", "-d", "./-o"},
        {"dumpvd", "-n", "resolution", "-d", "./-o"},
        {"dumpsds", "-n", "IMAGE", "-h", "./-o"},
        {"dumpsds", "-n", "IMAGE", "-d", "-b", "./-o"},
    };
    EXPECT_EQ(standin_calls(), want);
    EXPECT_TRUE(progrun::temp_entries(w).empty());

    // With the real tool too.
    use_tool("/usr/bin/hdp");
    const run_result real = run({}, {"-ip:-o", "-op:" + out_path()});
    ASSERT_EQ(real.status, 0) << real.err;
}

// The dump file the program holds open while its tool runs (the tool's
// output comes to it through a pipe), as a shell line setting $out.
const char* const kOpenDump =
    "out=; for f in /proc/$PPID/fd/*; do l=$(readlink \"$f\"); case $l in */hdf_to_nimb_*) out=$l;; esac; done\n";

TEST_F(Hdfsatimport, DumpsLiveInAPrivateDirectory) {
    // The stand-in says where its output goes.
    standin_from(fixture("sat.hdf", standard_items()));
    std::ofstream(standin_dir / "proj4.d") << "";
    const fs::path where = w.dir / "where";
    const fs::path script = w.dir / "hdp_where.sh";
    std::ofstream(script) << "#!/bin/sh\n" << kOpenDump << "echo \"$out\" >> " << where.string() << "\nexec "
                          << NIMB_SOURCE_DIR "/tests/support/hdp_standin.sh \"$@\"\n";
    fs::permissions(script, fs::perms::owner_all);
    use_tool(script);
    const run_result r = convert((w.dir / "sat.hdf").string());
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(where);
    std::vector<std::string> paths;
    for (std::string line; std::getline(in, line);) paths.push_back(line);
    ASSERT_EQ(paths.size(), 7u);
    const fs::path dir = fs::path(paths[0]).parent_path();
    EXPECT_EQ(dir.parent_path(), w.temp);
    EXPECT_EQ(dir.filename().string().rfind("hdfsatimport", 0), 0u) << dir;
    const std::vector<std::string> names = {"hdf_to_nimb_vd", "hdf_to_nimb_vd", "hdf_to_nimb_vd", "hdf_to_nimb_vd",
                                            "hdf_to_nimb_vd", "hdf_to_nimb_sds", "hdf_to_nimb_sds"};
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string name = fs::path(paths[i]).filename().string();
        EXPECT_EQ(fs::path(paths[i]).parent_path(), dir);
        EXPECT_EQ(name.rfind(names[i], 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), i == 6 ? ".img" : ".dat") << name;
    }
    EXPECT_TRUE(progrun::temp_entries(w).empty());
}

// A dump file is always made new, never through a name planted before it:
// a link put where the header dump will go stops the run, and the file the
// link names is left as it was.
TEST_F(Hdfsatimport, APlantedDumpNameIsRefused) {
    standin_from(fixture("sat.hdf", standard_items()));
    const fs::path victim = w.dir / "victim";
    std::ofstream(victim) << "keep";
    const fs::path script = w.dir / "hdp_plant.sh";
    std::ofstream(script) << "#!/bin/sh\n" << kOpenDump << "dir=$(dirname \"$out\")\n"
                          << "[ -L \"$dir/hdf_to_nimb_sds$PPID.dat\" ] || ln -s " << victim.string()
                          << " \"$dir/hdf_to_nimb_sds$PPID.dat\"\n"
                          << "exec " NIMB_SOURCE_DIR "/tests/support/hdp_standin.sh \"$@\"\n";
    fs::permissions(script, fs::perms::owner_all);
    use_tool(script);
    const run_result r = convert((w.dir / "sat.hdf").string());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Error opening  <" + w.temp.string() + "/hdfsatimport"), std::string::npos) << r.err;
    EXPECT_EQ(standin_calls().size(), 5u);
    std::ifstream in(victim);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "keep");
    expect_no_product_and_no_dump();
}

// The fields of /proc/<pid>/stat from the state on (after the command name
// in parentheses, which may hold blanks); empty when there is no such process.
std::string stat_fields(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(in, line) || line.rfind(')') == std::string::npos) return "";
    return line.substr(line.rfind(')') + 1);
}

// A process's state letter and start time (field 22, in clock ticks since
// boot), or nothing when there is no such process.
std::optional<std::pair<char, std::string>> process_state(int pid) {
    std::istringstream fields(stat_fields(std::to_string(pid)));
    char state = '?';
    if (!(fields >> state)) return std::nullopt;
    std::string field;
    for (int i = 4; i <= 22 && fields >> field; ++i) {
    }
    return std::make_pair(state, field);
}

// The signals a process blocks, as /proc/<pid>/status gives them (hex).
std::string blocked_signals(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("SigBlk:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 7));
    }
    return "";
}

// The child of pid running the dump tool (its command line holds "dumpvd"),
// or 0 when there is none.
int dump_tool_child(int pid) {
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::istringstream fields(stat_fields(name));
        char state = '?';
        int parent = 0;
        if (!(fields >> state >> parent) || parent != pid) continue;
        std::ifstream cmdline(e.path() / "cmdline");
        const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (args.find("dumpvd") != std::string::npos) return std::stoi(name);
    }
    return 0;
}

// Stopped while its dump tool runs (blocked for ever on an input that is a
// FIFO no one writes), the program ends the tool as well: it dies by the
// signal, the tool is gone, and nothing stays in NIMB_TEMP.  Also when the
// program was started with SIGTERM ignored, which the tool inherits, and is
// stopped by SIGINT.  The tool blocks the signals the program was given
// blocked (those of this test), not those it holds while it starts the tool.
TEST_F(Hdfsatimport, ASignalEndsTheRunningDumpTool) {
    const fs::path fifo = w.dir / "never.hdf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string prefix;
        int signal;
    } cases[] = {
        {"", SIGTERM},
        {"trap '' TERM; ", SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix + strsignal(c.signal));
        const progrun::started_run started =
            progrun::start(spec({"LOG TERM"}, {"-ip:" + fifo.string(), "-op:" + out_path()}, {}, c.prefix));
        // Polled for a bounded time: the tool has been started and runs
        // the program it was given.
        int tool = 0;
        for (int i = 0; i < 2000 && tool == 0; ++i) {
            tool = dump_tool_child(started.pid);
            if (tool == 0) usleep(5000);
        }
        const auto seen = tool != 0 ? process_state(tool) : std::nullopt;
        const std::string blocked = tool != 0 ? blocked_signals(tool) : "";
        kill(started.pid, tool != 0 ? c.signal : SIGKILL);
        const run_result r = progrun::finish(started);
        ASSERT_NE(tool, 0) << "no dump tool started: " << r.err;
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(blocked, blocked_signals(getpid()));
        EXPECT_EQ(r.signal, c.signal) << r.status << " " << r.err;
        // Gone: no such process, a dead one not yet reaped by its new
        // parent, or another one that got its pid since.
        bool gone = false;
        for (int i = 0; i < 2000 && !gone; ++i) {
            const auto now = process_state(tool);
            gone = !now || now->first == 'Z' || now->first == 'X' || now->second != seen->second;
            if (!gone) usleep(5000);
        }
        EXPECT_TRUE(gone) << "the dump tool " << tool << " still runs";
        if (!gone) kill(tool, SIGKILL);
        expect_no_product_and_no_dump();
    }
}

// Every refusal exits 1 with no product and no dump left behind.
TEST_F(Hdfsatimport, Refusals) {
    const std::string good = fixture("sat.hdf", standard_items());
    items no_resolution = standard_items();
    no_resolution["res"] = "";
    const std::string without_resolution = fixture("nores.hdf", no_resolution);
    const std::string tool_fails = "standin: acquisition time fails";
    const std::string short_image = "standin: short image";
    items large = standard_items();
    large["size"] = "40x40";
    const std::string large_image = fixture("large.hdf", large, std::vector<uint8_t>(1600, 7));
    const struct {
        std::string input;
        std::vector<std::string> args;
        std::map<std::string, std::optional<std::string>> env;
        std::string message;  // a line standard error must hold
        // Shell limits before the program; a run under them ends with a
        // last line that names the image dump under NIMB_TEMP.
        std::string limits = "";
    } cases[] = {
        {without_resolution, {}, {}, "ERROR: No valid resolution in <" + without_resolution + ">\n"},
        {good, {}, {{"NIMB_ROOT", std::nullopt}}, "Message #35, Facility #107, NIMB_ROOT.\n"},
        {good, {}, {{"NIMB_TEMP", std::nullopt}}, "Message #35, Facility #107, NIMB_TEMP.\n"},
        // Refused, never cut to another directory's name.
        {good, {}, {{"NIMB_TEMP", (w.temp / std::string(100, 'a')).string() + "/"}}, "NIMB_TEMP"},
        {good, {"-if:x.hdf", "-ip:" + good}, {}, "ERROR: missing -op command line option\n"},
        {good, {"-if:x.hdf", "-ip:" + good, "-op:" + (w.dir / "no" / "out.prd").string()}, {},
         "ERROR: Can't open output file\n"},
        {tool_fails, {}, {}, "Error executing <" + (extras / "hdp").string() + " dumpvd -n acquisition time -d " + good + ">\n"},
        {short_image, {}, {}, "ERROR: No valid IMAGE data in <" + good + ">\n"},
        // The image dump (1600 bytes) cannot be written whole under a file
        // size limit of 512 bytes, which the other dumps and the lines on
        // standard error stay below (a full NIMB_TEMP fails the same way).
        {large_image, {}, {}, "ERROR: No valid IMAGE data in <" + large_image + ">\n", "trap '' XFSZ; ulimit -f 1; "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " " + c.message);
        use_tool("/usr/bin/hdp");
        std::string input = c.input;
        if (c.input == tool_fails) {
            standin_from(good);
            std::ofstream(standin_dir / "acquisition time.d.status") << "1\n";
            input = good;
        } else if (c.input == short_image) {
            standin_from(good);
            std::ofstream(standin_dir / "IMAGE.b", std::ios::binary) << "12345678901";
            input = good;
        }
        std::vector<std::string> args = c.args;
        if (args.empty()) args = {"-if:x.hdf", "-ip:" + input, "-op:" + out_path()};
        progrun::write_conf(w, "hdfsatimport.conf", {"LOG TERM"});
        const run_result r = run({"LOG TERM"}, args, c.env, c.limits);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (!c.limits.empty()) {
            ASSERT_FALSE(r.lines.empty());
            EXPECT_NE(r.lines.back().find(w.temp.string() + "/hdfsatimport"), std::string::npos) << r.err;
            EXPECT_NE(r.lines.back().find("hdf_to_nimb_sds"), std::string::npos) << r.err;
        }
        expect_no_product_and_no_dump();
        fs::remove(standin_dir / "acquisition time.d.status");
    }
}

}  // namespace
