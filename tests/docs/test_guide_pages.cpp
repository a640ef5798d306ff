// The user guide's pages against the built programs: every option of a
// program's usage text and every keyword its configuration reader knows
// stand in its page, and no page names a program that is not built.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "guide_check.h"

namespace {

using guide::read_text;

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    // Space-joins the names, so an EXPECT_EQ against "" prints every missing name in one failure
    // message.
    for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
    return text;
}

std::string without(std::string text, const std::string& word) {
    // The search resumes at the erase point, since erasing can join text into a new occurrence.
    // For example, removing "VERBOSE" from "VVERBOSEERBOSE" leaves "VERBOSE", which is then erased
    // too, giving "".
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) text.erase(at, word.size());
    return text;
}

// The checks on small pages, and once on a real page with a keyword taken out.
TEST(GuideCheck, FindsWhatAPageLacks) {
    const std::set<std::string> keywords = {"LOG", "SITE", "VERBOSE"};
    const std::set<std::string> options = {"-help", "-ip:"};
    const std::vector<std::string> built = {"h5export", "ufimport"};
    // The complete page holds each keyword, each option and both built names, so every check finds
    // nothing missing.
    const std::string full = "h5export -ip:<path> -help\nLOG TERM\nSITE ...\nVERBOSE\nufimport makes the input.\n";
    struct page_case {
        const char* what;
        std::string page;
        std::vector<std::string> keywords_missing;
        std::vector<std::string> options_missing;
        std::set<std::string> unbuilt;
    };
    // "SITE_SOURCE" fails because an underscore is a word character. "-ip" fails because the
    // option needs its colon. "ufimport.conf" names a built program, so nothing is reported.
    const page_case cases[] = {
        {"complete page", full, {}, {}, {}},
        {"keyword left out", without(full, "VERBOSE"), {"VERBOSE"}, {}, {}},
        {"keyword only inside a longer word", "-ip: -help LOG VERBOSE SITE_SOURCE", {"SITE"}, {}, {}},
        {"keyword in lower case", "-ip: -help log site verbose", {"LOG", "SITE", "VERBOSE"}, {}, {}},
        {"option left out", without(full, "-ip:"), {}, {"-ip:"}, {}},
        {"option without its colon", "-ip -help LOG SITE VERBOSE", {}, {"-ip:"}, {}},
        {"program not built", full + "Its output goes to bufrimport and hdfsatimport.\n", {}, {}, {"bufrimport", "hdfsatimport"}},
        {"built names in file names", full + "ufimport.conf and h5export.log\n", {}, {}, {}},
    };
    for (const page_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(guide::missing_keywords(c.page, keywords), c.keywords_missing);
        EXPECT_EQ(guide::missing_options(c.page, options), c.options_missing);
        EXPECT_EQ(guide::unbuilt_programs_named(c.page, built), c.unbuilt);
    }

    // h5export's page without DOPPLER_TIME_OFFSET fails on that keyword alone.
    const std::string page = read_text(guide::page_path("h5export"));
    // Throws std::out_of_range if h5export has no reader source, rather than checking an empty
    // set.
    const std::set<std::string> h5_keywords = guide::reader_keywords(read_text(guide::reader_sources("h5export").at(0)));
    // Guards the removal test below, which would prove nothing if the keyword were not extracted.
    ASSERT_TRUE(h5_keywords.count("DOPPLER_TIME_OFFSET"));
    EXPECT_EQ(guide::missing_keywords(page, h5_keywords), std::vector<std::string>{});
    EXPECT_EQ(guide::missing_keywords(without(page, "DOPPLER_TIME_OFFSET"), h5_keywords),
              std::vector<std::string>{"DOPPLER_TIME_OFFSET"});
}

TEST(GuideCheck, ReadsOptionsFromUsageTexts) {
    // The "--" separators and the dash-free "(all other options ignored)" line yield no options.
    EXPECT_EQ(guide::usage_options("  -ip:<path> -- Specify input pathname\n  -device:#  -- Device\n  -help\n"
                                   "  (all other options ignored)\n"),
              (std::set<std::string>{"-device:", "-help", "-ip:"}));
    EXPECT_EQ(guide::usage_options("Options: -seams:N1:N2\n         -colors:N\n"),
              (std::set<std::string>{"-colors:", "-seams:"}));
}

