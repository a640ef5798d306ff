/*
 * Wraps fork, exec and posix_spawn to start programs, and kill to probe and end processes. It also
 * switches the effective uid between root, the operator account and the invoking user. Every fork
 * goes through flushed_fork, and each child whose exec fails ends in exec_failed. The identity
 * routines share cached state: the operator and invoking users' uids and the real user's name,
 * each kept after the first successful lookup. call_as_root combines the pieces: may_regain_root
 * checks the real user, become_root switches, the call is retried, and become_operator switches
 * back.
 */
#include "base/process.h"

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <spawn.h>
#include <signal.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/status_codes.h"

namespace {

// Cached identities: -1 until looked up.
uid_t g_operator_uid = static_cast<uid_t>(-1);
// Filled by become_self from the name rdx_username gives.
uid_t g_self_uid = static_cast<uid_t>(-1);
// One byte past USER_NAME_MAX holds the terminator; rdx_username's snprintf cuts longer names to
// fit.
char g_user_name[USER_NAME_MAX + 1];
// Set only after a successful lookup, so a failed one is tried again on the next call.
bool g_user_name_known = false;

// Set by the daemon start's SIGCHLD handler.
volatile sig_atomic_t g_child_ended = 0;

// Runs in a child whose exec failed: reports, flushes what the child wrote
// (the parent flushed everything before forking) and ends.
[[noreturn]] void exec_failed(const char* program) {
    report_status(status_from_errno_text(errno, 1, program));
    std::fflush(nullptr);
    // _exit rather than exit, so the child does not run the exit handlers and clean-ups it
    // inherited from the parent.
    _exit(1);
}

// Forks after flushing every stdio stream, so a child that flushes its
// streams writes nothing of the parent's a second time.
pid_t flushed_fork() {
    std::fflush(nullptr);
    return fork();
}

void reap_children(int) {
    const int saved = errno;
    // Loops with WNOHANG because several ended children can arrive as one SIGCHLD. errno is saved
    // and restored because waitpid may change it under the interrupted code.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    // The flag that rdx_fork_daemon's wait loop polls.
    g_child_ended = 1;
    errno = saved;
}

bool lookup_uid(const char* name, uid_t* uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // A failed call, an entry too large for the 4096-byte buffer, and an unknown name all give
    // false and leave *uid unwritten.
    if (getpwnam_r(name, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return false;
    *uid = found->pw_uid;
    return true;
}

bool operator_uid(uid_t* uid) {
    // A failed lookup leaves the cache at -1, so the next call looks again.
    if (g_operator_uid == static_cast<uid_t>(-1) && !lookup_uid("operator", &g_operator_uid)) return false;
    *uid = g_operator_uid;
    return true;
}

// Who may have root regained for them: the real user root or operator.
bool may_regain_root() {
    // Uses the real uid, not the effective one, so an effective uid of root is not enough.
    const uid_t real = getuid();
    uid_t op = 0;
    return real == 0 || (operator_uid(&op) && real == op);
}

}  // namespace

status_code rdx_fork_process(pid_t* pid, const char* program, const char* argument) {
    const pid_t child = flushed_fork();
    if (child < 0) return status_from_errno_text(errno, 1, "rdx_fork_process()");
    if (child == 0) {
        execl(program, program, argument, static_cast<char*>(nullptr));
        exec_failed(program);
    }
    if (pid != nullptr) *pid = child;
    return STATUS_OK;
}

pid_t rdx_fork_execv(const char* program, char* const argv[], status_code* status) {
    const pid_t child = flushed_fork();
    if (child < 0) {
        if (status != nullptr) *status = status_from_errno_text(errno, 1, "rdx_fork_execv()");
        return -1;
    }
    if (child == 0) {
        execv(program, argv);
        exec_failed(program);
    }
    if (status != nullptr) *status = STATUS_OK;
    return child;
}

status_code spawn_to_file(const char* program, char* const argv[], int out_fd, int* exit_status) {
    *exit_status = -1;
    posix_spawn_file_actions_t actions;
    int error = posix_spawn_file_actions_init(&actions);
    if (error != 0) return status_from_errno_text(error, 1, program);
    error = posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    pid_t child = -1;
    // A failed adddup2 skips the spawn; after a successful init, the actions are destroyed on
    // every path.
    if (error == 0) error = posix_spawn(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return status_from_errno_text(error, 1, program);
    int wait_status = 0;
    // Waits again when a signal interrupts the wait, so the child's status is still collected.
    while (waitpid(child, &wait_status, 0) < 0) {
        if (errno != EINTR) return status_from_errno_text(errno, 1, program);
    }
    if (WIFEXITED(wait_status)) *exit_status = WEXITSTATUS(wait_status);
    return STATUS_OK;
}

status_code rdx_fork_daemon(const char* program, const char* argument) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = reap_children;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // The handler is installed, and the flag cleared, before the fork, so the intermediate child
    // cannot end before the parent starts watching.
    if (sigaction(SIGCHLD, &action, &previous) != 0) {
        return status_from_errno_text(errno, 1, "rdx_fork_daemon/sigaction()");
    }
    g_child_ended = 0;

    const pid_t child = flushed_fork();
    if (child < 0) {
        const status_code failed = status_from_errno_text(errno, 1, "rdx_fork_process()");
        sigaction(SIGCHLD, &previous, nullptr);
        return failed;
    }
    if (child == 0) {
        // In the intermediate child, become_daemon forks again: this process ends there with
        // _exit(0), and only the grandchild reaches execl. A failure ends it with _exit(1), so the
        // parent's wait finishes either way.
        const status_code daemon = become_daemon();
        if (!status_ok(daemon)) {
            report_status(daemon);
            _exit(1);
        }
        execl(program, program, argument, static_cast<char*>(nullptr));
        exec_failed(program);
    }
    while (g_child_ended == 0) sched_yield();
    sigaction(SIGCHLD, &previous, nullptr);
    return STATUS_OK;
}

status_code become_daemon() {
    const pid_t child = flushed_fork();
    if (child < 0) return status_from_errno_text(errno, 1, "become_daemon()");
    if (child > 0) _exit(0);

    // setsid can succeed here because a freshly forked child is never a process group leader.
    setsid();
    if (chdir("/") != 0) return status_from_errno_text(errno, 1, "/");
    umask(0);
    const int limit = max_open_files();
    for (int fd = 0; fd < limit; ++fd) close(fd);
    for (int expected = 0; expected < 3; ++expected) {
        // open returns the lowest free descriptor, so after everything is closed the three opens
        // must give 0, 1 and 2 in turn; any other number gives ST_DAEMON_NULL_DEV.
        if (open("/dev/null", O_RDWR) != expected) return ST_DAEMON_NULL_DEV;
    }
    return STATUS_OK;
}

pid_t fork_with_pipes(const char* program, char* const argv[], int* to_child, int* from_child,
                      status_code* status) {
    // Each pipe: [0] read end, [1] write end; -1 where there is none.
    int down[2] = {-1, -1};  // parent -> child
    int up[2] = {-1, -1};    // child -> parent
    auto close_all = [&] {
        for (int fd : {down[0], down[1], up[0], up[1]}) {
            if (fd >= 0) close(fd);
        }
    };
    // The child's end is moved to a fresh descriptor number.
    auto move_end = [](int* fd) {
        const int copy = dup(*fd);
        if (copy < 0) return false;
        // A failed close is only printed; the copy is used all the same.
        if (close(*fd) != 0) std::perror("close");
        *fd = copy;
        return true;
    };
    // errno is passed in before close_all runs, so the closes cannot change the reported error.
    // Failure returns 0, not -1.
    auto fail = [&](int error) {
        close_all();
        if (status != nullptr) *status = status_from_errno_text(error, 1, program);
        return static_cast<pid_t>(0);
    };

    // If the second pipe fails, fail also closes the first.
    if (to_child != nullptr && (pipe(down) != 0 || !move_end(&down[0]))) return fail(errno);
    if (from_child != nullptr && (pipe(up) != 0 || !move_end(&up[1]))) return fail(errno);

    char read_text[16] = "";
    char write_text[16] = "";
    // Room for PIPE_CHILD_ARGS entries, "-pipe", two descriptor texts and the terminating null.
    // Example: argv {"prog", "-v", null} with both pipes on descriptors 5 and 8 gives {"prog",
    // "-v", "-pipe", "5", "8", null}.
    const char* child_argv[PIPE_CHILD_ARGS + 4] = {};
    int n = 0;
    while (n < PIPE_CHILD_ARGS && argv != nullptr && argv[n] != nullptr) {
        child_argv[n] = argv[n];
        ++n;
    }
    child_argv[n++] = "-pipe";
    if (down[0] >= 0) {
        std::snprintf(read_text, sizeof read_text, "%d", down[0]);
        child_argv[n++] = read_text;
    }
    if (up[1] >= 0) {
        std::snprintf(write_text, sizeof write_text, "%d", up[1]);
        child_argv[n++] = write_text;
    }
    child_argv[n] = nullptr;

    const pid_t child = flushed_fork();
    if (child < 0) return fail(errno);
    if (child == 0) {
        // Each side closes the ends it does not use, so a reader sees end-of-file once the only
        // writer closes.
        if (down[1] >= 0) close(down[1]);
        if (up[0] >= 0) close(up[0]);
        execv(program, const_cast<char* const*>(child_argv));
        exec_failed(program);
    }
    if (down[0] >= 0) close(down[0]);
    if (up[1] >= 0) close(up[1]);
    if (to_child != nullptr) *to_child = down[1];
    if (from_child != nullptr) *from_child = up[0];
    if (status != nullptr) *status = STATUS_OK;
    return child;
}

status_code rdx_kill_process(pid_t pid) {
    if (pid < 2) return STATUS_OK;
    if (kill(pid, SIGKILL) != 0) return status_from_errno_text(errno, 2, "rdx_kill_process(%d)", pid);
    return STATUS_OK;
}

int lrdx_process_exists(pid_t pid) {
    if (pid < 2) return 0;
    if (kill(pid, 0) == 0) return 1;
    if (errno != ESRCH) report_status(status_from_errno_text(errno, 2, "lrdx_process_exists(%d)", pid));
    return 0;
}

status_code rdx_setpriority(int priority) {
    // A capture-less lambda converts to the plain function pointer call_as_root takes; the
    // priority travels through the context pointer.
    auto call = [](const void* context) { return setpriority(PRIO_PROCESS, 0, *static_cast<const int*>(context)); };
    if (call(&priority) == 0) return STATUS_OK;
    status_code back = STATUS_OK;
    // The errno of the first refusal becomes refused_errno, which is returned when root may not be
    // regained.
    const int error = call_as_root(errno, call, &priority, &back);
    if (error != 0) return status_from_errno_text(error, 2, "rdx_setpriority(%d)", priority);
    // After a successful retry, the result is the status of the switch back.
    return back;
}

int call_as_root(int refused_errno, int (*call)(const void* context), const void* context,
                 status_code* switch_back) {
    *switch_back = STATUS_OK;
    if (!may_regain_root()) return refused_errno;
    // Remembered so the effective uid can be restored when the switch to the operator account
    // fails.
    const uid_t before = geteuid();
    const status_code root = become_root();
    // The call is retried even when become_root failed, under whatever effective uid is in force.
    const int error = call(context) == 0 ? 0 : errno;
    // When both the switch and the retry failed, the effective uid never changed, so no switch
    // back is made. A retry that succeeded without root still ends with the switch to the operator
    // account.
    if (!status_ok(root) && error != 0) return error;
    *switch_back = become_operator();
    if (!status_ok(*switch_back)) seteuid(before);
    return error;
}

status_code become_root() {
    rdx_username();
    if (seteuid(0) != 0) return ST_ROOT_SWITCH_FAILED;
    return STATUS_OK;
}

status_code become_operator() {
    uid_t uid = 0;
    if (!operator_uid(&uid)) return ST_NO_SUCH_USER;
    return become_user(uid);
}

status_code become_self() {
    if (g_self_uid == static_cast<uid_t>(-1)) {
        const char* name = rdx_username();
        if (name == nullptr || !lookup_uid(name, &g_self_uid)) return ST_NO_SUCH_USER;
    }
    return become_user(g_self_uid);
}

status_code become_user(uid_t uid) {
    // The real uid is left as it is (-1), the effective uid set to uid and the saved uid to 0, so
    // a later seteuid(0) can regain root.
    if (setresuid(static_cast<uid_t>(-1), uid, 0) == 0) return STATUS_OK;
    if (seteuid(uid) == 0) return STATUS_OK;
    return ST_USER_SWITCH_FAILED;
}

const char* rdx_username() {
    if (g_user_name_known) return g_user_name;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // Looks up the real uid, so the name stays the invoking user's while the effective uid is
    // switched.
    const int error = getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found);
    if (found == nullptr) {
        // No entry at all is no errno; it must not read as success.
        report_status(error != 0 ? status_from_errno_text(error, 1, "rdx_username()")
                                 : attach_status_text(ST_NO_SUCH_USER, 1, "rdx_username()"));
        return nullptr;
    }
    std::snprintf(g_user_name, sizeof g_user_name, "%s", found->pw_name);
    g_user_name_known = true;
    return g_user_name;
}

int is_root_user() {
    const char* name = rdx_username();
    return name != nullptr && std::strcmp(name, "root") == 0 ? 1 : 0;
}

int env_list_contains(const char* variable, const char* name) {
    if (name == nullptr || *name == '\0') return 0;
    const char* value = secure_getenv(variable);
    if (value == nullptr) return 0;
    const std::size_t length = std::strlen(name);
    const char* p = value;
    while (*p != '\0') {
        while (*p == ' ' || *p == '\t') ++p;
        const char* word = p;
        while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
        // Lengths are compared first, so a prefix never matches: "adm" does not match the word
        // "admin". Example: a value " backup\tAdmin " with name "admin" gives the words "backup"
        // and "Admin", and the second matches ignoring case. A trailing blank leaves an empty
        // word, which never matches a non-empty name.
        if (static_cast<std::size_t>(p - word) == length && strncasecmp(word, name, length) == 0) return 1;
    }
    return 0;
}

int is_operator(const char* name) { return env_list_contains("NIMB_OPERATORS", name); }

int is_observer(const char* name) { return env_list_contains("NIMB_OBSERVERS", name); }

int max_open_files() {
    const long limit = sysconf(_SC_OPEN_MAX);
    // sysconf gives -1 when there is no limit; the upper bound keeps the value within an int.
    return limit > 0 && limit <= 0x7FFFFFFF ? static_cast<int>(limit) : 257;
}

char* copy_first_argument(char* text, std::size_t size, int argc, char* const argv[]) {
    if (text == nullptr || size == 0) return text;
    // Empty text when argc or argv gives no first argument; snprintf cuts to size - 1 characters
    // and, since size is above 0, always terminates.
    const char* first = argc > 1 && argv != nullptr && argv[1] != nullptr ? argv[1] : "";
    std::snprintf(text, size, "%s", first);
    return text;
}
