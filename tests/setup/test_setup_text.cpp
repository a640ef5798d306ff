// The setup text format through the per-field actions, the walker and the
// batch reader, on in-memory streams.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "base/status_codes.h"
#include "setup/setup_engine.h"
#include "setup/setup_schema.h"
#include "setup_test_tools.h"

using namespace setup_test;

namespace {

// Whether text holds line as one whole line.
bool has_line(const std::string& text, const std::string& line) {
    // Compares whole lines only, so a search for "probe.i16 = 5" does not match a printed
    // "probe.i16 = 50".
    for (const std::string& l : lines_of(text)) {
        if (l == line) return true;
    }
    return false;
}

// One table row: the text fed to the reader, the read mode, the base status expected, and the
// field's line as printed afterwards. A rejected value leaves the field as it was, so those rows
// expect the starting value.
struct field_case {
    const char* input;
    int mode;
    status_code expected;
    const char* printed;  // the field's line in a print after reading
};

// The probe starts from its defaults with i16 = 7.
const field_case FIELD_CASES[] = {
    {"probe.i16=5\n", LIM_READ, STATUS_OK, "probe.i16 = 5"},
    {"probe.i16 5\n", LIM_READ, STATUS_OK, "probe.i16 = 5"},
    {"probe.i16\t5\n", LIM_READ, STATUS_OK, "probe.i16 = 5"},
    {"probe.i16 == 5\n", LIM_READ, STATUS_OK, "probe.i16 = 5"},
    {"probe.i16 =\n", LIM_READ, ST_SETUP_BAD_VALUE, "probe.i16 = 7"},
    {"probe.i16", LIM_READ, ST_SETUP_BAD_VALUE, "probe.i16 = 7"},  // no separator: the value is empty
    {"probe.i16 = 2.9\n", LIM_READ, STATUS_OK, "probe.i16 = 2"},
    {"probe.i16 = -2.9\n", LIM_READ, STATUS_OK, "probe.i16 = -2"},
    {"probe.i16 = +4e1 trailing words\n", LIM_READ, STATUS_OK, "probe.i16 = 40"},
    {"probe.i16 = 1\nprobe.i16 = 2\n", LIM_READ, STATUS_OK, "probe.i16 = 2"},
    {"probe.u8 = 1e40\n", LIM_READ, STATUS_OK, "probe.u8 = 255"},
    {"probe.i16 = -1e40\n", LIM_READ, STATUS_OK, "probe.i16 = -32768"},
    {"probe.u8 = 0x1A\n", LIM_READ, STATUS_OK, "probe.u8 = 0"},
    {"probe.f32 = nan\n", LIM_READ, ST_SETUP_BAD_VALUE, "probe.f32 = 0.6200000048"},
    {"probe.f32 = inf\n", LIM_READ, ST_SETUP_BAD_VALUE, "probe.f32 = 0.6200000048"},
    {"probe.f32 = 1e400\n", LIM_READ, ST_SETUP_BAD_VALUE, "probe.f32 = 0.6200000048"},
    {"probe.f32 = 0,25\n", LIM_READ, STATUS_OK, "probe.f32 = 0"},
    {"probe.f32 = 0.25\n", LIM_READ, STATUS_OK, "probe.f32 = 0.25"},
    {"probe.count = 100\n", LIM_READ, STATUS_OK, "probe.count = 100"},
    {"probe.count = 100\n", LIM_READ_STRICT, ST_SETUP_OUT_OF_RANGE, "probe.count = 10"},
    {"probe.allowed = 3\n", LIM_READ_RESTRICTED, STATUS_OK, "probe.allowed = 3"},
    {"probe.u8 = 3\n", LIM_READ_RESTRICTED, ST_SETUP_NOT_RESTRICTED, "probe.u8 = 0"},
    {"probe.wide = \"ab\\\\\"\n", LIM_READ, STATUS_OK, "probe.wide = \"ab\\\\\""},
    {"probe.wide = \"a\\\"b\\101\\0101\" ignored\n", LIM_READ, STATUS_OK, "probe.wide = \"a\\\"bA\\0101\""},
    {"probe.wide = \"\\777\"\n", LIM_READ, STATUS_OK, "probe.wide = \"\\377\""},
    {"probe.wide = unquoted text\n", LIM_READ, STATUS_OK, "probe.wide = \"unquoted text\\012\""},
    {"probe.wide = \"ab\\", LIM_READ, ST_SETUP_BAD_VALUE, "probe.wide = \"ab\""},
    {"probe.wide = \"ab\\1", LIM_READ, ST_SETUP_BAD_VALUE, "probe.wide = \"ab\""},
    {"probe.wide = \"ab\\12", LIM_READ, ST_SETUP_BAD_VALUE, "probe.wide = \"ab\""},
    {"probe.wide = \"ab\\12\n", LIM_READ, ST_SETUP_BAD_VALUE, "probe.wide = \"ab\""},
    {"probe.wide = \"ab\\x41\"\n", LIM_READ, ST_SETUP_BAD_VALUE, "probe.wide = \"ab\""},
    {"probe.sVersion = \"ABCDEFGH\"\n", LIM_READ, STATUS_OK, "probe.sVersion = \"ABCDEFGH\""},
    {"probe.sVersion = \"ABCDEFGHIJ\"\n", LIM_READ, STATUS_OK, "probe.sVersion = \"ABCDEFGH\""},
    {"# probe.i16 = 5\n probe.i16 = 6\n\nprobe.i16 = 3\n", LIM_READ, STATUS_OK, "probe.i16 = 3"},
};

// Runs the table under each locale given as the parameter, so reading and printing numbers must
// not follow the locale's decimal separator: "0,25" reads as 0 even under a German locale. A
// locale the host lacks skips the test instead of failing it.
class SetupTextLocale : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (std::setlocale(LC_ALL, GetParam()) == nullptr) GTEST_SKIP() << "locale " << GetParam() << " missing";
    }
    // Restores the "C" locale so the tests that follow are not run under the last parameter.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_P(SetupTextLocale, EachLineFormReadsAsSpecified) {
    // The rows pin the number rules down. "2.9" and "-2.9" keep only the whole part (2, -2),
    // "1e40" clamps to 255 in u8, "-1e40" clamps to -32768 in i16, and "0x1A" reads as 0. A float
    // that is nan, inf or too large for f32 is refused. An octal escape above 255 such as "\777"
    // prints as "\377".
    for (const field_case& c : FIELD_CASES) {
        SCOPED_TRACE(c.input);
        probe p = default_probe();
        // Set after the defaults so a rejected read shows up as 7 in the printed line.
        p.i16 = 7;
        const status_code st = read_text("probe", &p, c.mode, c.input);
        // Only the base code is compared, so text attached to the status does not matter here.
        EXPECT_EQ(status_base(st), c.expected);
        const std::string printed = pass_text("probe", &p, LIM_PRINT);
        EXPECT_TRUE(has_line(printed, c.printed)) << printed;
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, SetupTextLocale, ::testing::Values("C", "C.UTF-8", "de_DE.UTF-8"));

