// Site names, codes and list positions of a site setup.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "product/site_lookup.h"

namespace {

// A setup whose fields are filled byte by byte (no terminator when full).
void put(char* field, std::size_t width, const std::string& text) {
    // Clears the whole field first, so shorter text is followed by zero bytes.
    std::memset(field, 0, width);
    // Copies at most width bytes: text as long as the field, as in entry 4, leaves no terminator.
    std::memcpy(field, text.data(), text.size() < width ? text.size() : width);
}

// Six entries over a zeroed setup; every entry after entry 5 has an empty name and code.
struct sites {
    std::unique_ptr<site_setup> setup = std::make_unique<site_setup>();
    sites() {
        std::memset(setup.get(), 0, sizeof(site_setup));
        entry(0, "Home", "HOM");
        entry(1, "", "EMP");                    // no name: skipped by the code search
        entry(2, "Vantaa", "VAN");
        entry(3, "Kuopio", "KUO");
        entry(4, "ABCDEFGHIJKLMNOPQRST", "WXYZ");  // both fields full, no terminator
        // Shares VAN with entry 2; the searches stop at the first match, so they return Vantaa and
        // 2, never Twin.
        entry(5, "Twin", "VAN");
    }
    void entry(int k, const std::string& name, const std::string& code) {
        // Widths come from sizeof; entry 4's 20- and 4-character texts fill site_name16 and
        // site_name3 exactly.
        put(setup->sites[k].site_name16, sizeof setup->sites[k].site_name16, name);
        put(setup->sites[k].site_name3, sizeof setup->sites[k].site_name3, code);
    }
};

// With a setup, a failed code-from-name search gives entry 0's code; without one it gives XXX.
// Failed name or code lookups give sixteen X's or XXX, and index searches give 0. Searches start
// at entry 1 and need an exact match of the whole field.
TEST(SiteLookup, NamesCodesAndIndices) {
    const sites s;
    const site_setup* none = nullptr;
    const site_setup* st = s.setup.get();
    struct text_case {
        const char* what;
        std::string got;
        const char* expected;
    };
    // Every lookup runs while the table is built, and each result is held as a std::string before
    // any of them is checked.
    const text_case texts[] = {
        {"null setup, code from name", site_code_from_name("Vantaa", none), "XXX"},
        {"null setup, name from code", site_name_from_code("VAN", none), "XXXXXXXXXXXXXXXX"},
        {"null setup, name from index", site_name_from_index(2, none), "XXXXXXXXXXXXXXXX"},
        {"null setup, code from index", site_code_from_index(0, none), "XXX"},
        {"code from name", site_code_from_name("Kuopio", st), "KUO"},
        {"entry 0's name is not searched", site_code_from_name("Home", st), "HOM"},
        {"unknown name gives entry 0's code", site_code_from_name("Oslo", st), "HOM"},
        {"empty name gives entry 0's code", site_code_from_name("", st), "HOM"},
        {"a prefix is not the name", site_code_from_name("Vant", st), "HOM"},
        {"first entry of a code", site_name_from_code("VAN", st), "Vantaa"},
        {"empty names are skipped", site_name_from_code("EMP", st), "XXXXXXXXXXXXXXXX"},
        {"code of entry 0 is not searched", site_name_from_code("HOM", st), "XXXXXXXXXXXXXXXX"},
        {"full-width name, terminated", site_name_from_index(4, st), "ABCDEFGHIJKLMNOPQRST"},
        {"full-width code, terminated", site_code_from_index(4, st), "WXYZ"},
        {"full-width code found whole", site_name_from_code("WXYZ", st), "ABCDEFGHIJKLMNOPQRST"},
        {"longer code not found", site_name_from_code("WXYZA", st), "XXXXXXXXXXXXXXXX"},
        {"full-width name found whole", site_code_from_name("ABCDEFGHIJKLMNOPQRST", st), "WXYZ"},
        {"21-character name not found", site_code_from_name("ABCDEFGHIJKLMNOPQRSTU", st), "HOM"},
        {"name of entry 0", site_name_from_index(0, st), "Home"},
        {"code of entry 0", site_code_from_index(0, st), "HOM"},
        {"code of an unnamed entry", site_code_from_index(1, st), "XXX"},
        {"name of an unnamed entry", site_name_from_index(1, st), "XXXXXXXXXXXXXXXX"},
        {"index 31", site_name_from_index(31, st), "XXXXXXXXXXXXXXXX"},
        {"index -1", site_code_from_index(-1, st), "XXX"},
        {"code index 31", site_code_from_index(31, st), "XXX"},
    };
    // c.what names the failing case.
    for (const text_case& c : texts) EXPECT_EQ(c.got, c.expected) << c.what;

    struct index_case {
        const char* what;
        int got;
        int expected;
    };
    // The two lookups that return a list position rather than text.
    const index_case indices[] = {
        {"index from name", site_index_from_name("Kuopio", st), 3},
        {"name only in entry 0", site_index_from_name("Home", st), 0},
        {"full-width name", site_index_from_name("ABCDEFGHIJKLMNOPQRST", st), 4},
        {"longer name", site_index_from_name("ABCDEFGHIJKLMNOPQRSTU", st), 0},
        {"null setup", site_index_from_name("Kuopio", none), 0},
        {"index from code", site_index_from_code("VAN", st), 2},
        {"code of an unnamed entry", site_index_from_code("EMP", st), 0},
        {"code only in entry 0", site_index_from_code("HOM", st), 0},
        {"null setup by code", site_index_from_code("VAN", none), 0},
    };
    for (const index_case& c : indices) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(SiteLookup, ASearchReadsNothingPastAFullField) {
    // No terminator anywhere in the list: every name and code fills its
    // field, so a search that ran past a field would take the next one in.
    auto setup = std::make_unique<site_setup>();
    std::memset(setup.get(), 'Q', sizeof(site_setup));
    // The memset also fills lChecked with Q bytes, so each entry's lChecked is set to 1 instead.
    for (site_list& site : setup->sites) site.lChecked = 1;
    // The 20-Q name matches entry 1 first, because entry 0 is not searched.
    EXPECT_EQ(site_index_from_name("QQQQQQQQQQQQQQQQQQQQ", setup.get()), 1);
    // 21 Q's is longer than the name field, so nothing matches and 0 comes back.
    EXPECT_EQ(site_index_from_name("QQQQQQQQQQQQQQQQQQQQQ", setup.get()), 0);
    // Exactly 20 Q's: the name ends at its field and takes nothing from the code beside it.
    EXPECT_EQ(std::string(site_name_from_index(30, setup.get())), std::string(20, 'Q'));
    // The code found is the 4 bytes of site_name3 alone, and searching by that code gives the
    // 20-byte name back.
    EXPECT_EQ(std::string(site_code_from_name("QQQQQQQQQQQQQQQQQQQQ", setup.get())), "QQQQ");
    EXPECT_EQ(std::string(site_name_from_code("QQQQ", setup.get())), std::string(20, 'Q'));
}

}  // namespace
