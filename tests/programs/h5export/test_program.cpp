// The h5export program run as a user runs it: usage, the option and
// configuration checks, the input reads, the log lines, and that a failed
// conversion leaves no output file (and no temporary one) behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kH5export = std::string(NIMB_BINARY_DIR) + "/programs/h5export/h5export";
const std::string kBuilder = std::string(NIMB_SOURCE_DIR) + "/tests/support/product_builder.py";

const char* const kSiteConf = "SITE 2975 FMI_RADAR TESTSITE 0 Vantaa VAN 0 UTC UTC 0\n";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Length of the time-stamp prefix "dd MON yyyy hh:mm:ss.mmm:" that begins
// the line ("d" a digit or, for the first, a blank; "M" an upper-case
// letter), or 0 when the line does not begin with one.
std::size_t stamp_length(const std::string& line) {
    static constexpr char shape[] = "bd MMM dddd dd:dd:dd.ddd:";
    constexpr std::size_t length = sizeof shape - 1;
    if (line.size() < length) return 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = line[i];
        const bool fits = shape[i] == 'd'   ? std::isdigit(static_cast<unsigned char>(c)) != 0
                          : shape[i] == 'b' ? c == ' ' || std::isdigit(static_cast<unsigned char>(c)) != 0
                          : shape[i] == 'M' ? c >= 'A' && c <= 'Z'
                                            : c == shape[i];
        if (!fits) return 0;
    }
    return length;
}

// Lines of a log, each without its time-stamp prefix; a line without one
// is kept whole (and then compares unequal).
std::vector<std::string> messages(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(stamp_length(line)));
    return lines;
}

class H5exportProgram : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/h5program.XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        for (const char* sub : {"/conf", "/log", "/out"}) fs::create_directory(dir_ + sub);
        conf(kSiteConf);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void conf(const std::string& text) { write_file(dir_ + "/conf/h5export.conf", text); }

    // Builds a product with the product builder's command line.
    std::string product(const std::string& args, const char* name = "in.prd") {
        const std::string path = dir_ + "/" + name;
        const std::string command = "/usr/bin/python3 " + kBuilder + " " + path + " --site TESTSITE " + args;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }

    // Runs h5export (after the shell commands of setup); err_ and log_ get
    // standard error and the log file.
    int run(const std::string& args, const std::string& setup = "") {
        const std::string command = setup + "env NIMB_CONFIG=" + dir_ + "/conf/ NIMB_LOG=" + dir_ + "/log/ " +
                                    kH5export + " " + args + " 2>" + dir_ + "/stderr";
        const int status = std::system(command.c_str());
        err_ = read_file(dir_ + "/stderr");
        log_ = read_file(log_path());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string log_path() const { return dir_ + "/log/h5export.log"; }
    std::string out(const char* name = "out.h5") const { return dir_ + "/out/" + name; }
    std::vector<std::string> out_entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_ + "/out")) names.push_back(entry.path().filename());
        return names;
    }

    std::string dir_;
    std::string err_;
    std::string log_;
};

TEST_F(H5exportProgram, HelpShowsTheUsageOnlyAndFails) {
    const std::string usage =
        "  -ip:<path> -- Specify input pathname\n"
        "  -op:<path> -- Specify output pathname\n"
        "  -help\n"
        "  (all other options ignored)\n";
    for (const char* args : {"-h", "-help", "-ip:x -op:y -hurry"}) {
        EXPECT_EQ(run(args), 1) << args;
        EXPECT_EQ(err_, usage) << args;
        EXPECT_EQ(log_, "") << args;
    }
}

TEST_F(H5exportProgram, UpperCaseHIsIgnored) {
    EXPECT_EQ(run("-H -op:" + out()), 1);
    EXPECT_EQ(messages(log_), std::vector<std::string>{"Error: missing -ip command line option"});
    EXPECT_EQ(err_, "");
}

// Each check ends the program with its own line, and only the first that
// fails is logged.
TEST_F(H5exportProgram, ChecksInOrder) {
    struct check_case {
        const char* conf;
        std::string args;
        const char* line;
    };
    const std::string in = product("--type PPI");
    const check_case cases[] = {
        {kSiteConf, "-op:" + out(), "Error: missing -ip command line option"},
        {kSiteConf, "", "Error: missing -ip command line option"},
        {kSiteConf, "-ip:" + in, "Error: missing -op command line option"},
        {"LOG FILE\n", "-ip:" + in + " -op:" + out(), "Error: No SITE line in the h5export.conf file"},
        // A SITE line with 9 values is rejected and leaves no site.
        {"SITE 2975 FMI_RADAR TESTSITE 0 Vantaa VAN 0 UTC UTC\n", "-ip:" + in + " -op:" + out(),
         "Error: No SITE line in the h5export.conf file"},
    };
    for (const check_case& c : cases) {
        conf(c.conf);
        EXPECT_EQ(run(c.args), 1) << c.args;
        EXPECT_EQ(messages(log_), std::vector<std::string>{c.line}) << c.args;
        EXPECT_TRUE(out_entries().empty());
    }
}