// A bad value carries the offending value text ("x12"). A range or restriction problem carries the
// full field name instead.
TEST(SetupText, ProblemsCarryTheirTexts) {
    probe p = default_probe();
    status_code st = read_text("probe", &p, LIM_READ, "probe.i16 = x12\n");
    EXPECT_EQ(attached_text(st), "x12");
    st = read_text("probe", &p, LIM_READ_STRICT, "probe.count = 40\n");
    EXPECT_EQ(attached_text(st), "probe.count");
    st = read_text("probe", &p, LIM_READ_RESTRICTED, "probe.u8 = 1\n");
    EXPECT_EQ(attached_text(st), "probe.u8");
}

// Numbers print with ten significant digits and without trailing zeros. 0.35f is stored as
// 0.34999999403..., whose ten digits 0.3499999940 drop the last zero to give "0.349999994". The
// extremes of u32 and i16 print in full.
TEST(SetupText, NumbersAreWrittenWithTenDigits) {
    probe p = default_probe();
    p.f32 = 0.35f;
    p.port = 4294967295u;
    p.i16 = -32768;
    const std::string printed = pass_text("probe", &p, LIM_PRINT);
    EXPECT_TRUE(has_line(printed, "probe.f32 = 0.349999994")) << printed;
    EXPECT_TRUE(has_line(printed, "probe.port = 4294967295")) << printed;
    EXPECT_TRUE(has_line(printed, "probe.i16 = -32768")) << printed;
}

