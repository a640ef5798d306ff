// A small program that starts the way every converter starts (locale,
// options, configuration, log file, signal handlers) and then runs one of a
// few scenarios named by a "do:<scenario>" argument, so that the driver
// test_startup can watch the start-up and the signal handling from outside.
//
// Configuration keywords of startup_prog.conf: LOG <BOTH|FILE|TERM|NONE>,
// APPEND_TO_LOG, NAME <text>, TITLE <text>, WRITER <plain|millis|zone> (the
// log writer: log_line, log_line_timestamped, log_line_local_zone).
// Default: LOG TERM, WRITER plain.
//
// Standard output gets the parsed options and settings, and at every exit
// (an exit clean-up, so a signal's exit too) a line "fatal=<n>" with
// fatal_signal_seen().
#include "base/config_file.h"
#include "base/exit_cleanup.h"
#include "base/frontend.h"
#include "base/logline.h"
#include "base/signals.h"
#include "base/status_codes.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct startup_conf {
    log_target log;
    bool append;
    char name[81];
    char title[81];
    log_writer writer = log_line;
};

startup_conf conf;

bool copy_value(char* destination, const char* value) {
    std::snprintf(destination, 81, "%s", value);
    return true;
}

bool handle_line(int count, char* tokens[], void* context) {
    auto* c = static_cast<startup_conf*>(context);
    const char* keyword = tokens[0];
    if (std::strcmp(keyword, "APPEND_TO_LOG") == 0) {
        c->append = true;
        return true;
    }
    if (count < 2) return false;
    if (std::strcmp(keyword, "LOG") == 0) return parse_log_keyword(tokens[1], &c->log);
    if (std::strcmp(keyword, "NAME") == 0) return copy_value(c->name, tokens[1]);
    if (std::strcmp(keyword, "TITLE") == 0) return copy_value(c->title, tokens[1]);
    if (std::strcmp(keyword, "WRITER") == 0) {
        c->writer = std::strcmp(tokens[1], "millis") == 0 ? log_line_timestamped
                    : std::strcmp(tokens[1], "zone") == 0 ? log_line_local_zone
                                                          : log_line;
        return true;
    }
    return false;
}

// An exit clean-up: it runs on the signal handler's way out too, so it
// writes with write(2) alone.
void print_fatal_flag() {
    char line[] = "fatal=0\n";
    line[6] = static_cast<char>('0' + (fatal_signal_seen() != 0 ? 1 : 0));
    if (write(STDOUT_FILENO, line, sizeof line - 1) < 0) _exit(3);
}

// Shows the count word of every report before logging it.
int32_t count_word_callback(status_code code, int32_t count_word, const status_arg args[4]) {
    char line[32];
    int n = std::snprintf(line, sizeof line, "count=%#x\n", static_cast<unsigned>(count_word));
    if (write(STDERR_FILENO, line, static_cast<std::size_t>(n)) < 0) return 0;
    return log_status_callback(code, count_word, args);
}

// A clean-up that raises a second signal while the handler ends the program:
// sent (raise), or for a fault the real thing, a write to a read-only page.
volatile sig_atomic_t second_signal = 0;
volatile sig_atomic_t second_is_fault = 0;
void raise_second_signal() {
    if (second_signal == 0) return;
    if (second_is_fault == 0) {
        raise(second_signal);
        return;
    }
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED) *static_cast<volatile char*>(page) = 1;
}

void write_to_closed_pipe() {
    int fds[2];
    if (pipe(fds) != 0) std::exit(3);
    close(fds[0]);
    char byte = 'x';
    if (write(fds[1], &byte, 1) < 0) std::printf("write failed: %s\n", errno == EPIPE ? "EPIPE" : "other");
    close(fds[1]);
}

// Five children finish while SIGCHLD is blocked; one SIGCHLD then reaps them
// all, and errno survives the handler.
void reap_children() {
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &old);
    pid_t pids[5];
    for (pid_t& pid : pids) {
        pid = fork();
        if (pid == 0) _exit(0);
        if (pid < 0) std::exit(3);
    }
    for (pid_t pid : pids) {
        siginfo_t info;
        waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    }
    errno = EDOM;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    int after = errno;
    int reaped = 0;
    for (pid_t pid : pids) {
        if (waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD) ++reaped;
    }
    std::printf("reaped=%d errno=%s\n", reaped, after == EDOM ? "kept" : "changed");
}

const char* scenario(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "do:", 3) == 0) return argv[i] + 3;
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");

    program_options options;
    parse_program_options(argc, argv, &options);

    const char* what = scenario(argc, argv);
    conf.log.to_terminal = 1;
    read_config_file({"startup_prog.conf", 140, 80, 9}, handle_line, &conf);
    open_program_log(&conf.log, "startup_prog", conf.append);
    set_log_writer(conf.writer, &conf.log);

    message_callback callback = log_status_callback;
    if (std::strcmp(what, "exit-notice") == 0) callback = count_word_callback;
    if (std::strcmp(what, "no-callback") == 0) callback = nullptr;
    init_signals(callback, "startup_prog");
    register_exit_cleanup(print_fatal_flag);
    register_exit_cleanup(raise_second_signal);

    std::printf("if=%s\nip=%s\nop=%s\nname=%s\ntitle=%s\nprogram=%s\n", options.input_file, options.input_path,
                options.output_path, conf.name, conf.title, program_name());
    std::fflush(stdout);
    conf.writer(&conf.log, "started\n");

    if (std::strcmp(what, "report") == 0) {
        report_status(status_from_errno(ENOENT));
    } else if (std::strcmp(what, "sigterm") == 0 || std::strcmp(what, "no-callback") == 0) {
        raise(SIGTERM);
    } else if (std::strcmp(what, "nested-hup") == 0 || std::strcmp(what, "nested-segv") == 0 ||
               std::strcmp(what, "nested-segv-fault") == 0) {
        second_signal = std::strcmp(what, "nested-hup") == 0 ? SIGHUP : SIGSEGV;
        second_is_fault = std::strcmp(what, "nested-segv-fault") == 0 ? 1 : 0;
        raise(SIGTERM);
    } else if (std::strcmp(what, "held") == 0) {
        hold_terminating_signals();
        raise(SIGTERM);
        std::printf("held through SIGTERM\n");
    } else if (std::strcmp(what, "sigsegv") == 0) {
        raise(SIGSEGV);
    } else if (std::strcmp(what, "sigpipe") == 0) {
        write_to_closed_pipe();
    } else if (std::strcmp(what, "ignore-once") == 0) {
        ignore_signal_once(SIGINT);
        raise(SIGINT);
        std::printf("after first SIGINT\n");
        std::fflush(stdout);
        raise(SIGINT);
    } else if (std::strcmp(what, "override") == 0) {
        OverrideSignalResponse(SIGPIPE, SIGNAL_REPORT);
        write_to_closed_pipe();
    } else if (std::strcmp(what, "invalid") == 0) {
        OverrideSignalResponse(SIGUSR2, SIGNAL_REPORT);
    } else if (std::strcmp(what, "exit-notice") == 0) {
        set_signal_exit_notice(true);
        raise(SIGHUP);
    } else if (std::strcmp(what, "reap") == 0) {
        reap_children();
    }
    std::printf("finished\n");
    std::fflush(stdout);
    return 0;
}
