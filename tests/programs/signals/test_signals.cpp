// Every program of the suite interrupted by SIGTERM or SIGINT at chosen
// points of a run, without any timing: a preloaded shim (signal_at.c)
// raises the signal at the N-th call of a routine (rename, unlink, fsync,
// write, malloc, exit), and N is swept over the calls that a whole run
// makes, from the first to the last, the signal before and after the call.
//
// Whatever the point, a run ends in one of two ways:
//   - as the run without a signal ended: its status, its very output (the
//     programs run on the fixed wall clock, so outputs compare byte for
//     byte) and its input, configuration and temporary directory as that
//     run left them;
//   - interrupted before its result was put in place: status 1 and the
//     report of the signal as the last line of standard error for the ten
//     programs with a reporting handler, death by the signal for the six
//     without; no output (an earlier file at -op: byte for byte as it was,
//     nothing beside it; a filter's standard output is thrown away by its
//     caller), and its input, configuration and temporary directory as
//     before the run (rainbowimport's saved volume, archive2export's state
//     file).
// Neither may hang (a run that takes longer than RUN_SECONDS fails), and a
// handler may call nothing that is not async-signal-safe while it handles a
// signal raised in malloc or exit (the shim watches malloc, fwrite and
// exit).  rainbowimport's filing, new-volume and completing runs are rows
// of their own: after an interrupted one the same file is sent again, and
// the runs that follow (the next file, -rerun) must give the products of the
// runs without a signal byte for byte.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/program_cases.h"
#include "support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace progcases;

constexpr int RUN_SECONDS = 30;

// The programs that report a terminating signal and end with status 1; the
// other six die by the signal.
const std::set<std::string> REPORTING = {"h5export",    "bufrimport", "bufrexport",    "rainbowimport", "ufimport",
                                         "gribexport",  "adidsexport", "gageadjust",   "asterixexport", "vilconvert"};
// The programs whose output must not exist before the run; the others find
// an earlier file at their output's name.
const std::set<std::string> NEVER_REPLACING = {"gageadjust", "vilconvert"};
const std::string EARLIER = "an earlier output, to be kept when a run fails\n";

// One row: a program's run that is interrupted, and the runs that finish
// the work after it (rainbowimport: the next file, or -rerun).
struct signal_row {
    const char* name;
    const char* program_name;  // the program, as the sets above name it
    program_case run;
    std::vector<std::vector<std::string>> then;
};

void PrintTo(const signal_row& row, std::ostream* os) { *os << row.name; }

const program_case& case_of(const std::string& name) {
    for (const program_case& c : program_cases())
        if (c.name == name) return c;
    throw std::runtime_error("no case " + name);
}

std::vector<signal_row> rows() {
    std::vector<signal_row> all;
    for (const program_case& c : program_cases()) all.push_back({c.name, c.name, c, {}});
    const char* rainbow = case_of("rainbowimport").program;
    // Filing: the velocity file joins the saved reflectivity (status 3); the
    // width file completes the volume afterwards.
    all.push_back({"rainbowimport_filing", "rainbowimport",
                   {"rainbowimport_filing", rainbow,
                    [](const work& k) {
                        rainbow_conf(k);
                        rainbow_scan(k, "vol_dBZ.scan", 1);
                        rainbow_scan(k, "vol_V.scan", 0);
                        rainbow_scan(k, "vol_W.scan", 2);
                        make(k, std::string(case_of("rainbowimport").program) +
                                    " -if:vol_dBZ.scan -ip:in/vol_dBZ.scan -op:out/vol.raw;"
                                    " [ $? = 3 ] && rm in/vol_dBZ.scan");
                    },
                    {"-if:vol_V.scan", "-ip:@/in/vol_V.scan", "-op:@/out/vol.raw"}, "", "vol.raw"},
                   {{"-if:vol_W.scan", "-ip:@/in/vol_W.scan", "-op:@/out/vol.raw"}}});
    // New volume: reflectivity and velocity of one volume are saved, a file
    // of a later volume that is complete by itself comes: the saved volume
    // is written out and the new one saved (status 2); -rerun writes it.
    all.push_back({"rainbowimport_new_volume", "rainbowimport",
                   {"rainbowimport_new_volume", rainbow,
                    [](const work& k) {
                        rainbow_conf(k, {"TASK RB1 PPI 0.5 Z RB1_Z -30"});
                        rainbow_scan(k, "vol_dBZ.scan", 1);
                        rainbow_scan(k, "vol_V.scan", 0);
                        rainbow_scan(k, "next_dBZ.scan", 1, true, 45);
                        make(k, "for f in dBZ V; do " + std::string(case_of("rainbowimport").program) +
                                    " -if:vol_$f.scan -ip:in/vol_$f.scan -op:out/vol.raw; [ $? = 3 ] || exit 1;"
                                    " rm in/vol_$f.scan; done");
                    },
                    {"-if:next_dBZ.scan", "-ip:@/in/next_dBZ.scan", "-op:@/out/vol.raw"}, "", "vol.raw"},
                   {{"-rerun", "-op:@/out/vol.raw"}}});
    // The completing run of the shared case is followed by nothing but the
    // same file sent again when it was interrupted.
    return all;
}

