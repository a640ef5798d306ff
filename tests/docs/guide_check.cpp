/*
 * Supplies the helpers the guide tests use to compare each documentation page with the build. It
 * reads the program list the build writes, locates each program's binary and page, runs the binary
 * with -h to capture the usage text it writes to standard error, and scans configuration-reader
 * sources for quoted upper-case literals. Pages are then searched for those options and keywords,
 * and scanned for suite-style program names that are not built. A page's "## Example" section is
 * split into a shell script and the output it should print, and output_shows matches that output
 * line by line, with "..." standing for any text. All scanning is plain ASCII character tests, and
 * calls share no state.
 */
#include "guide_check.h"

#include <algorithm>
#include <fstream>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "support/program_runner.h"

namespace guide {

namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool word_char(char c) { return is_upper(c) || is_lower(c) || is_digit(c) || c == '_'; }

// True when word stands in text with no word character on either side.
bool names_word(const std::string& text, const std::string& word) {
    // The search resumes one past each hit, so every occurrence is tried. For example, "LOG" in
    // "LOGX LOG" fails at 0 because X follows it, then succeeds at 5.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool open_before = at == 0 || !word_char(text[at - 1]);
        const std::size_t end = at + word.size();
        const bool open_after = end == text.size() || !word_char(text[end]);
        if (open_before && open_after) return true;
    }
    return false;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// One output line against an expected line with "..." gaps.
bool line_matches(const std::string& pattern, const std::string& line) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    // Splits the pattern at each "..." into literal pieces, so "a...b...c" gives {"a","b","c"}. A
    // pattern ending in "..." leaves an empty last piece, which matches any tail.
    for (std::size_t gap = pattern.find("..."); gap != std::string::npos; gap = pattern.find("...", from)) {
        pieces.push_back(pattern.substr(from, gap - from));
        from = gap + 3;
    }
    pieces.push_back(pattern.substr(from));
    // With no gap, the line must equal the pattern exactly.
    if (pieces.size() == 1) return line == pattern;
    if (line.compare(0, pieces.front().size(), pieces.front()) != 0) return false;
    std::size_t at = pieces.front().size();
    // Middle pieces are taken at their leftmost match after the previous piece ends. Leftmost is
    // enough, because later pieces only need some place further right.
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        const std::size_t found = line.find(pieces[i], at);
        if (found == std::string::npos) return false;
        at = found + pieces[i].size();
    }
    const std::string& last = pieces.back();
    // The size check keeps the last piece from overlapping text already consumed. With pattern
    // "ab...b" and line "ab", at is 2 and the last "b" would need 3 characters, so it fails.
    return line.size() >= at + last.size() && line.compare(line.size() - last.size(), last.size(), last) == 0;
}

// The body of the first fenced block opened by fence at or after from.
bool fenced_block(const std::vector<std::string>& lines, std::size_t from, const std::string& fence,
                  std::string* body, std::size_t* next) {
    for (std::size_t i = from; i < lines.size(); ++i) {
        // The opening fence must be the whole line, so trailing spaces prevent a match. Only a
        // bare "```" line closes the block.
        if (lines[i] != fence) continue;
        body->clear();
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            if (lines[j] == "```") {
                *next = j + 1;
                return true;
            }
            *body += lines[j] + "\n";
        }
        // An opened fence that never closes gives false, and no later fence is tried.
        return false;
    }
    return false;
}

}  // namespace

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> built_programs() {
    std::vector<std::string> names;
    // Blank lines in the build's list, such as a trailing one, are not taken as program names.
    for (const std::string& line : split_lines(read_text(fs::path(NIMB_BINARY_DIR) / "nimb_programs.txt"))) {
        if (!line.empty()) names.push_back(line);
    }
    return names;
}

fs::path program_binary(const std::string& program) {
    return fs::path(NIMB_BINARY_DIR) / "programs" / program / program;
}

fs::path pages_dir() { return fs::path(NIMB_SOURCE_DIR) / "docs" / "programs"; }

fs::path page_path(const std::string& program) { return pages_dir() / (program + ".md"); }

