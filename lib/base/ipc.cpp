// Semaphore sets, event flags, key files and shared memory.
#include "base/ipc.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/logfile.h"
#include "base/status_codes.h"

namespace {

// Permission bits for every semaphore set, segment and lock file created here: read and write for
// owner and group.
constexpr int IPC_MODE = 0660;

// Per-process table indexed by a handle's set number; held marks and highest_held describe only
// this process's locks, while the semaphores themselves are shared.
sem_set_entry g_sets[SEM_SET_SLOTS];

// Fourth argument of semctl, which callers must declare themselves; only value is used here, for
// SETVAL.
union semaphore_arg {
    int value;
    struct semid_ds* data;
    unsigned short* values;
};

// A handle packs set and item: sem_handle(2, 5) is 0x20005, giving set 2 here and item 5 below.
int set_number(int32_t handle) { return (handle >> 16) & 0xFF; }
int item_number(int32_t handle) { return handle & 0xFFFF; }

// create_sem_set refuses a total of zero, so a created set always leaves at least one count
// nonzero.
bool slot_in_use(const sem_set_entry& slot) { return slot.lock_count != 0 || slot.flag_count != 0; }

// The slot of a handle, or null after reporting why there is none.
sem_set_entry* checked_slot(int32_t handle, status_code* refusal) {
    const int set = set_number(handle);
    if (set >= SEM_SET_SLOTS) {
        report_status_args(ST_SEM_SET_NUMBER, 1, set);
        *refusal = ST_SEM_SET_NUMBER;
        return nullptr;
    }
    if (!slot_in_use(g_sets[set])) {
        report_status_args(ST_SEM_SET_UNUSED, 1, set);
        *refusal = ST_SEM_SET_UNUSED;
        return nullptr;
    }
    return &g_sets[set];
}

// Reports a refusal with one argument word and returns it.
status_code refused(status_code code, int32_t argument) {
    report_status_args(code, 1, argument);
    return code;
}

// Reports and returns a failed call's errno status with "<routine>(%d)".
status_code report_errno(int error, const char* format, int32_t handle) {
    const status_code status = status_from_errno_text(error, 2, format, handle);
    report_status(status);
    return status;
}

// One semaphore operation (or an atomic pair), repeated when interrupted:
// System V waits are never restarted after a signal handler.
int operate(int id, struct sembuf* operations, std::size_t count) {
    int result;
    do {
        result = semop(id, operations, count);
    } while (result != 0 && errno == EINTR);
    return result;
}

// The slot of a handle whose number names one of its locks (flag false) or
// event flags (flag true), with that item's semaphore number; or null after
// reporting the refusal.
sem_set_entry* checked_item(int32_t handle, bool flag, int* semaphore, status_code* refusal) {
    sem_set_entry* slot = checked_slot(handle, refusal);
    if (slot == nullptr) return nullptr;
    const int n = item_number(handle);
    // Locks are checked against lock_count and flags against flag_count, each numbered from 0.
    if (n >= (flag ? slot->flag_count : slot->lock_count)) {
        *refusal = flag ? ST_FLAG_RANGE : ST_LOCK_RANGE;
        report_status_args(*refusal, 1, n);
        return nullptr;
    }
    *semaphore = flag ? slot->lock_count + n : n;
    return slot;
}

sem_set_entry* checked_flag(int32_t handle, int* semaphore, status_code* refusal) {
    return checked_item(handle, true, semaphore, refusal);
}

sem_set_entry* checked_lock(int32_t handle, status_code* refusal) {
    int semaphore = 0;
    return checked_item(handle, false, &semaphore, refusal);
}

// Stores an event flag and returns its previous value.
int32_t store_flag(int32_t handle, int value, const char* format) {
    status_code refusal = STATUS_OK;
    int semaphore = 0;
    sem_set_entry* slot = checked_flag(handle, &semaphore, &refusal);
    // A refusal status comes back in place of a previous value, so callers must tell the two
    // apart.
    if (slot == nullptr) return refusal;
    const int previous = semctl(slot->semaphore_id, semaphore, GETVAL);
    if (previous < 0) return report_errno(errno, format, handle);
    semaphore_arg arg{};
    arg.value = value;
    if (semctl(slot->semaphore_id, semaphore, SETVAL, arg) != 0) return report_errno(errno, format, handle);
    return previous;
}

// NIMB_KEYS followed by name, or a status (reported where the caller asks).
status_code keys_path(const char* name, std::string* path) {
    const char* directory = std::getenv("NIMB_KEYS");
    if (directory == nullptr) {
        report_status_args(ST_ENV_NOT_SET, 1, "NIMB_KEYS");
        return ST_GENERAL_FAILURE;
    }
    *path = std::string(directory) + name;
    if (std::strlen(directory) > KEYS_DIRECTORY_LIMIT || std::strlen(name) > KEY_NAME_LIMIT) {
        errno = ENAMETOOLONG;
        // An overlong path returns 0 rather than STATUS_OK and leaves ENAMETOOLONG in errno for
        // the caller to report.
        return 0;
    }
    return STATUS_OK;
}

}  // namespace

