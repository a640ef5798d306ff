// The front end's routines inside the test process: option fields, the
// configuration reader's limits and hooks, the log callback's cut, and the
// opener of fixed names in shared directories.
#include "base/config_file.h"
#include "base/frontend.h"
#include "base/logfile.h"
#include "base/status.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class TempDir : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        char pattern[] = "/tmp/frontend_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
};

// Returns true when every byte from 'from' up to 'size' is zero. It is used to show that no bytes
// of an earlier, longer value remain in a field.
bool all_zero(const char* field, std::size_t from, std::size_t size) {
    for (std::size_t i = from; i < size; ++i) {
        if (field[i] != '\0') return false;
    }
    return true;
}

TEST(ProgramOptions, FieldsHoldOnlyTheLastOccurrence) {
    const std::string longest_path(159, 'p');
    const std::string op_arg = "-op:" + longest_path;
    // "ignored" is a plain argument, which the parser skips. "-if:" has an empty value, and each
    // path option appears twice with the later one expected to win.
    const char* argv[] = {"prog", "-ip:/a/very/long/first/path", "-if:", "-op:x", "ignored",
                          op_arg.c_str(), "-ip:/b", "-H", nullptr};
    program_options options;
    // Filling with 0x55 makes any byte that the parser leaves unwritten show up in the checks
    // below.
    std::memset(&options, 0x55, sizeof options);
    // argc is 8, which leaves out the closing nullptr.
    parse_program_options(8, argv, &options);

    // An empty value clears the whole input_file field.
    EXPECT_TRUE(all_zero(options.input_file, 0, sizeof options.input_file));
    EXPECT_STREQ(options.input_path, "/b");
    EXPECT_TRUE(all_zero(options.input_path, 2, sizeof options.input_path));  // nothing left of the longer one
    EXPECT_EQ(std::string(options.output_path), longest_path);
    // A value of 159 characters fits with its terminator at index 159, so it is not cut.
    EXPECT_EQ(options.output_path[159], '\0');
}

// This usage prints a line and exits with 1, just as the death test expects.
void own_usage() {
    std::fputs("own usage\n", stderr);
    std::exit(1);
}
// This usage returns; the caller must still end the program.
void returning_usage() { std::fputs("returned\n", stderr); }

TEST(ProgramOptions, DeviceNumberOfTheLastDeviceOption) {
    struct {
        std::vector<const char*> args;
        int result;
        int32_t device;
        const char* complaint;
    } const cases[] = {
        {{"prog", "-ip:x"}, 0, 7, ""},
        {{"prog", "-device:3", "-device:0"}, 0, 0, ""},
        {{"prog", "-device:2147483647"}, 0, 2147483647, ""},
        {{"prog", "-device:x1"}, -1, 7, "Option -device: needs a device number, not 'x1'\n"},
        {{"prog", "-device:"}, -1, 7, "Option -device: needs a device number, not ''\n"},
        {{"prog", "-device:-1"}, -1, 7, "Option -device: needs a device number, not '-1'\n"},
        {{"prog", "-device:2147483648"}, -1, 7, "Option -device: needs a device number, not '2147483648'\n"},
        {{"prog", "-device:1 "}, -1, 7, "Option -device: needs a device number, not '1 '\n"},
    };
    for (const auto& c : cases) {
        // The device starts at 7 in every case. Refused values must leave it at 7, and a command
        // without -device leaves it at 7 with result 0.
        int32_t device = 7;
        testing::internal::CaptureStderr();
        // Only a whole decimal number from 0 to 2147483647 is accepted. A sign, an empty value, a
        // trailing space or an overflow gives -1 and a complaint on stderr. With two -device
        // options the last one wins.
        EXPECT_EQ(parse_device_option(static_cast<int>(c.args.size()), c.args.data(), &device), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.complaint);
        EXPECT_EQ(device, c.device);
    }
}

TEST(ProgramOptions, HelpCallsTheProgramsUsage) {
    const char* argv[] = {"prog", "-ip:/in", "-help", nullptr};
    // EXPECT_EXIT runs the block in a child process. That child must exit with 1, and its stderr
    // must match the whole usage line.
    EXPECT_EXIT(
        {
            program_options options;
            parse_program_options(3, argv, &options, own_usage);
        },
        ::testing::ExitedWithCode(1), "^own usage\n$");
    // A usage routine that returns still ends the program with status 1.
    EXPECT_EXIT(check_help_option(3, argv, returning_usage), ::testing::ExitedWithCode(1), "^returned\n$");
}

// ---- configuration reader ----

