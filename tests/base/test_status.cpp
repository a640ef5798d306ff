/*
 * Checks the status-code layer: mapping errno values to codes, attaching caller texts through a
 * ring of slots whose number is carried in the code, building message texts from a catalogue or a
 * fallback form, and reporting them to a callback or to standard error. The expected codes show
 * the layout: facility from bit 16 up, message number in the low 11 bits, slot in bits 11 to 15.
 * So 0x6B0065 prints as Message #101, Facility #107, and 0xCC07FF as Message #2047, Facility #204.
 * NIMB_NLS stays set from one test to the next, so each test that depends on it sets or unsets it
 * first.
 */
#include "base/status.h"
#include "base/status_codes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Formats into a stack buffer of MESSAGE_TEXT_SIZE and copies the result into a string before that
// buffer goes out of scope. The defaults ask for a text with no words.
std::string text_of(status_code code, int32_t count = 0, const status_arg* args = nullptr) {
    char buffer[MESSAGE_TEXT_SIZE];
    return message_text(code, count, args, buffer);
}

// ---------------------------------------------------------------- errno map

TEST(StatusErrnoMap, FirstRangeFollowsErrnoNumbers) {
    // The code relies on these 34 names being 1 to 34 on this platform, and the ASSERT checks that
    // before each mapping is tested. Errno e is then expected at 0x6B0063 + e, so ENOENT, which is
    // 2, gives 0x6B0065.
    const int names[] = {EPERM,   ENOENT, ESRCH,  EINTR,  EIO,    ENXIO,   E2BIG,  ENOEXEC, EBADF,
                         ECHILD,  EAGAIN, ENOMEM, EACCES, EFAULT, ENOTBLK, EBUSY,  EEXIST,  EXDEV,
                         ENODEV,  ENOTDIR, EISDIR, EINVAL, ENFILE, EMFILE, ENOTTY, ETXTBSY, EFBIG,
                         ENOSPC,  ESPIPE, EROFS,  EMLINK, EPIPE,  EDOM,   ERANGE};
    for (int i = 0; i < 34; ++i) {
        ASSERT_EQ(names[i], i + 1);
        EXPECT_EQ(status_from_errno(names[i]), 0x6B0064 + i) << "errno " << names[i];
    }
}

TEST(StatusErrnoMap, SocketRangeFollowsErrnoNumbers) {
    // Socket errors form a second contiguous run from 88, which starts at 0x6B0089. ETIMEDOUT is
    // at index 22, errno 110, so it is expected at 0x6B0089 + 22.
    const int names[] = {ENOTSOCK,   EDESTADDRREQ, EMSGSIZE,     EPROTOTYPE,    ENOPROTOOPT, EPROTONOSUPPORT,
                         ESOCKTNOSUPPORT, EOPNOTSUPP, EPFNOSUPPORT, EAFNOSUPPORT, EADDRINUSE, EADDRNOTAVAIL,
                         ENETDOWN,   ENETUNREACH,  ENETRESET,    ECONNABORTED,  ECONNRESET,  ENOBUFS,
                         EISCONN,    ENOTCONN,     ESHUTDOWN,    ETOOMANYREFS,  ETIMEDOUT,   ECONNREFUSED};
    for (int i = 0; i < 24; ++i) {
        ASSERT_EQ(names[i], 88 + i);
        EXPECT_EQ(status_from_errno(names[i]), 0x6B0089 + i) << "errno " << names[i];
    }
}

TEST(StatusErrnoMap, SingleRows) {
    // Values outside both runs are mapped one by one. Errno 0 is not a failure and gives
    // STATUS_OK.
    const struct {
        int errno_value;
        status_code code;
    } rows[] = {
        {0, STATUS_OK},          {ENAMETOOLONG, 0x6B00A2}, {ENOTEMPTY, 0x6B00A8},   {ELOOP, 0x6B00A1},
        {EHOSTDOWN, 0x6B00A3},   {EHOSTUNREACH, 0x6B00A4}, {EALREADY, 0x6B0088},    {EINPROGRESS, 0x6B0087},
    };
    for (const auto& row : rows) EXPECT_EQ(status_from_errno(row.errno_value), row.code) << row.errno_value;
    EXPECT_EQ(ST_ENAMETOOLONG, 0x6B00A2);
}

