// The message catalogues of the build tree, read the way the programs read
// them (NIMB_NLS=<build>/nls/): every status code the code base raises has a
// text, and that text formats with the argument words the code is reported
// with; a program started without NIMB_CONFIG prints the catalogue's text,
// and the fallback text when NIMB_NLS is unset.
#include "base/status.h"
#include "base/status_codes.h"
#include "support/program_runner.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// One raised code and the argument words it is reported with (none for the
// codes that are returned, or that carry only an attached context text).
struct raised_code {
    status_code code;
    std::vector<status_arg> words;
    std::size_t shown = words.size();  // leading words the text shows
};

// Every code besides the errno map, with the words of its report.
const std::vector<raised_code>& raised_codes() {
    static const std::vector<raised_code> codes = {
        // Facility 107: base library.
        {0x6B0001, {3}},                         // lock number
        {0x6B0002, {3}},                         // event flag number
        {0x6B0004, {}},
        {0x6B0005, {}},
        {0x6B0006, {}},
        {0x6B0008, {}},
        {0x6B0009, {9}},                         // set number
        // Also reported with the set number alone, so the text shows only that.
        {0x6B0009, {9, "radar_locks"}, 1},       // set number and key name
        {0x6B000A, {"radar_locks"}},             // key name
        {0x6B000B, {"radar_locks"}},             // key name
        {0x6B000C, {5}},                         // set number
        {0x6B000D, {}},
        {0x6B000F, {}},
        {0x6B0014, {}},
        {0x6B0015, {}},
        {0x6B0016, {}},
        {0x6B0017, {}},
        {0x6B0018, {2}},                         // lock number
        {0x6B0019, {"H5Fcreate"}},               // the HDF5 step
        {0x6B001B, {4}},                         // the accept check's reason
        {0x6B0020, {10}},                        // minutes busy
        {0x6B0023, {"NIMB_CONFIG"}},             // the variable
        {0x6B0024, {"/keys/radar_locks"}},       // the key file
        {0x6B0025, {}},
        {0x6B0028, {3, 5}},                      // lock asked for, highest held
        {0x6B0029, {2}},                         // lock number
        {0x6B002B, {}},
        {0x6B002C, {}},
        {0x6B002E, {1001}},                      // listener step
        {0x6B0030, {}},
        {0x6B0031, {}},
        {0x6B0032, {"Software Termination"}},    // the signal's name
        {0x6B0033, {}},
        {0x6B0034, {}},
        {0x6B0035, {2}},                         // processes waiting
        {0x6B0037, {}},
        {0x6B0038, {}},
        {0x6B0039, {}},
        {0x6B0040, {}},
        {0x6B00A9, {}},
        // Facility 103: setup files (each with a context text only).
        {0x670001, {}},
        {0x670002, {}},
        {0x670003, {}},
        {0x670004, {}},
        {0x670005, {}},
        {0x670006, {}},
        {0x670007, {}},
        // Facility 115: map projections.
        {0x73001B, {}},
        {0x73001C, {}},
        {0x73001D, {}},
        {0x73001F, {}},
        {0x730020, {}},
        {0x730021, {}},
        {0x730022, {}},
        // Facility 204: colour scales, pixel mapping, raw-product writing.
        {0xCC0001, {}},
        {0xCC0003, {}},
        {0xCC0004, {12}},                        // pixel width
        {0xCC0008, {}},
        {0xCC000D, {}},
        {0xCC000E, {}},
        {0xCC0011, {}},
        {0xCC0012, {}},
        {0xCC0013, {}},
    };
    return codes;
}

void use_built_catalogues() { setenv("NIMB_NLS", NIMB_CATALOGUE_DIR, 1); }

std::string text_of(status_code code, const std::vector<status_arg>& words) {
    char buffer[MESSAGE_TEXT_SIZE];
    return message_text(code, static_cast<int32_t>(words.size()), words.empty() ? nullptr : words.data(), buffer);
}

std::string word_text(const status_arg& word) {
    return word.kind == status_arg::text ? std::string(word.str) : std::to_string(word.number);
}

std::string hex(status_code code) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << code;
    return out.str();
}

// The catalogue's text, formatted: never the fallback (which is also what a
// refused format gives), no conversion left over, every word shown.
TEST(Catalogues, EveryRaisedCodeHasItsTextWithItsWords) {
    use_built_catalogues();
    for (const raised_code& c : raised_codes()) {
        const std::string text = text_of(c.code, c.words);
        SCOPED_TRACE(hex(c.code) + " with " + std::to_string(c.words.size()) + " words: " + text);
        EXPECT_NE(text.rfind("Message #", 0), 0u);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find('%'), std::string::npos);
        for (std::size_t i = 0; i < c.shown; ++i) EXPECT_NE(text.find(word_text(c.words[i])), std::string::npos);
    }
}