struct seen_lines {
    // Holds the tokens of each line passed to the callback, in order.
    std::vector<std::vector<std::string>> lines;
    // Holds the line numbers that the bad-line hook reports.
    std::vector<int> bad;
};

// Returning false for a line whose first token is BAD makes the reader treat that line as bad and
// report its number.
bool record_line(int count, char* tokens[], void* context) {
    auto* seen = static_cast<seen_lines*>(context);
    seen->lines.emplace_back(tokens, tokens + count);
    return std::strcmp(tokens[0], "BAD") != 0;
}

void record_bad(int line_number, void* context) { static_cast<seen_lines*>(context)->bad.push_back(line_number); }

using ConfigReader = TempDir;

TEST_F(ConfigReader, LineLimitTokenLimitAndBadLineHook) {
    // The reader is pointed at the temporary directory through NIMB_CONFIG, given here with a
    // trailing slash.
    setenv("NIMB_CONFIG", (dir.string() + "/").c_str(), 1);
    // "K " plus 157 'v's makes 159 characters, exactly the line limit in the format below.
    const std::string line_159 = "K " + std::string(157, 'v');
    write_file(dir / "prog.conf", line_159 + "\n" +          // 1: exactly the limit
                                      line_159 + "w\n" +     // 2: one over, "w" is line 3
                                      "A 1 2 3 4 5\n"        // 4: cut to three tokens
                                      "BAD\n");              // 5
    seen_lines seen;
    // The fields given are the file name, 80, a line limit of 159 and a limit of 3 tokens per
    // line.
    config_file_format format{"prog.conf", 80, 159, 3};
    format.bad_line = record_bad;
    ASSERT_TRUE(read_config_file(format, record_line, &seen));

    const std::vector<std::vector<std::string>> expected = {
        {"K", std::string(157, 'v')}, {"K", std::string(157, 'v')}, {"w"}, {"A", "1", "2"}, {"BAD"}};
    EXPECT_EQ(seen.lines, expected);
    EXPECT_EQ(seen.bad, std::vector<int>{5});
}

TEST_F(ConfigReader, OwnWordingAndMissingFile) {
    setenv("NIMB_CONFIG", (dir.string() + "/").c_str(), 1);
    seen_lines seen;
    // The last field is a printf-style wording with %d, used for the bad-line message when no hook
    // is set.
    config_file_format format{"prog.conf", 80, 80, 9, "Syntax error on prog.conf file line %d\n"};
    // A missing file makes the reader return false without calling the callback.
    EXPECT_FALSE(read_config_file(format, record_line, &seen));
    EXPECT_TRUE(seen.lines.empty());

    write_file(dir / "prog.conf", "OK\nBAD line\n");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(read_config_file(format, record_line, &seen));
    // Without a bad_line hook, the reader prints the given wording with the line number of the BAD
    // line to stderr.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Syntax error on prog.conf file line 2\n");
}

// ---- log callback ----

std::vector<std::string> written;
const log_target* written_target = nullptr;

// Records each text and the target it was written for, so the test can check both.
void capture_writer(const log_target* target, const char* text) {
    written.emplace_back(text);
    written_target = target;
}

TEST(ConfigNumbers, ReadAsTheCConversionsDoWhateverTheLocale) {
    // A comma-decimal locale must not change what a configuration line means.
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    struct row { const char* text; bool is_int; long int_value; bool is_real; double real_value; };
    // Integers take only the leading digits: "-3.25" gives -3 and "1e3" gives 1, while reals read
    // "1e3" as 1000. Trailing text such as "12abc" is allowed. Words like inf and nan, a doubled
    // sign, and a comma decimal are all refused.
    const row rows[] = {
        {"42", true, 42, true, 42.0},         {"+7", true, 7, true, 7.0},
        {"-3.25", true, -3, true, -3.25},     {"0.05", true, 0, true, 0.05},
        {"12abc", true, 12, true, 12.0},      {"1e3", true, 1, true, 1000.0},
        {"abc", false, 0, false, 0.0},        {"", false, 0, false, 0.0},
        {"+-1", false, 0, false, 0.0},        {"inf", false, 0, false, 0.0},
        {"nan", false, 0, false, 0.0},        {",5", false, 0, false, 0.0},
    };
    for (const row& r : rows) {
        long i = -99;
        double d = -99.0;
        EXPECT_EQ(config_parse_int(r.text, &i), r.is_int) << r.text;
        if (r.is_int) {
            EXPECT_EQ(i, r.int_value) << r.text;
        }
        EXPECT_EQ(config_parse_real(r.text, &d), r.is_real) << r.text;
        if (r.is_real) {
            EXPECT_DOUBLE_EQ(d, r.real_value) << r.text;
        }
    }
    // The C locale is restored only if the change above succeeded.
    if (german) std::setlocale(LC_ALL, "C");
}