// The 8 bytes fill sVersion with no terminator. Writing must stop at the field width, and reading
// must restore exactly those bytes. The whole-struct compare shows that no neighbouring field was
// touched.
TEST(SetupText, FullWidthTextRoundTripsWithoutTerminator) {
    probe p = default_probe();
    std::memcpy(p.sVersion, "12345678", 8);
    const std::string written = pass_text("probe", &p, LIM_WRITE);
    probe q = default_probe();
    ASSERT_EQ(read_text("probe", &q, LIM_READ, written), STATUS_OK);
    EXPECT_EQ(std::memcmp(q.sVersion, "12345678", 8), 0);
    EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0);
}

// The two runs cover bytes 1 to 160 and 161 to 255. Zero is left out because it ends the text.
// Each written line must be longer than 198 characters, which shows the escaped value was written
// in full rather than cut.
TEST(SetupText, EveryByteRoundTripsInAWideField) {
    for (int first : {1, 161}) {
        probe p = default_probe();
        std::memset(p.wide, 0, sizeof p.wide);
        for (int k = 0; k < 160 && first + k <= 255; ++k) p.wide[k] = static_cast<char>(first + k);
        const std::string written = pass_text("probe", &p, LIM_WRITE);
        for (const std::string& line : lines_of(written)) {
            if (line.rfind("probe.wide ", 0) == 0) {
                EXPECT_GT(line.size(), 198u);
            }
        }
        probe q = default_probe();
        ASSERT_EQ(read_text("probe", &q, LIM_READ, written), STATUS_OK);
        EXPECT_EQ(std::memcmp(p.wide, q.wide, sizeof p.wide), 0) << "from byte " << first;
    }
}

// A value that ends in a broken escape is read up to the line's terminator
// and no further, whatever stale bytes lie behind it in the slot.
TEST(SetupText, BrokenEscapeNeverReadsPastTheLine) {
    // The slot is filled with '7' first, so any read past the terminator would find digits that
    // complete the octal escape. Each tail must instead fail and leave only "ab".
    for (const char* tail : {"\\", "\\1", "\\12"}) {
        setup_line line;
        std::memset(line.text, '7', sizeof line.text);
        // Builds a slot as the reader leaves it: the name, a zero byte where the separator was,
        // then the value.
        const std::string text = std::string("probe.wide") + '\0' + "\"ab" + tail;
        std::memcpy(line.text, text.c_str(), text.size() + 1);
        line.used = 0;
        char field[16];
        status_code st = STATUS_OK;
        lim_readString(field, sizeof field, &line, &st, LIM_READ, 0);
        EXPECT_EQ(status_base(st), ST_SETUP_BAD_VALUE) << tail;
        EXPECT_STREQ(field, "ab") << tail;
        // The action marks the line as consumed even though its value was refused.
        EXPECT_EQ(line.used, 1);
    }
}

