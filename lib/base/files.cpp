/*
 * Provides the file routines the programs share: a wildcard directory scan, bulk deletion, sorted
 * name lists, plain and partial copies, files replaced whole, and read and write loops. The scan
 * keeps its directory, pattern and path prefix in module-level state, so only one scan runs at a
 * time: rdx_opendir, then rdx_readdir until nothing is found, then rdx_closedir;
 * delete_matching_files and sfilelist are built on that sequence. A replacing file is written to a
 * mkostemp temporary beside its target, recorded in a path table that an exit clean-up unlinks,
 * and then renamed or linked onto the target with the terminating signals held. read_full and
 * write_whole retry EINTR and partial transfers.
 */
#include "base/files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/exit_cleanup.h"
#include "base/memory.h"
#include "base/status_codes.h"

namespace {

// The scan state: one scan at a time per process.
DIR* g_scan_dir = nullptr;
// Both buffers have room for the terminating NUL; rdx_opendir checks the lengths before copying.
char g_scan_pattern[SCAN_PATTERN_MAX + 1];
char g_scan_prefix[SCAN_PREFIX_MAX + 1];
// Length of the prefix, including the slash rdx_opendir may add.
size_t g_scan_prefix_length = 0;

// Paths collected per pass before the scan is closed and they are deleted; a path of 80 bytes or
// more, NUL included, fails the deletion with ENAMETOOLONG.
constexpr int DELETE_BATCH = 40;
constexpr int32_t DELETE_PATH_SIZE = 80;
// Bytes per read in copy_file, taken from a stack buffer.
constexpr size_t COPY_BLOCK = 4096;

// ---- Copies ------------------------------------------------------------

// A destination being written: the descriptor, and with overwrite the
// replacing file beside the target.
struct destination_file {
    // fd is -1 until opened; temporary means the copy goes through replacing and must be finished
    // with replacing_file_finish; path is used for error text and for unlinking a failed copy.
    int fd = -1;
    bool temporary = false;
    replacing_file replacing{};
    const char* path = nullptr;
};

// The umask can only be read by setting it, so it is set to 0 and restored at once; with umask 022
// the result is 0644.
mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

status_code open_source(const char* source, int* fd) {
    *fd = open(source, O_RDONLY | O_CLOEXEC);
    return *fd < 0 ? status_from_errno_text(errno, 1, source) : STATUS_OK;
}

status_code open_destination(const char* destination, int overwrite, destination_file* out) {
    out->path = destination;
    if (overwrite == 0) {
        // O_EXCL makes the copy fail with EEXIST when the destination already exists.
        out->fd = open(destination, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return out->fd < 0 ? status_from_errno_text(errno, 1, destination) : STATUS_OK;
    }
    // With overwrite the copy goes to a temporary that keeps the target's mode and replaces the
    // target only when finished.
    const status_code st = replacing_file_open(destination, REPLACE_KEEP_TARGET_MODE, &out->replacing);
    if (!status_ok(st)) return st;
    out->temporary = true;
    out->fd = out->replacing.fd;
    return STATUS_OK;
}

// Closes the destination; a complete copy is put in place, a failed one removed.
status_code close_destination(destination_file* d, status_code result) {
    if (d->temporary) {
        d->fd = -1;
        return replacing_file_finish(&d->replacing, result);
    }
    // A failed close replaces only a good result, so the first failure is what is reported.
    if (close(d->fd) != 0 && status_ok(result)) result = status_from_errno_text(errno, 1, d->path);
    d->fd = -1;
    // A failed copy removes the partly written destination.
    if (!status_ok(result)) unlink(d->path);
    return result;
}

status_code close_source(int fd, const char* source, status_code result) {
    // A failed close of the source is returned even when an earlier step failed already.
    if (close(fd) != 0) return status_from_errno_text(errno, 1, source);
    return result;
}

// Copies up to limit bytes (all when limit is negative) from in to out.
status_code copy_blocks(int in, const char* source, int out, const char* destination, char* buffer,
                        size_t block, int64_t limit, copy_abort_check abort_check) {
    int64_t copied = 0;
    for (;;) {
        size_t want = block;
        // want shrinks to what is left of the limit: with limit 10000 and blocks of 4096 the reads
        // are 4096, 4096 and 1808, and then want is 0 and the copy ends.
        if (limit >= 0 && static_cast<int64_t>(want) > limit - copied) want = static_cast<size_t>(limit - copied);
        if (want == 0) return STATUS_OK;
        const ssize_t n = read_full(in, buffer, want);
        if (n < 0) return status_from_errno_text(errno, 1, source);
        // read_full returns 0 only at end of file, so a source shorter than the limit ends the
        // copy as a success.
        if (n == 0) return STATUS_OK;
        if (!write_whole(out, buffer, static_cast<size_t>(n))) return status_from_errno_text(errno, 1, destination);
        copied += n;
        // A nonzero abort check after a block ends the copy as EINTR, which close_destination then
        // treats as a failure.
        if (abort_check != nullptr && abort_check() != 0) return status_from_errno_text(EINTR, 1, destination);
    }
}

status_code copy_with(const char* destination, const char* source, int overwrite, char* buffer, size_t block,
                      int64_t limit, copy_abort_check abort_check) {
    int in = -1;
    // The source is opened first, so a missing source creates no destination; each later failure
    // still closes what was opened, and the status is threaded through both closes.
    status_code result = open_source(source, &in);
    if (!status_ok(result)) return result;
    destination_file out;
    result = open_destination(destination, overwrite, &out);
    if (!status_ok(result)) return close_source(in, source, result);
    result = copy_blocks(in, source, out.fd, destination, buffer, block, limit, abort_check);
    result = close_destination(&out, result);
    return close_source(in, source, result);
}

// ---- sfilelist ------------------------------------------------------------

int compare_names_up(const void* a, const void* b) {
    // qsort passes pointers to the array elements, which are char pointers themselves.
    return strcmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}
int compare_names_down(const void* a, const void* b) { return -compare_names_up(a, b); }

void report_sfilelist(int error, const char* directory, const char* pattern) {
    report_status(status_from_errno_text(error, 3, "sfilelist(%s, %s)", directory, pattern));
}

// Sorts the blank-led names of list in place.  Left unsorted when the
// sort table cannot be had.
void sort_name_list(char* list, size_t length, int ascending) {
    // The list has the form " a b c", so the number of blanks is the number of names.
    size_t count = 0;
    for (size_t i = 0; i < length; ++i) count += list[i] == ' ';
    char** names = static_cast<char**>(malloc(count * sizeof(char*)));
    char* copy = static_cast<char*>(malloc(length + 1));
    if (names == nullptr || copy == nullptr) {
        free(names);
        free(copy);
        return;
    }
    // The copy is split into NUL-ended names in place, so the list can be rebuilt from it; " b a"
    // comes back as " a b", the same length as before.
    memcpy(copy, list, length + 1);
    size_t k = 0;
    for (size_t i = 0; i < length; ++i) {
        if (copy[i] == ' ') {
            copy[i] = '\0';
            names[k++] = copy + i + 1;
        }
    }
    qsort(names, count, sizeof(char*), ascending != 0 ? compare_names_up : compare_names_down);
    size_t pos = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t n = strlen(names[i]);
        list[pos++] = ' ';
        memcpy(list + pos, names[i], n);
        pos += n;
    }
    list[pos] = '\0';
    free(names);
    free(copy);
}

}  // namespace

