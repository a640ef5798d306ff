// Setup structures as files: the file lives in the directory named by an
// environment variable (NIMB_CONFIG for lim_readFile and lim_writeFile),
// whose value is put directly before the file name, so it ends with "/".
// The value may be at most SETUP_DIRECTORY_MAX characters and the path at
// most SETUP_PATH_MAX; a longer one gives ST_ENAMETOOLONG with the
// variable's name and nothing is opened.
//
// Reading sets the defaults first, so a structure whose file is missing or
// bad holds the defaults plus the lines taken before the problem, and the
// caller gets the failure.  Writing makes the whole text first and puts it
// in place of the old file only when it is complete (a temporary file beside
// it, renamed over it): the old file keeps its permission bits and, when
// root writes, its owner and group; a file with a non-empty hidden value
// gets at most 0600.  A failed write leaves the old file as it was.
//
// A host that is given and not empty names another host: the file is then
// read or written through remote_fopen (setup/setup_remote.h) with the path
// "${VARIABLE}file_name", expanded over there.  The write text is made whole
// before the remote program starts.  A remote program that does not end with
// status 0 (a missing file, a lost write) fails the routine with
// ST_GENERAL_FAILURE and the path, as does a start refused without an
// operating-system error (NIMB_BIN unset, a refused host or name); a start
// that failed with one gives its errno status with the path.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/status.h"
#include "setup/setup_engine.h"

inline constexpr int SETUP_DIRECTORY_MAX = 140;
inline constexpr int SETUP_PATH_MAX = 163;

status_code lim_readFile(const char* host, const char* file_name, const char* name, void* structure,
                         setup_processor processor);
status_code lim_writeFile(const char* host, const char* file_name, const char* name, void* structure,
                          setup_processor processor);
status_code lim_readFileVar(const char* host, const char* variable_name, const char* file_name, const char* name,
                            void* structure, setup_processor processor);
status_code lim_writeFileVar(const char* host, const char* variable_name, const char* file_name, const char* name,
                             void* structure, setup_processor processor);

// Modification time (seconds since 1970) of file_name in the NIMB_CONFIG
// directory; -1 when the variable is unset, the path too long or the file
// cannot be examined.
int64_t lim_fileTime(const char* file_name);
