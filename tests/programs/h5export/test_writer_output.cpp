// The output file under a temporary name: whatever way the program ends
// before the file is complete (an exit inside a library routine, a signal),
// nothing is left in the output directory.
#include "odim_writer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/signals.h"

namespace {

namespace fs = std::filesystem;

class OutputFile : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/h5output.XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        conf_.log.to_terminal = 1;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Begins the output and writes a partial file under the temporary name.
    void begin_partial() {
        if (odim_output_begin((dir_ + "/out.h5").c_str(), &conf_) != STATUS_OK) std::_Exit(3);
        std::ofstream(odim_output_temp_path()) << "partial";
        if (!fs::exists(odim_output_temp_path())) std::_Exit(4);
    }
    bool directory_empty() const { return fs::is_empty(dir_); }

    std::string dir_;
    h5export_conf conf_{};
};

TEST_F(OutputFile, ExitBeforeCommitRemovesTheTemporaryFile) {
    EXPECT_EXIT(
        {
            begin_partial();
            odim_output_discard();
            std::exit(1);
        },
        ::testing::ExitedWithCode(1), "^$");
    EXPECT_TRUE(directory_empty());
}

// The HDF5 library ends the process with exit(-1) when it cannot register an
// identifier: said, the output removed, and the program's own failure status.
TEST_F(OutputFile, ExitInsideTheLibraryIsReportedAndRemovesTheTemporaryFile) {
    EXPECT_EXIT(
        {
            begin_partial();
            std::exit(-1);
        },
        ::testing::ExitedWithCode(1), "^Message #25, Facility #107, the HDF5 library ended the program\\.\n$");
    EXPECT_TRUE(directory_empty());
}

TEST_F(OutputFile, SignalExitRemovesTheTemporaryFile) {
    EXPECT_EXIT(
        {
            init_signals(nullptr, "h5export");
            begin_partial();
            std::raise(SIGTERM);
            std::_Exit(5);
        },
        ::testing::ExitedWithCode(1), "^Message #50, Facility #107, Software Termination\\.\n$");
    EXPECT_TRUE(directory_empty());
}

TEST_F(OutputFile, CommitRenamesAndLeavesOnlyTheOutput) {
    begin_partial();
    const std::string temp = odim_output_temp_path();
    ASSERT_EQ(odim_output_commit(&conf_), STATUS_OK);
    EXPECT_STREQ(odim_output_temp_path(), "");
    EXPECT_FALSE(fs::exists(temp));
    std::ifstream in(dir_ + "/out.h5");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "partial");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
