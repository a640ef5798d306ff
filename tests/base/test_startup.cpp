// Runs startup_prog, a program that starts the way every converter starts,
// in a child process with a temporary NIMB_CONFIG and NIMB_LOG, and checks
// its output, its log file and its exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Holds the standard output and standard error of one run, read from files after the child has
// been waited for.
struct run_result {
    int status = -1;  // exit status, or -1 when the program did not exit
    std::string out;
    std::string err;
};

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates or truncates the file and writes text as it is.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Resumes the search one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
int count_of(const std::string& text, const std::string& piece) {
    int n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The exact standard error text every help request must produce.
const std::string USAGE = "Options: -help\n         (all other arguments ignored)\n";

// Each test gets a fresh temporary directory with conf and log subdirectories. It runs
// startup_prog as a separate process through run, so no test's configuration, log or signals reach
// another.
class Startup : public ::testing::Test {
protected:
    fs::path dir;
    fs::path conf_dir;  // NIMB_CONFIG is this directory with a trailing slash
    fs::path log_dir;   // NIMB_LOG likewise
    // A name mapped to nullopt is left out of the child's environment altogether, not set to an
    // empty value.
    std::map<std::string, std::optional<std::string>> env;

    void SetUp() override {
        char pattern[] = "/tmp/startup_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        conf_dir = dir / "conf";
        log_dir = dir / "log";
        fs::create_directory(conf_dir);
        fs::create_directory(log_dir);
        // The program places its file name straight after this value, which is why the slash is
        // kept; ConfigNameIsGluedToTheVariable shows the result without it.
        env["NIMB_CONFIG"] = conf_dir.string() + "/";
        env["NIMB_LOG"] = log_dir.string() + "/";
    }
    void TearDown() override { fs::remove_all(dir); }

    // The log is named after the program: startup_prog.log inside NIMB_LOG.
    fs::path log_path() const { return log_dir / "startup_prog.log"; }
    void config(const std::string& text) { write_file(conf_dir / "startup_prog.conf", text); }

    // Builds argv and the environment before forking, sends standard output and error to files in
    // dir, execs STARTUP_PROG and waits for it.
    run_result run(const std::vector<std::string>& args) {
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            // Every inherited NIMB_ variable is dropped, so the surrounding shell cannot change a
            // result. So is every name in env, so no variable appears twice. An entry without '='
            // is compared as a whole name.
            if (entry.compare(0, 5, "NIMB_") == 0 || env.count(entry.substr(0, entry.find('='))) != 0) continue;
            environment.push_back(entry);
        }
        for (const auto& [name, value] : env) {
            if (value) environment.push_back(name + "=" + *value);
        }
        std::vector<char*> envp;
        // The pointers refer to the strings in environment, which outlive the fork and exec.
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);

        std::vector<std::string> argument_texts{STARTUP_PROG};
        argument_texts.insert(argument_texts.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argument_texts) argv.push_back(a.data());
        argv.push_back(nullptr);

        // Files rather than pipes mean the parent never has to drain output while it waits.
        // O_TRUNC clears the previous run's capture.
        const fs::path out = dir / "stdout", err = dir / "stderr";
        pid_t pid = fork();
        if (pid == 0) {
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // 127 marks a failed redirection or a failed execve, as opposed to the program's own
            // exit status.
            if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        run_result r;
        int status = 0;
        // If fork or waitpid fails, the result keeps status -1 and empty output.
        if (pid < 0 || waitpid(pid, &status, 0) != pid) return r;
        // A run ended by a signal is reported as -1, not as a status.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = read_file(out);
        r.err = read_file(err);
        return r;
    }
};

// ---- command line ----

TEST_F(Startup, HelpAnywhereShowsUsageAndExitsOne) {
    // Every case holds a help request somewhere. "-hx" shows that letters after "-h" still count.
    // In the last case the -ip: value of 200 characters is over its 159 limit, yet the usage is
    // shown instead of a refusal.
    const std::vector<std::vector<std::string>> cases = {
        {"-h"},
        {"-help"},
        {"-hx"},
        {"-ip:/data/in", "-op:/data/out", "-help"},
        {"-ip:" + std::string(200, 'p'), "-h"},  // over-long before "-h": the usage still wins
    };
    for (const auto& args : cases) {
        run_result r = run(args);
        EXPECT_EQ(r.status, 1) << args.back();
        EXPECT_EQ(r.err, USAGE) << args.back();
        EXPECT_EQ(r.out, "") << args.back();
    }
}

