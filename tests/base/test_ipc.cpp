// Semaphore sets, event flags, shared memory and the TCP listener.  Key files
// live in a private directory; every semaphore set and segment of their keys
// is gone after each test (checked with ipcs, removed on every path).  The
// network tests connect on 127.0.0.1 only, and each server runs in a child
// that is ended by its pid.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/ipc.h"
#include "base/status_codes.h"
#include "base/ymds.h"
#include "support/forked_child.h"
#include "support/run_command.h"

namespace fs = std::filesystem;

namespace {

// ---- Reports ------------------------------------------------------------------

struct report {
    // Holds the code as reduced by status_base, so count_reports and the tests compare base codes.
    status_code code;
    std::string argument;  // the first argument word, as text
};
// Filled by record_report in the test process. SetUp clears it, and tests clear it again before a
// call whose reports they count exactly.
std::vector<report> g_reports;
int g_report_fd = -1;  // in a child: reports go to this pipe, one a line

// The low 16 bits of count_word give the argument count. With none the text is empty; otherwise
// the first argument becomes its string (a null string becomes empty) or its number in decimal.
std::string first_argument(int32_t count_word, const status_arg args[4]) {
    if ((count_word & 0xFFFF) == 0) return "";
    return args[0].kind == status_arg::text ? std::string(args[0].str ? args[0].str : "")
                                            : std::to_string(args[0].number);
}

// Message callback for the test process itself; it notes the report and returns 0.
int32_t record_report(status_code code, int32_t count_word, const status_arg args[4]) {
    g_reports.push_back({status_base(code), first_argument(count_word, args)});
    return 0;
}

// Formats a report as the base code in lowercase hex, a space, the argument and a newline; a base
// code of 42 with argument "1" gives "2a 1\n". Children write this line and the parent compares
// against it, so the format only has to agree with itself.
std::string report_line(status_code code, const std::string& argument) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(status_base(code)));
    return std::string(hex) + " " + argument + "\n";
}

// Message callback for forked children, whose g_reports the parent cannot see. Each report goes as
// one report_line to g_report_fd, which the child sets before installing this callback.
int32_t pipe_report(status_code code, int32_t count_word, const status_arg args[4]) {
    child_say(g_report_fd, report_line(code, first_argument(count_word, args)));
    return 0;
}

// Compares against the stored base codes, so callers pass base codes such as ST_LOCK_ORDER.
int count_reports(status_code code) {
    int n = 0;
    for (const report& r : g_reports) n += r.code == code;
    return n;
}

