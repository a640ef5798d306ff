// Processes and user identity: starting programs (plain, with an argument
// vector, as a daemon, or with pipes), killing and probing processes, the
// scheduling priority, switching the effective user between root, the
// "operator" account and the invoking user, and the operator and observer
// lists of the environment.
//
// Every routine that forks flushes all stdio streams first, so a child never
// writes the parent's buffered output a second time; a child that fails to
// run its program flushes only what it wrote itself and ends with _exit.
//
// The become_* routines are mechanisms only: they authorise nothing and
// switch whenever the operating system lets them.  A caller that may run
// with a saved uid of 0 decides for itself who may be given root.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "base/status.h"

// Forks and runs program with execl (argument 0 the path, argument 1 the
// given text).  The parent stores the child's pid and gets 1; a failed fork
// gives the errno status with "rdx_fork_process()".  A failed exec is
// reported by the child, which ends with _exit(1).
status_code rdx_fork_process(pid_t* pid, const char* program, const char* argument);

// Forks and runs program with execv.  Returns the child's pid, or -1 when the
// fork failed; status receives 1 or the errno status with "rdx_fork_execv()".
pid_t rdx_fork_execv(const char* program, char* const argv[], status_code* status);

// Runs program (a path: no search, no shell) with argv (argv[0] first,
// null-terminated, every entry passed as it stands) through posix_spawn,
// its standard output the open descriptor out_fd and everything else
// inherited, and waits for it to end.  Results: 1 with *exit_status the
// program's exit status, or -1 when a signal ended it; the errno status
// with the program's path when it could not be started.
status_code spawn_to_file(const char* program, char* const argv[], int out_fd, int* exit_status);

// Starts program (with one argument) as a detached daemon: the child becomes
// a daemon and runs the program in the grandchild; the caller waits until the
// intermediate child has ended.  A SIGCHLD handler of its own reaps children
// meanwhile; the previous action is restored before returning.  1 or a status.
status_code rdx_fork_daemon(const char* program, const char* argument);

// Turns the calling process into a daemon: forks and ends the parent with
// _exit(0); the child starts a new session, changes to "/", sets the umask to
// 0 (callers pass explicit modes), closes every descriptor below
// max_open_files and opens "/dev/null" as descriptors 0, 1 and 2 (else
// 0x6B0040).  Returns in the child; a failed fork gives the errno status.
status_code become_daemon();

// Largest argument vector fork_with_pipes passes on (entries after are dropped).
inline constexpr int PIPE_CHILD_ARGS = 6;

// Starts program with pipes to and from it.  When to_child is given the
// parent gets the write end of a pipe there, and the child its read end;
// when from_child is given the parent gets the read end of a second pipe.
// The child's vector is the first PIPE_CHILD_ARGS entries of argv (up to the
// first null), "-pipe", then the child's read descriptor and its write
// descriptor as decimal texts (each only when that pipe exists).  Returns the
// child's pid with 1 in status, or 0 with the errno status (the program's
// path attached) when a pipe or the fork failed.
pid_t fork_with_pipes(const char* program, char* const argv[], int* to_child, int* from_child,
                      status_code* status);

// Sends SIGKILL to pid.  A pid below 2 (0, 1 or negative: process groups,
// init, everybody) is left alone and gives 1.  Failure: the errno status with
// "rdx_kill_process(%d)".
status_code rdx_kill_process(pid_t pid);

// 1 when signal 0 can be sent to pid; 0 for a pid below 2 and when it cannot
// (any reason but ESRCH is also reported with "lrdx_process_exists(%d)").
int lrdx_process_exists(pid_t pid);

// Sets the process's scheduling priority (nice value).  When that is refused
// and the real user is root or the "operator" account, switches to root,
// tries again and switches back to the operator account; any other caller
// gets the refusal.  Failures: the errno status with "rdx_setpriority(%d)".
status_code rdx_setpriority(int priority);

// Tries a call the system refused once more as root, but only for a process
// whose real user is root or the "operator" account, and then switches the
// effective user to the operator account (back to the user it had when that
// switch fails).  call returns 0 or -1 with errno set.  Returns 0 when the
// retried call succeeded, else the errno to report (refused_errno itself when
// root may not be regained); switch_back receives 1 or the failure of the
// switch to the operator account.
int call_as_root(int refused_errno, int (*call)(const void* context), const void* context,
                 status_code* switch_back);

// Effective uid 0; 0x6B0005 when refused.  Looks the user name up first.
status_code become_root();
// Effective uid of the "operator" account (0x6B0006 when it does not exist).
status_code become_operator();
// Effective uid of the invoking user (0x6B0006 when not found).
status_code become_self();
// Effective uid to uid and saved uid to 0, or only the effective uid when
// that is refused; 0x6B0004 when both are refused.
status_code become_user(uid_t uid);

// Longest user name kept.
inline constexpr std::size_t USER_NAME_MAX = 20;

// Login name of the real user, cached (at most USER_NAME_MAX characters).
// A failed lookup is reported with "rdx_username()" and gives null.
const char* rdx_username();
// 1 when rdx_username is "root", else 0.
int is_root_user();

// 1 when the environment variable's value, a list of words separated by
// blanks, holds name as one word (case ignored); 0 otherwise, also for an
// empty name or an unset variable.  The variable is read with secure_getenv:
// a setuid or setgid process trusts no list from its caller's environment.
int env_list_contains(const char* variable, const char* name);
int is_operator(const char* name);  // in NIMB_OPERATORS
int is_observer(const char* name);  // in NIMB_OBSERVERS

// The open-file limit, 257 when the system gives none.
int max_open_files();

// The first argument after the program name, cut to size - 1 characters and
// terminated (the empty text when there is none).  Returns text.
char* copy_first_argument(char* text, std::size_t size, int argc, char* const argv[]);