std::vector<std::string> page_names() {
    std::vector<std::string> names;
    if (!fs::is_directory(pages_dir())) return names;
    for (const auto& entry : fs::directory_iterator(pages_dir())) {
        const fs::path& path = entry.path();
        // README.md is excluded from the page list. The names are sorted because directory
        // iteration order is unspecified, and the tests instantiate in this order.
        if (path.extension() == ".md" && path.filename() != "README.md") names.push_back(path.stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::set<std::string> usage_options(const std::string& usage_text) {
    std::set<std::string> options;
    for (std::size_t at = usage_text.find('-'); at != std::string::npos; at = usage_text.find('-', at + 1)) {
        // A dash counts only at the start of the text, after whitespace or after "(", and only
        // when a lower-case letter follows. So in "-ip:<path> -- Specify", neither dash of "--"
        // qualifies.
        const bool starts_word = at == 0 || is_blank(usage_text[at - 1]) || usage_text[at - 1] == '(';
        std::size_t end = at + 1;
        if (!starts_word || end >= usage_text.size() || !is_lower(usage_text[end])) continue;
        while (end < usage_text.size() && (is_lower(usage_text[end]) || is_digit(usage_text[end]))) ++end;
        // At most one colon is kept, so "-seams:N1:N2" gives "-seams:".
        if (end < usage_text.size() && usage_text[end] == ':') ++end;
        options.insert(usage_text.substr(at, end - at));
    }
    return options;
}

std::string usage_text(const std::string& program) {
    progrun::workspace w = progrun::make_workspace("guide_usage");
    progrun::run_result result =
        progrun::run({program_binary(program).string(), {"-h"}, progrun::environment(w), "", -1});
    // The workspace is removed before returning. Only standard error is kept, and the exit status
    // is not looked at.
    progrun::remove_workspace(w);
    return result.err;
}

std::vector<fs::path> reader_sources(const std::string& program) {
    const fs::path source_dir(NIMB_SOURCE_DIR);
    const fs::path own_dir = source_dir / "programs" / program;
    const auto defines_format = [](const fs::path& path) {
        return path.extension() == ".cpp" && read_text(path).find("config_file_format format") != std::string::npos;
    };
    std::vector<fs::path> sources;
    std::string build_files;
    for (const auto& entry : fs::directory_iterator(own_dir)) {
        const fs::path& path = entry.path();
        if (defines_format(path)) sources.push_back(path);
        if (path.extension() == ".cmake" || path.filename() == "CMakeLists.txt") build_files += read_text(path);
    }
    // A reader shared through a library module (both BUFR programs read one
    // configuration) counts for every program whose build names the module.
    for (const auto& entry : fs::recursive_directory_iterator(source_dir / "lib")) {
        const fs::path& path = entry.path();
        // A library reader counts when its file stem appears as a whole word anywhere in the
        // program's .cmake or CMakeLists.txt text.
        if (defines_format(path) && names_word(build_files, path.stem().string())) sources.push_back(path);
    }
    // Sorting makes the order of sources, and so which one is first, independent of directory
    // iteration.
    std::sort(sources.begin(), sources.end());
    return sources;
}

std::set<std::string> reader_keywords(const std::string& source_text) {
    std::set<std::string> keywords;
    for (std::size_t at = source_text.find('"'); at != std::string::npos; at = source_text.find('"', at + 1)) {
        std::size_t end = at + 1;
        // A literal qualifies only if it opens with an upper-case letter and holds nothing but
        // upper-case letters, digits and underscores up to its closing quote. "-h" and "*" fail at
        // the first character. "Syntax error..." fails because a lower-case letter stops the scan
        // before any quote.
        if (end >= source_text.size() || !is_upper(source_text[end])) continue;
        while (end < source_text.size() &&
               (is_upper(source_text[end]) || is_digit(source_text[end]) || source_text[end] == '_')) {
            ++end;
        }
        if (end < source_text.size() && source_text[end] == '"') {
            keywords.insert(source_text.substr(at + 1, end - at - 1));
            at = end;  // the closing quote opens no literal
        }
    }
    return keywords;
}

std::vector<std::string> missing_keywords(const std::string& page, const std::set<std::string>& keywords) {
    std::vector<std::string> missing;
    for (const std::string& keyword : keywords) {
        // The match is case-sensitive and needs a whole word, so "site" or "SITE_SOURCE" does not
        // name SITE.
        if (!names_word(page, keyword)) missing.push_back(keyword);
    }
    return missing;
}

std::vector<std::string> missing_options(const std::string& page, const std::set<std::string>& options) {
    std::vector<std::string> missing;
    for (const std::string& option : options) {
        // Options are plain substring matches. "-ip:" is found inside "-ip:<path>", but a bare
        // "-ip" does not satisfy it.
        if (page.find(option) == std::string::npos) missing.push_back(option);
    }
    return missing;
}

std::set<std::string> unbuilt_programs_named(const std::string& text, const std::vector<std::string>& built) {
    static const char* const endings[] = {"import", "export", "adjust", "convert"};
    std::set<std::string> named;
    std::size_t at = 0;
    while (at < text.size()) {
        if (!is_lower(text[at]) && !is_digit(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && (is_lower(text[end]) || is_digit(text[end]))) ++end;
        // A run preceded by a word character is skipped, such as the lower-case tail of
        // "Hdfimport". A run followed by punctuation, as in "ufimport.conf", still counts.
        const bool open_before = at == 0 || !word_char(text[at - 1]);
        const std::string word = text.substr(at, end - at);
        at = end;
        if (!open_before) continue;
        for (const char* ending : endings) {
            const std::size_t n = std::strlen(ending);
            // The word must be strictly longer than the ending, so a bare "import" or "export" is
            // never reported.
            if (word.size() > n && word.compare(word.size() - n, n, ending) == 0 &&
                std::find(built.begin(), built.end(), word) == built.end()) {
                named.insert(word);
            }
        }
    }
    return named;
}

bool page_example(const std::string& page, example* out) {
    const std::vector<std::string> lines = split_lines(page);
    // The heading must be a whole line exactly equal to "## Example".
    const auto heading = std::find(lines.begin(), lines.end(), "## Example");
    if (heading == lines.end()) return false;
    std::size_t next = 0;
    if (!fenced_block(lines, static_cast<std::size_t>(heading - lines.begin()), "```sh", &out->script, &next)) {
        return false;
    }
    out->expected.clear();
    // What it prints is the text block that follows, before any later heading.
    for (std::size_t i = next; i < lines.size(); ++i) {
        // A line starting with "#" ends the search, leaving expected empty while the function
        // still reports success.
        if (lines[i].rfind("#", 0) == 0) break;
        if (lines[i] == "```text") {
            std::size_t after = 0;
            fenced_block(lines, i, "```text", &out->expected, &after);
            break;
        }
    }
    return true;
}

bool output_shows(const std::string& expected, const std::string& output, std::string* missing) {
    const std::vector<std::string> got = split_lines(output);
    std::size_t at = 0;
    for (const std::string& want : split_lines(expected)) {
        while (at < got.size() && !line_matches(want, got[at])) ++at;
        if (at == got.size()) {
            *missing = want;
            return false;
        }
        // Stepping past the matched line means two identical expected lines need two output lines.
        ++at;
    }
    return true;
}

}  // namespace guide