TEST(ConfigNumbers, ScaledValuesMustFitTheirIntegerField) {
    // round(value x scale) must lie in low..high; the value comes back as read.
    struct row { const char* text; double scale, low, high; bool accepted; };
    // The first two rows sit on the edge: 21474836.47 × 100 = 2147483647 fits, while .48 gives
    // 2147483648. On the same principle, 2147483647.5 rounds to 2147483648 and is refused.
    const row rows[] = {
        {"21474836.47", 100.0, INT32_MIN, INT32_MAX, true},
        {"21474836.48", 100.0, INT32_MIN, INT32_MAX, false},  // 2147483648 hundredths
        {"3e7", 100.0, INT32_MIN, INT32_MAX, false},
        {"-21474836.48", 100.0, INT32_MIN, INT32_MAX, true},
        {"2047.96", 16.0, INT16_MIN, INT16_MAX, true},     // 32767.36 rounds to 32767
        {"2047.97", 16.0, INT16_MIN, INT16_MAX, false},    // 32767.52 rounds to 32768
        {"-2048", 16.0, INT16_MIN, INT16_MAX, true},
        {"1e308", 16.0, INT16_MIN, INT16_MAX, false},       // the product overflows to infinity
        {"2147483647.4", 1.0, INT32_MIN, INT32_MAX, true},
        {"2147483647.5", 1.0, INT32_MIN, INT32_MAX, false},
        {"x", 1.0, INT32_MIN, INT32_MAX, false},
    };
    for (const row& r : rows) {
        double value = -99.0;
        EXPECT_EQ(config_parse_scaled(r.text, r.scale, r.low, r.high, &value), r.accepted) << r.text;
        if (r.accepted) {
            double expected = 0;
            ASSERT_TRUE(config_parse_real(r.text, &expected));
            // An accepted value is returned as read, not scaled, which is why it equals
            // config_parse_real's result.
            EXPECT_EQ(value, expected) << r.text;
        } else {
            // A refused value leaves the output untouched at -99.
            EXPECT_EQ(value, -99.0) << r.text;
        }
    }
}

TEST(ConfigNumbers, FloatFieldsTakeTheValueAsReadWithinTheirBounds) {
    // The bounds hold for the value as read, both ends included; a refused
    // value leaves the field as it was.
    struct row { const char* text; double low, high; bool accepted; float value; };
    // "+2.5x" is accepted as 2.5, so trailing text is ignored here too. "0.009" and "90.5" fall
    // just outside the closed bounds.
    const row rows[] = {
        {"0.01", 0.01, 90.0, true, 0.01f},  {"90", 0.01, 90.0, true, 90.0f},
        {"0.009", 0.01, 90.0, false, 0.0f}, {"90.5", 0.01, 90.0, false, 0.0f},
        {"-100", -100, 100, true, -100.0f}, {"+2.5x", -100, 100, true, 2.5f},
        {"nan", -100, 100, false, 0.0f},    {"abc", -100, 100, false, 0.0f},
    };
    for (const row& r : rows) {
        float value = -99.0f;
        EXPECT_EQ(config_parse_float_in(r.text, r.low, r.high, &value), r.accepted) << r.text;
        EXPECT_EQ(value, r.accepted ? r.value : -99.0f) << r.text;
    }
    float value = -99.0f;
    // 1e30 is within float range. The values tried next, inf, 1e300 and -3.5e38, lie beyond it and
    // are refused, leaving the previous value in place.
    EXPECT_TRUE(config_parse_float("1e30", &value));
    EXPECT_EQ(value, 1e30f);
    for (const char* beyond : {"inf", "1e300", "-3.5e38"}) {
        EXPECT_FALSE(config_parse_float(beyond, &value)) << beyond;
        EXPECT_EQ(value, 1e30f) << beyond;
    }
}

