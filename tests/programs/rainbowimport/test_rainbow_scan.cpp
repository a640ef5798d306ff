// The scan-file reader: each label line and what it sets, and every problem
// CheckRainbowHeader reports, over files built from the format's description.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "rainbow_conf.h"
#include "rainbow_scan.h"
#include "support/rainbow_builder.h"

namespace {

// A configuration whose log lines land in a temporary file.
struct logged_conf {
    // Configuration under test; it is handed by reference to ParseRainbowLabel, ScanRainbowHeader
    // and CheckRainbowHeader, and its log settings decide where their messages go.
    rainbow_config conf{};
    logged_conf(bool no_zdr = false, bool latitude_first = false) {
        // InitConfig runs first because it resets the whole configuration; setting the flags
        // before it would lose them.
        InitConfig(&conf);
        conf.no_zdr_support = no_zdr;
        conf.latitude_first = latitude_first;
        conf.log.to_file = 1;
        // Each case gets its own temporary log, so a message searched for can only come from the
        // call under test.
        conf.log.file = std::tmpfile();
    }
    // Closing the temporary stream also removes its file.
    ~logged_conf() { std::fclose(conf.log.file); }
    std::string text() const {
        std::string out;
        // Writing leaves the stream positioned at its end, so it is rewound before the log is read
        // back from the start.
        std::rewind(conf.log.file);
        char buffer[512];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, conf.log.file)) > 0) out.append(buffer, n);
        return out;
    }
};

// One label line read alone.
rainbow_scan_header read_line(const std::string& line, const rainbow_config& conf) {
    std::vector<uint8_t> bytes(line.begin(), line.end());
    // A carriage return ends a label line, so the parser sees the line as it would inside a file.
    bytes.push_back(0x0D);
    rainbow_scan_header h{};
    // Starts from one sweep, the value AGoodFileScansWhole shows a file ends with when it has no
    // A9 label.
    h.a9 = 1;
    std::size_t position = 0;
    // The parser advances position past what it consumed.
    ParseRainbowLabel(bytes.data(), bytes.size(), &position, &h, conf);
    // Position equal to the size means the whole line, terminator included, was consumed, even on
    // a syntax error.
    EXPECT_EQ(position, bytes.size()) << line;
    return h;
}

// One label line, the two configuration flags it is read under, and what should follow from it.
struct label_case {
    std::string line;
    bool no_zdr;
    bool syntax_error;
    // Left empty when only the syntax flag or the log matters.
    std::function<void(const rainbow_scan_header&)> check;
    // A substring expected somewhere in the log; empty means the log is not checked.
    std::string logged = "";
    bool latitude_first = false;
};

