// bufrimport end to end, second part: the edge cases of the tests' own
// messages, messages made by ecCodes' codes_bufr_filter, spoiled messages,
// a run ended by SIGTERM and the colour setup.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bufrimport_run.h"
#include "product/angles.h"
#include "product/product_records.h"
#include "setup/color_setup.h"
#include "support/bufr_message.h"
#include "support/le_bytes.h"

namespace {

using namespace importrun;
using progrun::read_bytes;
using progrun::write_bytes;

// --- Edge cases ----------------------------------------------------------------

// A 16 x 16 image whose rows are the given pixel values, repeated.
std::vector<std::vector<uint8_t>> rows_of(const std::vector<uint8_t>& values) {
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < 16; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < 16; ++x) row.push_back(values[static_cast<std::size_t>(x + y) % values.size()]);
        rows.push_back(row);
    }
    return rows;
}

struct edge_run {
    run_result result;
    std::vector<uint8_t> product;
};

edge_run convert_fixture(const fixture& f, const std::vector<std::string>& conf,
                         const std::map<std::string, std::optional<std::string>>& env = {}) {
    workspace w;
    w.write_import_conf(conf);
    write_bytes(w.path("in.bufr"), build_message(w, f));
    edge_run r;
    r.result = run_bufrimport(w, w.path("in.bufr"), w.output(), env);
    if (fs::exists(w.output())) r.product = read_bytes(w.output());
    return r;
}

// The product's code at the pixel whose message value was value (the
// first one found), from the fixture's rows: product row j is message row
// 15 - j.
int code_of_pixel(const edge_run& r, const std::vector<std::vector<uint8_t>>& rows, uint8_t value) {
    for (int my = 0; my < 16; ++my)
        for (int x = 0; x < 16; ++x)
            if (rows[my][x] == value) {
                const std::size_t at = 640 + static_cast<std::size_t>(15 - my) * 16 + x;
                const int bytes = header_of(r.product).config.data_type == 13 ? 2 : 1;
                return bytes == 1 ? r.product.at(at) : le::get_u16(r.product, 640 + (at - 640) * 2);
            }
    return -1;
}

// dBZ 8-bit codes: 2 x dBZ + 64.
int dbz_code(double dbz) { return static_cast<int>(std::lround(2 * dbz + 64)); }

TEST(BufrImportEdges, LevelSeamsMapPixels) {
    fixture f;
    f.levels = {10, 20, 30};
    const std::vector<uint8_t> values = {0, 1, 2, 3, 4, 5, 100, 200, 254, 255};
    f.rows = rows_of(values);
    const edge_run r = convert_fixture(f, with_sites(kCenterConf));
    ASSERT_EQ(r.result.status, 0) << lines_of(r.result);
    EXPECT_EQ(code_of_pixel(r, *f.rows, 0), 0);
    EXPECT_EQ(code_of_pixel(r, *f.rows, 1), dbz_code(15));
    EXPECT_EQ(code_of_pixel(r, *f.rows, 2), dbz_code(25));
    EXPECT_EQ(code_of_pixel(r, *f.rows, 3), dbz_code(35));
    for (uint8_t v : {4, 5, 100, 200, 254, 255}) EXPECT_EQ(code_of_pixel(r, *f.rows, v), 255) << int(v);
}

TEST(BufrImportEdges, FourBitImageWithSixteenLevels) {
    fixture f;
    f.depth = 4;
    f.levels.clear();
    for (int i = 0; i < 16; ++i) f.levels.push_back(4.0 * i);
    std::vector<uint8_t> values;
    for (int i = 0; i < 16; ++i) values.push_back(static_cast<uint8_t>(i));
    f.rows = rows_of(values);
    const edge_run r = convert_fixture(f, with_sites(kCenterConf));
    ASSERT_EQ(r.result.status, 0) << lines_of(r.result);
    EXPECT_TRUE(has_line(r.result, "Warning: Level count of 16 exceeds max in 4 bits.\n")) << lines_of(r.result);
    EXPECT_EQ(code_of_pixel(r, *f.rows, 14), dbz_code(54));
    EXPECT_EQ(code_of_pixel(r, *f.rows, 15), 255);
}

