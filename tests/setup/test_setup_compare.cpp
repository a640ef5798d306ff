// Comparing two setup structures through their printed lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/status_codes.h"
#include "setup/color_setup.h"
#include "setup/setup_compare.h"
#include "setup/setup_schema.h"
#include "setup/setup_structs.h"
#include "setup_test_tools.h"

using namespace setup_test;

namespace {

// The structure is allocated on the heap, zeroed and then given two default passes before the test
// compares it.
template <typename T>
std::unique_ptr<T> defaulted(const char* name) {
    auto r = std::make_unique<T>();
    std::memset(r.get(), 0, sizeof(T));
    setup_process(name, r.get(), LIM_DEFAULT, nullptr);
    setup_process(name, r.get(), LIM_DEFAULT, nullptr);
    return r;
}

// The differences one comparison prints, and its status.
std::string differences(void* a, void* b, const char* name, const char* format, status_code* st) {
    char* buffer = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    *st = lim_diffStructs(a, b, name, setup_process, format, out);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// The three %s receive the field name, a's value and b's value, as in "name: 10 -> 16".
constexpr const char* FORMAT = "%s: %s -> %s\n";

TEST(SetupCompare, DifferencesOfColourSetups) {
    auto a = defaulted<color_setup>("color_setup");
    auto b = defaulted<color_setup>("color_setup");
    status_code st = 0;
    EXPECT_EQ(differences(a.get(), b.get(), "color_setup", FORMAT, &st), "");
    EXPECT_EQ(st, STATUS_OK);

    b->dtype[3].scales[0].inum_levels = 16;
    EXPECT_EQ(differences(a.get(), b.get(), "color_setup", FORMAT, &st),
              "color_setup.dtype[3].scales[0].inum_levels: 10 -> 16\n");
    EXPECT_EQ(st, STATUS_OK);

    b->dtype[3].scales[0].inum_levels = 10;
    std::strcpy(b->colormap.set[2].sname, "say \"hi\"\\\x01");
    EXPECT_EQ(differences(a.get(), b.get(), "color_setup", FORMAT, &st),
              "color_setup.colormap.set[2].sname: \"\" -> \"say \\\"hi\\\"\\\\\\001\"\n");
}

TEST(SetupCompare, WideLinesAreComparedWhole) {
    // A 160-character text escaped four characters each is longer than 199
    // characters; the lines after it still pair up.
    auto a = defaulted<ant_manual_setup>("ant_manual_setup");
    auto b = defaulted<ant_manual_setup>("ant_manual_setup");
    std::memset(a->schannel1, '\x01', sizeof a->schannel1);
    std::memset(b->schannel1, '\x01', sizeof b->schannel1);
    // Only the last of 160 bytes differs, so the difference shows only if the whole escaped line
    // is compared.
    b->schannel1[159] = '\x02';
    b->iBaudRate1 = 19200;
    status_code st = 0;
    const auto lines = lines_of(differences(a.get(), b.get(), "ant_manual_setup", FORMAT, &st));
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(lines[0].rfind("ant_manual_setup.schannel1: ", 0), 0u);
    EXPECT_EQ(lines[1], "ant_manual_setup.iBaudRate1: 9600 -> 19200");
}

TEST(SetupCompare, DifferentUnionMembersFallOutOfStep) {
    auto a = defaulted<device_setup>("device_setup");
    auto b = defaulted<device_setup>("device_setup");
    // Type 9 selects a different union member than the default. The default pass runs with it, and
    // the type is set to 9 again afterwards, so b holds type 9 whatever that pass wrote.
    b->def[0].idev_type = 9;  // a link: 4 lines where the window has 7
    setup_process("device_setup", b.get(), LIM_DEFAULT, nullptr);
    b->def[0].idev_type = 9;
    status_code st = 0;
    const auto lines = lines_of(differences(a.get(), b.get(), "device_setup", FORMAT, &st));
    EXPECT_EQ(st, STATUS_OK);
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[0], "device_setup.def[0].idev_type: 3 -> 9");
    // From the member on, the window's lines meet the link's and then entry 1's.
    EXPECT_EQ(lines[1].rfind("device_setup.def[0].dsi.window.iwidth: 640 -> ", 0), 0u);
    EXPECT_NE(std::string::npos, lines.back().find("device_setup.def[23]"));
}

TEST(SetupCompare, OnlyAFormatOfThreeTextsIsTaken) {
    auto a = defaulted<color_setup>("color_setup");
    auto b = defaulted<color_setup>("color_setup");
    b->dtype[0].scales[0].iset_number = 2;
    struct format_case {
        const char* format;
        bool taken;
    };
    // A format is taken only with exactly three plain %s conversions. Flags, widths, precisions
    // and a literal %% are allowed, but %d, %*s, positional arguments, %n, or a wrong count of %s
    // fail with ST_GENERAL_FAILURE and print nothing.
    const format_case table[] = {
        {"%s %d %s\n", false},     {"%s %s %s %s\n", false}, {"%*s %s %s\n", false},
        {"%1$s %s %s\n", false},   {"%s %s\n", false},       {"%s %s %n\n", false},
        {"%-50s %s %.20s\n", true}, {"100%% %s %s %s\n", true},
    };
    for (const format_case& c : table) {
        status_code st = 0;
        const std::string printed = differences(a.get(), b.get(), "color_setup", c.format, &st);
        if (c.taken) {
            EXPECT_EQ(st, STATUS_OK) << c.format;
            EXPECT_NE(printed, "") << c.format;
        } else {
            EXPECT_EQ(status_base(st), ST_GENERAL_FAILURE) << c.format;
            EXPECT_EQ(printed, "") << c.format;
        }
    }
}

}  // namespace