// The routines the shim counts together, whether the signal also comes
// right after each chosen call (not only before it), and whether it comes
// at every call rather than at a few.
struct routine_group {
    const char* routines;
    bool after_each;
    bool every = false;
};
const routine_group GROUPS[] = {
    {"rename,renameat,renameat2", true},
    {"unlink,unlinkat,remove,rmdir", true},
    {"fsync,fdatasync", true},
    {"write,pwrite,fwrite", false},
    {"malloc", false},
    {"exit", true},
    // The installation of the handlers at start-up: a signal there must
    // never be lost.
    {"sigaction", true, true},
};

// The calls at which the signal comes: every one of a few, else the first,
// the last and two between.
std::vector<unsigned long long> points(unsigned long long count, bool every = false) {
    std::vector<unsigned long long> at;
    if (count <= 6 || every) {
        for (unsigned long long n = 1; n <= count; ++n) at.push_back(n);
        return at;
    }
    return {1, count / 3, count * 2 / 3, count};
}

// Where the shim raises the signal; an empty routine list counts nothing.
struct signal_point {
    std::string routines;
    unsigned long long at = 0;  // 0: count only
    int signal = SIGTERM;
    const char* when = "before";
    std::string also = "";    // more signals raised right after it, "HUP,INT"
    std::string ignore = "";  // signals ignored from the start, as a parent leaves them
};

std::string signal_name(int signal) {
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case SIGKILL: return "SIGKILL";
    default: return "signal " + std::to_string(signal);
    }
}

std::string describe(const signal_point& p) {
    return signal_name(p.signal) + " " + p.when + " call " + std::to_string(p.at) +
           " of " + p.routines;
}

// The report line of the handler for a signal, without its time prefix
// (no catalogue: the status text names the message by its numbers).
std::string report_line(int signal) {
    return std::string("Message #50, Facility #107, ") +
           (signal == SIGTERM ? "Software Termination" : "Interrupt from TTY") + ".\n";
}

// A line of standard error without the log's time prefix, in either form
// ("10:30:00 14 MAY 2024 UTC:" was taken off already; h5export's
// "14 MAY 2024 10:30:00.000:" is taken off here).
std::string without_prefix(const std::string& line) {
    const std::size_t colon = line.find(".000:");
    if (colon == std::string::npos) return line;
    for (std::size_t i = 0; i < colon; ++i)
        if (std::string_view("0123456789 :ABCDEFGHIJKLMNOPQRSTUVWXYZ").find(line[i]) == std::string_view::npos)
            return line;
    return line.substr(colon + 5);
}

struct outcome {
    progrun::run_result r;
    bool hung = false;
    std::map<std::string, unsigned long long> calls;  // of each routine
    std::string raised;  // how the signal met the process (signal_at.c)
    std::string unsafe;  // what the handler called that it must not
};

// The calls of a comma list of routines, together.
unsigned long long calls_of(const outcome& o, const std::string& routines) {
    unsigned long long calls = 0;
    std::istringstream names(routines);
    for (std::string name; std::getline(names, name, ',');) calls += o.calls.at(name);
    return calls;
}