// Reads from fd until text holds `lines` lines or the time is up.
std::string read_lines(int fd, std::size_t lines, double seconds = 10) {
    std::string text;
    const double deadline = child_clock_now() + seconds;
    // Newlines are recounted over all text read so far. Bytes that arrive with the last wanted
    // line stay in the result, so an exact comparison also catches surplus output.
    while (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < lines &&
           child_clock_now() < deadline) {
        struct pollfd p {fd, POLLIN, 0};
        // Polling in 20 ms slices lets the deadline be rechecked while nothing arrives; a poll
        // error also just loops until the deadline.
        if (poll(&p, 1, 20) <= 0) continue;
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // End of file or a read error ends early with whatever was read.
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// ---- The fixture: key files in a private directory -----------------------------

const char* const SEM_KEY = "semkey";
const char* const SHM_KEY = "shmkey";

// Each test gets a fresh directory holding empty key files semkey and shmkey, NIMB_KEYS pointing
// at it, and record_report installed. keys holds the ftok keys of the two files in that order, so
// TearDown can find and remove whatever was created from them.
struct Ipc : ::testing::Test {
    std::string dir;
    std::vector<key_t> keys;

    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the name must be a writable array.
        char name[] = "/tmp/nimb-ipc-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        for (const char* key_name : {SEM_KEY, SHM_KEY}) {
            const std::string path = dir + "/" + key_name;
            std::FILE* f = std::fopen(path.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fclose(f);
            // Project id 1; KeyFileFailures checks rdx_ftok against keys[0], so both must derive
            // the same key from semkey.
            keys.push_back(ftok(path.c_str(), 1));
        }
        // The value ends in a slash; KeyFileFailures expects reports naming dir + "/" + the key
        // name.
        setenv("NIMB_KEYS", (dir + "/").c_str(), 1);
        g_reports.clear();
        set_message_callback(record_report);
    }

    // ipcs lines of our keys.
    std::string listed() const {
        std::string all, out;
        // Semaphore and shared memory listings are gathered into one text and searched together.
        run_command("ipcs -s; ipcs -m", &all);
        for (key_t key : keys) {
            char hex[16];
            // ipcs shows keys as 0x plus eight hex digits; the trailing space anchors the match to
            // the whole key column.
            std::snprintf(hex, sizeof hex, "0x%08x ", static_cast<unsigned>(key));
            for (std::size_t at = all.find(hex); at != std::string::npos; at = all.find(hex, at + 1)) {
                // Copies from the match to the end of its line; without a following newline, npos
                // - at takes the rest.
                out += all.substr(at, all.find('\n', at) - at) + "\n";
            }
        }
        return out;
    }

    void TearDown() override {
        // Hooks are reset first so the cleanup and later tests never call this test's callbacks or
        // fake clock.
        set_message_callback(nullptr);
        set_clock_reader(nullptr);
        // The listing is taken before removal, so leftovers fail the test. The removal still runs,
        // so one failure does not carry objects into later tests.
        const std::string left = listed();
        for (key_t key : keys) {
            // With zero size or count and no flags, semget and shmget only look up an existing
            // object; -1 means there is nothing to remove.
            const int sem = semget(key, 0, 0);
            if (sem >= 0) semctl(sem, 0, IPC_RMID);
            const int shm = shmget(key, 0, 0);
            if (shm >= 0) shmctl(shm, IPC_RMID, nullptr);
        }
        EXPECT_EQ(left, "") << "IPC objects left behind";
        // A second listing proves the removal itself worked.
        EXPECT_EQ(listed(), "");
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

// A guard against a wait that never ends: the test process dies instead.
struct watchdog {
    // The default action of SIGALRM ends the process, so a hung lock or flag wait ends the run
    // after the given seconds instead of blocking it. The destructor cancels the pending alarm.
    explicit watchdog(unsigned seconds) { alarm(seconds); }
    ~watchdog() { alarm(0); }
};

// Set number used by most tests; lock(n) gives the handle of lock or flag n in that set.
constexpr int32_t SET = 1;
int32_t lock(int n) { return sem_handle(SET, n); }

// ---- Locks ---------------------------------------------------------------------------

TEST_F(Ipc, LocksAreOrderedAndExclusiveAcrossProcesses) {
    watchdog guard(30);
    // Eight locks and two flags in set 1. Each test initialises the set right after creating it.
    ASSERT_EQ(create_sem_set(SEM_KEY, 8, 2, lock(0)), STATUS_OK);
    ASSERT_EQ(init_sem_set(lock(0)), STATUS_OK);
    // The same key and counts are accepted again; other counts are not.
    EXPECT_EQ(create_sem_set(SEM_KEY, 8, 2, lock(0)), STATUS_OK);
    // A repeat create with 7 locks on the same key fails with the general code and files exactly
    // one ST_SEM_SET_MISMATCH report.
    EXPECT_EQ(create_sem_set(SEM_KEY, 7, 2, lock(0)), ST_GENERAL_FAILURE);
    EXPECT_EQ(count_reports(ST_SEM_SET_MISMATCH), 1);

    // ready tells the parent the child holds lock 3; go tells the child to release it.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t other = fork();
    if (other == 0) {
        const bool locked = lock_sem(lock(3)) == STATUS_OK;
        child_say(ready[1], locked ? "L\n" : "F\n");
        char c;
        // If the parent's end closes without a byte, exit code 2 sets this apart from a failed
        // lock or unlock (1).
        if (read(go[0], &c, 1) != 1) _exit(2);
        _exit(unlock_sem(lock(3)) == STATUS_OK && locked ? 0 : 1);
    }
    ASSERT_GT(other, 0);
    ASSERT_EQ(read_lines(ready[0], 1), "L\n");

    // Holding lock 5 makes 5 the highest held. Taking lower lock 3 is then an order violation that
    // returns at once instead of waiting, although the child holds it.
    EXPECT_EQ(lock_sem(lock(5)), STATUS_OK);
    EXPECT_EQ(lock_sem(lock(3)), ST_LOCK_ORDER);  // at once, though the other process holds it
    pid_t holder = 0;
    // read_sem names the holding process, here the child.
    EXPECT_EQ(read_sem(lock(3), &holder), STATUS_OK);
    EXPECT_EQ(holder, other);
    EXPECT_EQ(read_sem(lock(4), &holder), 0);
    // Taking a lock this process already holds returns ST_LOCK_HELD instead of waiting on itself.
    EXPECT_EQ(lock_sem(lock(5)), ST_LOCK_HELD);
    EXPECT_EQ(unlock_sem(lock(4)), ST_LOCK_NOT_HELD);
    // A count of 8 numbers the locks 0 to 7, so 8 is out of range.
    EXPECT_EQ(lock_sem(lock(8)), ST_LOCK_RANGE);
    EXPECT_EQ(lock_held(lock(5)), 1);
    EXPECT_EQ(lock_held(lock(3)), 0);
    EXPECT_EQ(unlock_sem(lock(5)), STATUS_OK);
    // Releasing the only held lock drops the set's highest_held to 0.
    EXPECT_EQ(sem_set_slot(lock(0))->highest_held, 0);
    // Each refusal above filed exactly one report of its own kind.
    EXPECT_EQ(count_reports(ST_LOCK_ORDER), 1);
    EXPECT_EQ(count_reports(ST_LOCK_HELD), 1);
    EXPECT_EQ(count_reports(ST_LOCK_NOT_HELD), 1);
    EXPECT_EQ(count_reports(ST_LOCK_RANGE), 1);

    // Now lock 3 is waited for until the other process lets it go.
    child_say(go[1], "g");
    EXPECT_EQ(lock_sem(lock(3)), STATUS_OK);
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(unlock_sem(lock(3)), STATUS_OK);
    // kill_sem_set removes the set, so TearDown's listing is empty; afterwards sem_set_in_use
    // gives 0.
    EXPECT_EQ(kill_sem_set(lock(0)), STATUS_OK);
    EXPECT_EQ(sem_set_in_use(lock(0)), 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

TEST_F(Ipc, UnlockLowersTheHighestHeld) {
    ASSERT_EQ(create_sem_set(SEM_KEY, 8, 0, lock(0)), STATUS_OK);
    ASSERT_EQ(init_sem_set(lock(0)), STATUS_OK);
    // Each case takes locks in ascending order and releases one. highest_held must then be the
    // largest lock still held: 1, 2, 7 minus 7 leaves 2, and 2, 6 minus 2 leaves 6.
    struct {
        std::vector<int> take;
        int release;
        int highest;
    } const cases[] = {{{6}, 6, 0}, {{0}, 0, 0}, {{2, 6}, 6, 2}, {{2, 6}, 2, 6}, {{1, 2, 7}, 7, 2}};
    for (const auto& c : cases) {
        for (int n : c.take) ASSERT_EQ(lock_sem(lock(n)), STATUS_OK) << n;
        EXPECT_EQ(unlock_sem(lock(c.release)), STATUS_OK);
        EXPECT_EQ(sem_set_slot(lock(0))->highest_held, c.highest) << "release " << c.release;
        // The other locks are released too, so every case starts with nothing held.
        for (int n : c.take) {
            if (n != c.release) {
                EXPECT_EQ(unlock_sem(lock(n)), STATUS_OK);
            }
        }
        EXPECT_EQ(sem_set_slot(lock(0))->highest_held, 0);
    }
    EXPECT_EQ(kill_sem_set(lock(0)), STATUS_OK);
}

// Set 9 does not exist; set 2 is never created here.
TEST_F(Ipc, EveryRoutineRefusesABadSet) {
    // Every routine that takes a single handle, wrapped to one signature; read_sem gets a
    // throwaway pid.
    const std::vector<std::pair<const char*, std::function<int32_t(int32_t)>>> routines = {
        {"init_sem_set", init_sem_set},
        {"kill_sem_set", kill_sem_set},
        {"lock_sem", lock_sem},
        {"unlock_sem", unlock_sem},
        {"read_sem", [](int32_t h) { pid_t pid; return read_sem(h, &pid); }},
        {"lock_held", lock_held},
        {"rdx_waitef", rdx_waitef},
        {"rdx_setef", rdx_setef},
        {"rdx_clref", rdx_clref},
        {"rdx_readef", rdx_readef},
    };
    // Set 9 is a number out of range and gives ST_SEM_SET_NUMBER. Set 2 is a valid number never
    // created and gives ST_SEM_SET_UNUSED. Either way the routine returns that code and files one
    // report whose argument is the set number.
    for (auto [set, expected] : {std::pair{9, ST_SEM_SET_NUMBER}, std::pair{2, ST_SEM_SET_UNUSED}}) {
        for (const auto& [name, routine] : routines) {
            g_reports.clear();
            EXPECT_EQ(routine(sem_handle(set, 0)), expected) << name << " set " << set;
            ASSERT_EQ(g_reports.size(), 1u) << name;
            EXPECT_EQ(g_reports[0].code, expected);
            EXPECT_EQ(g_reports[0].argument, std::to_string(set));
        }
        EXPECT_EQ(sem_set_in_use(sem_handle(set, 0)), 0);
    }
    g_reports.clear();
    // create_sem_set also checks the set number: it returns the general code but reports
    // ST_SEM_SET_NUMBER.
    EXPECT_EQ(create_sem_set(SEM_KEY, 1, 1, sem_handle(9, 0)), ST_GENERAL_FAILURE);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].code, ST_SEM_SET_NUMBER);
    // Too many locks for the held marks: refused like a failed creation.
    g_reports.clear();
    // One lock past SEM_SET_MAX_LOCKS yields two reports, the EINVAL status and then
    // ST_SEM_SET_CREATE naming the key, and no set is left in use.
    EXPECT_EQ(create_sem_set(SEM_KEY, SEM_SET_MAX_LOCKS + 1, 0, lock(0)), ST_GENERAL_FAILURE);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0].code, status_from_errno(EINVAL));
    EXPECT_EQ(g_reports[1].code, ST_SEM_SET_CREATE);
    EXPECT_EQ(g_reports[1].argument, SEM_KEY);
    EXPECT_EQ(sem_set_in_use(lock(0)), 0);
}

// ---- Event flags ----------------------------------------------------------------------

int semaphore_waiters(int32_t flag) {
    // Flag semaphores follow the lock semaphores, so flag n is semaphore lock_count + n, with n
    // from the low 16 bits of the handle. GETNCNT counts processes blocked waiting for that
    // semaphore to rise.
    const sem_set_entry* slot = sem_set_slot(flag);
    return semctl(slot->semaphore_id, slot->lock_count + (flag & 0xFFFF), GETNCNT);
}

// Polls every 2 ms, for up to 10 s, until at least n processes block on the flag.
bool wait_for_waiters(int32_t flag, int n) {
    const double deadline = child_clock_now() + 10;
    while (semaphore_waiters(flag) < n) {
        if (child_clock_now() > deadline) return false;
        usleep(2000);
    }
    return true;
}

TEST_F(Ipc, EventFlagsSetClearAndWake) {
    watchdog guard(30);
    const int32_t flag = sem_handle(SET, 0);
    // One lock and two flags: flags 0 and 1 are valid, and flag 2 is out of range.
    ASSERT_EQ(create_sem_set(SEM_KEY, 1, 2, flag), STATUS_OK);
    ASSERT_EQ(init_sem_set(flag), STATUS_OK);
    EXPECT_EQ(rdx_readef(flag), 0);
    // rdx_setef and rdx_clref return the flag's previous state: the first set sees 0, the second
    // 1, and the two clears see 1 then 0.
    EXPECT_EQ(rdx_setef(flag), 0);
    EXPECT_EQ(rdx_setef(flag), 1);
    EXPECT_EQ(rdx_readef(flag), 1);
    // Flag 1 is unaffected by flag 0.
    EXPECT_EQ(rdx_readef(sem_handle(SET, 1)), 0);
    EXPECT_EQ(rdx_clref(flag), 1);
    EXPECT_EQ(rdx_clref(flag), 0);
    EXPECT_EQ(rdx_readef(sem_handle(SET, 2)), ST_FLAG_RANGE);

    // Two waiters in other processes; the second finds the first waiting.
    int woke[2];
    ASSERT_EQ(pipe(woke), 0);
    std::vector<pid_t> waiters;
    for (int i = 0; i < 2; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Each child sends its reports and its wake line through the same pipe, so the parent
            // reads one stream.
            g_report_fd = woke[1];
            set_message_callback(pipe_report);
            const status_code status = rdx_waitef(flag);
            child_say(woke[1], "woke " + std::to_string(status) + "\n");
            _exit(0);
        }
        ASSERT_GT(pid, 0);
        waiters.push_back(pid);
        // Waiting for i + 1 blocked processes before the next fork makes the second child find the
        // first already waiting.
        ASSERT_TRUE(wait_for_waiters(flag, i + 1));
    }
    // The second waiter files ST_FLAG_WAITERS with argument 1, the number already waiting. The
    // short read takes only that line, since no flag is set yet.
    EXPECT_EQ(read_lines(woke[0], 1, 0.2), report_line(ST_FLAG_WAITERS, "1"));
    EXPECT_EQ(rdx_setef(flag), 0);
    // A single set wakes both waiters, and each reports a status of 1.
    EXPECT_EQ(read_lines(woke[0], 2), "woke 1\nwoke 1\n");
    EXPECT_EQ(rdx_readef(flag), 1) << "a wait leaves the flag set";
    for (pid_t pid : waiters) {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
    }
    close(woke[0]);
    close(woke[1]);
    EXPECT_EQ(kill_sem_set(flag), STATUS_OK);
}

