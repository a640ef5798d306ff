// Setup files on another host through the remote-open program, with the
// stand-in tests/support/rdxrfopen in its place.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/signals.h"
#include "base/status_codes.h"
#include "setup/color_setup.h"
#include "setup/setup_files.h"
#include "setup/setup_remote.h"
#include "setup/setup_schema.h"
#include "setup_test_tools.h"

using namespace setup_test;

namespace {

// NIMB_BIN is set to this directory, so the library runs the rdxrfopen program kept with the
// tests.
const std::string STAND_IN_DIRECTORY = std::string(NIMB_SOURCE_DIR) + "/tests/support/";
// This is the path form the library passes on and reports. ${NIMB_CONFIG} stays unexpanded here
// and is resolved by the program on the other side.
constexpr const char* COLOR_PATH = "${NIMB_CONFIG}setup_color.conf";

// Every report made, as its code without the slot and its one text.
struct report {
    status_code code;
    std::string text;
};
std::vector<report> g_reports;

// This is installed as the message callback. When the low 16 bits of count_word give at least one
// argument and the first argument is text, that text is kept. Otherwise the text attached to the
// code is kept. The code is stored without its slot, through status_base.
int32_t record_report(status_code code, int32_t count_word, const status_arg args[4]) {
    std::string text;
    if ((count_word & 0xFFFF) >= 1 && args[0].kind == status_arg::text) {
        text = args[0].str;
    } else {
        text = attached_text(code);
    }
    g_reports.push_back({status_base(code), text});
    return 1;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads /proc/self/fd. The iterator's own descriptor is counted on every call, so two counts taken
// the same way can be compared directly.
int open_descriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// True when the process has no child at all, finished or not.
bool no_children_left() {
    siginfo_t info{};
    // WNOHANG keeps waitid from blocking, and WNOWAIT leaves any finished child unreaped. The call
    // fails with ECHILD only when the process has no child at all, running or finished.
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

sigset_t current_mask() {
    sigset_t mask;
    // A null new set makes sigprocmask report the current mask without changing it.
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    return mask;
}

// SetUp points NIMB_BIN at the rdxrfopen program, tells it through RDXRFOPEN_RECORD where to log
// each call, and clears RDXRFOPEN_FAIL so the program succeeds unless a test sets an exit status.
// Reports go to g_reports until TearDown removes the callback.
struct remote_fixture : ::testing::Test {
    std::string base;    // with a trailing "/"
    std::string config;  // NIMB_CONFIG, with a trailing "/"
    std::string record;  // the stand-in's record of its calls
    void SetUp() override {
        char pattern[] = "/tmp/setup_remote_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = std::string(pattern) + "/";
        config = base + "config/";
        record = base + "record";
        ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
        setenv("NIMB_CONFIG", config.c_str(), 1);
        setenv("NIMB_BIN", STAND_IN_DIRECTORY.c_str(), 1);
        setenv("RDXRFOPEN_RECORD", record.c_str(), 1);
        unsetenv("RDXRFOPEN_FAIL");
        g_reports.clear();
        set_message_callback(record_report);
    }
    void TearDown() override {
        set_message_callback(nullptr);
        std::filesystem::remove_all(base);
    }
    // The argument vectors the stand-in recorded, one per call.
    std::vector<std::vector<std::string>> calls() const {
        // The record holds a line with the argument count, followed by one line per argument. A
        // record that does not exist gives an empty result.
        std::vector<std::vector<std::string>> result;
        std::ifstream in(record);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> arguments(std::stoul(line));
            for (std::string& argument : arguments) std::getline(in, argument);
            result.push_back(arguments);
        }
        return result;
    }
    // If the record file does not exist, the program never logged a call.
    bool started() const { return std::filesystem::exists(record); }
    static color_setup defaults() {
        color_setup s;
        std::memset(&s, 0, sizeof s);
        setup_process(COLOR_SETUP_NAME, &s, LIM_DEFAULT, nullptr);
        return s;
    }
    static color_setup changed() {
        color_setup s = defaults();
        std::strcpy(s.dtype[3].scales[0].sname, "dBZ");  // a named scale is written
        s.dtype[3].scales[0].inum_levels = 12;
        // The quotes in the set name must survive the trip through the program and back.
        std::strcpy(s.colormap.set[2].sname, "rain \"heavy\"");
        return s;
    }
};

TEST_F(remote_fixture, WrittenAndReadBackThroughTheProgram) {
    // The round trip must run with the handlers from init_signals in place. Each remote_fclose
    // must still reap its own child, which no_children_left checks at the end.
    init_signals(record_report, "test_setup_remote");
    const color_setup s = changed();
    ASSERT_EQ(write_color_setup("localhost", &s), STATUS_OK);
    color_setup back = defaults();
    ASSERT_EQ(read_color_setup("localhost", &back), STATUS_OK);
    EXPECT_EQ(std::memcmp(&s, &back, sizeof s), 0);

    // The remote file holds what a local write holds.
    color_setup copy = s;
    // The remote file holds the same text that a local write produces.
    ASSERT_EQ(lim_writeFile(nullptr, "local.conf", COLOR_SETUP_NAME, &copy, setup_process), STATUS_OK);
    EXPECT_EQ(file_text(config + COLOR_SETUP_FILE), file_text(config + "local.conf"));

    // Each argument whole and unexpanded: nothing on this side interpreted it.
    const std::vector<std::vector<std::string>> expected{{"localhost", COLOR_PATH, "w"},
                                                          {"localhost", COLOR_PATH, "r"}};
    EXPECT_EQ(calls(), expected);
    EXPECT_TRUE(g_reports.empty());
    EXPECT_TRUE(no_children_left());
}

TEST_F(remote_fixture, FileNameWithASubpath) {
    ASSERT_EQ(mkdir((config + "sub").c_str(), 0700), 0);
    color_setup s = changed();
    // A file name with one subdirectory inside the config directory is accepted, and it is passed
    // on as ${NIMB_CONFIG}sub/setup_color.conf.
    ASSERT_EQ(lim_writeFile("localhost", "sub/setup_color.conf", COLOR_SETUP_NAME, &s, setup_process), STATUS_OK);
    color_setup back = defaults();
    ASSERT_EQ(lim_readFile("localhost", "sub/setup_color.conf", COLOR_SETUP_NAME, &back, setup_process), STATUS_OK);
    EXPECT_EQ(std::memcmp(&s, &back, sizeof s), 0);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[0], (std::vector<std::string>{"localhost", "${NIMB_CONFIG}sub/setup_color.conf", "w"}));
    EXPECT_TRUE(std::filesystem::exists(config + "sub/setup_color.conf"));
}

TEST_F(remote_fixture, MissingRemoteFileFailsWithTheDefaults) {
    color_setup s = changed();
    // No file exists on the remote side. The read fails with the unexpanded path attached, but s
    // still goes from changed() back to the defaults, after exactly one call.
    const status_code st = read_color_setup("localhost", &s);
    EXPECT_EQ(status_base(st), ST_GENERAL_FAILURE);
    EXPECT_EQ(attached_text(st), COLOR_PATH);
    const color_setup d = defaults();
    EXPECT_EQ(std::memcmp(&s, &d, sizeof s), 0);
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(remote_fixture, ProgramThatCannotRunIsAFailure) {
    // Both directions fail without starting anything, and no child is left behind.
    setenv("NIMB_BIN", base.c_str(), 1);  // no rdxrfopen there
    color_setup s = changed();
    status_code st = write_color_setup("localhost", &s);
    EXPECT_EQ(status_base(st), ST_GENERAL_FAILURE);
    st = read_color_setup("localhost", &s);
    EXPECT_EQ(status_base(st), ST_GENERAL_FAILURE);
    EXPECT_EQ(attached_text(st), COLOR_PATH);
    EXPECT_TRUE(no_children_left());
}

TEST_F(remote_fixture, FailedWriteIsReportedAndDoesNotEndTheCaller) {
    init_signals(record_report, "test_setup_remote");
    const sigset_t before = current_mask();
    // With RDXRFOPEN_FAIL set to 3, the program exits with status 3. The write fails with the path
    // attached and no file is created.
    setenv("RDXRFOPEN_FAIL", "3", 1);
    const color_setup s = changed();
    const status_code st = write_color_setup("localhost", &s);
    EXPECT_NE(st, STATUS_OK);
    EXPECT_EQ(status_base(st), ST_GENERAL_FAILURE);
    EXPECT_EQ(attached_text(st), COLOR_PATH);
    EXPECT_FALSE(std::filesystem::exists(config + COLOR_SETUP_FILE));

    // A write into a program that has surely ended: EPIPE, not SIGPIPE.
    FILE* stream = remote_fopen("localhost", COLOR_PATH, "w");
    ASSERT_NE(stream, nullptr);
    siginfo_t info{};
    // Without WNOHANG this call blocks until the child has exited. WNOWAIT leaves the child for
    // remote_fclose to reap, so the flush below is certain to write into a pipe with no reader.
    ASSERT_EQ(waitid(P_ALL, 0, &info, WEXITED | WNOWAIT), 0);
    std::fputs("color_setup.dtype[0].scales[0].inum_levels = 4\n", stream);
    // The flush fails with EPIPE while the test process keeps running, and the close reports the
    // child's exit status as text.
    EXPECT_NE(std::fflush(stream), 0);
    EXPECT_EQ(errno, EPIPE);
    const status_code closed = remote_fclose(stream);
    EXPECT_EQ(status_base(closed), ST_GENERAL_FAILURE);
    EXPECT_EQ(attached_text(closed), "rdxrfopen exit status 3");

    // The caller's mask is back and no SIGPIPE waits for it.
    const sigset_t after = current_mask();
    // After the close, these signals must be blocked or unblocked exactly as before the open, and
    // no SIGPIPE may be left pending.
    for (int signal_number : {SIGCHLD, SIGPIPE, SIGTERM}) {
        EXPECT_EQ(sigismember(&after, signal_number), sigismember(&before, signal_number)) << signal_number;
    }
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    EXPECT_EQ(fatal_signal_seen(), 0);
    EXPECT_TRUE(no_children_left());
}

// Each of the 50 runs opens, reads to the end and closes a stream, with the handlers from
// init_signals active. The descriptor count checks that every pipe is released, and the final
// count of calls checks that each open started one program.
TEST_F(remote_fixture, FiftyReadsKeepTheirExitStatusUnderTheReaper) {
    init_signals(record_report, "test_setup_remote");
    color_setup s = changed();
    ASSERT_EQ(lim_writeFile(nullptr, COLOR_SETUP_FILE, COLOR_SETUP_NAME, &s, setup_process), STATUS_OK);
    const std::string text = file_text(config + COLOR_SETUP_FILE);
    const int descriptors = open_descriptors();
    for (int i = 0; i < 50; ++i) {
        // The exit status cycles through 0, 1, 2 and 3. For example, i = 5 gives status 1 and the
        // expected text "rdxrfopen exit status 1". That makes 13 clean runs and 37 failing runs.
        const int exit_status = i % 4;
        if (exit_status == 0) {
            unsetenv("RDXRFOPEN_FAIL");
        } else {
            setenv("RDXRFOPEN_FAIL", std::to_string(exit_status).c_str(), 1);
        }
        FILE* stream = remote_fopen("localhost", COLOR_PATH, "r");
        ASSERT_NE(stream, nullptr) << i;
        std::string read;
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) read.append(buffer, n);
        const status_code st = remote_fclose(stream);
        if (exit_status == 0) {
            EXPECT_EQ(st, STATUS_OK) << i;
            EXPECT_EQ(read, text) << i;
        } else {
            EXPECT_EQ(status_base(st), ST_GENERAL_FAILURE) << i;
            EXPECT_EQ(attached_text(st), "rdxrfopen exit status " + std::to_string(exit_status)) << i;
            // A run that exits with a failing status delivers no text.
            EXPECT_EQ(read, "") << i;
        }
    }
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_TRUE(no_children_left());
    EXPECT_EQ(calls().size(), 50u);
}

TEST_F(remote_fixture, NimbBinUnsetIsReportedOnce) {
    // With NIMB_BIN unset, the read returns a general failure with the path attached. It makes
    // exactly one report, ST_ENV_NOT_SET naming NIMB_BIN, and starts nothing.
    unsetenv("NIMB_BIN");
    color_setup s = changed();
    const status_code st = read_color_setup("localhost", &s);
    EXPECT_EQ(status_base(st), ST_GENERAL_FAILURE);
    EXPECT_EQ(attached_text(st), COLOR_PATH);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].code, ST_ENV_NOT_SET);
    EXPECT_EQ(g_reports[0].text, "NIMB_BIN");
    EXPECT_FALSE(started());
}

