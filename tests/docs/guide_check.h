// Reading the user guide's pages (docs/programs/<name>.md) and what they must
// agree with: the built programs, each program's usage text and the keywords
// its configuration reader knows, all taken from the build and the
// sources so the check follows the code without a list of its own.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace guide {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path);

// The programs of the build, from its nimb_programs.txt.
std::vector<std::string> built_programs();
fs::path program_binary(const std::string& program);
fs::path pages_dir();
fs::path page_path(const std::string& program);
// The program pages present (every docs/programs/*.md but README.md), by name.
std::vector<std::string> page_names();

// The options a usage text lists: every "-word" or "-word:" that starts a
// word of the text ("-ip:", "-device:", "-seams:", "-help", ...).
std::set<std::string> usage_options(const std::string& usage_text);
// What "<program> -h" writes on standard error.
std::string usage_text(const std::string& program);

// The sources of a program's configuration reader: its own sources that
// define a configuration-file format, and the library sources doing so of
// the modules its build files name.
std::vector<fs::path> reader_sources(const std::string& program);
// The upper-case words a reader's source holds as whole string literals:
// its keywords, their sub-keywords and the fixed values they take, whether
// compared one by one or kept in a table.
std::set<std::string> reader_keywords(const std::string& source_text);

// The keywords a page does not name as a whole word, and the options it does
// not contain, in order.
std::vector<std::string> missing_keywords(const std::string& page, const std::set<std::string>& keywords);
std::vector<std::string> missing_options(const std::string& page, const std::set<std::string>& options);
// Words of a text that name a program of the suite by its form (a name
// ending in "import", "export", "adjust" or "convert") but are none of the
// built ones.
std::set<std::string> unbuilt_programs_named(const std::string& text, const std::vector<std::string>& built);

// A page's worked example: the first "```sh" block after its "## Example"
// heading, and the "```text" block after it (what it prints; may be empty).
struct example {
    std::string script;
    std::string expected;
};
bool page_example(const std::string& page, example* out);

// True when the expected lines appear in the output in order, each matching
// one whole output line in which "..." stands for any text; otherwise the
// first expected line not found goes to *missing.
bool output_shows(const std::string& expected, const std::string& output, std::string* missing);

}  // namespace guide
