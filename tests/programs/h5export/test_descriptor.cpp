// The ODIM descriptor built from product headers made by the product
// builder: one row per ODIM object, every refusal with its log line, the
// corners and projdef checked with PROJ's proj, cross-section ends with
// geod, and the SITE and TASK lookups.
#include "odim_descriptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <clocale>
#include <cstring>
#include <algorithm>
#include <numbers>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/status_codes.h"
#include "odim_vocab.h"
#include "product/geometry.h"
#include "product/projection.h"
#include "support/run_command.h"

namespace {

// Shell command prefix. The source directory is pasted in at compile time by string-literal
// concatenation, and the trailing blank lets options be appended directly.
const std::string kBuilder = "/usr/bin/python3 " NIMB_SOURCE_DIR "/tests/support/product_builder.py ";

// The first 640 bytes of a product made by the builder with these options.
product_header builder_header(const std::string& options) {
    std::string bytes;
    // The caller's options come first, then "--pattern zero" and "-", so the product's data is all
    // zeros and its bytes arrive in the captured output.
    const std::string command = kBuilder + options + " --pattern zero -";
    // EXPECT rather than ASSERT, so a failing builder still returns a header. The caller then
    // works on whatever was copied, or on zeros.
    EXPECT_EQ(run_command(command, &bytes), 0) << command;
    product_header h{};
    // Only the header prefix is copied and any data after it is ignored. Shorter output leaves h
    // all zero from its value-initialisation and records a failure.
    if (bytes.size() >= sizeof h) std::memcpy(&h, bytes.data(), sizeof h);
    else ADD_FAILURE() << "short builder output for " << options;
    return h;
}

// Builds one SITE entry. snprintf truncates each string to its field and always terminates it, so
// an over-long test string cannot overrun the fixed arrays. The pattern lands in site_name, where
// lookups treat it as a name pattern such as "VAN*".
h5_site_entry site(int32_t wmo, const char* system, const char* pattern, int32_t number, const char* place,
                   const char* node) {
    h5_site_entry s{};
    s.wmo = wmo;
    std::snprintf(s.system, sizeof s.system, "%s", system);
    std::snprintf(s.site_name, sizeof s.site_name, "%s", pattern);
    s.site_number = number;
    std::snprintf(s.place, sizeof s.place, "%s", place);
    std::snprintf(s.node, sizeof s.node, "%s", node);
    return s;
}

// A configuration with a SITE table whose line order differs from the
// site-bit order, and a log file that the test reads back.
struct TestConf {
    // Line order is VAN, KOR, ANJ, TESTSITE while the site numbers are 5, 2, 0, 7. A composite
    // that listed its nodes by line order instead of site-bit order would therefore show up as a
    // wrong node string.
    std::vector<h5_site_entry> sites{
        site(2963, "FMI-SYS", "VAN*", 5, "Vantaa", "fiv"),
        site(2981, "FMI-SYS", "KOR", 2, "Korpo", "fik"),
        site(2954, "FMI-SYS", "ANJ", 0, "Anjalankoski", "fia"),
        site(12345, "TST-SYS", "TESTSITE", 7, "Testplace", "tst"),
    };
    // Empty unless a test fills it, and every fill must be followed by sync.
    std::vector<h5_task_entry> tasks;
    h5export_conf conf{};

    // The log goes to an anonymous temporary file that is removed when closed. Every log line the
    // build writes can then be read back with log().
    TestConf() {
        conf.log.to_file = 1;
        conf.log.file = std::tmpfile();
        // conf only gets raw pointers and counts into the vectors, never copies.
        sync();
    }
    ~TestConf() {
        if (conf.log.file != nullptr) std::fclose(conf.log.file);
    }
    // Must be rerun after every change to sites or tasks. push_back or reassignment can move the
    // vector storage, which would leave conf pointing at released memory with stale counts.
    void sync() {
        conf.sites = sites.data();
        conf.site_count = static_cast<int32_t>(sites.size());
        conf.tasks = tasks.data();
        conf.task_count = static_cast<int32_t>(tasks.size());
    }
    // Flushes pending writes, rewinds and reads the whole file. Each call therefore returns
    // everything logged since construction, not only new lines.
    std::string log() const {
        std::fflush(conf.log.file);
        std::rewind(conf.log.file);
        std::string text;
        char buffer[512];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, conf.log.file)) > 0) text.append(buffer, n);
        return text;
    }
};

// Joins node names with commas in descriptor order, e.g. "fia,fik,fiv", and gives "" when
// node_count is 0.
std::string nodes_of(const odim_descriptor& d) {
    std::string text;
    for (int i = 0; i < d.node_count; ++i) {
        if (i > 0) text += ",";
        text += d.nodes[i];
    }
    return text;
}

// Site 60 N 25 E, recorded times two hours east of UTC (zone -120 minutes
// west), so 12:00 recorded is 10:00 UTC.
const std::string kCommon =
    "--site TESTSITE --lat 60 --lon 25 --proj-lat 60 --proj-lon 25 --zone -120 "
    "--time 2004-06-01T12:00:00 --prf 1000 --prf-ratio 1 --wavelength 530 --pulse-width 200 "
    "--ground-height 100 --antenna-height 20 ";

