// rainbowimport's pieces in process: the configuration lines, the ingest
// header of a scan file, the time rule, the ZDR level table and a state
// write that fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/status_codes.h"
#include "product/angles.h"
#include "product/data_types.h"
#include "product/ingest.h"
#include "product/value_coding.h"
#include "rainbow_conf.h"
#include "rainbow_import.h"
#include "rainbow_scan.h"
#include "support/le_bytes.h"
#include "support/program_runner.h"
#include "support/rainbow_builder.h"

namespace {

namespace fs = std::filesystem;

// Splits a line into tokens and hands it to the parser.
int config_line(rainbow_config* conf, const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (char ch : line + " ") {
        if (ch == ' ') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += ch;
        }
    }
    std::vector<char*> tokens;
    for (auto& w : words) tokens.push_back(w.data());
    return ParseConfigLine(conf, static_cast<int>(tokens.size()), tokens.data());
}

TEST(RainbowConfig, Lines) {
    struct row {
        std::string line;
        int result;
        std::function<void(const rainbow_config&)> check;
    };
    using C = const rainbow_config&;
    const std::vector<row> rows = {
        {"SITE RB1 TST -120 CET LOCAL UTC 120.5", 0,
         [](C c) {
             const rainbow_site_entry& s = c.sites[0];
             EXPECT_STREQ(s.radar_id, "RB1");
             EXPECT_EQ(std::string(s.site_name, 16), "TST             ");
             EXPECT_EQ(s.zone, -120);
             EXPECT_STREQ(s.zone_name, "CET");
             EXPECT_EQ(s.store_utc, 0);
             EXPECT_EQ(s.file_times_utc, 1);
             EXPECT_FLOAT_EQ(s.altitude, 120.5f);
         }},
        {"SITE RB1 TST -120 CET LOCAL UTC", 1, nullptr},
        {"SITE RB1 TST west CET LOCAL UTC 1", 1, nullptr},
        {"SITE RB1 TST 961 CET LOCAL UTC 1", 1, nullptr},
        {"SITE RB1 TST 0 CET LOCAL GMT 1", 1, nullptr},
        {"SITE RB1 TST 0 CET LOCAL UTC high", 1, nullptr},
        {"TASK RB1 PPI 0.5 * VOL_A -30", 0,
         [](C c) {
             const rainbow_task_entry& t = c.tasks[0];
             EXPECT_EQ(t.scan_code, 100);
             EXPECT_DOUBLE_EQ(t.fixed_angle, 0.5);
             EXPECT_EQ(t.any_type, 1);
             EXPECT_STREQ(t.task_name, "VOL_A");
             EXPECT_FLOAT_EQ(t.calibration, -30.0f);
         }},
        {"TASK RB1 RHI 10 Z,V VOL_B 0", 0,
         [](C c) {
             const rainbow_task_entry& t = c.tasks[0];
             EXPECT_EQ(t.scan_code, 101);
             EXPECT_EQ(t.any_type, 0);
             EXPECT_EQ(t.want_z, 1);
             EXPECT_EQ(t.want_v, 1);
             EXPECT_EQ(t.want_w, 0);
             EXPECT_EQ(t.want_d, 0);
         }},
        {"TASK RB1 PPI 0.5 X VOL_A 0", 1, nullptr},
        {"TASK RB1 PPI 0.5 Z,,V VOL_A 0", 1, nullptr},
        {"TASK RB1 PPI 0.5 Z VOL_A 51", 1, nullptr},
        {"TASK RB1 PPI 0.5 Z VOL_A -101", 1, nullptr},
        {"TASK RB1 SEC 0.5 Z VOL_A 0", 1, nullptr},
        {"TASK RB1 PPI 0.5 Z VOL_A", 1, nullptr},
        {"PULSEWIDTHS 0.8 3.3", 0,
         [](C c) {
             EXPECT_FLOAT_EQ(c.pulse_widths[0], 0.8f);
             EXPECT_FLOAT_EQ(c.pulse_widths[1], 3.3f);
         }},
        {"PULSEWIDTHS 0.8", 1, nullptr},
        {"PULSEWIDTHS 0.8 wide", 1, nullptr},
        {"F4_ORDER LATITUDE_FIRST", 0, [](C c) { EXPECT_EQ(c.latitude_first, 1); }},
        {"F4_ORDER LONGITUDE_FIRST", 0, [](C c) { EXPECT_EQ(c.latitude_first, 0); }},
        {"F4_ORDER SIDEWAYS", 1, nullptr},
        {"F4_ORDER", 1, nullptr},
        {"NO_ZDR_SUPPORT", 0, [](C c) { EXPECT_EQ(c.no_zdr_support, 1); }},
        {"VERBOSE", 0, [](C c) { EXPECT_EQ(c.verbose, 1); }},
        {"APPEND_TO_LOG", 0, [](C c) { EXPECT_EQ(c.append_to_log, 1); }},
        {"LOG BOTH", 0, [](C c) { EXPECT_EQ(c.log.to_file + c.log.to_terminal, 2); }},
        {"LOG SOMETIMES", 1, nullptr},
        {"WHATEVER 1", 1, nullptr},
    };
    for (const row& r : rows) {
        static rainbow_config conf;
        InitConfig(&conf);
        EXPECT_EQ(config_line(&conf, r.line), r.result) << r.line;
        if (r.check) r.check(conf);
        if (r.result != 0) {
            EXPECT_EQ(conf.site_count + conf.task_count, 0) << r.line;
        }
    }
    // The defaults, the 21st SITE and the 41st TASK.
    static rainbow_config conf;
    InitConfig(&conf);
    EXPECT_FLOAT_EQ(conf.pulse_widths[0], 0.5f);
    EXPECT_FLOAT_EQ(conf.pulse_widths[1], 2.0f);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(config_line(&conf, "SITE RB1 TST 0 UTC UTC UTC 1"), 0);
    EXPECT_EQ(config_line(&conf, "SITE RB1 TST 0 UTC UTC UTC 1"), 1);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(config_line(&conf, "TASK RB1 PPI 0.5 * VOL_A 0"), 0);
    EXPECT_EQ(config_line(&conf, "TASK RB1 PPI 0.5 * VOL_A 0"), 1);
}

