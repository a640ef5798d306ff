#include "base/mapfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/memory.h"
#include "base/ymds.h"

namespace {

// One slot of the table.
struct imap_entry {
    void* address;       // the block; null = the slot is free
    int32_t size;        // bytes in the block
    int32_t fd;          // descriptor number handed to the caller
    int32_t requested;   // size asked for at open; -1 = whole file (and created files)
    uint32_t last_use;   // millisecond clock when released
    uint8_t writable;    // opened for writing (always for created files)
    uint8_t mapped;      // a mapping, else tracked memory
    uint8_t released;    // closed by the caller, waiting in the cache
    uint8_t closed;      // descriptor already closed at open
    // What a released block is matched on when the file is opened again:
    // the whole path (in slot_paths) and the file's identity, size and
    // modification time.
    dev_t device;
    ino_t inode;
    off_t file_size;
    struct timespec modified;
};

// The paths live beside the table, not in it: every open and create scans
// the slots, and with a path in each slot that scan alone touched eighty
// pages, whose first touch is a page fault.
imap_entry table[IMAP_SLOTS];
char slot_paths[IMAP_SLOTS][PATH_MAX];

char* path_of(const imap_entry& e) { return slot_paths[&e - table]; }
bool use_mmap = false;
int64_t cache_limit = 0;
int64_t cache_bytes = 0;
struct stat last_status;  // of the file last opened or created

imap_read_fn read_call = ::read;
imap_write_fn write_call = ::write;

void free_slot(imap_entry& e) {
    path_of(e)[0] = '\0';
    std::memset(&e, 0, sizeof e);
}

// Frees the block of a released slot and the slot itself.
void evict(imap_entry& e, const char* context) {
    cache_bytes -= e.size;
    const status_code st = rdx_free(e.address);
    if (st != STATUS_OK) report_status(attach_status_text(st, 1, context));
    free_slot(e);
}

// Evicts the released block with the greatest age.  Normally only a block
// released before the current millisecond qualifies; with force the oldest
// one is taken whatever its age, so that an eviction loop never waits for
// the clock to move.  Returns whether a block was evicted.
bool evict_oldest(bool force, const char* context) {
    const uint32_t now = ms_clock(nullptr);
    int best = -1;
    int32_t best_age = 0;
    for (int i = 0; i < IMAP_SLOTS; ++i) {
        const imap_entry& e = table[i];
        if (e.address == nullptr || !e.released) continue;
        const int32_t age = ms_elapsed(static_cast<int32_t>(now - e.last_use));
        if (best < 0 ? (force || age > 0) : age > best_age) {
            best = i;
            best_age = age;
        }
    }
    if (best < 0) return false;
    evict(table[best], context);
    return true;
}

void trim_cache(const char* context) {
    while (cache_bytes > cache_limit) {
        if (!evict_oldest(false, context) && !evict_oldest(true, context)) break;
    }
}

int find_free_slot() {
    for (int i = 0; i < IMAP_SLOTS; ++i)
        if (table[i].address == nullptr) return i;
    return -1;
}

int take_slot() {
    int slot = find_free_slot();
    if (slot < 0) {
        kill_cache_buffer();
        slot = find_free_slot();
    }
    return slot;
}

// Reads count bytes at the descriptor's position; an early end of file is a
// failure (the file is shorter than its status said).
status_code read_whole(int fd, void* buffer, int32_t count, const char* path) {
    auto* p = static_cast<char*>(buffer);
    int32_t done = 0;
    while (done < count) {
        const ssize_t n = read_call(fd, p + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return status_from_errno_text(errno, 1, path);
        }
        if (n == 0) return status_from_errno_text(EIO, 1, path);
        done += static_cast<int32_t>(n);
    }
    return STATUS_OK;
}

// Writes count bytes; a write that makes no progress counts as a full device.
status_code write_whole(int fd, const void* buffer, int32_t count, const char* context) {
    const auto* p = static_cast<const char*>(buffer);
    int32_t done = 0;
    while (done < count) {
        const ssize_t n = write_call(fd, p + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return status_from_errno_text(errno, 1, context);
        }
        if (n == 0) return status_from_errno_text(ENOSPC, 1, context);
        done += static_cast<int32_t>(n);
    }
    return STATUS_OK;
}

bool same_file(const imap_entry& e, const char* path, const struct stat* st) {
    return st != nullptr && std::strcmp(path_of(e), path) == 0 && e.device == st->st_dev && e.inode == st->st_ino &&
           e.file_size == st->st_size && e.modified.tv_sec == st->st_mtim.tv_sec &&
           e.modified.tv_nsec == st->st_mtim.tv_nsec;
}

void fill_slot(imap_entry& e, void* address, int32_t size, int fd, int32_t requested, bool writable,
               bool closed, const char* path, const struct stat& st) {
    e.address = address;
    e.size = size;
    e.fd = fd;
    e.requested = requested;
    e.last_use = 0;
    e.writable = writable;
    e.mapped = use_mmap;
    e.released = 0;
    e.closed = closed;
    e.device = st.st_dev;
    e.inode = st.st_ino;
    e.file_size = st.st_size;
    e.modified = st.st_mtim;
    std::strcpy(path_of(e), path);
}

}  // namespace