// One expected descriptor per product type. The fields mirror the descriptor's, and more holds
// extra checks for that type or is null.
struct ObjectRow {
    const char* name;
    std::string options;
    int32_t object_code;
    const char* object;
    int32_t sets;
    const char* date;  // nominal, UTC
    const char* time;
    // Unix seconds in UTC. For example, 1086084000 is 2004-06-01 10:00:00 UTC, the recorded 12:00
    // moved back two hours.
    int32_t startepochs;
    int32_t endepochs;
    const char* nodes;
    // Image what (empty product for objects without an image).
    const char* product;
    const char* quantity;
    int32_t has_prodpar;
    float prodpar;
    float nodata;
    const char* startdate;
    const char* starttime;
    const char* enddate;
    const char* endtime;
    std::function<void(const odim_descriptor&)> more;
};

TEST(Descriptor, OneRowPerObject) {
    // Worked starts: RAIN1 starts 3600 s before its end (1086080400), and RAINN spans 86400 s. VVP
    // starts at its volume time, 11:50 recorded or 09:50 UTC, 600 s before nominal. RAW starts at
    // 11:55 recorded, 300 s before nominal.
    const ObjectRow rows[] = {
        {"PPI", kCommon + "--type PPI --size 100 100 --pixel 100000 100000 --info elevation=0.5", ODIM_IMAGE,
         "IMAGE", 1, "20040601", "100000", 1086084000, 1086084000, "tst", "PPI", "DBZ", 1, 0.5f, 255.0f,
         "20040601", "100000", "20040601", "100000",
         [](const odim_descriptor& d) {
             // Azimuthal equidistant about --proj-lat/--proj-lon on a sphere of 6371000 m, with
             // six decimals for each centre value.
             EXPECT_STREQ(d.projdef, "+proj=aeqd +a=6371000.0 +lat_0=60.000000 +lon_0=25.000000");
             EXPECT_EQ(d.xsize, 100);
             EXPECT_EQ(d.ysize, 100);
             // --pixel 100000 comes out as 1000 m per pixel, so the header counts hundredths of a
             // metre here.
             EXPECT_NEAR(d.xscale, 1000.0, 0.01);
             EXPECT_NEAR(d.yscale, 1000.0, 0.01);
             // A byte v maps to 0.5 v − 32 dBZ, so 0 is −32 and 254 is 95. The row gives 255 as
             // nodata.
             EXPECT_FLOAT_EQ(d.image_what.gain, 0.5f);
             EXPECT_FLOAT_EQ(d.image_what.offset, -32.0f);
             EXPECT_EQ(d.image_what.undetect, 0.0f);
             EXPECT_EQ(d.WMO, 12345);
             EXPECT_STREQ(d.place, "Testplace");
             EXPECT_STREQ(d.system, "TST-SYS");
             EXPECT_STREQ(d.software, "NIMB");
             EXPECT_STREQ(d.version, "H5rad 1.2");
             // Header wavelength 530 and pulse width 200 both come out divided by 100.
             EXPECT_FLOAT_EQ(d.wavelength, 5.3f);
             EXPECT_FLOAT_EQ(d.pulsewidth, 2.0f);
             EXPECT_EQ(d.highprf, 1000);
             EXPECT_EQ(d.lowprf, 667);  // 2:3 of 1000, rounded
         }},
        // 16-bit data: nodata 65535; the pseudo flag names it PCAPPI, the
        // prodpar is still the height.
        {"PCAPPI", kCommon + "--type CAPPI --data-type 9 --size 50 40 --info height=150000 --info pseudo=1",
         ODIM_IMAGE, "IMAGE", 1, "20040601", "100000", 1086084000, 1086084000, "tst", "PCAPPI", "DBZ", 1,
         1500.0f, 65535.0f, "20040601", "100000", "20040601", "100000",
         [](const odim_descriptor& d) {
             // A 16-bit v maps to 0.01 v − 327.68, so 32768 is 0 dBZ and 65535 is nodata.
             EXPECT_FLOAT_EQ(d.image_what.gain, 0.01f);
             EXPECT_FLOAT_EQ(d.image_what.offset, -327.68f);
         }},
        // Composite: nodes in site-bit order (bits 0, 2, 5), not SITE line
        // order; the product's own site is found by a wildcard pattern.
        {"RAIN1 composite",
         kCommon + "--type RAIN1 --data-type 37 --flags 0x800 --sites 0x25 --site VANTAA", ODIM_COMP, "COMP", 1,
         "20040601", "100000", 1086080400, 1086084000, "fia,fik,fiv", "RR", "ACRR", 0, 0.0f, 65535.0f,
         "20040601", "090000", "20040601", "100000",
         [](const odim_descriptor& d) {
             // --sites 0x25 is binary 100101: bits 0, 2 and 5 pick site numbers 0, 2 and 5, giving
             // fia, fik, fiv. VANTAA matches the wildcard line "VAN*", so the product's own site
             // is the first SITE line.
             EXPECT_EQ(d.WMO, 2963);
             EXPECT_STREQ(d.place, "Vantaa");
         }},
        // 24 hours ending 01:30 recorded = 23:30 UTC the day before.
        {"RAINN 24 h", kCommon + "--type RAINN --data-type 37 --time 2004-06-02T01:30:00 --info span_hours=24",
         ODIM_IMAGE, "IMAGE", 1, "20040601", "233000", 1086046200, 1086132600, "tst", "RR", "ACRR", 1, 24.0f,
         65535.0f, "20040531", "233000", "20040601", "233000", nullptr},
        // 150 levels: 100 kept, the spacing still from 150.
        {"VVP",
         kCommon + "--type VVP --info levels=150 --info low_height=10000 --info high_height=1510000 "
                   "--info min_range=500000 --info max_range=4000000 --info vvp_flags=0x80000005 "
                   "--volume-time 2004-06-01T11:50:00",
         ODIM_VP, "VP", 1, "20040601", "100000", 1086083400, 1086084000, "tst", "", "", 0, 0.0f, 0.0f, "", "",
         "", "",
         [](const odim_descriptor& d) {
             // 150 levels were requested but only 100 are kept. The spacing is (1510000 − 10000) /
             // 150 = 10000 header units, reported as 100; dividing by the 100 kept levels would
             // give 150 instead.
             EXPECT_EQ(d.levels, 100);
             EXPECT_FLOAT_EQ(d.interval, 100.0f);
             EXPECT_NEAR(d.lat, 60.0, 1e-5);
             EXPECT_NEAR(d.lon, 25.0, 1e-5);
             // 100 m ground height plus 20 m antenna height.
             EXPECT_FLOAT_EQ(d.height, 120.0f);
             // Ranges 500000 and 4000000 come out as 5 and 40, divided by 100000.
             EXPECT_FLOAT_EQ(d.minrange, 5.0f);
             EXPECT_FLOAT_EQ(d.maxrange, 40.0f);
             EXPECT_FLOAT_EQ(d.NI, 26.5f);  // 1000 Hz x 5.3 cm / 4 = 13.25 m/s, doubled by 2:3
             EXPECT_EQ(d.dealiased, 1);
             const odim_what& p = d.profile_what;
             EXPECT_STREQ(p.product, "WRWP");
             EXPECT_STREQ(p.quantity, "none");
             EXPECT_STREQ(p.startdate, "20040601");
             EXPECT_STREQ(p.starttime, "095000");
             EXPECT_STREQ(p.enddate, "20040601");
             EXPECT_STREQ(p.endtime, "100000");
             EXPECT_EQ(p.gain, 1.0f);
             EXPECT_EQ(p.offset, 0.0f);
             EXPECT_EQ(p.nodata, -9998.0f);
             EXPECT_EQ(p.undetect, -9999.0f);
             // A profile has no map projection, so projdef stays empty. The task-area test matches
             // this with an empty projdef column.
             EXPECT_STREQ(d.projdef, "");
         }},
        {"RHI", kCommon + "--type RHI --size 100 40 --pixel 50000 10000 --info azimuth=123.45", ODIM_XSEC,
         "XSEC", 1, "20040601", "100000", 1086084000, 1086084000, "tst", "RHI", "DBZ", 1, 123.45f, 255.0f,
         "20040601", "100000", "20040601", "100000",
         [](const odim_descriptor& d) {
             EXPECT_EQ(d.xsize, 100);
             EXPECT_EQ(d.ysize, 40);
             // Pixels of 50000 and 10000 hundredths of a metre give 500 m and 100 m.
             EXPECT_FLOAT_EQ(d.xscale, 500.0f);
             EXPECT_FLOAT_EQ(d.yscale, 100.0f);
             EXPECT_FLOAT_EQ(d.az_angle, 123.45f);
             // 100 pixels × 500 m = 50 km, given in kilometres.
             EXPECT_FLOAT_EQ(d.range, 50.0f);
             EXPECT_NEAR(d.lat, 60.0, 1e-5);
             EXPECT_NEAR(d.lon, 25.0, 1e-5);
         }},
        {"XSECT", kCommon + "--type XSECT --size 80 30 --pixel 100000 25000 --info azimuth=45", ODIM_XSEC,
         "XSEC", 1, "20040601", "100000", 1086084000, 1086084000, "tst", "XSEC", "DBZ", 0, 0.0f, 255.0f,
         "20040601", "100000", "20040601", "100000",
         [](const odim_descriptor& d) {
             // 80 pixels × 1000 m make an 80 km section, so each end lies 40 km from the centre.
             EXPECT_FLOAT_EQ(d.xscale, 1000.0f);
             EXPECT_FLOAT_EQ(d.yscale, 250.0f);
             // Centred on the radar: the ends lie 40 km either side along 45 degrees.
             EXPECT_GT(d.stop_lat, 60.0f);
             EXPECT_GT(d.stop_lon, 25.0f);
             EXPECT_LT(d.start_lat, 60.0f);
             EXPECT_LT(d.start_lon, 25.0f);
         }},
        // A volume: start from the volume time; sets left to the raw walk.
        {"RAW", kCommon + "--type RAW --volume-time 2004-06-01T11:55:00", ODIM_PVOL, "PVOL", 0, "20040601",
         "100000", 1086083700, 1086084000, "tst", "", "", 0, 0.0f, 0.0f, "", "", "", "",
         [](const odim_descriptor& d) {
             EXPECT_NEAR(d.lat, 60.0, 1e-5);
             EXPECT_NEAR(d.lon, 25.0, 1e-5);
             EXPECT_FLOAT_EQ(d.height, 120.0f);
             // The 99 set before the build comes back as 0; no scans are counted at this stage.
             EXPECT_EQ(d.scan_count, 0);
         }},
        {"RAW single sweep", kCommon + "--type RAW --volume-time 2004-06-01T11:55:00 --info single_sweep=1",
         ODIM_SCAN, "SCAN", 0, "20040601", "100000", 1086083700, 1086084000, "tst", "", "", 0, 0.0f, 0.0f, "",
         "", "", "", nullptr},
    };
    // Each row gets a fresh TestConf, so the log and the SITE table start new for every product.
    for (const ObjectRow& r : rows) {
        SCOPED_TRACE(r.name);
        TestConf t;
        const product_header h = builder_header(r.options);
        odim_descriptor* d = odim_module_descriptor();
        d->scan_count = 99;  // cleared by the build
        // On failure the whole log is printed, and it holds the refusal line.
        ASSERT_EQ(build_odim_descriptor(&h, &t.conf, d), STATUS_OK) << t.log();
        // A successful build writes nothing to the log.
        EXPECT_EQ(t.log(), "");
        EXPECT_EQ(d->object_code, r.object_code);
        EXPECT_STREQ(d->object, r.object);
        EXPECT_EQ(d->sets, r.sets);
        EXPECT_STREQ(d->date, r.date);
        EXPECT_STREQ(d->time, r.time);
        EXPECT_EQ(d->startepochs, r.startepochs);
        EXPECT_EQ(d->endepochs, r.endepochs);
        EXPECT_EQ(nodes_of(*d), r.nodes);
        // Every row, composites included, must resolve a SITE entry for the product itself.
        ASSERT_NE(d->site, nullptr);
        const odim_what& w = d->image_what;
        EXPECT_STREQ(w.product, r.product);
        EXPECT_STREQ(w.quantity, r.quantity);
        EXPECT_EQ(w.has_prodpar, r.has_prodpar);
        // Compared within 0.01 because prodpar is a float scaled from an integer field, e.g.
        // height 150000 gives 1500.
        EXPECT_NEAR(w.prodpar, r.prodpar, 0.01);
        EXPECT_EQ(w.nodata, r.nodata);
        EXPECT_STREQ(w.startdate, r.startdate);
        EXPECT_STREQ(w.starttime, r.starttime);
        EXPECT_STREQ(w.enddate, r.enddate);
        EXPECT_STREQ(w.endtime, r.endtime);
        if (r.more) r.more(*d);
    }
}

