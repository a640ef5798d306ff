// The descriptor table: loading inline files, and the shipped descr.txt
// against the WMO tables of ecCodes' definitions.
#include "bufr/desc.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The descriptor table the programs ship, checked by the Shipped fixture below.
const std::string SHIPPED = std::string(NIMB_SOURCE_DIR) + "/config/descr.txt";

// Fixture that writes a descriptor file into a temporary directory and loads it with
// read_descriptor_table, capturing what the loader prints.
class Loader : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/descXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        free_bufr_tables();
        ::unlink((dir_ + "/descr.txt").c_str());
        ::rmdir(dir_.c_str());
    }
    // Loads text as descr.txt; returns the result, *errors what went to
    // standard error.
    int load(const std::string& text, std::string* errors) {
        const std::string path = dir_ + "/descr.txt";
        // Binary mode writes the text unchanged, so a "\r\n" in a case reaches the loader as is.
        std::ofstream(path, std::ios::binary) << text;
        testing::internal::CaptureStderr();
        const int result = read_descriptor_table(path.c_str());
        *errors = testing::internal::GetCapturedStderr();
        return result;
    }
    std::string dir_;
};

// Builds an element section with count entries 0 40 0, 0 40 1 and so on. Each has name E, scale 0,
// reference 0, width 8 and unit U.
std::string elements(int count) {
    std::string text = ".descriptors\n";
    for (int i = 0; i < count; ++i) text += "0 40 " + std::to_string(i) + " E 0 0 8 U\n";
    return text;
}

// Builds one sequence 3 40 001 whose first member shares its line; each of the members - 1 further
// lines adds 0 01 002. The table counts it as one entry.
std::string sequence(int members) {
    std::string text = ".sequences\n3 40 001 0 01 001\n";
    for (int i = 1; i < members; ++i) text += "0 01 002\n";
    return text;
}

TEST_F(Loader, InlineFiles) {
    const std::string long_line_a = std::string(199, 'x');
    const struct {
        const char* what;
        std::string text;
        int result;
        int count;
        std::string error;
    } cases[] = {
        {"149 entries", elements(149), 1, 149, ""},
        {"150 entries leave no room for the dummy", elements(150), 0, 0, "Number of descriptors exceeded, loading aborted !\n"},
        {"15 members", sequence(15), 1, 1, ""},
        {"16 members", sequence(16), 0, 0, "Too many sequence-descriptors found in\n'0 01 002'\nloading aborted !\n"},
        {"blanks before #", ".descriptors\n  # note\n", 0, 0, "Error reading from\n'  # note'\nloading aborted !\n"},
        {"comment", ".descriptors\n# note\n\n0 01 001 B 0 0 7 N\n", 1, 1, ""},
        {"section with trailing blanks", ".descriptors   \n0 01 001 B 0 0 7 N\n", 1, 1, ""},
        {"section with carriage return", ".descriptors\r\n0 01 001 B 0 0 7 N\n", 1, 0, ""},
        {"ignored lines", "garbage\n.tables\nmore garbage\n", 1, 0, ""},
        {"no sections", "0 01 001 B 0 0 7 N\n", 1, 0, ""},
        {"sections in any order", ".sequences\n3 01 001 0 01 001\n.descriptors\n0 01 001 B 0 0 7 N\n", 1, 2, ""},
        {"four numbers", ".sequences\n3 01 001 0\n", 0, 0, "Error readind sequence entry\n'3 01 001 0'\nloading aborted !\n"},
        {"five numbers", ".sequences\n3 01 001 0 01\n", 0, 0, "Error readind sequence entry\n'3 01 001 0 01'\nloading aborted !\n"},
        {"seven numbers", ".sequences\n3 01 001 0 01 001 7\n", 1, 1, ""},
        {"member without a sequence", ".sequences\n0 01 001\n", 0, 0, "Error readind sequence entry\n'0 01 001'\nloading aborted !\n"},
        {"member after an element", ".descriptors\n0 01 001 B 0 0 7 N\n.sequences\n0 01 002\n", 0, 0,
         "Error readind sequence entry\n'0 01 002'\nloading aborted !\n"},
        {"seven fields", ".descriptors\n0 01 001 B 0 0 7\n", 0, 0, "Error reading from\n'0 01 001 B 0 0 7'\nloading aborted !\n"},
        {"name of 24", ".descriptors\n0 01 001 " + std::string(24, 'N') + " 0 0 7 U\n", 0, 0, "Error reading from"},
        {"name of 23", ".descriptors\n0 01 001 " + std::string(23, 'N') + " 0 0 7 U\n", 1, 1, ""},
        {"unit of 144", ".descriptors\n0 01 001 B 0 0 7 " + std::string(144, 'U') + "\n", 0, 0, "Error reading from"},
        {"width 0", ".descriptors\n0 01 001 B 0 0 0 N\n", 0, 0, "Error reading from"},
        {"width 33", ".descriptors\n0 01 001 B 0 0 33 N\n", 0, 0, "Error reading from"},
        {"width 32", ".descriptors\n0 01 001 B 0 0 32 N\n", 1, 1, ""},
        {"F 4", ".descriptors\n4 01 001 B 0 0 7 N\n", 0, 0, "Error reading from"},
        {"X 64", ".descriptors\n0 64 001 B 0 0 7 N\n", 0, 0, "Error reading from"},
        {"Y 256", ".sequences\n3 01 256 0 01 001\n", 0, 0, "Error readind sequence entry"},
        {"member Y 256", ".sequences\n3 01 001 0 01 001\n0 01 256\n", 0, 0, "Error readind sequence entry"},
        {"overlong line read as two", ".descriptors\n" + long_line_a + "\n", 0, 0, "Error reading from"},
    };
    for (const auto& c : cases) {
        std::string errors;
        EXPECT_EQ(load(c.text, &errors), c.result) << c.what;
        EXPECT_EQ(bufr_table_count(), c.count) << c.what;
        // Only the start of the error text is compared, so a case can give just the beginning of
        // the message. An empty expectation matches anything, which is why a second exact check
        // follows.
        EXPECT_EQ(errors.substr(0, c.error.size()), c.error) << c.what << ": " << errors;
        if (c.error.empty()) {
            EXPECT_EQ(errors, "") << c.what;
        }
    }
}

