/* Preloaded into the programs that the signal test runs: raises a signal at
 * a chosen point of a run without any timing, namely at the N-th call of a
 * chosen set of routines, or only counts the calls of each routine.
 *
 *   NIMB_SIGNAL_ROUTINES  comma list of routines counted together: rename,
 *                         renameat, renameat2, unlink, unlinkat, remove,
 *                         rmdir, fsync, fdatasync, write, pwrite (and
 *                         pwrite64), fwrite, malloc, exit, sigaction;
 *                         unset: the shim does nothing, empty: it only
 *                         counts
 *   NIMB_SIGNAL_AT        N, the call (from 1) at which the signal is raised;
 *                         unset or 0: count only
 *   NIMB_SIGNAL           TERM, INT, HUP, QUIT, KILL (or SIGTERM, ..., or a
 *                         number), or a comma list of them raised one
 *                         after another
 *   NIMB_SIGNAL_IGNORE    a comma list of signals set to be ignored before
 *                         the program starts, as a parent (nohup, a shell's
 *                         background job) leaves them
 *   NIMB_SIGNAL_WHEN      before (default) or after the routine does its
 *                         work; for exit, "after" raises the signal inside
 *                         exit(), from the first exit handler that runs,
 *                         and "late" from the last one (after the program's
 *                         own exit handlers and destructors, before the
 *                         streams are flushed)
 *   NIMB_SIGNAL_REPORT    a file that receives, whatever way the process
 *                         ends (it is a shared mapping, so even _exit or a
 *                         death by signal leaves it written):
 *                           <routine> <20 digits>  the calls of each routine
 *                                                  so far, one line each
 *                           raised <how>           "no", or how the signal met
 *                                                  the process when it was
 *                                                  raised: "handler",
 *                                                  "default" (no handler
 *                                                  installed yet), "ignored",
 *                                                  or "held" (blocked)
 *                           unsafe <names>         routines that are not
 *                                                  async-signal-safe and were
 *                                                  called while the signal
 *                                                  was being handled
 *
 * The last line is what makes a raise at a routine stand for a signal that
 * lands inside it: a handler that calls malloc, stdio or exit while a signal
 * raised in malloc or exit is handled would deadlock or corrupt the heap had
 * the signal come a few instructions later, inside the real routine.
 *
 * A return from main counts as a call of exit, as it is one.
 *
 * Only the process that was started counts: the variables are removed from
 * the environment at start (the children a program runs see none) and a
 * forked child stops counting. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

enum routine {
    R_RENAME,
    R_RENAMEAT,
    R_RENAMEAT2,
    R_UNLINK,
    R_UNLINKAT,
    R_REMOVE,
    R_RMDIR,
    R_FSYNC,
    R_FDATASYNC,
    R_WRITE,
    R_PWRITE,
    R_FWRITE,
    R_MALLOC,
    R_EXIT,
    R_SIGACTION,
    R_COUNT
};

static const char* const ROUTINE_NAMES[R_COUNT] = {"rename", "renameat", "renameat2", "unlink", "unlinkat",
                                                   "remove", "rmdir",  "fsync",     "fdatasync", "write",
                                                   "pwrite", "fwrite", "malloc",    "exit",      "sigaction"};
/* The routines a signal handler must not call (man 7 signal-safety). */
static const int UNSAFE[R_COUNT] = {[R_FWRITE] = 1, [R_MALLOC] = 1, [R_EXIT] = 1};

/* The report's layout: fixed places, so that it can be updated in place.
 * A routine's line is its name padded to NAME_WIDTH, its count and "\n". */
#define REPORT_SIZE 4096
#define NAME_WIDTH 10
#define CALLS_DIGITS 20
#define LINE_WIDTH (NAME_WIDTH + CALLS_DIGITS + 1)
static const char RAISED_LINE[] = "raised no     \nunsafe";
#define RAISED_AT (R_COUNT * LINE_WIDTH + 7)