// Moving to UTC is calendar arithmetic: a local zone with a daylight-time
// change inside the accumulation must not stretch or shrink the 24 hours.
TEST(Descriptor, AccumulationAcrossDaylightChangeIsTwentyFourHours) {
    // The C library's local zone becomes one whose spring change falls inside the 24 hours ending
    // 13:00 recorded. With zone -180 that is 10:00 UTC. Only calendar arithmetic keeps the span at
    // 86400 s.
    setenv("TZ", "Europe/Helsinki", 1);
    // tzset makes the new TZ take effect before the build runs.
    tzset();
    TestConf t;
    const product_header h = builder_header(
        "--site TESTSITE --type RAINN --data-type 37 --info span_hours=24 --zone -180 --time-flags 0 "
        "--time 2024-03-31T13:00:00");
    odim_descriptor* d = odim_module_descriptor();
    ASSERT_EQ(build_odim_descriptor(&h, &t.conf, d), STATUS_OK) << t.log();
    EXPECT_EQ(d->endepochs, 1711879200);  // 2024-03-31 10:00 UTC
    // Exactly 86400 s before the end: 1711879200 − 86400 = 1711792800, 2024-03-30 10:00 UTC.
    EXPECT_EQ(d->startepochs, 1711792800);
    EXPECT_STREQ(d->image_what.startdate, "20240330");
    EXPECT_STREQ(d->image_what.starttime, "100000");
    EXPECT_STREQ(d->image_what.endtime, "100000");
}