TEST_F(Loader, ElementFieldsUnitsAndDummy) {
    std::string errors;
    ASSERT_EQ(load(".descriptors\n"
                   "0 21 001 DBZ_X 1 -320 10 DBZ\n"
                   "0 05 033 PIXEL 1 0 16 M  PER  PIXEL   \n"
                   "0 04 001 YEAR 08 0 012 YEAR_UNIT\n"
                   ".sequences\n"
                   "3 01 001 0 01 001\n"
                   "3 01 001 0 01 002\n",
                   &errors),
              1)
        << errors;
    // Three elements plus two sequences give 5 entries.
    ASSERT_EQ(bufr_table_count(), 5);
    const bufr_table_entry* e = bufr_table_entry_at(0);
    EXPECT_EQ(e->kind, BUFR_KIND_ELEMENT);
    EXPECT_EQ(e->element.scale, 1);
    EXPECT_EQ(e->element.reference, -320.0);
    EXPECT_EQ(e->element.width, 10);
    EXPECT_STREQ(e->element.name, "DBZ_X");
    // The unit is found by searching the line for the unit word. "DBZ" first occurs inside the
    // name DBZ_X, so the unit is taken from there to the end of the line.
    EXPECT_STREQ(e->element.unit, "DBZ_X 1 -320 10 DBZ");  // the unit word first met in the name
    // Blanks inside the unit are kept, while trailing blanks are removed.
    EXPECT_STREQ(bufr_table_entry_at(1)->element.unit, "M  PER  PIXEL");
    EXPECT_EQ(bufr_table_entry_at(2)->element.scale, 8);  // "08" is decimal
    EXPECT_EQ(bufr_table_entry_at(2)->element.width, 12);
    // The dummy sits after the entries, uncounted and not found.
    const bufr_table_entry* dummy = bufr_table_entry_at(5);
    ASSERT_NE(dummy, nullptr);
    EXPECT_STREQ(dummy->element.name, "dummy");
    EXPECT_EQ(dummy->element.width, 0);
    EXPECT_EQ(bufr_table_entry_at(6), nullptr);
    // The dummy's descriptor 0 0 0 is never found by lookup.
    EXPECT_EQ(bufr_find_element(0, 0, 0), -1);
    // Lookup: the first element, and every sequence in table order.
    EXPECT_EQ(bufr_find_element(0, 5, 33), 1);
    // Two sequences share the code 3 1 1. find returns the first one (index 3), and next_sequence
    // walks to the next one with the same code (4) and then returns -1.
    EXPECT_EQ(bufr_find_sequence(3, 1, 1), 3);
    EXPECT_EQ(bufr_next_sequence(3), 4);
    EXPECT_EQ(bufr_next_sequence(4), -1);
    // A lookup of the wrong kind, or with F 9, finds nothing.
    EXPECT_EQ(bufr_find_sequence(0, 5, 33), -1);
    EXPECT_EQ(bufr_find_element(9, 0, 0), -1);
}

TEST(LocateString, FindsTheFirstOccurrence) {
    const char* text = "0 21 001 DBZ_X 1 -320 10 DBZ";
    // The result points into the searched text: text + 9 is the D of DBZ_X.
    EXPECT_EQ(locate_string(text, "DBZ"), text + 9);
    EXPECT_EQ(locate_string(text, "Q"), nullptr);
    char line[] = "abc  \t  ";
    trim_trailing_blanks(line);
    // Only trailing spaces are removed; the tab stops the trimming.
    EXPECT_STREQ(line, "abc  \t");
}