// One run of a program under the shim in a work directory, its arguments'
// "@" the directory, its standard input a file under in/ (or none) and its
// standard error error_fd (else a file read back); a run still going after
// RUN_SECONDS is killed and marked hung.  The shim reports to report.
outcome run_under_shim(const work& k, const char* program, const std::vector<std::string>& args,
                       const char* stdin_name, const signal_point& p, const fs::path& report, int error_fd = -1) {
    std::map<std::string, std::optional<std::string>> env = {
        {"LD_PRELOAD", SIGNAL_AT},
        {"NIMB_ROOT", (k.w.dir / "root").string()},
        {"NIMB_SIGNAL_ROUTINES", p.routines},
        {"NIMB_SIGNAL_AT", std::to_string(p.at)},
        {"NIMB_SIGNAL", std::to_string(p.signal) + (p.also.empty() ? "" : "," + p.also)},
        {"NIMB_SIGNAL_IGNORE", p.ignore},
        {"NIMB_SIGNAL_WHEN", p.when},
        {"NIMB_SIGNAL_REPORT", report.string()},
    };
#ifdef NIMB_SANITIZED_BUILD
    // The shim comes before the sanitizer's runtime, so that its malloc is
    // the one called (and calls the sanitizer's).
    env["ASAN_OPTIONS"] = progrun::asan_options_with("verify_asan_link_order=0");
#endif
    fs::remove(report);
    const progrun::run_spec spec{program, arguments(args, k.w.dir), progrun::environment(k.w, env),
                                 stdin_name[0] != '\0' ? k.at(stdin_name) : "", error_fd};
    const progrun::started_run started = progrun::start(spec);
    outcome o;
    // Waits without reaping (WNOWAIT), so that finish collects the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(RUN_SECONDS);
    for (int pause_us = 200;; pause_us = std::min(pause_us * 2, 20000)) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(started.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == started.pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            o.hung = true;
            kill(started.pid, SIGKILL);
            break;
        }
        usleep(static_cast<useconds_t>(pause_us));
    }
    o.r = progrun::finish(started);
    std::ifstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('\0'));
        if (line.rfind("raised ", 0) == 0) o.raised = line.substr(7, line.find(' ', 7) - 7);
        else if (line.rfind("unsafe", 0) == 0) o.unsafe = line.substr(6);
        else if (const auto space = line.find(' '); space != std::string::npos)
            o.calls[line.substr(0, space)] = std::stoull(line.substr(line.find_last_of(' ') + 1));
    }
    return o;
}

struct reference_run {
    int status = 0;
    std::string output;
    std::vector<std::string> out_entries;
};

class Signals : public ::testing::TestWithParam<signal_row> {
protected:
    void SetUp() override { k = make_work(std::string("signals_") + GetParam().name); }
    void TearDown() override { progrun::remove_workspace(k.w); }

    const program_case& c() const { return GetParam().run; }
    bool earlier() const { return c().output[0] != '\0' && !NEVER_REPLACING.contains(GetParam().program_name); }
    fs::path output_path() const { return k.out / c().output; }
    fs::path report_path() const { return k.w.dir / "shim.report"; }