TEST(SetupText, LinesAreTakenWholeUpToTheSlotSize) {
    const std::string name = "probe.wide";
    // Builds lines of exactly 200 and 1100 characters, counting the newline. The name and " = "
    // take 13, so line200 holds 186 x's.
    const std::string line200 = name + " = " + std::string(200 - name.size() - 4, 'x') + "\n";
    const std::string line1100 = name + " = " + std::string(1100 - name.size() - 4, 'y') + "\n";
    ASSERT_EQ(line200.size(), 200u);
    ASSERT_EQ(line1100.size(), 1100u);
    std::string input = line200 + line1100;
    FILE* in = fmemopen(input.data(), input.size(), "r");
    auto* lines = static_cast<setup_lines*>(std::malloc(sizeof(setup_lines)));
    ASSERT_EQ(setup_limits(lines, in, LIM_READ), STATUS_OK);
    std::fclose(in);
    ASSERT_EQ(lines->count, 3);
    EXPECT_STREQ(lines->line[0].text, "probe.wide");
    // 186 x's plus the kept newline give a value of 187 characters, because an unquoted value
    // keeps its line end.
    EXPECT_EQ(std::strlen(lim_lineValue(&lines->line[0])), 200 - name.size() - 3);
    // The 1100-character line: one slot of SETUP_LINE_CHARS, then the rest.
    EXPECT_STREQ(lines->line[1].text, "probe.wide");
    // The name, its zero byte and the value together fill exactly SETUP_LINE_CHARS. The rest of
    // the input line becomes the next slot.
    EXPECT_EQ(name.size() + 1 + std::strlen(lines->line[1].text + name.size() + 1),
              static_cast<std::size_t>(SETUP_LINE_CHARS));
    EXPECT_EQ(std::strlen(lines->line[2].text), 1100u - SETUP_LINE_CHARS - 1);
    std::free(lines);

    // The same from a memory buffer (mode 11): the rest of a longer line is dropped.
    probe p = default_probe();
    // The last line has no newline and must still be read.
    const std::string buffered = line1100 + "probe.i16 = 9";
    setup_text_buffer source{buffered.c_str(), static_cast<int32_t>(buffered.size())};
    EXPECT_EQ(lim_readBuffer(&source, "probe", &p, probe_process), STATUS_OK);
    EXPECT_EQ(p.i16, 9);
    // Only 159 bytes of the value fit in wide, and they are all 'y'.
    EXPECT_EQ(std::string(p.wide, 159), std::string(159, 'y'));
    // The whole buffer was consumed.
    EXPECT_EQ(source.left, 0);
}

TEST(SetupText, FullNamesAreNeverCut) {
    // "<prefix>.sVersion" is the longest full name of the probe.
    for (const std::size_t length : {159u, 160u}) {
        // The prefix is sized so the longest full name is 159 or 160 characters long. ".sVersion"
        // adds 9 characters.
        const std::string prefix(length - std::strlen(".sVersion"), 'n');
        probe p = default_probe();
        status_code st = STATUS_OK;
        const std::string written = pass_text(prefix.c_str(), &p, LIM_WRITE, &st);
        for (const std::string& line : lines_of(written)) {
            const std::string line_name = line.substr(0, line.find(' '));
            // Every written name is either the whole sVersion name or one of the shorter names, so
            // a name is never written cut short.
            EXPECT_TRUE(line_name == prefix + ".sVersion" || line_name.size() < prefix.size() + 9) << line_name;
        }
        if (length == 159) {
            EXPECT_EQ(st, STATUS_OK);
            // With 159 characters all 9 fields are written. With 160 the sVersion line is skipped,
            // leaving 8.
            EXPECT_EQ(lines_of(written).size(), 9u);
            probe q = default_probe();
            // Spoils sVersion so that the compare proves the read really wrote it back.
            q.sVersion[0] = 'X';
            EXPECT_EQ(read_text(prefix.c_str(), &q, LIM_READ, written), STATUS_OK);
            EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0);
        } else {
            EXPECT_EQ(status_base(st), ST_ENAMETOOLONG);
            // The attached name is cut to fit the status text, STATUS_TEXT_SIZE - 1 characters.
            EXPECT_EQ(attached_text(st), prefix.substr(0, STATUS_TEXT_SIZE - 1));
            EXPECT_EQ(lines_of(written).size(), 8u);
            // Reading skips the field too, and says so.
            probe q = default_probe();
            EXPECT_EQ(status_base(read_text(prefix.c_str(), &q, LIM_READ, written)), ST_ENAMETOOLONG);
        }
    }
}

