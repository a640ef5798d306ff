#include "setup/setup_remote.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/status_codes.h"

namespace {

constexpr const char* PROGRAM_NAME = "rdxrfopen";

// One started program whose stream is still open.
struct remote_child {
    FILE* stream;
    pid_t pid;
};

std::vector<remote_child> g_children;
// The caller's signal mask from before the first of the open streams; only
// meaningful while g_children is not empty.
sigset_t g_caller_mask;

bool is_upper_name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

bool is_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool host_ok(const char* host) {
    if (host == nullptr || host[0] == '\0' || host[0] == '-') return false;
    for (const char* p = host; *p != '\0'; ++p) {
        if (!is_alnum(*p) && *p != '.' && *p != '-' && *p != '_') return false;
    }
    return true;
}

// A file name below the remote directory that the remote expansion takes
// literally and that cannot climb out of the directory.
bool file_name_ok(const char* name) {
    if (name[0] == '\0' || name[0] == '/' || name[0] == '-' || name[0] == '.') return false;
    for (const char* p = name; *p != '\0'; ++p) {
        if (!is_alnum(*p) && *p != '.' && *p != '_' && *p != '/' && *p != '-') return false;
    }
    for (const char* component = name; *component != '\0';) {
        const char* end = std::strchr(component, '/');
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - component) : std::strlen(component);
        if (length == 2 && component[0] == '.' && component[1] == '.') return false;
        if (end == nullptr) break;
        component = end + 1;
    }
    return true;
}

// "${NAME}" followed by a file name.
bool remote_path_ok(const char* path) {
    if (path[0] != '$' || path[1] != '{') return false;
    const char* p = path + 2;
    const char* name = p;
    while (is_upper_name_char(*p)) ++p;
    if (p == name || *p != '}') return false;
    return file_name_ok(p + 1);
}

FILE* refuse(const char* offending) {
    report_status(attach_status_text(ST_GENERAL_FAILURE, 1, offending));
    errno = 0;
    return nullptr;
}

FILE* too_long() {
    errno = ENAMETOOLONG;
    return nullptr;
}

// The program's path, or null (reported or errno set) when it cannot be had.
bool program_path(std::string* program) {
    const char* directory = std::getenv("NIMB_BIN");
    if (directory == nullptr) {
        report_status_args(ST_ENV_NOT_SET, 1, "NIMB_BIN");
        errno = 0;
        return false;
    }
    if (std::strlen(directory) + std::strlen(PROGRAM_NAME) > REMOTE_PROGRAM_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    *program = std::string(directory) + PROGRAM_NAME;
    return true;
}

void hold_signals() {
    if (!g_children.empty()) return;
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGCHLD);
    sigaddset(&held, SIGPIPE);
    sigprocmask(SIG_BLOCK, &held, &g_caller_mask);
}

// After the last open stream: a SIGPIPE raised by a write to a program that
// had ended is dropped (the write already failed with EPIPE), then the
// caller's mask comes back, and with it a SIGCHLD for a reaper that now
// finds nothing of ours.
void release_signals() {
    if (!g_children.empty()) return;
    if (sigismember(&g_caller_mask, SIGPIPE) == 0) {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        const timespec no_wait{};
        while (sigtimedwait(&pipe_only, nullptr, &no_wait) == SIGPIPE) {
        }
    }
    sigprocmask(SIG_SETMASK, &g_caller_mask, nullptr);
}

// Starts program with the three arguments and one pipe: from its standard
// output when reading, else to its standard input.
FILE* start(const std::string& program, const char* first, const char* second, const char* third, bool reading) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return nullptr;
    const int parent_end = reading ? ends[0] : ends[1];
    const int child_end = reading ? ends[1] : ends[0];
    const int child_fd = reading ? STDOUT_FILENO : STDIN_FILENO;
    FILE* stream = fdopen(parent_end, reading ? "r" : "w");
    if (stream == nullptr) {
        const int error = errno;
        close(ends[0]);
        close(ends[1]);
        errno = error;
        return nullptr;
    }
    g_children.reserve(g_children.size() + 1);
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(first), const_cast<char*>(second),
                          const_cast<char*>(third), nullptr};

    hold_signals();
    // The child must not write the caller's buffered output a second time.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        const int error = errno;
        std::fclose(stream);
        close(child_end);
        release_signals();
        errno = error;
        return nullptr;
    }
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &g_caller_mask, nullptr);
        // dup2 onto itself would keep close-on-exec set.
        const bool placed =
            child_end == child_fd ? fcntl(child_fd, F_SETFD, 0) == 0 : dup2(child_end, child_fd) == child_fd;
        if (placed) execv(program.c_str(), argv);
        report_status(status_from_errno_text(errno, 1, program.c_str()));
        std::fflush(stderr);
        _exit(127);
    }
    close(child_end);
    g_children.push_back({stream, pid});
    return stream;
}

}  // namespace

FILE* remote_fopen(const char* host, const char* path, const char* mode) {
    std::string program;
    if (!program_path(&program)) return nullptr;
    if (host == nullptr || path == nullptr || mode == nullptr) return refuse("remote_fopen()");
    if (std::strlen(host) > REMOTE_HOST_MAX || std::strlen(path) > REMOTE_PATH_MAX) return too_long();
    if (!host_ok(host)) return refuse(host);
    if (!remote_path_ok(path)) return refuse(path);
    const bool reading = std::strcmp(mode, "r") == 0;
    if (!reading && std::strcmp(mode, "w") != 0) return refuse(mode);
    return start(program, host, path, mode, reading);
}

FILE* remote_fopen_cmd(const char* host, const char* path) {
    std::string program;
    if (!program_path(&program)) return nullptr;
    if (host == nullptr || path == nullptr) return refuse("remote_fopen_cmd()");
    if (std::strlen(host) > REMOTE_HOST_MAX || std::strlen(path) > REMOTE_PATH_MAX) return too_long();
    if (!host_ok(host)) return refuse(host);
    if (path[0] == '\0' || path[0] == '-') return refuse(path);
    return start(program, host, "-c", path, true);
}

status_code remote_fclose(FILE* stream) {
    std::size_t index = 0;
    while (index < g_children.size() && g_children[index].stream != stream) ++index;
    if (stream == nullptr || index == g_children.size()) {
        return attach_status_text(ST_GENERAL_FAILURE, 1, "remote_fclose()");
    }
    const pid_t pid = g_children[index].pid;
    g_children.erase(g_children.begin() + static_cast<std::ptrdiff_t>(index));

    // Closing a write stream is the end of the file for the program.
    status_code closed = STATUS_OK;
    if (std::fclose(stream) != 0) closed = status_from_errno_text(errno, 1, "remote_fclose()");

    status_code result = STATUS_OK;
    int wait_status = 0;
    pid_t waited = 0;
    do {
        waited = waitpid(pid, &wait_status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        result = status_from_errno_text(errno, 1, "remote_fclose()");
    } else if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) != 0) {
        result = attach_status_text(ST_GENERAL_FAILURE, 2, "rdxrfopen exit status %d", WEXITSTATUS(wait_status));
    } else if (WIFSIGNALED(wait_status)) {
        result = attach_status_text(ST_GENERAL_FAILURE, 2, "rdxrfopen signal %d", WTERMSIG(wait_status));
    }
    release_signals();
    // What the program said about its end says more than the broken pipe.
    return status_ok(result) ? closed : result;
}