const sem_set_entry* sem_set_slot(int32_t handle) {
    const int set = set_number(handle);
    // Unlike checked_slot, this neither reports anything nor requires the slot to be in use.
    return set < SEM_SET_SLOTS ? &g_sets[set] : nullptr;
}

status_code rdx_ftok(const char* name, int32_t* key) {
    std::string path;
    const status_code where = keys_path(name, &path);
    if (where == ST_GENERAL_FAILURE) return where;
    key_t made = -1;
    // ftok is skipped for an overlong path, so made stays -1 and the errno set by keys_path is the
    // one reported.
    if (status_ok(where)) made = ftok(path.c_str(), 1);
    if (made == -1) {
        const int error = errno;
        report_status_args(ST_KEY_FILE, 1, path.c_str());
        return status_from_errno_text(error, 2, "rdx_ftok(%s)", name);
    }
    *key = static_cast<int32_t>(made);
    return STATUS_OK;
}

// ---- Semaphore sets -------------------------------------------------------------

status_code create_sem_set(const char* key_name, int32_t locks, int32_t flags, int32_t handle) {
    const int set = set_number(handle);
    if (set >= SEM_SET_SLOTS) {
        report_status_args(ST_SEM_SET_NUMBER, 2, set, key_name);
        return ST_GENERAL_FAILURE;
    }
    int32_t key = 0;
    const status_code keyed = rdx_ftok(key_name, &key);
    if (!status_ok(keyed)) return keyed;

    sem_set_entry& slot = g_sets[set];
    if (slot_in_use(slot)) {
        // A repeated call with identical counts and key succeeds without touching the semaphores.
        if (slot.lock_count == locks && slot.flag_count == flags && slot.key == key) return STATUS_OK;
        report_status_args(ST_SEM_SET_MISMATCH, 1, key_name);
        return ST_GENERAL_FAILURE;
    }
    // The held marks have room for SEM_SET_MAX_LOCKS locks.
    int id = -1;
    // The lock limit matches the held array, which is indexed by lock number; a set with neither
    // locks nor flags is refused as well.
    if (locks < 0 || flags < 0 || locks > SEM_SET_MAX_LOCKS || locks + flags == 0) {
        errno = EINVAL;
    } else {
        // Without IPC_EXCL, semget returns any existing set for the key, so processes share one
        // set; values are set only by init_sem_set.
        id = semget(static_cast<key_t>(key), locks + flags, IPC_CREAT | IPC_MODE);
    }
    if (id < 0) {
        report_status(status_from_errno_text(errno, 2, "create_sem_set(%s)", key_name));
        report_status_args(ST_SEM_SET_CREATE, 1, key_name);
        return ST_GENERAL_FAILURE;
    }
    // Zeroing the slot first clears held marks and highest_held left over from an earlier set.
    slot = sem_set_entry{};
    slot.lock_count = locks;
    slot.flag_count = flags;
    slot.semaphore_id = id;
    slot.key = key;
    return STATUS_OK;
}