TEST(SetupText, FixAndCheckFollowTheLimits) {
    struct fix_case {
        double value, minimum, maximum, fallback, fixed;
    };
    const fix_case cases[] = {
        {70000, 5001, 65535, 30745, 30745}, {0, 5001, 65535, 30745, 30745}, {5001, 5001, 65535, 30745, 5001},
        {7, 0, 1, 0.62, 1},                 {-1, 0, 1, 0, 1},               {0.5, 0, 1, 0.62, 0.5},
    };
    for (const fix_case& c : cases) {
        char* text = nullptr;
        std::size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        // A value inside its limits comes back unchanged, such as 5001 in 5001 to 65535. A value
        // outside is replaced, such as 70000 becoming 30745.
        EXPECT_EQ(lim_fixRange(c.value, c.minimum, c.maximum, c.fallback, "x.f", out), c.fixed) << c.value;
        std::fclose(out);
        // A message is written exactly when the value changed, and nothing is written otherwise.
        EXPECT_EQ(size == 0, c.value == c.fixed) << text;
        std::free(text);
    }
    probe p = default_probe();
    p.count = 100;
    p.f32 = 7;
    status_code st = STATUS_OK;
    // Check mode lists each out-of-range field with its limits and leaves the values alone. The
    // attached name is probe.count, although probe.f32 is listed too.
    EXPECT_EQ(pass_text("probe", &p, LIM_CHECK, &st),
              "probe.f32 = 7  (range 0 to 1)\nprobe.count = 100  (range 1 to 32)\n");
    EXPECT_EQ(status_base(st), ST_SETUP_OUT_OF_RANGE);
    EXPECT_EQ(attached_text(st), "probe.count");
    // Fix mode changes the same fields, reports each change and returns OK. count becomes 10 and
    // f32 becomes 1.
    EXPECT_EQ(pass_text("probe", &p, LIM_FIX, &st),
              "probe.f32 changed from 7 to 1\nprobe.count changed from 100 to 10\n");
    EXPECT_EQ(st, STATUS_OK);
    EXPECT_EQ(p.count, 10);
    EXPECT_EQ(p.f32, 1.0f);
}

// Check shows a text field only up to its first unprintable byte, the newline or \x01 here. A
// hidden field shows only how many characters come before that byte.
TEST(SetupText, CheckReportsTheFirstUnprintableByte) {
    probe p = default_probe();
    std::strcpy(p.wide, "abc\ndef");
    std::strcpy(p.secret, "pw\x01zz");
    status_code st = STATUS_OK;
    const std::string report = pass_text("probe", &p, LIM_CHECK, &st);
    EXPECT_EQ(report, "probe.wide = 'abc'...\nprobe.secret = <2 hidden characters>...\n");
    EXPECT_EQ(st, STATUS_OK);
    EXPECT_EQ(pass_text("probe", &p, LIM_FIX, &st), report);
    // Fix cuts the text at that byte and zeroes what followed, not just the byte itself.
    EXPECT_EQ(std::memcmp(p.wide, "abc\0\0\0\0", 8), 0);
    EXPECT_STREQ(p.secret, "pw");
}

