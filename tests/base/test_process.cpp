/*
 * Tests the process helpers: operator and observer lists read from environment variables, killing
 * and probing processes, starting programs by several wrappers, becoming a daemon, and switching
 * user identity. Tests that change process-wide state (uid, process group, SIGCHLD handler,
 * daemonizing) run inside run_in_child, which returns the child's exit status and what it sent
 * with child_say. Daemons outlive that child, so they report through files in a private_dir that
 * wait_for_file polls. Tests that need root skip through REQUIRE_ROOT, and HELPER is the program
 * most of them start.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/status_codes.h"
#include "support/forked_child.h"
#include "support/run_command.h"

namespace fs = std::filesystem;

namespace {

// The helper program built with the tests. Its replies to arguments such as "is-operator root" or
// "daemon:<path>" are what these tests compare.
const char* const HELPER = PROCESS_HELPER;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// An empty string is not decimal.
bool is_decimal(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A private directory for one test, removed at the end.
struct private_dir {
    std::string path;
    private_dir() {
        char name[] = "/tmp/nimb-process-XXXXXX";
        // path stays empty when mkdtemp fails. Tests assert on that, and the destructor then has
        // nothing to remove.
        if (mkdtemp(name) != nullptr) path = name;
    }
    ~private_dir() {
        if (path.empty()) return;
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Waits (bounded) for a file to appear and returns its contents.
std::string wait_for_file(const std::string& path, double seconds = 10) {
    // child_clock_now counts in seconds, since seconds is added to it for the deadline.
    const double deadline = child_clock_now() + seconds;
    while (child_clock_now() < deadline) {
        std::ifstream in(path);
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        }
        // Polls every 5 ms. On timeout it returns "", which then fails the caller's comparison.
        usleep(5000);
    }
    return "";
}

// A uid that no account has: a child that takes it can signal no process
// of anybody else's, whatever it gets wrong.
uid_t unused_uid() {
    // Starting near 3900000000 plus pid mod 10000 lets concurrent runs try different ids. The
    // search moves up until getpwuid finds no account, and the largest start, 3900009999, is still
    // below 2^32.
    for (uid_t uid = 3900000000u + static_cast<uid_t>(getpid() % 10000);; ++uid) {
        if (getpwuid(uid) == nullptr) return uid;
    }
}

// The do/while(0) makes the macro a single statement. GTEST_SKIP returns from the test body.
#define REQUIRE_ROOT()                                                              \
    do {                                                                            \
        if (geteuid() != 0) GTEST_SKIP() << "needs root to change the child's user"; \
    } while (0)

// ---- Operator and observer lists -------------------------------------------

TEST(Process, EnvListContains) {
    // The cases show matching ignores case and surrounding blanks and needs a whole word. A null,
    // empty, blank or two-word name never matches, and an unset variable gives 0.
    setenv("NIMB_TEST_LIST", " Alpha  beta ", 1);
    unsetenv("NIMB_TEST_UNSET");
    struct {
        const char* variable;
        const char* name;
        int expected;
    } const cases[] = {
        {"NIMB_TEST_LIST", "alpha", 1},  {"NIMB_TEST_LIST", "ALPHA", 1},  {"NIMB_TEST_LIST", "bEtA", 1},
        {"NIMB_TEST_LIST", "alph", 0},   {"NIMB_TEST_LIST", "betas", 0},  {"NIMB_TEST_LIST", "", 0},
        {"NIMB_TEST_LIST", nullptr, 0},  {"NIMB_TEST_LIST", " ", 0},      {"NIMB_TEST_LIST", "alpha  beta", 0},
        {"NIMB_TEST_UNSET", "alpha", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(env_list_contains(c.variable, c.name), c.expected)
            << c.variable << " '" << (c.name ? c.name : "(null)") << "'";
    }
    // is_operator reads only NIMB_OPERATORS and is_observer only NIMB_OBSERVERS, so a name in one
    // list does not count in the other.
    setenv("NIMB_OPERATORS", "ops Radar", 1);
    setenv("NIMB_OBSERVERS", "watcher", 1);
    EXPECT_EQ(is_operator("radar"), 1);
    EXPECT_EQ(is_operator("watcher"), 0);
    EXPECT_EQ(is_observer("WATCHER"), 1);
    EXPECT_EQ(is_observer("ops"), 0);
}

// A setgid run trusts no operator list from its caller's environment.
TEST(Process, IsOperatorIgnoresTheListInSetgidRuns) {
    REQUIRE_ROOT();
    private_dir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string copy = dir.path + "/helper";
    // Working on a copy lets chown and chmod change a private file rather than the built helper.
    fs::copy_file(HELPER, copy);
    chmod(dir.path.c_str(), 0755);
    const std::string run = "NIMB_OPERATORS='x root y' " + copy + " is-operator root";
    std::string out;

    ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
    ASSERT_EQ(run_command(run, &out), 0);
    EXPECT_EQ(out, "1 0\n") << "a plain run reads the list";

    ASSERT_EQ(chown(copy.c_str(), 0, NOBODY_GID), 0);
    // 02755 adds the setgid bit, with group NOBODY_GID from the chown above.
    ASSERT_EQ(chmod(copy.c_str(), 02755), 0);
    ASSERT_EQ(run_command(run, &out), 0);
    // The second number reads 65534 only when the setgid bit took effect. Otherwise the run proves
    // nothing about setgid, so the test skips.
    if (out.find(" 65534") == std::string::npos) {
        GTEST_SKIP() << "the setgid bit is ignored here (nosuid mount?): " << out;
    }
    EXPECT_EQ(out, "0 65534\n");
}

// ---- Killing and probing -----------------------------------------------------

TEST(Process, KillSparesPidsBelowTwo) {
    REQUIRE_ROOT();
    // The child leads its own process group with a sibling in it, under a
    // uid of nobody's: a wrong kill of 0 ends both, of -1 the sibling.
    const uid_t uid = unused_uid();
    child_result r = run_in_child([uid](int out) {
        // Exit code 3 marks a failed setup, distinct from the 0 the test expects.
        if (setpgid(0, 0) != 0 || !drop_to_user(uid, uid)) return 3;
        const pid_t sibling = fork();
        if (sibling == 0) {
            for (;;) pause();
        }
        std::string text;
        for (pid_t pid : {0, 1, -1}) {
            // Each of 0, 1 and -1 must return 1 without signalling, checked by the sibling
            // surviving below.
            text += std::to_string(pid) + ":" + std::to_string(rdx_kill_process(pid)) + " ";
        }
        // A signal sent arrives a moment later: give it time to show.
        bool alive = true;
        // Up to 50 polls 2 ms apart, about 100 ms, to see whether the sibling ended.
        for (int i = 0; i < 50 && alive; ++i) {
            alive = waitpid(sibling, nullptr, WNOHANG) == 0;
            usleep(2000);
        }
        text += std::string("sibling:") + (alive ? "alive" : "gone");
        // The sibling is killed and reaped either way, so nothing outlives the child.
        kill(sibling, SIGKILL);
        waitpid(sibling, nullptr, 0);
        child_say(out, text);
        return 0;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "0:1 1:1 -1:1 sibling:alive");
}

TEST(Process, KillAndProbe) {
    const pid_t child = fork();
    if (child == 0) {
        // The child only pauses, so a signal is the only way it ends.
        for (;;) pause();
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(lrdx_process_exists(child), 1);
    EXPECT_EQ(rdx_kill_process(child), STATUS_OK);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Once reaped, the pid no longer exists, and a second kill gives the status of ESRCH.
    EXPECT_EQ(lrdx_process_exists(child), 0);
    EXPECT_EQ(status_base(rdx_kill_process(child)), status_from_errno(ESRCH));
    // 0, 1 and -1 are always reported as not existing, while the test's own pid is.
    for (pid_t pid : {0, 1, -1}) EXPECT_EQ(lrdx_process_exists(pid), 0) << pid;
    EXPECT_EQ(lrdx_process_exists(getpid()), 1);
}

// ---- Starting programs ---------------------------------------------------------

TEST(Process, ForkWithPipesPassesDescriptorsAndSixEntries) {
    struct {
        std::vector<const char*> argv;
        std::vector<std::string> expected_head;
    } const cases[] = {
        {{"P", "A"}, {"P", "A", "-pipe"}},
        {{"P", "a1", "a2", "a3", "a4", "a5", "dropped"}, {"P", "a1", "a2", "a3", "a4", "a5", "-pipe"}},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.argv) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        int to_child = -1, from_child = -1;
        status_code status = 0;
        const pid_t pid = fork_with_pipes(HELPER, argv.data(), &to_child, &from_child, &status);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(status, STATUS_OK);
        const std::string input = "echo me\n";
        ASSERT_EQ(write(to_child, input.data(), input.size()), static_cast<ssize_t>(input.size()));
        // Closing the write end gives the helper end of file on its input. The read loop below
        // then runs until the helper closes its output.
        close(to_child);
        std::string got;
        char buffer[512];
        ssize_t n;
        while ((n = read(from_child, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
        close(from_child);
        int wstatus = 0;
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
        EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);

        const std::vector<std::string> lines = lines_of(got);
        const std::size_t head = c.expected_head.size();
        ASSERT_EQ(lines.size(), head + 3) << got;
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(head)), c.expected_head);
        // After the arguments come two decimal lines, then the input echoed back.
        EXPECT_TRUE(is_decimal(lines[head]) && is_decimal(lines[head + 1])) << got;
        EXPECT_EQ(lines[head + 2], "echo me");
    }
}

// Output the parent had buffered before a fork appears once, also when the
// child's exec fails and it flushes its streams.
TEST(Process, FailedExecPrintsParentOutputOnce) {
    const char* const missing = "/nonexistent/nimb-program";
    for (int wrapper = 0; wrapper < 3; ++wrapper) {
        child_result r = run_in_child([&](int out) {
            // Flushing before dup2 keeps earlier output out of the pipe. The 4096-byte full buffer
            // then holds the printed line across the fork, which the expected output must contain
            // only once.
            std::fflush(stdout);
            if (dup2(out, STDOUT_FILENO) < 0) return 3;
            setvbuf(stdout, nullptr, _IOFBF, 4096);
            std::printf("buffered before the fork\n");
            pid_t pid = -1;
            status_code status = 0;
            char* argv[] = {const_cast<char*>("x"), nullptr};
            // Each wrapper is tried with the same missing program. The child must exit 1 while the
            // wrapper itself still returns status 1.
            if (wrapper == 0) status = rdx_fork_process(&pid, missing, "x");
            if (wrapper == 1) pid = rdx_fork_execv(missing, argv, &status);
            if (wrapper == 2) pid = fork_with_pipes(missing, argv, nullptr, nullptr, &status);
            int wstatus = 0;
            // Exit code 4 marks a failure to start or to wait for the child.
            if (pid <= 0 || waitpid(pid, &wstatus, 0) != pid) return 4;
            std::printf("child exit %d, status %d\n", WEXITSTATUS(wstatus), status);
            return 0;
        });
        EXPECT_EQ(r.status, 0) << wrapper;
        EXPECT_EQ(r.output, "buffered before the fork\nchild exit 1, status 1\n") << wrapper;
    }
}

// The output goes to the given file and every argument arrives as it stands
// (blanks, quotes, patterns and a leading "-" are never interpreted); the
// exit status, an end by a signal and a program that cannot start.
TEST(Process, SpawnToFileRunsWithoutAShell) {
    private_dir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string out_path = dir.path + "/out";
    const int fd = open(out_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // printf repeats its format for each argument, so each one appears bracketed exactly as
    // passed: blanks, quotes, $HOME, * and a leading -o.
    char* argv[] = {const_cast<char*>("printf"), const_cast<char*>("[%s]"), const_cast<char*>("a b"),
                    const_cast<char*>("'q\"$HOME"), const_cast<char*>("*"), const_cast<char*>("-o"), nullptr};
    int exit_status = 99;
    ASSERT_EQ(spawn_to_file("/usr/bin/printf", argv, fd, &exit_status), STATUS_OK);
    EXPECT_EQ(exit_status, 0);
    close(fd);
    std::ifstream in(out_path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "[a b]['q\"$HOME][*][-o]");

    struct case_row { const char* script; int exit_status; };
    // kill -9 $$ makes the shell end by a signal, which spawn_to_file reports as exit status -1.
    const case_row cases[] = {{"exit 3", 3}, {"kill -9 $$", -1}};
    for (const auto& c : cases) {
        char* sh[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(c.script), nullptr};
        ASSERT_EQ(spawn_to_file("/bin/sh", sh, STDOUT_FILENO, &exit_status), STATUS_OK) << c.script;
        EXPECT_EQ(exit_status, c.exit_status) << c.script;
    }

    exit_status = 99;
    EXPECT_EQ(status_base(spawn_to_file("/nonexistent/nimb-program", argv, STDOUT_FILENO, &exit_status)),
              status_from_errno(ENOENT));
    // A program that cannot start sets exit_status to -1, besides the ENOENT status.
    EXPECT_EQ(exit_status, -1);
}

TEST(Process, BecomeDaemonDetachesOntoDevNull) {
    private_dir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string result = dir.path + "/daemon";
    child_result r = run_in_child([&](int) {
        const status_code status = become_daemon();
        // Here only the daemon (the grandchild) goes on.
        std::string text = std::to_string(status);
        // Descriptors 0 to 2 are read through /proc/self/fd. They must all point at /dev/null, the
        // working directory must be "/", the process must lead its session, and the old umask
        // (returned by umask(0)) must be 0.
        for (int fd = 0; fd < 3; ++fd) {
            char target[64] = "";
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0) target[n] = '\0';
            text += std::string(" ") + target;
        }
        char cwd[64] = "";
        text += std::string(" ") + (getcwd(cwd, sizeof cwd) ? cwd : "?");
        text += getsid(0) == getpid() ? " leader" : " member";
        text += " umask" + std::to_string(umask(0));
        // Writing a .tmp file and renaming it means wait_for_file never reads half-written text.
        std::ofstream((result + ".tmp").c_str()) << text;
        std::rename((result + ".tmp").c_str(), result.c_str());
        return 0;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(wait_for_file(result), "1 /dev/null /dev/null /dev/null / leader umask0");
}

void marker_handler(int) {}

TEST(Process, ForkDaemonRunsTheProgramDetachedAndRestoresSigchld) {
    private_dir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string result = dir.path + "/started";
    child_result r = run_in_child([&](int out) {
        struct sigaction mine {};
        mine.sa_handler = marker_handler;
        sigemptyset(&mine.sa_mask);
        sigaction(SIGCHLD, &mine, nullptr);
        // rdx_fork_daemon must leave the SIGCHLD handler installed above in place, checked by
        // reading the disposition afterwards.
        const status_code status = rdx_fork_daemon(HELPER, ("daemon:" + result).c_str());
        struct sigaction now {};
        sigaction(SIGCHLD, nullptr, &now);
        child_say(out, std::to_string(status) + (now.sa_handler == marker_handler ? " restored" : " lost"));
        return 0;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "1 restored");
    // The daemon runs from "/", no longer a child of the caller.
    const std::string text = wait_for_file(result);
    // The daemon's file must start with "/ ", its working directory.
    EXPECT_EQ(text.rfind("/ ", 0), 0u) << text;
}

// ---- User identity ----------------------------------------------------------------

TEST(Process, BecomeUserAndRoot) {
    REQUIRE_ROOT();
    // From root: the effective uid moves, the saved uid stays 0, root comes back.
    child_result r = run_in_child([](int out) {
        // From root, become_user moves only the effective uid and the saved uid stays 0, which is
        // what lets become_root succeed afterwards.
        std::string text = std::to_string(become_user(NOBODY_UID));
        uid_t ruid, euid, suid;
        getresuid(&ruid, &euid, &suid);
        text += " " + std::to_string(euid) + "/" + std::to_string(suid);
        const status_code root = become_root();
        text += " " + std::to_string(root) + " " + std::to_string(geteuid());
        child_say(out, text);
        return 0;
    });
    EXPECT_EQ(r.output, "1 65534/0 1 0");
    // From nobody for good: both switches are refused.
    r = run_in_child([](int out) {
        // After drop_to_user no saved root uid remains, so both switches fail with their own
        // statuses and the effective uid is unchanged.
        if (!drop_to_user(NOBODY_UID, NOBODY_GID)) return 3;
        const status_code user = become_user(1);
        const status_code root = become_root();
        child_say(out, std::to_string(user) + " " + std::to_string(root) + " " + std::to_string(geteuid()));
        return 0;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, std::to_string(ST_USER_SWITCH_FAILED) + " " + std::to_string(ST_ROOT_SWITCH_FAILED) + " 65534");
}

TEST(Process, BecomeOperatorFollowsTheAccount) {
    const struct passwd* account = getpwnam("operator");
    if (account != nullptr && geteuid() != 0) GTEST_SKIP() << "needs root to switch to the operator account";
    const std::string expected =
        account == nullptr ? std::to_string(ST_NO_SUCH_USER) : "1 " + std::to_string(account->pw_uid);
    child_result r = run_in_child([](int out) {
        const status_code status = become_operator();
        child_say(out, std::to_string(status) + (status_ok(status) ? " " + std::to_string(geteuid()) : ""));
        return 0;
    });
    EXPECT_EQ(r.output, expected);
}

TEST(Process, UserNameAndSmallHelpers) {
    const struct passwd* me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    ASSERT_NE(rdx_username(), nullptr);
    EXPECT_STREQ(rdx_username(), me->pw_name);
    // is_root_user agrees with whether the account name is "root".
    EXPECT_EQ(is_root_user(), std::strcmp(me->pw_name, "root") == 0 ? 1 : 0);
    EXPECT_GT(max_open_files(), 2);

    char text[5];
    char* argv[] = {const_cast<char*>("prog"), const_cast<char*>("longer"), nullptr};
    // text holds 5 bytes, so "longer" is cut to "long" plus its terminator. With argc 1 there is
    // no argument and the result is empty.
    EXPECT_STREQ(copy_first_argument(text, sizeof text, 2, argv), "long");
    EXPECT_STREQ(copy_first_argument(text, sizeof text, 1, argv), "");
}

}  // namespace
