// Signal handling of the programs.
//
// init_signals is the last start-up step of the programs that install signal
// handlers.  It registers the program's message callback and name with the
// status reporter and installs one handler for the terminating and fatal
// signals and for finished child processes.  The handler reports a signal as
// ST_SIGNAL (0x6B0032) with the signal's name and then, as the signal's
// response says, marks it fatal and ends the program with status 1.  A table
// of fifteen responses, filled by init_signals, decides what each signal
// does; OverrideSignalResponse changes an entry.
//
// The handler may interrupt the program anywhere (inside malloc, stdio or
// exit), so it calls neither the reporter nor exit(): the report is the line
// the program's callback would log (the message text, cut to the log's
// limit), composed at init_signals for each signal.  The exit clean-ups run
// first (exit_cleanup.h), so that a report that cannot be written skips
// none; then the line is written with write(2) to the log's destinations as
// they were then, behind the log writer's time stamp, and _exit(1) ends the
// program.  Standard output is not flushed on that path.  Every signal that
// can come from outside waits while the handler runs.
#pragma once

#include "base/status.h"

#include <cstddef>
#include <cstdint>

// Response bits of a signal_response.
inline constexpr int32_t SIGNAL_EXIT = 1;    // exit with status 1 after handling
inline constexpr int32_t SIGNAL_FATAL = 2;   // set the fatal-signal flag
inline constexpr int32_t SIGNAL_REPORT = 4;  // report the signal

// One slot of the response table.
struct signal_response {
    int32_t signal;  // signal number; 0 in a slot that is not in use
    int32_t flags;   // SIGNAL_EXIT | SIGNAL_FATAL | SIGNAL_REPORT
    char name[32];   // terminated, at most 31 characters
};
static_assert(sizeof(signal_response) == 40);
static_assert(offsetof(signal_response, signal) == 0);
static_assert(offsetof(signal_response, flags) == 4);
static_assert(offsetof(signal_response, name) == 8);

inline constexpr int SIGNAL_SLOTS = 15;

// init_signals_ex with install switched on.
void init_signals(message_callback callback, const char* program_name);

// Clears the fatal-signal flag, registers the callback with the status
// reporter (null: reports go to standard error), stores the program name
// (cut to 31 characters), prepares the message catalogues and the handler's
// report lines (prepare_signal_log_line: call it after the log writer is
// chosen).  With install
// set it then fills the response slots and installs the handler for SIGHUP,
// SIGINT, SIGQUIT, SIGILL, SIGABRT, SIGFPE, SIGBUS, SIGSEGV, SIGPIPE, SIGTERM
// and SIGCHLD, in that order; of these, SIGHUP, SIGINT, SIGQUIT, SIGPIPE and
// SIGTERM stay ignored when they are ignored now (the parent's choice).  The
// first failing sigaction is reported and ends the installation.
void init_signals_ex(message_callback callback, const char* program_name, bool install);

// Sets the response bits of the slot that holds the signal.  A signal
// without a slot is refused with a message on standard error.
void OverrideSignalResponse(int signal_number, int32_t flags);

// The next arrival of this signal is swallowed.
void ignore_signal_once(int signal_number);

// On: reports after which the program exits carry STATUS_EXIT_NOTICE in
// their count word (0x40001).  The handler's own reports reach no callback,
// so this only keeps the switch.
void set_signal_exit_notice(bool on);

// Non-zero when the last signal handled had SIGNAL_FATAL in its response.
int fatal_signal_seen();

// The name stored by init_signals (empty before).
const char* program_name();