enum { UNREAD, ACTIVE, INACTIVE };
static volatile int state = UNREAD;
static int chosen[R_COUNT];
static unsigned long long target;   /* 0: count only */
static unsigned long long calls;   /* of the chosen routines */
#define SIGNALS_MAX 4
static int signal_numbers[SIGNALS_MAX] = {SIGTERM};
static int signal_count = 1;
#define signal_number (signal_numbers[0])
enum { BEFORE, AFTER, LATE };
static int when = BEFORE;
static volatile int raise_late;     /* the last exit handler raises */
static char* report;                /* the shared mapping, or null */
static size_t report_length;        /* end of the text */
static volatile sig_atomic_t handling;  /* set while the raised signal is handled */
static int reported_unsafe[R_COUNT];

static int name_is(const char* text, size_t length, const char* name) {
    return strlen(name) == length && strncmp(text, name, length) == 0;
}

static int parse_signal(const char* text) {
    if (strncmp(text, "SIG", 3) == 0) text += 3;
    if (strcmp(text, "TERM") == 0) return SIGTERM;
    if (strcmp(text, "INT") == 0) return SIGINT;
    if (strcmp(text, "HUP") == 0) return SIGHUP;
    if (strcmp(text, "QUIT") == 0) return SIGQUIT;
    if (strcmp(text, "KILL") == 0) return SIGKILL;
    const int n = atoi(text);
    return n > 0 ? n : SIGTERM;
}

/* A comma list of signals into numbers (at most SIGNALS_MAX); their count. */
static int parse_signals(const char* text, int* numbers) {
    int n = 0;
    char one[16];
    while (*text != '\0' && n < SIGNALS_MAX) {
        size_t length = strcspn(text, ",");
        if (length >= sizeof one) length = sizeof one - 1;
        memcpy(one, text, length);
        one[length] = '\0';
        numbers[n++] = parse_signal(one);
        text += strcspn(text, ",");
        if (*text == ',') ++text;
    }
    return n > 0 ? n : (numbers[0] = SIGTERM, 1);
}

static int next_sigaction(int s, const struct sigaction* action, struct sigaction* old);

/* Reads the variables once; getenv, open and mmap allocate nothing, so this
 * may run inside the first malloc of the process.  Calls that come before
 * the C library has its environment (the sanitizer's start) count nothing. */
static void read_settings(void) {
    if (state != UNREAD || environ == NULL) return;
    state = INACTIVE;
    const char* routines = getenv("NIMB_SIGNAL_ROUTINES");
    if (routines == NULL) return;
    for (const char* p = routines; *p != '\0';) {
        const char* end = strchr(p, ',');
        const size_t length = end != NULL ? (size_t)(end - p) : strlen(p);
        for (int r = 0; r < R_COUNT; ++r)
            if (name_is(p, length, ROUTINE_NAMES[r])) chosen[r] = 1;
        p += length;
        if (*p == ',') ++p;
    }
    const char* at = getenv("NIMB_SIGNAL_AT");
    if (at != NULL) target = strtoull(at, NULL, 10);
    const char* sig = getenv("NIMB_SIGNAL");
    if (sig != NULL && sig[0] != '\0') signal_count = parse_signals(sig, signal_numbers);
    const char* ignored = getenv("NIMB_SIGNAL_IGNORE");
    if (ignored != NULL && ignored[0] != '\0') {
        int numbers[SIGNALS_MAX];
        const int n = parse_signals(ignored, numbers);
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = SIG_IGN;
        for (int i = 0; i < n; ++i) next_sigaction(numbers[i], &action, NULL);
    }
    const char* moment = getenv("NIMB_SIGNAL_WHEN");
    if (moment != NULL && strcmp(moment, "after") == 0) when = AFTER;
    if (moment != NULL && strcmp(moment, "late") == 0) when = LATE;
    const char* path = getenv("NIMB_SIGNAL_REPORT");
    if (path != NULL && path[0] != '\0') {
        const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (ftruncate(fd, REPORT_SIZE) == 0) {
                void* map = mmap(NULL, REPORT_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                if (map != MAP_FAILED) {
                    report = map;
                    for (int r = 0; r < R_COUNT; ++r) {
                        char* line = report + r * LINE_WIDTH;
                        memset(line, ' ', NAME_WIDTH);
                        memcpy(line, ROUTINE_NAMES[r], strlen(ROUTINE_NAMES[r]));
                        memset(line + NAME_WIDTH, '0', CALLS_DIGITS);
                        line[LINE_WIDTH - 1] = '\n';
                    }
                    memcpy(report + R_COUNT * LINE_WIDTH, RAISED_LINE, sizeof RAISED_LINE - 1);
                    report_length = R_COUNT * LINE_WIDTH + sizeof RAISED_LINE - 1;
                    report[report_length] = '\n';
                }
            }
            close(fd);
        }
    }
    state = ACTIVE;
}

