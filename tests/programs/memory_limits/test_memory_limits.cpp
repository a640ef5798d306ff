// Every program of the suite under address-space limits (RLIMIT_AS through
// "ulimit -v"), on an input big enough that memory matters.  Whatever the
// limit, a run ends in one of two ways: status 0 with the very output of an
// unlimited run, or status 1 with a line on standard error, no output under
// the output's name, nothing beside it, and its input, configuration and
// temporary directory (rainbowimport's volume state among them) exactly as
// before the run.
//
// The limits are measured on the machine running the test: the loader's
// floor (below it the dynamic loader cannot map the libraries: status 127,
// or the kernel's SIGSEGV during exec) and the program's peak (the smallest
// limit at which it succeeds) are found by bisection, and a table of
// fractions between them adds runs that fail at every stage of the work.
// Every run of the bisections is held to the same rule.
//
// The programs run with a preloaded fixed wall clock
// (support/fixed_clock.c), so the generation times they write are the same
// in every run.
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/program_cases.h"
#include "support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace progcases;

class MemoryLimits : public ::testing::TestWithParam<program_case> {
protected:
    void SetUp() override { k = make_work(std::string("memlimit_") + GetParam().name); }
    void TearDown() override { progrun::remove_workspace(k.w); }

    watched current() const { return take_all(k.w.dir); }

    void put_back() {
        if (last_state != pristine) copy_watched(k.w.dir / "pristine", k.w.dir);
    }

    // One run under a limit in KB (0: none), from the pristine state.
    progrun::run_result run(long limit_kb) {
        put_back();
        const program_case& c = GetParam();
        const std::string shell = limit_kb > 0 ? "ulimit -v " + std::to_string(limit_kb) + " && exec \"$0\" \"$@\""
                                               : "exec \"$0\" \"$@\"";
        std::vector<std::string> args = {"-c", shell, c.program};
        for (const std::string& a : arguments(c.args, k.w.dir)) args.push_back(a);
        const std::string in = c.stdin_name[0] != '\0' ? k.at(c.stdin_name) : "";
        const auto env =
            progrun::environment(k.w, {{"LD_PRELOAD", FIXED_CLOCK}, {"NIMB_ROOT", (k.w.dir / "root").string()}});
        return progrun::run({"/bin/sh", args, env, in, -1});
    }

    std::string output_of(const progrun::run_result& r) const { return progcases::output_of(GetParam(), k, r); }
    std::vector<std::string> out_entries() const { return progcases::out_entries(k); }

    // Runs under the limit and holds the run to the rule.  Returns whether
    // the run succeeded; *below_floor tells a run that never reached the
    // program (the loader's failure), which only the floor's bisection
    // accepts.
    bool check(long limit_kb, bool* below_floor = nullptr) {
        const progrun::run_result r = run(limit_kb);
        const watched after = current();
        const std::vector<std::string> left = out_entries();
        const std::string output = output_of(r);
        for (const auto& e : left) fs::remove_all(k.out / e);
        last_state = after;
        // The loader's own refusals: status 127 (a library it cannot map, no
        // room for the first thread), or, while the floor is looked for, the
        // kernel's SIGSEGV when exec cannot even map the program.
        const bool loader = r.status == 127 || (below_floor != nullptr && r.signal == SIGSEGV && r.err.empty());
        if (below_floor != nullptr) *below_floor = loader;
        if (loader) return false;
        ++runs;
        const std::string at = std::string(GetParam().name) + " at " + std::to_string(limit_kb) + " KB: ";
        const std::string last = r.lines.empty() ? "" : r.lines.back();
        if (r.status == 0) {
            EXPECT_TRUE(output == reference) << at << "status 0 with another output (" << output.size()
                                                   << " bytes, not " << reference.size() << ")";
            if (GetParam().output[0] != '\0') {
                EXPECT_EQ(left, std::vector<std::string>{GetParam().output}) << at << "beside the output";
            }
            EXPECT_TRUE(after == finished) << at << "status 0, changed:" << differences(after, finished);
            return true;
        }
        EXPECT_EQ(r.status, 1) << at << "signal " << r.signal << ", last line: " << last;
        if (r.status != 1) return false;
        EXPECT_FALSE(last.empty() || last == "\n") << at << "status 1 and nothing said";
        EXPECT_TRUE(left.empty()) << at << "status 1 and out/ holds " << (left.empty() ? "" : left.front());
        if (GetParam().output[0] == '\0') {
            EXPECT_EQ(r.out.size(), 0u) << at << "status 1 after writing on standard output; " << last;
        }
        EXPECT_TRUE(after == pristine) << at << "status 1, changed:" << differences(after, pristine) << "; " << last;
        return false;
    }