TEST(StatusErrnoMap, UnmappedNumberIsReportedAtOnceAndReturned) {
    // The list mixes gaps inside and between the two runs with numbers past them and a negative
    // one. Each must come back as ST_ERRNO_UNMAPPED, with its number printed to stderr at once in
    // the fallback form, because the returned code has no slot to carry it.
    for (int e : {35, 37, 38, 41, 87, 116, 200, -1}) {
        CaptureStderr();
        status_code code = status_from_errno(e);
        std::string err = GetCapturedStderr();
        EXPECT_EQ(status_base(code), ST_ERRNO_UNMAPPED) << e;
        EXPECT_EQ(status_slot(code), 0) << "no caller text, no slot on the result";
        EXPECT_EQ(err, "Message #169, Facility #107. <" + std::to_string(e) + ">\n");
    }
}

TEST(StatusErrnoMap, ContextTextIsAttachedOnlyToFailures) {
    EXPECT_EQ(status_from_errno_text(0, 1, "rdx_readdir()"), STATUS_OK);
    // errno 0 used no slot: the next text goes to slot 1.
    status_code code = status_from_errno_text(ENOENT, 1, "rdx_readdir()");
    // Slot 1 sits at bit 11, just above the 11-bit message number.
    EXPECT_EQ(code, 0x6B0065 | 1 << 11);
    EXPECT_EQ(text_of(code), "Message #101, Facility #107. <rdx_readdir()>");

    // A count above 1 makes the first word a printf-style format for the words after it.
    code = status_from_errno_text(ENOMEM, 2, "rdx_malloc(%d)", 4096);
    EXPECT_EQ(text_of(code), "Message #111, Facility #107. <rdx_malloc(4096)>");
    code = status_from_errno_text(ENOTDIR, 3, "sfilelist(%s, %s)", "/data/in", "*.raw");
    EXPECT_EQ(text_of(code), "Message #119, Facility #107. <sfilelist(/data/in, *.raw)>");

    CaptureStderr();
    // An unmapped number is still printed to stderr at once, but the caller's text takes the slot,
    // so later message texts show that text instead of the number.
    code = status_from_errno_text(300, 1, "/data/in/x.raw");
    EXPECT_EQ(GetCapturedStderr(), "Message #169, Facility #107. <300>\n");
    EXPECT_EQ(text_of(code), "Message #169, Facility #107. </data/in/x.raw>");
}

// ---------------------------------------------------------------- the ring

TEST(StatusRing, CountZeroLeavesTheCodeAlone) {
    // A count of 0 attaches nothing and returns the code unchanged. 0x10000 also counts as 0,
    // because the count is read from the low 16 bits only.
    EXPECT_EQ(attach_status_text(0x6B0065, 0, "ignored"), 0x6B0065);
    EXPECT_EQ(attach_status_text(0x6B0065, 0x10000, "ignored"), 0x6B0065) << "only the low 16 bits count";
    EXPECT_EQ(attach_status_text(0x6B0066, 1, "first"), 0x6B0066 | 1 << 11) << "count 0 used no slot";
}

