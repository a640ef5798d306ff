#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/status_codes.h"
#include "base/tempdir.h"

namespace {

namespace fs = std::filesystem;

struct TempDir : ::testing::Test {
    void SetUp() override {
        char templ[] = "/tmp/tempdirtest.XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        base = templ;
        base += "/";
    }
    void TearDown() override {
        remove_private_temp_dir();
        unsetenv("NIMB_TEMP");
        fs::remove_all(base);
    }
    std::string base;
};

TEST_F(TempDir, PrivateDirectoryUnderNimbTempRemovedWithItsFiles) {
    setenv("NIMB_TEMP", base.c_str(), 1);
    const char* dir = nullptr;
    ASSERT_EQ(make_private_temp_dir("gribexport", &dir), STATUS_OK);
    ASSERT_NE(dir, nullptr);
    const std::string path = dir;
    EXPECT_EQ(path.rfind(base + "gribexport", 0), 0u) << path;
    EXPECT_EQ(path.size(), base.size() + std::string("gribexport").size() + 6 + 1);
    EXPECT_EQ(path.back(), '/');
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A second call gives the same directory.
    const char* again = nullptr;
    ASSERT_EQ(make_private_temp_dir("gribexport", &again), STATUS_OK);
    EXPECT_EQ(std::string(again), path);

    std::ofstream(path + "a") << "x";
    std::ofstream(path + "b") << "y";
    remove_private_temp_dir();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(base));
}

// The directory's modification time, after setting it to a time long past.
timespec set_old_time(const std::string& dir) {
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 123}};
    utimensat(AT_FDCWD, dir.c_str(), times, 0);
    struct stat st {};
    stat(dir.c_str(), &st);
    return st.st_mtim;
}

bool time_is(const std::string& dir, const timespec& expected) {
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && st.st_mtim.tv_sec == expected.tv_sec &&
           st.st_mtim.tv_nsec == expected.tv_nsec;
}

// A run that leaves nothing in NIMB_TEMP leaves its time as it was too, so a
// watch on the directory sees nothing; not when someone else changed it
// meanwhile.
TEST_F(TempDir, RemovedAtExit) {
    setenv("NIMB_TEMP", base.c_str(), 1);
    const timespec old = set_old_time(base);
    EXPECT_EXIT(
        {
            const char* dir = nullptr;
            if (make_private_temp_dir("satimport", &dir) != STATUS_OK) std::_Exit(3);
            std::ofstream(std::string(dir) + "left") << "z";
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::is_empty(base));
    EXPECT_TRUE(time_is(base, old));

    const timespec before_other = set_old_time(base);
    const char* dir = nullptr;
    ASSERT_EQ(make_private_temp_dir("satimport", &dir), STATUS_OK);
    std::ofstream(base + "another_run") << "w";
    remove_private_temp_dir();
    EXPECT_TRUE(fs::exists(base + "another_run"));
    EXPECT_FALSE(time_is(base, before_other));
}

TEST_F(TempDir, RefusalsMakeNothing) {
    const std::string long_base = base + std::string(PRIVATE_TEMP_PREFIX_LIMIT, 'x');
    setenv("NIMB_TEMP", long_base.c_str(), 1);
    const char* dir = "unchanged";
    EXPECT_EQ(status_base(make_private_temp_dir("ufimport", &dir)), ST_ENAMETOOLONG);
    EXPECT_EQ(dir, nullptr);

    setenv("NIMB_TEMP", (base + "missing/").c_str(), 1);
    EXPECT_FALSE(status_ok(make_private_temp_dir("ufimport", &dir)));
    EXPECT_EQ(dir, nullptr);
    EXPECT_TRUE(fs::is_empty(base));
}

}  // namespace