// Every code the errno map gives reads as the C library's text of its
// error number, so a text in the wrong message number shows.
TEST(Catalogues, ErrnoMapResultsReadAsTheirErrors) {
    use_built_catalogues();
    int mapped = 0;
    for (int e = 1; e < 150; ++e) {
        CaptureStderr();  // an unmapped number is reported at once
        const status_code code = status_from_errno(e);
        GetCapturedStderr();
        if (code == ST_ERRNO_UNMAPPED) continue;
        ++mapped;
        EXPECT_EQ(text_of(code, {}), std::strerror(e)) << "errno " << e << ", " << hex(code);
    }
    EXPECT_EQ(mapped, 65);
    EXPECT_EQ(text_of(status_from_errno(ENOMEM), {}), "Cannot allocate memory");
}

// The catalogues a program opens at start-up still give their texts once no
// descriptor can be opened any more (a run at its descriptor limit), where
// opening them at the first text would fail and leave only the numbers.
TEST(Catalogues, OpenedAtStartUpServeWhenDescriptorsRunOut) {
    use_built_catalogues();
    open_message_catalogues();
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit none = before;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    const std::string base = text_of(status_from_errno(EMFILE), {});
    const std::string product = text_of(0xCC0011, {});
    setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_EQ(base, std::strerror(EMFILE));
    EXPECT_EQ(product.find("Message #"), std::string::npos) << product;
}

// A context text still follows the catalogue's text.
TEST(Catalogues, ContextTextFollowsTheCatalogueText) {
    use_built_catalogues();
    const status_code code = status_from_errno_text(ENOENT, 1, "/data/in/x.raw");
    EXPECT_EQ(text_of(code, {}), "No such file or directory </data/in/x.raw>");
}

// The codes declared in a header text: each "status_code ST_<name> = " with
// a hexadecimal value or make_status(FACILITY_<name>, <number>).
std::vector<std::pair<std::string, status_code>> declared_codes(const std::string& text) {
    const std::map<std::string, int> facilities = {
        {"FACILITY_SETUP", FACILITY_SETUP}, {"FACILITY_BASE", FACILITY_BASE},
        {"FACILITY_PROJECTION", FACILITY_PROJECTION}, {"FACILITY_PRODUCT", FACILITY_PRODUCT}};
    std::vector<std::pair<std::string, status_code>> found;
    const std::string lead = "status_code ST_";
    for (std::size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
        std::istringstream in(text.substr(at + lead.size() - 3, 160));
        std::string name, equals, value;
        in >> name >> equals >> value;
        if (equals != "=") continue;
        if (value.rfind("0x", 0) == 0) {
            found.emplace_back(name, static_cast<status_code>(std::stol(value, nullptr, 16)));
        } else if (value.rfind("make_status(", 0) == 0) {
            const std::string facility = value.substr(12, value.find(',') - 12);
            std::string number;
            in >> number;
            EXPECT_TRUE(facilities.count(facility)) << name << ": " << facility;
            if (facilities.count(facility))
                found.emplace_back(name, make_status(facilities.at(facility), std::stoi(number)));
        } else {
            ADD_FAILURE() << name << " = " << value << ": a form this scan does not read";
        }
    }
    return found;
}

// Every status code declared in the sources is in the table above, so a new
// code cannot go without a text unnoticed.
TEST(Catalogues, TableHoldsEveryDeclaredCode) {
    std::set<status_code> listed;
    for (const raised_code& c : raised_codes()) listed.insert(c.code);
    int declared = 0;
    for (const char* top : {"lib", "programs"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(NIMB_SOURCE_DIR) / top)) {
            if (entry.path().extension() != ".h") continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            for (const auto& [name, code] : declared_codes(text.str())) {
                // Names for results of the errno map, checked above.
                if (status_facility(code) == FACILITY_BASE && status_number(code) >= 100 && code != ST_ERRNO_UNMAPPED)
                    continue;
                ++declared;
                EXPECT_TRUE(listed.count(code)) << name << " " << hex(code) << " in " << entry.path();
            }
        }
    }
    EXPECT_GT(declared, 50);
}

// A program started without NIMB_CONFIG: the catalogue's text with the
// variable's name, or the fallback text when NIMB_NLS is unset.
TEST(Catalogues, ProgramPrintsTheCatalogueTextOrTheFallback) {
    progrun::workspace w = progrun::make_workspace("catalogues");
    const struct {
        std::optional<std::string> nls;
        const char* expected;
    } cases[] = {
        {NIMB_CATALOGUE_DIR, "Environment variable NIMB_CONFIG is not set\n"},
        {std::nullopt, "Message #35, Facility #107, NIMB_CONFIG.\n"},
    };
    for (const auto& c : cases) {
        const auto env = progrun::environment(w, {{"NIMB_CONFIG", std::nullopt}, {"NIMB_NLS", c.nls}});
        const progrun::run_result r = progrun::run({GRIBEXPORT_PROG, {}, env, "", -1});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.expected);
    }
    progrun::remove_workspace(w);
}

}  // namespace
