/*
 * Starts the suite's programs as child processes for tests and collects what they wrote. start
 * forks and execs the program with standard input from a file or /dev/null, and with standard
 * output and error going to fresh files under /tmp. finish waits for the child, reads those files
 * back, deletes them and strips the log time prefixes from standard error's lines. Every start
 * must be matched by one finish, since only finish reaps the child and removes its files. The
 * workspace helpers make the conf/ and temp/ directories that environment points the child at.
 */
#include "support/program_runner.h"
#include "support/run_command.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdexcept>

namespace progrun {

namespace {

// Length of a leading "hh:mm:ss dd MON yyyy ZONE:" prefix, 0 when there is none.
std::size_t prefix_length(const std::string& line) {
    // Matched character by character over its 21 characters. For "12:34:56 14 DEC 2026 UTC: text"
    // the shape fits and the colon after the zone is at index 24, so 25 is returned, leaving "
    // text".
    static const char shape[] = "99:99:99 99 AAA 9999 ";  // 9 digit, A letter, others themselves
    const std::size_t n = sizeof shape - 1;
    if (line.size() < n) return 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = line[i];
        const bool ok = shape[i] == '9' ? std::isdigit(static_cast<unsigned char>(c)) != 0
                        : shape[i] == 'A' ? std::isupper(static_cast<unsigned char>(c)) != 0
                                          : c == shape[i];
        if (!ok) return 0;
    }
    const std::size_t colon = line.find(':', n);
    // The zone must be one word ending in a colon. A space before the colon, or no colon at all,
    // means the line has no prefix and is kept whole.
    if (colon == std::string::npos || line.find(' ', n) < colon) return 0;
    return colon + 1;
}

std::string read_text(const std::string& path) {
    // Binary mode keeps the bytes as written, CR included.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A new file for the child's output, its path into *path.
int output_file(const char* tag, std::string* path) {
    std::string name = std::string("/tmp/progrun_") + tag + "_XXXXXX";
    // mkstemp replaces the XXXXXX in place and opens the file; the caller owns the descriptor and
    // must close it.
    const int fd = mkstemp(name.data());
    if (fd < 0) throw std::runtime_error("mkstemp");
    *path = name;
    return fd;
}

}  // namespace

std::vector<std::string> strip_prefixes(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line.substr(prefix_length(line)) + "\n");
    return lines;
}

workspace make_workspace(const std::string& tag) {
    std::string pattern = "/tmp/" + tag + "_XXXXXX";
    // mkdtemp rewrites the pattern into the name of the directory it made, which becomes dir.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    workspace w;
    w.dir = pattern;
    w.conf = w.dir / "conf";
    w.temp = w.dir / "temp";
    fs::create_directory(w.conf);
    fs::create_directory(w.temp);
    return w;
}

void remove_workspace(const workspace& w) {
    std::error_code ec;
    // The error_code overload makes a failed removal silent instead of throwing.
    fs::remove_all(w.dir, ec);
}

void write_conf(const workspace& w, const std::string& file, const std::vector<std::string>& lines) {
    // trunc replaces any earlier file of the same name.
    std::ofstream out(w.conf / file, std::ios::trunc);
    for (const std::string& l : lines) out << l << "\n";
}

std::vector<std::string> environment(const workspace& w,
                                     const std::map<std::string, std::optional<std::string>>& env) {
    // The directories are passed with a trailing slash.
    std::map<std::string, std::optional<std::string>> all = {
        {"NIMB_CONFIG", w.conf.string() + "/"},
        {"NIMB_TEMP", w.temp.string() + "/"},
        {"NIMB_LOG", w.dir.string() + "/"},
        {"TZ", "UTC"},
        {"LC_ALL", "C"},
        {"PATH", "/usr/bin:/bin"},
    };
    // Sanitizer options are copied from this process only when they are set here, so the child
    // runs with the test's sanitizer options.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) all[name] = value;
    }
    // Entries of env are applied last and so win over the defaults. An empty optional stays in the
    // map but is skipped below, so the variable is absent.
    for (const auto& [k, v] : env) all[k] = v;
    std::vector<std::string> out;
    // The result is sorted by name, as the map is.
    for (const auto& [k, v] : all)
        if (v) out.push_back(k + "=" + *v);
    return out;
}