status_code init_sem_set(int32_t handle) {
    status_code refusal = STATUS_OK;
    const sem_set_entry* slot = checked_slot(handle, &refusal);
    if (slot == nullptr) return refusal;
    status_code result = STATUS_OK;
    // A failing semaphore does not stop the loop: each failure is reported, and the last one is
    // returned.
    for (int i = 0; i < slot->lock_count + slot->flag_count; ++i) {
        semaphore_arg arg{};
        arg.value = i < slot->lock_count ? 1 : 0;
        if (semctl(slot->semaphore_id, i, SETVAL, arg) != 0) {
            result = status_from_errno_text(errno, 3, "init_sem_set(%d) #%d", handle, i);
            report_status(result);
        }
    }
    return result;
}

int sem_set_in_use(int32_t handle) {
    const int set = set_number(handle);
    return set < SEM_SET_SLOTS && slot_in_use(g_sets[set]) ? 1 : 0;
}

status_code kill_sem_set(int32_t handle) {
    status_code refusal = STATUS_OK;
    sem_set_entry* slot = checked_slot(handle, &refusal);
    if (slot == nullptr) return refusal;
    // IPC_RMID removes the set for every process sharing the key, not just this one.
    if (semctl(slot->semaphore_id, 0, IPC_RMID) != 0) return report_errno(errno, "kill_sem_set(%d)", handle);
    *slot = sem_set_entry{};
    return STATUS_OK;
}

status_code lock_sem(int32_t handle) {
    status_code refusal = STATUS_OK;
    sem_set_entry* slot = checked_lock(handle, &refusal);
    if (slot == nullptr) return refusal;
    const int n = item_number(handle);
    // Taking a lock this process already holds would wait on itself, so it is refused.
    if (slot->held[n] != 0) return refused(ST_LOCK_HELD, n);
    // Holding lock 3, a request for lock 1 is refused and one for lock 5 allowed; with nothing
    // held, highest_held is 0 and any lock passes.
    if (n < slot->highest_held) {
        report_status_args(ST_LOCK_ORDER, 2, n, slot->highest_held);
        return ST_LOCK_ORDER;
    }
    // Decrementing blocks while the semaphore is 0; sem_flg 0 means no SEM_UNDO, so a process that
    // dies holding the lock leaves it taken.
    struct sembuf take {static_cast<unsigned short>(n), -1, 0};
    if (operate(slot->semaphore_id, &take, 1) != 0) return report_errno(errno, "lock_sem(%d)", handle);
    // The mark is set only after semop succeeds, so a failed wait leaves no held mark.
    slot->held[n] = 1;
    if (n > slot->highest_held) slot->highest_held = n;
    return STATUS_OK;
}

status_code unlock_sem(int32_t handle) {
    status_code refusal = STATUS_OK;
    sem_set_entry* slot = checked_lock(handle, &refusal);
    if (slot == nullptr) return refusal;
    const int n = item_number(handle);
    if (slot->held[n] == 0) return refused(ST_LOCK_NOT_HELD, n);
    struct sembuf give {static_cast<unsigned short>(n), 1, 0};
    if (operate(slot->semaphore_id, &give, 1) != 0) return report_errno(errno, "unlock_sem(%d)", handle);
    slot->held[n] = 0;
    // highest_held is recomputed from the marks: holding 2 and 7, releasing 7 leaves 2. The scan
    // stops above 0 because holding only lock 0 and holding nothing both give 0.
    slot->highest_held = 0;
    for (int i = SEM_SET_MAX_LOCKS - 1; i > 0; --i) {
        if (slot->held[i] != 0) {
            slot->highest_held = i;
            break;
        }
    }
    return STATUS_OK;
}