// Each element beyond what the record holds logs its warning and is not
// taken; the conversion goes on.
TEST(BufrImportEdges, ExtraElementsWarnAndAreNotTaken) {
    // A fifth corner far away does not move the image.
    fixture four;
    four.corners = square_corners();
    fixture five = four;
    five.corners.push_back({10.0, 10.0});
    const edge_run a = convert_fixture(four, with_sites(kCornerConf));
    const edge_run b = convert_fixture(five, with_sites(kCornerConf));
    ASSERT_EQ(a.result.status, 0) << lines_of(a.result);
    ASSERT_EQ(b.result.status, 0) << lines_of(b.result);
    EXPECT_TRUE(has_line(b.result, "Warning: More than 4 corners in file.\n")) << lines_of(b.result);
    EXPECT_EQ(header_of(a.product).end.latitude, header_of(b.product).end.latitude);
    EXPECT_EQ(header_of(a.product).end.longitude, header_of(b.product).end.longitude);
    EXPECT_EQ(header_of(a.product).config.pixel_size_x, header_of(b.product).config.pixel_size_x);

    // A 32nd composite entry: the first 31 are not in the table, the 32nd
    // (site 3) would be.
    fixture composite;
    for (int i = 1; i <= 31; ++i) composite.composite.push_back({9, i});
    composite.composite.push_back({2, 975});
    const edge_run c = convert_fixture(composite, with_sites(kCenterConf));
    ASSERT_EQ(c.result.status, 0) << lines_of(c.result);
    EXPECT_TRUE(has_line(c.result, "Warning: Max site count exceeded\n")) << lines_of(c.result);
    EXPECT_TRUE(has_line(c.result, "Composite input Block:9 and Station:31 not in table.\n"));
    EXPECT_NE(header_of(c.product).config.flags & PRODUCT_FLAG_COMPOSITE, 0);
    EXPECT_EQ(header_of(c.product).end.composite_sites, 0u);

    // A 17th level.
    fixture levels;
    levels.levels.clear();
    for (int i = 0; i < 16; ++i) levels.levels.push_back(4.0 * i);
    levels.levels.push_back(62.0);
    levels.rows = rows_of({0, 15, 16, 17});
    const edge_run d = convert_fixture(levels, with_sites(kCenterConf));
    ASSERT_EQ(d.result.status, 0) << lines_of(d.result);
    EXPECT_TRUE(has_line(d.result, "Warning: Max level count supported by pipe exceeded\n")) << lines_of(d.result);
    EXPECT_EQ(code_of_pixel(d, *levels.rows, 15), dbz_code(58));
    EXPECT_EQ(code_of_pixel(d, *levels.rows, 16), dbz_code(62));
    EXPECT_EQ(code_of_pixel(d, *levels.rows, 17), 255);

    // A level under a second 0 21 element: the data type stays dBZ and the
    // level list stays at three.
    fixture changed;
    changed.extra_levels = {{36, 5.0}};
    changed.rows = rows_of({0, 3, 4});
    const edge_run e = convert_fixture(changed, with_sites(kCenterConf));
    ASSERT_EQ(e.result.status, 0) << lines_of(e.result);
    EXPECT_TRUE(has_line(e.result, "Warning: Radar data changed from 1 to 36\n")) << lines_of(e.result);
    EXPECT_EQ(header_of(e.product).config.data_type, 2);
    EXPECT_EQ(code_of_pixel(e, *changed.rows, 3), dbz_code(35));
    EXPECT_EQ(code_of_pixel(e, *changed.rows, 4), 255);
}

TEST(BufrImportEdges, CentreFarFromEverySite) {
    fixture f;
    f.reference = std::make_pair(0.0, 0.0);
    const edge_run r = convert_fixture(f, with_sites({"LOG TERM", "SITE_SOURCE CENTER", "BUFR_LOCATION CENTER"}));
    EXPECT_EQ(r.result.status, 1);
    EXPECT_TRUE(r.product.empty());
    // The centre's latitude and longitude texts (10 characters each, with
    // the Latin-1 degree sign) between "Center " and " not in table".
    const std::string degree = "\xB0";
    EXPECT_NE(r.result.err.find("Center   0" + degree + " 0.0'N  0" + degree + " 0.0'E not in table\n"),
              std::string::npos)
        << r.result.err;
}