// ---- Wildcards --------------------------------------------------------------

int wildcard_match(const char* pattern, const char* text) {
    // Two pointers; on a mismatch, go back to the last star and let it take
    // one more character.  Only the last star needs revisiting, so the match
    // is linear in practice and never exponential.
    const char* star = nullptr;     // position after the last star seen
    const char* star_text = nullptr;  // text position that star is tried from
    // "?" matches any one character and "*" any run, empty included. Pattern "a*c" on "abxc": "a"
    // matches, the star is stored with the text at "b", "c" fails against "b" and then "x", and
    // each time star_text moves one on until "c" matches.
    while (*text != '\0') {
        if (*pattern == '*') {
            star = ++pattern;
            star_text = text;
        } else if (*pattern != '\0' && (*pattern == '?' || *pattern == *text)) {
            ++pattern;
            ++text;
        } else if (star != nullptr) {
            pattern = star;
            text = ++star_text;
        } else {
            return 0;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0' ? 1 : 0;
}

// ---- Directory scan ---------------------------------------------------------

status_code rdx_opendir(const char* directory, const char* pattern) {
    // Every check comes before opendir, so a failure leaves no scan open.
    if (g_scan_dir != nullptr) return ST_SCAN_ALREADY_OPEN;
    const size_t pattern_length = strlen(pattern);
    if (pattern_length > SCAN_PATTERN_MAX) return status_from_errno_text(ENAMETOOLONG, 1, pattern);
    const size_t dir_length = strlen(directory);
    // A missing slash is added to the prefix: "data" gives "data/".
    const bool needs_slash = dir_length == 0 || directory[dir_length - 1] != '/';
    const size_t prefix_length = dir_length + (needs_slash ? 1 : 0);
    if (prefix_length > SCAN_PREFIX_MAX) return status_from_errno_text(ENAMETOOLONG, 1, directory);

    DIR* dir = opendir(directory);
    if (dir == nullptr) return status_from_errno_text(errno, 1, directory);
    g_scan_dir = dir;
    memcpy(g_scan_pattern, pattern, pattern_length + 1);
    memcpy(g_scan_prefix, directory, dir_length);
    if (needs_slash) g_scan_prefix[dir_length] = '/';
    g_scan_prefix[prefix_length] = '\0';
    g_scan_prefix_length = prefix_length;
    return STATUS_OK;
}

status_code rdx_readdir(char* buffer, int32_t size, int32_t* prefix_length, int32_t* found) {
    *found = 0;
    if (size > 0) buffer[0] = '\0';
    if (g_scan_dir == nullptr) return ST_SCAN_NOT_OPEN;
    for (;;) {
        // readdir returns null both at the end and on failure; only a changed errno tells the two
        // apart.
        errno = 0;
        const struct dirent* entry = readdir(g_scan_dir);
        if (entry == nullptr) {
            return errno != 0 ? status_from_errno_text(errno, 1, "rdx_readdir()") : STATUS_OK;
        }
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        if (wildcard_match(g_scan_pattern, name) == 0) continue;
        const size_t name_length = strlen(name);
        // The prefix and the name need one more byte for the NUL, so their length must stay below
        // size.
        if (size <= 0 || g_scan_prefix_length + name_length >= static_cast<size_t>(size)) {
            return status_from_errno_text(ENAMETOOLONG, 1, name);
        }
        memcpy(buffer, g_scan_prefix, g_scan_prefix_length);
        memcpy(buffer + g_scan_prefix_length, name, name_length + 1);
        *prefix_length = static_cast<int32_t>(g_scan_prefix_length);
        *found = 1;
        return STATUS_OK;
    }
}

status_code rdx_closedir() {
    if (g_scan_dir == nullptr) return ST_SCAN_NOT_OPEN;
    // The scan is ended before closedir, so a failing close still allows a new scan.
    DIR* dir = g_scan_dir;
    g_scan_dir = nullptr;
    if (closedir(dir) != 0) return status_from_errno_text(errno, 1, "rdx_closedir()");
    return STATUS_OK;
}

// ---- Deletion -----------------------------------------------------------------

status_code delete_file(const char* path) {
    if (remove(path) != 0) return status_from_errno_text(errno, 1, path);
    return STATUS_OK;
}

status_code delete_matching_files(const char* directory, const char* pattern) {
    char batch[DELETE_BATCH][DELETE_PATH_SIZE];
    for (;;) {
        // Each pass opens a new scan, collects up to 40 paths, closes the scan and deletes them,
        // so names already deleted are not found again.
        status_code result = rdx_opendir(directory, pattern);
        if (!status_ok(result)) return result;
        int count = 0;
        int32_t found = 0;
        int32_t prefix_length = 0;
        while (count < DELETE_BATCH) {
            result = rdx_readdir(batch[count], DELETE_PATH_SIZE, &prefix_length, &found);
            if (!status_ok(result) || found == 0) break;
            ++count;
        }
        const status_code closed = rdx_closedir();
        if (!status_ok(result)) return result;
        if (!status_ok(closed)) return closed;

        // Every path of the batch is tried; only the first failure is returned.
        status_code first_failure = STATUS_OK;
        for (int i = count - 1; i >= 0; --i) {
            const status_code st = delete_file(batch[i]);
            if (!status_ok(st) && status_ok(first_failure)) first_failure = st;
        }
        // Stops at a failed deletion, since a file that cannot be deleted would be found again on
        // every pass.
        if (!status_ok(first_failure)) return first_failure;
        // A pass with fewer than 40 paths, or one that reached the end of the directory, leaves
        // nothing more to find.
        if (count < DELETE_BATCH || found == 0) return STATUS_OK;
    }
}

// ---- Copies -------------------------------------------------------------------

status_code copy_file(const char* destination, const char* source, int overwrite, copy_abort_check abort_check) {
    char buffer[COPY_BLOCK];
    // A limit of -1 copies the whole source.
    return copy_with(destination, source, overwrite, buffer, sizeof buffer, -1, abort_check);
}

// Copies the first n bytes with one buffer of n bytes, so the copy takes a single block; n of 0
// does nothing and a negative n is EINVAL.
status_code rdx_copy_partial_file(const char* destination, const char* source, int overwrite, int32_t n) {
    if (n == 0) return STATUS_OK;
    if (n < 0) return status_from_errno_text(EINVAL, 1, "rdx_copy_partial_file()");
    void* buffer = nullptr;
    status_code result = rdx_malloc(n, &buffer);
    if (!status_ok(result)) return attach_status_text(status_base(result), 1, "rdx_copy_partial_file()");
    result = copy_with(destination, source, overwrite, static_cast<char*>(buffer), static_cast<size_t>(n), n,
                       nullptr);
    const status_code freed = rdx_free(buffer);
    // A failure to free is only reported; the copy's own result is returned.
    if (!status_ok(freed)) report_status(attach_status_text(status_base(freed), 1, "rdx_copy_partial_file"));
    return result;
}

// ---- Sorted file list ---------------------------------------------------------

char* sfilelist(const char* directory, const char* pattern, int ascending) {
    // The list starts at 240 bytes and grows in steps of 240 beyond what a name needs.
    constexpr size_t STEP = 240;
    size_t capacity = STEP;
    size_t length = 0;
    char* list = static_cast<char*>(malloc(capacity));
    if (list == nullptr) {
        report_sfilelist(errno != 0 ? errno : ENOMEM, directory, pattern);
        return nullptr;
    }
    list[0] = '\0';

    status_code result = rdx_opendir(directory, pattern);
    if (!status_ok(result)) {
        report_status(result);
        // A directory that cannot be scanned gives the empty list, not null; a later read or close
        // failure gives null.
        return list;
    }
    char path[SCAN_PREFIX_MAX + NAME_MAX + 2];
    for (;;) {
        int32_t prefix_length = 0;
        int32_t found = 0;
        result = rdx_readdir(path, sizeof path, &prefix_length, &found);
        if (!status_ok(result) || found == 0) break;
        char* name = path + prefix_length;
        // Only names with a dot are listed, cut at the first one: "a.b.c" is listed as "a".
        char* dot = strchr(name, '.');
        if (dot == nullptr) continue;
        *dot = '\0';
        const size_t n = strlen(name);
        // A name needs its leading blank, its characters and the NUL: with length 230 and a name
        // of 10, 242 exceeds 240 and the list grows to 482.
        if (length + n + 2 > capacity) {
            const size_t wanted = length + n + 2 + STEP;
            char* grown = static_cast<char*>(realloc(list, wanted));
            if (grown == nullptr) {
                report_sfilelist(errno != 0 ? errno : ENOMEM, directory, pattern);
                rdx_closedir();
                free(list);
                return nullptr;
            }
            list = grown;
            capacity = wanted;
        }
        list[length++] = ' ';
        memcpy(list + length, name, n + 1);
        length += n;
    }
    const status_code closed = rdx_closedir();
    if (!status_ok(result) || !status_ok(closed)) {
        report_status(!status_ok(result) ? result : closed);
        free(list);
        return nullptr;
    }
    // Returns " name name ..." in malloc'd memory that the caller frees.
    if (length > 0) sort_name_list(list, length, ascending);
    return list;
}

// ---- Files replaced whole ------------------------------------------------------

namespace {

// The temporaries of replacing files not yet finished, by path: removed at
// every exit (exit_cleanup.h), whatever ends the program.  Copies of the
// paths, since a replacing_file may live on a caller's stack.
constexpr int PENDING_TEMPORARIES = 8;
// An empty string marks a free slot; at most 8 replacing files may be unfinished at once, and one
// more fails with EMFILE.
char pending_paths[PENDING_TEMPORARIES][PATH_MAX];

// Runs as an exit clean-up, even from a signal handler, so it calls only unlink.
void remove_pending_temporaries() {
    for (char* path : pending_paths) {
        if (path[0] != '\0') unlink(path);
    }
}

// Called with "", it finds the first free slot.
int pending_slot(const char* path) {
    for (int i = 0; i < PENDING_TEMPORARIES; ++i) {
        if (std::strcmp(pending_paths[i], path) == 0) return i;
    }
    return -1;
}

void forget_pending(const char* path) {
    // An empty path matches nothing, so it clears no slot.
    const int slot = path[0] != '\0' ? pending_slot(path) : -1;
    if (slot >= 0) pending_paths[slot][0] = '\0';
}

struct make_request {
    char* path;
    int fd;
    int error;
};

// mkostemp and the record of the new name as one step that no terminating
// signal splits.
void make_and_record(void* context) {
    auto* request = static_cast<make_request*>(context);
    // The slot is found before the file is made, so a full table fails without leaving a file
    // behind.
    const int slot = pending_slot("");
    if (slot < 0) {
        request->error = EMFILE;
        return;
    }
    request->fd = mkostemp(request->path, O_CLOEXEC);
    if (request->fd < 0) {
        request->error = errno;
        return;
    }
    // The path is recorded only after mkostemp has put its name in place of the Xs.
    std::memcpy(pending_paths[slot], request->path, std::strlen(request->path) + 1);
}

}  // namespace

status_code replacing_file_open(const char* target, int mode_rule, replacing_file* out) {
    out->fd = -1;
    out->target[0] = '\0';
    // The temporary is the target's name with ".XXXXXX" added, so it lies in the target's
    // directory and the rename stays within one filesystem.
    const int n = snprintf(out->temp_path, sizeof out->temp_path, "%s.XXXXXX", target);
    if (n < 0 || static_cast<size_t>(n) >= sizeof out->temp_path) {
        out->temp_path[0] = '\0';
        return status_from_errno_text(ENAMETOOLONG, 1, target);
    }
    // Registering again changes nothing, so each call may register the clean-up.
    if (!register_exit_cleanup(remove_pending_temporaries)) {
        out->temp_path[0] = '\0';
        return status_from_errno_text(ENOMEM, 1, "exit clean-ups");
    }
    make_request request{out->temp_path, -1, 0};
    without_terminating_signals(make_and_record, &request);
    const int fd = request.fd;
    if (fd < 0) {
        out->temp_path[0] = '\0';
        return status_from_errno_text(request.error, 1, target);
    }
    // mkostemp makes the file 0600: it takes the target's permissions, or
    // those of any new file.
    // When root replaces a file, the new one also keeps the old one's owner
    // and group: a rename would otherwise hand an operator's file to root.
    struct stat st {};
    // The target's mode is kept only when the target exists; otherwise the mode of any new file is
    // used, and 07777 keeps the set-id and sticky bits too.
    const bool keep = mode_rule == REPLACE_KEEP_TARGET_MODE && stat(target, &st) == 0;
    const mode_t mode = keep ? (st.st_mode & 07777) : new_file_mode();
    // When the owner or the mode cannot be set, the temporary is closed, unlinked and removed from
    // the table, and the target is left untouched.
    if ((keep && geteuid() == 0 && fchown(fd, st.st_uid, st.st_gid) != 0) || fchmod(fd, mode) != 0) {
        const int error = errno;
        close(fd);
        unlink(out->temp_path);
        forget_pending(out->temp_path);
        out->temp_path[0] = '\0';
        return status_from_errno_text(error, 1, target);
    }
    out->fd = fd;
    // The suffix ".XXXXXX" is 7 characters, so n - 7 is the target's length: "out.uf" gives n = 13
    // and copies 6 characters and the NUL.
    std::memcpy(out->target, target, static_cast<size_t>(n) - 7 + 1);  // fits: its temporary name did
    out->target[n - 7] = '\0';
    return STATUS_OK;
}

namespace {

// fsync (when the result is still good) and close of a replacing file's
// temporary; the result, or the first failure.
status_code close_replacing_temp(replacing_file* f, status_code result) {
    if (f->fd >= 0) {
        // The data is flushed only while the result is good, before the rename makes the file the
        // target.
        if (status_ok(result) && fsync(f->fd) != 0) result = status_from_errno_text(errno, 1, f->target);
        if (close(f->fd) != 0 && status_ok(result)) result = status_from_errno_text(errno, 1, f->target);
        f->fd = -1;
    }
    return result;
}

}  // namespace

status_code replacing_file_finish(replacing_file* f, status_code result) {
    result = close_replacing_temp(f, result);
    // An empty temporary path means the open failed or the file was finished already, so a second
    // call only returns its result.
    if (f->temp_path[0] == '\0') return result;
    if (status_ok(result)) {
        // From here the output is being put in place: the run ends with its
        // own status, whatever signal comes.
        hold_terminating_signals();
        // rename replaces the target in a single step: readers see either the old file or the
        // whole new one.
        if (rename(f->temp_path, f->target) != 0) result = status_from_errno_text(errno, 1, f->target);
    }
    if (!status_ok(result)) unlink(f->temp_path);
    forget_pending(f->temp_path);
    f->temp_path[0] = '\0';
    return result;
}

namespace {

int rename_noreplace_system(const char* from, const char* to) {
    // RENAME_NOREPLACE makes the rename fail with EEXIST when the target exists.
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

rename_noreplace_fn rename_noreplace = rename_noreplace_system;

}  // namespace

void set_rename_noreplace(rename_noreplace_fn fn) {
    // A null fn restores the system call.
    rename_noreplace = fn != nullptr ? fn : rename_noreplace_system;
}

status_code replacing_file_finish_new(replacing_file* f, status_code result) {
    result = close_replacing_temp(f, result);
    if (f->temp_path[0] == '\0') return result;
    bool renamed = false;
    if (status_ok(result)) {
        hold_terminating_signals();
        // Never replaces an existing target; when the name exists already, the result is a
        // failure.
        if (rename_noreplace(f->temp_path, f->target) == 0) {
            renamed = true;
        } else if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
            // The filesystem knows no RENAME_NOREPLACE (NFS among others):
            // a hard link fails just as surely when the name exists.
            if (link(f->temp_path, f->target) != 0) result = status_from_errno_text(errno, 1, f->target);
        } else {
            result = status_from_errno_text(errno, 1, f->target);
        }
    }
    // After a link both names point at the file, so the temporary name is removed in that case
    // too.
    if (!renamed) unlink(f->temp_path);  // the temporary name after a link, or a failed commit
    forget_pending(f->temp_path);
    f->temp_path[0] = '\0';
    return result;
}

status_code write_file_replacing(const char* target, int mode_rule, replace_writer writer, void* context) {
    replacing_file f;
    const status_code st = replacing_file_open(target, mode_rule, &f);
    if (!status_ok(st)) return st;
    // The writer's status decides whether the result is put in place; the descriptor stays with
    // the replacing file, which flushes and closes it.
    return replacing_file_finish(&f, writer(f.fd, context));
}

bool write_whole(int fd, const void* buffer, size_t size) {
    const auto* bytes = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < size) {
        // write may take only part of the buffer, so the loop resumes after the bytes written;
        // EINTR is retried.
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {  // no progress: the device is full
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

ssize_t read_full(int fd, void* buffer, size_t size) {
    auto* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        // The result is less than size only at end of file; an error returns -1 even after part of
        // the data was read, so a 10-byte file read with size 16 returns 10.
        const ssize_t n = read(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}
