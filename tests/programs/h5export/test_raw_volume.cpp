// h5export on raw products (radar volumes and single sweeps), run as a user
// runs it.  Inputs come from the test raw builder (and, for a type missing
// from one sweep, from the ingest builder and the raw writer); the ODIM file
// is read back with h5py by test_raw_volume_dump.py, and every scan group,
// attribute and value array is compared with what the volume description
// says.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "product/product_records.h"
#include "product/raw_file.h"
#include "support/ingest_builder.h"
#include "support/raw_builder.h"
#include "support/raw_walk.h"

namespace {

namespace fs = std::filesystem;

const std::string kH5export = std::string(NIMB_BINARY_DIR) + "/programs/h5export/h5export";
const std::string kDump = std::string(NIMB_SOURCE_DIR) + "/tests/programs/h5export/test_raw_volume_dump.py";

constexpr size_t kRecord = 6144;
constexpr int kDBT = 1, kDBZ = 2, kV = 3, kV2 = 10;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_bytes(const std::string& path, const le::bytes& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// ---- The file as h5py reads it ---------------------------------------------------

struct dataset {
    std::string dtype;
    int rows = 0;
    int cols = 0;
    std::string compression;
    std::vector<uint8_t> bytes;
};

struct odim_dump {
    std::set<std::string> groups;
    std::map<std::string, std::string> attrs;  // "path name" -> "kind value"
    std::map<std::string, dataset> datasets;

    bool has(const std::string& path, const std::string& name) const { return attrs.count(path + " " + name) > 0; }
    std::string attr(const std::string& path, const std::string& name) const {
        const auto it = attrs.find(path + " " + name);
        return it == attrs.end() ? "<missing " + path + " " + name + ">" : it->second;
    }
    std::string str(const std::string& path, const std::string& name) const {
        const std::string a = attr(path, name);
        return a.rfind("str ", 0) == 0 ? a.substr(4) : "<not a string: " + a + ">";
    }
    // Numbers of an attribute whose kind is `kind` ("i32", "f32", "f32[");
    // empty when it is of another kind.
    std::vector<double> numbers(const std::string& path, const std::string& name, const std::string& kind) const {
        std::istringstream in(attr(path, name));
        std::string k;
        in >> k;
        std::vector<double> values;
        const bool array = kind.back() == '[';
        if (array ? k.rfind(kind, 0) != 0 : k != kind) return values;
        for (double v; in >> v;) values.push_back(v);
        return values;
    }
    int64_t i32(const std::string& path, const std::string& name) const {
        const auto v = numbers(path, name, "i32");
        return v.size() == 1 ? static_cast<int64_t>(v[0]) : INT64_MIN;
    }
    double f32(const std::string& path, const std::string& name) const {
        const auto v = numbers(path, name, "f32");
        return v.size() == 1 ? v[0] : NAN;
    }
    std::vector<double> f32s(const std::string& path, const std::string& name) const {
        return numbers(path, name, "f32[");
    }
    std::vector<std::string> scan_groups() const {
        std::vector<std::string> names;
        for (const std::string& g : groups)
            if (g.rfind("/scan", 0) == 0 && g.find('/', 1) == std::string::npos) names.push_back(g);
        return names;
    }
};

// ---- Expected values ------------------------------------------------------------------

int64_t utc_epoch(const le::stamp& s, int zone_minutes) {
    std::tm t{};
    t.tm_year = s.year - 1900;
    t.tm_mon = s.month - 1;
    t.tm_mday = s.day;
    return static_cast<int64_t>(timegm(&t)) + s.isec + 60LL * zone_minutes;
}

std::string date_of(int64_t epoch) {
    const std::time_t t = static_cast<std::time_t>(epoch);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return text;
}

std::string time_of(int64_t epoch) {
    const std::time_t t = static_cast<std::time_t>(epoch);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

uint16_t bin2(double degrees) { return static_cast<uint16_t>(std::lround(degrees * 65536.0 / 360.0) & 0xFFFF); }
uint32_t bin4(double degrees) { return static_cast<uint32_t>(std::llround(degrees * 4294967296.0 / 360.0)); }

const rawtest::ingest_file* file_of(const rawtest::ingest_volume& v, int sweep, int type) {
    for (const auto& f : v.files)
        if (f.sweep == sweep && f.data_type == type && !f.missing) return &f;
    return nullptr;
}

rawtest::ingest_file& file_of_mut(rawtest::ingest_volume& v, int sweep, int type) {
    for (auto& f : v.files)
        if (f.sweep == sweep && f.data_type == type) return f;
    throw std::logic_error("no such file in the volume");
}

// The value array a scan must hold: row r is ray r's bins, cut to the
// output bins; what no ray delivered is 0xFF.
std::vector<uint8_t> expected_array(const rawtest::ingest_volume& v, const rawtest::ingest_file& f) {
    const size_t value_bytes = f.bits_per_bin / 8;
    const size_t row_bytes = static_cast<size_t>(v.output_bins) * value_bytes;
    std::vector<uint8_t> a(static_cast<size_t>(v.rays_per_sweep) * row_bytes, 0xFF);
    for (size_t r = 0; r < f.slots.size() && r < static_cast<size_t>(v.rays_per_sweep); ++r) {
        if (!f.slots[r]) continue;
        const size_t n = std::min(f.slots[r]->bins.size(), row_bytes);
        std::copy_n(f.slots[r]->bins.begin(), n, a.begin() + static_cast<std::ptrdiff_t>(r * row_bytes));
    }
    return a;
}

int latest_ray_time(const rawtest::ingest_file& f) {
    int latest = 0;
    for (const auto& slot : f.slots)
        if (slot) latest = std::max<int>(latest, slot->time);
    return latest;
}

// Physical gain and offset of the types used here: V from the header's PRF,
// ratio code and wavelength (Nyquist velocity N = PRF x wavelength / 4,
// doubled for ratio code 1).
std::pair<double, double> gain_offset(int type, const rawtest::ingest_volume& v) {
    switch (type) {
        case kDBZ: return {0.5, -32.0};
        case kV: {
            const double n = v.prf * (v.wavelength / 10000.0) / 4.0 * (v.prf_ratio_code == 1 ? 2 : 1);
            return {n / 127.0, -128.0 * n / 127.0};
        }
        case kV2: return {0.01, -327.68};
        default: return {NAN, NAN};
    }
}

const char* quantity_of(int type) { return type == kDBZ ? "DBZ" : "VRAD"; }

// Checks one scan group against the file of its sweep and type; returns its end epoch.
int64_t expect_scan(const odim_dump& d, int number, const rawtest::ingest_volume& v, const rawtest::ingest_file& f) {
    const std::string g = "/scan" + std::to_string(number);
    SCOPED_TRACE(g);
    const int64_t start = utc_epoch(f.start, v.record_zone);
    const int64_t end = start + latest_ray_time(f);
    EXPECT_EQ(d.str(g + "/what", "product"), "SCAN");
    EXPECT_EQ(d.str(g + "/what", "quantity"), quantity_of(f.data_type));
    EXPECT_EQ(d.str(g + "/what", "startdate"), date_of(start));
    EXPECT_EQ(d.str(g + "/what", "starttime"), time_of(start));
    EXPECT_EQ(d.str(g + "/what", "enddate"), date_of(end));
    EXPECT_EQ(d.str(g + "/what", "endtime"), time_of(end));
    const auto [gain, offset] = gain_offset(f.data_type, v);
    EXPECT_NEAR(d.f32(g + "/what", "gain"), gain, 1e-6 * std::fabs(gain));
    EXPECT_NEAR(d.f32(g + "/what", "offset"), offset, 1e-6 * std::fabs(offset));
    EXPECT_EQ(d.f32(g + "/what", "nodata"), f.bits_per_bin == 16 ? 65535.0 : 255.0);
    EXPECT_EQ(d.f32(g + "/what", "undetect"), 0.0);
    const double angle = std::floor(f.fixed_angle * 360.0 / 65536.0 * 100 + 0.5) / 100;
    EXPECT_NEAR(d.f32(g + "/where", "angle"), angle, 1e-5);
    EXPECT_EQ(d.i32(g + "/how", "startepochs"), start);
    EXPECT_EQ(d.i32(g + "/how", "endepochs"), end);
    EXPECT_EQ(d.i32(g + "/how", "angleindex"), f.sweep);
    const auto it = d.datasets.find(g + "/data");
    if (it == d.datasets.end()) {
        ADD_FAILURE() << "no dataset " << g << "/data";
        return end;
    }
    const dataset& data = it->second;
    EXPECT_EQ(data.dtype, f.bits_per_bin == 16 ? "<u2" : "|u1");
    EXPECT_EQ(data.rows, v.rays_per_sweep);
    EXPECT_EQ(data.cols, v.output_bins);
    EXPECT_EQ(data.compression, "gzip6");
    EXPECT_TRUE(data.bytes == expected_array(v, f)) << "value array differs";
    return end;
}

// ---- Fixture -------------------------------------------------------------------------------

class RawVolumeExport : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/h5rawvolume.XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        for (const char* sub : {"/conf", "/log", "/out", "/dump"}) fs::create_directory(dir_ + sub);
        conf("VERBOSE\n");
    }
    void TearDown() override {
        for (const auto& s : ingest_sets_) rawtest::remove_ingest(s);
        fs::remove_all(dir_);
    }

    void conf(const std::string& extra) {
        std::ofstream(dir_ + "/conf/h5export.conf") << "SITE 2975 FMI_RADAR TESTSITE 0 Vantaa VAN 0 UTC UTC 0\n"
                                                    << extra;
    }

    std::string input(const le::bytes& raw) {
        const std::string path = dir_ + "/in.raw";
        write_bytes(path, raw);
        return path;
    }

    // Runs h5export on the input; log_ gets the log lines.
    int run(const std::string& in, const std::string& env = "") {
        const std::string command = "env " + env + " NIMB_CONFIG=" + dir_ + "/conf/ NIMB_LOG=" + dir_ + "/log/ " + kH5export +
                                    " -ip:" + in + " -op:" + out() + " 2>" + dir_ + "/stderr";
        const int status = std::system(command.c_str());
        log_ = read_file(dir_ + "/log/h5export.log");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string out() const { return dir_ + "/out/out.h5"; }
    std::vector<std::string> out_entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_ + "/out")) names.push_back(entry.path().filename());
        return names;
    }
    bool logged(const std::string& text) const { return log_.find(text) != std::string::npos; }

    odim_dump dump() {
        odim_dump d;
        const std::string command = "/usr/bin/python3 " + kDump + " " + out() + " " + dir_ + "/dump";
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << "h5py cannot read " << out();
            return d;
        }
        std::istringstream in(read_file(dir_ + "/dump/dump.txt"));
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string what, path;
            words >> what >> path;
            if (what == "group") {
                d.groups.insert(path);
            } else if (what == "attr") {
                std::string name;
                words >> name;
                std::string rest;
                std::getline(words >> std::ws, rest);
                d.attrs[path + " " + name] = rest;
            } else if (what == "dset") {
                dataset s;
                std::string file;
                words >> s.dtype >> s.rows >> s.cols >> s.compression >> file;
                const std::string bytes = read_file(dir_ + "/dump/" + file);
                s.bytes.assign(bytes.begin(), bytes.end());
                d.datasets[path] = s;
            }
        }
        return d;
    }

    // The raw product of the library's writer from the volume's ingest files.
    le::bytes written_by_library(const rawtest::ingest_volume& v) {
        ingest_sets_.push_back(rawtest::build_ingest(v));
        ingest_header ingest = le::object_from<ingest_header>(ingest_sets_.back().header);
        product_header product{};
        init_product_configuration(&product.config, &ingest.config.volume_time, "VOLTEST");
        product.config.product_type = 15;
        char flags[INGEST_MAX_SWEEPS];
        std::memset(flags, 1, sizeof flags);
        const std::string path = dir_ + "/library.raw";
        EXPECT_EQ(write_raw_from_ingest(path.c_str(), ingest_sets_.back().prefix.c_str(), &product, &ingest, flags,
                                        "ufimport        ", 0),
                  1);
        const std::string bytes = read_file(path);
        return le::bytes(bytes.begin(), bytes.end());
    }

    std::string dir_;
    std::string log_;
    std::vector<rawtest::ingest_set> ingest_sets_;
};

