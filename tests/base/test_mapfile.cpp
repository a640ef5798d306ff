// Mapped files: memory and mmap modes, the slot table, the cache of released
// blocks, write-back, and short transfers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/mapfile.h"
#include "base/ymds.h"

namespace {

namespace fs = std::filesystem;

// These are compared with status_base(st), the code with any attached argument taken off.
constexpr status_code ST_EEXIST = 0x6B0074;
constexpr status_code ST_ENOENT = 0x6B0065;
constexpr status_code ST_EIO = 0x6B0068;
constexpr status_code ST_EFBIG = 0x6B007E;
constexpr status_code ST_ENOSPC = 0x6B007F;

class MapFile : public testing::Test {
protected:
    // mkdtemp fills in the XXXXXX in place, so tmpl then names the directory it created.
    void SetUp() override {
        char tmpl[] = "/tmp/mapfile_testXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // The injected read/write functions and the clock reader are process-wide, so each test
        // puts them back to the defaults.
        imap_set_io(nullptr, nullptr);
        set_clock_reader(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // The ofstream temporary is closed at the end of its full expression, so the file is complete
    // before the path is returned.
    std::string make(const std::string& name, const std::string& content) const {
        const std::string p = path(name);
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    static std::string slurp(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // Files compared by the system's cmp, outside our own reading code.
    static bool cmp_equal(const std::string& a, const std::string& b) {
        // Both paths are single-quoted for the shell. cmp -s exits 0 only when the files are
        // identical.
        const std::string cmd = "cmp -s '" + a + "' '" + b + "'";
        return std::system(cmd.c_str()) == 0;
    }
    std::string dir;
};

// Letters 'a' to 'w' repeat every 23 bytes (index 23 is 'a' again), so bytes copied from a shifted
// offset differ unless the shift is a multiple of 23.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
    return s;
}

TEST_F(MapFile, OpenEdgeCases) {
    const std::string empty = make("empty", "");
    const std::string thousand = make("thousand", pattern(1000));
    struct {
        const char* name;
        std::string path;
        int writable;
        int32_t requested;
        status_code status;
        int32_t size;
    } cases[] = {
        {"empty regular file", empty, 0, -1, ST_IMAP_EMPTY, 0},
        {"whole file", thousand, 0, -1, 1, 1000},
        {"first 100 bytes", thousand, 0, 100, 1, 100},
        {"more than the file", thousand, 0, 5000, 1, 1000},
        {"device without a size", "/dev/null", 0, -1, ST_IMAP_NO_SIZE, 0},
        {"device in memory mode", "/dev/null", 0, 10, ST_IMAP_NOT_REGULAR, 0},
        {"missing file", path("missing"), 0, -1, ST_ENOENT, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* a = nullptr;
        int32_t size = -1, fd = -1;
        // A requested size of -1 means the whole file. 5000 on a 1000-byte file gives 1000.
        // /dev/null fails with NO_SIZE without a size and with NOT_REGULAR when a size is given.
        const status_code st = imap_open_sized(c.path.c_str(), c.writable, &a, &size, &fd, c.requested);
        EXPECT_EQ(status_base(st), c.status);
        // Only successful opens hand back a block. Comparing its first size bytes with
        // pattern(1000) also covers the 100-byte prefix case.
        if (st == 1) {
            EXPECT_EQ(size, c.size);
            EXPECT_EQ(std::memcmp(a, pattern(1000).data(), static_cast<size_t>(size)), 0);
            EXPECT_EQ(imapclose(a, size, fd), 1);
        }
    }
    // Failed opens hold no slot: all 80 are still free.
    std::vector<void*> blocks(IMAP_SLOTS);
    int32_t size = 0, fd = 0;
    // Filling every one of the IMAP_SLOTS after the failing cases shows that none of them kept a
    // slot.
    for (int i = 0; i < IMAP_SLOTS; ++i) ASSERT_EQ(imap_open(thousand.c_str(), 0, &blocks[i], &size, &fd), 1) << i;
}

TEST_F(MapFile, TableHolds80Blocks) {
    const std::string p = make("f", "abc");
    std::vector<void*> blocks(IMAP_SLOTS);
    std::vector<int32_t> fds(IMAP_SLOTS);
    int32_t size = 0;
    for (int i = 0; i < IMAP_SLOTS; ++i) ASSERT_EQ(imap_open(p.c_str(), 0, &blocks[i], &size, &fds[i]), 1);
    // Two opens of the same file are two blocks.
    EXPECT_NE(blocks[0], blocks[1]);
    void* a = nullptr;
    int32_t fd = 0;
    // Both open and create are refused once every slot is taken, and create is refused before the
    // file exists.
    EXPECT_EQ(imap_open(p.c_str(), 0, &a, &size, &fd), ST_IMAP_TABLE_FULL);
    EXPECT_EQ(imap_create(path("new").c_str(), 10, &a, &size, &fd), ST_IMAP_TABLE_FULL);
    EXPECT_FALSE(fs::exists(path("new")));
    // Closing one block frees exactly one slot, which the next open takes.
    ASSERT_EQ(imapclose(blocks[5], 3, fds[5]), 1);
    EXPECT_EQ(imap_open(p.c_str(), 0, &a, &size, &fd), 1);
}

TEST_F(MapFile, CloseChecksTheTriple) {
    const std::string p = make("f", "hello");
    void* a = nullptr;
    int32_t size = 0, fd = 0;
    ASSERT_EQ(imap_open(p.c_str(), 0, &a, &size, &fd), 1);
    int local = 0;
    // A close must match address, size and descriptor of one open block, and each mismatch has its
    // own status.
    EXPECT_EQ(imapclose(&local, size, fd), ST_IMAP_NOT_OPEN);
    EXPECT_EQ(imapclose(a, size + 1, fd), ST_IMAP_BAD_SIZE);
    EXPECT_EQ(imapclose(a, size, fd + 1), ST_IMAP_BAD_FD);
    // Still open after the refusals.
    EXPECT_EQ(std::memcmp(a, "hello", 5), 0);
    EXPECT_EQ(imapclose(a, size, fd), 1);
    // The first successful close removed the entry, so the same triple is no longer found.
    EXPECT_EQ(imapclose(a, size, fd), ST_IMAP_NOT_OPEN);
}

TEST_F(MapFile, CreateWritesTheBlockBack) {
    for (int mmap_mode : {0, 1}) {
        SCOPED_TRACE(mmap_mode ? "mmap mode" : "memory mode");
        // imap_use_mmap sets a process-wide mode that applies to every later open and create.
        imap_use_mmap(mmap_mode);
        const std::string p = path(mmap_mode ? "created_m" : "created");
        void* a = nullptr;
        int32_t size = 0, fd = 0;
        ASSERT_EQ(imap_create(p.c_str(), 5000, &a, &size, &fd), 1);
        ASSERT_EQ(size, 5000);
        const auto* bytes = static_cast<const uint8_t*>(a);
        // A newly created block starts all zero.
        EXPECT_TRUE(std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; }));
        const std::string content = pattern(4000);
        // Writing 4000 bytes at offset 1000 makes the expected file 1000 zero bytes followed by
        // the pattern, 5000 bytes in all.
        std::memcpy(static_cast<char*>(a) + 1000, content.data(), content.size());
        ASSERT_EQ(imapclose(a, size, fd), 1);
        const std::string expected = make(std::string("expected") + (mmap_mode ? "_m" : ""),
                                          std::string(1000, '\0') + content);
        EXPECT_TRUE(cmp_equal(p, expected));

        // An existing path is refused with EEXIST's status and the path attached.
        const status_code st = imap_create(p.c_str(), 10, &a, &size, &fd);
        EXPECT_EQ(status_base(st), ST_EEXIST);
        EXPECT_NE(status_slot(st), 0);
        EXPECT_TRUE(cmp_equal(p, expected));
    }
}

TEST_F(MapFile, WritableOpenWritesTheChangeBack) {
    for (int mmap_mode : {0, 1}) {
        SCOPED_TRACE(mmap_mode ? "mmap mode" : "memory mode");
        imap_use_mmap(mmap_mode);
        const std::string p = make("w", pattern(3000));
        void* a = nullptr;
        int32_t size = 0, fd = 0;
        ASSERT_EQ(imap_open(p.c_str(), 1, &a, &size, &fd), 1);
        // The change covers bytes 2990 to 2996, near the end of the 3000-byte file, so write-back
        // has to cover the whole block.
        std::memcpy(static_cast<char*>(a) + 2990, "CHANGED", 7);
        ASSERT_EQ(imapclose(a, size, fd), 1);
        std::string expected = pattern(3000);
        expected.replace(2990, 7, "CHANGED");
        EXPECT_TRUE(cmp_equal(p, make("expected", expected)));
    }
}

// Injected transfers: a reader that delivers at most 7 bytes a call, one
// that hits the end of the file early, writers that go short.
ssize_t read_7(int fd, void* b, size_t n) { return ::read(fd, b, std::min<size_t>(n, 7)); }
// The flag is static, so only the first call in the whole process reads, and it reads half the
// request. For a 1000-byte file that is at most 500 bytes followed by end of file, which open must
// report as EIO.
ssize_t read_short_eof(int fd, void* b, size_t n) {
    static bool first = true;
    if (!first) return 0;
    first = false;
    return ::read(fd, b, n / 2);
}
ssize_t write_7(int fd, const void* b, size_t n) { return ::write(fd, b, std::min<size_t>(n, 7)); }
// The first call writes a third of the request and every later call returns 0. The case table
// expects that lack of progress as ENOSPC.
ssize_t write_stalls(int fd, const void* b, size_t n) {
    static int calls = 0;
    return ++calls == 1 ? ::write(fd, b, n / 3) : 0;
}
ssize_t write_fails(int, const void*, size_t) {
    errno = EIO;
    return -1;
}

TEST_F(MapFile, ShortReadsAreCompletedOrFail) {
    const std::string p = make("r", pattern(1000));
    void* a = nullptr;
    int32_t size = 0, fd = 0;
    imap_set_io(read_7, nullptr);
    // With at most 7 bytes a call, 1000 bytes take 143 reads (142 × 7 = 994, then 6), which open
    // has to repeat until the block is full.
    ASSERT_EQ(imap_open(p.c_str(), 0, &a, &size, &fd), 1);
    EXPECT_EQ(std::string(static_cast<char*>(a), 1000), pattern(1000));
    ASSERT_EQ(imapclose(a, size, fd), 1);

    imap_set_io(read_short_eof, nullptr);
    const status_code st = imap_open(p.c_str(), 0, &a, &size, &fd);
    EXPECT_NE(st, 1);
    EXPECT_EQ(status_base(st), ST_EIO);
}

TEST_F(MapFile, ShortWritesAreCompletedOrFail) {
    struct {
        const char* name;
        imap_write_fn fn;
        status_code status;
    } cases[] = {
        {"7 bytes a call", write_7, 1},
        {"no progress", write_stalls, ST_ENOSPC},
        {"write error", write_fails, ST_EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = path(std::string("out_") + c.name);
        void* a = nullptr;
        int32_t size = 0, fd = 0;
        // Create uses the default transfers, so the injected writer only affects the write-back on
        // close.
        imap_set_io(nullptr, nullptr);
        ASSERT_EQ(imap_create(p.c_str(), 100, &a, &size, &fd), 1);
        std::memcpy(a, pattern(100).data(), 100);
        imap_set_io(nullptr, c.fn);
        // write_7 needs 15 calls for 100 bytes (14 × 7 = 98, then 2), and close must still return
        // 1.
        EXPECT_EQ(status_base(imapclose(a, size, fd)), c.status);
        if (c.status == 1) {
            EXPECT_EQ(slurp(p), pattern(100));
        }
    }
}

TEST_F(MapFile, ReleasedBlocksAreFreedAtOnceWithLimitZero) {
    // With the clock frozen, a block released in this millisecond has age 0;
    // closing must still free it rather than wait for the clock.
    set_clock_reader([](struct timeval* tv) {
        tv->tv_sec = 1000000;
        tv->tv_usec = 0;
        return 0;
    });
    const std::string p = make("c", pattern(500));
    void* a = nullptr;
    int32_t size = 0, fd = 0;
    // The loop runs three times the table size. If released blocks kept their slots, the table
    // would be full after IMAP_SLOTS rounds.
    for (int i = 0; i < 3 * IMAP_SLOTS; ++i) {
        ASSERT_EQ(imap_open(p.c_str(), 0, &a, &size, &fd), 1);
        ASSERT_EQ(imapclose(a, size, fd), 1);
        // Freed: closing the same triple again finds nothing.
        ASSERT_EQ(imapclose(a, size, fd), ST_IMAP_NOT_OPEN);
    }
}

TEST_F(MapFile, CacheHandsOutOnlyTheSameUnchangedFile) {
    imap_set_cache_limit(1 << 20);
    // The two files have the same 60-character name in sibling directories, so their paths share a
    // long tail and differ only in the directory.
    const std::string long_name(60, 'n');
    fs::create_directory(path("one"));
    fs::create_directory(path("two"));
    const std::string p1 = make("one/" + long_name, pattern(400));
    const std::string p2 = make("two/" + long_name, std::string(400, 'Z'));

    void* a = nullptr;
    int32_t size = 0, fd = 0;
    ASSERT_EQ(imap_open(p1.c_str(), 0, &a, &size, &fd), 1);
    void* first = a;
    ASSERT_EQ(imapclose(a, size, fd), 1);

    // Same file again: the cached block.
    ASSERT_EQ(imap_open(p1.c_str(), 0, &a, &size, &fd), 1);
    // The same address shows the released block was reused rather than read again.
    EXPECT_EQ(a, first);
    ASSERT_EQ(imapclose(a, size, fd), 1);

    // Another file whose path ends in the same 39 characters: its own bytes.
    ASSERT_EQ(imap_open(p2.c_str(), 0, &a, &size, &fd), 1);
    EXPECT_EQ(std::string(static_cast<char*>(a), 400), std::string(400, 'Z'));
    ASSERT_EQ(imapclose(a, size, fd), 1);

    // The file rewritten with the same size: read again.
    std::string changed = pattern(400);
    changed[0] = '#';
    {
        std::ofstream(p1, std::ios::binary) << changed;
        // UTIME_OMIT keeps the access time and the modification time moves to 2000000000 seconds.
        // The size stays 400, so the new time is what tells the files apart.
        struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, p1.c_str(), later, 0), 0);
    }
    ASSERT_EQ(imap_open(p1.c_str(), 0, &a, &size, &fd), 1);
    EXPECT_EQ(std::string(static_cast<char*>(a), 400), changed);
    ASSERT_EQ(imapclose(a, size, fd), 1);

    // Another requested size, or a writable open, never takes a cached block.
    ASSERT_EQ(imap_open_sized(p1.c_str(), 0, &a, &size, &fd, 100), 1);
    EXPECT_EQ(size, 100);
    ASSERT_EQ(imapclose(a, size, fd), 1);
    ASSERT_EQ(imap_open(p1.c_str(), 1, &a, &size, &fd), 1);
    EXPECT_EQ(size, 400);
    ASSERT_EQ(imapclose(a, size, fd), 1);
}

TEST_F(MapFile, KillCacheBufferTakesTheOldestAgedBlock) {
    // The lambda captures nothing, so it converts to a plain function pointer, and the static
    // now_ms is how the test moves its clock. 5000000 ms gives tv_sec 5000 and tv_usec 0.
    static int64_t now_ms = 5000000;
    set_clock_reader([](struct timeval* tv) {
        tv->tv_sec = now_ms / 1000;
        tv->tv_usec = (now_ms % 1000) * 1000;
        return 0;
    });
    imap_set_cache_limit(1 << 20);
    const std::string p1 = make("a", pattern(100));
    const std::string p2 = make("b", pattern(200));
    void *a1, *a2;
    int32_t s1, s2, f1, f2;
    ASSERT_EQ(imap_open(p1.c_str(), 0, &a1, &s1, &f1), 1);
    ASSERT_EQ(imap_open(p2.c_str(), 0, &a2, &s2, &f2), 1);
    ASSERT_EQ(imapclose(a1, s1, f1), 1);
    now_ms += 10;
    ASSERT_EQ(imapclose(a2, s2, f2), 1);
    // At 5000015 the block a1 was released 15 ms ago and a2 5 ms ago, so a1 is the oldest with an
    // age.
    now_ms += 5;
    kill_cache_buffer();  // evicts a1, released longer ago
    void* again;
    int32_t s, f;
    ASSERT_EQ(imap_open(p2.c_str(), 0, &again, &s, &f), 1);
    EXPECT_EQ(again, a2);  // still cached
    ASSERT_EQ(imapclose(again, s, f), 1);
    // Released in this very millisecond: no age yet, kill_cache_buffer waits.
    kill_cache_buffer();
    ASSERT_EQ(imap_open(p2.c_str(), 0, &again, &s, &f), 1);
    EXPECT_EQ(again, a2);
    ASSERT_EQ(imapclose(again, s, f), 1);
    // Lowering the limit evicts down to it.
    imap_set_cache_limit(0);
    EXPECT_EQ(imapclose(a2, s2, f2), ST_IMAP_NOT_OPEN);
}

TEST_F(MapFile, FilesOf2GiBAreRefused) {
    const std::string p = path("big");
    {
        const int d = ::open(p.c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(d, 0);
        // 0x80000000 bytes is 2^31, one more than int32_t holds, so the whole-file open must fail
        // with EFBIG. The file is sparse, so no disk space is used.
        if (ftruncate(d, 0x80000000LL) != 0) {
            ::close(d);
            GTEST_SKIP() << "no sparse file of 2 GiB here";
        }
        ::close(d);
    }
    void* a = nullptr;
    int32_t size = 0, fd = 0;
    EXPECT_EQ(status_base(imap_open(p.c_str(), 0, &a, &size, &fd)), ST_EFBIG);
    // A part of it that fits is fine.
    ASSERT_EQ(imap_open_sized(p.c_str(), 0, &a, &size, &fd, 4096), 1);
    EXPECT_EQ(size, 4096);
    EXPECT_EQ(imapclose(a, size, fd), 1);
}

TEST_F(MapFile, MmapModeMapsDevicesWithASize) {
    imap_use_mmap(1);
    void* a = nullptr;
    int32_t size = 0, fd = 0;
    // In mmap mode a device can be mapped once a size is given. Byte 8191 is the last of the 8192
    // asked for.
    ASSERT_EQ(imap_open_sized("/dev/zero", 0, &a, &size, &fd, 8192), 1);
    EXPECT_EQ(size, 8192);
    EXPECT_EQ(static_cast<uint8_t*>(a)[8191], 0);
    EXPECT_EQ(imapclose(a, size, fd), 1);
    EXPECT_EQ(imap_open("/dev/zero", 0, &a, &size, &fd), ST_IMAP_NO_SIZE);
}

TEST_F(MapFile, FileTimeOfTheLastOpenedFile) {
    const std::string p = make("t", "x");
    // 2004-03-03 09:05:07 UTC
    struct timespec times[2] = {{0, UTIME_OMIT}, {1078304707, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    void* a = nullptr;
    int32_t size = 0, fd = 0;
    ASSERT_EQ(imap_open(p.c_str(), 0, &a, &size, &fd), 1);
    ASSERT_EQ(imapclose(a, size, fd), 1);
    ymds_time t{};
    imap_file_time(&t, 1);
    EXPECT_EQ(t.iyear, 2004);
    EXPECT_EQ(t.imon, 3);
    EXPECT_EQ(t.iday, 3);
    // Seconds of the day: 9 × 3600 + 5 × 60 + 7 = 32707.
    EXPECT_EQ(t.isec, 9u * 3600 + 5 * 60 + 7);
    EXPECT_EQ(t.imills, YMDS_UTC);
}

}  // namespace
