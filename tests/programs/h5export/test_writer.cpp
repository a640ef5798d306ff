// End to end: h5export converts products made by the product builder, and a
// checker of the test's own reads every group, attribute and dataset of the
// file back with h5py (test_writer_check.py).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/run_command.h"

namespace {

const std::string kChecker = std::string(NIMB_SOURCE_DIR) + "/tests/programs/h5export/test_writer_check.py";
const std::string kH5export = std::string(NIMB_BINARY_DIR) + "/programs/h5export/h5export";

int run(const std::string& command, std::string* out) { return run_command(command + " 2>&1", out); }

class WriterEndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(WriterEndToEnd, FileHoldsWhatTheProductSays) {
    std::string out;
    EXPECT_EQ(run("/usr/bin/python3 " + kChecker + " " + kH5export + " " + GetParam(), &out), 0) << out;
}

// Image and composite maps (8-bit, 16-bit with two layers, three-site
// composite, no prodpar), sections (RHI, XSECT), and wind profiles with each
// flag case (a level without wind samples, a 0x7FFF dbz, more levels than
// the file holds).
INSTANTIATE_TEST_SUITE_P(Products, WriterEndToEnd,
                         ::testing::Values("ppi8", "cappi16", "composite3", "max", "rhi", "xsect", "vvp_ff_dd",
                                           "vvp_ff", "vvp_dd", "vvp_all"));

}  // namespace