// Slots 1 to 31 are handed out in turn, and slot 0 means no text. After a text lands in one slot,
// 30 more attaches use every other slot, and the 32nd attach comes back to it. A lookup whose code
// differs from the slot's owner in facility or number then shows <Text-Lost>, while a matching one
// shows whatever text the slot holds now.
TEST(StatusRing, ThirtySecondTextReusesSlotOne) {
    const struct {
        status_code reuser;
        const char* expected_tail;
    } cases[] = {
        {0x670001, " <Text-Lost>"},  // another code took the slot
        {0x6B0065, " <second>"},     // same facility and number: the new text shows
    };
    for (const auto& c : cases) {
        status_code first = attach_status_text(0x6B0065, 1, "first");
        int first_slot = status_slot(first);
        EXPECT_EQ(text_of(first), "Message #101, Facility #107. <first>");
        for (int i = 0; i < 30; ++i) {
            status_code other = attach_status_text(0x730002, 1, "filler");
            EXPECT_NE(status_slot(other), first_slot);
        }
        status_code again = attach_status_text(c.reuser, 1, "second");
        EXPECT_EQ(status_slot(again), first_slot);
        EXPECT_EQ(text_of(first), std::string("Message #101, Facility #107.") + c.expected_tail);
    }
}

// Control bytes, DEL and bytes above 127 are dropped from the text and from the words formatted
// into it. The stored result is cut to 79 characters.
TEST(StatusRing, TextsAreCleanedAndCut) {
    const std::string long_text(100, 'x');
    const std::string long_word(120, 'y');
    const struct {
        int32_t count;
        status_arg words[4];
        std::string expected;
    } cases[] = {
        {1, {"a\tb\nc\rd\x01" "e\x7f" "f\xe9g"}, "abcdefg"},
        {1, {long_text.c_str()}, std::string(79, 'x')},
        {2, {"%s!", long_word.c_str()}, std::string(79, 'y')},
        {4, {"%s:%d:%s", "tab\there", 42, "end"}, "tabhere:42:end"},
        {6, {"%d %d %d", 1, 2, 3}, "1 2 3"},  // a count above 4 uses four words
        {1, {1234}, "1234"},
        {2, {"kept%n", 5}, "kept%n"},    // a format the checker refuses stays as text
        {3, {"%s %d", 7, "x"}, "%s %d"},  // so does one whose words do not fit
    };
    for (const auto& c : cases) {
        status_code code = attach_status_text(0x6B0001, c.count, c.words[0], c.words[1], c.words[2], c.words[3]);
        EXPECT_EQ(text_of(code), "Message #1, Facility #107. <" + c.expected + ">") << c.expected;
    }
}

// status_base strips the slot, so the result of the second attach still names the original code,
// and only the newest text is shown for it.
TEST(StatusRing, SecondAttachReplacesTheSlot) {
    status_code once = attach_status_text(0x6B0065, 1, "inner");
    attach_status_text(0x6B0070, 1, "unrelated");
    status_code twice = attach_status_text(once, 1, "outer");
    EXPECT_EQ(status_slot(twice), 3);
    EXPECT_EQ(status_base(twice), 0x6B0065);
    EXPECT_EQ(text_of(twice), "Message #101, Facility #107. <outer>");
}

// ------------------------------------------------------- fallback texts

TEST(StatusMessageText, FallbackTexts) {
    // Unsetting NIMB_NLS makes every text here come from the fallback form, whatever the
    // environment held.
    unsetenv("NIMB_NLS");
    const status_arg words[4] = {7, "SIGTERM", -3, int64_t{5000000000}};  // nothing is cut from a word
    const struct {
        status_code code;
        int32_t count;
        const char* expected;
    } cases[] = {
        {0x6B0032, 0, "Message #50, Facility #107."},
        {0x6B0032, 1, "Message #50, Facility #107, 7."},
        {0x6B0032, 2, "Message #50, Facility #107, 7, SIGTERM."},
        {0x6B0032, 3, "Message #50, Facility #107, 7, SIGTERM, -3."},
        {0x6B0032, 4, "Message #50, Facility #107, 7, SIGTERM, -3, 5000000000."},
        {0x6B0032, 5, "Message #50, Facility #107."},
        {0x6B0032, 0x10001, "Message #50, Facility #107, 7."},
        {0xCC07FF, 0, "Message #2047, Facility #204."},
        {STATUS_OK, 0, "Message #1, Facility #0."},
        {0x6B0032 | 31 << 11, 0, "Message #50, Facility #107. <Text-Lost>"},
    };
    // Counts 0 to 4 add that many words after the facility. A count of 5 adds none, unlike
    // attach_status_text, which caps its count at four words. 0x10001 gives one word because only
    // the low 16 bits count. A code in slot 31 with no text stored for it shows <Text-Lost>.
    for (const auto& c : cases) EXPECT_EQ(text_of(c.code, c.count, words), c.expected) << c.expected;

    const status_arg name[1] = {"NIMB_CONFIG"};
    EXPECT_EQ(text_of(ST_ENV_NOT_SET, 1, name), "Message #35, Facility #107, NIMB_CONFIG.");
}