// ---- Keys and shared memory --------------------------------------------------------------

TEST_F(Ipc, KeyFileFailures) {
    int32_t key = 0;
    // The name is joined to NIMB_KEYS, giving the same key as the fixture's ftok of semkey.
    EXPECT_EQ(rdx_ftok(SEM_KEY, &key), STATUS_OK);
    EXPECT_EQ(key, static_cast<int32_t>(keys[0]));

    // A 21-character name is refused as too long, while a 20-character one fails only because the
    // file is missing. Each failure returns its errno status and reports ST_KEY_FILE with the full
    // path.
    struct {
        const char* name;
        status_code expected;
        status_code reported;
    } const cases[] = {
        {"missing", status_from_errno(ENOENT), ST_KEY_FILE},
        {"name-of-21-characters", status_from_errno(ENAMETOOLONG), ST_KEY_FILE},
        {"name-of-20-character", status_from_errno(ENOENT), ST_KEY_FILE},
    };
    for (const auto& c : cases) {
        g_reports.clear();
        EXPECT_EQ(status_base(rdx_ftok(c.name, &key)), c.expected) << c.name;
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0].code, c.reported);
        EXPECT_EQ(g_reports[0].argument, dir + "/" + c.name);
    }
    // A directory value longer than 140 characters would be cut.
    setenv("NIMB_KEYS", (std::string(141, '/')).c_str(), 1);
    // The 141-slash directory gives ENAMETOOLONG.
    EXPECT_EQ(status_base(rdx_ftok(SEM_KEY, &key)), status_from_errno(ENAMETOOLONG));

    // Without NIMB_KEYS, rdx_ftok and rdx_shmem_unmap both return the general code. Two reports
    // arrive, the first ST_ENV_NOT_SET naming the variable.
    unsetenv("NIMB_KEYS");
    g_reports.clear();
    EXPECT_EQ(rdx_ftok(SEM_KEY, &key), ST_GENERAL_FAILURE);
    EXPECT_EQ(rdx_shmem_unmap(nullptr, 0, 0), ST_GENERAL_FAILURE);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0].code, ST_ENV_NOT_SET);
    EXPECT_EQ(g_reports[0].argument, "NIMB_KEYS");
}