// The scan header of a built file, matched against a configuration.
struct scanned {
    rainbow_config conf{};
    rainbow_scan_header header{};
    ingest_header ingest{};
    bool matched = false;
    scanned(const rainbow::scan_spec& spec, const std::vector<std::string>& lines) {
        InitConfig(&conf);
        for (const auto& l : lines) EXPECT_EQ(config_line(&conf, l), 0) << l;
        const auto file = rainbow::scan_file(spec);
        ScanRainbowHeader(file.data(), file.size(), &header, conf);
        EXPECT_EQ(CheckRainbowHeader(header, conf), 0);
        matched = MatchSiteAndTask(&header, conf);
        static volume_description volume;
        DescribeRainbowVolume(&volume, header, conf);
        BuildIngestHeader(&ingest, volume);
    }
};

TEST(RainbowIngestHeader, EveryFieldOfTheRainbowColumn) {
    const scanned s(rainbow::scan_spec{}, {"SITE RB* TST 0 UTC UTC UTC 120.4", "TASK RB* PPI 0.5 * VOL_A -30"});
    ASSERT_TRUE(s.matched);

    le::bytes g(4884, 0);
    le::put_i16(g, 0, 23);
    le::put_i16(g, 2, 4);
    le::put_i32(g, 4, 4884);
    le::put_i16(g, 10, 1);
    const size_t c = 12;
    const le::stamp when{10 * 3600 + 20 * 60 + 30, 0x800, 2026, 12, 14};
    le::put_stamp(g, c + 88, when);
    le::put_i16(g, c + 112, 12);
    le::put_i16(g, c + 116, 2612);
    le::put_text(g, c + 124, "8.08", 8, '\0');
    le::put_text(g, c + 132, "TST", 16);
    le::put_i16(g, c + 148, 0);
    le::put_text(g, c + 150, "TST", 16);
    le::put_i16(g, c + 166, 0);
    le::put_u32(g, c + 168, deg_to_bin4(60.25));
    le::put_u32(g, c + 172, deg_to_bin4(24.5));
    le::put_i16(g, c + 176, 120);
    le::put_i16(g, c + 180, 360);
    le::put_i16(g, c + 184, 360);
    le::put_i16(g, c + 186, 128);
    le::put_i32(g, c + 188, 12040);
    le::put_text(g, c + 224, "UTC", 8, '\0');
    const size_t t = 492;
    le::put_i16(g, t + 0, 22);
    le::put_i16(g, t + 2, 5);
    le::put_i32(g, t + 4, 2612);
    le::put_u32(g, t + 136, 1u << DT_DBZ);
    le::put_i32(g, t + 268, 600);
    le::put_i32(g, t + 272, 50);      // pulse-width code 1: the first width
    le::put_i16(g, t + 276, 0);
    le::put_i16(g, t + 282, 32);
    le::put_u8(g, t + 298, 3);        // P12
    le::put_i16(g, t + 454, 40);      // P92 2.5 x 16
    le::put_i16(g, t + 456, -20);     // P22 1.25 x -16
    le::put_i16(g, t + 458, 128);     // P21 0.5 x 256
    le::put_i16(g, t + 470, -480);
    le::put_u16(g, t + 472, 0xAAAA);
    le::put_u16(g, t + 474, 0x8080);
    le::put_u16(g, t + 476, 0xC0C0);
    le::put_u16(g, t + 478, 0xC0C0);
    le::put_u16(g, t + 480, 0xAAAA);
    le::put_i16(g, t + 488, 1);       // P19
    le::put_i32(g, t + 772, 150000);  // P3 1.5 km
    le::put_i32(g, t + 776, 150000 + 9 * 25000);
    le::put_i16(g, t + 780, 5);       // R1 10 / P7 2
    le::put_i16(g, t + 782, 10);
    le::put_i32(g, t + 784, 12500);
    le::put_i32(g, t + 788, 25000);
    le::put_i16(g, t + 794, 1);       // P7 - 1
    le::put_i16(g, t + 932, 4);
    le::put_i16(g, t + 934, 1000);
    le::put_u16(g, t + 936, deg_to_bin2(12.0f));
    le::put_i16(g, t + 938, 2);
    le::put_u16(g, t + 944, deg_to_bin2(0.5f));
    le::put_u16(g, t + 946, deg_to_bin2(1.5f));
    // P2 16 m/s over the Nyquist velocity of 1 cm at 600 Hz (1.5 m/s).
    le::put_i32(g, t + 1252, 1067);
    le::put_i32(g, t + 1280, 150000 + 9 * 25000);
    le::put_u32(g, t + 1316, deg_to_bin4(1.0));
    le::put_u32(g, t + 1320, deg_to_bin4(1.0));
    le::put_text(g, t + 1576, "VOL_A", 12);
    le::put_text(g, t + 1588, "Converted from Rainbow", 22);
    le::put_stamp(g, t + 1676, when);
    le::put_i16(g, 3836 + 72, -480);

    const le::bytes got = le::bytes_of(s.ingest);
    for (size_t i = 0; i < g.size(); ++i) {
        if (got[i] != g[i]) {
            ADD_FAILURE() << "first difference at offset " << i << ": " << int(got[i]) << " instead of " << int(g[i]);
            break;
        }
    }
}

