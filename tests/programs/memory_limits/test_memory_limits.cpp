// Every program of the suite under address-space limits (RLIMIT_AS through
// "ulimit -v"), on an input big enough that memory matters.  Whatever the
// limit, a run ends in one of two ways: status 0 with the very output of an
// unlimited run, or status 1 with a line on standard error, no output under
// the output's name, nothing beside it, and its input, configuration and
// temporary directory (rainbowimport's volume state among them) exactly as
// before the run.
//
// The limits are measured on the machine running the test: the loader's
// floor (below it the dynamic loader cannot map the libraries: status 127,
// or the kernel's SIGSEGV during exec) and the program's peak (the smallest
// limit at which it succeeds) are found by bisection, and a table of
// fractions between them adds runs that fail at every stage of the work.
// Every run of the bisections is held to the same rule.
//
// The programs run with a preloaded fixed wall clock (fixed_clock.c), so
// the generation times they write are the same in every run.
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/rainbow_builder.h"
#include "support/run_command.h"

namespace {

namespace fs = std::filesystem;

// The work directory of one program: in/ (its inputs), conf/ (NIMB_CONFIG,
// where some programs keep a state file too), temp/ (NIMB_TEMP) and out/
// (its output, alone there after a successful run).
struct work {
    progrun::workspace w;
    fs::path in, out;
    std::string at(const std::string& name) const { return (in / name).string(); }
};

// Runs a shell command in the work directory with the programs' environment,
// for making the inputs; fails the test with its output when it fails.
void make(const work& k, const std::string& command) {
    std::string env;
    for (const std::string& e : progrun::environment(k.w)) env += "'" + e + "' ";
    std::string output;
    const std::string line = "cd '" + k.w.dir.string() + "' && env -i " + env + "/bin/sh -c '" + command + "' 2>&1";
    ASSERT_EQ(run_command(line, &output), 0) << command << "\n" << output;
}

void conf(const work& k, const std::string& program, const std::vector<std::string>& lines) {
    progrun::write_conf(k.w, program + ".conf", lines);
}

// The product builder's map header around DEMOSITE, for the exporters.
const std::string MAP = " --pixel 100000 100000 --site DEMOSITE --lat 60.2 --lon 24.9 --proj-lat 60.2"
                        " --proj-lon 24.9 --time 2004-06-01T12:00:00";

void product(const work& k, const std::string& name, const std::string& args) {
    make(k, "/usr/bin/python3 " NIMB_SOURCE_DIR "/tests/support/product_builder.py in/" + name + " " + args);
}

// A 1000 x 1000 reflectivity CAPPI on a polar stereographic map.
void cappi(const work& k) {
    product(k, "cappi.prd",
            "--type CAPPI --data-type 2 --size 1000 1000 --pixel 100000 100000 --projection POLSTEREO"
            " --info height=150000 --site DEMOSITE --lat 60.2 --lon 24.9 --proj-lat 60 --proj-lon 25"
            " --name CAPPI_DBZ --time 2004-06-01T12:00:00 --pattern ramp");
}

// A reflectivity PPI of the given size (and more builder options).
void ppi(const work& k, const std::string& size, const std::string& more = "") {
    product(k, "ppi.prd", "--type PPI --data-type 2 --size " + size + " --pixel 100000 100000 " + more +
                          " --info elevation=0.5 --name PPI_DBZ --site DEMOSITE --lat 60.2 --lon 24.9"
                          " --proj-lat 60.2 --proj-lon 24.9 --time 2004-06-01T12:00:00 --pattern ramp");
}

const std::vector<std::string> UFIMPORT_CONF = {"LOG TERM", "SITE SAMPLE* Sample 0 UTC UTC",
                                                "TASK SAMPLE* PPI 0.5 SAMPLE_VOL"};

// A UF volume of 3 sweeps of 360 rays of 500 gates.
void uf_volume(const work& k) { make(k, MAKE_UF_SAMPLE " in/vol.uf 3 360 500 250"); }

// The UF volume as a raw product, for the raw exporters.
void raw_volume(const work& k) {
    uf_volume(k);
    conf(k, "ufimport", UFIMPORT_CONF);
    make(k, UFIMPORT_PROG " -if:vol.uf -ip:in/vol.uf -op:in/vol.raw && rm in/vol.uf");
}

const std::string BUFR_SITE = "SITE 2 975 DEMOSITE 0 0 60.2 24.9";

void copy_descriptors(const work& k) {
    fs::copy_file(NIMB_SOURCE_DIR "/config/descr.txt", k.w.conf / "descr.txt");
}

// A colour picture of 1200 x 1000 pixels with more colours than a GIF holds
// (pictimport reduces it to 256).
void colour_picture(const work& k, const std::string& name) {
    const int width = 1200, height = 1000;
    std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    bytes.reserve(bytes.size() + static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bytes.push_back(static_cast<char>(x * 255 / width));
            bytes.push_back(static_cast<char>(y * 255 / height));
            bytes.push_back(static_cast<char>((x * 7 + y * 13) % 256));
        }
    std::ofstream(k.at(name), std::ios::binary) << bytes;
}

// A greymap of 2000 x 1500 pixels.
void greymap(const work& k, const std::string& name) {
    const int width = 2000, height = 1500;
    std::string bytes = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bytes.push_back(static_cast<char>((x + 2 * y) % 256));
    std::ofstream(k.at(name), std::ios::binary) << bytes;
}

// One program's run: how its inputs are made, its arguments ("@" stands
// for the work directory), its standard input (a file under in/, or none)
// and its output (a file under out/, or "" for standard output).
struct program_case {
    const char* name;
    const char* program;
    void (*setup)(const work&);
    std::vector<std::string> args;
    const char* stdin_name;
    const char* output;
};

void PrintTo(const program_case& c, std::ostream* os) { *os << c.name; }

const program_case CASES[] = {
    {"h5export", H5EXPORT_PROG,
     [](const work& k) {
         raw_volume(k);
         conf(k, "h5export", {"LOG TERM", "SITE 2975 SAMPLE_RADAR Sample 0 Sample SMP 0 UTC UTC 0"});
     },
     {"-ip:@/in/vol.raw", "-op:@/out/vol.h5"}, "", "vol.h5"},
    {"bufrexport", BUFREXPORT_PROG,
     [](const work& k) {
         cappi(k);
         copy_descriptors(k);
         conf(k, "bufrexport", {"LOG TERM", BUFR_SITE});
     },
     {"-colors:8"}, "cappi.prd", ""},
    {"bufrimport", BUFRIMPORT_PROG,
     [](const work& k) {
         cappi(k);
         copy_descriptors(k);
         conf(k, "bufrexport", {"LOG NONE", BUFR_SITE});
         make(k, BUFREXPORT_PROG " -colors:8 < in/cappi.prd > in/cappi.bufr && rm in/cappi.prd");
         conf(k, "bufrimport", {"LOG TERM", "SITE_SOURCE STATION", "BUFR_LOCATION CORNERS", BUFR_SITE});
     },
     {"-ip:@/in/cappi.bufr", "-op:@/out/back.prd"}, "", "back.prd"},
    {"gribexport", GRIBEXPORT_PROG,
     [](const work& k) {
         cappi(k);
         conf(k, "gribexport", {"LOG TERM", "ID CENTER 86", "ID PROCESS 1", "TABLE2 DBZ 211 1.0 1 0"});
     },
     {}, "cappi.prd", ""},
    {"asterixexport", ASTERIXEXPORT_PROG,
     [](const work& k) {
         ppi(k, "255 255", "--radar 128000 128000");  // the format's widest span
         conf(k, "asterixexport", {"LOG TERM", "SITE 8 22 DEMO*"});
     },
     {"-colors:8"}, "ppi.prd", ""},
    {"adidsexport", ADIDSEXPORT_PROG,
     [](const work& k) {
         ppi(k, "324 240");  // the largest picture of a display
         conf(k, "adidsexport", {"LOG TERM", "OUTPUT FILE", "PRODUCT 12 DEMO* PPI PPI_*"});
     },
     {"-colors:8"}, "ppi.prd", ""},
    {"ufexport", UFEXPORT_PROG,
     [](const work& k) {
         raw_volume(k);
         conf(k, "ufexport", {"LOG TERM", "PROJECT_NAME DEMO"});
     },
     {}, "vol.raw", ""},
    {"ufimport", UFIMPORT_PROG,
     [](const work& k) {
         uf_volume(k);
         conf(k, "ufimport", UFIMPORT_CONF);
     },
     {"-if:vol.uf", "-ip:@/in/vol.uf", "-op:@/out/vol.raw"}, "", "vol.raw"},
    {"archive2export", ARCHIVE2EXPORT_PROG,
     [](const work& k) {
         raw_volume(k);
         conf(k, "archive2export", {"LOG TERM"});
     },
     {}, "vol.raw", ""},
    {"rainbowimport", RAINBOWIMPORT_PROG,
     [](const work& k) {
         // Reflectivity and velocity go in first; the width file under the
         // limits completes the volume.
         conf(k, "rainbowimport", {"LOG TERM", "SITE RB1 Rainbow 0 UTC UTC UTC 120",
                                   "TASK RB1 PPI 0.5 Z,V,W RB1_VOL -30"});
         for (const auto& [suffix, f9] : std::vector<std::pair<std::string, int>>{{"dBZ", 1}, {"V", 0}, {"W", 2}}) {
             rainbow::scan_spec spec;
             spec.f9 = f9;
             spec.r1 = 600;
             spec.a9 = 4;
             spec.sweeps.clear();
             for (int s = 0; s < spec.a9; ++s) spec.sweeps.push_back(rainbow::sweep_spec{0.5 + s});
             rainbow::write_file(k.at("vol_" + suffix + ".scan"), rainbow::scan_file(spec, f9));
         }
         make(k, "for f in dBZ V; do " RAINBOWIMPORT_PROG
                 " -if:vol_$f.scan -ip:in/vol_$f.scan -op:out/vol.raw; [ $? = 3 ] || exit 1; rm in/vol_$f.scan; done");
     },
     {"-if:vol_W.scan", "-ip:@/in/vol_W.scan", "-op:@/out/vol.raw"}, "", "vol.raw"},
    {"satimport", SATIMPORT_PROG,
     [](const work& k) {
         greymap(k, "ir108.pgm");
         conf(k, "satimport", {"LOG TERM", "SITENAME SATELLITE", "PROJECTION POLSTEREO", "CENTER_LATLON 60.2 24.9",
                               "RADAR_LATLON 60.2 24.9", "MAX_RANGE 500"});
     },
     {"-if:ir108.pgm", "-ip:@/in/ir108.pgm", "-op:@/out/ir108.prd"}, "", "ir108.prd"},
    {"pictimport", PICTIMPORT_PROG,
     [](const work& k) {
         colour_picture(k, "photo.ppm");
         conf(k, "pictimport", {"LOG TERM", "SITENAME DEMOSITE"});
     },
     {"-ip:@/in/photo.ppm", "-op:@/out/photo.prd"}, "", "photo.prd"},
    {"hdfsatimport", HDFSATIMPORT_PROG,
     [](const work& k) {
         make(k, HDF_SAT_FIXTURE " in/sat.hdf \"proj=+proj=aeqd +lat_0=60 +lon_0=25.5\" \"time=01 JUN 2004 12:00\""
                                 " lat=60 lon=25.5 res=2,2 size=800x1000");
         fs::create_directories(k.w.dir / "root/config_template/extras");
         fs::create_symlink("/usr/bin/hdp", k.w.dir / "root/config_template/extras/hdp");
         conf(k, "hdfsatimport", {"LOG TERM", "SITENAME SATELLITE", "RADAR_LATLON 60.2 24.9"});
     },
     {"-if:sat.hdf", "-ip:@/in/sat.hdf", "-op:@/out/sat.prd"}, "", "sat.prd"},
    {"gageimport", GAGEIMPORT_PROG,
     [](const work& k) {
         std::ofstream list(k.at("gauges.txt"));
         list << "TIME 200406011200\nSPAN 60\n";
         for (int i = 0; i < 20000; ++i)
             list << "CODE G" << i << " LONLAT " << 23 + (i % 100) * 0.04 << " " << 59 + (i / 100) * 0.01
                  << " RFALL " << (i % 50) * 0.5 << "\n";
         conf(k, "gageimport", {"LOG TERM", "SITENAME DEMOSITE", "RADAR_LATLON 60.2 24.9", "CENTER_LATLON 60.2 24.9",
                                "X_SIZE 1000", "DEFAULT_PNAME GAUGES_1H"});
     },
     {}, "gauges.txt", ""},
    {"gageadjust", GAGEADJUST_PROG,
     [](const work& k) {
         conf(k, "gageimport", {"LOG NONE", "SITENAME DEMOSITE", "RADAR_LATLON 60.2 24.9", "CENTER_LATLON 60.2 24.9",
                                "X_SIZE 600"});
         make(k, "i=0; { echo TIME 200406011200; while [ $i -lt 100 ]; do"
                 " echo CODE G$i LONLAT 24.$((i % 90 + 10)) 60.$((i / 40 + 10)) RFALL $((i % 9 + 2)).0; i=$((i+1));"
                 " done; } | " GAGEIMPORT_PROG " > in/gauges.prd");
         product(k, "rain.prd", "--type RAIN1 --data-type 37 --size 600 600 --pattern const:4000" + MAP);
         conf(k, "gageadjust", {"LOG TERM", "OVERRIDE_PRODUCT_NAME RAIN1_ADJ"});
     },
     {"@/in/rain.prd", "@/in/gauges.prd", "@/out/adjusted.prd"}, "", "adjusted.prd"},
    {"vilconvert", VILCONVERT_PROG,
     [](const work& k) {
         product(k, "vil.prd", "--type VIL --data-type 33 --size 1000 1000 --info bottom=100000 --info top=1100000"
                               " --law 200000 1600 --name VIL_1_11 --pattern ramp" + MAP);
         conf(k, "vilconvert", {"LOG TERM", "PNAME_TABLE VIL_* VIL_DENSITY"});
     },
     {"-ip:@/in/vil.prd", "-op:@/out/density.prd"}, "", "density.prd"},
};

// Every entry under a directory: a file by its size and a hash of its
// bytes, a directory or a link by a mark of its own.
using snapshot = std::map<std::string, std::string>;

snapshot take(const fs::path& dir) {
    snapshot s;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        if (e.is_symlink()) s[name] = "link " + fs::read_symlink(e.path()).string();
        else if (e.is_directory()) s[name] = "directory";
        else {
            std::ifstream f(e.path(), std::ios::binary);
            std::string bytes(static_cast<std::size_t>(e.file_size()), '\0');
            f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            s[name] = std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes));
        }
    }
    return s;
}