TEST_F(remote_fixture, RefusedNamesStartNothing) {
    struct refused_case {
        const char* host;
        const char* variable;
        const char* file_name;
        const char* offending;  // the reported text
    };
    // The hosts begin with '-', contain ';' or contain a space. The file names contain a space,
    // '..' leading out of the directory, or "$(", or are absolute, begin with '-' or '.', or are
    // empty. The variable names are lower case or contain "}${".
    const refused_case table[] = {
        {"-c", "NIMB_CONFIG", COLOR_SETUP_FILE, "-c"},
        {"a;b", "NIMB_CONFIG", COLOR_SETUP_FILE, "a;b"},
        {"radar 2", "NIMB_CONFIG", COLOR_SETUP_FILE, "radar 2"},
        {"localhost", "NIMB_CONFIG", "setup color.conf", "${NIMB_CONFIG}setup color.conf"},
        {"localhost", "NIMB_CONFIG", "../setup_color.conf", "${NIMB_CONFIG}../setup_color.conf"},
        {"localhost", "NIMB_CONFIG", "sub/../../x.conf", "${NIMB_CONFIG}sub/../../x.conf"},
        {"localhost", "NIMB_CONFIG", "/etc/x.conf", "${NIMB_CONFIG}/etc/x.conf"},
        {"localhost", "NIMB_CONFIG", "-x.conf", "${NIMB_CONFIG}-x.conf"},
        {"localhost", "NIMB_CONFIG", ".x.conf", "${NIMB_CONFIG}.x.conf"},
        {"localhost", "NIMB_CONFIG", "x$(id).conf", "${NIMB_CONFIG}x$(id).conf"},
        {"localhost", "NIMB_CONFIG", "", "${NIMB_CONFIG}"},
        {"localhost", "nimb_config", COLOR_SETUP_FILE, "${nimb_config}setup_color.conf"},
        {"localhost", "A}${B", COLOR_SETUP_FILE, "${A}${B}setup_color.conf"},
    };
    for (const refused_case& c : table) {
        // This is the path as the library reports it, for example
        // "${NIMB_CONFIG}../setup_color.conf".
        const std::string path = std::string("${") + c.variable + "}" + c.file_name;
        for (const bool writing : {false, true}) {
            g_reports.clear();
            color_setup s = changed();
            const status_code st =
                writing ? lim_writeFileVar(c.host, c.variable, c.file_name, COLOR_SETUP_NAME, &s, setup_process)
                        : lim_readFileVar(c.host, c.variable, c.file_name, COLOR_SETUP_NAME, &s, setup_process);
            EXPECT_EQ(status_base(st), ST_GENERAL_FAILURE) << c.host << " " << path << " " << writing;
            EXPECT_EQ(attached_text(st), path) << c.host << " " << path;
            ASSERT_EQ(g_reports.size(), 1u) << c.host << " " << path;
            EXPECT_EQ(g_reports[0].code, ST_GENERAL_FAILURE);
            // Each refusal makes exactly one report. Its text is the host when the host is refused
            // and the whole path otherwise.
            EXPECT_EQ(g_reports[0].text, c.offending);
        }
    }
    EXPECT_FALSE(started());
}