    // Copies the work directory to <keep>/<program>/ with a script that
    // runs the shared memory-sweep tool (or $MEMORY_SWEEP) on the same
    // input: pristine/ holds the state that every run starts from.
    void keep_for_sweep(const std::string& keep) {
        const program_case& c = GetParam();
        const fs::path dir = fs::path(keep) / c.name;
        fs::remove_all(dir);
        copy_watched(k.w.dir / "pristine", dir / "pristine");
        fs::create_directories(dir / "out");
        if (fs::exists(k.w.dir / "root")) fs::copy(k.w.dir / "root", dir / "root", fs::copy_options::recursive |
                                                                           fs::copy_options::copy_symlinks);
        const std::string d = dir.string();
        std::ofstream s(dir / "sweep.sh");
        s << "#!/bin/sh\n# memory-sweep of " << c.name << " on the input of test_memory_limits\n"
          << "cd '" << d << "'\nexport NIMB_CONFIG='" << d << "/conf/' NIMB_TEMP='" << d << "/temp/' NIMB_LOG='" << d
          << "/' NIMB_ROOT='" << d << "/root' TZ=UTC LC_ALL=C\n"
          << "exec \"${MEMORY_SWEEP:-" NIMB_SOURCE_DIR "/../shared/tools/memory-sweep}\" \"$@\" --setup 'for x in in conf temp; do "
          << "rm -rf " << d << "/$x; cp -a " << d << "/pristine/$x " << d << "/$x; done'";
        if (c.stdin_name[0] != '\0') s << " --stdin " << d << "/in/" << c.stdin_name;
        if (c.output[0] != '\0') s << " --out " << d << "/out/" << c.output;
        s << " --watch " << d << "/temp --watch " << d << "/in --watch " << d << "/conf -- " << c.program;
        for (const std::string& a : arguments(c.args, dir)) s << " " << a;
        s << "\n";
    }

    work k;
    watched pristine, finished;
    watched last_state;  // after the last run
    std::string reference;
    int runs = 0;
};

TEST_P(MemoryLimits, EveryRunSucceedsWholeOrFailsCleanly) {
    const program_case& c = GetParam();
    c.setup(k);
    if (HasFatalFailure()) return;
    pristine = current();
    last_state = pristine;
    copy_watched(k.w.dir, k.w.dir / "pristine");
    if (const char* keep = std::getenv("MEMORY_LIMITS_KEEP")) keep_for_sweep(keep);

    const progrun::run_result first = run(0);
    ASSERT_EQ(first.status, 0) << first.err;
    reference = output_of(first);
    ASSERT_FALSE(reference.empty());
    finished = current();
    last_state = finished;
    for (const auto& e : out_entries()) fs::remove_all(k.out / e);

    // The loader's floor: the largest limit found that the program never
    // reached, and the smallest one that it did.
    long floor_lo = 512, floor_hi = 65536;
    bool below = false;
    check(floor_hi, &below);
    ASSERT_FALSE(below) << c.name << " does not start under " << floor_hi << " KB";
    while (floor_hi - floor_lo > floor_hi / 50) {
        const long mid = (floor_lo + floor_hi) / 2;
        check(mid, &below);
        (below ? floor_lo : floor_hi) = mid;
    }
    // The peak: the smallest limit found that the program passes, halving
    // the ratio between the bounds at each step.
    long fail = floor_hi, pass = 1L << 20;
    if (!check(pass)) pass = 8L << 20;
    ASSERT_TRUE(check(pass)) << c.name << " fails under " << pass << " KB";
    while (pass - fail > pass / 30) {
        const long mid = std::lround(std::sqrt(static_cast<double>(fail) * static_cast<double>(pass)));
        (check(mid) ? pass : fail) = mid;
    }
    // Runs at fractions of the way from the floor to the peak, where the
    // program fails at its start, in the middle of the work and at its end.
    for (const double f : {0.01, 0.1, 0.4, 0.7, 0.9, 0.98})
        check(floor_hi + std::lround(f * static_cast<double>(fail - floor_hi)));
    EXPECT_TRUE(check(pass + pass / 20)) << c.name << " fails above its peak of " << pass << " KB";
    RecordProperty("floor_kb", std::to_string(floor_hi));
    RecordProperty("peak_kb", std::to_string(pass));
    std::printf("%s: floor %ld KB, peak %ld KB, %d runs above the floor\n", c.name, floor_hi, pass, runs);
}

INSTANTIATE_TEST_SUITE_P(Programs, MemoryLimits, ::testing::ValuesIn(program_cases()),
                         [](const ::testing::TestParamInfo<program_case>& info) { return info.param.name; });

}  // namespace
