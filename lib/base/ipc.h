// System V semaphore sets (ordered locks and event flags), shared-memory
// segments named by key files, and a forking TCP server.
//
// Key files live in the directory named by NIMB_KEYS; the value is used as a
// prefix, the key file's name appended directly.  Semaphore sets and segments
// are created with mode 0660.
//
// A set handle selects one of SEM_SET_SLOTS sets in bits 16-23 and a lock or
// event flag within it in bits 0-15.  A set holds its locks first (1 free,
// 0 taken), then its event flags (1 set, 0 clear).  Within a process locks
// are taken in increasing number only.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "base/status.h"

inline constexpr int SEM_SET_SLOTS = 9;
inline constexpr int SEM_SET_MAX_LOCKS = 32;

inline constexpr int32_t sem_handle(int set, int number) { return set << 16 | (number & 0xFFFF); }

// One of the module's set slots (lock count and flag count both 0: unused).
struct sem_set_entry {
    int32_t lock_count;
    int32_t flag_count;
    int16_t held[SEM_SET_MAX_LOCKS];  // 1 for each lock this process holds
    int32_t highest_held;             // highest lock number held, 0 when none
    int32_t semaphore_id;
    int32_t key;
};
static_assert(sizeof(sem_set_entry) == 84);
static_assert(offsetof(sem_set_entry, held) == 8);
static_assert(offsetof(sem_set_entry, highest_held) == 72);
static_assert(offsetof(sem_set_entry, key) == 80);

// The slot of a handle's set (null for a set number above 8), for reading.
const sem_set_entry* sem_set_slot(int32_t handle);

// Every routine taking a handle first refuses, with a report, a set number
// above 8 (0x6B0009) and a slot not in use (0x6B000C), and returns that code.

// Gets (creating when needed) a set of locks + flags semaphores for the key
// of key_name and fills the handle's slot.  A slot in use is accepted again
// only with the same counts and key.  1, or 0x6B000F after reporting why
// (0x6B0009; 0x6B000B; the errno status with "create_sem_set(%s)" followed by
// 0x6B000A).  More than SEM_SET_MAX_LOCKS locks, or a negative count, is
// refused like a failed creation (EINVAL).  A failing rdx_ftok is returned.
status_code create_sem_set(const char* key_name, int32_t locks, int32_t flags, int32_t handle);
// Every lock to 1 and every flag to 0; 1 or the last failure (each reported
// with "init_sem_set(%d) #%d").
status_code init_sem_set(int32_t handle);
// 1 when the set's slot is in use; reports nothing.
int sem_set_in_use(int32_t handle);
// Removes the set and frees the slot; errno status with "kill_sem_set(%d)".
status_code kill_sem_set(int32_t handle);
// Takes lock n, waiting for it.  Refused with a report: 0x6B0001 (n not
// below the lock count), 0x6B0018 (held already), 0x6B0028 (below the
// highest lock held).  Waits are not undone when the process ends.
status_code lock_sem(int32_t handle);
// Releases lock n: 0x6B0001, or 0x6B0029 when this process does not hold it.
status_code unlock_sem(int32_t handle);
// 1 when lock n is taken, with the pid of the last process that operated on
// it in *pid; 0 when free; failures reported with "read_sem(%d)".
status_code read_sem(int32_t handle, pid_t* pid);
// This process's held mark of lock n.
int32_t lock_held(int32_t handle);

// Waits until event flag n is set and leaves it set.  Reports 0x6B0035 with
// the number of processes already waiting, when there are any.  0x6B0002
// when n is not below the flag count; failures with "rdx_waitef(%d)".
status_code rdx_waitef(int32_t handle);
// Set or clear event flag n: the previous value (0 or 1), or a status.
int32_t rdx_setef(int32_t handle);
int32_t rdx_clref(int32_t handle);
// Event flag n's value (0 or 1), or a status.
int32_t rdx_readef(int32_t handle);

// Longest NIMB_KEYS value and key-file name.
inline constexpr std::size_t KEYS_DIRECTORY_LIMIT = 140;
inline constexpr std::size_t KEY_NAME_LIMIT = 20;

// The key of NIMB_KEYS followed by name (ftok, project id 1).  1, or after
// reporting 0x6B0024 with the path, the errno status with "rdx_ftok(%s)"
// (ENAMETOOLONG when the path would be cut).  Without NIMB_KEYS: 0x6B0023
// reported with "NIMB_KEYS", 0x6B000F returned.
status_code rdx_ftok(const char* name, int32_t* key);

// Gets (creating when needed) the segment of key_name's key and attaches it,
// read-only unless writable.  *first is 1 when no other process is attached,
// and a writable segment is then zero-filled.  Failures: the errno status
// with "shmget %s (%d bytes)" or "rdx_shmem_map(%s)".
status_code rdx_shmem_map(int32_t size, const char* key_name, int writable, void** address, int32_t* size_out,
                          int32_t* id, int32_t* first);
// Detaches the segment and removes it when nobody is attached any more,
// under an exclusive lock on the key file "rdx_shmem_unmap" (opened without
// following links).  size is not used.
status_code rdx_shmem_unmap(void* address, int32_t size, int32_t id);
// 1 when a process is attached to key_name's segment (besides this check's
// own attachment), printing a line on standard output when verbose; else 0.
int shmem_in_use(const char* key_name, int verbose);

// ---- TCP listener ------------------------------------------------------------
// The accept check sees each peer; a negative result r refuses the connection
// (reported as 0x6B001B with -r).  It is required: without one every
// connection is refused (0x6B001B with 0).  Otherwise the server forks; the
// child runs the child routine and ends, the parent runs the parent routine.
using accept_check = int (*)(const struct sockaddr_in* peer);
using listen_child_routine = void (*)(int connection, const struct sockaddr_in* peer, int check_result,
                                      int listening_socket);
using listen_parent_routine = void (*)(pid_t child, int check_result);
// Keep going: 0 ends SocketListenAsync before its next accept.
using listen_keep_going = int (*)();

// Serves TCP connections on the port on all local addresses, for ever.
// Returns only when the server cannot run: the errno status of the failing
// step (EADDRINUSE's when the port is busy).  A port busy for more than nine
// whole minutes of consecutive calls is reported once (0x6B0020, minutes).
status_code SocketListen(int port, accept_check check, listen_child_routine child, listen_parent_routine parent);
// The same driven by SIGIO and an event flag (flag_handle, of a set this
// process created): returns 1 when the port was in use, else 0 (when keep
// going said stop, or the server could not run).
int SocketListenAsync(int port, int32_t flag_handle, listen_keep_going keep_going, accept_check check,
                      listen_child_routine child, listen_parent_routine parent);
