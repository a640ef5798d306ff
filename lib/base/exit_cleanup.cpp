#include "base/exit_cleanup.h"

#include <atomic>
#include <csignal>
#include <initializer_list>
#include <cstdlib>
#include <unistd.h>

namespace {

exit_cleanup_fn cleanups[EXIT_CLEANUP_SLOTS];
volatile sig_atomic_t cleanup_count = 0;
volatile sig_atomic_t held = 0;
// Set once the clean-up handler has begun to end the program.
volatile sig_atomic_t ending = 0;

void run_at_exit() { run_exit_cleanups(); }

sigset_t terminating_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&set, s);
    return set;
}

constexpr int CLEANUP_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGABRT,
                                   SIGFPE,  SIGBUS,  SIGSEGV, SIGPIPE, SIGTERM};

// Ends the program by the signal's own default action, with the status a
// shell shows for that signal.
[[noreturn]] void die_by(int s) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, s);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(s);
    _exit(128 + s);  // only when the default action did not end the program
}

void cleanup_then_default(int s, siginfo_t* info, void*) {
    if (ending) {
        // A fault of the clean-ups themselves ends the program at once; a
        // signal sent from outside meanwhile changes nothing, the program
        // is ending already.
        if (signal_is_fault(s, info)) die_by(s);
        return;
    }
    ending = 1;
    run_exit_cleanups();
    die_by(s);
}

}  // namespace

bool register_exit_cleanup(exit_cleanup_fn fn) {
    static bool atexit_registered = false;
    for (int i = 0; i < cleanup_count; ++i) {
        if (cleanups[i] == fn) return true;
    }
    if (cleanup_count >= EXIT_CLEANUP_SLOTS) return false;
    if (!atexit_registered) {
        if (std::atexit(run_at_exit) != 0) return false;
        atexit_registered = true;
    }
    cleanups[cleanup_count] = fn;
    // The slot is filled before it counts: a handler that runs between the
    // two must not call an empty slot, and the compiler may not swap them.
    std::atomic_signal_fence(std::memory_order_release);
    cleanup_count = cleanup_count + 1;
    return true;
}

void run_exit_cleanups() {
    for (int i = cleanup_count - 1; i >= 0; --i) cleanups[i]();
}

void exit_after_cleanups(int status) {
    run_exit_cleanups();
    _exit(status);
}

void hold_terminating_signals() {
    const sigset_t set = terminating_set();
    sigprocmask(SIG_BLOCK, &set, nullptr);
    held = 1;
}

bool terminating_signals_held() { return held != 0; }

void without_terminating_signals(void (*fn)(void*), void* context) {
    const sigset_t set = terminating_set();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &set, &old);
    fn(context);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

sigset_t handled_signal_mask() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : ASYNCHRONOUS_SIGNALS) sigaddset(&set, s);
    sigaddset(&set, SIGCHLD);
    return set;
}

bool signal_is_fault(int s, const siginfo_t* info) {
    if (s != SIGILL && s != SIGFPE && s != SIGBUS && s != SIGSEGV) return false;
    // The kernel's fault codes are positive; kill, raise and sigqueue give
    // zero or negative ones.
    return info == nullptr || info->si_code > 0;
}

bool install_unless_ignored(int s, const struct sigaction& action) {
    bool asynchronous = false;
    for (int a : ASYNCHRONOUS_SIGNALS) asynchronous = asynchronous || a == s;
    if (asynchronous) {
        struct sigaction found {};
        if (sigaction(s, nullptr, &found) != 0) return false;
        if ((found.sa_flags & SA_SIGINFO) == 0 && found.sa_handler == SIG_IGN) return true;
    }
    return sigaction(s, &action, nullptr) == 0;
}

void init_cleanup_signals() {
    struct sigaction action {};
    action.sa_sigaction = cleanup_then_default;
    // Every signal that can come from outside waits while the handler runs,
    // so that the clean-ups it has begun finish.
    action.sa_mask = handled_signal_mask();
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    for (int s : CLEANUP_SIGNALS) install_unless_ignored(s, action);
}