    // The work directory's own entries, other than the test's.
    std::set<std::string> top() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(k.w.dir)) names.insert(e.path().filename().string());
        names.erase("pristine");
        names.erase("shim.report");
        return names;
    }

    // The pristine state back, out/ emptied, the earlier file in place.
    void put_back() {
        if (take_all(k.w.dir) != pristine) copy_watched(k.w.dir / "pristine", k.w.dir);
        for (const auto& e : fs::directory_iterator(k.out)) fs::remove_all(e.path());
        if (earlier()) std::ofstream(output_path(), std::ios::binary) << EARLIER;
    }

    // error_fd: the run's standard error (else a file read back).
    outcome run(const std::vector<std::string>& args, const signal_point& p, int error_fd = -1) {
        ++runs;
        return run_under_shim(k, c().program, args, c().stdin_name, p, report_path(), error_fd);
    }

    std::string output_of(const outcome& o) const { return progcases::output_of(c(), k, o.r); }
    std::vector<std::string> out_entries() const { return progcases::out_entries(k); }

    // Holds a run to the outcome of the same run without a signal.
    void expect_as_reference(const outcome& o, const reference_run& ref, const watched& state,
                             const std::string& at) {
        EXPECT_EQ(o.r.status, ref.status) << at << ": signal " << o.r.signal << "\n" << o.r.err;
        EXPECT_TRUE(output_of(o) == ref.output)
            << at << ": status " << o.r.status << " with another output (" << output_of(o).size() << " bytes, not "
            << ref.output.size() << ")";
        EXPECT_EQ(out_entries(), ref.out_entries) << at;
        const watched after = take_all(k.w.dir);
        EXPECT_TRUE(after == state) << at << ": changed:" << differences(after, state);
    }

    // One run of the row's program under a signal point, held to the rule.
    void check(const signal_point& p) {
        put_back();
        const std::string at = std::string(GetParam().name) + ", " + describe(p);
        const outcome o = run(c().args, p);
        EXPECT_FALSE(o.hung) << at << ": still running after " << RUN_SECONDS << " s";
        EXPECT_EQ(o.unsafe, "") << at << ": the handler called what a handler must not";
        EXPECT_EQ(top(), top_before) << at << ": the work directory's entries changed";
        // A signal raised while the handlers are being installed is never
        // swallowed, unless it was held or ignored.
        if (p.routines == "sigaction" && o.raised != "held" && o.raised != "ignored") {
            EXPECT_FALSE(o.r.status == 0 && o.r.signal == 0) << at << ": the signal was lost";
        }
        if (o.r.status == reference.status && o.r.signal == 0) {
            // Its state is the one the runs that follow were tried on.
            expect_as_reference(o, reference, finished, at);
            ++completed;
            return;
        }
        const std::string last = o.r.lines.empty() ? "" : without_prefix(o.r.lines.back());
        // Before its handler is installed a program dies by the signal.
        if (REPORTING.contains(GetParam().program_name) && o.raised != "default") {
            EXPECT_EQ(o.r.status, 1) << at << ": signal " << o.r.signal << ", last line: " << last;
            EXPECT_EQ(last, report_line(p.signal)) << at << ": status " << o.r.status << "\n" << o.r.err;
        } else {
            EXPECT_EQ(o.r.signal, p.signal) << at << ": status " << o.r.status << "\n" << o.r.err;
        }
        if (earlier()) {
            EXPECT_EQ(out_entries(), std::vector<std::string>{c().output}) << at;
            EXPECT_TRUE(output_of(o) == EARLIER) << at << ": the earlier output was not kept";
        } else {
            EXPECT_EQ(out_entries(), std::vector<std::string>{}) << at;
        }
        const watched after = take_all(k.w.dir);
        EXPECT_TRUE(after == pristine) << at << ": interrupted, changed:" << differences(after, pristine);
        ++interrupted;
        if (GetParam().program_name != std::string("rainbowimport")) return;
        // The same file sent again ends as it would have, and so do the runs
        // that follow it.
        const outcome again = run(c().args, {});
        expect_as_reference(again, reference, finished, at + ", sent again");
        for (std::size_t i = 0; i < GetParam().then.size(); ++i) {
            if (earlier()) std::ofstream(output_path(), std::ios::binary) << EARLIER;
            const outcome next = run(GetParam().then[i], {});
            expect_as_reference(next, following[i], following_state[i], at + ", then run " + std::to_string(i + 1));
        }
    }

    work k;
    watched pristine, finished;
    std::set<std::string> top_before;
    reference_run reference;
    std::vector<reference_run> following;
    std::vector<watched> following_state;
    int runs = 0, completed = 0, interrupted = 0;
};