status_code read_sem(int32_t handle, pid_t* pid) {
    status_code refusal = STATUS_OK;
    const sem_set_entry* slot = checked_lock(handle, &refusal);
    if (slot == nullptr) return refusal;
    const int n = item_number(handle);
    const int value = semctl(slot->semaphore_id, n, GETVAL);
    if (value < 0) return report_errno(errno, "read_sem(%d)", handle);
    // A nonzero value means the lock is free, reported as 0.
    if (value != 0) return 0;
    // GETPID gives the process of the last semop on this semaphore.
    const int last = semctl(slot->semaphore_id, n, GETPID);
    if (last < 0) return report_errno(errno, "read_sem(%d)", handle);
    if (pid != nullptr) *pid = last;
    return STATUS_OK;
}

int32_t lock_held(int32_t handle) {
    status_code refusal = STATUS_OK;
    const sem_set_entry* slot = checked_lock(handle, &refusal);
    // A refusal code replaces the mark, so the result is 0 or 1 only for a valid lock.
    if (slot == nullptr) return refusal;
    return slot->held[item_number(handle)];
}

// ---- Event flags -------------------------------------------------------------------

status_code rdx_waitef(int32_t handle) {
    status_code refusal = STATUS_OK;
    int semaphore = 0;
    const sem_set_entry* slot = checked_flag(handle, &semaphore, &refusal);
    if (slot == nullptr) return refusal;
    // GETNCNT counts processes blocked waiting for this semaphore to increase.
    const int waiting = semctl(slot->semaphore_id, semaphore, GETNCNT);
    if (waiting < 0) return report_errno(errno, "rdx_waitef(%d)", handle);
    if (waiting > 0) report_status_args(ST_FLAG_WAITERS, 1, waiting);
    // Take one and give it back in one step: the flag stays set.
    struct sembuf pass[2] = {{static_cast<unsigned short>(semaphore), -1, 0},
                             {static_cast<unsigned short>(semaphore), 1, 0}};
    // semop applies both operations together or not at all, so the call waits while the flag is 0
    // and never leaves it at 0.
    if (operate(slot->semaphore_id, pass, 2) != 0) return report_errno(errno, "rdx_waitef(%d)", handle);
    return STATUS_OK;
}

int32_t rdx_setef(int32_t handle) { return store_flag(handle, 1, "rdx_setef(%d)"); }

int32_t rdx_clref(int32_t handle) { return store_flag(handle, 0, "rdx_clref(%d)"); }

int32_t rdx_readef(int32_t handle) {
    status_code refusal = STATUS_OK;
    int semaphore = 0;
    const sem_set_entry* slot = checked_flag(handle, &semaphore, &refusal);
    if (slot == nullptr) return refusal;
    const int value = semctl(slot->semaphore_id, semaphore, GETVAL);
    if (value < 0) return report_errno(errno, "rdx_readef(%d)", handle);
    return value;
}

// ---- Shared memory -------------------------------------------------------------------

status_code rdx_shmem_map(int32_t size, const char* key_name, int writable, void** address, int32_t* size_out,
                          int32_t* id, int32_t* first) {
    int32_t key = 0;
    const status_code keyed = rdx_ftok(key_name, &key);
    if (!status_ok(keyed)) return keyed;
    // Without IPC_EXCL an existing segment for the key is returned, and the requested size must
    // not exceed that segment's size.
    const int segment = shmget(static_cast<key_t>(key), static_cast<std::size_t>(size), IPC_CREAT | IPC_MODE);
    if (segment < 0) return status_from_errno_text(errno, 3, "shmget %s (%d bytes)", key_name, size);
    void* attached = shmat(segment, nullptr, writable ? 0 : SHM_RDONLY);
    if (attached == reinterpret_cast<void*>(-1)) return status_from_errno_text(errno, 2, "rdx_shmem_map(%s)", key_name);
    struct shmid_ds info {};
    if (shmctl(segment, IPC_STAT, &info) != 0) {
        const int error = errno;
        // The segment is detached before returning, so a failed map leaves no attachment behind.
        shmdt(attached);
        return status_from_errno_text(error, 2, "rdx_shmem_map(%s)", key_name);
    }
    // shm_nattch includes this process's own attachment, so a count below 2 means nobody else is
    // attached.
    const bool alone = info.shm_nattch < 2;
    // The fill covers the segment's size from IPC_STAT, which for an existing segment can exceed
    // the size asked for.
    if (alone && writable) std::memset(attached, 0, info.shm_segsz);
    *address = attached;
    if (size_out != nullptr) *size_out = static_cast<int32_t>(info.shm_segsz);
    if (id != nullptr) *id = segment;
    if (first != nullptr) *first = alone ? 1 : 0;
    return STATUS_OK;
}