// A rich volume: 2 sweeps of dBT, dBZ, V and V2 (16-bit) with rays long
// enough to cross records, one absent ray, one ray longer and one shorter
// than the output bins, and ray times that differ by type and sweep.
rawtest::ingest_volume rich_volume() {
    rawtest::ingest_volume v = rawtest::simple_volume(2, {kDBT, kDBZ, kV, kV2}, 12, 600, 7);
    v.record_zone = -120;  // recorded two hours ahead of UTC
    v.prf = 1200;
    v.prf_ratio_code = 1;
    v.wavelength = 531;
    for (auto& f : v.files) {
        const int type_index = f.data_type == kDBZ ? 1 : f.data_type == kV ? 2 : f.data_type == kV2 ? 3 : 4;
        f.fixed_angle = static_cast<int16_t>(bin2(f.sweep == 1 ? 0.5 : 1.5));
        f.start.isec = 3600 + 300 * static_cast<uint32_t>(f.sweep) + static_cast<uint32_t>(type_index);
        for (size_t r = 0; r < f.slots.size(); ++r) {
            auto& ray = *f.slots[r];
            // Later sweeps take less time, so no maximum carries over.
            ray.time = static_cast<uint16_t>((r + 1) * type_index * (3 - f.sweep));
            if (f.data_type == kV2) {
                f.bits_per_bin = 16;
                std::vector<uint8_t> wide;
                for (uint8_t b : ray.bins) {
                    const uint16_t code = b == 0 ? 0 : static_cast<uint16_t>(b * 250 + r);
                    wide.push_back(static_cast<uint8_t>(code & 0xFF));
                    wide.push_back(static_cast<uint8_t>(code >> 8));
                }
                ray.bins = wide;
            }
        }
    }
    file_of_mut(v, 1, kDBZ).slots[3].reset();                           // absent ray
    file_of_mut(v, 1, kV).slots[5]->bins.resize(700, 0x42);             // longer than 600 bins: cut
    file_of_mut(v, 2, kV2).slots[2]->bins.resize(2 * 100);              // 100 bins, rest nodata
    file_of_mut(v, 2, kDBZ).slots[11]->bins.resize(1);                  // a single bin
    return v;
}

