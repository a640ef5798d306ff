// Signal handling: the response table, the common handler and its switches.
//
// The handler may land anywhere: inside malloc, inside stdio, inside exit().
// So it does only async-signal-safe work: the report line was composed
// beforehand (init_signals prepares each slot's message text and the log's
// destinations), goes out with write(2), the registered clean-ups run
// (exit_cleanup.h), and the program ends with _exit(1).  Nothing it touches
// needs a lock or a destructor.  While it runs, every signal that can come
// from outside waits, so that once begun it always finishes its clean-ups.
#include "base/signals.h"

#include "base/exit_cleanup.h"
#include "base/frontend.h"
#include "base/logline.h"
#include "base/status_codes.h"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>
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
// Set once the handler has begun to end the program: a fault inside its own
// report or clean-ups then ends the program at once.
volatile sig_atomic_t exiting = 0;
// The report that the ending handler still owes (its slot, or -1 for a
// signal without one, and the signal), written by a fault that cuts the
// clean-ups short before it ends the program.
volatile sig_atomic_t report_owed = 0;
volatile sig_atomic_t owed_slot = -1;
volatile sig_atomic_t owed_signal = 0;

char stored_program_name[32];

// The report line of each slot's signal (message text cut as the log's
// callback cuts it, and its newline), and the two halves of the line of a
// signal without a slot around its "Unexpected Signal: %d" text.
char prepared_lines[SIGNAL_SLOTS][LOG_MESSAGE_LIMIT + 2];
char unexpected_head[LOG_MESSAGE_LIMIT + 2];
char unexpected_tail[LOG_MESSAGE_LIMIT + 2];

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

// The slot a named signal takes: its place among the named entries.
constexpr int slot_of(const signal_entry& wanted) {
    int slot = 0;
    for (const signal_entry& entry : SIGNAL_TABLE) {
        if (&entry == &wanted) return slot;
        if (entry.name != nullptr) ++slot;
    }
    return -1;
}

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

// The message text of the signal report with text as its word, cut to the
// log's limit, with its newline.
void prepare_line(char* line, const char* text) {
    const status_arg word(text);
    const char* message = message_text_static(ST_SIGNAL, 1, &word);
    std::size_t length = std::strlen(message);
    if (length > LOG_MESSAGE_LIMIT) length = LOG_MESSAGE_LIMIT;
    std::memcpy(line, message, length);
    line[length] = '\n';
    line[length + 1] = '\0';
}

void prepare_unexpected_line() {
    // A marker that no message text holds stands for the signal's text.
    static constexpr char MARKER[] = "\x1f";
    char line[LOG_MESSAGE_LIMIT + 2];
    prepare_line(line, MARKER);
    const char* at = std::strstr(line, MARKER);
    if (at == nullptr) {
        copy_name(unexpected_head, line, sizeof unexpected_head);
        unexpected_tail[0] = '\0';
        return;
    }
    const auto head = static_cast<std::size_t>(at - line);
    std::memcpy(unexpected_head, line, head);
    unexpected_head[head] = '\0';
    copy_name(unexpected_tail, at + 1, sizeof unexpected_tail);
}

void write_report(int slot, int s) {
    if (slot >= 0) {
        write_signal_log_line(prepared_lines[slot], std::strlen(prepared_lines[slot]));
        return;
    }
    char unexpected[48];
    unexpected_signal_text(unexpected, sizeof unexpected, s);
    char line[3 * (LOG_MESSAGE_LIMIT + 2)];
    std::size_t n = 0;
    for (const char* part : {static_cast<const char*>(unexpected_head), static_cast<const char*>(unexpected),
                             static_cast<const char*>(unexpected_tail)}) {
        const std::size_t length = std::strlen(part);
        std::memcpy(line + n, part, length);
        n += length;
    }
    // Cut like the other lines, keeping the newline.
    if (n > LOG_MESSAGE_LIMIT + 1) {
        n = LOG_MESSAGE_LIMIT + 1;
        line[n - 1] = '\n';
    }
    write_signal_log_line(line, n);
}

void signal_handler(int s, siginfo_t* info, void*) {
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

    if (exiting) {
        // The program is ending already.  A fault inside the handler's own
        // clean-ups or report ends it at once; a signal sent meanwhile from
        // outside (the others wait in the handler's mask) changes nothing.
        if (signal_is_fault(s, info)) {
            if (report_owed) {
                report_owed = 0;
                write_report(owed_slot, owed_signal);
            }
            _exit(1);
        }
        errno = saved_errno;
        return;
    }

    fatal_flag = 0;
    bool report = true;
    bool exit_after = false;
    int found = -1;
    for (int i = 0; i < SIGNAL_SLOTS; ++i) {
        const signal_response& slot = responses[i];
        if (slot.signal != s) continue;
        report = (slot.flags & SIGNAL_REPORT) != 0;
        fatal_flag = (slot.flags & SIGNAL_FATAL) != 0 ? 1 : 0;
        exit_after = (slot.flags & SIGNAL_EXIT) != 0;
        found = i;
        break;
    }

    if (!exit_after) {
        if (report) write_report(found, s);
        errno = saved_errno;
        return;
    }
    // The clean-ups come before the report, so that a report that cannot be
    // written (a log reader gone) never leaves temporaries behind.
    exiting = 1;
    owed_slot = found;
    owed_signal = s;
    report_owed = report ? 1 : 0;
    run_exit_cleanups();
    if (report_owed) {
        report_owed = 0;
        write_report(found, s);
    }
    _exit(1);
}

}  // namespace

void init_signals(message_callback callback, const char* name) { init_signals_ex(callback, name, true); }

void init_signals_ex(message_callback callback, const char* name, bool install) {
    fatal_flag = 0;
    set_message_callback(callback);
    copy_name(stored_program_name, name, sizeof stored_program_name);

    // Prepares the catalogue table, and every report line the handler may
    // write, before any handler can need them.
    char scratch[MESSAGE_TEXT_SIZE];
    message_text(STATUS_OK, 0, nullptr, scratch);
    for (int i = 0; i < SIGNAL_SLOTS; ++i) {
        const char* name = nullptr;
        for (const signal_entry& entry : SIGNAL_TABLE) {
            if (entry.name != nullptr && i == slot_of(entry)) name = entry.name;
        }
        if (name != nullptr) prepare_line(prepared_lines[i], name);
    }
    prepare_unexpected_line();
    prepare_signal_log_line(callback == nullptr);

    if (!install) return;

    // Every slot is filled before the first handler is installed, so that no
    // handled signal finds its slot empty.  A signal that comes before its
    // handler is installed still meets its previous action.
    int slot = 0;
    for (const signal_entry& entry : SIGNAL_TABLE) {
        if (entry.name == nullptr) continue;
        responses[slot].signal = entry.signal;
        responses[slot].flags = entry.flags;
        copy_name(responses[slot].name, entry.name, sizeof responses[slot].name);
        ++slot;
    }

    struct sigaction action {};
    action.sa_sigaction = signal_handler;
    action.sa_mask = handled_signal_mask();
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    for (const signal_entry& entry : SIGNAL_TABLE) {
        // A signal the parent ignores (nohup, a background job) stays
        // ignored.
        if (!install_unless_ignored(entry.signal, action)) {
            report_status(status_from_errno(errno));
            return;
        }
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