TEST(RainbowIngestHeader, PulseWidthCodeTwoTakesTheSecondWidth) {
    rainbow::scan_spec spec;
    for (auto& w : spec.sweeps) w.pulse_code = 2;
    const scanned s(spec, {"SITE RB* TST 0 UTC UTC UTC 1", "TASK RB* PPI 0.5 * VOL_A -30", "PULSEWIDTHS 0.8 3.3"});
    EXPECT_EQ(s.ingest.task.pulse_width, 330);
    spec.sweeps[0].pulse_code = 1;
    spec.sweeps[1].pulse_code = 1;
    const scanned n(spec, {"SITE RB* TST 0 UTC UTC UTC 1", "TASK RB* PPI 0.5 * VOL_A -30", "PULSEWIDTHS 0.8 3.3"});
    EXPECT_EQ(n.ingest.task.pulse_width, 80);
}

TEST(RainbowIngestHeader, TimesFollowTheTwoSiteTokens) {
    struct row {
        std::string tokens;
        le::stamp stored;
        int16_t record_zone;
    };
    // The file says 10:20:30 on 14 December 2026; the site is two hours east.
    const std::vector<row> rows = {
        {"UTC UTC", {37230, 0x800, 2026, 12, 14}, 0},
        {"UTC LOCAL", {37230 - 7200, 0x800, 2026, 12, 14}, 0},
        {"LOCAL UTC", {37230 + 7200, 0, 2026, 12, 14}, -120},
        {"LOCAL LOCAL", {37230, 0, 2026, 12, 14}, -120},
    };
    for (const char* tz : {"UTC", "Europe/Helsinki"}) {
        setenv("TZ", tz, 1);
        tzset();
        for (const row& r : rows) {
            const scanned s(rainbow::scan_spec{},
                            {"SITE RB* TST -120 EET " + r.tokens + " 1", "TASK RB* PPI 0.5 * VOL_A -30"});
            const le::bytes got = le::bytes_of(s.ingest);
            EXPECT_EQ(le::get_stamp(got, 12 + 88), r.stored) << r.tokens << " " << tz;
            EXPECT_EQ(le::get_i16(got, 12 + 148), -120) << r.tokens;
            EXPECT_EQ(le::get_i16(got, 12 + 166), r.record_zone) << r.tokens;
        }
    }
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST(RainbowZdr, LevelTableEnds) {
    value_calib calib{};
    make_value_calib(&calib, 600, 0, 1067, 0, 0);
    uint8_t table[256];
    BuildZdrTable(table, -2.0f, 6.0f, calib);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1], value_to_code(-2.0f, DT_ZDR, &calib));
    EXPECT_EQ(table[255], value_to_code(6.0f, DT_ZDR, &calib));
    const uint8_t bins[3] = {0, 1, 255};
    uint8_t out[4] = {9, 9, 9, 9};
    TranslateRayBins(out, bins, 3, table);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], table[1]);
    EXPECT_EQ(out[2], table[255]);
    EXPECT_EQ(out[3], 0);  // the pad byte of an odd count
}