TEST(StatusMessageText, StaticBufferHoldsTheLongestText) {
    std::string long_word(300, 'w');
    const status_arg words[1] = {long_word.c_str()};
    // The temporary string is destroyed at the end of this statement, so the check below relies on
    // the slot holding its own copy of the text.
    status_code code = attach_status_text(0x6B0032, 1, std::string(200, 't').c_str());
    std::string text = message_text_static(code, 1, words);
    EXPECT_EQ(text.size(), MESSAGE_TEXT_SIZE - 1);
    EXPECT_EQ(text.substr(0, 30), "Message #50, Facility #107, ww");
    // The main part fills 159 characters, and the attached text adds 79 more plus " <" and ">".
    // That makes 159 + 82 = 241 characters, which uses all of MESSAGE_TEXT_SIZE except the
    // terminator.
    EXPECT_EQ(text.substr(159), " <" + std::string(79, 't') + ">");
}

// ------------------------------------------------------------ catalogues

class StatusCatalogue : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so each test gets its own catalogue root. TearDown
        // removes it and ignores errors so that cleanup never throws.
        char pattern[] = "/tmp/nimb_status_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    // Compiles the fixture into the given catalogue file.
    void build(const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // gencat compiles the .msg source into a binary catalogue at path. The quotes stop the
        // shell from splitting either path, and NIMB_SOURCE_DIR is joined in as a string literal.
        std::string command = "gencat '" + path + "' '" NIMB_SOURCE_DIR "/tests/base/data/status/nimb_signal107.msg'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::string root_;
};

// A NIMB_NLS value ending in /nls/ sends the lookup into its C subdirectory. The file there is
// named after facility 107.
TEST_F(StatusCatalogue, NlsEndingInSlashNlsSlashLooksInC) {
    build(root_ + "/nls/C/nimb_signal107.cat");
    setenv("NIMB_NLS", (root_ + "/nls/").c_str(), 1);
    const status_arg words[1] = {"SIGINT"};
    EXPECT_EQ(text_of(ST_SIGNAL, 1, words), "Signal SIGINT received");
    status_code code = status_from_errno_text(ENOENT, 1, "/data/x");
    EXPECT_EQ(text_of(code), "No such file or directory </data/x>");
}

// Any other value is joined to the file name with no separator, so root/nls leads to
// root/nlsnimb_signal107.cat.
TEST_F(StatusCatalogue, OtherValuesAreGluedDirectly) {
    build(root_ + "/nlsnimb_signal107.cat");
    const status_arg words[1] = {"NIMB_CONFIG"};
    setenv("NIMB_NLS", (root_ + "/nls").c_str(), 1);
    EXPECT_EQ(text_of(ST_ENV_NOT_SET, 1, words), "Environment variable NIMB_CONFIG is not set");
}

// A directory whose name is not nls is used as given when its value ends in a slash.
TEST_F(StatusCatalogue, PlainDirectoryWithSlash) {
    build(root_ + "/dir/nimb_signal107.cat");
    setenv("NIMB_NLS", (root_ + "/dir/").c_str(), 1);
    EXPECT_EQ(text_of(0x6B0065), "No such file or directory");
}