TEST(RainbowLabels, EachLineSetsItsValue) {
    using H = const rainbow_scan_header&;
    const std::vector<label_case> cases = {
        {"A9 sweeps: 7", false, false, [](H h) { EXPECT_EQ(h.a9, 7); }},
        {"A9 sweeps: x", false, true, nullptr},
        {"A3 other: x", false, false, nullptr},
        {"H8 radar: ABCDEFGHIJKLMNOPQRS", false, false,
         [](H h) { EXPECT_STREQ(h.radar_id, "ABCDEFGHIJKLMNO"); }},
        {"H3 version: 5", false, false, [](H h) { EXPECT_EQ(h.h3, 5); }},
        {"N type: 101", false, false, [](H h) { EXPECT_EQ(h.n_value, 101); }},
        {"P1 zdr: 0 0 0 -1.5", false, false, [](H h) { EXPECT_FLOAT_EQ(h.zdr_lower, -1.5f); }},
        {"P1 zdr: 0 0 0", false, true, nullptr, "P1 Error, try NO_ZDR_SUPPORT in rainbowimport.conf\n"},
        {"P1 zdr: 0 0 0", true, false, nullptr},
        {"P2 v: 0 0 16.5 7.5", false, false,
         [](H h) {
             // With four tokens the third is the velocity and the fourth the upper ZDR limit;
             // under NO_ZDR_SUPPORT three tokens suffice and two do not.
             EXPECT_FLOAT_EQ(h.p2_velocity, 16.5f);
             EXPECT_FLOAT_EQ(h.zdr_upper, 7.5f);
         }},
        {"P2 v: 0 0 16.5", false, true, nullptr, "P2 Error, try NO_ZDR_SUPPORT in rainbowimport.conf\n"},
        {"P2 v: 0 0 16.5", true, false, [](H h) { EXPECT_FLOAT_EQ(h.p2_velocity, 16.5f); }},
        {"P2 v: 0 0", true, true, nullptr},
        {"P3 range: 0.25", false, false, [](H h) { EXPECT_FLOAT_EQ(h.p3, 0.25f); }},
        {"P7 avg: 0", false, false, [](H h) { EXPECT_EQ(h.p7, 1); }},
        {"P7 avg: 12", false, false, [](H h) { EXPECT_EQ(h.p7, 8); }},
        {"P19 f: 2", false, false, [](H h) { EXPECT_EQ(h.p19, 1); }},
        {"P20 f: 0", false, false, [](H h) { EXPECT_EQ(h.p20, 0); }},
        {"P20 f: 3", false, false, [](H h) { EXPECT_EQ(h.p20, 1); }},
        {"F4 pos: 24.5 60.25", false, false,
         [](H h) {
             // By default F4 gives longitude then latitude, so "24.5 60.25" puts 24.5 in
             // longitude.
             EXPECT_DOUBLE_EQ(h.longitude, 24.5);
             EXPECT_DOUBLE_EQ(h.latitude, 60.25);
         }},
        {"F4 pos: 60.25 24.5", false, false,
         [](H h) {
             // Under latitude_first the swapped line "60.25 24.5" yields the same two values; "95
             // 100" is then refused because 95 is read as a latitude.
             EXPECT_DOUBLE_EQ(h.longitude, 24.5);
             EXPECT_DOUBLE_EQ(h.latitude, 60.25);
         },
         "", true},
        {"F4 pos: 100 95", false, true, nullptr},       // latitude 95
        {"F4 pos: 181 10", false, true, nullptr},       // longitude 181
        {"F4 pos: 95 100", false, true, nullptr, "", true},
        {"F4 pos: 10", false, true, nullptr},
        {"F5 date: 1 1 5", false, false,
         [](H h) {
             // F5 is day, month, year; a two-digit year below 70 lands in the 2000s (5 becomes
             // 2005, 69 becomes 2069) and 70 becomes 1970, while a four-digit 1969 is refused.
             EXPECT_EQ(h.year, 2005);
             EXPECT_EQ(h.month, 1);
             EXPECT_EQ(h.day, 1);
         }},
        {"F5 date: 1 1 69", false, false, [](H h) { EXPECT_EQ(h.year, 2069); }},
        {"F5 date: 1 1 70", false, false, [](H h) { EXPECT_EQ(h.year, 1970); }},
        {"F5 date: 1 1 1969", false, true, nullptr},
        {"F5 date: 32 1 2020", false, true, nullptr},
        {"F5 date: 1 13 2020", false, true, nullptr},
        {"F6 time: 60 59 23", false, false,
         [](H h) {
             // F6 is second, minute, hour; a second of 60 is accepted but 61 is refused, as are
             // minute 60 and hour 24.
             EXPECT_EQ(h.second, 60);
             EXPECT_EQ(h.minute, 59);
             EXPECT_EQ(h.hour, 23);
         }},
        {"F6 time: 61 0 0", false, true, nullptr},
        {"F6 time: 0 60 0", false, true, nullptr},
        {"F6 time: 0 0 24", false, true, nullptr},
        {"F9 type: 0", false, false, [](H h) { EXPECT_EQ(h.data_type, 3); }},
        {"F9 type: 1", false, false, [](H h) { EXPECT_EQ(h.data_type, 2); }},
        {"F9 type: 2", false, false, [](H h) { EXPECT_EQ(h.data_type, 4); }},
        {"F9 type: 3", false, false, [](H h) { EXPECT_EQ(h.data_type, 1); }},
        {"F9 type: 5", false, false, [](H h) { EXPECT_EQ(h.data_type, 5); }},
        {"F9 type: 5", true, true, nullptr,
         "ERROR, File contains ZDR, consider removing NO_ZDR_SUPPORT from rainbowimport.conf.\n"},
        {"F9 type: 4", false, true, nullptr, "ERROR, Rainbow Data type 4 (F9) does not convert to NIMB.\n"},
        {"W2 s: 1.5 10 350 1 12 2 800 9 1 0 1 2 0 0 1", false, false,
         [](H h) {
             // The label number picks the sweep, counting from one, so W2 fills sweeps[1]; W21 and
             // a non-numeric Wx are refused.
             const rainbow_sweep& w = h.sweeps[1];
             EXPECT_DOUBLE_EQ(w.fixed_angle, 1.5);
             EXPECT_DOUBLE_EQ(w.sector_start, 10);
             EXPECT_DOUBLE_EQ(w.sector_end, 350);
             EXPECT_DOUBLE_EQ(w.step, 1);
             EXPECT_DOUBLE_EQ(w.antenna_speed, 12);
             EXPECT_EQ(w.pulse_width_code, 2);
             EXPECT_EQ(w.prf, 800);
             // The fifteen tokens fill these fields in order; the two zeros after the ratio code
             // set nothing checked here.
             EXPECT_EQ(w.eighth, 9);
             EXPECT_EQ(w.z_recorded, 1);
             EXPECT_EQ(w.v_recorded, 0);
             EXPECT_EQ(w.w_recorded, 1);
             EXPECT_EQ(w.prf_ratio_code, 2);
             EXPECT_EQ(w.d_recorded, 1);
         }},
        {"W1 s: 1.5 10 350 1 12 2 800 9 1 0 1 2 0 0 1", true, false,
         [](H h) { EXPECT_EQ(h.sweeps[0].d_recorded, 0); }},
        // 14 tokens without NO_ZDR_SUPPORT: V W ratio . . D.
        {"W1 s: 1.5 10 350 1 12 2 800 9 1 1 3 0 0 1", false, false,
         [](H h) {
             // In the 14-token form read without NO_ZDR_SUPPORT there is no Z token, so z_recorded
             // stays 0 and the last token sets d_recorded.
             const rainbow_sweep& w = h.sweeps[0];
             EXPECT_EQ(w.z_recorded, 0);
             EXPECT_EQ(w.v_recorded, 1);
             EXPECT_EQ(w.w_recorded, 1);
             EXPECT_EQ(w.prf_ratio_code, 3);
             EXPECT_EQ(w.d_recorded, 1);
         }},
        // 14 tokens with NO_ZDR_SUPPORT: the full form.
        {"W1 s: 1.5 10 350 1 12 2 800 9 1 1 0 2 0 0", true, false,
         [](H h) {
             // Under NO_ZDR_SUPPORT 14 tokens are the full form with no D token; a 15-token line
             // is still accepted there, but d_recorded stays 0.
             const rainbow_sweep& w = h.sweeps[0];
             EXPECT_EQ(w.z_recorded, 1);
             EXPECT_EQ(w.v_recorded, 1);
             EXPECT_EQ(w.w_recorded, 0);
             EXPECT_EQ(w.prf_ratio_code, 2);
         }},
        {"W1 s: 1.5 10 350 1 12 2 800 9 1 1 0 2 0", false, true, nullptr},
        {"W21 s: 1.5 10 350 1 12 2 800 9 1 1 0 2 0 0 1", false, true, nullptr},
        {"Wx s: 1.5 10 350 1 12 2 800 9 1 1 0 2 0 0 1", false, true, nullptr},
    };
    // A fresh configuration and log per case keep flags and messages from leaking between cases.
    for (const label_case& c : cases) {
        logged_conf lc(c.no_zdr, c.latitude_first);
        const rainbow_scan_header h = read_line(c.line, lc.conf);
        // Only zero against nonzero is compared, not the exact flag value.
        EXPECT_EQ(h.syntax_error != 0, c.syntax_error) << c.line;
        if (c.check) c.check(h);
        if (!c.logged.empty()) {
            EXPECT_NE(lc.text().find(c.logged), std::string::npos) << c.line;
        }
    }
}

