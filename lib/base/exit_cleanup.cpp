#include "base/exit_cleanup.h"

#include <csignal>
#include <initializer_list>
#include <cstdlib>
#include <unistd.h>

namespace {

exit_cleanup_fn cleanups[EXIT_CLEANUP_SLOTS];
volatile sig_atomic_t cleanup_count = 0;
volatile sig_atomic_t held = 0;

void run_at_exit() { run_exit_cleanups(); }

sigset_t terminating_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&set, s);
    return set;
}

constexpr int CLEANUP_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGABRT,
                                   SIGFPE,  SIGBUS,  SIGSEGV, SIGPIPE, SIGTERM};

void cleanup_then_default(int s) {
    run_exit_cleanups();
    // The signal's own default action ends the program, with the status a
    // shell shows for that signal.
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
    cleanup_count = cleanup_count + 1;  // the slot is filled before it counts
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

void init_cleanup_signals() {
    struct sigaction action {};
    action.sa_handler = cleanup_then_default;
    sigemptyset(&action.sa_mask);
    // A terminating signal that comes while a clean-up runs waits for it.
    for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    for (int s : CLEANUP_SIGNALS) sigaction(s, &action, nullptr);
}