TEST(GuideCheck, ReadsKeywordsFromReaderLiterals) {
    const std::string source =
        "if (std::strcmp(keyword, \"LOG\") == 0) return x;\n"
        "} else if (std::strcmp(tokens[1], \"LATITUDE_FIRST\") == 0)\n"
        "return choice(count, tokens, \"ON\", \"OFF\", &conf->gts);\n"
        "static constexpr const char* kinds[] = {\"DBZ\", \"VELOCITY\"};\n"
        "if (std::strncmp(arg, \"-h\", 2) == 0) usage();\n"
        "if (std::strcmp(tokens[3], \"*\") == 0) any = 1;\n"
        "format.syntax_error_format = \"Syntax error on .conf file line %d\\n\";\n";
    // "-h", "*" and the format string are rejected because they do not open with, or do not
    // consist only of, upper-case characters. Both "ON" and "OFF" come from one line.
    EXPECT_EQ(guide::reader_keywords(source),
              (std::set<std::string>{"DBZ", "LATITUDE_FIRST", "LOG", "OFF", "ON", "VELOCITY"}));
}

// Every built program has a usage text with -help and a reader whose
// keywords include LOG, so an extraction that stops finding them fails here
// instead of passing every page.
TEST(GuideCheck, EveryBuiltProgramHasUsageAndKeywords) {
    for (const std::string& program : guide::built_programs()) {
        SCOPED_TRACE(program);
        // Guards against extraction silently returning empty sets, which would let every page
        // pass.
        EXPECT_TRUE(guide::usage_options(guide::usage_text(program)).count("-help"));
        std::set<std::string> keywords;
        for (const auto& source : guide::reader_sources(program)) {
            const std::set<std::string> found = guide::reader_keywords(read_text(source));
            keywords.insert(found.begin(), found.end());
        }
        EXPECT_TRUE(keywords.count("LOG"));
    }
}

class ProgramPage : public testing::TestWithParam<std::string> {};

TEST_P(ProgramPage, NamesEveryOptionAndKeyword) {
    const std::string program = GetParam();
    const std::vector<std::string> built = guide::built_programs();
    // ASSERT stops here, so a page for an unbuilt program never runs a binary that does not exist.
    ASSERT_NE(std::find(built.begin(), built.end(), program), built.end())
        << "docs/programs/" << program << ".md describes a program that is not built";
    const std::string page = read_text(guide::page_path(program));

    EXPECT_EQ(joined(guide::missing_options(page, guide::usage_options(guide::usage_text(program)))), "")
        << "options of the usage text missing from the page";
    std::set<std::string> keywords;
    for (const auto& source : guide::reader_sources(program)) {
        const std::set<std::string> found = guide::reader_keywords(read_text(source));
        keywords.insert(found.begin(), found.end());
    }
    EXPECT_EQ(joined(guide::missing_keywords(page, keywords)), "") << "keywords of the reader missing from the page";

    // The page must name the program's own configuration file.
    EXPECT_NE(page.find(program + ".conf"), std::string::npos);
    // The guide's index must link the page in Markdown form "(name.md)".
    EXPECT_NE(read_text(guide::pages_dir() / "README.md").find("(" + program + ".md)"), std::string::npos)
        << "the table of programs does not link the page";
}

INSTANTIATE_TEST_SUITE_P(Guide, ProgramPage, testing::ValuesIn(guide::page_names()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(GuideCheck, EveryBuiltProgramHasAPage) {
    for (const std::string& program : guide::built_programs()) {
        EXPECT_TRUE(guide::fs::is_regular_file(guide::page_path(program)))
            << "docs/programs/" << program << ".md is missing";
    }
}

TEST(GuideCheck, NoPageNamesAProgramThatIsNotBuilt) {
    const std::vector<std::string> built = guide::built_programs();
    // The guide index and the top-level README are checked along with every program page.
    std::vector<guide::fs::path> texts = {guide::pages_dir() / "README.md",
                                          guide::fs::path(NIMB_SOURCE_DIR) / "README.md"};
    for (const std::string& name : guide::page_names()) texts.push_back(guide::page_path(name));
    for (const auto& path : texts) {
        EXPECT_EQ(guide::unbuilt_programs_named(read_text(path), built), std::set<std::string>{}) << path;
    }
}

}  // namespace