TEST(SetupText, StrictAndTolerantReading) {
    probe p = default_probe();
    const std::string comments = "# only a comment\n\n   indented\n\tprobe.i16 = 4\n";
    EXPECT_EQ(read_text("probe", &p, LIM_READ, comments), STATUS_OK);
    // Strict reading does not accept any of these lines, so the same text yields no lines.
    EXPECT_EQ(read_text("probe", &p, LIM_READ_STRICT, comments), ST_SETUP_NO_LINES);
    EXPECT_EQ(read_text("probe", &p, LIM_READ_RESTRICTED, ""), ST_SETUP_NO_LINES);
    EXPECT_EQ(p.i16, 0);

    // These are static because the callback is a lambda without captures passed as a plain
    // function.
    static int reports = 0;
    static status_code reported = 0;
    set_message_callback([](status_code code, int32_t, const status_arg*) -> int32_t {
        ++reports;
        reported = code;
        return 1;
    });
    const status_code st =
        read_text("probe", &p, LIM_READ_STRICT, "probe.i16 = 4\nprobe.unknown = 1\nprobe.other = 2\n");
    // The callback is removed before the checks, so a failing check cannot leave it installed for
    // later tests.
    set_message_callback(nullptr);
    EXPECT_EQ(status_base(st), ST_SETUP_UNUSED_LINE);
    EXPECT_EQ(attached_text(st), "probe.unknown");
    // The read reports one message although two lines are unknown: strict reading stops at
    // probe.unknown. The line read before it still took effect, so i16 is 4.
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(reported, st);
    EXPECT_EQ(p.i16, 4);
    // The same line read tolerantly is ignored.
    EXPECT_EQ(read_text("probe", &p, LIM_READ, "probe.unknown = 1\n"), STATUS_OK);
}

TEST(SetupText, UnsupportedModesChangeNothing) {
    // Each mode is refused with its number attached as decimal text. The probe must be unchanged
    // byte for byte.
    for (const int mode : {5, 12, -1}) {
        probe p = default_probe();
        const probe before = p;
        const status_code st = read_text("probe", &p, mode, "probe.i16 = 4\n");
        EXPECT_EQ(status_base(st), ST_SETUP_BAD_MODE);
        EXPECT_EQ(attached_text(st), std::to_string(mode));
        EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
    }
}

TEST(SetupText, MinimumMaximumAndDefaults) {
    probe p = default_probe();
    EXPECT_STREQ(p.sVersion, "8.08");
    EXPECT_EQ(p.port, 30745u);
    EXPECT_EQ(p.f32, 0.62f);
    // Min and max modes set each numeric field to one of its limits. sVersion keeps its text under
    // max.
    EXPECT_EQ(probe_process("probe", &p, LIM_MIN, nullptr), STATUS_OK);
    EXPECT_EQ(p.i16, -100);
    EXPECT_EQ(p.port, 5001u);
    EXPECT_EQ(probe_process("probe", &p, LIM_MAX, nullptr), STATUS_OK);
    EXPECT_EQ(p.i16, 100);
    EXPECT_EQ(p.count, 32);
    EXPECT_STREQ(p.sVersion, "8.08");
    // A structure name with no table behind it is refused.
    EXPECT_EQ(status_base(setup_process("no_such_structure", &p, LIM_DEFAULT, nullptr)), ST_SETUP_NO_STRUCTURE);
}

TEST(SetupHidden, EveryLengthRoundTripsWithTheMarker) {
    bool zero = false, quote = false, backslash = false, high = false;
    // Builds secrets of 1 to 16 characters from codes 1 to 127. It repeats the scrambling next to
    // the writer: each step adds the plain character to a running sum. This confirms the samples
    // produce scrambled zero, quote, backslash and high bytes, which the writer must escape.
    for (int length = 1; length <= 16; ++length) {
        for (int offset = 0; offset < 128; ++offset) {
            probe p = default_probe();
            uint8_t sum = SETUP_SCRAMBLE_DEFAULT_SEED;
            for (int k = 0; k < length; ++k) {
                const int c = 1 + (offset * 7 + k * 13) % 127;
                p.secret[k] = static_cast<char>(c);
                const int scrambled = (setup_scramble_step(sum) + c) & 0xFF;
                sum = static_cast<uint8_t>(sum + c);
                zero |= scrambled == 0;
                quote |= scrambled == '"';
                backslash |= scrambled == '\\';
                high |= scrambled >= 0x80;
            }
            const std::string written = pass_text("probe", &p, LIM_WRITE);
            // A hidden field is written with the \177 marker first, and reading must undo the
            // scrambling exactly.
            ASSERT_NE(written.find("probe.secret = \"\\177"), std::string::npos) << written;
            probe q = default_probe();
            ASSERT_EQ(read_text("probe", &q, LIM_READ, written), STATUS_OK) << written;
            ASSERT_EQ(std::memcmp(p.secret, q.secret, sizeof p.secret), 0) << written;
        }
    }
    EXPECT_TRUE(zero && quote && backslash && high);

    probe p = default_probe();
    // A hidden field without the marker is read as plain text.
    EXPECT_EQ(read_text("probe", &p, LIM_READ, "probe.secret = \"plain\"\n"), STATUS_OK);
    EXPECT_STREQ(p.secret, "plain");
    // The marker is only a marker in a hidden field.
    EXPECT_EQ(read_text("probe", &p, LIM_READ, "probe.wide = \"\\177x\"\n"), STATUS_OK);
    EXPECT_STREQ(p.wide, "\177x");
}

