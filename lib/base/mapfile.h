// Mapped files: a whole file as one block of memory.
//
// imap_open hands back the contents of a file, imap_create a zero-filled
// block for a new file, and imapclose ends either, writing a created or
// writable block back to its file.  A block is named by the triple (address,
// size, descriptor number) that the caller gives back to imapclose.
//
// Every open block has a slot in a table of IMAP_SLOTS entries.  A read-only
// block that was closed may wait in the table (released) and be handed out
// again when the same file, unchanged, is opened once more; the cache limit
// (0 at start) bounds the bytes such blocks hold.
//
// Two ways of holding a block: memory mode (the default) reads the file into
// tracked memory (rdx_malloc); mmap mode maps the file shared.
#pragma once

#include <cstdint>
#include <sys/types.h>

#include "base/status.h"
#include "base/ymds_record.h"

inline constexpr int IMAP_SLOTS = 80;

inline constexpr status_code ST_IMAP_NOT_OPEN = 0x6B0014;     // address not in the table, or already released
inline constexpr status_code ST_IMAP_BAD_FD = 0x6B0015;       // another descriptor than the one handed out
inline constexpr status_code ST_IMAP_TABLE_FULL = 0x6B0016;   // all slots in use, even after one eviction
inline constexpr status_code ST_IMAP_BAD_SIZE = 0x6B0017;     // another size than the one handed out
inline constexpr status_code ST_IMAP_NOT_REGULAR = 0x6B0033;  // not a regular file, in memory mode
inline constexpr status_code ST_IMAP_NO_SIZE = 0x6B0034;      // not a regular file, without a requested size
inline constexpr status_code ST_IMAP_EMPTY = 0x6B0037;        // an empty regular file

// imap_open_sized with requested size -1 (the whole file).
status_code imap_open(const char* path, int writable, void** address, int32_t* size, int32_t* fd);

// Opens an existing file and returns at most requested bytes of it (-1: all)
// as a block.  A block that would be 2 GiB or larger is refused with the
// errno status of EFBIG.  A failed open leaves the table unchanged.
status_code imap_open_sized(const char* path, int writable, void** address, int32_t* size, int32_t* fd,
                            int32_t requested);

// Creates a new file (exclusively: it must not exist) of size bytes and
// returns a zero-filled block of that size, written back at imapclose.
status_code imap_create(const char* path, int32_t size, void** address, int32_t* size_out, int32_t* fd);

// Ends a block: a mapping is unmapped, a writable memory block is written
// back to its file (seek to 0, write the whole block) and freed, a read-only
// memory block is released into the cache.
status_code imapclose(void* address, int32_t size, int32_t fd);

// mmap mode for later opens when on is non-zero, memory mode otherwise.
void imap_use_mmap(int on);

// Sets the cache limit in bytes and evicts released blocks until the cache
// holds at most that many.
void imap_set_cache_limit(int32_t bytes);

// Evicts the released block released longest ago, if one was released
// before the current millisecond.
void kill_cache_buffer();

// The modification time of the file last opened or created (0 milliseconds);
// utc selects UTC or local time.
void imap_file_time(ymds_time* time, int utc);

// Test seam: the read and write calls of memory mode (null restores the
// system calls), so that short transfers can be injected.
using imap_read_fn = ssize_t (*)(int fd, void* buffer, size_t count);
using imap_write_fn = ssize_t (*)(int fd, const void* buffer, size_t count);
void imap_set_io(imap_read_fn read_fn, imap_write_fn write_fn);