TEST_P(Signals, EveryRunEndsWholeOrLeavesNothing) {
    const program_case& row = c();
    row.setup(k);
    if (HasFatalFailure()) return;
    pristine = take_all(k.w.dir);
    copy_watched(k.w.dir, k.w.dir / "pristine");
    top_before = top();

    // The runs without a signal; the first counts the calls of each routine.
    put_back();
    const outcome first = run(row.args, {""});
    ASSERT_FALSE(first.hung);
    ASSERT_EQ(first.r.signal, 0) << first.r.err;
    reference = {first.r.status, output_of(first), out_entries()};
    finished = take_all(k.w.dir);
    for (const auto& args : GetParam().then) {
        if (earlier()) std::ofstream(output_path(), std::ios::binary) << EARLIER;
        const outcome next = run(args, {});
        ASSERT_EQ(next.r.signal, 0) << next.r.err;
        following.push_back({next.r.status, output_of(next), out_entries()});
        following_state.push_back(take_all(k.w.dir));
    }

    for (const routine_group& g : GROUPS) {
        const unsigned long long calls = calls_of(first, g.routines);
        std::printf("%s: %llu calls of %s\n", row.name, calls, g.routines);
        int i = 0;
        for (const unsigned long long n : points(calls, g.every)) {
            const int signal = (i++ % 2 == 0) ? SIGTERM : SIGINT;
            check({g.routines, n, signal, "before"});
            if (g.after_each || n == calls) check({g.routines, n, signal == SIGTERM ? SIGINT : SIGTERM, "after"});
        }
        if (std::string(g.routines) == "exit" && calls > 0) check({g.routines, calls, SIGTERM, "late"});
    }
    std::printf("%s: %d runs, %d interrupted points, %d ended as without a signal\n", row.name, runs, interrupted,
                completed);
}

INSTANTIATE_TEST_SUITE_P(Programs, Signals, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<signal_row>& info) { return info.param.name; });

// Single runs of a few programs each, under conditions an operator's set-up
// brings: signals ignored by the parent, a log reader gone, a file-size
// limit.
class SignalConditions : public Signals {
protected:
    // The inputs made and the run without a signal; its call counts.
    outcome prepare() {
        c().setup(k);
        pristine = take_all(k.w.dir);
        copy_watched(k.w.dir, k.w.dir / "pristine");
        top_before = top();
        put_back();
        const outcome first = run(c().args, {""});
        reference = {first.r.status, output_of(first), out_entries()};
        finished = take_all(k.w.dir);
        return first;
    }

    // Holds a run that failed to "nothing left": an earlier output as it
    // was, the watched directories as before the run.
    void expect_nothing_left(const std::string& at) {
        if (earlier()) {
            EXPECT_EQ(out_entries(), std::vector<std::string>{c().output}) << at;
            std::ifstream f(output_path(), std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), EARLIER) << at;
        } else {
            EXPECT_EQ(out_entries(), std::vector<std::string>{}) << at;
        }
        const watched after = take_all(k.w.dir);
        EXPECT_TRUE(after == pristine) << at << ": changed:" << differences(after, pristine);
        EXPECT_EQ(top(), top_before) << at;
    }
};

// Started under nohup or as a shell's background job (SIGHUP, SIGINT
// ignored), a program runs on through both: its status and its very output.
class IgnoredSignals : public SignalConditions {};

TEST_P(IgnoredSignals, RunOnThroughThem) {
    const outcome first = prepare();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(first.r.status, 0) << first.r.err;
    put_back();
    // At the run's exit(), long after the handlers were installed.
    const outcome o = run(c().args, {"exit", 1, SIGHUP, "before", "INT", "HUP,INT"});
    EXPECT_FALSE(o.hung);
    EXPECT_EQ(o.raised, "ignored");
    expect_as_reference(o, reference, finished, GetParam().name);
}

std::vector<signal_row> rows_of(const std::set<std::string>& names) {
    std::vector<signal_row> some;
    for (const signal_row& row : rows())
        if (names.contains(row.name)) some.push_back(row);
    return some;
}

// A filter of the programs with a reporting handler and one of those with a
// clean-up handler only.
INSTANTIATE_TEST_SUITE_P(Programs, IgnoredSignals, ::testing::ValuesIn(rows_of({"gribexport", "gageimport"})),
                         [](const ::testing::TestParamInfo<signal_row>& info) { return info.param.name; });

// A signal that comes while standard error's reader is gone (a log
// collector that died in a shutdown): the report cannot be written, and
// the run still ends with status 1 and leaves nothing.  Programs that log
// before the signal meet the broken pipe first, which ends them the same
// way.
class BrokenStandardError : public SignalConditions {};

