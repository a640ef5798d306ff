// Runs a piece of a test in a forked child, so the test can change what a
// process may not undo (its user, its signal actions, its session) and check
// the outcome from outside.  Bounded in time: a child that does not end is
// killed.
#pragma once

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

// Exit code of the child, or CHILD_KILLED (ended by a signal) or
// CHILD_TIMED_OUT (did not end in time, killed).
inline constexpr int CHILD_KILLED = -1;
inline constexpr int CHILD_TIMED_OUT = -2;

struct child_result {
    int status = CHILD_TIMED_OUT;
    std::string output;  // what the child wrote on its output descriptor
};

inline double child_clock_now() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Waits for pid until the deadline (monotonic seconds); kills it when late.
inline int wait_child_until(pid_t pid, double deadline) {
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : CHILD_KILLED;
        if (done < 0 && errno != EINTR) return CHILD_KILLED;
        if (child_clock_now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return CHILD_TIMED_OUT;
        }
        usleep(2000);
    }
}

// Forks; the child runs body(output descriptor) and ends with _exit of its
// result.  Collects the output until the child has ended.
template <typename Body>
child_result run_in_child(Body body, double timeout_seconds = 20) {
    child_result result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    if (pid == 0) {
        close(fds[0]);
        const int code = body(fds[1]);
        std::fflush(nullptr);
        _exit(code);
    }
    close(fds[1]);
    const double deadline = child_clock_now() + timeout_seconds;
    // Read until end of file; a descendant that keeps the pipe open does not
    // hold the test beyond the child's end.
    bool ended = false;
    while (!ended && child_clock_now() < deadline) {
        struct pollfd p {fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, 20);
        if (ready > 0) {
            char buffer[4096];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n > 0) {
                result.output.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0) break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : CHILD_KILLED;
            ended = true;
            struct pollfd rest {fds[0], POLLIN, 0};
            char buffer[4096];
            ssize_t n;
            while (poll(&rest, 1, 0) > 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0) {
                result.output.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    close(fds[0]);
    if (!ended) result.status = wait_child_until(pid, deadline);
    return result;
}

// Writes a text on a child's output descriptor.
inline void child_say(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Drops the calling process (a test's child) for good to uid and gid.
inline bool drop_to_user(uid_t uid, gid_t gid) {
    return setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0;
}

inline constexpr uid_t NOBODY_UID = 65534;
inline constexpr gid_t NOBODY_GID = 65534;