TEST_F(Startup, OptionsParsedInOrderOthersIgnored) {
    // "-H" is not help. "-if:" with nothing after it gives an empty value. The later "-ip:/in"
    // replaces the earlier path. "x" is ignored.
    run_result r = run({"-H", "-if:", "-ip:/first/longer/path", "-op:/out", "x", "-ip:/in"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("if=\nip=/in\nop=/out\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("program=startup_prog\n"), std::string::npos);
}

TEST_F(Startup, OverLongOptionsAndVariablesRefused) {
    struct limit_case {
        std::string option;
        std::size_t longest;
    };
    // longest is the most characters accepted after each prefix. One more must end the run with
    // status 1, name the option on standard error and print nothing on standard output.
    for (const limit_case& c : {limit_case{"-if:", 79}, limit_case{"-ip:", 159}, limit_case{"-op:", 159}}) {
        run_result fits = run({c.option + std::string(c.longest, 'a')});
        EXPECT_EQ(fits.status, 0) << c.option << fits.err;
        run_result refused = run({c.option + std::string(c.longest + 1, 'a')});
        EXPECT_EQ(refused.status, 1) << c.option;
        EXPECT_NE(refused.err.find(c.option), std::string::npos) << refused.err;
        EXPECT_EQ(refused.out, "");
    }

    // NIMB_CONFIG and NIMB_LOG: at most 140 characters.
    const std::string padded_dir = dir.string() + "/" + std::string(140 - dir.string().size() - 2, 'd') + "/";
    ASSERT_EQ(padded_dir.size(), 140u);
    fs::create_directory(padded_dir);
    env["NIMB_CONFIG"] = padded_dir;
    EXPECT_EQ(run({}).status, 0);
    // The extra slash makes 141 characters, one over the limit, so the refusal must name the
    // variable.
    env["NIMB_CONFIG"] = padded_dir + "/";
    run_result config_refused = run({});
    EXPECT_EQ(config_refused.status, 1);
    EXPECT_NE(config_refused.err.find("NIMB_CONFIG"), std::string::npos);

    // The configuration inside the padded directory turns on the log file, checking that a
    // NIMB_LOG of exactly 140 characters still gets a log.
    write_file(padded_dir + "startup_prog.conf", "LOG FILE\n");
    env["NIMB_CONFIG"] = padded_dir;
    env["NIMB_LOG"] = padded_dir;
    EXPECT_EQ(run({}).status, 0);
    EXPECT_TRUE(fs::exists(padded_dir + "startup_prog.log"));
    env["NIMB_LOG"] = padded_dir + "/";
    run_result log_refused = run({});
    EXPECT_EQ(log_refused.status, 1);
    EXPECT_NE(log_refused.err.find("NIMB_LOG"), std::string::npos);
}

// ---- configuration file ----

TEST_F(Startup, MissingConfigVariableEndsTheProgram) {
    // reset makes the entry nullopt, so the child has no NIMB_CONFIG at all.
    env["NIMB_CONFIG"].reset();
    run_result r = run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Message #35, Facility #107, NIMB_CONFIG.\n");
    EXPECT_EQ(r.out, "");
}

// A missing configuration file is not an error. With the default routing, "started" reaches the
// terminal and no log file is made.
TEST_F(Startup, MissingConfigFileKeepsDefaults) {
    run_result r = run({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "started\n");  // default LOG TERM
    EXPECT_FALSE(fs::exists(log_path()));
}

TEST_F(Startup, ConfigNameIsGluedToTheVariable) {
    // Without a trailing slash the file name is glued to the last directory name.
    env["NIMB_CONFIG"] = conf_dir.string();
    // ".../conf" followed by "startup_prog.conf" makes ".../confstartup_prog.conf" in the parent
    // directory.
    write_file(dir / "confstartup_prog.conf", "NAME glued\n");
    run_result r = run({});
    EXPECT_NE(r.out.find("name=glued\n"), std::string::npos) << r.out;
}

TEST_F(Startup, ConfigLinesCommentsAndBadLinesByNumber) {
    const std::string long_line = "NAME " + std::string(75, 'n') + "tail-of-long-line\n";  // 80 + 18 characters
    config("# comment line\n"                     // 1
           "#LOG NONE\n"                          // 2  comment glued to a keyword
           "   TITLE \"two words\"  \n"           // 3  blank-led keyword, quoted token
           "\n"                                   // 4
           "BOGUS value\n"                        // 5  unknown keyword
           "NAME\n"                               // 6  keyword without its value
           "LOG BOTH\n"                           // 7
           + long_line +                          // 8, and its tail read as line 9
           "LOG SOMETIMES\n"                      // 10 bad LOG value changes nothing
           "LOG #x\n");                           // 11 "#" after the keyword is ordinary
    run_result r = run({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "Syntax error on config file line 5\n"
              "Syntax error on config file line 6\n"
              "Syntax error on config file line 9\n"
              "Syntax error on config file line 10\n"
              "Syntax error on config file line 11\n"
              "started\n");
    EXPECT_NE(r.out.find("title=two words\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("name=" + std::string(75, 'n') + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(log_path()), "started\n");  // LOG BOTH stayed
}

// ---- log file ----

TEST_F(Startup, LogKeywordRoutesLines) {
    struct route_case {
        const char* log;
        bool terminal;
        bool file;
    };
    // do:report adds one message after "started". Each routing must send both lines to the
    // terminal, the file, both or neither.
    const std::string lines = "started\nMessage #101, Facility #107.\n";
    for (const route_case& c : {route_case{"BOTH", true, true}, route_case{"FILE", false, true},
                                route_case{"TERM", true, false}, route_case{"NONE", false, false}}) {
        // Removing the log between cases makes the exists check reflect only the current routing.
        fs::remove(log_path());
        config(std::string("LOG ") + c.log + "\n");
        run_result r = run({"do:report"});
        EXPECT_EQ(r.status, 0) << c.log;
        EXPECT_EQ(r.err, c.terminal ? lines : "") << c.log;
        EXPECT_EQ(fs::exists(log_path()), c.file) << c.log;
        if (c.file) {
            EXPECT_EQ(read_file(log_path()), lines) << c.log;
        }
    }
}

TEST_F(Startup, AppendOrTruncateTheLog) {
    // A log with earlier content: APPEND_TO_LOG keeps it and adds after it; without the keyword
    // the next run truncates it.
    write_file(log_path(), "old line\n");
    config("LOG FILE\nAPPEND_TO_LOG\n");
    EXPECT_EQ(run({}).status, 0);
    EXPECT_EQ(read_file(log_path()), "old line\nstarted\n");

    config("LOG FILE\n");
    EXPECT_EQ(run({}).status, 0);
    EXPECT_EQ(read_file(log_path()), "started\n");
}

// A symbolic link, and then a hard link, planted at the log path must both be refused with status
// 1, and the linked-to file must keep its content.
TEST_F(Startup, PlantedLinksAtTheLogPathAreRefused) {
    const fs::path victim = dir / "victim";
    write_file(victim, "precious\n");
    config("LOG FILE\n");
    const std::string refusal = "Can not open log file: '" + log_path().string() + "'\n";

    fs::create_symlink(victim, log_path());
    run_result r = run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refusal);
    EXPECT_EQ(read_file(victim), "precious\n");

    // A hard link in a sticky world-writable directory such as /tmp.
    fs::remove(log_path());
    // 01777 makes the log directory world-writable with the sticky bit, the setting under which
    // the hard link must be refused.
    ASSERT_EQ(chmod(log_dir.c_str(), 01777), 0);
    fs::create_hard_link(victim, log_path());
    r = run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refusal);
    EXPECT_EQ(read_file(victim), "precious\n");
}

// ---- signals ----

TEST_F(Startup, TerminatingAndFatalSignals) {
    struct signal_case {
        const char* scenario;
        const char* name;
        int fatal;
    };
    // SIGTERM reports fatal=0, while SIGSEGV and SIGPIPE report fatal=1. Each reaches both
    // destinations as message #50 with the signal's name, ends with status 1 and never prints
    // "finished".
    for (const signal_case& c : {signal_case{"sigterm", "Software Termination", 0},
                                 signal_case{"sigsegv", "Segmentation Violation", 1},
                                 signal_case{"sigpipe", "Write on Pipe with no reader", 1}}) {
        config("LOG BOTH\n");
        run_result r = run({std::string("do:") + c.scenario});
        const std::string report = std::string("Message #50, Facility #107, ") + c.name + ".\n";
        EXPECT_EQ(r.status, 1) << c.scenario;
        EXPECT_EQ(r.err, "started\n" + report) << c.scenario;
        EXPECT_EQ(read_file(log_path()), "started\n" + report) << c.scenario;
        EXPECT_NE(r.out.find("fatal=" + std::to_string(c.fatal) + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("finished"), std::string::npos) << c.scenario;
    }
}

// The first SIGINT is swallowed and the program carries on. A later one ends it, so exactly one
// interrupt report appears.
TEST_F(Startup, IgnoreOnceSwallowsOnlyTheFirstArrival) {
    run_result r = run({"do:ignore-once"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("after first SIGINT\n"), std::string::npos);
    EXPECT_EQ(count_of(r.err, "Interrupt from TTY"), 1) << r.err;
    EXPECT_EQ(r.out.find("finished"), std::string::npos);
}

TEST_F(Startup, OverriddenResponseReportsWithoutExit) {
    // With the SIGPIPE response overridden, the report is still written, but the program
    // continues: its write fails with EPIPE and it finishes with status 0.
    run_result r = run({"do:override"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "started\nMessage #50, Facility #107, Write on Pipe with no reader.\n");
    EXPECT_NE(r.out.find("write failed: EPIPE\nfinished\nfatal=0\n"), std::string::npos) << r.out;
}

TEST_F(Startup, OverrideOfASignalWithoutASlot) {
    // Asking to override a signal that has no slot prints the complaint on standard error, and the
    // run goes on to status 0.
    run_result r = run({"do:invalid"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "started\nInvalid signal 12 passed to OverrideSignalResponse()\n");
}

// The handler calls no callback (it may have interrupted one), so the count
// word with the exit notice reaches none; the report stays as it was.
TEST_F(Startup, ExitNoticeLeavesTheReportAsItWas) {
    run_result r = run({"do:exit-notice"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "started\nMessage #50, Facility #107, Hangup.\n");
}

// The handler's line is the catalogue's text, taken before the signal came.
TEST_F(Startup, SignalLineTakesTheCatalogueText) {
    // Points NIMB_NLS at the built message catalogue, so message #50 is printed as "Signal:
    // Software Termination".
    env["NIMB_NLS"] = NIMB_BINARY_DIR "/nls/";
    config("LOG BOTH\n");
    run_result r = run({"do:sigterm"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "started\nSignal: Software Termination\n");
    EXPECT_EQ(read_file(log_path()), r.err);
}

TEST_F(Startup, WithoutCallbackReportsGoToStandardError) {
    // With LOG NONE even "started" is dropped. Without a callback, the signal report still goes to
    // standard error.
    config("LOG NONE\n");
    run_result r = run({"do:no-callback"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Message #50, Facility #107, Software Termination.\n");
}

// A second signal sent while the handler ends the program (a terminating
// one, or even SIGSEGV by kill) changes nothing: the clean-ups all run; a
// real fault inside the handler's clean-ups ends it at once.  Either way
// one report and status 1.
TEST_F(Startup, SecondSignalDuringTheHandler) {
    // out_tail is how standard output must end. When a real fault hits the clean-ups, output stops
    // right after "program=" because the run ends before fatal= is printed.
    for (const auto& [scenario, out_tail] :
         {std::pair<const char*, const char*>{"nested-hup", "fatal=0\n"},
          std::pair<const char*, const char*>{"nested-segv", "fatal=0\n"},
          std::pair<const char*, const char*>{"nested-segv-fault", "program=startup_prog\n"}}) {
        run_result r = run({std::string("do:") + scenario});
        EXPECT_EQ(r.status, 1) << scenario;
        EXPECT_EQ(r.err, "started\nMessage #50, Facility #107, Software Termination.\n") << scenario;
        EXPECT_EQ(r.out.substr(r.out.size() - std::strlen(out_tail)), out_tail) << scenario << r.out;
    }
}

// Once a program holds the terminating signals (its result is being put in
// place) a signal no longer ends it: the run ends with its own status.
TEST_F(Startup, HeldSignalsLetTheRunEndWithItsOwnStatus) {
    // A SIGTERM arrives while the signals are held, yet the program finishes with status 0 and no
    // report.
    run_result r = run({"do:held"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "started\n");
    EXPECT_NE(r.out.find("held through SIGTERM\nfinished\nfatal=0\n"), std::string::npos) << r.out;
}

// Digits as '9' and capitals as 'A': the shape of a time stamp.
std::string shape_of(const std::string& text) {
    std::string shape = text;
    for (char& c : shape) {
        if (c >= '0' && c <= '9') c = '9';
        if (c >= 'A' && c <= 'Z') c = 'A';
    }
    // A day below 10 is padded with a blank. Its shape, as in " 5" becoming " 9", then starts with
    // '9', so both forms give "99".
    if (shape.size() > 1 && shape[0] == ' ') shape[0] = '9';  // a day below 10
    return shape;
}

// The handler writes its line behind the same time stamp as the program's
// log writer, in the local zone, to both destinations.
TEST_F(Startup, SignalLineCarriesTheWritersTimeStamp) {
    struct writer_case {
        const char* writer;
        const char* shape;
    };
    // EST5 has no daylight time, so the zone writer's stamp must end in " EST:" at any time of
    // year.
    env["TZ"] = "EST5";
    // A millis stamp such as "15 JUL 2024 12:34:56.789:" has the first shape. The zone writer puts
    // the time first and the zone name last.
    for (const writer_case& c : {writer_case{"millis", "99 AAA 9999 99:99:99.999:"},
                                 writer_case{"zone", "99:99:99 99 AAA 9999 AAA:"}}) {
        config(std::string("LOG BOTH\nWRITER ") + c.writer + "\n");
        run_result r = run({"do:sigterm"});
        EXPECT_EQ(r.status, 1) << c.writer;
        EXPECT_EQ(read_file(log_path()), r.err) << c.writer;
        const std::size_t n = std::strlen(c.shape);
        // Start of the handler's line, just past the first newline.
        const std::size_t second_line = r.err.find('\n') + 1;
        ASSERT_GT(r.err.size(), second_line + n) << r.err;
        EXPECT_EQ(shape_of(r.err.substr(0, n)), c.shape) << r.err;
        EXPECT_EQ(r.err.substr(n, second_line - n), "started\n") << r.err;
        if (std::string(c.writer) == "zone") {
            EXPECT_EQ(r.err.substr(second_line + n - 5, 5), " EST:") << r.err;
        }
        EXPECT_EQ(shape_of(r.err.substr(second_line, n)), c.shape) << r.err;
        EXPECT_EQ(r.err.substr(second_line + n), "Message #50, Facility #107, Software Termination.\n") << r.err;
        // Both lines were written within a moment of each other: the
        // handler's stamp is local time as well.
        const auto seconds_of = [&](std::size_t line_start) {
            // Finds the first ':' of the stamp; the hour is the two characters before it. Minutes
            // start 3 further on and seconds 6 further on, in both stamp shapes.
            const std::size_t at = r.err.find(':', line_start) - 2;
            return std::stoi(r.err.substr(at, 2)) * 3600 + std::stoi(r.err.substr(at + 3, 2)) * 60 +
                   std::stoi(r.err.substr(at + 6, 2));
        };
        // The modulus lets a pair of stamps that straddle midnight pass: 23:59:59 and 00:00:01
        // differ by 86398, which becomes 0.
        EXPECT_LE(std::abs(seconds_of(second_line) - seconds_of(0)) % 86398, 2) << r.err;
    }
}

TEST_F(Startup, ChildrenReapedAndErrnoKept) {
    // do:report prints how many children were reaped and whether errno survived the reaping. This
    // run must show 5 and kept.
    run_result r = run({"do:reap"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("reaped=5 errno=kept\n"), std::string::npos) << r.out;
}

}  // namespace
