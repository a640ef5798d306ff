/*
 * Runs the Python checker on a file through popen, collects its stdout dump and first stderr line,
 * and parses the dump into records. A "record" line opens a new record, while "optional" and
 * "field" lines attach to the newest one and are dropped if no record exists yet.
 */
#include "support/uf_check.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace ufcheck {

namespace {

// Keeps each key=value word, split at its first '='; words without '=' are skipped and a repeated
// key keeps its last value.
line parse_line(std::istringstream& words) {
    line out;
    std::string word;
    while (words >> word) {
        const auto eq = word.find('=');
        if (eq != std::string::npos) out[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return out;
}

}  // namespace

result check_file(const std::string& path) {
    const std::string script = std::string(NIMB_SOURCE_DIR) + "/tests/support/uf_check.py";
    const std::string err_path = path + ".check_err";
    // Stderr goes to a side file so stdout holds only the dump.
    const std::string command = "/usr/bin/python3 '" + script + "' '" + path + "' 2>'" + err_path + "'";
    result r;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    std::string text;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    const int status = pclose(pipe);
    // A checker killed by a signal also reports -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(err_path);
    std::getline(err, r.fault);
    std::remove(err_path.c_str());

    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        std::istringstream words(l);
        std::string kind;
        words >> kind;
        if (kind == "record") {
            r.records.push_back(record{parse_line(words), {}, {}});
        } else if (kind == "optional" && !r.records.empty()) {
            r.records.back().optional = parse_line(words);
        } else if (kind == "field" && !r.records.empty()) {
            r.records.back().fields.push_back(parse_line(words));
        }
    }
    return r;
}

std::vector<int> numbers(const std::string& value) {
    std::vector<int> out;
    std::istringstream in(value);
    for (std::string item; std::getline(in, item, ',');) {
        // Empty items are skipped, so "1,,3" yields 1 and 3.
        if (!item.empty()) out.push_back(std::stoi(item));
    }
    return out;
}

}  // namespace ufcheck