TEST_F(H5exportProgram, ShortInputsAreBadReads) {
    struct read_case {
        const char* builder_args;
        std::string line;
    };
    // size-mismatch: the size word promises 1000 bytes more than the file has.
    const std::string size_mismatch_line = "Bad read2, got120, wanted1120";
    const read_case cases[] = {
        {"--type PPI --size 10 12 --negative short-file", "Bad read, got100, wanted640"},
        {"--type PPI --size 10 12 --negative size-mismatch", size_mismatch_line},
    };
    for (const read_case& c : cases) {
        const std::string in = product(c.builder_args);
        EXPECT_EQ(run("-ip:" + in + " -op:" + out()), 1) << c.builder_args;
        EXPECT_EQ(messages(log_), std::vector<std::string>{c.line}) << c.builder_args;
        EXPECT_TRUE(out_entries().empty());
        // A file is mapped, a pipe is read: both tell the same shortfall.
        fs::remove(log_path());
        EXPECT_EQ(run("-ip:/dev/stdin -op:" + out(), "cat " + in + " | "), 1) << c.builder_args;
        EXPECT_EQ(messages(log_), std::vector<std::string>{c.line}) << c.builder_args;
        EXPECT_TRUE(out_entries().empty());
        fs::remove(log_path());
    }
}

TEST_F(H5exportProgram, ProductFromAPipeConverts) {
    const std::string in = product("--type PPI --info elevation=0.5");
    EXPECT_EQ(run("-ip:/dev/stdin -op:" + out(), "cat " + in + " | "), 0) << log_ << err_;
    EXPECT_EQ(log_, "");
    EXPECT_EQ(read_file(out()).substr(0, 8), "\x89HDF\r\n\x1a\n");
}

TEST_F(H5exportProgram, InputThatCannotBeOpenedFails) {
    EXPECT_EQ(run("-ip:" + dir_ + "/missing.prd -op:" + out()), 1);
    ASSERT_EQ(messages(log_).size(), 1u);
    EXPECT_NE(log_.find("missing.prd"), std::string::npos) << log_;
    EXPECT_TRUE(out_entries().empty());
}

// Every line carries the local date and time to the millisecond, on the
// terminal and in the file alike; verbose adds the zone line first.
TEST_F(H5exportProgram, LogLinesAreTimeStamped) {
    conf(std::string("LOG BOTH\nVERBOSE\n") + kSiteConf);
    EXPECT_EQ(run("-op:" + out()), 1);
    for (const std::string* text : {&err_, &log_}) {
        std::istringstream in(*text);
        for (std::string l; std::getline(in, l);) ASSERT_NE(stamp_length(l), 0u) << l;
        EXPECT_EQ(messages(*text), (std::vector<std::string>{"Verbose Logging On, TZ=UTC",
                                                             "Error: missing -ip command line option"}));
    }
}

TEST_F(H5exportProgram, LogNoneWritesNowhereAndStillFails) {
    conf(std::string("LOG NONE\n") + kSiteConf);
    EXPECT_EQ(run("-op:" + out()), 1);
    EXPECT_EQ(err_, "");
    EXPECT_FALSE(fs::exists(log_path()));
}

TEST_F(H5exportProgram, ConvertsAndReplacesAnExistingFile) {
    const std::string in = product("--type PPI --info elevation=0.5");
    write_file(out(), "an older file");
    EXPECT_EQ(run("-ip:" + in + " -op:" + out()), 0) << log_ << err_;
    EXPECT_EQ(log_, "");  // no closing line
    EXPECT_EQ(read_file(out()).substr(0, 8), "\x89HDF\r\n\x1a\n");
    EXPECT_EQ(out_entries(), std::vector<std::string>{"out.h5"});
}

// A product that does not hold what its header says is refused before any
// byte past it is read (the sanitizer build checks the reads) and before an
// output file exists; an existing file at the output path stays as it was.
TEST_F(H5exportProgram, TruncatedProductsAreRefused) {
    const char* const cases[] = {
        // Size word and file hold half the image.
        "--type PPI --size 10 12 --negative short-data",
        "--type CAPPI --data-type 9 --size 10 12 --negative short-data",
        // Ten levels announced, five present.
        "--type VVP --info levels=10 --info vvp_flags=0x5 --size 84 5 1",
    };
    for (const char* args : cases) {
        const std::string in = product(args);
        write_file(out(), "an older file");
        EXPECT_EQ(run("-ip:" + in + " -op:" + out()), 1) << args;
        ASSERT_EQ(messages(log_).size(), 1u) << log_;
        EXPECT_EQ(messages(log_)[0].rfind("Error: Product is truncated", 0), 0u) << log_;
        EXPECT_EQ(read_file(out()), "an older file");
        EXPECT_EQ(out_entries(), std::vector<std::string>{"out.h5"});
    }
}