static void stop_in_child(void) { state = INACTIVE; }

static void raise_now(void);

/* Registered first, so it runs last of the exit handlers. */
static void last_exit_handler(void) {
    if (raise_late) raise_now();
}

__attribute__((constructor)) static void start(void) {
    read_settings();
    if (state == ACTIVE && chosen[R_EXIT] && when == LATE) atexit(last_exit_handler);
    /* The children a program starts run without the shim's settings. */
    unsetenv("NIMB_SIGNAL_ROUTINES");
    unsetenv("NIMB_SIGNAL_AT");
    unsetenv("NIMB_SIGNAL");
    unsetenv("NIMB_SIGNAL_WHEN");
    unsetenv("NIMB_SIGNAL_REPORT");
    pthread_atfork(NULL, NULL, stop_in_child);
}

/* One more call in a routine's decimal counter, digit by digit. */
static void count_in_report(enum routine r) {
    if (report == NULL) return;
    char* digits = report + r * LINE_WIDTH + NAME_WIDTH;
    for (int i = CALLS_DIGITS - 1; i >= 0; --i) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
}

static void note_unsafe(enum routine r) {
    if (report == NULL || reported_unsafe[r]) return;
    reported_unsafe[r] = 1;
    const size_t length = strlen(ROUTINE_NAMES[r]);
    if (report_length + 1 + length + 1 >= REPORT_SIZE) return;
    report[report_length++] = ' ';
    memcpy(report + report_length, ROUTINE_NAMES[r], length);
    report_length += length;
    report[report_length] = '\n';
}

static void note_disposition(void) {
    if (report == NULL) return;
    const char* how = "handler";
    sigset_t blocked;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    if (sigprocmask(SIG_BLOCK, NULL, &blocked) == 0 && sigismember(&blocked, signal_number) == 1) how = "held";
    else if (next_sigaction(signal_number, NULL, &action) == 0 && action.sa_handler == SIG_DFL) how = "default";
    else if (action.sa_handler == SIG_IGN) how = "ignored";
    memcpy(report + RAISED_AT, how, strlen(how));
}

static void raise_now(void) {
    const int saved = errno;
    note_disposition();
    handling = 1;
    for (int i = 0; i < signal_count; ++i) raise(signal_numbers[i]);
    handling = 0;
    errno = saved;
}

/* Before a routine's work: counts the call and tells whether this is the
 * chosen one.  A call made while the signal is handled is noted when the
 * routine is not async-signal-safe, and not counted. */
static int arrive(enum routine r) {
    read_settings();
    if (state != ACTIVE) return 0;
    if (handling) {
        if (UNSAFE[r]) note_unsafe(r);
        return 0;
    }
    count_in_report(r);
    if (!chosen[r]) return 0;
    ++calls;
    return target != 0 && calls == target;
}

/* Around one call: the signal before or after the real work. */
#define AROUND(r, call)                     \
    const int hit = arrive(r);              \
    if (hit && when == BEFORE) raise_now(); \
    call;                                   \
    if (hit && when != BEFORE) raise_now();