TEST_F(remote_fixture, RefusedOpensStartNothing) {
    struct open_case {
        const char* host;
        const char* path;
        const char* mode;  // null: the command form
    };
    // Only "r" and "w" are accepted as modes. The host may not be empty, and the path must start
    // with a non-empty ${...} prefix. A command may not be empty or begin with '-', and its host
    // may not begin with '-'.
    const open_case table[] = {
        {"localhost", COLOR_PATH, "a"},     {"localhost", COLOR_PATH, "rw"},  {"localhost", COLOR_PATH, ""},
        {"", COLOR_PATH, "r"},              {"localhost", "setup_color.conf", "r"},
        {"localhost", "${}x.conf", "r"},    {"-c", "ls", nullptr},            {"localhost", "-rf", nullptr},
        {"localhost", "", nullptr},
    };
    for (const open_case& c : table) {
        // errno is preset to something non-zero so the check below shows that a refusal sets it to
        // 0. Each refusal also makes one report, unlike the ENAMETOOLONG cases in
        // NothingIsCutToFit, which make none.
        errno = EINTR;
        FILE* stream = c.mode != nullptr ? remote_fopen(c.host, c.path, c.mode) : remote_fopen_cmd(c.host, c.path);
        EXPECT_EQ(stream, nullptr) << c.host << " " << c.path;
        EXPECT_EQ(errno, 0) << c.host << " " << c.path;
    }
    EXPECT_EQ(g_reports.size(), std::size(table));
    EXPECT_FALSE(started());
}