TEST_F(RawVolumeExport, VolumeOfFourTypesInTwoSweeps) {
    const rawtest::ingest_volume v = rich_volume();
    rawtest::raw_spec spec = rawtest::raw_from_volume(v);
    le::bytes raw = rawtest::build_raw(spec);
    // Task fields the volume description does not carry: beam widths and
    // antenna speed.
    le::put_u32(raw, kRecord + 492 + 1316, bin4(1.0));
    le::put_u32(raw, kRecord + 492 + 1320, bin4(1.2));
    le::put_u16(raw, kRecord + 492 + 936, bin2(18.0));

    // The fixture crosses records with its ray items.
    const auto walked = rawtest::raw_walk_bytes(raw);
    ASSERT_TRUE(walked.ok) << walked.error;
    int crossings = 0;
    for (const auto& sweep : walked.sweeps) {
        size_t at = 0;
        for (size_t bytes : sweep.coded_bytes) {
            if (at / (kRecord - 12) != (at + bytes - 1) / (kRecord - 12)) ++crossings;
            at += bytes;
        }
    }
    ASSERT_GT(crossings, 2);

    // A locale with a decimal comma must not change the log lines.
    conf("VERBOSE\nVERBOSE2\n");
    ASSERT_EQ(run(input(raw), "LC_ALL=de_DE.UTF-8"), 0) << log_;
    // The sweep lines give the first type's start as recorded (local time).
    EXPECT_TRUE(logged(":Data Type T <1> not supported.\n")) << log_;
    EXPECT_TRUE(logged(":Sweep 1 began at: 01:05:04  1 JUN 2004\n")) << log_;
    EXPECT_TRUE(logged(":Sweep 2 began at: 01:10:04  1 JUN 2004\n")) << log_;
    // Rays of the second type (dBZ) in the first sweep; its absent ray 3 has none.
    EXPECT_TRUE(logged(":irptr:0, Az: 0.00\n")) << log_;
    EXPECT_TRUE(logged(":irptr:11, Az:330.00\n")) << log_;
    EXPECT_FALSE(logged(":irptr:3,")) << log_;
    EXPECT_EQ(std::count(log_.begin(), log_.end(), '\n'), 2 + 2 + 11) << log_;
    EXPECT_EQ(out_entries(), std::vector<std::string>{"out.h5"});

    const odim_dump d = dump();
    EXPECT_EQ(d.str("/what", "object"), "PVOL");
    EXPECT_EQ(d.i32("/what", "sets"), 6);
    EXPECT_EQ(d.i32("/where", "xsize"), 600);
    EXPECT_EQ(d.i32("/where", "ysize"), 12);
    EXPECT_NEAR(d.f32("/where", "xscale"), v.bin_step_cm / 100.0, 1e-3);
    EXPECT_NEAR(d.f32("/how", "beamwidth"), 1.1, 1e-6);
    EXPECT_NEAR(d.f32("/how", "rpm"), 3.0, 1e-6);
    EXPECT_EQ(d.str("/how", "azmethod"), "AVERAGE");
    const auto angles = d.f32s("/how", "angles");
    ASSERT_EQ(angles.size(), 2u);
    EXPECT_NEAR(angles[0], 1.0, 1e-5);  // the task's fixed angles: 182 and 364 units
    EXPECT_NEAR(angles[1], 2.0, 1e-5);

    // Sweep by sweep, in type order; dBT has no scan.
    EXPECT_EQ(d.scan_groups(), (std::vector<std::string>{"/scan1", "/scan2", "/scan3", "/scan4", "/scan5", "/scan6"}));
    int number = 0;
    int64_t latest = 0;
    for (int sweep = 1; sweep <= 2; ++sweep) {
        for (int type : {kDBZ, kV, kV2}) {
            latest = std::max(latest, expect_scan(d, ++number, v, *file_of(v, sweep, type)));
        }
    }
    EXPECT_EQ(d.i32("/how", "endepochs"), latest);
}