TEST_P(BrokenStandardError, LeavesNothing) {
    const outcome first = prepare();
    ASSERT_FALSE(HasFatalFailure());
    put_back();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    // Halfway through the run's writes, after the handler is installed.
    const unsigned long long writes = calls_of(first, "write,pwrite,fwrite");
    const outcome o = run(c().args, {"write,pwrite,fwrite", writes / 2 + 1}, ends[1]);
    close(ends[1]);
    const std::string at = std::string(GetParam().name) + ", standard error broken";
    EXPECT_FALSE(o.hung) << at;
    EXPECT_EQ(o.unsafe, "") << at;
    ASSERT_NE(o.raised, "default") << at << ": the signal came before the handler was installed";
    if (o.r.status == reference.status && o.r.signal == 0) {
        // Halfway was already the putting in place of the result.
        expect_as_reference(o, reference, finished, at);
        return;
    }
    EXPECT_EQ(o.r.status, 1) << at << ": signal " << o.r.signal;
    expect_nothing_left(at);
}

std::vector<signal_row> reporting_rows() {
    std::vector<signal_row> some;
    for (const program_case& c : program_cases())
        if (REPORTING.contains(c.name)) some.push_back({c.name, c.name, c, {}});
    return some;
}

INSTANTIATE_TEST_SUITE_P(Programs, BrokenStandardError, ::testing::ValuesIn(reporting_rows()),
                         [](const ::testing::TestParamInfo<signal_row>& info) { return info.param.name; });

// Under a file-size limit (ulimit -f, as batch systems set it) smaller than
// its output, a program that writes files fails as under a full disk:
// status 1, "File too large" on its last line, nothing left.
class FileSizeLimit : public SignalConditions {};

TEST_P(FileSizeLimit, FailsCleanly) {
    const outcome first = prepare();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(first.r.status, 0) << first.r.err;
    put_back();
    // In 512-byte blocks, half the output.
    const std::size_t blocks = std::max<std::size_t>(1, reference.output.size() / 1024);
    std::vector<std::string> args = {"-c", "ulimit -f " + std::to_string(blocks) + " && exec \"$0\" \"$@\"",
                                     c().program};
    for (const std::string& a : arguments(c().args, k.w.dir)) args.push_back(a);
    const progrun::run_result r =
        progrun::run({"/bin/sh", args,
                      progrun::environment(k.w, {{"NIMB_ROOT", (k.w.dir / "root").string()},
                                                 {"NIMB_NLS", NIMB_BINARY_DIR "/nls/"}}),
                      c().stdin_name[0] != '\0' ? k.at(c().stdin_name) : "", -1});
    const std::string at = std::string(GetParam().name) + " under ulimit -f " + std::to_string(blocks);
    const std::string last = r.lines.empty() ? "" : without_prefix(r.lines.back());
    EXPECT_EQ(r.status, 1) << at << ": signal " << r.signal << "\n" << r.err;
    EXPECT_NE(last.find("File too large"), std::string::npos) << at << ": last line " << last << "\n" << r.err;
    expect_nothing_left(at);
}

std::vector<signal_row> file_writing_rows() {
    std::vector<signal_row> some;
    for (const program_case& c : program_cases())
        if (c.output[0] != '\0') some.push_back({c.name, c.name, c, {}});
    return some;
}

INSTANTIATE_TEST_SUITE_P(Programs, FileSizeLimit, ::testing::ValuesIn(file_writing_rows()),
                         [](const ::testing::TestParamInfo<signal_row>& info) { return info.param.name; });

}  // namespace

