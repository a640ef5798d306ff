#include "ufimport_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <cctype>
#include <sstream>
#include <stdexcept>

namespace ufrun {

namespace {

// Length of a leading "hh:mm:ss dd MON yyyy ZONE:" prefix, 0 when there is none.
std::size_t prefix_length(const std::string& line) {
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
    if (colon == std::string::npos || line.find(' ', n) < colon) return 0;
    return colon + 1;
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
    std::string pattern = "/tmp/ufimport_" + tag + "_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    workspace w;
    w.dir = pattern;
    w.conf = w.dir / "conf";
    w.temp = w.dir / "temp";
    w.input = w.dir / "input.uf";
    w.output = w.dir / "out.raw";
    fs::create_directory(w.conf);
    fs::create_directory(w.temp);
    return w;
}

void remove_workspace(const workspace& w) {
    std::error_code ec;
    fs::remove_all(w.dir, ec);
}

void write_conf(const workspace& w, const std::vector<std::string>& lines) {
    std::ofstream out(w.conf / "ufimport.conf", std::ios::trunc);
    for (const std::string& l : lines) out << l << "\n";
}

std::vector<std::string> environment(const workspace& w,
                                     const std::map<std::string, std::optional<std::string>>& env) {
    std::map<std::string, std::optional<std::string>> all = {
        {"NIMB_CONFIG", w.conf.string() + "/"},
        {"NIMB_TEMP", w.temp.string() + "/"},
        {"NIMB_LOG", w.dir.string() + "/"},
        {"TZ", "UTC"},
        {"LC_ALL", "C"},
        {"PATH", "/usr/bin:/bin"},
    };
    for (const auto& [k, v] : env) all[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : all)
        if (v) out.push_back(k + "=" + *v);
    return out;
}

started_run start(const std::vector<std::string>& args, const std::vector<std::string>& env, int error_fd,
                  const std::string& program_path) {
    started_run started;
    int err_fd = error_fd;
    if (err_fd < 0) {
        char err_name[] = "/tmp/ufimport_err_XXXXXX";
        err_fd = mkstemp(err_name);
        if (err_fd < 0) throw std::runtime_error("mkstemp");
        started.err_path = err_name;
    }
    std::vector<char*> argv;
    std::string program = program_path;
    argv.push_back(program.data());
    std::vector<std::string> a = args;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> e = env;
    std::vector<char*> envp;
    for (std::string& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err_fd, 2);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (error_fd < 0) close(err_fd);
    started.pid = pid;
    return started;
}

run_result finish(const started_run& started) {
    int status = 0;
    waitpid(started.pid, &status, 0);
    run_result r;
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    if (!started.err_path.empty()) {
        std::ifstream in(started.err_path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        r.err = s.str();
        r.lines = strip_prefixes(r.err);
        unlink(started.err_path.c_str());
    }
    return r;
}

run_result run(const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& program) {
    return finish(start(args, env, -1, program));
}

std::vector<std::string> default_args(const workspace& w) {
    return {"-if:input.uf", "-ip:" + w.input.string(), "-op:" + w.output.string()};
}

std::vector<std::string> temp_entries(const workspace& w) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(w.temp)) names.push_back(e.path().filename().string());
    return names;
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace ufrun