TEST_F(remote_fixture, NothingIsCutToFit) {
    // A NIMB_BIN of 300 characters makes both the read and the write fail with ST_ENAMETOOLONG,
    // without shortening the directory.
    const std::string long_directory = "/" + std::string(298, 'd') + "/";
    ASSERT_EQ(long_directory.size(), 300u);
    setenv("NIMB_BIN", long_directory.c_str(), 1);
    color_setup s = changed();
    EXPECT_EQ(status_base(read_color_setup("localhost", &s)), ST_ENAMETOOLONG);
    EXPECT_EQ(status_base(write_color_setup("localhost", &s)), ST_ENAMETOOLONG);
    setenv("NIMB_BIN", STAND_IN_DIRECTORY.c_str(), 1);

    const std::string long_host(REMOTE_HOST_MAX + 1, 'h');
    // The prefix alone adds 14 characters, so this path exceeds REMOTE_PATH_MAX by that much. The
    // host is one character over its limit. In each case the call returns null with errno set to
    // ENAMETOOLONG, makes no report and starts nothing.
    const std::string long_path = "${NIMB_CONFIG}" + std::string(REMOTE_PATH_MAX, 'f');
    errno = 0;
    EXPECT_EQ(remote_fopen(long_host.c_str(), COLOR_PATH, "r"), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
    errno = 0;
    EXPECT_EQ(remote_fopen("localhost", long_path.c_str(), "r"), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
    errno = 0;
    EXPECT_EQ(remote_fopen_cmd("localhost", long_path.c_str()), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_TRUE(g_reports.empty());
    EXPECT_FALSE(started());
}

TEST_F(remote_fixture, CommandFormReadsTheProgramsOutput) {
    // In the command form the program receives the host, "-c" and the command, and the first line
    // read back is the command text itself.
    FILE* stream = remote_fopen_cmd("localhost", "list setups");
    ASSERT_NE(stream, nullptr);
    char line[64] = "";
    ASSERT_NE(std::fgets(line, sizeof line, stream), nullptr);
    EXPECT_STREQ(line, "list setups\n");
    EXPECT_EQ(remote_fclose(stream), STATUS_OK);
    EXPECT_EQ(calls(), (std::vector<std::vector<std::string>>{{"localhost", "-c", "list setups"}}));
}

TEST_F(remote_fixture, TwoStreamsOpenAtOnce) {
    color_setup s = changed();
    ASSERT_EQ(lim_writeFile(nullptr, COLOR_SETUP_FILE, COLOR_SETUP_NAME, &s, setup_process), STATUS_OK);
    // Copies one remote stream into another while both are open.
    const sigset_t before = current_mask();
    FILE* first = remote_fopen("localhost", COLOR_PATH, "r");
    FILE* second = remote_fopen("localhost", "${NIMB_CONFIG}copy.conf", "w");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, first)) > 0) std::fwrite(buffer, 1, n, second);
    EXPECT_EQ(remote_fclose(first), STATUS_OK);
    const sigset_t between = current_mask();
    // SIGCHLD stays blocked while the second stream is open, and the mask returns to its earlier
    // state only after the last close.
    EXPECT_EQ(sigismember(&between, SIGCHLD), 1);  // still held for the second
    EXPECT_EQ(remote_fclose(second), STATUS_OK);
    EXPECT_EQ(file_text(config + "copy.conf"), file_text(config + COLOR_SETUP_FILE));
    const sigset_t after = current_mask();
    EXPECT_EQ(sigismember(&after, SIGCHLD), sigismember(&before, SIGCHLD));

    // A stream of another kind is left alone.
    FILE* other = std::tmpfile();
    // A stream that remote_fopen did not open gets a failure and is left open, so std::fclose
    // still closes it successfully.
    EXPECT_EQ(status_base(remote_fclose(other)), ST_GENERAL_FAILURE);
    EXPECT_EQ(std::fclose(other), 0);
}

}  // namespace