// What a run may change and the test puts back: in/, conf/ and temp/.
const char* const WATCHED[] = {"in", "conf", "temp"};
using watched = std::map<std::string, snapshot>;

watched take_all(const fs::path& dir) {
    watched w;
    for (const char* sub : WATCHED) w[sub] = take(dir / sub);
    return w;
}

// The names whose entries differ between two states.
std::string differences(const watched& a, const watched& b) {
    std::string names;
    for (const char* sub : WATCHED) {
        const snapshot& x = a.at(sub);
        const snapshot& y = b.at(sub);
        for (const auto& [name, entry] : x)
            if (!y.contains(name) || y.at(name) != entry) names += std::string(" ") + sub + "/" + name;
        for (const auto& [name, entry] : y)
            if (!x.contains(name)) names += std::string(" -") + sub + "/" + name;
    }
    return names;
}

// Copies the watched directories from one work directory to another, with
// the directories' modes (a private directory is 0700).
void copy_watched(const fs::path& from, const fs::path& to) {
    for (const char* sub : WATCHED) {
        fs::remove_all(to / sub);
        fs::create_directories(to);
        fs::copy(from / sub, to / sub, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        for (const auto& e : fs::recursive_directory_iterator(from / sub))
            if (e.is_directory() && !e.is_symlink())
                fs::permissions(to / sub / fs::relative(e.path(), from / sub), e.status().permissions());
    }
}

class MemoryLimits : public ::testing::TestWithParam<program_case> {
protected:
    void SetUp() override {
        k.w = progrun::make_workspace(std::string("memlimit_") + GetParam().name);
        k.in = k.w.dir / "in";
        k.out = k.w.dir / "out";
        fs::create_directories(k.in);
        fs::create_directories(k.out);
    }
    void TearDown() override { progrun::remove_workspace(k.w); }

    watched current() const { return take_all(k.w.dir); }

    void put_back() {
        if (last_state != pristine) copy_watched(k.w.dir / "pristine", k.w.dir);
    }

    // One run under a limit in KB (0: none), from the pristine state.
    progrun::run_result run(long limit_kb) {
        put_back();
        const program_case& c = GetParam();
        const std::string shell = limit_kb > 0 ? "ulimit -v " + std::to_string(limit_kb) + " && exec \"$0\" \"$@\""
                                               : "exec \"$0\" \"$@\"";
        std::vector<std::string> args = {"-c", shell, c.program};
        for (std::string a : c.args) {
            if (const auto at = a.find('@'); at != std::string::npos) a.replace(at, 1, k.w.dir.string());
            args.push_back(a);
        }
        const std::string in = c.stdin_name[0] != '\0' ? k.at(c.stdin_name) : "";
        const auto env =
            progrun::environment(k.w, {{"LD_PRELOAD", FIXED_CLOCK}, {"NIMB_ROOT", (k.w.dir / "root").string()}});
        return progrun::run({"/bin/sh", args, env, in, -1});
    }

    std::string output_of(const progrun::run_result& r) const {
        const char* name = GetParam().output;
        if (name[0] == '\0') return r.out;
        std::ifstream f(k.out / name, std::ios::binary);
        std::ostringstream bytes;
        bytes << f.rdbuf();
        return bytes.str();
    }

    std::vector<std::string> out_entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(k.out)) names.push_back(e.path().filename().string());
        return names;
    }

    // Runs under the limit and holds the run to the rule.  Returns whether
    // the run succeeded; *below_floor tells a run that never reached the
    // program (the loader's failure), which only the floor's bisection
    // accepts.
    bool check(long limit_kb, bool* below_floor = nullptr) {
        const progrun::run_result r = run(limit_kb);
        const watched after = current();
        const std::vector<std::string> left = out_entries();
        const std::string output = output_of(r);
        for (const auto& e : left) fs::remove_all(k.out / e);
        last_state = after;
        // The loader's own refusals: status 127 (a library it cannot map, no
        // room for the first thread), or, while the floor is looked for, the
        // kernel's SIGSEGV when exec cannot even map the program.
        const bool loader = r.status == 127 || (below_floor != nullptr && r.signal == SIGSEGV && r.err.empty());
        if (below_floor != nullptr) *below_floor = loader;
        if (loader) return false;
        ++runs;
        const std::string at = std::string(GetParam().name) + " at " + std::to_string(limit_kb) + " KB: ";
        const std::string last = r.lines.empty() ? "" : r.lines.back();
        if (r.status == 0) {
            EXPECT_TRUE(output == reference) << at << "status 0 with another output (" << output.size()
                                                   << " bytes, not " << reference.size() << ")";
            if (GetParam().output[0] != '\0') {
                EXPECT_EQ(left, std::vector<std::string>{GetParam().output}) << at << "beside the output";
            }
            EXPECT_TRUE(after == finished) << at << "status 0, changed:" << differences(after, finished);
            return true;
        }
        EXPECT_EQ(r.status, 1) << at << "signal " << r.signal << ", last line: " << last;
        if (r.status != 1) return false;
        EXPECT_FALSE(last.empty() || last == "\n") << at << "status 1 and nothing said";
        EXPECT_TRUE(left.empty()) << at << "status 1 and out/ holds " << (left.empty() ? "" : left.front());
        if (GetParam().output[0] == '\0') {
            EXPECT_EQ(r.out.size(), 0u) << at << "status 1 after writing on standard output; " << last;
        }
        EXPECT_TRUE(after == pristine) << at << "status 1, changed:" << differences(after, pristine) << "; " << last;
        return false;
    }

    // Copies the work directory to <keep>/<program>/ with a script that
    // runs the shared memory-sweep tool (or $MEMORY_SWEEP) on the same
    // input: pristine/ holds the state that every run starts from.
    void keep_for_sweep(const std::string& keep) {
        const program_case& c = GetParam();
        const fs::path dir = fs::path(keep) / c.name;
        fs::remove_all(dir);
        copy_watched(k.w.dir / "pristine", dir / "pristine");
        fs::create_directories(dir / "out");
        if (fs::exists(k.w.dir / "root")) fs::copy(k.w.dir / "root", dir / "root", fs::copy_options::recursive |
                                                                           fs::copy_options::copy_symlinks);
        const std::string d = dir.string();
        std::ofstream s(dir / "sweep.sh");
        s << "#!/bin/sh\n# memory-sweep of " << c.name << " on the input of test_memory_limits\n"
          << "cd '" << d << "'\nexport NIMB_CONFIG='" << d << "/conf/' NIMB_TEMP='" << d << "/temp/' NIMB_LOG='" << d
          << "/' NIMB_ROOT='" << d << "/root' TZ=UTC LC_ALL=C\n"
          << "exec \"${MEMORY_SWEEP:-" NIMB_SOURCE_DIR "/../shared/tools/memory-sweep}\" \"$@\" --setup 'for x in in conf temp; do "
          << "rm -rf " << d << "/$x; cp -a " << d << "/pristine/$x " << d << "/$x; done'";
        if (c.stdin_name[0] != '\0') s << " --stdin " << d << "/in/" << c.stdin_name;
        if (c.output[0] != '\0') s << " --out " << d << "/out/" << c.output;
        s << " --watch " << d << "/temp --watch " << d << "/in --watch " << d << "/conf -- " << c.program;
        for (std::string a : c.args) {
            if (const auto at = a.find('@'); at != std::string::npos) a.replace(at, 1, d);
            s << " " << a;
        }
        s << "\n";
    }

    work k;
    watched pristine, finished;
    watched last_state;  // after the last run
    std::string reference;
    int runs = 0;
};