// The low PRF of extreme PRF words is the PRF scaled by the ratio and never
// past 32 bits: 2147483647 Hz with no ratio (0xFFFF) rounded up to 2^31 in
// single precision before.
TEST(Descriptor, LowPrfOfExtremePrfWords) {
    struct row { const char* options; int32_t high, low; };
    // The last row is the ordinary case: ratio code 3 gives 800, where code 1 gave 667 in the PPI
    // row above.
    const row rows[] = {
        {"--prf 2147483647 --prf-ratio 65535", 2147483647, 2147483647},
        {"--prf 2147483647 --prf-ratio 0", 2147483647, 2147483647},
        {"--prf -2147483648 --prf-ratio 65535", INT32_MIN, INT32_MIN},
        {"--prf 1000 --prf-ratio 3", 1000, 800},
    };
    // Each word pair gets its own build and configuration.
    for (const row& r : rows) {
        TestConf t;
        const product_header h = builder_header(std::string("--site TESTSITE --type PPI ") + r.options);
        odim_descriptor* d = odim_module_descriptor();
        ASSERT_EQ(build_odim_descriptor(&h, &t.conf, d), STATUS_OK) << r.options << t.log();
        EXPECT_EQ(d->highprf, r.high) << r.options;
        EXPECT_EQ(d->lowprf, r.low) << r.options;
    }
}

