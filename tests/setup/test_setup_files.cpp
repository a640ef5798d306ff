// Setup structures as files: paths, defaults, failures, and what a write
// does to the old file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/status_codes.h"
#include "setup/color_setup.h"
#include "setup/setup_files.h"
#include "setup/setup_schema.h"
#include "setup_test_tools.h"

using namespace setup_test;

namespace {

// The child in in_child switches to these ids, and OwnerGroupAndModeOfAReplacedFile gives pre-made
// files this owner so it can check that a replaced file keeps them.
constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

// Each test gets a fresh temporary directory, and NIMB_CONFIG points at it, so every file the
// setup library reads or writes lands there. TearDown removes the directory and the variable, so
// no test sees another test's files or setting.
struct files_fixture : ::testing::Test {
    std::string dir;  // with a trailing "/"
    void SetUp() override {
        char pattern[] = "/tmp/setup_files_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // The trailing slash matters because path() joins dir and a file name directly, and tests
        // compare that result with the path the library reports, for example attached_text(st) ==
        // path().
        dir = std::string(pattern) + "/";
        setenv("NIMB_CONFIG", dir.c_str(), 1);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        unsetenv("NIMB_CONFIG");
    }
    std::string path(const char* name = COLOR_SETUP_FILE) const { return dir + name; }
    void put(const std::string& text, const char* name = COLOR_SETUP_FILE) const {
        // The temporary ofstream is flushed and closed at the end of this statement, so the file
        // is complete before the next call reads or replaces it.
        std::ofstream(path(name)) << text;
    }
    // If the file cannot be opened, the stream gets nothing and the result is an empty string.
    std::string get(const char* name = COLOR_SETUP_FILE) const {
        std::ifstream in(path(name));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Counts every entry in the directory, including any leftover temporary file, so a result of 1
    // after a write shows that only the target file remains.
    int entries() const {
        int n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
        return n;
    }
    // Zeroing first means bytes that the LIM_DEFAULT pass does not touch, such as padding, are
    // zero in both records, so memcmp against the result is meaningful.
    static color_setup defaults() {
        color_setup s;
        std::memset(&s, 0, sizeof s);
        setup_process(COLOR_SETUP_NAME, &s, LIM_DEFAULT, nullptr);
        return s;
    }
};

// Runs body in a child process (optionally as nobody) and returns its exit
// status: body returns true for success.
template <typename Body>
int in_child(bool as_nobody, Body body) {
    // The fork keeps process-wide changes made by body out of the test runner: the file-size
    // limit, the SIGXFSZ disposition and the user id. The result is 0 when body returns true, 1
    // when it returns false, 3 when the ids could not be dropped, and -1 when the child did not
    // exit normally, for example when a signal killed it.
    const pid_t pid = fork();
    if (pid == 0) {
        // setgid must come first, because once the uid is nobody the process may no longer change
        // its group.
        if (as_nobody && (setgid(NOGROUP) != 0 || setuid(NOBODY) != 0)) _exit(3);
        // _exit skips exit handlers and stdio buffers inherited from the parent, so the child does
        // not repeat the parent's pending output.
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(files_fixture, WhereTheFileIs) {
    color_setup s;
    // Without the variable, the read still leaves s equal to defaults() while reporting
    // ST_ENV_NOT_SET with the variable's name. The write fails the same way, and lim_fileTime
    // gives -1.
    unsetenv("NIMB_CONFIG");
    status_code st = read_color_setup(nullptr, &s);
    EXPECT_EQ(status_base(st), ST_ENV_NOT_SET);
    EXPECT_EQ(attached_text(st), "NIMB_CONFIG");
    color_setup d = defaults();
    EXPECT_EQ(std::memcmp(&s, &d, sizeof s), 0);
    EXPECT_EQ(status_base(write_color_setup(nullptr, &s)), ST_ENV_NOT_SET);
    EXPECT_EQ(lim_fileTime(COLOR_SETUP_FILE), -1);

    // A directory value too long is refused whole; "dir////...": cut, it
    // would name the real directory.
    const std::string long_dir = dir + std::string(200 - dir.size(), '/');
    // The directory is padded with slashes to exactly 200 characters. Both the write and the read,
    // where an empty host behaves like a null one, are refused with the variable's name attached,
    // and no file is created.
    setenv("NIMB_CONFIG", long_dir.c_str(), 1);
    for (const status_code got : {write_color_setup(nullptr, &s), read_color_setup("", &s)}) {
        EXPECT_EQ(status_base(got), ST_ENAMETOOLONG);
        EXPECT_EQ(attached_text(got), "NIMB_CONFIG");
    }
    EXPECT_EQ(entries(), 0);
    // 140 characters of directory and the file name are fine.
    const std::string dir140 = dir + std::string(140 - dir.size(), '/');
    // 140 characters of directory plus the file name is accepted: the write succeeds, the file
    // gets a positive time, and a name that was never written still gives -1.
    setenv("NIMB_CONFIG", dir140.c_str(), 1);
    EXPECT_EQ(write_color_setup(nullptr, &s), STATUS_OK);
    EXPECT_GT(lim_fileTime(COLOR_SETUP_FILE), 0);
    EXPECT_EQ(lim_fileTime("no_such.conf"), -1);
}

TEST_F(files_fixture, AMissingFileLeavesTheDefaults) {
    color_setup s;
    // Filling the record with 0x33 makes any field the failed read left alone stand out. Every
    // expectation below holds only if a missing file still produces the full defaults, with the
    // ENOENT code and the path attached.
    std::memset(&s, 0x33, sizeof s);
    const status_code st = read_color_setup(nullptr, &s);
    EXPECT_EQ(status_base(st), status_base(status_from_errno(ENOENT)));
    EXPECT_EQ(attached_text(st), path());
    EXPECT_STREQ(s.sVersion, "8.08");
    EXPECT_EQ(s.colormap.set[7].icolors[15], 10);
    EXPECT_EQ(s.dtype[14].scales[7].inum_levels, 10);
    EXPECT_EQ(s.dtype[14].scales[7].iset_number, 1);
    EXPECT_EQ(s.colormap.special.unnamed.ired, 0);  // cleared: no line names it
    EXPECT_EQ(s.colormap.colormap[1][31].iblue, 0);
}

TEST_F(files_fixture, ABadNumberComesBackWithThePath) {
    // The first line is applied before the second line fails: inum_levels of scale 0 keeps 12,
    // while the bad field keeps its default of 10.
    put("color_setup.dtype[1].scales[0].inum_levels = 12\n"
        "color_setup.dtype[1].scales[1].inum_levels = twelve\n");
    color_setup s;
    const status_code st = read_color_setup(nullptr, &s);
    EXPECT_EQ(status_base(st), ST_SETUP_BAD_VALUE);
    EXPECT_EQ(attached_text(st), path());
    EXPECT_EQ(s.dtype[1].scales[0].inum_levels, 12);
    EXPECT_EQ(s.dtype[1].scales[1].inum_levels, 10);
}

TEST_F(files_fixture, WriteAndReadBack) {
    color_setup s = defaults();
    // This fills all 8 bytes of sVersion with no terminating NUL. The write leaves the caller's
    // record unchanged, but the file starts with version "8.08", so s must get that version back
    // before it is compared with the record read from the file.
    std::memcpy(s.sVersion, "9.99xxxx", 8);
    std::strcpy(s.dtype[0].scales[0].sname, "dBZ");
    s.dtype[0].scales[0].iflags = 3;
    s.colormap.special.legend = {9, 8, 7, 0};
    const color_setup before = s;
    ASSERT_EQ(write_color_setup(nullptr, &s), STATUS_OK);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    EXPECT_EQ(get().rfind("color_setup.sVersion = \"8.08\"\n", 0), 0u);
    color_setup back;
    ASSERT_EQ(read_color_setup(nullptr, &back), STATUS_OK);
    std::memcpy(s.sVersion, "8.08\0\0\0\0", 8);
    EXPECT_EQ(std::memcmp(&s, &back, sizeof s), 0);
    EXPECT_EQ(entries(), 1);
    struct stat st {};
    ASSERT_EQ(stat(path().c_str(), &st), 0);
    // The umask can only be read by setting it, so it is set to 0 and restored at once. A new
    // file's mode is then 0666 without the umask bits.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
}

TEST_F(files_fixture, AFailedWriteLeavesTheOldFile) {
    put("old contents\n");
    // The file-size limit stops the write halfway through the new text.
    const int code = in_child(false, [] {
        // With SIGXFSZ ignored, going past the 100-byte limit makes the write call fail with EFBIG
        // instead of killing the child. The parent then checks that the old text is untouched and
        // that no extra entry is left in the directory.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        color_setup s = defaults();
        const status_code st = write_color_setup(nullptr, &s);
        return status_base(st) == status_base(status_from_errno(EFBIG));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(get(), "old contents\n");
    EXPECT_EQ(entries(), 1);
}

TEST_F(files_fixture, ADirectoryThatTakesNoTemporaryFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as nobody";
    put("old contents\n");
    ASSERT_EQ(chmod(path().c_str(), 0666), 0);  // nobody may write the file, not the directory
    // The directory is owned by root with mode 0755, so nobody cannot create a new entry beside
    // the file. The write must fail with EACCES naming the target, and must not rewrite the
    // writable file in place.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const std::string target = path();
    const int code = in_child(true, [&target] {
        color_setup s = defaults();
        const status_code st = write_color_setup(nullptr, &s);
        return status_base(st) == status_base(status_from_errno(EACCES)) && attached_text(st) == target;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(get(), "old contents\n");
    EXPECT_EQ(entries(), 1);
}

TEST_F(files_fixture, OwnerGroupAndModeOfAReplacedFile) {
    // chown to another user needs root. Each case replaces or creates probe.conf under umask 027,
    // so a new plain file gets 0666 & ~027 = 0640. A hidden value narrows the mode to 0600: 0644
    // and 0640 become 0600, while 0400, already narrower, stays 0400.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to own files of other users";
    struct mode_case {
        const char* what;
        bool exists;
        mode_t before;
        bool hidden;
        mode_t after;  // 0: a new file's mode under the umask
    };
    const mode_case cases[] = {
        {"plain over 0640", true, 0640, false, 0640},
        {"hidden over 0400", true, 0400, true, 0400},
        {"hidden over 0644", true, 0644, true, 0600},
        {"hidden over 0640", true, 0640, true, 0600},
        {"plain, new", false, 0, false, 0},
        {"hidden, new", false, 0, true, 0600},
    };
    const mode_t old_mask = umask(027);
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The remove clears the previous case's file, so the "new" cases really create one.
        std::filesystem::remove(path("probe.conf"));
        if (c.exists) {
            put("old\n", "probe.conf");
            ASSERT_EQ(chown(path("probe.conf").c_str(), NOBODY, NOGROUP), 0);
            ASSERT_EQ(chmod(path("probe.conf").c_str(), c.before), 0);
        }
        probe p = default_probe();
        if (c.hidden) std::strcpy(p.secret, "s3cret");
        ASSERT_EQ(lim_writeFile(nullptr, "probe.conf", "probe", &p, probe_process), STATUS_OK);
        struct stat st {};
        ASSERT_EQ(stat(path("probe.conf").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after != 0 ? c.after : 0640);
        // A replaced file keeps the owner and group of the old one, while a created file belongs
        // to the root test process.
        EXPECT_EQ(st.st_uid, c.exists ? NOBODY : 0u);
        EXPECT_EQ(st.st_gid, c.exists ? NOGROUP : 0u);
        EXPECT_EQ(get("probe.conf").find("s3cret"), std::string::npos);
    }
    umask(old_mask);
}

TEST_F(files_fixture, AHiddenValueStaysHidden) {
    probe p = default_probe();
    // The \x01 byte checks that a control character survives the round trip exactly. The file has
    // no group or other permission bits and never contains the readable part of the value.
    std::strcpy(p.secret, "Pa55\x01word");
    ASSERT_EQ(lim_writeFile(nullptr, "probe.conf", "probe", &p, probe_process), STATUS_OK);
    struct stat st {};
    ASSERT_EQ(stat(path("probe.conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    const std::string text = get("probe.conf");
    EXPECT_EQ(text.find("Pa55"), std::string::npos);
    probe back;
    ASSERT_EQ(lim_readFile(nullptr, "probe.conf", "probe", &back, probe_process), STATUS_OK);
    EXPECT_STREQ(back.secret, "Pa55\x01word");
    const std::string report = pass_text("probe", &back, LIM_CHECK);
    // The LIM_CHECK report shows a placeholder in place of the value.
    EXPECT_EQ(report, "probe.secret = <4 hidden characters>...\n");
    // Without a hidden value the file takes the usual mode.
    p.secret[0] = '\0';
    ASSERT_EQ(lim_writeFile(nullptr, "plain.conf", "probe", &p, probe_process), STATUS_OK);
    ASSERT_EQ(stat(path("plain.conf").c_str(), &st), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
}

}  // namespace
