// Wildcard matching, the single directory scan, deletion, file copies and a
// sorted list of file names.
#pragma once

#include <cstddef>
#include <climits>
#include <cstdint>
#include <sys/types.h>

#include "base/status.h"

// 1 when the whole text matches the whole pattern, else 0.  "*" matches any
// run of characters (also none), "?" any one character; every other
// character matches itself exactly, case included.
int wildcard_match(const char* pattern, const char* text);

// Longest pattern of a scan, and longest directory prefix ("/" included).
inline constexpr std::size_t SCAN_PATTERN_MAX = 80;
inline constexpr std::size_t SCAN_PREFIX_MAX = 119;

// Starts the one scan of the process over the entries of directory whose
// names match pattern.  0x6B0025 when a scan is open; 0x6B00A2 when the
// pattern or the directory (with a "/" appended when it lacks one) is too
// long; the errno status with the directory when it cannot be opened.
status_code rdx_opendir(const char* directory, const char* pattern);
// The next matching entry ("." and ".." skipped): buffer (size bytes)
// receives the directory prefix and the name, terminated; *prefix_length the
// prefix's length; *found 1.  At the end *found is 0 and the result 1.
// A path that does not fit gives 0x6B00A2 with the name attached; a failing
// readdir the errno status with "rdx_readdir()".
status_code rdx_readdir(char* buffer, int32_t size, int32_t* prefix_length, int32_t* found);
// Ends the scan; 0x6B0008 when none is open.  The scan ends even when
// closedir fails (errno status with "rdx_closedir()").
status_code rdx_closedir();

// Removes a file; 1, or the errno status with the path.
status_code delete_file(const char* path);

// Deletes every file of directory that matches pattern, in batches of at
// most 40 paths of at most 79 characters each, rescanning after a full
// batch.  A path too long for the batch gives 0x6B00A2 and deletes nothing
// of that batch; the first failed deletion is returned after its batch.
status_code delete_matching_files(const char* directory, const char* pattern);

// A file written whole under a temporary name beside its target
// ("<target>.XXXXXX", made with mkostemp) and renamed over the target only
// when complete, so that readers see the old file or the new one, never a
// part.  The temporary takes the target's permissions when the target exists
// and the rule is REPLACE_KEEP_TARGET_MODE (and, when root writes it, the
// target's owner and group); otherwise a new file's, 0666 under the umask.
enum replace_mode_rule { REPLACE_KEEP_TARGET_MODE = 0, REPLACE_NEW_FILE_MODE = 1 };
struct replacing_file {
    int fd;                   // open for writing; -1 once finished
    char target[PATH_MAX];     // the target's path
    char temp_path[PATH_MAX];  // empty once finished
};
// Creates the temporary; the errno status with the target when it cannot be
// made (ENAMETOOLONG when the names do not fit; EMFILE when eight are
// pending already).  Until it is finished the temporary is removed at every
// exit, signal-driven exits included (exit_cleanup.h).
status_code replacing_file_open(const char* target, int mode_rule, replacing_file* out);
// With result 1: fsync, close and rename over the target (a failure of any
// gives its errno status with the target); the terminating signals are held
// from the rename on (hold_terminating_signals), so a run that has put its
// output in place ends with its own status.  With any other result, or when
// a step fails, the temporary is removed and the target left as it was.
// Returns the result, or the first failure.
status_code replacing_file_finish(replacing_file* f, status_code result);
// The same for an output that must never replace a file (signals held from
// its commit on as well): with result 1,
// fsync and close, then give the temporary the target's name with
// renameat2(RENAME_NOREPLACE); where the filesystem refuses that flag
// (EINVAL, ENOSYS, ENOTSUP), link() the temporary to the target and
// unlink() the temporary name, which never replaces a file either.  A
// target that exists by then gives the EEXIST status; every failure removes
// the temporary.
status_code replacing_file_finish_new(replacing_file* f, status_code result);
// Test seam: the renameat2(RENAME_NOREPLACE) call of replacing_file_finish_new
// (null restores it), so a test can force the link() fallback.
using rename_noreplace_fn = int (*)(const char* from, const char* to);
void set_rename_noreplace(rename_noreplace_fn fn);

// Writes the whole file through writer (which returns 1, or a status that
// discards the file) and puts it in place.
using replace_writer = status_code (*)(int fd, void* context);
status_code write_file_replacing(const char* target, int mode_rule, replace_writer writer, void* context);

// Reads up to size bytes from fd, fewer only at the end of the input
// (interrupted reads are resumed); -1 on a read error (errno set).
ssize_t read_full(int fd, void* buffer, size_t size);
// Writes all size bytes to fd (interrupted writes are resumed); false on a
// write error (errno set; ENOSPC for a write that makes no progress).
bool write_whole(int fd, const void* buffer, size_t size);

// Returns non-zero to stop a copy after the current block.
using copy_abort_check = int (*)();

// Copies source to destination in blocks of 4096 bytes.  With overwrite the
// copy is written beside the destination under a temporary name and renamed
// over it only when complete; without, an existing destination gives the
// EEXIST status and is left as it was (created with O_CREAT|O_EXCL).
// Read and write errors give their errno status; a stop asked by abort_check
// gives the EINTR status.  No partial destination is left on failure.
status_code copy_file(const char* destination, const char* source, int overwrite, copy_abort_check abort_check);
// Copies the first n bytes of source (fewer when it is shorter) the same way.
// n = 0 gives 1 at once.
status_code rdx_copy_partial_file(const char* destination, const char* source, int overwrite, int32_t n);

// The names of the matching files of directory that hold a ".", each cut at
// its first ".", sorted with strcmp (ascending when ascending is non-zero),
// each after one blank: " a b".  The text is the caller's to free.  When the
// scan cannot start it is the empty text (the failure is reported); null when
// memory runs out or the scan fails midway (reported).
char* sfilelist(const char* directory, const char* pattern, int ascending);
