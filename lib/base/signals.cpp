// Signal handling: the response table, the common handler and its switches.
//
// Everything the handler touches is a fixed module-level array or a
// sig_atomic_t, so nothing here needs a destructor when the handler ends the
// program with exit().
#include "base/signals.h"

#include "base/status_codes.h"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Before init_signals runs, slot 0 holds signal -1 with flags -1.
signal_response responses[SIGNAL_SLOTS] = {{-1, -1, ""}};

volatile sig_atomic_t fatal_flag = 0;
volatile sig_atomic_t ignore_once_signal = 0;
volatile sig_atomic_t exit_notice = 0;
// Set while the report of a signal that ends the program is running: a
// second such signal then ends the program at once instead of starting a
// report inside the report.
volatile sig_atomic_t exiting = 0;

char stored_program_name[32];

struct signal_entry {
    int signal;
    int32_t flags;
    const char* name;
};

// The handled signals in installation order; SIGCHLD has no slot.
constexpr signal_entry SIGNAL_TABLE[] = {
    {SIGHUP, SIGNAL_EXIT | SIGNAL_REPORT, "Hangup"},
    {SIGINT, SIGNAL_EXIT | SIGNAL_REPORT, "Interrupt from TTY"},
    {SIGQUIT, SIGNAL_EXIT | SIGNAL_REPORT, "Quit ( ^\\ from TTY )"},
    {SIGILL, SIGNAL_EXIT | SIGNAL_FATAL | SIGNAL_REPORT, "Illegal Instruction"},
    {SIGABRT, SIGNAL_EXIT | SIGNAL_FATAL | SIGNAL_REPORT, "Process Abort"},
    {SIGFPE, SIGNAL_EXIT | SIGNAL_FATAL | SIGNAL_REPORT, "Floating Point Exception"},
    {SIGBUS, SIGNAL_EXIT | SIGNAL_FATAL | SIGNAL_REPORT, "Bus Error"},
    {SIGSEGV, SIGNAL_EXIT | SIGNAL_FATAL | SIGNAL_REPORT, "Segmentation Violation"},
    {SIGPIPE, SIGNAL_EXIT | SIGNAL_FATAL | SIGNAL_REPORT, "Write on Pipe with no reader"},
    {SIGTERM, SIGNAL_EXIT | SIGNAL_REPORT, "Software Termination"},
    {SIGCHLD, 0, nullptr},
};

// Copies at most size - 1 characters and terminates.
void copy_name(char* destination, const char* text, std::size_t size) {
    std::size_t n = 0;
    if (text != nullptr) {
        while (n + 1 < size && text[n] != '\0') {
            destination[n] = text[n];
            ++n;
        }
    }
    destination[n] = '\0';
}

// "Unexpected Signal: " and the number, built without the stdio machinery
// because it runs inside the handler.
void unexpected_signal_text(char* text, std::size_t size, int signal_number) {
    static constexpr char prefix[] = "Unexpected Signal: ";
    char digits[16];
    int n = 0;
    unsigned value = signal_number < 0 ? 0u - static_cast<unsigned>(signal_number) : static_cast<unsigned>(signal_number);
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (signal_number < 0) digits[n++] = '-';
    std::size_t length = 0;
    for (const char* p = prefix; *p != '\0' && length + 1 < size; ++p) text[length++] = *p;
    while (n > 0 && length + 1 < size) text[length++] = digits[--n];
    text[length] = '\0';
}

void signal_handler(int s) {
    const int saved_errno = errno;

    if (s == ignore_once_signal) {
        ignore_once_signal = 0;
        errno = saved_errno;
        return;
    }

    if (s == SIGCHLD) {
        // One SIGCHLD may stand for several finished children.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        errno = saved_errno;
        return;
    }

    char unexpected[48];
    unexpected_signal_text(unexpected, sizeof unexpected, s);
    const char* text = unexpected;
    fatal_flag = 0;
    bool report = true;
    bool exit_after = false;

    for (signal_response& slot : responses) {
        if (slot.signal != s) continue;
        report = (slot.flags & SIGNAL_REPORT) != 0;
        fatal_flag = (slot.flags & SIGNAL_FATAL) != 0 ? 1 : 0;
        exit_after = (slot.flags & SIGNAL_EXIT) != 0;
        text = slot.name;
        break;
    }

    if (exit_after) {
        if (exiting) _exit(1);
        exiting = 1;
    }

    int32_t count_word = 1;
    if (exit_notice && exit_after) count_word |= STATUS_EXIT_NOTICE;

    if (report) {
        set_status_signal_context(true);
        report_status_args(ST_SIGNAL, count_word, text);
        set_status_signal_context(false);
    }
    if (exit_after) {
        note_reported_exit();
        std::exit(1);
    }
    errno = saved_errno;
}

}  // namespace

void init_signals(message_callback callback, const char* name) { init_signals_ex(callback, name, true); }

void init_signals_ex(message_callback callback, const char* name, bool install) {
    fatal_flag = 0;
    set_message_callback(callback);
    copy_name(stored_program_name, name, sizeof stored_program_name);

    // Prepares the catalogue table, and opens the catalogue of the signal
    // report, before any handler can need them.
    char scratch[MESSAGE_TEXT_SIZE];
    message_text(STATUS_OK, 0, nullptr, scratch);
    message_text(ST_SIGNAL, 0, nullptr, scratch);

    if (!install) return;

    struct sigaction action {};
    action.sa_handler = signal_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;

    int slot = 0;
    for (const signal_entry& entry : SIGNAL_TABLE) {
        if (sigaction(entry.signal, &action, nullptr) != 0) {
            report_status(status_from_errno(errno));
            return;
        }
        if (entry.name == nullptr) continue;
        responses[slot].signal = entry.signal;
        responses[slot].flags = entry.flags;
        copy_name(responses[slot].name, entry.name, sizeof responses[slot].name);
        ++slot;
    }
}

void OverrideSignalResponse(int signal_number, int32_t flags) {
    for (signal_response& slot : responses) {
        if (slot.signal == signal_number) {
            slot.flags = flags;
            return;
        }
    }
    std::fprintf(stderr, "Invalid signal %d passed to OverrideSignalResponse()\n", signal_number);
}

void ignore_signal_once(int signal_number) { ignore_once_signal = signal_number; }

void set_signal_exit_notice(bool on) { exit_notice = on ? 1 : 0; }

int fatal_signal_seen() { return fatal_flag; }

const char* program_name() { return stored_program_name; }