status_code failing_writer(const char*, const ingest_header&) { return status_from_errno_text(ENOSPC, 1, "state"); }

// A writer whose save number fail_at (from 1) fails; the others write.
int writes = 0, fail_at = 0;
status_code writer_failing_once(const char* path, const ingest_header& header) {
    return ++writes == fail_at ? failing_writer(path, header) : WriteStateFile(path, header);
}

// The program in process on a work directory of its own (NIMB_TEMP there).
struct in_process {
    progrun::workspace w = progrun::make_workspace("rainbowimport_state");
    fs::path place = w.temp / "rainbowimport0.d";
    fs::path out = w.dir / "out.raw";
    explicit in_process(const std::vector<std::string>& lines = {"SITE RB* TST 0 UTC UTC UTC 1",
                                                                 "TASK RB* PPI 0.5 * VOL_A -30"}) {
        const std::string temp = w.temp.string() + "/";
        setenv("NIMB_TEMP", temp.c_str(), 1);
        InitConfig(&rainbow_conf);
        for (const std::string& line : lines) EXPECT_EQ(config_line(&rainbow_conf, line), 0) << line;
        rainbow_conf.log.to_file = 1;
        rainbow_conf.log.file = std::tmpfile();
    }
    ~in_process() {
        SetStateWriter(nullptr);
        std::fclose(rainbow_conf.log.file);
        rainbow_conf.log.file = nullptr;
        rainbow_conf.log.to_file = 0;
        unsetenv("NIMB_TEMP");
        progrun::remove_workspace(w);
    }
    // The log's lines so far, each without its time prefix, and the log emptied.
    std::vector<std::string> take_log() {
        std::FILE* f = rainbow_conf.log.file;
        std::rewind(f);
        std::string text;
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::vector<std::string> lines = progrun::strip_prefixes(text);
        std::fclose(f);
        rainbow_conf.log.file = std::tmpfile();
        return lines;
    }
    int send(int f9, int minute = 20, const std::string& radar = "RB1", int seed = 0) {
        rainbow::scan_spec spec;
        spec.f9 = f9;
        spec.minute = minute;
        spec.radar_id = radar;
        const fs::path input = w.dir / "in.scan";
        rainbow::write_file(input, rainbow::scan_file(spec, seed));
        rainbow_options options{};
        std::snprintf(options.paths.input_file, sizeof options.paths.input_file, "in.scan");
        std::snprintf(options.paths.input_path, sizeof options.paths.input_path, "%s", input.c_str());
        std::snprintf(options.paths.output_path, sizeof options.paths.output_path, "%s", out.c_str());
        return RunRainbowImport(options);
    }
    int rerun() {
        rainbow_options options{};
        options.rerun = 1;
        std::snprintf(options.paths.output_path, sizeof options.paths.output_path, "%s", out.c_str());
        return RunRainbowImport(options);
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(place)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Every entry of the state directory with its bytes.
    std::map<std::string, std::vector<uint8_t>> contents() const {
        std::map<std::string, std::vector<uint8_t>> files;
        for (const std::string& name : entries()) files[name] = progrun::read_bytes(place / name);
        return files;
    }
};

TEST(RainbowState, AFailedStateWriteKeepsTheEarlierState) {
    in_process p;
    EXPECT_EQ(p.send(1), RAINBOW_FILED);
    const auto state = progrun::read_bytes(p.place / "rainbowimport0.state");
    const auto before = p.entries();
    SetStateWriter(failing_writer);
    EXPECT_EQ(p.send(0), RAINBOW_FAILED);
    SetStateWriter(nullptr);
    EXPECT_EQ(progrun::read_bytes(p.place / "rainbowimport0.state"), state);
    EXPECT_EQ(p.entries(), before);  // none of the V files stayed
    // A file of another volume: the saved one is written out and in place,
    // but the new state cannot be saved: the saved volume stays whole, so
    // that the file sent again writes its product again.
    p.take_log();
    SetStateWriter(failing_writer);
    EXPECT_EQ(p.send(1, 45), RAINBOW_FAILED);
    SetStateWriter(nullptr);
    EXPECT_EQ(progrun::read_bytes(p.place / "rainbowimport0.state"), state);
    EXPECT_EQ(p.entries(), before);
    EXPECT_TRUE(fs::exists(p.out));
    const auto lines = p.take_log();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              "ERROR: Can not write the state file '" + (p.place / "rainbowimport0.state").string() + "'.\n");
    EXPECT_EQ(lines.back(),
              "ERROR: The previous volume's product is in place at '" + p.out.string() + "'; send this file again.\n");
    fs::remove(p.out);
    EXPECT_EQ(p.send(1, 45), RAINBOW_FILED);
    EXPECT_TRUE(fs::exists(p.out));
    EXPECT_NE(progrun::read_bytes(p.place / "rainbowimport0.state"), state);
}

