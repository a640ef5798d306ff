// The exit clean-ups: run on every way out, latest first, and the
// clean-up-only handler of the programs that install no reporting one.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "base/exit_cleanup.h"

namespace {

// Each clean-up writes its letter to the pipe given to the child.
int pipe_out = -1;
void write_a() { (void)!write(pipe_out, "a", 1); }
void write_b() { (void)!write(pipe_out, "b", 1); }

struct child_end {
    int status;
    std::string cleanups;
};

// Runs body in a child with clean-ups a then b registered (a twice).
template <typename Body>
child_end in_child(Body body) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        pipe_out = fds[1];
        if (!register_exit_cleanup(write_a) || !register_exit_cleanup(write_b) || !register_exit_cleanup(write_a)) {
            _exit(7);
        }
        body();
        _exit(8);
    }
    close(fds[1]);
    child_end end{};
    char buffer[16];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) end.cleanups.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, &end.status, 0);
    return end;
}

TEST(ExitCleanup, EveryWayOutRunsThemLatestFirst) {
    child_end end = in_child([] { std::exit(0); });
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0);
    EXPECT_EQ(end.cleanups, "ba");

    end = in_child([] { exit_after_cleanups(1); });
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 1);
    EXPECT_EQ(end.cleanups, "ba");
}

// Without a reporting handler a signal still ends the program by its own
// default action (the status a shell shows), after the clean-ups.
TEST(ExitCleanup, CleanupOnlyHandlerDiesByTheSignal) {
    for (int s : {SIGTERM, SIGINT, SIGSEGV}) {
        child_end end = in_child([s] {
            init_cleanup_signals();
            raise(s);
        });
        EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == s) << s << " " << end.status;
        EXPECT_EQ(end.cleanups, "ba") << s;
    }
}

// Held terminating signals never end the run; it ends with its own status.
TEST(ExitCleanup, HeldSignalsLeaveTheStatusToTheRun) {
    child_end end = in_child([] {
        init_cleanup_signals();
        hold_terminating_signals();
        raise(SIGTERM);
        raise(SIGINT);
        std::exit(terminating_signals_held() ? 0 : 5);
    });
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << end.status;
    EXPECT_EQ(end.cleanups, "ba");
}

}  // namespace