TEST(RainbowLabels, DecimalLabelsIgnoreTheLocale) {
    // A German locale uses a comma as the decimal separator, so reading "0.25" through
    // locale-aware conversion would fail here.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    logged_conf lc;
    const rainbow_scan_header h = read_line("P3 range: 0.25", lc.conf);
    // The locale is reset as soon as the parse is done, so the checks and later tests run under
    // "C".
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(h.syntax_error, 0);
    EXPECT_FLOAT_EQ(h.p3, 0.25f);
}

TEST(RainbowHeader, AGoodFileScansWhole) {
    logged_conf lc;
    rainbow::scan_spec spec;
    // The default spec has two sweeps of ten bins and radar RB1.
    const auto file = rainbow::scan_file(spec);
    rainbow_scan_header h{};
    ScanRainbowHeader(file.data(), file.size(), &h, lc.conf);
    EXPECT_EQ(CheckRainbowHeader(h, lc.conf), 0) << lc.text();
    EXPECT_EQ(h.a9, 2);
    EXPECT_EQ(h.r1, 10);
    EXPECT_EQ(h.etb_count, 2);
    // Everything after the header is rays: two sweeps of 360 rays of ten one-byte bins, 7200
    // bytes.
    EXPECT_EQ(h.header_length, static_cast<int32_t>(file.size() - 2 * 360 * 10));
    EXPECT_STREQ(h.radar_id, "RB1");

    // Without an A9 label the file holds one sweep.
    spec.a9 = 0;
    // The ray data shrinks to one sweep to match the missing A9 label, so the size check still
    // passes.
    spec.sweeps.resize(1);
    const auto one = rainbow::scan_file(spec);
    ScanRainbowHeader(one.data(), one.size(), &h, lc.conf);
    EXPECT_EQ(h.a9, 1);
    EXPECT_EQ(CheckRainbowHeader(h, lc.conf), 0) << lc.text();
}