status_code imap_open(const char* path, int writable, void** address, int32_t* size, int32_t* fd) {
    return imap_open_sized(path, writable, address, size, fd, -1);
}

status_code imap_open_sized(const char* path, int writable, void** address, int32_t* size, int32_t* fd,
                            int32_t requested) {
    if (std::strlen(path) >= PATH_MAX) return status_from_errno_text(ENAMETOOLONG, 1, path);

    // A released block of the same, unchanged file is handed out again when
    // neither side is writable and the same size is asked for; any other
    // released block of that path is dropped.
    struct stat now_status;
    const bool have_status = ::stat(path, &now_status) == 0;
    for (imap_entry& e : table) {
        if (e.address == nullptr || !e.released || std::strcmp(path_of(e), path) != 0) continue;
        if (!writable && !e.writable && e.requested == requested &&
            same_file(e, path, have_status ? &now_status : nullptr)) {
            cache_bytes -= e.size;
            e.released = 0;
            *address = e.address;
            *size = e.size;
            *fd = e.fd;
            last_status = now_status;
            return STATUS_OK;
        }
        evict(e, "imap_open");
    }

    const int slot = take_slot();
    if (slot < 0) return ST_IMAP_TABLE_FULL;

    const int d = ::open(path, writable ? O_RDWR : O_RDONLY);
    if (d < 0) return status_from_errno_text(errno, 1, path);
    struct stat st;
    if (::fstat(d, &st) != 0) {
        const status_code code = status_from_errno_text(errno, 1, path);
        ::close(d);
        return code;
    }

    void* block = nullptr;
    int32_t block_size = 0;
    bool keep_open = false;
    status_code code = STATUS_OK;
    if (S_ISREG(st.st_mode)) {
        if (st.st_size == 0) {
            code = ST_IMAP_EMPTY;
        } else {
            // requested is compared unsigned, so -1 means the whole file.
            const uint64_t want = static_cast<uint32_t>(requested);
            const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(st.st_size), want);
            if (n > INT32_MAX) {
                code = status_from_errno_text(EFBIG, 1, path);
            } else {
                block_size = static_cast<int32_t>(n);
                if (use_mmap) {
                    void* m = ::mmap(nullptr, static_cast<size_t>(block_size),
                                     writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, d, 0);
                    if (m == MAP_FAILED) {
                        code = status_from_errno_text(errno, 1, path);
                    } else {
                        block = m;
                    }
                } else {
                    code = rdx_malloc(block_size, &block);
                    if (code != STATUS_OK) {
                        code = attach_status_text(code, 1, "imap_open");
                        block = nullptr;
                    } else {
                        // The read fills every page of the block.
                        prepare_block_for_fill(block, static_cast<std::size_t>(block_size), 0);
                        code = read_whole(d, block, block_size, path);
                        if (code != STATUS_OK) {
                            rdx_free(block);
                            block = nullptr;
                        }
                    }
                    keep_open = writable;
                }
            }
        }
    } else if (requested == -1) {
        code = ST_IMAP_NO_SIZE;
    } else if (!use_mmap) {
        code = ST_IMAP_NOT_REGULAR;
    } else {
        block_size = requested;
        void* m = ::mmap(nullptr, static_cast<size_t>(block_size), writable ? PROT_READ | PROT_WRITE : PROT_READ,
                         MAP_SHARED, d, 0);
        if (m == MAP_FAILED) {
            code = status_from_errno_text(errno, 1, path);
        } else {
            block = m;
            keep_open = true;
        }
    }

    if (code != STATUS_OK || !keep_open) ::close(d);
    if (code != STATUS_OK) return code;

    last_status = st;
    fill_slot(table[slot], block, block_size, d, requested, writable != 0, !keep_open, path, st);
    *address = block;
    *size = block_size;
    *fd = d;
    return STATUS_OK;
}