// A failed open is not remembered: once the catalogue is built under the same setting, the next
// lookup finds it. Messages the catalogue lacks, and facilities with no catalogue, still fall
// back.
TEST_F(StatusCatalogue, UnsetOrMissingGivesFallbackAndOpenIsRetried) {
    const status_arg words[1] = {"SIGINT"};
    unsetenv("NIMB_NLS");
    EXPECT_EQ(text_of(ST_SIGNAL, 1, words), "Message #50, Facility #107, SIGINT.");
    setenv("NIMB_NLS", (root_ + "/nls/").c_str(), 1);
    EXPECT_EQ(text_of(ST_SIGNAL, 1, words), "Message #50, Facility #107, SIGINT.");
    build(root_ + "/nls/C/nimb_signal107.cat");
    EXPECT_EQ(text_of(ST_SIGNAL, 1, words), "Signal SIGINT received");
    // A message the catalogue lacks, and another facility without one.
    EXPECT_EQ(text_of(0x6B0077), "Message #119, Facility #107.");
    EXPECT_EQ(text_of(0x670005, 1, words), "Message #5, Facility #103, SIGINT.");
}

// A catalogue entry is formatted only if every conversion is in the accepted grammar and matches
// its word's kind, and the words cover all conversions. Otherwise the fallback form with the words
// is printed.
TEST_F(StatusCatalogue, TextsAreFormattedOnlyWithCheckedConversions) {
    build(root_ + "/nls/C/nimb_signal107.cat");
    setenv("NIMB_NLS", (root_ + "/nls/").c_str(), 1);
    const status_arg mixed[4] = {-7, "ab", 255, 8};
    const status_arg two[2] = {3, 4};
    const status_arg one_int[1] = {5};
    const status_arg one_text[1] = {"name"};
    const struct {
        int number;
        int32_t count;
        const status_arg* args;
        const char* expected;
    } cases[] = {
        {60, 0, nullptr, "Disk is 100%d full"},  // count 0: taken literally
        {63, 2, two, "Pair 3 and 4"},
        {63, 3, mixed, "Message #63, Facility #107, -7, ab, 255."},  // %d on a text word
        {63, 1, one_int, "Message #63, Facility #107, 5."},         // more conversions than words
        {62, 1, one_text, "Name name"},
        {62, 1, one_int, "Message #62, Facility #107, 5."},         // %s on an integer word
        {61, 1, one_int, "Message #61, Facility #107, 5."},         // %n
        {64, 2, two, "Message #64, Facility #107, 3, 4."},          // %*d
        {65, 1, one_int, "Message #65, Facility #107, 5."},         // %1$d
        {67, 1, one_int, "Message #67, Facility #107, 5."},         // %lc
        {68, 1, one_int, "Message #68, Facility #107, 5."},         // absurd width
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_of(make_status(FACILITY_BASE, c.number), c.count, c.args), c.expected) << c.number;
    }
    std::string digits;
    for (int i = 0; i < 17; ++i) digits += "1234567890";
    // Entry 0x45 is checked against the first 159 characters of a 170-digit run, so longer entries
    // are cut.
    EXPECT_EQ(text_of(0x6B0045), digits.substr(0, 159)) << "an entry is cut to 159 characters";

    // Every accepted conversion, each length modifier narrowing its word.
    // message_text takes at most four words, so the grammar is shown through
    // attached texts, which go through the same formatter.
    status_code code = attach_status_text(0x6B0001, 4, "%+05d|%-4s|%#x", 42, "abc", 255);
    EXPECT_EQ(text_of(code), "Message #1, Facility #107. <+0042|abc |0xff>");
    // %hhd narrows 0x1FF to its low byte, 0xFF, which is -1 as a signed char.
    code = attach_status_text(0x6B0001, 4, "%#o|%c|%hhd", 8, 'Q', 0x1FF);
    EXPECT_EQ(text_of(code), "Message #1, Facility #107. <010|Q|-1>");
    // %hu keeps the low 16 bits of 0x12345, that is 0x2345 = 9029.
    code = attach_status_text(0x6B0001, 4, "%hu|%ld|%zu", 0x12345, -1, 7);
    EXPECT_EQ(text_of(code), "Message #1, Facility #107. <9029|-1|7>");
    code = attach_status_text(0x6B0001, 3, "%%|%.2s|%3.3o", "xyz", 8);
    EXPECT_EQ(text_of(code), "Message #1, Facility #107. <%|xy|010>");
    // With count 2 the format has two conversions but only one word, so it stays as plain text.
    // With count 3 both words are there, and -1 prints as a 32-bit unsigned value and as hex.
    code = attach_status_text(0x6B0001, 2, "%u %x", -1, 0);
    EXPECT_EQ(text_of(code), "Message #1, Facility #107. <%u %x>");
    code = attach_status_text(0x6B0001, 3, "%u %x", -1, -1);
    EXPECT_EQ(text_of(code), "Message #1, Facility #107. <4294967295 ffffffff>");
}

