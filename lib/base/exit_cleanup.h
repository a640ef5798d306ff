// What every way out of a program does: the clean-ups of its temporaries,
// and the point after which a signal can no longer end it.
//
// A program ends through exit() (success or a reported failure), through the
// signal handler, or through the memory guard.  Each of these runs the
// clean-ups registered here: the private temporary directory, a temporary
// output beside its target, the serial line.  Since the signal handler runs
// them wherever the signal landed (inside malloc, inside exit), a clean-up
// uses async-signal-safe calls only (man 7 signal-safety: unlink, rmdir,
// close, tcsetattr, ...) on state it keeps in fixed module-level storage, and
// may run more than once.
//
// Putting a result in place (renaming an output over its target, saving a
// state, removing what the result replaces) must not be split by a signal:
// hold_terminating_signals blocks the terminating signals from that moment
// until the process ends, so a run that has begun to put its result in place
// ends with its own status.  A signal that comes before it ends the run with
// nothing of the result in place.
#pragma once

#include <csignal>

using exit_cleanup_fn = void (*)();

// Most clean-ups one process registers.
inline constexpr int EXIT_CLEANUP_SLOTS = 16;

// Registers fn to run at every exit, latest registered first; registering the
// same routine again changes nothing.  False when the table is full.
bool register_exit_cleanup(exit_cleanup_fn fn);

// Runs every registered clean-up, latest first.  Async-signal-safe.
void run_exit_cleanups();

// run_exit_cleanups, then _exit(status): the way out of a signal handler or
// of a failure inside exit(), where exit() itself may not be called.
[[noreturn]] void exit_after_cleanups(int status);

// Blocks SIGHUP, SIGINT, SIGQUIT and SIGTERM for the rest of the process.
// Call it right before the first step that puts the result in place.
void hold_terminating_signals();
bool terminating_signals_held();

// Runs fn with the terminating signals blocked and gives back the mask it
// found: for making a temporary and registering it as one step.
void without_terminating_signals(void (*fn)(void*), void* context);

// For the programs that install no reporting signal handler: a handler for
// the terminating and fatal signals that runs the clean-ups and then ends the
// program by the signal's own default action, so its death looks as before
// (no report, the signal's status) but leaves no temporaries.  A signal of
// ASYNCHRONOUS_SIGNALS that the parent left ignored stays ignored.
void init_cleanup_signals();

// The signals that come from outside the program's own run: a parent that
// ignores one of them (nohup, a shell's background job, a supervisor) means
// the program to run on through it, so the handlers leave it ignored.
inline constexpr int ASYNCHRONOUS_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};

// The mask of a handler that ends the program: every signal that can come
// from outside (ASYNCHRONOUS_SIGNALS and SIGCHLD) waits while it runs, so
// that the end it has begun is not cut short.
sigset_t handled_signal_mask();

// True for a fault raised by the program's own code (SIGILL, SIGFPE, SIGBUS,
// SIGSEGV from the kernel), false for a signal sent by kill or raise.
bool signal_is_fault(int s, const siginfo_t* info);

// Installs the action for s, unless s is one of ASYNCHRONOUS_SIGNALS and is
// ignored now.  False when sigaction fails (errno tells why).
bool install_unless_ignored(int s, const struct sigaction& action);
