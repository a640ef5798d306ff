// Files with fixed names in shared directories, and the program log file.
//
// A program's log is "<program>.log" under NIMB_LOG or "/tmp/": a name that
// anybody can predict, in a directory that anybody may write.  Such names are
// opened without following links, and in a sticky world-writable directory
// only a regular file of our own with one link is accepted, so nobody can
// make a program write (or truncate) another file through a planted link.
#pragma once

#include <cstdio>

// Opens a fixed name in a possibly shared directory.  access_flags are the
// open(2) access flags the caller wants (O_RDONLY, O_WRONLY, O_RDWR, with
// O_CREAT, O_APPEND or O_TRUNC as needed); the file is opened with
// O_NOFOLLOW and O_CLOEXEC, created with create_mode (less the umask), and
// accepted only when it is a regular file and, in a sticky world-writable
// directory, owned by the effective user with one link.  O_TRUNC is applied
// only after these checks.  Returns the descriptor, or -1 with errno set
// (ELOOP for a symbolic link, EPERM for a file that fails the checks).
int open_fixed_file(const char* path, int access_flags, int create_mode = 0666);

// Longest NIMB_LOG value accepted.
inline constexpr int LOG_DIRECTORY_LIMIT = 140;

// Opens the program's log file: NIMB_LOG (or "/tmp/" when it is unset)
// followed directly by "<program>.log", for appending or truncated.  An
// over-long NIMB_LOG, or a log file that cannot be opened safely, is
// reported on standard error and ends the program with status 1.
FILE* open_log_file(const char* program, bool append);