#define REAL(type, name, params)                                              \
    static type(*real_##name) params;                                         \
    if (real_##name == NULL) real_##name = (type(*) params)dlsym(RTLD_NEXT, #name);

/* A routine that does its work through the next definition of its name. */
#define WRAPPER(r, type, name, params, types, args) \
    type name params {                              \
        REAL(type, name, types);                    \
        type result;                                \
        AROUND(r, result = real_##name args);       \
        return result;                              \
    }

WRAPPER(R_RENAME, int, rename, (const char* from, const char* to), (const char*, const char*), (from, to))
WRAPPER(R_RENAMEAT, int, renameat, (int from_dir, const char* from, int to_dir, const char* to),
        (int, const char*, int, const char*), (from_dir, from, to_dir, to))
WRAPPER(R_RENAMEAT2, int, renameat2, (int from_dir, const char* from, int to_dir, const char* to, unsigned int flags),
        (int, const char*, int, const char*, unsigned int), (from_dir, from, to_dir, to, flags))
WRAPPER(R_UNLINK, int, unlink, (const char* path), (const char*), (path))
WRAPPER(R_UNLINKAT, int, unlinkat, (int dir, const char* path, int flags), (int, const char*, int), (dir, path, flags))
WRAPPER(R_REMOVE, int, remove, (const char* path), (const char*), (path))
WRAPPER(R_RMDIR, int, rmdir, (const char* path), (const char*), (path))
WRAPPER(R_FSYNC, int, fsync, (int fd), (int), (fd))
WRAPPER(R_FDATASYNC, int, fdatasync, (int fd), (int), (fd))
WRAPPER(R_WRITE, ssize_t, write, (int fd, const void* buffer, size_t size), (int, const void*, size_t),
        (fd, buffer, size))
WRAPPER(R_PWRITE, ssize_t, pwrite, (int fd, const void* buffer, size_t size, off_t offset),
        (int, const void*, size_t, off_t), (fd, buffer, size, offset))
WRAPPER(R_PWRITE, ssize_t, pwrite64, (int fd, const void* buffer, size_t size, off64_t offset),
        (int, const void*, size_t, off64_t), (fd, buffer, size, offset))
WRAPPER(R_FWRITE, size_t, fwrite, (const void* buffer, size_t size, size_t count, FILE* stream),
        (const void*, size_t, size_t, FILE*), (buffer, size, count, stream))

/* The C library's sigaction, for the shim's own uses, which count nothing. */
static int next_sigaction(int s, const struct sigaction* action, struct sigaction* old) {
    REAL(int, sigaction, (int, const struct sigaction*, struct sigaction*));
    return real_sigaction(s, action, old);
}

WRAPPER(R_SIGACTION, int, sigaction, (int s, const struct sigaction* action, struct sigaction* old),
        (int, const struct sigaction*, struct sigaction*), (s, action, old))

/* dlsym may ask for memory while the real malloc is being looked up: it
 * gets it from here (and never gives it back). */
static char bootstrap[8192] __attribute__((aligned(16)));
static size_t bootstrap_used;
static int resolving_malloc;

void* malloc(size_t size) {
    static void* (*real_malloc)(size_t);
    if (real_malloc == NULL) {
        if (resolving_malloc) {
            const size_t rounded = (size + 15) & ~(size_t)15;
            if (bootstrap_used + rounded > sizeof bootstrap) return NULL;
            void* p = bootstrap + bootstrap_used;
            bootstrap_used += rounded;
            return p;
        }
        resolving_malloc = 1;
        real_malloc = (void* (*)(size_t))dlsym(RTLD_NEXT, "malloc");
        resolving_malloc = 0;
    }
    void* result;
    AROUND(R_MALLOC, result = real_malloc(size));
    return result;
}

/* "after" for exit: the signal comes from inside exit(), out of the first
 * exit handler to run (the last registered). */
static void first_exit_handler(void) { raise_now(); }

void exit(int status) {
    REAL(void, exit, (int));
    const int hit = arrive(R_EXIT);
    if (hit && when == BEFORE) raise_now();
    if (hit && when == AFTER) atexit(first_exit_handler);
    if (hit && when == LATE) raise_late = 1;
    real_exit(status);
    __builtin_unreachable();
}

/* A return from main goes through exit() above: main is wrapped. */
typedef int (*main_fn)(int, char**, char**);
static main_fn program_main;

static int wrapped_main(int argc, char** argv, char** envp) { exit(program_main(argc, argv, envp)); }

int __libc_start_main(main_fn main, int argc, char** argv, void (*init)(void), void (*fini)(void),
                      void (*rtld_fini)(void), void* stack_end) {
    REAL(int, __libc_start_main, (main_fn, int, char**, void (*)(void), void (*)(void), void (*)(void), void*));
    program_main = main;
    return real___libc_start_main(wrapped_main, argc, argv, init, fini, rtld_fini, stack_end);
}