status_code imap_create(const char* path, int32_t size, void** address, int32_t* size_out, int32_t* fd) {
    if (std::strlen(path) >= PATH_MAX) return status_from_errno_text(ENAMETOOLONG, 1, path);
    const int slot = take_slot();
    if (slot < 0) return ST_IMAP_TABLE_FULL;

    const int d = ::open(path, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (d < 0) return status_from_errno_text(errno, 1, path);
    struct stat st;
    if (::ftruncate(d, size) != 0 || ::fstat(d, &st) != 0) {
        const status_code code = status_from_errno_text(errno, 1, path);
        ::close(d);
        return code;
    }
    if (st.st_size > INT32_MAX) {
        ::close(d);
        return status_from_errno_text(EFBIG, 1, path);
    }
    const int32_t length = static_cast<int32_t>(st.st_size);

    void* block = nullptr;
    bool closed = false;
    if (use_mmap) {
        void* m = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, d, 0);
        const int err = errno;
        ::close(d);
        if (m == MAP_FAILED) return status_from_errno_text(err, 1, path);
        block = m;
        closed = true;
    } else {
        const status_code code = rdx_malloc(length, &block);
        if (code != STATUS_OK) {
            ::close(d);
            return attach_status_text(code, 1, "imap_create");
        }
        std::memset(block, 0, static_cast<size_t>(length));
    }

    last_status = st;
    fill_slot(table[slot], block, length, d, -1, true, closed, path, st);
    *address = block;
    *size_out = length;
    *fd = d;
    return STATUS_OK;
}

status_code imapclose(void* address, int32_t size, int32_t fd) {
    imap_entry* e = nullptr;
    for (imap_entry& s : table) {
        if (s.address != nullptr && s.address == address) {
            e = &s;
            break;
        }
    }
    if (e == nullptr || e->released) return ST_IMAP_NOT_OPEN;
    if (size != e->size) return ST_IMAP_BAD_SIZE;
    if (fd != e->fd) return ST_IMAP_BAD_FD;

    if (e->mapped) {
        status_code code = STATUS_OK;
        if (::munmap(e->address, static_cast<size_t>(e->size)) != 0)
            code = status_from_errno_text(errno, 1, "imapclose()");
        if (!e->closed && ::close(e->fd) != 0) report_status(status_from_errno_text(errno, 1, "imapclose()"));
        free_slot(*e);
        return code;
    }

    if (!e->writable) {
        e->released = 1;
        cache_bytes += e->size;
        e->last_use = ms_clock(nullptr);
        trim_cache("kill_cache_buffer");
        return STATUS_OK;
    }

    status_code code = STATUS_OK;
    if (::lseek(e->fd, 0, SEEK_SET) != 0) {
        code = status_from_errno_text(errno, 1, "imapclose()");
    } else {
        code = write_whole(e->fd, e->address, e->size, "imapclose()");
    }
    if (::close(e->fd) != 0 && code == STATUS_OK) code = status_from_errno_text(errno, 1, "imapclose()");
    const status_code freed = rdx_free(e->address);
    if (freed != STATUS_OK) report_status(attach_status_text(freed, 1, "imapclose"));
    free_slot(*e);
    return code;
}

void imap_use_mmap(int on) { use_mmap = on != 0; }

void imap_set_cache_limit(int32_t bytes) {
    cache_limit = bytes;
    trim_cache("kill_cache_buffer");
}

void kill_cache_buffer() { evict_oldest(false, "kill_cache_buffer"); }

void imap_file_time(ymds_time* time, int utc) { ymds_from_time(time, last_status.st_mtim.tv_sec, 0, utc); }

void imap_set_io(imap_read_fn read_fn, imap_write_fn write_fn) {
    read_call = read_fn != nullptr ? read_fn : ::read;
    write_call = write_fn != nullptr ? write_fn : ::write;
}