// IPC_STAT succeeds only while a segment with this id exists.
bool segment_exists(int32_t id) {
    struct shmid_ds info {};
    return shmctl(id, IPC_STAT, &info) == 0;
}

TEST_F(Ipc, SharedMemoryIsZeroedFirstAndRemovedLast) {
    watchdog guard(30);
    void* address = nullptr;
    int32_t size = 0, id = 0, first = 0;

    // A segment left with data and nobody attached is zero-filled when mapped.
    ASSERT_EQ(rdx_shmem_map(4096, SHM_KEY, 1, &address, &size, &id, &first), STATUS_OK);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(size, 4096);
    // The whole segment is dirtied, then detached with plain shmdt, so it survives with nobody
    // attached.
    std::memset(address, 0xCD, 4096);
    ASSERT_EQ(shmdt(address), 0);
    // No process is attached, so this mapping counts as first again and the 0xCD bytes are zeroed.
    ASSERT_EQ(rdx_shmem_map(4096, SHM_KEY, 1, &address, &size, &id, &first), STATUS_OK);
    EXPECT_EQ(first, 1);
    const auto* bytes = static_cast<const unsigned char*>(address);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[4095], 0);
    // 0xAB is 171, the value the child must read at byte 100.
    std::memset(address, 0xAB, 4096);
    EXPECT_EQ(shmem_in_use(SHM_KEY, 0), 1) << "this process is attached";

    // A second process attaches: not first, the data kept; it detaches and
    // the segment stays for this process.
    child_result r = run_in_child([](int out) {
        void* a = nullptr;
        int32_t s = 0, i = 0, f = -1;
        if (rdx_shmem_map(4096, SHM_KEY, 1, &a, &s, &i, &f) != STATUS_OK) return 3;
        const int seen = static_cast<const unsigned char*>(a)[100];
        child_say(out, std::to_string(f) + " " + std::to_string(seen));
        return rdx_shmem_unmap(a, s, i) == STATUS_OK ? 0 : 4;
    });
    EXPECT_EQ(r.status, 0);
    // The child was not first, so it reports 0 and sees the data kept.
    EXPECT_EQ(r.output, "0 171");
    // The child's unmap keeps the segment while this process stays attached.
    EXPECT_TRUE(segment_exists(id));

    // The last detach removes it.
    EXPECT_EQ(rdx_shmem_unmap(address, size, id), STATUS_OK);
    EXPECT_FALSE(segment_exists(id));
    EXPECT_EQ(shmem_in_use(SHM_KEY, 1), 0);
    struct stat lock_file {};
    // Unmapping leaves a lock file of that name in the key directory with mode 0660 as filtered by
    // the umask.
    ASSERT_EQ(stat((dir + "/rdx_shmem_unmap").c_str(), &lock_file), 0);
    // The umask can only be read by setting it, so it is set to 0 and restored at once.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(lock_file.st_mode & 0777, 0660u & ~mask);
}

