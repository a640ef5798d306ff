// Setup files on another host, through the installation's remote-open
// program: $NIMB_BIN followed by "rdxrfopen" (NIMB_BIN ends with "/"),
// started with fork and execv and one pipe, never through a shell.  Its
// arguments are (host, path, mode), or (host, "-c", path) for the command
// form; with "r" the caller reads the program's standard output, with "w" it
// writes the program's standard input.
//
// The remote side expands the path, so what may reach it is checked first:
//   host       letters, digits, ".", "-" and "_", not beginning with "-";
//   path       "${NAME}" with NAME of A-Z, 0-9 and "_", directly followed by
//              a file name of A-Z, a-z, 0-9, ".", "_", "/" and "-" that does
//              not begin with "/", "-" or "." and holds no ".." component
//              (a subpath such as "sites/radar1.conf" is fine);
//   mode       "r" or "w";
//   cmd path   not empty, not beginning with "-".
// Anything else is reported at once as ST_GENERAL_FAILURE with the offending
// text and nothing is started; the open routine then gives null with errno
// 0.  NIMB_BIN unset is reported at once as ST_ENV_NOT_SET with "NIMB_BIN"
// (errno 0).  A program path, host or path longer than the limits below
// starts nothing and gives null with errno ENAMETOOLONG (never a cut
// argument).  A pipe or fork that fails gives null with its errno.
//
// From just before the fork until remote_fclose has waited for the program,
// SIGCHLD and SIGPIPE are blocked: a reaper of children installed by the
// program (init_signals) cannot take this child's exit status, and a remote
// program that ended early makes a write fail with EPIPE instead of ending
// the caller.  When the last open remote stream is closed, a pending SIGPIPE
// is discarded and the signal mask the caller had is restored; the child gets
// that mask back before it runs the program.
#pragma once

#include <cstdio>

#include "base/status.h"

// Longest NIMB_BIN value plus "rdxrfopen", host and path passed on.
inline constexpr std::size_t REMOTE_PROGRAM_MAX = 255;
inline constexpr std::size_t REMOTE_HOST_MAX = 255;
inline constexpr std::size_t REMOTE_PATH_MAX = 255;

// A stream to read ("r") or write ("w") the file path on host, or null.
FILE* remote_fopen(const char* host, const char* path, const char* mode);

// A stream to read from the program started with (host, "-c", path), or null.
FILE* remote_fopen_cmd(const char* host, const char* path);

// Closes a stream of remote_fopen or remote_fopen_cmd and waits for its
// program.  1 only when the stream closed cleanly and the program exited
// with status 0.  A program that exited otherwise gives ST_GENERAL_FAILURE
// with "rdxrfopen exit status N", one ended by a signal the same with
// "rdxrfopen signal N"; a failed close or wait gives its errno status with
// "remote_fclose()".  A stream these routines did not open is left alone and
// gives ST_GENERAL_FAILURE with "remote_fclose()".
status_code remote_fclose(FILE* stream);