// ------------------------------------------------------------ the reporter

struct callback_record {
    int calls = 0;
    status_code code = 0;
    int32_t count_word = 0;
    status_arg words[4];
};
// The callback is a plain function pointer with no context, so it hands what it received back to
// the tests through this global. The call count accumulates across tests.
callback_record received;

// Copies all four words, including those beyond the count, so the test can see what was passed in
// the unused places.
int32_t recording_callback(status_code code, int32_t count_word, const status_arg args[4]) {
    ++received.calls;
    received.code = code;
    received.count_word = count_word;
    for (int i = 0; i < 4; ++i) received.words[i] = args[i];
    return 0;
}

// Without a callback, each report writes its text and a newline to stderr. STATUS_EXIT_NOTICE in
// the count word does not change the text.
TEST(StatusReporter, WritesTheTextToStandardErrorWithoutCallback) {
    unsetenv("NIMB_NLS");
    EXPECT_EQ(registered_message_callback(), nullptr);
    CaptureStderr();
    report_status_args(ST_SIGNAL, 1, 7);
    report_status(0x6B0065);
    report_status_args(ST_SIGNAL, STATUS_EXIT_NOTICE | 1, "SIGSEGV");
    EXPECT_EQ(GetCapturedStderr(),
              "Message #50, Facility #107, 7.\n"
              "Message #101, Facility #107.\n"
              "Message #50, Facility #107, SIGSEGV.\n");
}

TEST(StatusReporter, CallbackGetsTheWholeCountWordAndTheWords) {
    set_message_callback(recording_callback);
    EXPECT_EQ(registered_message_callback(), &recording_callback);
    CaptureStderr();

    // The callback receives the count word with its flag bits intact, and nothing is written to
    // stderr while it is registered.
    report_status_args(ST_SIGNAL, STATUS_EXIT_NOTICE | 1, "SIGSEGV", 99);
    EXPECT_EQ(received.calls, 1);
    EXPECT_EQ(received.code, ST_SIGNAL);
    EXPECT_EQ(received.count_word, STATUS_EXIT_NOTICE | 1);
    EXPECT_EQ(received.words[0].kind, status_arg::text);
    EXPECT_STREQ(received.words[0].str, "SIGSEGV");
    // Words beyond the count are not passed on.
    EXPECT_EQ(received.words[1].kind, status_arg::integer);
    EXPECT_EQ(received.words[1].number, 0);

    // 0x70006 carries count 6 in its low 16 bits. The callback sees the word unchanged and gets
    // all four words.
    report_status_args(0x6B0001, 0x70006, 1, 2, 3, 4);
    EXPECT_EQ(received.count_word, 0x70006);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(received.words[i].number, i + 1);

    // report_status passes a count word of 0.
    report_status(0x6B0065);
    EXPECT_EQ(received.calls, 3);
    EXPECT_EQ(received.count_word, 0);
    EXPECT_EQ(GetCapturedStderr(), "");

    // Clearing the callback sends output to stderr again. The call count stays at 3, which shows
    // the callback is no longer used.
    set_message_callback(nullptr);
    CaptureStderr();
    report_status(0x6B0065);
    EXPECT_EQ(GetCapturedStderr(), "Message #101, Facility #107.\n");
    EXPECT_EQ(received.calls, 3);
}

}  // namespace