// The header bytes and rays of a mutation.
struct mutation {
    // Shown with each failed expectation.
    std::string name;
    // Builds the whole file afresh, so cases never share bytes.
    std::function<std::vector<uint8_t>()> make;
    // A substring the log must contain; "one byte long" checks only the start of its message.
    std::string message;
};

// Builds a file from the spec's label lines after edit has changed them, then appends the spec's
// unchanged rays, so only the header differs from a good file.
std::vector<uint8_t> with_lines(rainbow::scan_spec spec, const std::function<void(std::vector<std::string>&)>& edit,
                                int64_t extra_rays = 0) {
    auto lines = rainbow::label_lines(spec);
    edit(lines);
    auto file = rainbow::header_bytes(lines);
    auto rays = rainbow::ray_bytes(spec, 0);
    file.insert(file.end(), rays.begin(), rays.end());
    // Going through int64_t lets a negative extra_rays cut bytes off the end as well as pad it
    // with zeros.
    file.resize(static_cast<std::size_t>(static_cast<int64_t>(file.size()) + extra_rays));
    return file;
}

// Index of the nth occurrence of v, counting from one, or the vector's size when there are fewer;
// nth 3 for 0x0D finds the third carriage return.
std::size_t find_byte(const std::vector<uint8_t>& b, uint8_t v, int nth = 1) {
    for (std::size_t i = 0; i < b.size(); ++i)
        if (b[i] == v && --nth == 0) return i;
    return b.size();
}