// One sweep of a five-sweep task: a SCAN object whose angle list still
// names all five sweeps.
TEST_F(RawVolumeExport, SingleSweepOfAFiveSweepTask) {
    const rawtest::ingest_volume v = rawtest::simple_volume(5, {kDBZ, kV}, 6, 20);
    rawtest::raw_spec spec = rawtest::raw_from_volume(v);
    spec.sweeps.resize(1);
    spec.raw_flags = 1;
    ASSERT_EQ(run(input(rawtest::build_raw(spec))), 0) << log_;
    const odim_dump d = dump();
    EXPECT_EQ(d.str("/what", "object"), "SCAN");
    EXPECT_EQ(d.i32("/what", "sets"), 2);
    EXPECT_EQ(d.f32s("/how", "angles").size(), 5u);
    EXPECT_EQ(d.scan_groups(), (std::vector<std::string>{"/scan1", "/scan2"}));
    expect_scan(d, 1, v, *file_of(v, 1, kDBZ));
    expect_scan(d, 2, v, *file_of(v, 1, kV));
}

// A sweep's start moves into UTC by the recorded zone alone, whatever the
// host's zone: a local site whose move crosses midnight back into the night
// of a daylight-saving change (the host's own clocks jump at 02:00 that
// night), and a UTC site beside it, give the same ODIM times under either
// host zone.
TEST_F(RawVolumeExport, SweepTimesIgnoreTheHostZone) {
    for (const int zone : {-240, 0}) {
        rawtest::ingest_volume v = rawtest::simple_volume(1, {kDBZ}, 6, 20);
        v.record_zone = static_cast<int16_t>(zone);
        v.volume_time = le::stamp{3 * 3600 + 1800, 0, 2024, 3, 31};
        for (auto& f : v.files) f.start = v.volume_time;
        const le::bytes raw = rawtest::build_raw(rawtest::raw_from_volume(v));
        for (const std::string host_zone : {"TZ=Europe/Berlin", "TZ=UTC"}) {
            SCOPED_TRACE("zone " + std::to_string(zone) + ", " + host_zone);
            ASSERT_EQ(run(input(raw), host_zone), 0) << log_;
            const odim_dump d = dump();
            expect_scan(d, 1, v, *file_of(v, 1, kDBZ));
            const int64_t start = utc_epoch(v.volume_time, zone);
            EXPECT_EQ(d.str("/what", "date"), date_of(start));
            EXPECT_EQ(d.str("/what", "time"), time_of(start));
        }
    }
}