TEST(LogStatusCallback, CutsLongTextsAndUsesTheChosenWriter) {
    const log_target target{0, 0, nullptr};
    set_log_writer(capture_writer, &target);
    // A long argument text and a long attached text make a message of more
    // than 165 characters.
    const std::string word(200, 'w');
    // This attaches 79 't's as text to the status.
    const status_code code = attach_status_text(0x6B0032, 1, std::string(79, 't').c_str());
    const status_arg args[4] = {word.c_str()};
    char full[MESSAGE_TEXT_SIZE];
    // The full message is built separately, so the test knows exactly what the cut should keep.
    message_text(code, 1, args, full);
    ASSERT_GT(std::strlen(full), LOG_MESSAGE_LIMIT);

    // The callback returns 1 and passes the writer the first LOG_MESSAGE_LIMIT characters plus a
    // newline.
    EXPECT_EQ(log_status_callback(code, 0x40001, args), 1);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], std::string(full, LOG_MESSAGE_LIMIT) + "\n");
    // The target given to set_log_writer is passed through to the writer unchanged.
    EXPECT_EQ(written_target, &target);

    // A short one passes whole.
    log_status_callback(0x6B0065, 0, args);
    EXPECT_EQ(written[1], "Message #101, Facility #107.\n");
}

TEST(LogStatusCallback, DefaultWriterIsStandardError) {
    testing::internal::CaptureStderr();
    // With no argument list, the message is still formed and ends in a newline.
    log_status_callback(0x6B0065, 0, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Message #101, Facility #107.\n");
}

// ---- fixed names in shared directories ----

using FixedFile = TempDir;

TEST_F(FixedFile, RegularFileOpensAppendsAndTruncates) {
    const fs::path path = dir / "x.log";
    // With umask 022 the created file gets 0644. The old mask is restored straight after the open.
    mode_t old_mask = umask(022);
    int fd = open_fixed_file(path.c_str(), O_WRONLY | O_CREAT | O_APPEND);
    umask(old_mask);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "one\n", 4), 4);
    close(fd);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644));

    fd = open_fixed_file(path.c_str(), O_WRONLY | O_CREAT | O_APPEND);
    ASSERT_GE(fd, 0);
    // The descriptor comes back in blocking mode and with FD_CLOEXEC set, although the caller
    // passed neither flag.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(write(fd, "two\n", 4), 4);
    close(fd);
    EXPECT_EQ(read_file(path), "one\ntwo\n");

    // O_TRUNC empties the existing regular file. The earlier opens with O_APPEND added to it
    // instead.
    fd = open_fixed_file(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(read_file(path), "");
}

TEST_F(FixedFile, RefusesWhatIsNotAPlainFileOfOurOwn) {
    const fs::path victim = dir / "victim";
    write_file(victim, "precious\n");
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    // Mode 01777 makes the directory world-writable with the sticky bit set. The refusals below
    // are tested in such a directory.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);

    fs::create_symlink(victim, shared / "link.log");
    errno = 0;
    EXPECT_EQ(open_fixed_file((shared / "link.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC), -1);
    // A symbolic link is refused with ELOOP, so the victim it points to is never opened.
    EXPECT_EQ(errno, ELOOP);

    fs::create_hard_link(victim, shared / "hard.log");
    errno = 0;
    EXPECT_EQ(open_fixed_file((shared / "hard.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC), -1);
    // A second hard link to the victim is refused with EPERM.
    EXPECT_EQ(errno, EPERM);

    // A FIFO would block a plain open for writing until a reader comes.
    ASSERT_EQ(mkfifo((shared / "fifo.log").c_str(), 0600), 0);
    // The FIFO is refused with -1 instead of blocking the open.
    EXPECT_EQ(open_fixed_file((shared / "fifo.log").c_str(), O_WRONLY | O_CREAT | O_APPEND), -1);

    fs::create_directory(shared / "dir.log");
    // A directory is refused even for reading.
    EXPECT_EQ(open_fixed_file((shared / "dir.log").c_str(), O_RDONLY), -1);

    // None of the refused opens touched the victim's content.
    EXPECT_EQ(read_file(victim), "precious\n");

    // Outside a sticky world-writable directory a shared (linked) log stays usable.
    fs::create_hard_link(victim, dir / "shared.log");
    // The same kind of hard link is accepted in a directory that is not sticky and world-writable.
    int fd = open_fixed_file((dir / "shared.log").c_str(), O_WRONLY | O_CREAT | O_APPEND);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
}

TEST_F(FixedFile, RefusesAnotherUsersFileInAStickyDirectory) {
    // Only root can give the file to another user with chown, so other users skip this test.
    if (geteuid() != 0) GTEST_SKIP() << "needs to give a file to another user";
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    write_file(shared / "other.log", "theirs\n");
    ASSERT_EQ(chown((shared / "other.log").c_str(), 65534, 65534), 0);
    errno = 0;
    // A file owned by another uid in a sticky directory is refused with EPERM, and its content
    // stays as it was.
    EXPECT_EQ(open_fixed_file((shared / "other.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(read_file(shared / "other.log"), "theirs\n");
}

}  // namespace