// rainbowimport's new-volume run killed by SIGKILL, which no handler sees
// and after which no clean-up runs, as a crash or a power loss stops a run
// (short of losing what was not yet on disk, which no test here sees):
// before and after every rename, fsync and unlink the run makes.  "-op:"
// then holds the earlier file or the flushed product, byte for byte; the
// same file sent again ends as the run without a signal did (or, once the
// killed run had saved the new state, as a duplicate), leaving the same
// product at "-op:" and the same state directory, byte for byte; "-rerun"
// then writes the same product as after the run without a signal.  What a
// killed run leaves outside the state directory (a temporary beside
// "-op:", its private directory) is no part of the volume.
namespace {

struct killed_row {
    const char* name;
    const char* signal_row;  // the row of rows() whose run is killed
    // Changes to that row's setup before its runs (none: the row's own).
    void (*setup)(const progcases::work&);
};

void PrintTo(const killed_row& row, std::ostream* os) { *os << row.name; }

// The new-volume row with a second site whose name begins as the first
// one's: the new volume, of the same time, takes the saved volume's file
// names (its rays differ), and is complete by itself.
void same_names(const progcases::work& k) {
    progcases::rainbow_conf(k, {"SITE RB2 Rainbow2 0 UTC UTC UTC 120", "TASK RB2 PPI 0.5 Z RB2_Z -30"});
    progcases::rainbow_scan(k, "vol_dBZ.scan", 1);
    progcases::rainbow_scan(k, "vol_V.scan", 0);
    progcases::rainbow_scan(k, "next_dBZ.scan", 1, true, 20, "RB2", 7);
    progcases::make(k, "for f in dBZ V; do " + std::string(case_of("rainbowimport").program) +
                           " -if:vol_$f.scan -ip:in/vol_$f.scan -op:out/vol.raw; [ $? = 3 ] || exit 1;"
                           " rm in/vol_$f.scan; done");
}

const killed_row KILLED_ROWS[] = {
    {"new_volume", "rainbowimport_new_volume", nullptr},
    {"new_volume_same_names", "rainbowimport_new_volume", same_names},
};

// A work directory and runs of a rainbowimport row's program under the shim
// (whose clock is the fixed one, so that products compare byte for byte).
class RainbowKilledRun : public ::testing::Test {
protected:
    void TearDown() override {
        if (!k.w.dir.empty()) progrun::remove_workspace(k.w);
    }

    // The row of rows() by its name, and a work directory for it.
    void take_row(const std::string& name, const std::string& tag) {
        for (const signal_row& r : rows())
            if (r.name == name) row.emplace(r);
        ASSERT_TRUE(row.has_value()) << name;
        k = progcases::make_work(tag);
    }

    fs::path report_path() const { return k.w.dir / "shim.report"; }

    // SIGKILL before or after call "at" of the routines; at 0 only counts.
    outcome run(const std::vector<std::string>& args, const std::string& routines = "", unsigned long long at = 0,
                const char* when = "before") {
        return run_under_shim(k, row->run.program, args, "", {routines, at, SIGKILL, when}, report_path());
    }

    std::optional<signal_row> row;
    progcases::work k;
};

class RainbowKilled : public RainbowKilledRun, public ::testing::WithParamInterface<killed_row> {
protected:
    void SetUp() override { take_row(GetParam().signal_row, std::string("killed_") + GetParam().name); }

    fs::path output_path() const { return k.out / row->run.output; }
    fs::path place() const { return k.w.temp / "rainbowimport0.d"; }
    std::string output() const {
        const std::vector<uint8_t> bytes = progrun::read_bytes(output_path());
        return std::string(bytes.begin(), bytes.end());
    }