// The raw writer leaves out the sweep header of a type whose ingest file
// is missing: that type has no scan in that sweep, the others stay in step.
TEST_F(RawVolumeExport, TypeMissingFromOneSweep) {
    rawtest::ingest_volume v = rawtest::simple_volume(2, {kDBZ, kV}, 10, 300, 3);
    file_of_mut(v, 2, kDBZ).missing = true;
    ASSERT_EQ(run(input(written_by_library(v))), 0) << log_;
    const odim_dump d = dump();
    EXPECT_EQ(d.i32("/what", "sets"), 3);
    EXPECT_EQ(d.scan_groups(), (std::vector<std::string>{"/scan1", "/scan2", "/scan3"}));
    expect_scan(d, 1, v, *file_of(v, 1, kDBZ));
    expect_scan(d, 2, v, *file_of(v, 1, kV));
    expect_scan(d, 3, v, *file_of(v, 2, kV));
}

// Only types that are not converted: a volume without scans.
TEST_F(RawVolumeExport, NoSupportedTypeGivesAVolumeWithoutScans) {
    const rawtest::ingest_volume v = rawtest::simple_volume(2, {kDBT}, 4, 10);
    ASSERT_EQ(run(input(rawtest::build_raw(rawtest::raw_from_volume(v)))), 0) << log_;
    EXPECT_TRUE(logged("no supported data type")) << log_;
    const odim_dump d = dump();
    EXPECT_EQ(d.str("/what", "object"), "PVOL");
    EXPECT_EQ(d.i32("/what", "sets"), 0);
    EXPECT_TRUE(d.scan_groups().empty());
    EXPECT_EQ(d.i32("/how", "endepochs"), d.i32("/how", "startepochs"));
}

