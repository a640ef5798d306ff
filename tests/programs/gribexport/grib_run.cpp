#include "grib_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/run_command.h"

namespace gribrun {

workspace::workspace() {
    std::string pattern = (fs::temp_directory_path() / "gribtestXXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir = pattern;
    fs::create_directory(dir / "conf");
    fs::create_directory(dir / "log");
}

workspace::~workspace() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

void workspace::write_conf(const std::vector<std::string>& lines) const {
    std::ofstream f(dir / "conf" / "gribexport.conf");
    for (const std::string& line : lines) f << line << "\n";
}

std::string read_text(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

run_result run_gribexport(const workspace& w, const fs::path& input, const std::map<std::string, std::string>& env,
                          const fs::path& output) {
    std::map<std::string, std::string> vars = {{"NIMB_CONFIG", (w.dir / "conf").string() + "/"},
                                               {"NIMB_LOG", (w.dir / "log").string() + "/"},
                                               {"TZ", "UTC"},
                                               {"LC_ALL", "C"},
                                               {"PATH", "/usr/bin:/bin"}};
    for (const auto& [name, value] : env) vars[name] = value;
    std::vector<std::string> entries;
    for (const auto& [name, value] : vars) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    const fs::path out_path = output.empty() ? w.dir / "out.grib" : output;
    const fs::path err_path = w.dir / "err.txt";
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        const int in = open(input.c_str(), O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        char* argv[] = {const_cast<char*>(GRIBEXPORT_PROG), nullptr};
        execve(GRIBEXPORT_PROG, argv, envp.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run_result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (output.empty()) r.out = read_text(out_path);
    r.err = read_text(err_path);
    return r;
}

void build_product(const fs::path& path, const std::vector<std::string>& args) {
    std::string command = "/usr/bin/python3 " NIMB_SOURCE_DIR "/tests/support/product_builder.py";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " '" + path.string() + "' 2>&1";
    std::string output;
    if (run_command(command, &output) != 0) throw std::runtime_error("product_builder: " + output);
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int shell(const std::string& command, std::string* output) { return run_command(command, output); }

}  // namespace gribrun