    // The pristine work directory back, with the earlier file at "-op:".
    void put_back() {
        progcases::copy_watched(k.w.dir / "pristine", k.w.dir);
        for (const auto& e : fs::directory_iterator(k.out)) fs::remove_all(e.path());
        std::ofstream(output_path(), std::ios::binary) << EARLIER;
    }
};

TEST_P(RainbowKilled, TheFileSentAgainEndsAsWithoutTheKill) {
    (GetParam().setup != nullptr ? GetParam().setup : row->run.setup)(k);
    if (HasFatalFailure()) return;
    progcases::copy_watched(k.w.dir, k.w.dir / "pristine");
    ASSERT_EQ(row->then.size(), 1u);
    const std::vector<std::string>& rerun = row->then[0];

    // The runs without a signal: the new-volume run, then -rerun.
    put_back();
    const outcome first = run(row->run.args);
    ASSERT_EQ(first.r.signal, 0) << first.r.err;
    ASSERT_EQ(first.r.status, 2) << first.r.err;  // the new volume is complete by itself
    const std::string product = output();
    const progcases::snapshot saved = progcases::take(place());
    const auto state = progrun::read_bytes(place() / "rainbowimport0.state");
    const outcome then = run(rerun);
    ASSERT_EQ(then.r.status, 0) << then.r.err;
    const std::string rerun_product = output();

    int points = 0, duplicates = 0;
    for (const char* routines : {"rename,renameat,renameat2", "unlink,unlinkat,remove,rmdir", "fsync,fdatasync"}) {
        const unsigned long long calls = calls_of(first, routines);
        std::printf("%s: %llu calls of %s\n", GetParam().name, calls, routines);
        for (unsigned long long n = 1; n <= calls; ++n) {
            for (const char* when : {"before", "after"}) {
                const std::string at = std::string(GetParam().name) + ", SIGKILL " + when + " call " +
                                       std::to_string(n) + " of " + routines;
                ++points;
                put_back();
                const outcome killed = run(row->run.args, routines, n, when);
                EXPECT_EQ(killed.r.signal, SIGKILL) << at << ": status " << killed.r.status << "\n" << killed.r.err;
                const std::string left = output();
                EXPECT_TRUE(left == EARLIER || left == product)
                    << at << ": -op: holds neither the earlier file nor the product (" << left.size() << " bytes)";
                const bool state_saved = fs::exists(place() / "rainbowimport0.state") &&
                                         progrun::read_bytes(place() / "rainbowimport0.state") == state;

                const outcome again = run(row->run.args);
                EXPECT_EQ(again.r.signal, 0) << at << ", sent again\n" << again.r.err;
                if (again.r.status == 1) {
                    // Only a run that had saved the new state makes the file a
                    // duplicate.
                    ++duplicates;
                    EXPECT_TRUE(state_saved) << at << ", sent again: status 1\n" << again.r.err;
                    ASSERT_FALSE(again.r.lines.empty()) << at;
                    EXPECT_EQ(again.r.lines.back(), "Duplicate data file sent!\n") << at;
                } else {
                    EXPECT_EQ(again.r.status, first.r.status) << at << ", sent again\n" << again.r.err;
                }
                EXPECT_TRUE(output() == product) << at << ", sent again: another product at -op:";
                const progcases::snapshot after = progcases::take(place());
                EXPECT_TRUE(after == saved) << at << ", sent again: the state directory differs ("
                                            << after.size() << " entries, not " << saved.size() << ")";

                const outcome next = run(rerun);
                EXPECT_EQ(next.r.status, 0) << at << ", then -rerun\n" << next.r.err;
                EXPECT_TRUE(output() == rerun_product) << at << ", then -rerun: another product";
            }
        }
    }
    std::printf("%s: %d points, %d resends found a duplicate\n", GetParam().name, points, duplicates);
    EXPECT_GT(duplicates, 0);
    EXPECT_LT(duplicates, points);
}

INSTANTIATE_TEST_SUITE_P(NewVolume, RainbowKilled, ::testing::ValuesIn(KILLED_ROWS),
                         [](const ::testing::TestParamInfo<killed_row>& info) { return info.param.name; });

// The filing run reports status 3 only once the state's rename is on disk:
// killed right after its last rename (the state's), it has made fewer
// fsync calls than the whole run makes.  (What a crash would lose is not
// seen by a test; the order of the calls is.)
TEST_F(RainbowKilledRun, TheFilingRunSyncsTheStateDirectoryAfterTheStatesRename) {
    take_row("rainbowimport_filing", "killed_filing");
    if (HasFatalFailure()) return;
    row->run.setup(k);
    if (HasFatalFailure()) return;
    progcases::copy_watched(k.w.dir, k.w.dir / "pristine");
    const outcome whole = run(row->run.args);
    ASSERT_EQ(whole.r.status, 3) << whole.r.err;
    const std::string renames = "rename,renameat,renameat2";
    ASSERT_GT(calls_of(whole, renames), 0u);
    progcases::copy_watched(k.w.dir / "pristine", k.w.dir);
    const outcome killed = run(row->run.args, renames, calls_of(whole, renames), "after");
    EXPECT_EQ(killed.r.signal, SIGKILL) << killed.r.err;
    EXPECT_LT(calls_of(killed, "fsync"), calls_of(whole, "fsync")) << "no fsync after the state's rename";
}

}  // namespace
