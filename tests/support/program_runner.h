// Runs one of the suite's programs as a child process from a test: a work
// directory with conf/ (NIMB_CONFIG) and temp/ (NIMB_TEMP), a cleaned
// environment, the child's standard input from a file, and what it wrote on
// standard output and standard error.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace progrun {

namespace fs = std::filesystem;

// Exit statuses that the sanitizer build gives to a sanitizer report
// (cmake/sanitizer_options.txt): distinct from 0, 1 and every status of the
// programs, so a memory error is never taken for a refusal.
inline constexpr int ASAN_EXIT_STATUS = 86;
inline constexpr int UBSAN_EXIT_STATUS = 87;

struct run_result {
    int status = -1;                 // exit status; -1 when the program did not exit
    int signal = 0;                  // the signal that ended it, if any
    std::string out;                 // standard output as written
    std::string err;                 // standard error as written
    std::vector<std::string> lines;  // standard error's lines with their log time prefix removed
};

// The lines of a log text, each without its "hh:mm:ss dd MON yyyy ZONE:"
// prefix (the local-time log line), each ending in "\n".
std::vector<std::string> strip_prefixes(const std::string& text);

// A work directory: dir, with conf/ (NIMB_CONFIG) and temp/ (NIMB_TEMP);
// NIMB_LOG is dir itself.
struct workspace {
    fs::path dir;
    fs::path conf;
    fs::path temp;
};

// Makes "/tmp/<tag>_XXXXXX" with its conf/ and temp/.
workspace make_workspace(const std::string& tag);
void remove_workspace(const workspace& w);

// Writes conf/<file> with one line for each entry.
void write_conf(const workspace& w, const std::string& file, const std::vector<std::string>& lines);

// Environment of a run: NIMB_CONFIG, NIMB_TEMP, NIMB_LOG, TZ=UTC, LC_ALL=C,
// PATH=/usr/bin:/bin, and the sanitizer options of the test build; entries
// of env replace those (an empty optional removes the variable).
std::vector<std::string> environment(const workspace& w,
                                     const std::map<std::string, std::optional<std::string>>& env = {});

// What to run: the program's path, its arguments (after the program name),
// its environment, and optionally a file for standard input (else
// /dev/null) and a descriptor for standard error (else a file that finish
// reads back).
struct run_spec {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string stdin_path;
    int error_fd = -1;
};

// This process's ASAN_OPTIONS with more options after them (later options
// win), e.g. "detect_leaks=0" for a child that a signal may end inside an
// allocation.
std::string asan_options_with(const std::string& more);

// A started run: the child's process id and the files receiving its output.
struct started_run {
    int pid = -1;
    std::string out_path;
    std::string err_path;
};

started_run start(const run_spec& spec);
// Waits for a started run and collects what it wrote.  A run that ended
// with a sanitizer's exit status fails the calling test, whatever the test
// expected, with the sanitizer's report (the child's standard error) in the
// failure message.
run_result finish(const started_run& started);
// start and finish.
run_result run(const run_spec& spec);

// Entries left in the workspace's temporary directory.
std::vector<std::string> temp_entries(const workspace& w);

// tests/support/product_builder.py with the arguments, into path; throws
// std::runtime_error with the builder's output when it fails.
void build_product(const fs::path& path, const std::vector<std::string>& args);

std::vector<uint8_t> read_bytes(const fs::path& path);
void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes);

}  // namespace progrun