// The projdef is the same text under a comma-decimal locale.
TEST(Descriptor, ProjdefIgnoresTheLocale) {
    // The header is built before the locale change, so only the descriptor's own formatting runs
    // under the comma locale.
    const product_header h =
        builder_header("--site TESTSITE --type PPI --lat 60 --lon 25 --proj-lat 60.5 --proj-lon -24.25");
    // The test fails if the locale is not installed, rather than quietly running under the "C"
    // locale where commas could never appear.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    TestConf t;
    odim_descriptor* d = odim_module_descriptor();
    ASSERT_EQ(build_odim_descriptor(&h, &t.conf, d), STATUS_OK) << t.log();
    // The negative longitude keeps its sign, and both values keep dots with six decimals.
    EXPECT_STREQ(d->projdef, "+proj=aeqd +a=6371000.0 +lat_0=60.500000 +lon_0=-24.250000");
}

// A site-name field with trailing blanks matches a SITE pattern without them.
TEST(Descriptor, SiteNameFieldLosesTrailingBlanks) {
    TestConf t;
    const product_header h = builder_header("--site KOR --type PPI");
    // Precondition: the builder pads the 16-byte field with blanks after "KOR".
    ASSERT_EQ(std::memcmp(h.end.site_name2, "KOR             ", 16), 0);
    odim_descriptor* d = odim_module_descriptor();
    ASSERT_EQ(build_odim_descriptor(&h, &t.conf, d), STATUS_OK) << t.log();
    // Korpo is reached only through the exact pattern "KOR", so the blanks must be stripped before
    // matching.
    EXPECT_STREQ(d->place, "Korpo");
}

// One refused product: the options, an optional edit to the built header or configuration, the
// expected status and the logged text.
struct RefusalRow {
    const char* name;
    std::string options;
    std::function<void(product_header&, TestConf&)> change;
    status_code status;  // 0: any status of the projection facility
    const char* text;    // the logged line after its time stamp
};