status_code rdx_shmem_unmap(void* address, int32_t /*size*/, int32_t id) {
    std::string path;
    // The key file named rdx_shmem_unmap in the NIMB_KEYS directory serves as a lock file shared
    // by every unmapping process.
    const status_code where = keys_path("rdx_shmem_unmap", &path);
    if (where == ST_GENERAL_FAILURE) return where;
    if (!status_ok(where)) return status_from_errno_text(errno, 1, path.c_str());

    // Detaching and removing are one step for every process that unmaps:
    // nobody attaches between another's detach and its check.
    const int lock = open_fixed_file(path.c_str(), O_RDWR | O_CREAT, IPC_MODE);
    if (lock < 0) return status_from_errno_text(errno, 1, path.c_str());
    // F_LOCK with length 0 locks from the current offset to the end of the file, waiting while
    // another process holds it.
    if (lockf(lock, F_LOCK, 0) != 0) {
        const int error = errno;
        close(lock);
        return status_from_errno_text(error, 1, path.c_str());
    }
    status_code result = STATUS_OK;
    struct shmid_ds info {};
    if (shmdt(address) != 0) {
        result = status_from_errno_text(errno, 1, "rdx_shmem_unmap()");
    } else if (shmctl(id, IPC_STAT, &info) != 0) {
        // EINVAL or EIDRM means the segment is already gone, which is not counted as a failure.
        if (errno != EINVAL && errno != EIDRM) result = status_from_errno_text(errno, 1, "rdx_shmem_unmap()");
    } else if (info.shm_nattch == 0 && shmctl(id, IPC_RMID, nullptr) != 0 && errno != EINVAL && errno != EIDRM) {
        result = status_from_errno_text(errno, 1, "rdx_shmem_unmap()");
    }
    // The lock is released whatever the result.
    lockf(lock, F_ULOCK, 0);
    close(lock);
    return result;
}

int shmem_in_use(const char* key_name, int verbose) {
    int32_t key = 0;
    if (!status_ok(rdx_ftok(key_name, &key))) return 0;
    // Size 0 without IPC_CREAT only looks up an existing segment, so the check never creates one.
    const int segment = shmget(static_cast<key_t>(key), 0, 0);
    // A failed shmget is folded into shmat's failure value so that both share one error path, with
    // errno still holding shmget's cause.
    void* attached = segment < 0 ? reinterpret_cast<void*>(-1) : shmat(segment, nullptr, SHM_RDONLY);
    if (attached == reinterpret_cast<void*>(-1)) {
        // No segment for the key is nothing in use.
        const int error = errno;
        // These errors mean the key has no segment, which counts as not in use.
        if (error == EINVAL || error == ENOENT || error == EIDRM) return 0;
        if (verbose) std::printf("Problem checking shared memory '%s'\n", key_name);
        report_status(status_from_errno_text(error, 2, "shmem_in_use(%s)", key_name));
        return 0;
    }
    struct shmid_ds info {};
    // More than one attachment is required because this check's own attachment is counted; a
    // failed IPC_STAT counts as not in use.
    const bool in_use = shmctl(segment, IPC_STAT, &info) == 0 && info.shm_nattch > 1;
    // Detaching before printing leaves the attachment count as the check found it.
    shmdt(attached);
    if (in_use && verbose) {
        std::printf("ERROR: shared memory '%s' (ID=%d, size=%d) is still in use...\n", key_name, segment,
                    static_cast<int>(info.shm_segsz));
    }
    return in_use ? 1 : 0;
}