TEST_P(MemoryLimits, EveryRunSucceedsWholeOrFailsCleanly) {
    const program_case& c = GetParam();
    c.setup(k);
    if (HasFatalFailure()) return;
    pristine = current();
    last_state = pristine;
    copy_watched(k.w.dir, k.w.dir / "pristine");
    if (const char* keep = std::getenv("MEMORY_LIMITS_KEEP")) keep_for_sweep(keep);

    const progrun::run_result first = run(0);
    ASSERT_EQ(first.status, 0) << first.err;
    reference = output_of(first);
    ASSERT_FALSE(reference.empty());
    finished = current();
    last_state = finished;
    for (const auto& e : out_entries()) fs::remove_all(k.out / e);

    // The loader's floor: the largest limit found that the program never
    // reached, and the smallest one that it did.
    long floor_lo = 512, floor_hi = 65536;
    bool below = false;
    check(floor_hi, &below);
    ASSERT_FALSE(below) << c.name << " does not start under " << floor_hi << " KB";
    while (floor_hi - floor_lo > floor_hi / 50) {
        const long mid = (floor_lo + floor_hi) / 2;
        check(mid, &below);
        (below ? floor_lo : floor_hi) = mid;
    }
    // The peak: the smallest limit found that the program passes, halving
    // the ratio between the bounds at each step.
    long fail = floor_hi, pass = 1L << 20;
    if (!check(pass)) pass = 8L << 20;
    ASSERT_TRUE(check(pass)) << c.name << " fails under " << pass << " KB";
    while (pass - fail > pass / 30) {
        const long mid = std::lround(std::sqrt(static_cast<double>(fail) * static_cast<double>(pass)));
        (check(mid) ? pass : fail) = mid;
    }
    // Runs at fractions of the way from the floor to the peak, where the
    // program fails at its start, in the middle of the work and at its end.
    for (const double f : {0.01, 0.1, 0.4, 0.7, 0.9, 0.98})
        check(floor_hi + std::lround(f * static_cast<double>(fail - floor_hi)));
    EXPECT_TRUE(check(pass + pass / 20)) << c.name << " fails above its peak of " << pass << " KB";
    RecordProperty("floor_kb", std::to_string(floor_hi));
    RecordProperty("peak_kb", std::to_string(pass));
    std::printf("%s: floor %ld KB, peak %ld KB, %d runs above the floor\n", c.name, floor_hi, pass, runs);
}

INSTANTIATE_TEST_SUITE_P(Programs, MemoryLimits, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<program_case>& info) { return info.param.name; });

}  // namespace