TEST(Descriptor, RefusalsLogTheirTextAndFail) {
    const RefusalRow rows[] = {
        {"header id", "--type PPI", [](product_header& h, TestConf&) { h.header.id = 26; }, ST_GENERAL_FAILURE,
         "Error: File header contains invalid ID.\n"},
        // Refused before the site lookup: an empty SITE table does not matter.
        {"product type", "--type USER",
         [](product_header&, TestConf& t) {
             // An emptied table; sync is needed because conf would still point at the old entries.
             t.sites.clear();
             t.sync();
         },
         ST_GENERAL_FAILURE, "Error: Product type USER (17) not supported.\n"},
        {"site name", "--type PPI --site NOWHERE", nullptr, ST_GENERAL_FAILURE,
         "Error: NIMB sitename 'NOWHERE' not found in h5export.conf SITE list\n"},
        {"composite site", "--type PPI --flags 0x800 --sites 0x8005", nullptr, ST_GENERAL_FAILURE,
         "Error: Site #15 not in h5export.conf SITE list.\n"},
        {"data type", "--type PPI --data-type 14", nullptr, ST_GENERAL_FAILURE,
         "Error: Data type Kdp is not supported.\n"},
        {"projection type", "--type PPI", [](product_header& h, TestConf&) { h.config.projection_type = 9; },
         ST_GENERAL_FAILURE, "Error: Projection type (9) not supported.\n"},
        {"profile without levels", "--type VVP --info levels=0", nullptr, ST_GENERAL_FAILURE,
         "Error: Wind profile has no levels (0).\n"},
        {"profile with negative levels", "--type VVP --info levels=-3", nullptr, ST_GENERAL_FAILURE,
         "Error: Wind profile has no levels (-3).\n"},
        // The solver's own status comes back, and the line says why.
        {"geometry", "--type PPI", [](product_header& h, TestConf&) { h.config.size_x = 0; }, 0,
         "Error: Product geometry cannot be solved: "},
    };
    for (const RefusalRow& r : rows) {
        SCOPED_TRACE(r.name);
        TestConf t;
        // The product is built first and then edited by change. Values the builder would not
        // write, such as an invalid ID, can still be fed to the build.
        product_header h = builder_header("--site TESTSITE --lat 60 --lon 25 --proj-lat 60 --proj-lon 25 " +
                                          r.options);
        if (r.change) r.change(h, t);
        const status_code st = build_odim_descriptor(&h, &t.conf, odim_module_descriptor());
        // Geometry rows only check the facility, since the solver picks its own status within it.
        if (r.status != 0) EXPECT_EQ(st, r.status);
        else EXPECT_EQ(status_facility(st), FACILITY_PROJECTION) << std::hex << st;
        const std::string log = t.log();
        // One line: "dd MON yyyy hh:mm:ss.mmm:" and the text.
        const size_t colon = log.find(".", 0);
        ASSERT_NE(colon, std::string::npos) << log;
        const std::string text = log.substr(colon + 5);
        if (r.status == ST_GENERAL_FAILURE) {
            EXPECT_EQ(text, r.text);
        } else {
            // rfind at position 0 is a prefix test. The solver's reason after the colon is not
            // fixed here, so only the start and the final newline are checked.
            EXPECT_EQ(text.rfind(r.text, 0), 0u) << text;
            EXPECT_EQ(text.back(), '\n');
        }
        // Exactly one newline: each refusal writes one line and nothing more.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
}

// Splits on whitespace and converts each word. strtod gives 0 for a non-numeric word, which is why
// callers also check the count.
std::vector<double> numbers_of(const std::string& text) {
    std::vector<double> values;
    std::istringstream in(text);
    std::string word;
    while (in >> word) values.push_back(std::strtod(word.c_str(), nullptr));
    return values;
}

struct GeoRow {
    const char* name;
    std::string options;
    bool centred;  // AED about the site: LL to UR spans xsize x xscale
};

// The written corners, projected with the written projdef by PROJ, land on
// the library's own map coordinates of the corners.
TEST(Descriptor, CornersProjectToTheLibrarysMapCoordinates) {
    // Each projection type is tried with a site away from the projection centre; the first row is
    // the only one centred.
    const GeoRow rows[] = {
        {"AED at the site", "--projection AED --lat 60 --lon 25 --proj-lat 60 --proj-lon 25", true},
        {"AED off the site", "--projection AED --lat 60 --lon 25 --proj-lat 61.5 --proj-lon 22", false},
        {"MERCATOR", "--projection MERCATOR --lat 45 --lon 10 --proj-lat 40 --proj-lon 8", false},
        {"POLSTEREO", "--projection POLSTEREO --lat 65 --lon 20 --proj-lat 60 --proj-lon 15", false},
        {"GNOMONIC", "--projection GNOMONIC --lat 50 --lon 10 --proj-lat 52 --proj-lon 12", false},
        {"PERSPECTIVE", "--projection PERSPECTIVE --lat 10 --lon 5 --proj-lat 0 --proj-lon 0", false},
        // Map y counts from the equator here, whatever the reference latitude.
        {"EDC", "--projection EDC --lat 50 --lon 10 --proj-lat 40 --proj-lon 8", false},
        {"GAUSS", "--projection GAUSS --lat 50 --lon 10 --proj-lat 40 --proj-lon 8", false},
    };
    for (const GeoRow& r : rows) {
        SCOPED_TRACE(r.name);
        TestConf t;
        const product_header h =
            builder_header("--site TESTSITE --type PPI --size 240 200 --pixel 200000 200000 " + r.options);
        odim_descriptor* d = odim_module_descriptor();
        ASSERT_EQ(build_odim_descriptor(&h, &t.conf, d), STATUS_OK) << t.log();

        projection_params params{};
        product_geometry g{};
        // The reference is the library's own geometry solved from the same header, with xy in
        // units of the sphere radius.
        ASSERT_EQ(geometry_from_header(params, g, h, nullptr), STATUS_OK);
        char input[200];
        // "\\n" puts a backslash-n into the shell text, which the shell's printf turns into
        // newlines. proj reads longitude before latitude on each line.
        std::snprintf(input, sizeof input, "%.9f %.9f\\n%.9f %.9f\\n", d->LL_lon, d->LL_lat, d->UR_lon,
                      d->UR_lat);
        std::string out;
        // projdef is passed unquoted, so each +key=value becomes one argument to proj.
        const std::string command = std::string("printf '") + input + "' | proj -f %.4f " + d->projdef;
        ASSERT_EQ(run_command(command, &out), 0) << command;
        const std::vector<double> xy = numbers_of(out);
        ASSERT_EQ(xy.size(), 4u) << command << "\n" << out;
        // The same radius as the projdef's +a, converting radius units to metres.
        const double R = 6371000.0;
        EXPECT_NEAR(xy[0], R * g.xy[GEO_FIRST_CORNER].x, 1.0) << d->projdef;
        EXPECT_NEAR(xy[1], R * g.xy[GEO_FIRST_CORNER].y, 1.0) << d->projdef;
        EXPECT_NEAR(xy[2], R * g.xy[GEO_LAST_CORNER].x, 1.0) << d->projdef;
        EXPECT_NEAR(xy[3], R * g.xy[GEO_LAST_CORNER].y, 1.0) << d->projdef;
        // Only for AED about the site does the LL-to-UR span equal size × scale, e.g. 240 × 2000 m
        // = 480000 m.
        if (r.centred) {
            EXPECT_NEAR(xy[2] - xy[0], d->xsize * static_cast<double>(d->xscale), 1.0);
            EXPECT_NEAR(xy[3] - xy[1], d->ysize * static_cast<double>(d->yscale), 1.0);
        }
    }
}

// geod direct: the point reached from lat/lon by azimuth (degrees) and metres.
void geod_direct(double lat, double lon, double azimuth, double metres, double* lat2, double* lon2) {
    char command[256];
    // "%%" prints one %, so geod gets -f %.10f. +es=0 makes its ellipsoid a sphere of 6371000 m,
    // the radius used in projdefs. The input order is latitude, longitude, azimuth, distance.
    std::snprintf(command, sizeof command, "echo '%.10f %.10f %.10f %.4f' | geod +a=6371000 +es=0 -f %%.10f", lat,
                  lon, azimuth, metres);
    std::string out;
    ASSERT_EQ(run_command(command, &out), 0) << command;
    const std::vector<double> v = numbers_of(out);
    // Only the first two output numbers, latitude and longitude of the reached point, are used.
    ASSERT_GE(v.size(), 2u) << out;
    *lat2 = v[0];
    *lon2 = v[1];
}

TEST(Descriptor, CrossSectionEndsAgreeWithGeod) {
    struct Row {
        double dx_km, dy_km, direction;  // section centre from the radar; section azimuth
    };
    // The first row is centred on the radar, and the others offset the centre into different
    // quadrants with different section azimuths.
    const Row rows[] = {{0, 0, 45}, {30, 40, 80}, {-25, 10, 300}, {-10, -60, 190}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.direction);
        TestConf t;
        char options[256];
        // Kilometres × 100000 give header distance units, e.g. 30 km becomes 3000000.
        std::snprintf(options, sizeof options,
                      "--site TESTSITE --type XSECT --lat 60 --lon 25 --size 80 30 --pixel 150000 25000 "
                      "--info azimuth=%g --info x_distance=%d --info y_distance=%d",
                      r.direction, static_cast<int>(r.dx_km * 100000), static_cast<int>(r.dy_km * 100000));
        const product_header h = builder_header(options);
        odim_descriptor* d = odim_module_descriptor();
        ASSERT_EQ(build_odim_descriptor(&h, &t.conf, d), STATUS_OK) << t.log();

        // Degrees are taken from the stored integer rather than 60 and 25, so the reference starts
        // from the same position the descriptor used.
        const double lat = h.end.latitude / 11930464.711111112;
        const double lon = h.end.longitude / 11930464.711111112;
        // x is east and y north, so (30, 40) gives 50 km at atan2(30, 40) = 36.87 degrees
        // clockwise from north.
        const double distance = std::hypot(r.dx_km, r.dy_km) * 1000.0;
        const double azimuth = std::atan2(r.dx_km, r.dy_km) * 180.0 / std::numbers::pi;
        // Each 16-bit step is 360/65536 degrees, e.g. 8192 gives 45. Reading the stored word uses
        // the angle the descriptor saw, not the requested one.
        const double direction = (h.config.specific.xsect.azimuth) * 360.0 / 65536.0;
        double clat = lat, clon = lon;
        // With no offset the centre is the radar itself and geod is not called.
        if (distance > 0) geod_direct(lat, lon, azimuth, distance, &clat, &clon);
        // 80 pixels × 1500 m / 2 = 60000 m from the centre to each end.
        const double half = 80 * 1500.0 / 2;
        double slat, slon, elat, elon;
        // The start lies behind the centre and the stop ahead of it, along the section azimuth.
        geod_direct(clat, clon, direction + 180.0, half, &slat, &slon);
        geod_direct(clat, clon, direction, half, &elat, &elon);
        // 1e-5 degree is about one metre of latitude.
        EXPECT_NEAR(d->start_lat, slat, 1e-5);
        EXPECT_NEAR(d->start_lon, slon, 1e-5);
        EXPECT_NEAR(d->stop_lat, elat, 1e-5);
        EXPECT_NEAR(d->stop_lon, elon, 1e-5);
    }
}