// Two sites whose names begin alike give a volume of one time the same file
// names: the new volume's state is saved pending (no types) before its files
// replace the old volume's.  A failure after that leaves the pending state:
// the file sent again is filed as the new volume's first, as the run would
// have filed it, and the state directory ends as after a run that did not
// fail.  (Products are compared within one work directory only: each
// records the time it was written.)
TEST(RainbowState, ANewVolumeOfTheSameNamesIsSavedPendingFirst) {
    const std::vector<std::string> lines = {"SITE RB1 Vantaa 0 UTC UTC UTC 1", "SITE RB2 Vanhakyla 0 UTC UTC UTC 1",
                                            "TASK RB* PPI 0.5 * VOL_A -30"};
    std::map<std::string, std::vector<uint8_t>> unstopped;
    {
        in_process p(lines);
        EXPECT_EQ(p.send(1, 20, "RB1", 1), RAINBOW_FILED);
        EXPECT_EQ(p.send(0, 20, "RB1", 2), RAINBOW_FILED);
        EXPECT_EQ(p.entries().size(), 6u);  // the lock, the state, two sweeps of two types
        EXPECT_EQ(p.send(1, 20, "RB2", 3), RAINBOW_FILED);
        unstopped = p.contents();
        EXPECT_EQ(unstopped.size(), 4u);  // the lock, the state, two sweeps of RB2's reflectivity
        EXPECT_TRUE(fs::exists(p.out));
    }
    {
        // The pending state saved, the new state not.
        in_process p(lines);
        EXPECT_EQ(p.send(1, 20, "RB1", 1), RAINBOW_FILED);
        EXPECT_EQ(p.send(0, 20, "RB1", 2), RAINBOW_FILED);
        writes = 0;
        fail_at = 2;
        SetStateWriter(writer_failing_once);
        EXPECT_EQ(p.send(1, 20, "RB2", 3), RAINBOW_FAILED);
        SetStateWriter(nullptr);
        ASSERT_TRUE(fs::exists(p.out));
        const auto product = progrun::read_bytes(p.out);
        EXPECT_EQ(p.rerun(), RAINBOW_FAILED);  // a pending state holds no volume to write
        EXPECT_EQ(p.send(1, 20, "RB2", 3), RAINBOW_FILED);
        EXPECT_EQ(p.contents(), unstopped);
        EXPECT_EQ(progrun::read_bytes(p.out), product);
        EXPECT_EQ(p.send(1, 20, "RB2", 3), RAINBOW_FAILED);  // a duplicate now
    }
    {
        // The pending state itself cannot be saved: the old state stays,
        // and the file sent again writes the old volume out again.
        in_process p(lines);
        EXPECT_EQ(p.send(1, 20, "RB1", 1), RAINBOW_FILED);
        EXPECT_EQ(p.send(0, 20, "RB1", 2), RAINBOW_FILED);
        const auto old_volume = p.contents();
        writes = 0;
        fail_at = 1;
        SetStateWriter(writer_failing_once);
        EXPECT_EQ(p.send(1, 20, "RB2", 3), RAINBOW_FAILED);
        SetStateWriter(nullptr);
        EXPECT_EQ(p.contents(), old_volume);
        fs::remove(p.out);
        EXPECT_EQ(p.send(1, 20, "RB2", 3), RAINBOW_FILED);
        EXPECT_EQ(p.contents(), unstopped);
        EXPECT_TRUE(fs::exists(p.out));
    }
}

}  // namespace
