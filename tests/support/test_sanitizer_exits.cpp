// The sanitizer build's reports must fail a test even when the test expects
// the program to fail: they end the program with their own exit statuses,
// and the runner turns those into a failure carrying the report.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/program_runner.h"

namespace {

[[maybe_unused]] progrun::run_result probe(const char* option) {
    const progrun::workspace w = progrun::make_workspace("sanitizer_probe");
    progrun::run_spec spec{SANITIZER_PROBE, {option}, progrun::environment(w), "", -1};
    const progrun::run_result r = progrun::run(spec);
    progrun::remove_workspace(w);
    return r;
}

TEST(SanitizerExits, ReportsFailTheTestWithTheReport) {
#ifndef NIMB_SANITIZED_BUILD
    GTEST_SKIP() << "only the sanitizer build can catch the probe's errors";
#else
    EXPECT_NONFATAL_FAILURE(probe("-heap"), "heap-buffer-overflow");
    EXPECT_NONFATAL_FAILURE(probe("-heap"), "exit status 86");
    EXPECT_NONFATAL_FAILURE(probe("-signed"), "signed integer overflow");
    EXPECT_NONFATAL_FAILURE(probe("-signed"), "exit status 87");
    EXPECT_EQ(probe("-none").status, 0);
#endif
}

}  // namespace