std::string asan_options_with(const std::string& more) {
    const char* own = std::getenv("ASAN_OPTIONS");
    // With no own options, or empty ones, the result is more alone, e.g. "detect_leaks=0";
    // otherwise it is "own:detect_leaks=0".
    return own != nullptr && own[0] != '\0' ? std::string(own) + ":" + more : more;
}

started_run start(const run_spec& spec) {
    started_run started;
    // A caller's descriptor is used as it is and left open for the caller; otherwise a file is
    // made, and finish reads it by its path.
    int err_fd = spec.error_fd;
    if (err_fd < 0) err_fd = output_file("err", &started.err_path);
    const int out_fd = output_file("out", &started.out_path);
    const int in_fd = open(spec.stdin_path.empty() ? "/dev/null" : spec.stdin_path.c_str(), O_RDONLY);
    if (in_fd < 0) throw std::runtime_error("cannot open " + spec.stdin_path);

    std::vector<char*> argv;
    // The strings are copied so that data() gives the writable char* that execve takes, alive
    // until the exec. argv[0] is the program path itself, which execve uses without a PATH search.
    std::string program = spec.program;
    argv.push_back(program.data());
    std::vector<std::string> a = spec.args;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> e = spec.env;
    std::vector<char*> envp;
    for (std::string& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        // In the child the three descriptors become standard input, output and error before the
        // exec.
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails; finish then reports exit status 127.
        _exit(127);
    }
    // The parent closes its copies, so only the child holds these files open.
    close(in_fd);
    close(out_fd);
    if (spec.error_fd < 0) close(err_fd);
    started.pid = pid;
    return started;
}

run_result finish(const started_run& started) {
    int status = 0;
    waitpid(started.pid, &status, 0);
    run_result r;
    // A child ended by a signal leaves status at -1 and sets signal instead.
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    // The files are read only after the child has exited, so they hold all it wrote, and they are
    // unlinked once read.
    if (!started.out_path.empty()) {
        r.out = read_text(started.out_path);
        unlink(started.out_path.c_str());
    }
    // With a caller's error_fd there is no err_path, so err and lines stay empty.
    if (!started.err_path.empty()) {
        r.err = read_text(started.err_path);
        r.lines = strip_prefixes(r.err);
        unlink(started.err_path.c_str());
    }
    // ADD_FAILURE is non-fatal, so the result is still returned to the test.
    if (r.status == ASAN_EXIT_STATUS || r.status == UBSAN_EXIT_STATUS) {
        ADD_FAILURE() << "the program stopped on a sanitizer report (exit status " << r.status << "):\n"
                      << (started.err_path.empty() ? "(standard error was not collected)" : r.err);
    }
    return r;
}

// Blocks until the child exits.
run_result run(const run_spec& spec) { return finish(start(spec)); }

std::vector<std::string> temp_entries(const workspace& w) {
    std::vector<std::string> names;
    // Names come in directory order, unsorted.
    for (const auto& e : fs::directory_iterator(w.temp)) names.push_back(e.path().filename().string());
    return names;
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void build_product(const fs::path& path, const std::vector<std::string>& args) {
    std::string command = "/usr/bin/python3 " NIMB_SOURCE_DIR "/tests/support/product_builder.py";
    // Each argument is wrapped in single quotes for the shell.
    for (const std::string& a : args) command += " '" + a + "'";
    // "--": an option that takes several values must not swallow the path.
    command += " -- '" + path.string() + "' 2>&1";
    std::string output;
    // output holds standard error too, merged by 2>&1, so the exception carries the builder's
    // messages.
    if (run_command(command, &output) != 0) throw std::runtime_error("product_builder: " + output);
}

}  // namespace progrun