// Each refusal ends the program with status 1, its line, and no output file.
TEST_F(RawVolumeExport, RefusalsLeaveNoOutput) {
    using spec_change = void (*)(rawtest::raw_spec&);
    using byte_patch = void (*)(le::bytes&);
    struct refusal {
        const char* name;
        spec_change change;  // to the description, or null
        byte_patch patch;    // to the built file, or null
        const char* line;
    };
    const refusal cases[] = {
        {"bad ingest identifier", [](rawtest::raw_spec& s) { s.ingest_id = 99; }, nullptr,
         "Error: Ingest headers contain invalid ID's\n"},
        {"bad task identifier", nullptr, [](le::bytes& b) { le::put_i16(b, kRecord + 492, 21); },
         "Error: Ingest headers contain invalid ID's\n"},
        {"scan mode 2", [](rawtest::raw_spec& s) { s.volume.scan_mode = 2; }, nullptr,
         "Error: Raw product must have full PPI scans.\n"},
        {"record number mismatch", [](rawtest::raw_spec& s) { s.record_numbers[3] = 7; }, nullptr,
         "Block header mismatch (7) at block 3\n"},
        {"truncated in a sweep",
         [](rawtest::raw_spec& s) {
             s.truncate_bytes = kRecord + 200;
             s.size_word_delta = -static_cast<int32_t>(kRecord + 200);
         },
         nullptr, "Error: Raw product ends inside ray"},
        {"a sweep missing", [](rawtest::raw_spec& s) { s.sweeps.resize(1); }, nullptr,
         "Error: Raw product ends before sweep 2"},
        {"ray without end word", [](rawtest::raw_spec& s) { s.drop_end_word.push_back({1, 2 * 8 - 1}); }, nullptr,
         "without its end word"},
        {"ray longer than the ray buffer", [](rawtest::raw_spec& s) { s.sweeps[0].rays[1][4].resize(3079, 0x5555); },
         nullptr, "is longer than 3078 words"},
        {"17 types", nullptr, [](le::bytes& b) { le::put_u32(b, kRecord + 492 + 136, 0x3FFFE); }, "17 data types"},
        {"41 sweeps", nullptr, [](le::bytes& b) { le::put_i16(b, kRecord + 492 + 938, 41); }, "41 sweeps"},
        {"no rays per sweep", nullptr, [](le::bytes& b) { le::put_i16(b, kRecord + 12 + 184, 0); },
         "0 rays per sweep"},
        {"only the header records", nullptr,
         [](le::bytes& b) {
             b.resize(kRecord + 4884);
             le::put_i32(b, 4, static_cast<int32_t>(b.size()));
         },
         "shorter than its two header records"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // Rays of 600 bins: each sweep fills more than one record.
        rawtest::raw_spec spec = rawtest::raw_from_volume(rawtest::simple_volume(2, {kDBZ, kV}, 8, 600));
        if (c.change != nullptr) c.change(spec);
        le::bytes raw = rawtest::build_raw(spec);
        if (c.patch != nullptr) c.patch(raw);
        EXPECT_EQ(run(input(raw)), 1) << log_;
        EXPECT_TRUE(logged(c.line)) << log_;
        EXPECT_TRUE(out_entries().empty());
        fs::remove(dir_ + "/log/h5export.log");
    }
}

}  // namespace