// Sections have no map geometry to refuse odd sizes; the sizes themselves
// are checked before the library sees them (a negative size would pass as
// a huge unsigned one).
TEST_F(H5exportProgram, SectionWithoutPixelsIsRefused) {
    for (const char* args : {"--type RHI --size 0 8", "--type XSECT --size 16 -3"}) {
        const std::string in = product(args);
        EXPECT_EQ(run("-ip:" + in + " -op:" + out()), 1) << args;
        ASSERT_EQ(messages(log_).size(), 1u) << log_;
        EXPECT_EQ(messages(log_)[0].rfind("Error: Product size", 0), 0u) << log_;
        EXPECT_TRUE(out_entries().empty());
    }
}

TEST_F(H5exportProgram, SizeWordBelowTheHeaderIsRefused) {
    std::string bytes = read_file(product("--type PPI")).substr(0, 640);
    bytes[4] = 100;  // size word 100
    bytes[5] = bytes[6] = bytes[7] = 0;
    write_file(dir_ + "/small.prd", bytes + std::string(100, '\0'));
    EXPECT_EQ(run("-ip:" + dir_ + "/small.prd -op:" + out()), 1);
    ASSERT_EQ(messages(log_).size(), 1u) << log_;
    EXPECT_NE(log_.find("100"), std::string::npos) << log_;
    EXPECT_TRUE(out_entries().empty());
}

TEST_F(H5exportProgram, MissingOutputDirectoryLeavesNoFile) {
    const std::string in = product("--type PPI");
    EXPECT_EQ(run("-ip:" + in + " -op:" + dir_ + "/no/such/dir/out.h5"), 1);
    ASSERT_EQ(messages(log_).size(), 1u) << log_;
    EXPECT_NE(log_.find(dir_ + "/no/such/dir/out.h5"), std::string::npos) << log_;
    EXPECT_FALSE(fs::exists(dir_ + "/no"));
}

// An output directory that cannot be written: the file cannot even begin.
TEST_F(H5exportProgram, UnwritableOutputDirectoryLeavesNoFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
    const std::string in = product("--type PPI");
    chmod((dir_ + "/out").c_str(), 0500);
    EXPECT_EQ(run("-ip:" + in + " -op:" + out()), 1);
    chmod((dir_ + "/out").c_str(), 0700);
    EXPECT_EQ(messages(log_).size(), 1u) << log_;
    EXPECT_TRUE(out_entries().empty());
}

// A disk that fills up while the file is written (a file-size limit makes
// every write past it fail; the program ignores the limit's signal): when
// the data are written (past 8 KB), or only when the file is closed and the
// library writes what it still held (one byte below the whole file).  The
// failure is logged under the output's name, and the last line gives the
// system's reason with that name; the library prints no error stack of its
// own on standard error.  Neither the file nor a temporary one stays, and
// an earlier file is left as it was.
TEST_F(H5exportProgram, FullDiskLeavesNoFile) {
    const std::string in = product("--type PPI --data-type 9 --size 300 300 --pattern random:2");
    ASSERT_EQ(run("-ip:" + in + " -op:" + out()), 0) << log_;
    const auto whole = fs::file_size(out());
    const struct {
        std::string limit;
        const char* call;  // the HDF5 call that fails
    } cases[] = {
        {"ulimit -f 16; ", "H5Dwrite_chunk(data)"},
        {"/usr/bin/prlimit --fsize=" + std::to_string(whole - 1) + " ", "H5Fclose(file)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        write_file(out(), "an older file");
        fs::remove(log_path());
        const std::string setup = "export NIMB_NLS=" NIMB_BINARY_DIR "/nls/; " + c.limit;
        EXPECT_EQ(run("-ip:" + in + " -op:" + out(), setup), 1);
        const std::vector<std::string> want = {
            "Error: Can not write HDF5 file " + out() + ": HDF5 call failed: " + c.call,
            "File too large <" + out() + ">",
        };
        EXPECT_EQ(messages(log_), want) << log_;
        EXPECT_EQ(err_, "");
        EXPECT_EQ(read_file(out()), "an older file");
        EXPECT_EQ(out_entries(), std::vector<std::string>{"out.h5"});
    }
}

// The output path names a directory: the complete file cannot take its
// name, and the temporary file goes.
TEST_F(H5exportProgram, OutputThatCannotBeReplacedLeavesNoTemporaryFile) {
    const std::string in = product("--type PPI");
    fs::create_directory(out("taken"));
    write_file(out("taken") + "/inside", "x");
    EXPECT_EQ(run("-ip:" + in + " -op:" + out("taken")), 1);
    ASSERT_EQ(messages(log_).size(), 1u) << log_;
    EXPECT_EQ(out_entries(), std::vector<std::string>{"taken"});
    EXPECT_EQ(read_file(out("taken") + "/inside"), "x");
}

// A raw product passes through the file writer first; when its volume
// cannot be converted (here: records of zeros, no ingest header), the file
// written so far goes too.
TEST_F(H5exportProgram, RawProductThatCannotBeConvertedLeavesNoFile) {
    const std::string in = product("--type RAW --info mask=2");
    EXPECT_EQ(run("-ip:" + in + " -op:" + out()), 1);
    EXPECT_EQ(messages(log_).size(), 1u) << log_;
    EXPECT_TRUE(out_entries().empty());
}

}  // namespace