TEST(RainbowHeader, EveryProblemIsReported) {
    const rainbow::scan_spec spec;
    // A lambda so each case starts from its own copy of a good file.
    const auto good = [&] { return rainbow::scan_file(spec); };
    // Replaces every label line that begins with the code and a space; rfind from position 0 is a
    // prefix test, so "R8" does not match an "R80" line.
    const auto set_line = [&](const std::string& code, const std::string& line) {
        return [=](std::vector<std::string>& l) {
            for (auto& x : l)
                if (x.rfind(code + " ", 0) == 0) x = line;
        };
    };
    // The "extra SOH" case drops the last byte after inserting one so the file size is unchanged,
    // and "off the end" cuts the file two bytes before the third carriage return so a label runs
    // past the end.
    const std::vector<mutation> cases = {
        {"no SOH", [&] { auto f = good(); f[0] = '#'; return f; },
         "WARNING: Not Rainbow scan file, first char not SOH.\n"},
        {"extra SOH", [&] { auto f = good(); f.insert(f.begin() + 1, 0x01); f.pop_back(); return f; },
         "WARNING: Not Rainbow scan file, extra SOH.\n"},
        {"no ETX", [&] { auto f = good(); f[find_byte(f, 0x03)] = 0x0D; return f; },
         "WARNING: Not Rainbow scan file, no ETX.\n"},
        {"one ETB", [&] { auto f = good(); f[find_byte(f, 0x17)] = 0x0D; return f; },
         "WARNING: Not Rainbow scan file, ETB count:1.\n"},
        {"three ETBs", [&] { auto f = good(); f[find_byte(f, 0x03)] = 0x17; return f; },
         "WARNING: Not Rainbow scan file, ETB count:3.\n"},
        {"unknown label", [&] { return with_lines(spec, [](auto& l) { l.insert(l.begin() + 2, "Q5 what: 1"); }); },
         "WARNING: Not Rainbow scan file, unknown label 'Q'.\n"},
        {"line feed", [&] { return with_lines(spec, [](auto& l) { l[2] = "\n" + l[2]; }); },
         "WARNING: Not Rainbow scan file, unknown label 012.\n"},
        {"off the end", [&] { auto f = good(); f.resize(find_byte(f, 0x0D, 3) - 2); return f; },
         "WARNING: Not Rainbow scan file, label goes off the end.\n"},
        {"too long", [&] { return with_lines(spec, [](auto& l) { l[1] = "X " + std::string(253, 'a'); }); },
         "WARNING: Not Rainbow scan file, label too long.\n"},
        {"syntax", [&] { return with_lines(spec, set_line("R8", "R8 other: none")); },
         "WARNING: Syntax error in header, see Lumacheck for details.\n"},
        {"one byte long", [&] { auto f = good(); f.push_back(0); return f; },
         "WARNING: File size of "},
        {"PRF change",
         [&] { auto s = spec; s.sweeps[1].prf = 900; return rainbow::scan_file(s); },
         "WARNING: PRF changes between sweeps.\n"},
        {"start change",
         [&] { auto s = spec; s.sweeps[1].start = 1; return rainbow::scan_file(s); },
         "WARNING: Sector start changes between sweeps.\n"},
        {"end change",
         [&] { auto s = spec; s.sweeps[1].end = 359; return rainbow::scan_file(s); },
         "WARNING: Sector end changes between sweeps.\n"},
        {"step change",
         [&] { auto s = spec; s.sweeps[1].step = 2; return rainbow::scan_file(s); },
         "WARNING: Sector step changes between sweeps.\n"},
        {"A9 0", [&] { return with_lines(spec, set_line("A9", "A9 sweeps: 0")); },
         "WARNING: Number of sweeps 0 (A9) not in 1 to 20.\n"},
        {"A9 21", [&] { return with_lines(spec, set_line("A9", "A9 sweeps: 21")); },
         "WARNING: Number of sweeps 21 (A9) not in 1 to 20.\n"},
        {"no W2", [&] { return with_lines(spec, [](auto& l) { l.pop_back(); }); },
         "WARNING: No W2 label for sweep 2.\n"},
        {"R1 0", [&] { return with_lines(spec, set_line("R1", "R1 bins: 0")); },
         "WARNING: Bins per ray 0 (R1) not in 1 to 6144.\n"},
        // A fuzz finding: A9 x R1 x 360 past 64 bits, computed before either
        // was known to be in range (the sanitizer build's UBSan stops there).
        {"A9 and R1 far past their ranges",
         [&] {
             // 170000000 squared is 2.89e16, and times 360 it is about 1.04e19, beyond the largest
             // signed 64-bit value of about 9.22e18; the expected message shows both values are
             // still reported.
             return with_lines(spec, [&](auto& l) {
                 set_line("A9", "A9 sweeps: 170000000")(l);
                 set_line("R1", "R1 bins: 170000000")(l);
             });
         },
         " header plus 170000000 sweeps of 170000000 bins.\n"},
    };
    // Every case must make CheckRainbowHeader return 1 and log its message.
    for (const mutation& m : cases) {
        logged_conf lc;
        const auto file = m.make();
        // A copy of exactly the file's length, so the sanitizer sees any read past it.
        std::vector<uint8_t> exact(file);
        exact.shrink_to_fit();
        rainbow_scan_header h{};
        // The header is filled by the scan and then judged separately by CheckRainbowHeader.
        ScanRainbowHeader(exact.data(), exact.size(), &h, lc.conf);
        EXPECT_EQ(CheckRainbowHeader(h, lc.conf), 1) << m.name;
        EXPECT_NE(lc.text().find(m.message), std::string::npos) << m.name << "\n" << lc.text();
    }
}

TEST(RainbowHeader, SizeTestDoesNotWrap) {
    // R1 = 600000 with A9 = 20 gives 4320000000, which wraps to 25032704 in
    // 32 bits: a file of that length must still be refused.
    logged_conf lc;
    // Built by hand rather than scanned, so a file of about 4.3 GB is never needed.
    rainbow_scan_header h{};
    h.soh_first = 1;
    h.etb_count = 2;
    // With a header length of zero, the expected size is exactly sweeps times bins times 360.
    h.header_length = 0;
    h.a9 = 20;
    h.r1 = 600000;
    // The product is taken in unsigned 32-bit arithmetic to get the wrapped value on purpose; it
    // is below 2^31, so it fits int32_t.
    h.file_length = static_cast<int32_t>(static_cast<uint32_t>(20u * 600000u * 360u));
    // Every sweep is marked present so no missing-W label warning joins the size warning.
    for (auto& w : h.sweeps) w.present = 1;
    EXPECT_EQ(CheckRainbowHeader(h, lc.conf), 1);
    EXPECT_NE(lc.text().find("WARNING: File size of 25032704 does not match 0 header plus 20 sweeps of 600000 bins.\n"),
              std::string::npos)
        << lc.text();
}

}  // namespace
