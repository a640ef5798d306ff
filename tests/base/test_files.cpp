/*
 * Tests the file helpers: a wildcard matcher, a single directory scan (rdx_opendir, rdx_readdir,
 * rdx_closedir), batch and single deletes, whole and partial copies, replacement through a
 * temporary file that is committed at the end, sorted name lists, and the removal of unfinished
 * temporaries when the process exits. Each fixture test works in a fresh directory made by mkdtemp
 * and removed in TearDown. The scan state is shared by the whole process, so tests check that
 * every path closes it. Exit behaviour is checked in forked children, judged by their exit status
 * and the files they leave.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/exit_cleanup.h"
#include "base/files.h"
#include "base/status_codes.h"

namespace fs = std::filesystem;

namespace {

// The textbook recursive definition, for comparison on small inputs.
bool reference_match(const char* p, const char* t) {
    // When the text is used up, only a run of stars can still match the empty rest: "**" against
    // "" is true, but "*?" against "" is false because the '?' is left.
    if (*t == '\0') {
        while (*p == '*') ++p;
        return *p == '\0';
    }
    // If the pattern ends while text remains, there is nothing left to match that text.
    if (*p == '\0') return false;
    // A star tries every split of the rest of the text, from the whole of it down to the empty
    // tail. For "*.conf" against "a.conf", the split at ".conf" succeeds. This branching is what
    // makes the reference exponential.
    if (*p == '*') {
        for (const char* s = t;; ++s) {
            if (reference_match(p + 1, s)) return true;
            // This is checked after the try, so the empty tail is tried exactly once before giving
            // up.
            if (*s == '\0') return false;
        }
    }
    // At this point t is not empty, so '?' always consumes one real character. The comparison is
    // case-sensitive, which is why "abc" does not match "ABC".
    return (*p == '?' || *p == *t) && reference_match(p + 1, t + 1);
}

// The matcher returns int 1 or 0, so expected results are ints. The "[ab]" row shows that brackets
// are taken literally and do not form a character class.
TEST(FilesWildcard, Cases) {
    struct {
        const char* pattern;
        const char* text;
        int result;
    } const cases[] = {
        {"*.conf", "a.conf", 1}, {"*.conf", "a.conf.bak", 0}, {"a?c", "abc", 1}, {"abc", "ABC", 0},
        {"", "", 1},             {"", "a", 0},                {"**", "", 1},     {"a*", "a", 1},
        {"?", "", 0},            {"*a*b*c", "xaybzc", 1},     {"*a*b*c", "xaybzcx", 0},
        {"a*b?d", "aXbbd", 1},   {"*?", "", 0},               {"[ab]", "a", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.text), c.result) << c.pattern << " / " << c.text;
}

TEST(FilesWildcard, AgreesWithTheRecursiveDefinition) {
    // Every pattern over {a, b, ?, *} and every text over {a, b} up to five characters.
    const char pattern_chars[] = "ab?*";
    // Both lists grow breadth-first from the empty string. Patterns up to length 5 over four
    // characters give 1+4+16+64+256+1024 = 1365 entries, and texts over two characters give 63, so
    // 85995 pairs are checked.
    std::vector<std::string> patterns{""}, texts{""};
    // An index loop is used rather than iterators, because push_back may reallocate while the loop
    // reads earlier entries.
    for (size_t i = 0; i < patterns.size(); ++i) {
        if (patterns[i].size() < 5) for (int k = 0; k < 4; ++k) patterns.push_back(patterns[i] + pattern_chars[k]);
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].size() < 5) for (char c : {'a', 'b'}) texts.push_back(texts[i] + c);
    }
    int mismatches = 0;
    for (const auto& p : patterns) {
        for (const auto& t : texts) {
            // The reference returns bool, so it is mapped to 1 or 0 to compare with the int
            // result.
            if (wildcard_match(p.c_str(), t.c_str()) != (reference_match(p.c_str(), t.c_str()) ? 1 : 0)) {
                // Every mismatch is counted, but only the first four are reported, to keep the
                // output short.
                if (++mismatches < 5) ADD_FAILURE() << p << " / " << t;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(FilesWildcard, ManyStarsDoNotExplode) {
    // Exponential for the recursive definition; answered at once here.
    std::string pattern;
    // The pattern is twenty "*a" pairs and a final 'b'. A text of 60 'a's has no 'b', so the
    // answer is 0. Adding a 'b' at the end makes it 1, since 60 'a's cover the 20 required.
    for (int i = 0; i < 20; ++i) pattern += "*a";
    pattern += "b";
    const std::string text(60, 'a');
    EXPECT_EQ(wildcard_match(pattern.c_str(), text.c_str()), 0);
    EXPECT_EQ(wildcard_match(pattern.c_str(), (text + "b").c_str()), 1);
}

struct FilesDir : ::testing::Test {
    std::string dir;
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place. If it fails, ASSERT stops only SetUp, and the test
        // body does not run.
        char name[] = "/tmp/nimb_filesXXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        // The scan is closed first, so a test that failed in the middle of a scan does not leave
        // one open for the next test. Its status is ignored because usually no scan is open.
        rdx_closedir();
        fs::remove_all(dir);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // make writes the bytes exactly, in binary mode, and replaces any existing file of that name.
    // The default content is one "x".
    void make(const std::string& name, const std::string& content = "x") const {
        std::ofstream(path(name), std::ios::binary) << content;
    }
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // cmp -s exits with 0 only when both files have identical bytes. The paths are wrapped in
    // single quotes for the shell.
    static bool same_bytes(const std::string& a, const std::string& b) {
        return system(("cmp -s '" + a + "' '" + b + "'").c_str()) == 0;
    }
};

using FilesScan = FilesDir;

TEST_F(FilesScan, ReadsMatchingEntriesWithThePrefix) {
    make("a.conf");
    make("b.conf");
    make("c.txt");
    // The directory is given both without and with a trailing slash. Both must give the same
    // prefix, dir + "/".
    for (const std::string& d : {dir, dir + "/"}) {
        ASSERT_EQ(rdx_opendir(d.c_str(), "*.conf"), STATUS_OK);
        // Only one scan may be open at a time, so a second open fails with ST_SCAN_ALREADY_OPEN
        // until this one is closed.
        EXPECT_EQ(rdx_opendir(d.c_str(), "*"), ST_SCAN_ALREADY_OPEN);
        std::vector<std::string> names;
        char buffer[256];
        int32_t prefix = 0, found = 0;
        // Each call writes prefix + name into buffer and sets prefix to the length of the
        // directory part. found is 1 for each entry and 0 once the directory is exhausted.
        while (rdx_readdir(buffer, sizeof buffer, &prefix, &found) == STATUS_OK && found == 1) {
            EXPECT_EQ(std::string(buffer, prefix), dir + "/");
            names.push_back(buffer + prefix);
        }
        EXPECT_EQ(found, 0);
        // The entries come in no guaranteed order, so they are sorted before comparing.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"a.conf", "b.conf"}));
        EXPECT_EQ(rdx_closedir(), STATUS_OK);
    }
    // After the close, a second close reports ST_SCAN_NOT_OPEN.
    EXPECT_EQ(rdx_closedir(), ST_SCAN_NOT_OPEN);
}

TEST_F(FilesScan, TooLongPathsAreRefusedNotCut) {
    // A directory whose prefix needs 120 characters.
    std::string long_dir = dir;
    while (long_dir.size() < SCAN_PREFIX_MAX) long_dir += "d";
    // The directory name alone already has SCAN_PREFIX_MAX characters, and the opens below must
    // refuse it rather than shorten it.
    ASSERT_EQ(long_dir.size(), SCAN_PREFIX_MAX);
    fs::create_directory(long_dir);
    // status_base strips any text attached to the status, leaving only the base code to compare.
    EXPECT_EQ(status_base(rdx_opendir(long_dir.c_str(), "*")), ST_ENAMETOOLONG);
    EXPECT_EQ(status_base(delete_matching_files(long_dir.c_str(), "*")), ST_ENAMETOOLONG);
    // A pattern one character over SCAN_PATTERN_MAX is also refused.
    EXPECT_EQ(status_base(rdx_opendir(dir.c_str(), std::string(SCAN_PATTERN_MAX + 1, '*').c_str())),
              ST_ENAMETOOLONG);
    EXPECT_EQ(rdx_closedir(), ST_SCAN_NOT_OPEN) << "no scan left open";

    // An entry that does not fit the buffer: an error and a terminated, empty text.
    make("a_rather_long_file_name.conf");
    ASSERT_EQ(rdx_opendir(dir.c_str(), "*"), STATUS_OK);
    // The 24-byte buffer is pre-filled with '#' so that a missing terminator would show. The path
    // of this entry, the temporary directory plus a 28-character name, does not fit.
    char buffer[24];
    memset(buffer, '#', sizeof buffer);
    // found starts at 1 so the test can see the failing read reset it to 0.
    int32_t prefix = 0, found = 1;
    EXPECT_EQ(status_base(rdx_readdir(buffer, sizeof buffer, &prefix, &found)), ST_ENAMETOOLONG);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(found, 0);
    // The scan stays open after an entry that is too long, and it still has to be closed.
    EXPECT_EQ(rdx_closedir(), STATUS_OK);

    // A missing directory gives the status built from ENOENT, and no scan is left open.
    EXPECT_EQ(status_base(rdx_opendir(path("missing").c_str(), "*")), status_from_errno(ENOENT));
    EXPECT_EQ(rdx_closedir(), ST_SCAN_NOT_OPEN);
}

using FilesDelete = FilesDir;

TEST_F(FilesDelete, HundredFilesInBatches) {
    // The names run from f0.tmp to f99.tmp. The name of the test says they are deleted in batches;
    // the test checks only that all 100 are gone.
    for (int i = 0; i < 100; ++i) make(std::string("f").append(std::to_string(i)).append(".tmp"));
    make("keep.dat");
    // "keep.tmp.old" survives because the pattern must match the whole name, and this name does
    // not end in ".tmp".
    make("keep.tmp.old");
    ASSERT_EQ(delete_matching_files(dir.c_str(), "*.tmp"), STATUS_OK);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"keep.dat", "keep.tmp.old"}));
    EXPECT_EQ(rdx_closedir(), ST_SCAN_NOT_OPEN);

    // A pattern that matches nothing is still a success.
    EXPECT_EQ(delete_matching_files(dir.c_str(), "nothing*"), STATUS_OK);
    EXPECT_EQ(status_base(delete_file(path("missing").c_str())), status_from_errno(ENOENT));
}

TEST_F(FilesDelete, PathTooLongForTheBatchDeletesNothing) {
    // Cutting such a path could name another file; refuse instead.
    const std::string name(80 - dir.size(), 'n');
    // With the 21-character mkdtemp directory the name has 59 characters, so this full path has 81
    // characters, and the second file's path is the same minus its last character.
    make(name);
    make(name.substr(0, name.size() - 1));  // what a cut path would name
    // The refusal covers the whole batch, so both n* files are left in place.
    EXPECT_EQ(status_base(delete_matching_files(dir.c_str(), "n*")), ST_ENAMETOOLONG);
    EXPECT_TRUE(fs::exists(path(name)));
    EXPECT_TRUE(fs::exists(path(name.substr(0, name.size() - 1))));
}

using FilesCopy = FilesDir;

// This abort check asks every copy to stop at once. The copy then fails with the status built from
// EINTR.
int abort_now() { return 1; }

TEST_F(FilesCopy, CopiesWholeFiles) {
    std::string content;
    // i*7 wraps modulo 256, so the bytes cover many values, including zero at i = 0. A copy that
    // stopped at a zero byte or changed bytes would be caught.
    for (int i = 0; i < 10000; ++i) content += static_cast<char>(i * 7);
    make("src", content);
    make("empty", "");
    // 0 means "do not overwrite", and nullptr means no abort check.
    ASSERT_EQ(copy_file(path("dst").c_str(), path("src").c_str(), 0, nullptr), STATUS_OK);
    EXPECT_TRUE(same_bytes(path("dst"), path("src")));
    ASSERT_EQ(copy_file(path("dst_empty").c_str(), path("empty").c_str(), 0, nullptr), STATUS_OK);
    EXPECT_TRUE(same_bytes(path("dst_empty"), path("empty")));

    // The old file is longer than the new one, so the copy must cut the destination to the new
    // length rather than leave an old tail.
    make("old", "old content that is longer than the new one........................");
    make("short", "new");
    ASSERT_EQ(copy_file(path("old").c_str(), path("short").c_str(), 1, nullptr), STATUS_OK);
    EXPECT_TRUE(same_bytes(path("old"), path("short")));
}

TEST_F(FilesCopy, FailuresLeaveDestinationsAlone) {
    make("src", std::string(5000, 's'));
    make("existing", "keep me");
    chmod(path("existing").c_str(), 0);

    struct {
        const char* name;
        std::string destination, source;
        int overwrite;
        // copy_abort_check is the type of function that copy_file calls to ask whether to stop;
        // abort_now is one such function.
        copy_abort_check check;
        status_code expected;
    } const cases[] = {
        {"no overwrite of an existing file", path("existing"), path("src"), 0, nullptr, status_from_errno(EEXIST)},
        {"read error (source is a directory)", path("existing"), dir, 1, nullptr, status_from_errno(EISDIR)},
        {"aborted", path("existing"), path("src"), 1, abort_now, status_from_errno(EINTR)},
        {"missing source", path("existing"), path("missing"), 1, nullptr, status_from_errno(ENOENT)},
        {"read error, new destination", path("new"), dir, 0, nullptr, status_from_errno(EISDIR)},
        {"aborted, new destination", path("new"), path("src"), 0, abort_now, status_from_errno(EINTR)},
    };
    // Every case must leave "existing" with its old text and must not create "new", whether the
    // failure is an existing target, a source that is a directory, an abort, or a missing source.
    for (const auto& c : cases) {
        EXPECT_EQ(status_base(copy_file(c.destination.c_str(), c.source.c_str(), c.overwrite, c.check)), c.expected)
            << c.name;
        EXPECT_EQ(read(path("existing")), "keep me") << c.name;
        EXPECT_FALSE(fs::exists(path("new"))) << c.name << ": no partial output";
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    // Only the two files made here remain, so no failed copy leaves a temporary behind.
    EXPECT_EQ(left, (std::vector<std::string>{"existing", "src"})) << "no temporary files left";
}

using FilesReplace = FilesDir;

// This writer is called with the temporary's descriptor and the context pointer. It reports
// success only when all bytes are written in a single write.
status_code write_text(int fd, void* context) {
    const auto* text = static_cast<const std::string*>(context);
    return write(fd, text->data(), text->size()) == static_cast<ssize_t>(text->size()) ? STATUS_OK
                                                                                        : status_from_errno(errno);
}
// This writer puts bytes into the temporary but then reports ENOSPC, so the replace sees a failure
// after data was written.
status_code write_then_fail(int fd, void* context) {
    write_text(fd, context);
    return status_from_errno(ENOSPC);
}

TEST_F(FilesReplace, ModesOfNewAndReplacedFiles) {
    // With umask 027 a new file gets 0666 & ~027 = 0640. This is why both new-file rows and the
    // new-file rule row expect 0640.
    const mode_t mask = umask(027);
    const std::string text = "new content";
    struct {
        const char* name;
        bool exists;
        int rule;
        mode_t expected;
    } const cases[] = {
        {"new file, keep rule", false, REPLACE_KEEP_TARGET_MODE, 0640},
        {"new file, new-file rule", false, REPLACE_NEW_FILE_MODE, 0640},
        {"replaced 0604 target keeps its mode", true, REPLACE_KEEP_TARGET_MODE, 0604},
        {"replaced 0604 target takes a new file's mode", true, REPLACE_NEW_FILE_MODE, 0640},
    };
    for (const auto& c : cases) {
        const std::string target = path("target");
        // The target is removed first so that the "new file" rows really create it. The replaced
        // rows then re-create it with mode 0604.
        fs::remove(target);
        if (c.exists) {
            make("target", "old");
            chmod(target.c_str(), 0604);
        }
        auto context = text;
        ASSERT_EQ(write_file_replacing(target.c_str(), c.rule, write_text, &context), STATUS_OK) << c.name;
        EXPECT_EQ(read(target), text) << c.name;
        struct stat st {};
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected) << c.name;
        // Exactly one entry, the target, means that the temporary was renamed and not left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1) << c.name;
    }
    // The test's umask is restored so later tests create files with their usual modes.
    umask(mask);
}

TEST_F(FilesReplace, FailuresLeaveTheTargetAsItWas) {
    make("target", "old");
    std::string text = "partial";
    EXPECT_EQ(status_base(write_file_replacing(path("target").c_str(), REPLACE_KEEP_TARGET_MODE, write_then_fail,
                                               &text)),
              status_from_errno(ENOSPC));
    EXPECT_EQ(read(path("target")), "old");
    // A target in a missing directory fails with ENOENT, because the temporary cannot be made next
    // to it.
    EXPECT_EQ(status_base(write_file_replacing(path("nodir/target").c_str(), REPLACE_NEW_FILE_MODE, write_text,
                                               &text)),
              status_from_errno(ENOENT));

    // Through the descriptor: nothing is seen at the target until finished.
    replacing_file f;
    // Opening makes a temporary whose descriptor is f.fd. Writes go there while the target keeps
    // its old text.
    ASSERT_EQ(replacing_file_open(path("target").c_str(), REPLACE_KEEP_TARGET_MODE, &f), STATUS_OK);
    ASSERT_EQ(write(f.fd, "abc", 3), 3);
    EXPECT_EQ(read(path("target")), "old");
    // A failing status given to finish is returned unchanged, and the temporary is discarded
    // instead of committed.
    EXPECT_EQ(replacing_file_finish(&f, status_from_errno(EIO)), status_from_errno(EIO));
    EXPECT_EQ(read(path("target")), "old");
    ASSERT_EQ(replacing_file_open(path("target").c_str(), REPLACE_KEEP_TARGET_MODE, &f), STATUS_OK);
    ASSERT_EQ(write(f.fd, "abc", 3), 3);
    // Finishing with success commits the bytes to the target. It also sets f.fd to -1, so the
    // record no longer holds a descriptor.
    EXPECT_EQ(replacing_file_finish(&f, STATUS_OK), STATUS_OK);
    EXPECT_EQ(read(path("target")), "abc");
    EXPECT_EQ(f.fd, -1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1) << "no temporary left";
}

TEST_F(FilesCopy, PartialCopies) {
    std::string content;
    // The content is 9000 bytes cycling through 'a' to 'z', so a copy of the wrong length or from
    // the wrong offset gives different text.
    for (int i = 0; i < 9000; ++i) content += static_cast<char>('a' + i % 26);
    make("src", content);
    // The arguments after the paths are the overwrite flag and the byte count. Here the first 5000
    // bytes are copied to a new file.
    ASSERT_EQ(rdx_copy_partial_file(path("head").c_str(), path("src").c_str(), 0, 5000), STATUS_OK);
    EXPECT_EQ(read(path("head")), content.substr(0, 5000));
    // cmp -n 5000 compares only the first 5000 bytes, which checks the head against the source
    // directly.
    EXPECT_EQ(system(("cmp -s -n 5000 '" + path("head") + "' '" + path("src") + "'").c_str()), 0);
    // A count larger than the source, 20000 against 9000, copies the whole file and nothing more.
    ASSERT_EQ(rdx_copy_partial_file(path("all").c_str(), path("src").c_str(), 0, 20000), STATUS_OK);
    EXPECT_TRUE(same_bytes(path("all"), path("src")));

    // A count of 0 succeeds without creating any file.
    EXPECT_EQ(rdx_copy_partial_file(path("none").c_str(), path("src").c_str(), 0, 0), STATUS_OK);
    EXPECT_FALSE(fs::exists(path("none")));
    // Without the overwrite flag, an existing destination gives EEXIST and keeps its 5000 bytes.
    EXPECT_EQ(status_base(rdx_copy_partial_file(path("head").c_str(), path("src").c_str(), 0, 10)),
              status_from_errno(EEXIST));
    EXPECT_EQ(read(path("head")), content.substr(0, 5000));
    ASSERT_EQ(rdx_copy_partial_file(path("head").c_str(), path("src").c_str(), 1, 10), STATUS_OK);
    EXPECT_EQ(read(path("head")), content.substr(0, 10));
}

using FilesList = FilesDir;

// sfilelist returns a malloc'd string, which is freed here. A null result becomes "(null)" so a
// failure shows up in the comparison instead of crashing.
std::string take_list(char* list) {
    EXPECT_NE(list, nullptr);
    std::string s = list != nullptr ? list : "(null)";
    free(list);
    return s;
}

TEST_F(FilesList, SortedBothWays) {
    make("b.x");
    make("a.y");
    make("c");
    // Each listed name is preceded by a space and has its extension removed. The file "c", which
    // has no dot, appears in neither list. A flag of 1 sorts ascending and 0 sorts descending.
    EXPECT_EQ(take_list(sfilelist(dir.c_str(), "*", 1)), " a b");
    EXPECT_EQ(take_list(sfilelist(dir.c_str(), "*", 0)), " b a");
    // When nothing matches, or the directory is missing, the result is an empty string, not a null
    // pointer.
    EXPECT_EQ(take_list(sfilelist(dir.c_str(), "*.z", 1)), "");
    EXPECT_EQ(take_list(sfilelist(path("missing").c_str(), "*", 1)), "");
    EXPECT_EQ(rdx_closedir(), ST_SCAN_NOT_OPEN) << "the scan is closed on every path";
}

TEST_F(FilesList, LongNamesGrowTheList) {
    std::vector<std::string> names;
    // Sixteen names of 200 characters each, 'p' down to 'a', are created in reverse order, so the
    // list must be sorted. The whole list is 16 × 201 = 3216 characters.
    for (char c = 'p'; c >= 'a'; --c) {
        names.push_back(std::string(200, c));
        make(names.back() + ".dat");
    }
    std::sort(names.begin(), names.end());
    std::string up, down;
    for (const auto& n : names) up += " " + n;
    for (auto it = names.rbegin(); it != names.rend(); ++it) down += " " + *it;
    EXPECT_EQ(take_list(sfilelist(dir.c_str(), "*.dat", 1)), up);
    EXPECT_EQ(take_list(sfilelist(dir.c_str(), "*.dat", 0)), down);
}

// The no-replace commit, through renameat2 and through the link() fallback
// that a filesystem without RENAME_NOREPLACE takes: a target that appeared
// while the file was written is never replaced, and no temporary is left.
int rename_flag_refused(const char*, const char*) {
    // This stands in for a renameat2 that rejects the flag with EINVAL, so the commit has to take
    // the link() path.
    errno = EINVAL;
    return -1;
}

TEST_F(FilesReplace, NoReplaceCommitNeverReplaces) {
    for (const bool fallback : {false, true}) {
        SCOPED_TRACE(fallback ? "link fallback" : "renameat2");
        // nullptr selects the default renameat2 path. The second pass installs the refusing
        // function.
        set_rename_noreplace(fallback ? rename_flag_refused : nullptr);
        fs::remove(path("target"));
        replacing_file f;
        ASSERT_EQ(replacing_file_open(path("target").c_str(), REPLACE_NEW_FILE_MODE, &f), STATUS_OK);
        ASSERT_EQ(write(f.fd, "good", 4), 4);
        // finish_new commits only while the target does not exist. Here "target" was removed
        // first, so the commit succeeds.
        EXPECT_EQ(replacing_file_finish_new(&f, STATUS_OK), STATUS_OK);
        EXPECT_EQ(read(path("target")), "good");

        ASSERT_EQ(replacing_file_open(path("late").c_str(), REPLACE_NEW_FILE_MODE, &f), STATUS_OK);
        ASSERT_EQ(write(f.fd, "mine", 4), 4);
        // The target appears after the open and before the commit. The commit must fail with
        // EEXIST and leave the other writer's text untouched.
        make("late", "appeared meanwhile");
        EXPECT_EQ(status_base(replacing_file_finish_new(&f, STATUS_OK)), status_from_errno(EEXIST));
        EXPECT_EQ(read(path("late")), "appeared meanwhile");

        ASSERT_EQ(replacing_file_open(path("failed").c_str(), REPLACE_NEW_FILE_MODE, &f), STATUS_OK);
        // A failing status discards the temporary, and no "failed" file is created.
        EXPECT_EQ(replacing_file_finish_new(&f, status_from_errno(EIO)), status_from_errno(EIO));
        EXPECT_FALSE(fs::exists(path("failed")));

        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"late", "target"})) << "no temporary files left";
        // "late" is removed so that the next pass starts with the same directory.
        fs::remove(path("late"));
    }
    // The default rename is restored so later tests do not take the fallback.
    set_rename_noreplace(nullptr);
}

// Pending temporaries are removed on every way out: exit(), and a signal
// handler that runs the exit clean-ups and ends with _exit().  The
// terminating signals are held from a commit on, not before.
TEST_F(FilesReplace, PendingTemporariesRemovedOnEveryExit) {
    for (const bool by_signal : {false, true}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Static storage keeps these records at fixed addresses for the whole life of the
            // child.
            static replacing_file first, second, done;
            if (replacing_file_open(path("one").c_str(), REPLACE_NEW_FILE_MODE, &first) != STATUS_OK ||
                replacing_file_open(path("two").c_str(), REPLACE_NEW_FILE_MODE, &second) != STATUS_OK) {
                // Each step fails with its own code, 3, 4 or 5, so a wrong status in the parent
                // shows which step went wrong.
                _exit(3);
            }
            // Opening a temporary alone must not hold the terminating signals.
            if (terminating_signals_held()) _exit(4);
            // After a commit the signals must be held, so this finishes "kept" and checks for
            // that.
            if (replacing_file_open(path("kept").c_str(), REPLACE_NEW_FILE_MODE, &done) != STATUS_OK ||
                replacing_file_finish(&done, STATUS_OK) != STATUS_OK || !terminating_signals_held()) {
                _exit(5);
            }
            if (by_signal) {
                // The handler runs the exit clean-ups and ends the child with status 1 from inside
                // the signal. This is the second of the two ways out being tested.
                signal(SIGUSR1, [](int) { exit_after_cleanups(1); });
                raise(SIGUSR1);
            }
            // This is the plain exit() way out, and it is reached only when by_signal is false.
            std::exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
        // Only the committed file remains. The temporaries for "one" and "two" were removed, and
        // neither name was created.
        EXPECT_EQ(left, std::vector<std::string>{"kept"}) << by_signal;
        fs::remove(path("kept"));
    }
}

}  // namespace
