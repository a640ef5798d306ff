// The sixteen programs' runs and their inputs, made at test time.
#include "support/program_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

#include "support/rainbow_builder.h"
#include "support/run_command.h"

namespace progcases {

// Builds, at test time, the inputs and configuration of sixteen program runs, and the helpers that
// check what a run leaves behind. Each program_case pairs a program with a setup lambda that fills
// a workspace's in/ directory and configuration through make, conf, product and the picture and
// scan writers, followed by the run's arguments and two file names. arguments puts the workspace
// path in place of '@', and output_of takes either the run's standard output or a file from out/.
// take, take_all and differences record the WATCHED subtrees as size and hash per entry so a test
// can name what a run changed, added or removed; copy_watched copies those subtrees from one
// directory to another.
work make_work(const std::string& tag) {
    work k;
    k.w = progrun::make_workspace(tag);
    k.in = k.w.dir / "in";
    k.out = k.w.dir / "out";
    fs::create_directories(k.in);
    fs::create_directories(k.out);
    return k;
}

// Runs a shell command in the workspace with an environment holding only progrun::environment's
// entries, each wrapped in single quotes, with stderr merged into the captured output. ASSERT_EQ
// returns only from make, so the calling setup goes on after a failure.
void make(const work& k, const std::string& command) {
    std::string env;
    for (const std::string& e : progrun::environment(k.w)) env += "'" + e + "' ";
    std::string output;
    // The command sits inside single quotes, so it cannot hold a single quote itself; the commands
    // below use double quotes where they need quoting.
    const std::string line = "cd '" + k.w.dir.string() + "' && env -i " + env + "/bin/sh -c '" + command + "' 2>&1";
    ASSERT_EQ(run_command(line, &output), 0) << command << "\n" << output;
}

// The file is named after the program, so "ufimport" writes ufimport.conf.
void conf(const work& k, const std::string& program, const std::vector<std::string>& lines) {
    progrun::write_conf(k.w, program + ".conf", lines);
}

// Writes one Rainbow scan file with four sweeps, the first member of each sweep set to 0.5 + s
// (0.5, 1.5, 2.5, 3.5); f9 is the file's data type code.
void rainbow_scan(const work& k, const std::string& name, int f9, bool z_only, int minute,
                  const std::string& radar_id, int seed) {
    rainbow::scan_spec spec;
    spec.radar_id = radar_id;
    spec.f9 = f9;
    spec.r1 = 600;
    spec.a9 = 4;
    spec.minute = minute;
    spec.sweeps.clear();
    for (int s = 0; s < spec.a9; ++s) {
        rainbow::sweep_spec sweep{0.5 + s};
        // For a reflectivity-only scan, the v and w members of each sweep are set to 0.
        if (z_only) sweep.v = sweep.w = 0;
        spec.sweeps.push_back(sweep);
    }
    // A negative seed falls back to f9, so the dBZ, V and W files of one volume get seeds 1, 0 and
    // 2 and differ.
    rainbow::write_file(k.at(name), rainbow::scan_file(spec, seed >= 0 ? seed : f9));
}

// The fixed SITE and TASK lines come first and the caller's lines follow them.
void rainbow_conf(const work& k, const std::vector<std::string>& more) {
    std::vector<std::string> lines = {"LOG TERM", "SITE RB1 Rainbow 0 UTC UTC UTC 120",
                                      "TASK RB1 PPI 0.5 Z,V,W RB1_VOL -30"};
    lines.insert(lines.end(), more.begin(), more.end());
    conf(k, "rainbowimport", lines);
}

namespace {

// The product builder's map header around DEMOSITE, for the exporters.
const std::string MAP = " --pixel 100000 100000 --site DEMOSITE --lat 60.2 --lon 24.9 --proj-lat 60.2"
                        " --proj-lon 24.9 --time 2004-06-01T12:00:00";

void product(const work& k, const std::string& name, const std::string& args) {
    // Adjacent literals join with the source path; the product lands in in/<name>.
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

// Shared by raw_volume and the ufimport case so both accept the SAMPLE volume.
const std::vector<std::string> UFIMPORT_CONF = {"LOG TERM", "SITE SAMPLE* Sample 0 UTC UTC",
                                                "TASK SAMPLE* PPI 0.5 SAMPLE_VOL"};

// A UF volume of 3 sweeps of 360 rays of 500 gates.
void uf_volume(const work& k) { make(k, MAKE_UF_SAMPLE " in/vol.uf 3 360 500 250"); }

// The UF volume as a raw product, for the raw exporters.
void raw_volume(const work& k) {
    // The raw volume is made by running ufimport itself, then vol.uf is removed so in/ holds only
    // vol.raw.
    uf_volume(k);
    conf(k, "ufimport", UFIMPORT_CONF);
    make(k, UFIMPORT_PROG " -if:vol.uf -ip:in/vol.uf -op:in/vol.raw && rm in/vol.uf");
}

// Shared by the bufrexport and bufrimport configurations.
const std::string BUFR_SITE = "SITE 2 975 DEMOSITE 0 0 60.2 24.9";

void copy_descriptors(const work& k) {
    // copy_file with default options throws when the target already exists, so this runs at most
    // once per workspace.
    fs::copy_file(NIMB_SOURCE_DIR "/config/descr.txt", k.w.conf / "descr.txt");
}

// A colour picture of 1200 x 1000 pixels with more colours than a GIF holds
// (pictimport reduces it to 256).
void colour_picture(const work& k, const std::string& name) {
    // Red follows x, green follows y and blue (x·7 + y·13) mod 256, which gives far more than 256
    // distinct colours; the body is 1200 × 1000 × 3 = 3,600,000 bytes.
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
    // Binary greymap whose pixel is (x + 2y) mod 256, e.g. x = 300, y = 1 gives 302 mod 256 = 46.
    const int width = 2000, height = 1500;
    std::string bytes = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bytes.push_back(static_cast<char>((x + 2 * y) % 256));
    std::ofstream(k.at(name), std::ios::binary) << bytes;
}

}  // namespace

// Lets gtest print a case by its name alone in test names and failure messages.
void PrintTo(const program_case& c, std::ostream* os) { *os << c.name; }

const std::vector<program_case>& program_cases() {
    // Built once on the first call; the lambdas capture nothing and act only on the work they are
    // given.
    static const std::vector<program_case> CASES = {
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
             // The BUFR input comes from a quiet bufrexport run, and the source product is removed
             // so in/ holds only cappi.bufr.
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
             // 255 × 255 with the --radar option; the existing comment calls this the format's
             // widest span.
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
             // Reflectivity and velocity go in first; the width file of the run
             // completes the volume.
             rainbow_conf(k);
             // All three scans are written first, then dBZ and V are imported in a loop.
             for (const auto& [suffix, f9] : std::vector<std::pair<std::string, int>>{{"dBZ", 1}, {"V", 0}, {"W", 2}})
                 rainbow_scan(k, "vol_" + suffix + ".scan", f9);
             // Each of those runs must end with status 3, otherwise the shell exits 1 and make
             // fails; each imported scan is removed, leaving only vol_W.scan for the tested run.
             make(k, "for f in dBZ V; do " RAINBOWIMPORT_PROG " -if:vol_$f.scan -ip:in/vol_$f.scan -op:out/vol.raw;"
                     " [ $? = 3 ] || exit 1; rm in/vol_$f.scan; done");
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
             // create_symlink needs its parent directory, so the directories are created first.
             fs::create_directories(k.w.dir / "root/config_template/extras");
             fs::create_symlink("/usr/bin/hdp", k.w.dir / "root/config_template/extras/hdp");
             conf(k, "hdfsatimport", {"LOG TERM", "SITENAME SATELLITE", "RADAR_LATLON 60.2 24.9"});
         },
         {"-if:sat.hdf", "-ip:@/in/sat.hdf", "-op:@/out/sat.prd"}, "", "sat.prd"},
        {"gageimport", GAGEIMPORT_PROG,
         [](const work& k) {
             std::ofstream list(k.at("gauges.txt"));
             list << "TIME 200406011200\nSPAN 60\n";
             // 20000 gauges on a 100 × 200 grid: longitude 23 + (i mod 100) × 0.04 spans
             // 23..26.96, latitude 59 + (i / 100) × 0.01 spans 59..60.99, rainfall (i mod 50) ×
             // 0.5 spans 0..24.5; i = 150 gives G150 at 25.0, 60.01 with 0.0.
             for (int i = 0; i < 20000; ++i)
                 list << "CODE G" << i << " LONLAT " << 23 + (i % 100) * 0.04 << " " << 59 + (i / 100) * 0.01
                      << " RFALL " << (i % 50) * 0.5 << "\n";
             conf(k, "gageimport", {"LOG TERM", "SITENAME DEMOSITE", "RADAR_LATLON 60.2 24.9",
                                    "CENTER_LATLON 60.2 24.9", "X_SIZE 1000", "DEFAULT_PNAME GAUGES_1H"});
         },
         {}, "gauges.txt", ""},
        {"gageadjust", GAGEADJUST_PROG,
         [](const work& k) {
             conf(k, "gageimport", {"LOG NONE", "SITENAME DEMOSITE", "RADAR_LATLON 60.2 24.9",
                                    "CENTER_LATLON 60.2 24.9", "X_SIZE 600"});
             // 100 gauges piped into gageimport: longitude 24.10..24.99, latitude 60.10..60.12 (i
             // / 40 is 0..2), rainfall 2.0..10.0; the shell arithmetic runs in the inner sh.
             make(k, "i=0; { echo TIME 200406011200; while [ $i -lt 100 ]; do"
                     " echo CODE G$i LONLAT 24.$((i % 90 + 10)) 60.$((i / 40 + 10)) RFALL $((i % 9 + 2)).0; i=$((i+1));"
                     " done; } | " GAGEIMPORT_PROG " > in/gauges.prd");
             // Same 600-pixel size as the gauge product's X_SIZE.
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
    return CASES;
}

// Only the first '@' of each argument is replaced; with directory D, "-ip:@/in/vol.raw" becomes
// "-ip:D/in/vol.raw", and arguments without '@' pass through unchanged.
std::vector<std::string> arguments(const std::vector<std::string>& args, const fs::path& dir) {
    std::vector<std::string> out;
    for (std::string a : args) {
        if (const auto at = a.find('@'); at != std::string::npos) a.replace(at, 1, dir.string());
        out.push_back(a);
    }
    return out;
}

std::string output_of(const program_case& c, const work& k, const progrun::run_result& r) {
    // An empty output name means the run writes to standard output, which is then the result.
    if (c.output[0] == '\0') return r.out;
    std::ifstream f(k.out / c.output, std::ios::binary);
    std::ostringstream bytes;
    bytes << f.rdbuf();
    return bytes.str();
}

std::vector<std::string> out_entries(const work& k) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(k.out)) names.push_back(e.path().filename().string());
    // Sorted so a comparison does not depend on directory iteration order.
    std::sort(names.begin(), names.end());
    return names;
}

snapshot take(const fs::path& dir) {
    snapshot s;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        // The symlink test comes first because is_directory follows links; a link is recorded by
        // its target and is not descended into.
        if (e.is_symlink()) s[name] = "link " + fs::read_symlink(e.path()).string();
        else if (e.is_directory()) s[name] = "directory";
        else {
            std::ifstream f(e.path(), std::ios::binary);
            std::string bytes(static_cast<std::size_t>(e.file_size()), '\0');
            f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            // Contents are recorded as size and std::hash, so two snapshots compare as strings.
            s[name] = std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes));
        }
    }
    return s;
}

watched take_all(const fs::path& dir) {
    watched w;
    for (const char* sub : WATCHED) w[sub] = take(dir / sub);
    return w;
}

// Lists entries of a that b lacks or holds differently as " sub/name" and entries only in b as "
// -sub/name"; an empty result means the trees match.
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

void copy_watched(const fs::path& from, const fs::path& to) {
    for (const char* sub : WATCHED) {
        // The destination subtree is removed first so entries absent from the source do not
        // survive.
        fs::remove_all(to / sub);
        fs::create_directories(to);
        fs::copy(from / sub, to / sub, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        // Each copied directory then gets the permission bits of its source directory, symlinks
        // excluded.
        for (const auto& e : fs::recursive_directory_iterator(from / sub))
            if (e.is_directory() && !e.is_symlink())
                fs::permissions(to / sub / fs::relative(e.path(), from / sub), e.status().permissions());
    }
}

}  // namespace progcases