TEST_F(Ipc, ShmemInUseSeesAnotherProcess) {
    watchdog guard(30);
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t other = fork();
    if (other == 0) {
        void* a = nullptr;
        int32_t s = 0, i = 0, f = 0;
        // The child maps 1000 bytes and keeps them mapped until go arrives.
        const bool mapped = rdx_shmem_map(1000, SHM_KEY, 0, &a, &s, &i, &f) == STATUS_OK;
        child_say(ready[1], mapped ? "M\n" : "F\n");
        char c;
        if (read(go[0], &c, 1) != 1) _exit(2);
        _exit(mapped && rdx_shmem_unmap(a, s, i) == STATUS_OK ? 0 : 1);
    }
    ASSERT_GT(other, 0);
    ASSERT_EQ(read_lines(ready[0], 1), "M\n");
    // Flushing first keeps earlier buffered output out of the capture.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    // With the child attached it returns 1 and prints an ERROR line naming the key, the id and the
    // size.
    EXPECT_EQ(shmem_in_use(SHM_KEY, 1), 1);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said.rfind("ERROR: shared memory 'shmkey' (ID=", 0), 0u) << said;
    EXPECT_NE(said.find(", size=1000) is still in use...\n"), std::string::npos) << said;
    child_say(go[1], "g");
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // After the child unmaps and exits nothing is attached.
    EXPECT_EQ(shmem_in_use(SHM_KEY, 1), 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

TEST_F(Ipc, UnmapLockFileLinkIsNotFollowed) {
    // A sticky, world-writable directory, like /tmp.
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    const std::string target = dir + "/planted-target";
    const std::string lock_path = dir + "/rdx_shmem_unmap";
    // The unmap lock file path is planted as a symlink to a file that does not exist.
    ASSERT_EQ(symlink(target.c_str(), lock_path.c_str()), 0);
    void* address = nullptr;
    int32_t size = 0, id = 0, first = 0;
    ASSERT_EQ(rdx_shmem_map(512, SHM_KEY, 1, &address, &size, &id, &first), STATUS_OK);

    // Unmap returns the ELOOP status and its message names the lock path. The target is never
    // created, and the segment stays.
    const status_code refused = rdx_shmem_unmap(address, size, id);
    EXPECT_EQ(status_base(refused), status_from_errno(ELOOP));
    char text[MESSAGE_TEXT_SIZE];
    EXPECT_NE(std::string(message_text(refused, 0, nullptr, text)).find(lock_path), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(lock_path));
    EXPECT_TRUE(segment_exists(id)) << "still attached";

    // Once the link is gone, the same unmap succeeds and removes the segment.
    ASSERT_EQ(unlink(lock_path.c_str()), 0);
    EXPECT_EQ(rdx_shmem_unmap(address, size, id), STATUS_OK);
    EXPECT_FALSE(segment_exists(id));
}

// ---- TCP listener ---------------------------------------------------------------------------

// A port free on every local address (the server binds them all).
int free_port() {
    // Binding port 0 on all addresses lets the kernel choose a free port, read back with
    // getsockname; on failure it returns 0, which callers reject.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<struct sockaddr*>(&address), length) == 0 &&
        getsockname(s, reinterpret_cast<struct sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(s);
    return port;
}

// Connects to 127.0.0.1:port (retrying while the server starts) and returns
// everything the server sends until it closes the connection.
std::string talk_to(int port, bool* connected) {
    *connected = false;
    const double deadline = child_clock_now() + 10;
    while (child_clock_now() < deadline) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Failed connects are retried every 5 ms for up to 10 s while the server child starts.
        if (connect(s, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
            close(s);
            usleep(5000);
            continue;
        }
        *connected = true;
        // A 5 s receive timeout bounds the read loop if the server never closes; a timeout ends it
        // like end of file.
        struct timeval limit {5, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string text;
        char buffer[256];
        ssize_t n;
        while ((n = read(s, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        close(s);
        return text;
    }
    // Reached only when no connect succeeded, with connected still false.
    return "";
}

// The server side of the tests: a check that takes only loopback peers with
// the verdict g_verdict, a child routine that tells the peer what it got,
// and a parent routine that notes each fork on the report pipe.
int g_verdict = 7;
// Counts forks noted in this process; stop_after_served reads it.
int g_served = 0;
// stop_after_served returns 1 while fewer forks than this were noted, then 0.
int g_stop_after = 2;

int loopback_check(const struct sockaddr_in* peer) {
    return peer->sin_addr.s_addr == htonl(INADDR_LOOPBACK) ? g_verdict : -99;
}

// Writes the peer address and the verdict to the connection, which talk_to returns once it closes.
void tell_peer(int connection, const struct sockaddr_in* peer, int verdict, int) {
    char text[96];
    std::snprintf(text, sizeof text, "peer=%s check=%d\n", inet_ntoa(peer->sin_addr), verdict);
    child_say(connection, text);
}

// Runs in the listening process after each fork: counts it and notes the verdict on the report
// pipe.
void note_fork(pid_t, int verdict) {
    ++g_served;
    child_say(g_report_fd, "forked " + std::to_string(verdict) + "\n");
}

int stop_after_served() { return g_served < g_stop_after ? 1 : 0; }

// A server process running serve(); reports and forks go to reports_fd.
struct server {
    // -1 means no live server child.
    pid_t pid = -1;
    int reports = -1;

    template <typename Serve>
    explicit server(Serve serve) {
        int fds[2];
        if (pipe(fds) != 0) return;
        // Flushing before fork keeps buffered output from being written by both processes.
        std::fflush(nullptr);
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            g_report_fd = fds[1];
            set_message_callback(pipe_report);
            // _exit leaves the child without running the test framework's teardown or static
            // destructors.
            serve();
            _exit(0);
        }
        close(fds[1]);
        reports = fds[0];
    }
    // Ends the server by its pid; true when it had already ended by itself.
    int stop() {
        // WNOHANG gives 0 only while the child still runs; only then is it killed, and it is
        // reaped either way.
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
        return 0;
    }
    ~server() {
        stop();
        if (reports >= 0) close(reports);
    }
};

TEST_F(Ipc, ListenerServesALoopbackClient) {
    const int port = free_port();
    ASSERT_GT(port, 0);
    // A loopback client gets verdict 7 from the handler, and the listening side notes one fork.
    server s([port] { SocketListen(port, loopback_check, tell_peer, note_fork); });
    bool connected = false;
    EXPECT_EQ(talk_to(port, &connected), "peer=127.0.0.1 check=7\n");
    EXPECT_TRUE(connected);
    EXPECT_EQ(read_lines(s.reports, 1), "forked 7\n");
}

TEST_F(Ipc, ListenerRefusesWhatTheCheckRefusesAndForksNothing) {
    struct {
        int verdict;
        accept_check check;
        const char* argument;
    } const cases[] = {{-5, loopback_check, "5"}, {0, nullptr, "0"}};
    for (const auto& c : cases) {
        const int port = free_port();
        ASSERT_GT(port, 0);
        // Set before the fork so the server child keeps -5, then reset at once in the parent.
        g_verdict = c.verdict;
        server s([port, check = c.check] { SocketListen(port, check, tell_peer, note_fork); });
        g_verdict = 7;
        bool connected = false;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(talk_to(port, &connected), "");
            EXPECT_TRUE(connected);
        }
        const std::string refused = report_line(ST_CONNECTION_REFUSED, c.argument);
        EXPECT_EQ(read_lines(s.reports, 2), refused + refused);
    }
}

// The fake clock of the busy-port watch, in milliseconds.
int64_t g_fake_ms = 0;
// Splits g_fake_ms into seconds and microseconds: 61234 ms gives 61 s and 234000 us.
int fake_clock(struct timeval* now) {
    now->tv_sec = static_cast<time_t>(g_fake_ms / 1000);
    now->tv_usec = static_cast<suseconds_t>(g_fake_ms % 1000 * 1000);
    return 0;
}

TEST_F(Ipc, BusyPortReturnsAtOnceAndIsReportedOnceAfterTenMinutes) {
    // holder keeps a port bound on all addresses, so every listen on it fails with EADDRINUSE.
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(holder, reinterpret_cast<struct sockaddr*>(&address), length), 0);
    ASSERT_EQ(getsockname(holder, reinterpret_cast<struct sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);

    // Once for SocketListen and once for SocketListenAsync, each in a fresh child with its own
    // fake clock.
    for (int asynchronous = 0; asynchronous < 2; ++asynchronous) {
        child_result r = run_in_child(
            [&](int out) {
                g_report_fd = out;
                set_message_callback(pipe_report);
                g_fake_ms = 1700000000000;
                set_clock_reader(fake_clock);
                // A call every 30 seconds for 12 minutes.
                for (int call = 0; call <= 24; ++call) {
                    const int result = asynchronous
                                           ? SocketListenAsync(port, sem_handle(0, 0), stop_after_served,
                                                               loopback_check, tell_peer, note_fork)
                                           : SocketListen(port, loopback_check, tell_peer, note_fork);
                    // Both return at once on the busy port: SocketListen with the EADDRINUSE
                    // status, SocketListenAsync with 1.
                    const int expected = asynchronous ? 1 : status_from_errno(EADDRINUSE);
                    if (result != expected) child_say(out, "call " + std::to_string(call) + " gave " +
                                                               std::to_string(result) + "\n");
                    // 25 calls 30 s apart span 12 minutes. The only output wanted is one
                    // ST_PORT_BUSY report with argument 10, so it comes once and not again in the
                    // last two minutes.
                    g_fake_ms += 30000;
                }
                return 0;
            },
            10);
        EXPECT_EQ(r.status, 0) << asynchronous;
        EXPECT_EQ(r.output, report_line(ST_PORT_BUSY, "10")) << asynchronous;
    }
    close(holder);
}

TEST_F(Ipc, AsyncListenerAcceptsThroughSigioAndStops) {
    const int port = free_port();
    ASSERT_GT(port, 0);
    // Set 0 with no locks and one flag, made inside the server child.
    const int32_t flag = sem_handle(0, 0);
    g_served = 0;
    g_stop_after = 2;
    server s([port, flag] {
        // If creation fails the child returns early, and the parent's reads time out.
        if (create_sem_set(SEM_KEY, 0, 1, flag) != STATUS_OK || init_sem_set(flag) != STATUS_OK) return;
        // Returns once stop_after_served gives 0, after the second fork note.
        const int result = SocketListenAsync(port, flag, stop_after_served, loopback_check, tell_peer, note_fork);
        child_say(g_report_fd, "returned " + std::to_string(result) + "\n");
        // The child removes the set itself, leaving nothing for TearDown.
        kill_sem_set(flag);
    });
    bool connected = false;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(talk_to(port, &connected), "peer=127.0.0.1 check=7\n") << i;
        EXPECT_TRUE(connected);
    }
    EXPECT_EQ(read_lines(s.reports, 3), "forked 7\nforked 7\nreturned 0\n");
    // The server ended by itself.
    EXPECT_EQ(wait_child_until(s.pid, child_clock_now() + 10), 0);
    // The child was already reaped, so -1 keeps the destructor from killing or waiting for it.
    s.pid = -1;
}

}  // namespace