TEST(LoadBufrTables, PathFromConfigDirectory) {
    // load_bufr_tables joins NIMB_CONFIG and descr.txt directly, so the directory needs its
    // trailing slash, as the "/nonexistent/descr.txt" message below also shows.
    const std::string dir = std::string(NIMB_SOURCE_DIR) + "/config/";
    setenv("NIMB_CONFIG", dir.c_str(), 1);
    bufr_conf conf{};
    load_bufr_tables(&conf);
    EXPECT_GT(bufr_table_count(), 50);
    free_bufr_tables();
}

TEST(LoadBufrTablesDeathTest, FailuresEndTheProgram) {
    bufr_conf conf{};
    // to_terminal is set so the failure message reaches stderr, where EXPECT_EXIT matches it.
    conf.log.to_terminal = 1;
    setenv("NIMB_CONFIG", "/nonexistent/", 1);
    EXPECT_EXIT(load_bufr_tables(&conf), testing::ExitedWithCode(1), "Error reading /nonexistent/descr.txt\n");
    // A configuration directory that would have to be cut is refused.
    const std::string deep = "/" + std::string(140, 'd') + "/";
    setenv("NIMB_CONFIG", deep.c_str(), 1);
    // "/d+/" is a regular expression matching the 140 d's of the deep directory.
    EXPECT_EXIT(load_bufr_tables(&conf), testing::ExitedWithCode(1), "Error reading /d+/descr.txt\n");
}

// ---- The shipped table ----

struct standard_element {
    int scale;
    double reference;
    int width;
};

// element.table of one WMO table version: code|abbreviation|type|name|unit|scale|reference|width|...
std::map<int, standard_element> read_standard_elements(int version) {
    std::map<int, standard_element> table;
    std::ifstream in("/usr/share/eccodes/definitions/bufr/tables/0/wmo/" + std::to_string(version) + "/element.table");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '|')) fields.push_back(field);
        if (fields.size() < 8) continue;
        table[std::stoi(fields[0])] = {std::stoi(fields[5]), std::stod(fields[6]), std::stoi(fields[7])};
    }
    return table;
}

// Scans for a quoted code and the bracketed list after it, storing the members as integers. Each
// search resumes after the list. The scan stops at the first entry that lacks a closing quote or
// bracket.
std::map<int, std::vector<int>> read_standard_sequences(int version) {
    std::map<int, std::vector<int>> table;
    std::ifstream in("/usr/share/eccodes/definitions/bufr/tables/0/wmo/" + std::to_string(version) + "/sequence.def");
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    // Entries read "NNNNNN" = [  NNNNNN, NNNNNN ]
    std::size_t at = 0;
    while ((at = text.find('"', at)) != std::string::npos) {
        const std::size_t close = text.find('"', at + 1);
        const std::size_t open_list = text.find('[', close);
        const std::size_t close_list = text.find(']', open_list);
        if (close == std::string::npos || open_list == std::string::npos || close_list == std::string::npos) break;
        const int code = std::stoi(text.substr(at + 1, close - at - 1));
        std::vector<int> members;
        std::stringstream list(text.substr(open_list + 1, close_list - open_list - 1));
        std::string item;
        while (std::getline(list, item, ',')) members.push_back(std::stoi(item));
        table[code] = members;
        at = close_list;
    }
    return table;
}

// Packs a descriptor as F*100000 + X*1000 + Y. For example, 3 21 192 becomes 321192 and 0 29 193
// becomes 29193, as in the set of local codes below.
int code_of(int f, int x, int y) {
    return f * 100000 + x * 1000 + y;
}

class Shipped : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::internal::CaptureStderr();
        ASSERT_EQ(read_descriptor_table(SHIPPED.c_str()), 1) << testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStderr();
    }
    void TearDown() override { free_bufr_tables(); }

    // Checks that the descriptor and everything it reaches is defined.
    void expect_defined(int f, int x, int y, int depth = 0) {
        // The depth bound stops the recursion if sequences ever refer to each other in a loop.
        ASSERT_LT(depth, 10);
        // Replications (F 1) are skipped, and so are operators (F 2), unless the table defines
        // them as elements.
        if (f == 1 || (f == 2 && bufr_find_element(f, x, y) < 0)) return;  // replications and operators
        const int s = bufr_find_sequence(f, x, y);
        if (s >= 0) {
            const bufr_sequence_def& sequence = bufr_table_entry_at(s)->sequence;
            for (int i = 0; i < sequence.member_count; ++i) {
                const bufr_descriptor& m = sequence.members[i];
                expect_defined(m.f, m.x, m.y, depth + 1);
            }
            return;
        }
        EXPECT_GE(bufr_find_element(f, x, y), 0) << f << " " << x << " " << y << " is not defined";
    }
};