TEST(SetupHidden, TheSeedComesFromTheSetting) {
    probe p = default_probe();
    std::strcpy(p.secret, "Geheim-42");
    // The test needs the setting to be absent when it starts.
    ASSERT_EQ(std::getenv(SETUP_SEED_VARIABLE), nullptr);
    const std::string built_in = pass_text("probe", &p, LIM_WRITE);
    setenv(SETUP_SEED_VARIABLE, "167", 1);
    // The test expects the value 167 to give the same text as no setting at all.
    EXPECT_EQ(pass_text("probe", &p, LIM_WRITE), built_in);

    setenv(SETUP_SEED_VARIABLE, "5", 1);
    const std::string seed5 = pass_text("probe", &p, LIM_WRITE);
    EXPECT_NE(seed5, built_in);
    probe q = default_probe();
    EXPECT_EQ(read_text("probe", &q, LIM_READ, seed5), STATUS_OK);
    EXPECT_STREQ(q.secret, "Geheim-42");
    unsetenv(SETUP_SEED_VARIABLE);
    // Reading with a different seed does not fail, but it yields a different secret.
    EXPECT_EQ(read_text("probe", &q, LIM_READ, seed5), STATUS_OK);
    EXPECT_NE(std::string(q.secret, strnlen(q.secret, 16)), "Geheim-42");

    // A seed that is out of byte range, not a number, empty, negative or followed by other
    // characters is refused. The variable name is attached, the secret line is left out when
    // writing, and reading leaves the secret empty.
    for (const char* bad : {"256", "x", "", "-1", "1x"}) {
        setenv(SETUP_SEED_VARIABLE, bad, 1);
        status_code st = STATUS_OK;
        const std::string written = pass_text("probe", &p, LIM_WRITE, &st);
        EXPECT_EQ(status_base(st), ST_GENERAL_FAILURE) << bad;
        EXPECT_EQ(attached_text(st), SETUP_SEED_VARIABLE);
        EXPECT_EQ(written.find("probe.secret"), std::string::npos);
        q = default_probe();
        st = read_text("probe", &q, LIM_READ, built_in);
        EXPECT_EQ(status_base(st), ST_GENERAL_FAILURE) << bad;
        EXPECT_STREQ(q.secret, "");
    }
    unsetenv(SETUP_SEED_VARIABLE);
}

TEST(SetupHidden, NoMessageCarriesAHiddenValue) {
    probe p = default_probe();
    // The escape "\9" is not valid. Unlike the i16 case, where the bad value "x12" is attached, a
    // hidden field attaches only its name.
    const status_code st = read_text("probe", &p, LIM_READ, "probe.secret = \"\\177topsecret\\9\"\n");
    EXPECT_EQ(status_base(st), ST_SETUP_BAD_VALUE);
    EXPECT_EQ(attached_text(st), "probe.secret");
}

}  // namespace