// The message time is UTC; the header keeps the site's time, whatever the
// host's zone.
TEST(BufrImportEdges, TimeMovesToTheSiteZoneAcrossMonthEnds) {
    struct {
        int year;
        int day;
    } const cases[] = {{2003, 28}, {2004, 29}};
    for (const char* tz : {"UTC", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
        for (const auto& c : cases) {
            fixture f;
            f.year = c.year;
            f.month = 3;
            f.day = 1;
            f.hour = 0;
            f.minute = 30;
            const edge_run r = convert_fixture(f, {"LOG TERM", "SITE_SOURCE STATION", "SITE 2 974 WEST 0 60 60.0 25.0"},
                                               {{"TZ", std::string(tz)}});
            ASSERT_EQ(r.result.status, 0) << lines_of(r.result);
            const ymds_time& t = header_of(r.product).config.data_time;
            EXPECT_EQ(t.iyear, c.year) << tz;
            EXPECT_EQ(t.imon, 2) << tz;
            EXPECT_EQ(t.iday, c.day) << tz;
            EXPECT_EQ(t.isec, 23u * 3600 + 30 * 60) << tz;
            EXPECT_EQ(t.imills & YMDS_UTC, 0) << tz;
            EXPECT_EQ(header_of(r.product).end.record_zone, 60);
        }
    }
}

// --- Messages of another producer ------------------------------------------------

// A message made by ecCodes' codes_bufr_filter from its edition 3 or 4
// sample: master table 2, local table 1 of centre 85 (the overlay of
// descr.txt, without 0 21 036 when wmo_rain_levels: the filter then codes
// WMO's element), a 16 x 16 3 21 193 image whose rows end in a single
// pixel (each row one parcel of single pixels), placed by one position.
std::vector<uint8_t> filter_message(const workspace& w, int edition, bool wmo_rain_levels) {
    const fs::path descr = w.path("descr-overlay.txt");
    {
        std::ifstream in(w.w.conf / "descr.txt");
        std::ofstream out(descr);
        std::string line;
        while (std::getline(in, line))
            if (!wmo_rain_levels || line.rfind("0 21 036", 0) != 0) out << line << "\n";
    }
    const fs::path overlay = w.path("overlay85");
    if (!make_eccodes_overlay(descr.string(), overlay.string(), 85, 0, 1)) throw std::runtime_error("overlay");
    std::ostringstream rules;
    rules << "set masterTablesVersionNumber = 2;\nset localTablesVersionNumber = 1;\n"
          << "set bufrHeaderCentre = 85;\nset bufrHeaderSubCentre = 0;\nset dataCategory = 6;\n";
    rules << "set inputDelayedDescriptorReplicationFactor = {";
    for (int r = 0; r < 16; ++r) rules << (r ? "," : "") << "1,0,16";
    rules << "};\nset inputExtendedDelayedDescriptorReplicationFactor = {16};\n";
    const int level = wmo_rain_levels ? 21036 : 21001;
    rules << "set unexpandedDescriptors = {301001,301011,301012,5001,6001,5033,6033,30021,30022,29001,30031,"
          << level << "," << level << "," << level << "," << level << ",321193};\n";
    rules << "set e001001 = 6;\nset e001002 = 240;\nset e004001 = 2021;\nset e004002 = 6;\nset e004003 = 15;\n"
          << "set e004004 = 12;\nset e004005 = 45;\nset e005001 = 45.5;\nset e006001 = 10.25;\n"
          << "set e005033 = 2000;\nset e006033 = 2000;\nset e030021 = 16;\nset e030022 = 16;\n"
          << "set e029001 = 4;\nset e030031 = 2;\n";
    for (int i = 0; i < 4; ++i) {
        if (wmo_rain_levels) {
            // WMO's 0 21 036 is in m/s: codes 10, 20, 30 and 40 of its scale 7.
            rules << "set #" << i + 1 << "#radarRainfallIntensity = " << (i + 1) << "e-6;\n";
        } else {
            rules << "set #" << i + 1 << "#e021001 = " << 5 + 10 * i << ";\n";
        }
    }
    for (int r = 0; r < 16; ++r) {
        rules << "set #" << r + 1 << "#e005031 = " << r << ";\n";
        for (int c = 0; c < 16; ++c) rules << "set #" << r * 16 + c + 1 << "#e030002 = " << (r + c) % 5 << ";\n";
    }
    rules << "set pack = 1;\nwrite;\n";
    const fs::path rules_path = w.path("rules.txt");
    std::ofstream(rules_path) << rules.str();
    const fs::path out = w.path("filtered.bufr");
    std::string output;
    const std::string sample = "/usr/share/eccodes/samples/BUFR" + std::to_string(edition) + ".tmpl";
    if (bufrrun::shell(eccodes_overlay_env(overlay.string()) + "codes_bufr_filter -o '" + out.string() + "' '" +
                           rules_path.string() + "' " + sample,
                       &output) != 0)
        throw std::runtime_error("codes_bufr_filter: " + output);
    return read_bytes(out);
}

// Pixel value (r + c) % 5 of message row r through the level table.
void expect_filter_image(const std::vector<uint8_t>& product, const std::vector<uint16_t>& table) {
    ASSERT_EQ(product.size(), 640u + 256u * (table[255] == 65535 ? 2 : 1));
    int wrong = 0;
    for (int j = 0; j < 16; ++j) {
        for (int c = 0; c < 16; ++c) {
            const int r = 15 - j;
            const uint16_t want = table[static_cast<std::size_t>((r + c) % 5)];
            const std::size_t at = static_cast<std::size_t>(j * 16 + c);
            const uint16_t got = table[255] == 65535 ? le::get_u16(product, 640 + 2 * at) : product[640 + at];
            if (got != want) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

const std::vector<std::string> kForeignConf = {"LOG TERM", "SITE_SOURCE CENTER", "BUFR_LOCATION CENTER"};

// Products equal but for their generation time.
bool same_product(std::vector<uint8_t> a, std::vector<uint8_t> b) {
    if (a.size() < 640 || b.size() < 640) return false;
    std::fill(a.begin() + 32, a.begin() + 44, 0);
    std::fill(b.begin() + 32, b.begin() + 44, 0);
    return a == b;
}

class ForeignMessages : public ::testing::TestWithParam<int> {};

TEST_P(ForeignMessages, ConvertWithTheFilterValues) {
    workspace w;
    w.write_import_conf(with_sites(kForeignConf));
    const std::vector<uint8_t> message = filter_message(w, GetParam(), false);
    ASSERT_EQ(message.at(7), GetParam());
    write_bytes(w.path("in.bufr"), message);
    const run_result r = run_bufrimport(w, w.path("in.bufr"), w.output());
    ASSERT_EQ(r.status, 0) << lines_of(r);
    const std::vector<uint8_t> product = read_bytes(w.output());
    const product_header& h = header_of(product);
    EXPECT_EQ(h.config.size_x, 16);
    EXPECT_EQ(h.config.size_y, 16);
    EXPECT_EQ(h.config.product_type, 3);  // picture type 2: CAPPI
    EXPECT_EQ(h.config.data_type, 2);
    EXPECT_EQ(std::string(h.end.site_name2, 16), "FAR             ");
    EXPECT_EQ(h.end.record_zone, 0);
    EXPECT_EQ(h.config.data_time.iyear, 2021);
    EXPECT_EQ(h.config.data_time.imon, 6);
    EXPECT_EQ(h.config.data_time.iday, 15);
    EXPECT_EQ(h.config.data_time.isec, 12u * 3600 + 45 * 60);
    EXPECT_NEAR(bin4_to_deg180(static_cast<uint32_t>(h.end.latitude)), 45.5, 1e-5);
    EXPECT_NEAR(bin4_to_deg180(static_cast<uint32_t>(h.end.longitude)), 10.25, 1e-5);
    EXPECT_NEAR(h.config.pixel_size_x, 200000, 2000);
    EXPECT_NEAR(h.config.pixel_size_y, 200000, 2000);
    // Levels 5, 15, 25, 35 dBZ: codes of 10, 20, 30 and 40 dBZ.
    std::vector<uint16_t> table(256, 255);
    table[0] = 0;
    for (int i = 1; i <= 4; ++i) table[static_cast<std::size_t>(i)] = static_cast<uint16_t>(dbz_code(10.0 * i));
    expect_filter_image(product, table);

    // The same message inside a bulletin heading and end.
    std::string heading = "\001\r\r\n001\r\r\nPAZC00 LFPW 151245\r\r\n";
    std::vector<uint8_t> bulletin(heading.begin(), heading.end());
    bulletin.insert(bulletin.end(), message.begin(), message.end());
    for (char c : std::string("\r\r\n\r\r\n\003")) bulletin.push_back(static_cast<uint8_t>(c));
    write_bytes(w.path("bulletin.bufr"), bulletin);
    const fs::path second = w.path("bulletin.prod");
    const run_result b = run_bufrimport(w, w.path("bulletin.bufr"), second);
    ASSERT_EQ(b.status, 0) << lines_of(b);
    EXPECT_TRUE(same_product(product, read_bytes(second)));
}

INSTANTIATE_TEST_SUITE_P(BufrImport, ForeignMessages, ::testing::Values(3, 4),
                         [](const auto& info) { return "edition" + std::to_string(info.param); });

// Levels coded by WMO's 0 21 036 (m/s, scale 7, 12 bits) read wrong in
// value through descr.txt's (mm/h, scale 1, reference -1), but in the same
// width: every value after them, the image included, comes out intact.
TEST(BufrImportForeign, WmoRainLevelsKeepTheRestIntact) {
    workspace w;
    w.write_import_conf(with_sites(kForeignConf));
    write_bytes(w.path("in.bufr"), filter_message(w, 4, true));
    const run_result r = run_bufrimport(w, w.path("in.bufr"), w.output());
    ASSERT_EQ(r.status, 0) << lines_of(r);
    const std::vector<uint8_t> product = read_bytes(w.output());
    const product_header& h = header_of(product);
    EXPECT_EQ(h.config.data_type, 13);
    EXPECT_EQ(h.config.size_x, 16);
    EXPECT_EQ(h.config.size_y, 16);
    EXPECT_EQ(h.config.data_time.isec, 12u * 3600 + 45 * 60);
    // Codes 10, 20, 30, 40 read as (code - 1) / 10 mm/h.
    const std::vector<double> levels = {0.9, 1.9, 2.9, 3.9};
    expect_filter_image(product, level_table(levels, h));
}

// --- Robustness ----------------------------------------------------------------

// A small valid message: a 16 x 16 4-bit image, placed by its corners.
std::vector<uint8_t> small_message(const workspace& w) {
    fixture f;
    f.corners = square_corners();
    f.depth = 4;
    return build_message(w, f);
}

// Every variant ends in exit 0 or 1 (the runner fails the test on a
// sanitizer's report), and a refusal leaves no output.
void expect_clean_runs(const workspace& w, const std::vector<std::vector<uint8_t>>& variants) {
    const fs::path input = w.path("in.bufr");
    for (std::size_t i = 0; i < variants.size(); ++i) {
        write_bytes(input, variants[i]);
        fs::remove(w.output());
        const run_result r = run_bufrimport(w, input, w.output());
        ASSERT_TRUE(r.status == 0 || r.status == 1) << "variant " << i << ": status " << r.status << "\n" << r.err;
        if (r.status == 1) {
            ASSERT_FALSE(fs::exists(w.output())) << "variant " << i;
        }
        ASSERT_TRUE(progrun::temp_entries(w.w).empty()) << "variant " << i;
    }
}

TEST(BufrImportRobustness, EveryPrefix) {
    workspace w;
    w.write_import_conf(with_sites({"LOG NONE", "SITE_SOURCE STATION", "BUFR_LOCATION CORNERS"}));
    const std::vector<uint8_t> message = small_message(w);
    std::vector<std::vector<uint8_t>> variants;
    for (std::size_t n = 0; n < message.size(); ++n) variants.emplace_back(message.begin(), message.begin() + n);
    expect_clean_runs(w, variants);
}

TEST(BufrImportRobustness, EveryByteInverted) {
    workspace w;
    w.write_import_conf(with_sites({"LOG NONE", "SITE_SOURCE STATION", "BUFR_LOCATION CORNERS"}));
    const std::vector<uint8_t> message = small_message(w);
    std::vector<std::vector<uint8_t>> variants;
    for (std::size_t i = 0; i < message.size(); ++i) {
        variants.push_back(message);
        variants.back()[i] = static_cast<uint8_t>(~variants.back()[i]);
    }
    expect_clean_runs(w, variants);
}

// --- Temporary files and the colour setup ----------------------------------------

// SIGTERM while the run is converting: the private directory (mode 0700)
// goes with its image.  The run logs a verbose line for each of thousands of
// unparsed elements after the image into a pipe that is not read, so it is
// still running when the signal comes.
TEST(BufrImportTemp, NothingLeftAfterSigterm) {
    workspace w;
    w.write_import_conf(with_sites({"LOG TERM", "VERBOSE", "SITE_SOURCE STATION"}));
    fixture f;
    for (int i = 0; i < 6000; ++i) f.trailer.push_back({{0, 31, 2}, 7});
    write_bytes(w.path("in.bufr"), build_message(w, f));

    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    progrun::run_spec spec;
    spec.program = BUFRIMPORT_PROG;
    spec.args = {"-ip:" + w.path("in.bufr").string(), "-op:" + w.output().string()};
    // The signal may land inside an allocation, where the exit that follows
    // cannot run a leak scan: no leak scan here.
    spec.env = progrun::environment(w.w, {{"ASAN_OPTIONS", progrun::asan_options_with("detect_leaks=0")}});
    spec.error_fd = pipe_fds[1];
    const progrun::started_run started = progrun::start(spec);
    close(pipe_fds[1]);
    fs::path dir;
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
        for (const auto& e : fs::directory_iterator(w.w.temp))
            for (const auto& file : fs::directory_iterator(e.path())) {
                seen = !file.path().empty();
                dir = e.path();
            }
        if (!seen) usleep(1000);
    }
    ASSERT_TRUE(seen);
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    kill(started.pid, SIGTERM);
    std::string err;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    const run_result r = progrun::finish(started);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(progrun::temp_entries(w.w).empty());
    EXPECT_FALSE(fs::exists(w.output()));
    EXPECT_NE(err.find("Software Termination"), std::string::npos) << err.substr(err.size() > 400 ? err.size() - 400 : 0);
}

// A NIMB_TEMP too long for the private directory is refused, not cut.
TEST(BufrImportTemp, OverLongTempPrefixIsRefused) {
    workspace w;
    w.write_import_conf(with_sites(kCenterConf));
    const fs::path deep = w.w.temp / std::string(90, 'd');
    fs::create_directories(deep);
    write_bytes(w.path("in.bufr"), build_message(w, fixture{}));
    const run_result r = run_bufrimport(w, w.path("in.bufr"), w.output(), {{"NIMB_TEMP", deep.string() + "/"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has_line(r, "ERROR: NIMB_TEMP is longer than 80 characters.\n")) << lines_of(r);
    EXPECT_FALSE(fs::exists(w.output()));
    EXPECT_TRUE(fs::is_empty(deep));
}

// Without setup_color.conf the run warns and takes the default scale: the
// same scale as a run whose file holds the defaults, and no warning there.
TEST(BufrImportColours, MissingSetupFileWarnsAndUsesTheDefaults) {
    fixture f;
    const edge_run missing = convert_fixture(f, with_sites(kCenterConf));
    ASSERT_EQ(missing.result.status, 0) << lines_of(missing.result);
    EXPECT_TRUE(has_line(missing.result, "WARNING: Color setup file is missing.\n"));

    workspace w;
    w.write_import_conf(with_sites(kCenterConf));
    const std::string dir = w.w.conf.string() + "/";
    setenv("NIMB_CONFIG", dir.c_str(), 1);
    static color_setup defaults;
    read_color_setup(nullptr, &defaults);
    ASSERT_EQ(write_color_setup(nullptr, &defaults), STATUS_OK);
    unsetenv("NIMB_CONFIG");
    ASSERT_TRUE(fs::exists(w.w.conf / "setup_color.conf"));
    write_bytes(w.path("in.bufr"), build_message(w, f));
    const run_result r = run_bufrimport(w, w.path("in.bufr"), w.output());
    ASSERT_EQ(r.status, 0) << lines_of(r);
    EXPECT_FALSE(has_line(r, "WARNING: Color setup file is missing.\n")) << lines_of(r);
    const std::vector<uint8_t> product = read_bytes(w.output());
    EXPECT_EQ(std::memcmp(&header_of(product).config.colors, &header_of(missing.product).config.colors,
                          sizeof(color_scale)),
              0);
    EXPECT_NE(header_of(product).config.colors.flags & COLOR_SCALE_EXPLICIT_LEVELS, 0);

    // The file is what the scale comes from: another colour set in it shows.
    static color_setup changed;
    changed = defaults;
    for (one_dtype_scales& d : changed.dtype) {
        // A scale is written only under a name.
        std::strcpy(d.scales[0].sname, "TEST");
        d.scales[0].iset_number = 6;
    }
    ASSERT_NE(header_of(product).config.colors.color_set, 6);
    setenv("NIMB_CONFIG", dir.c_str(), 1);
    ASSERT_EQ(write_color_setup(nullptr, &changed), STATUS_OK);
    unsetenv("NIMB_CONFIG");
    ASSERT_EQ(run_bufrimport(w, w.path("in.bufr"), w.output()).status, 0);
    EXPECT_EQ(header_of(read_bytes(w.output())).config.colors.color_set, 6);
}

}  // namespace
