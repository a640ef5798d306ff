/*
 * Checks the private temporary directory. It is created under NIMB_TEMP from the given prefix plus
 * six more characters and a trailing slash, with mode 0700. Later calls return the same directory,
 * and it is removed with its contents either on request or when the process exits normally. Each
 * test makes its own base directory and points NIMB_TEMP at it. TearDown removes the private
 * directory first, so the next test starts without one.
 */
#include <gtest/gtest.h>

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
        // The prefix is joined to NIMB_TEMP directly, as the expected path base + prefix shows, so
        // the base needs its trailing slash.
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

// The exit removes the directory with what the run left in it, and nothing
// beside it in NIMB_TEMP that belongs to someone else.
TEST_F(TempDir, RemovedAtExit) {
    setenv("NIMB_TEMP", base.c_str(), 1);
    // EXPECT_EXIT runs the block in a child process. std::exit runs exit-time cleanup, which must
    // remove the directory. On failure, std::_Exit skips that cleanup and returns code 3, so the
    // check fails.
    EXPECT_EXIT(
        {
            const char* dir = nullptr;
            if (make_private_temp_dir("satimport", &dir) != STATUS_OK) std::_Exit(3);
            std::ofstream(std::string(dir) + "left") << "z";
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::is_empty(base));

    const char* dir = nullptr;
    ASSERT_EQ(make_private_temp_dir("satimport", &dir), STATUS_OK);
    const std::string path = dir;
    // A file beside the private directory stands for another run's data, and removal must leave it
    // in place.
    std::ofstream(base + "another_run") << "w";
    remove_private_temp_dir();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(base + "another_run"));
}

TEST_F(TempDir, RefusalsMakeNothing) {
    // PRIVATE_TEMP_PREFIX_LIMIT extra characters make NIMB_TEMP too long even before the prefix is
    // added. The out pointer starts non-null to show that a refusal sets it to nullptr.
    const std::string long_base = base + std::string(PRIVATE_TEMP_PREFIX_LIMIT, 'x');
    setenv("NIMB_TEMP", long_base.c_str(), 1);
    const char* dir = "unchanged";
    EXPECT_EQ(status_base(make_private_temp_dir("ufimport", &dir)), ST_ENAMETOOLONG);
    EXPECT_EQ(dir, nullptr);

    // A base that does not exist is refused as well, and none of its missing parents are created.
    setenv("NIMB_TEMP", (base + "missing/").c_str(), 1);
    EXPECT_FALSE(status_ok(make_private_temp_dir("ufimport", &dir)));
    EXPECT_EQ(dir, nullptr);
    EXPECT_TRUE(fs::is_empty(base));
}

}  // namespace