TEST_F(Shipped, DefinesEveryDescriptorTheProgramsUse) {
    // bufrexport's descriptors, 3 21 193, and the elements bufrimport maps or ignores.
    const int used[][3] = {
        {3, 1, 1},  {3, 1, 11}, {3, 1, 12}, {3, 1, 23},   {0, 5, 33},  {0, 6, 33},  {0, 30, 21}, {0, 30, 22},
        {0, 29, 1}, {0, 29, 2}, {0, 29, 193}, {0, 29, 194}, {0, 29, 195}, {0, 29, 196}, {0, 29, 199}, {0, 29, 200},
        {0, 30, 31}, {0, 33, 3}, {3, 21, 250}, {3, 13, 9}, {3, 13, 10}, {3, 21, 8},  {0, 2, 3},   {0, 2, 121},
        {0, 2, 125}, {0, 25, 3}, {0, 7, 1},  {0, 7, 7},    {0, 2, 135}, {0, 31, 1},  {3, 21, 192}, {3, 21, 193},
        {0, 5, 1},  {0, 6, 1},  {0, 5, 2},  {0, 6, 2},    {0, 21, 1},  {0, 21, 3},  {0, 21, 5},  {0, 21, 14},
        {0, 21, 17}, {0, 21, 21}, {0, 21, 31}, {0, 21, 36}, {0, 25, 6},  {0, 25, 7},  {0, 25, 8},  {0, 25, 9},
        {0, 25, 10}, {0, 25, 11}, {0, 25, 12}, {0, 25, 13}, {0, 25, 15}, {0, 25, 16}, {0, 25, 17}, {0, 31, 21},
    };
    for (const auto& d : used) expect_defined(d[0], d[1], d[2]);
    // The image sequences consume the row layout: rows, then per row its
    // number and parcels, per parcel the runs (length, value) and singles.
    const bufr_descriptor image[] = {{1, 10, 0}, {0, 31, 2}, {0, 5, 31}, {1, 7, 0}, {0, 31, 1}, {1, 2, 0},
                                     {0, 31, 1}, {0, 31, 12}, {0, 30, 1}, {1, 1, 0}, {0, 31, 1}, {0, 30, 1}};
    for (int y : {192, 193}) {
        const bufr_sequence_def& s = bufr_table_entry_at(bufr_find_sequence(3, 21, y))->sequence;
        ASSERT_EQ(s.member_count, 12);
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(s.members[i].f, image[i].f);
            EXPECT_EQ(s.members[i].x, image[i].x);
            // 3 21 193 equals 3 21 192 except that each 0 30 1 member is 0 30 2.
            EXPECT_EQ(s.members[i].y, image[i].y == 1 && image[i].x == 30 && y == 193 ? 2 : image[i].y);
        }
    }
}

TEST_F(Shipped, StandardEntriesEqualTheWmoTables) {
    const std::map<int, standard_element> v2 = read_standard_elements(2);
    const std::map<int, standard_element> v13 = read_standard_elements(13);
    const std::map<int, std::vector<int>> d2 = read_standard_sequences(2);
    ASSERT_FALSE(v2.empty());
    ASSERT_FALSE(d2.empty());
    // Local entries, not in WMO's tables.
    const std::set<int> local = {29193, 29194, 29195, 29196, 29199, 29200, 321192, 321193, 321250};
    for (int i = 0; i < bufr_table_count(); ++i) {
        const bufr_table_entry* e = bufr_table_entry_at(i);
        const int code = code_of(e->f, e->x, e->y);
        if (local.count(code) != 0) continue;
        if (e->kind == BUFR_KIND_SEQUENCE) {
            ASSERT_EQ(d2.count(code), 1u) << code;
            std::vector<int> members;
            for (int m = 0; m < e->sequence.member_count; ++m)
                members.push_back(code_of(e->sequence.members[m].f, e->sequence.members[m].x, e->sequence.members[m].y));
            EXPECT_EQ(members, d2.at(code)) << code;
            continue;
        }
        // 0 7 7 and 0 30 2 are checked against table version 13; every other element is checked
        // against version 2.
        const auto& standard = (code == 7007 || code == 30002) ? v13 : v2;
        ASSERT_EQ(standard.count(code), 1u) << code;
        const standard_element& s = standard.at(code);
        // Width is always compared. Scale and reference are compared for every code except 21036.
        EXPECT_EQ(e->element.width, s.width) << code;
        // Deliberate: rain rate in mm/h, scale 1, reference -1.
        if (code == 21036) continue;
        EXPECT_EQ(e->element.scale, s.scale) << code;
        EXPECT_EQ(e->element.reference, s.reference) << code;
    }
}

}  // namespace