TEST(Descriptor, SiteLookups) {
    TestConf t;
    EXPECT_EQ(find_site_by_name("VANTAA", &t.conf), &t.sites[0]);
    // Pattern lines without a wildcard must match the whole name.
    EXPECT_EQ(find_site_by_name("KORPO", &t.conf), nullptr);  // "KOR" has no wildcard
    // Number 2 finds the KOR line, the second in the file.
    EXPECT_EQ(find_site_by_number(2, &t.conf), &t.sites[1]);
    EXPECT_EQ(find_site_by_number(3, &t.conf), nullptr);
    EXPECT_EQ(find_site_by_place("Korpo", &t.conf), &t.sites[1]);
    EXPECT_EQ(find_site_by_place("Korp", &t.conf), nullptr);
    // Place matching is exact and case-sensitive.
    EXPECT_EQ(find_site_by_place("korpo", &t.conf), nullptr);
    EXPECT_EQ(site_number_by_node("fia", &t.conf), 0);
    EXPECT_EQ(site_number_by_node("fi", &t.conf), -1);
    // The node must equal the whole string, neither a prefix nor an extension.
    EXPECT_EQ(site_number_by_node("fiax", &t.conf), -1);
    // The first entry wins when several match.
    t.sites.push_back(site(1, "X", "*", 2, "Korpo", "fia"));
    // push_back may have moved the storage, so conf must be re-pointed.
    t.sync();
    EXPECT_EQ(find_site_by_name("ANJ", &t.conf), &t.sites[2]);
    // Only the catch-all matches ELSEWHERE, so the last line is found.
    EXPECT_EQ(find_site_by_name("ELSEWHERE", &t.conf), &t.sites[4]);
    EXPECT_EQ(find_site_by_number(2, &t.conf), &t.sites[1]);
    EXPECT_EQ(site_number_by_node("fia", &t.conf), 0);
}

// Builds a TASK entry. "*" in xsize, xscale or doppler sets the any_ flag instead of a value.
// Doppler text starting with d or D means Doppler, anything else such as "nodop" means not.
// Elevation is always a wildcard here.
h5_task_entry task(const char* object, const char* place, const char* product, const char* quantity,
                   const char* xsize, const char* xscale, const char* doppler, const char* projdef,
                   const char* area) {
    h5_task_entry e{};
    std::snprintf(e.object, sizeof e.object, "%s", object);
    std::snprintf(e.place, sizeof e.place, "%s", place);
    std::snprintf(e.product, sizeof e.product, "%s", product);
    std::snprintf(e.quantity, sizeof e.quantity, "%s", quantity);
    if (std::strcmp(xsize, "*") == 0) e.any_xsize = 1;
    else e.xsize = std::atoi(xsize);
    if (std::strcmp(xscale, "*") == 0) e.any_xscale = 1.0f;
    else e.xscale = static_cast<float>(std::atof(xscale));
    if (std::strcmp(doppler, "*") == 0) e.any_doppler = 1;
    else e.doppler = (doppler[0] == 'd' || doppler[0] == 'D') ? 1 : 0;
    e.any_elevation = 1;
    std::snprintf(e.projdef, sizeof e.projdef, "%s", projdef);
    std::snprintf(e.area, sizeof e.area, "%s", area);
    return e;
}

