// The private temporary directory of a run: one directory made with mkdtemp
// (mode 0700) under NIMB_TEMP or "/tmp/", so that no other user or
// concurrent run can plant, read or delete the files a program keeps there.
// It is removed on every exit path, the signal-driven exits included.
#pragma once

#include "base/status.h"

// Longest NIMB_TEMP accepted.
inline constexpr int PRIVATE_TEMP_PREFIX_LIMIT = 80;
// Room for the directory's path with its trailing "/" and terminator.
inline constexpr int PRIVATE_TEMP_DIR_SIZE = PRIVATE_TEMP_PREFIX_LIMIT + 48;

// The value of NIMB_TEMP, or null when it is unset or empty (an empty value
// means the default "/tmp/", never the working directory).  The one reading
// of the variable in the suite.
const char* nimb_temp_dir();

// Creates "<NIMB_TEMP or /tmp/><program>XXXXXX" and registers its removal at
// exit; *dir receives its path with a trailing "/" (the module keeps the
// text).  A second call returns the directory already made.  Results: 1; the
// ENAMETOOLONG status with "NIMB_TEMP" when the variable is longer than
// PRIVATE_TEMP_PREFIX_LIMIT or the program name too long; the errno status
// of mkdtemp with the path.  *dir is null on failure.
status_code make_private_temp_dir(const char* program, const char** dir);

// Removes the directory and every file in it (nothing when none was made).
// Uses system calls and a buffer on the stack only, so it is safe at exit
// even when a signal ended the program inside any routine; registered with
// the exit clean-ups (exit_cleanup.h) when the directory is made.
void remove_private_temp_dir();
