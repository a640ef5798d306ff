// The colour-setup family through the schema, in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "setup/color_setup.h"
#include "setup/setup_schema.h"
#include "setup_test_tools.h"

using namespace setup_test;

namespace {

// Every test starts from the default structure. read and pass bind the shared helpers to the
// colour family's name and setup_process.
struct color_fixture : ::testing::Test {
    color_setup setup;
    void SetUp() override { setup = defaults(); }
    static color_setup defaults() {
        color_setup s;
        // Zeroing first fixes every byte the default pass leaves alone, padding included, so
        // memcmp against another defaults() result is meaningful.
        std::memset(&s, 0, sizeof s);
        EXPECT_EQ(setup_process(COLOR_SETUP_NAME, &s, LIM_DEFAULT, nullptr), STATUS_OK);
        return s;
    }
    static status_code read(color_setup* s, int mode, const std::string& text) {
        return read_text(COLOR_SETUP_NAME, s, mode, text, setup_process);
    }
    static std::string pass(color_setup* s, int mode, status_code* st = nullptr) {
        return pass_text(COLOR_SETUP_NAME, s, mode, st, setup_process);
    }
};

TEST_F(color_fixture, DefaultsAndTheExtentOfAFile) {
    EXPECT_STREQ(setup.sVersion, "8.08");
    for (const colorset_setup& set : setup.colormap.set) {
        for (const uint16_t c : set.icolors) EXPECT_EQ(c, 10);
    }
    for (const one_dtype_scales& d : setup.dtype) {
        for (const setup_scale_def& s : d.scales) {
            EXPECT_EQ(s.inum_levels, 10);
            EXPECT_EQ(s.iset_number, 1);
        }
    }
    status_code st = 0;
    // At defaults the write pass gives 129 lines, from the version to the last scale's name. The
    // print pass below lists every field, 2777 lines.
    const std::string written = pass(&setup, LIM_WRITE, &st);
    EXPECT_EQ(st, STATUS_OK);
    const auto lines = lines_of(written);
    ASSERT_EQ(lines.size(), 129u);
    EXPECT_EQ(lines[0], "color_setup.sVersion = \"8.08\"");
    EXPECT_EQ(lines[1], "color_setup.colormap.set[0].sname = \"\"");
    EXPECT_EQ(lines[128], "color_setup.dtype[14].scales[7].sname = \"\"");
    const auto printed = lines_of(pass(&setup, LIM_PRINT, &st));
    ASSERT_EQ(printed.size(), 2777u);
    EXPECT_EQ(printed[1], "color_setup.colormap.special.background.ired = 0");
    EXPECT_EQ(printed[11], "color_setup.colormap.special.underlay1.igreen = 0");
    EXPECT_EQ(printed[49], "color_setup.colormap.colormap[0][0].ired = 0");
    // Each colour entry prints 3 lines, and colormap[1][1] comes 33 entries after colormap[0][0].
    // That is 32 entries to a row plus one.
    EXPECT_EQ(printed[49 + 3 * 33], "color_setup.colormap.colormap[1][1].ired = 0");
    EXPECT_EQ(printed[241 + 17 + 16], "color_setup.colormap.set[1].icolors[15] = 10");
    EXPECT_EQ(printed.back(), "color_setup.dtype[14].scales[7].inum_levels = 10");
    // Three more fields follow the last seam, and inum_levels is printed last.
    EXPECT_EQ(printed[printed.size() - 4], "color_setup.dtype[14].scales[7].ilevel_seams[15] = 0");
}

TEST_F(color_fixture, WrittenSetupReadsBackTheSame) {
    setup.colormap.special.RangeRings = {1, 2, 3, 0};
    setup.colormap.colormap[1][31] = {255, 0, 0, 0};
    // The quotes here, and the backslash and 0xE9 byte below, check the write pass's escaping and
    // the read pass's decoding.
    std::strcpy(setup.colormap.set[3].sname, "Rain \"heavy\"");
    for (int i = 0; i < 16; ++i) setup.colormap.set[3].icolors[i] = static_cast<uint16_t>(32 - i);
    for (int k = 0; k < COLOR_SETUP_CLASSES; k += 2) {
        setup_scale_def& s = setup.dtype[k].scales[k % 8];
        std::snprintf(s.sname, sizeof s.sname, "scale %d\\%c", k, 0xE9);
        // The largest seam is 4000 * 15 + 14 = 60014, which still fits in 16 bits. The flags come
        // close to the 32-bit maximum.
        for (int i = 0; i < 16; ++i) s.ilevel_seams[i] = static_cast<uint16_t>(4000 * i + k);
        s.iflags = 0xFFFFFFFFu - static_cast<uint32_t>(k);
        s.iset_number = static_cast<uint8_t>(1 + k % 8);
        s.inum_levels = static_cast<uint8_t>(2 + k);
    }
    const std::string written = pass(&setup, LIM_WRITE);
    color_setup back = defaults();
    ASSERT_EQ(read(&back, LIM_READ, written), STATUS_OK);
    // Printed lines are compared first, so a failure names the field. memcmp then checks every
    // byte, using the zeroed padding from defaults().
    EXPECT_EQ(pass(&back, LIM_PRINT), pass(&setup, LIM_PRINT));
    EXPECT_EQ(std::memcmp(&back, &setup, sizeof back), 0);
    // A strict read of a written file takes every line.
    back = defaults();
    // A strict read must accept every line a write pass produces.
    EXPECT_EQ(read(&back, LIM_READ_STRICT, written), STATUS_OK);
}

TEST_F(color_fixture, InUseRules) {
    struct rule_case {
        const char* what;
        void (*change)(color_setup*);
        int mode;
        const char* expected;  // the pass's text
        status_code status;
    };
    // Each case changes a default structure and runs one pass of the given mode. expected is that
    // pass's text, and status is checked through status_base.
    const rule_case cases[] = {
        {"one line names a count of levels",
         [](color_setup* s) {
             // Setting the count back to 10 and matching defaults proves that the one-line read
             // touched only that field. The count is then put back to 16 for the check pass.
             EXPECT_EQ(read(s, LIM_READ, "color_setup.dtype[2].scales[0].inum_levels = 16\n"), STATUS_OK);
             EXPECT_EQ(s->dtype[2].scales[0].inum_levels, 16);
             s->dtype[2].scales[0].inum_levels = 10;
             const color_setup d = defaults();
             EXPECT_EQ(std::memcmp(s, &d, sizeof d), 0);
             s->dtype[2].scales[0].inum_levels = 16;
         },
         LIM_CHECK, "", STATUS_OK},
        {"a named scale with 20 levels",
         [](color_setup* s) {
             // Naming the scale makes its count subject to the 2..16 range, so 20 is reported.
             std::strcpy(s->dtype[4].scales[1].sname, "dBZ");
             s->dtype[4].scales[1].inum_levels = 20;
         },
         LIM_CHECK, "color_setup.dtype[4].scales[1].inum_levels = 20  (range 2 to 16)\n", ST_SETUP_OUT_OF_RANGE},
        {"the same fixed",
         [](color_setup* s) {
             // LIM_FIX replaces the out-of-range count with its default 10 and reports the change,
             // with status OK. The loop checks the new value.
             std::strcpy(s->dtype[4].scales[1].sname, "dBZ");
             s->dtype[4].scales[1].inum_levels = 20;
         },
         LIM_FIX, "color_setup.dtype[4].scales[1].inum_levels changed from 20 to 10\n", STATUS_OK},
        {"an unnamed scale is not checked",
         [](color_setup* s) { s->dtype[4].scales[1].inum_levels = 20; }, LIM_CHECK, "", STATUS_OK},
        {"a colour set with a name is checked",
         [](color_setup* s) {
             // A named colour set has its colours checked against 1..32, so 0 is reported.
             std::strcpy(s->colormap.set[5].sname, "x");
             s->colormap.set[5].icolors[2] = 0;
         },
         LIM_CHECK, "color_setup.colormap.set[5].icolors[2] = 0  (range 1 to 32)\n", ST_SETUP_OUT_OF_RANGE},
        {"a colour with red alone",
         [](color_setup* s) { s->colormap.special.track.ired = 1; }, LIM_WRITE,
         "color_setup.colormap.special.track.ired = 1\n"
         "color_setup.colormap.special.track.igreen = 0\n"
         "color_setup.colormap.special.track.iblue = 0\n",
         STATUS_OK},
    };
    for (const rule_case& c : cases) {
        SCOPED_TRACE(c.what);
        color_setup s = defaults();
        c.change(&s);
        status_code st = 0;
        std::string text = pass(&s, c.mode, &st);
        // Write passes emit the sVersion and sname lines even at defaults. Dropping them leaves
        // only the lines caused by the change: here all three components of the colour.
        if (c.mode == LIM_WRITE) {
            std::string kept;
            for (const std::string& line : lines_of(text)) {
                if (line.find(".sname") == std::string::npos && line.find(".sVersion") == std::string::npos) {
                    kept += line + "\n";
                }
            }
            text = kept;
        }
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(status_base(st), c.status);
        if (c.mode == LIM_FIX) {
            EXPECT_EQ(s.dtype[4].scales[1].inum_levels, 10);
        }
    }
    // The file that named one count writes back the 129 default lines.
    color_setup s = defaults();
    s.dtype[2].scales[0].inum_levels = 16;
    // Even with a count of 16 on an unnamed scale, the write pass gives the same 129 lines as the
    // defaults.
    EXPECT_EQ(lines_of(pass(&s, LIM_WRITE)).size(), 129u);
}

TEST_F(color_fixture, RestrictedReadingRefusesTheColourFamily) {
    // A restricted read refuses any colour-family line. The status carries the field's name, and
    // the value stays at its default 10.
    const status_code st = read(&setup, LIM_READ_RESTRICTED, "color_setup.colormap.set[0].icolors[0] = 5\n");
    EXPECT_EQ(status_base(st), ST_SETUP_NOT_RESTRICTED);
    EXPECT_EQ(attached_text(st), "color_setup.colormap.set[0].icolors[0]");
    EXPECT_EQ(setup.colormap.set[0].icolors[0], 10);
}

// Line n of a generated file sets one level seam to n + 1.
std::string seam_name(int n) {
    // Line n maps to dtype n / 128, scale n / 16 % 8 and seam n % 16. For example, n = 300 gives
    // dtype[2].scales[2].ilevel_seams[12].
    return "color_setup.dtype[" + std::to_string(n / 128) + "].scales[" + std::to_string(n / 16 % 8) +
           "].ilevel_seams[" + std::to_string(n % 16) + "]";
}
uint16_t seam_of(const color_setup& s, int n) { return s.dtype[n / 128].scales[n / 16 % 8].ilevel_seams[n % 16]; }

TEST_F(color_fixture, BatchesOfAFourHundredLineFile) {
    std::string text;
    for (int n = 0; n < 400; ++n) {
        // Seam 10 is set again after its own line, and the later value, 9999, is the one that
        // stays.
        if (n == 300) text += seam_name(10) + " = 9999\n";
        text += seam_name(n) + " = " + std::to_string(n + 1) + "\n";
    }
    EXPECT_EQ(read(&setup, LIM_READ, text), STATUS_OK);
    for (int n = 0; n < 400; ++n) EXPECT_EQ(seam_of(setup, n), n == 10 ? 9999 : n + 1) << n;

    // A bad number in the first batch: the rest of that batch is taken, no later line.
    text.clear();
    for (int n = 0; n < 400; ++n) text += seam_name(n) + (n == 20 ? " = bad\n" : " = " + std::to_string(n + 1) + "\n");
    color_setup s = defaults();
    const status_code st = read(&s, LIM_READ, text);
    EXPECT_EQ(status_base(st), ST_SETUP_BAD_VALUE);
    EXPECT_EQ(attached_text(st), "bad");
    for (int n = 0; n < 400; ++n) EXPECT_EQ(seam_of(s, n), (n == 20 || n >= 150) ? 0 : n + 1) << n;
}

}  // namespace