TEST(Descriptor, TaskAreaFirstMatchInFileOrder) {
    TestConf t;
    // Three headers are built once and shared by all rows.
    const product_header ppi = builder_header(kCommon + "--type PPI --size 100 100 --pixel 100000 100000");
    const product_header vvp = builder_header(kCommon + "--type VVP --info levels=10");
    const product_header raw = builder_header(kCommon + "--type RAW");

    struct Row {
        const char* name;
        std::vector<h5_task_entry> tasks;
        const product_header* header;
        int expected;  // index of the entry found, -1 none
    };
    // "Test*" matches place Testplace and "*aeqd*" matches the PPI's projdef. For xscale, 1000.08
    // is 0.08 from the 1000 m scale and matches, while 1000.1 is 0.1 away and does not. The
    // profile and volume rows match their empty projdef with "".
    const Row rows[] = {
        {"other place, then match", {task("*", "Vantaa", "*", "*", "*", "*", "*", "*", "A"),
                                     task("IMAGE", "Test*", "PPI", "DBZ", "100", "1000", "*", "*aeqd*", "B")},
         &ppi, 1},
        {"first of two matches", {task("*", "*", "*", "*", "*", "*", "*", "*", "A"),
                                  task("*", "*", "*", "*", "*", "*", "*", "*", "B")}, &ppi, 0},
        {"xsize differs", {task("IMAGE", "*", "*", "*", "101", "*", "*", "*", "A")}, &ppi, -1},
        {"xscale within 0.09", {task("IMAGE", "*", "*", "*", "*", "1000.08", "*", "*", "A")}, &ppi, 0},
        {"xscale beyond 0.09", {task("IMAGE", "*", "*", "*", "*", "1000.1", "*", "*", "A")}, &ppi, -1},
        {"quantity differs", {task("IMAGE", "*", "PPI", "VRAD", "*", "*", "*", "*", "A")}, &ppi, -1},
        {"projdef differs", {task("IMAGE", "*", "*", "*", "*", "*", "*", "*stere*", "A")}, &ppi, -1},
        // The descriptor is not Doppler: a Doppler column never matches.
        {"Doppler column", {task("*", "*", "*", "*", "*", "*", "dop", "*", "A"),
                            task("*", "*", "*", "*", "*", "*", "nodop", "*", "B")}, &ppi, 1},
        // An area "NONE" matches like any other.
        {"area NONE", {task("*", "*", "*", "*", "*", "*", "*", "*", "NONE")}, &ppi, 0},
        {"profile product", {task("VP", "*", "PPI", "*", "*", "*", "*", "*", "A"),
                             task("VP", "*", "WRWP", "*", "*", "*", "*", "", "B")}, &vvp, 1},
        // The scans of a volume come later: its first scan's product is empty.
        {"volume before its scans", {task("PVOL", "*", "SCAN", "*", "*", "*", "*", "*", "A"),
                                     task("PVOL", "*", "*", "*", "0", "0", "*", "", "B")}, &raw, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // One configuration is reused, so each row replaces the tasks and must sync.
        t.tasks = r.tasks;
        t.sync();
        odim_descriptor* d = odim_module_descriptor();
        ASSERT_EQ(build_odim_descriptor(r.header, &t.conf, d), STATUS_OK) << t.log();
        // The result points into conf.tasks, which is why it is compared with element addresses.
        const h5_task_entry* found = find_task_area(d, &t.conf);
        if (r.expected < 0) EXPECT_EQ(found, nullptr);
        else EXPECT_EQ(found, &t.tasks[r.expected]);
    }
}

// A SCAN is matched on its elevation too, unless the column is "*"; the
// descriptor's elevation is 0 until something fills it.
TEST(Descriptor, TaskAreaScanElevation) {
    TestConf t;
    const product_header scan = builder_header(kCommon + "--type RAW --info single_sweep=1");
    h5_task_entry high = task("SCAN", "*", "*", "*", "*", "*", "*", "*", "HIGH");
    // With the wildcard off, this entry compares elevation.
    high.any_elevation = 0;
    high.elevation = 0.5f;
    h5_task_entry low = high;
    // low copies high and differs only in elevation and area.
    low.elevation = 0.05f;
    std::snprintf(low.area, sizeof low.area, "LOW");
    t.tasks = {high, low};
    t.sync();
    odim_descriptor* d = odim_module_descriptor();
    ASSERT_EQ(build_odim_descriptor(&scan, &t.conf, d), STATUS_OK) << t.log();
    // At elevation 0 the 0.5 entry fails and the 0.05 entry matches, so a match tolerates at least
    // 0.05.
    EXPECT_EQ(find_task_area(d, &t.conf), &t.tasks[1]);
    d->elevation = 0.5f;
    // At 0.5 the first entry in file order now matches and is returned.
    EXPECT_EQ(find_task_area(d, &t.conf), &t.tasks[0]);
}

}  // namespace
