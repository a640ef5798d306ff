// adidsexport end to end: refusals, the image read back from the records,
// and the records over a serial line (a pseudo-terminal and a named-pipe
// pair) byte for byte as standard output gets them, the terminal given back
// after a normal run and after a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "product/color_options.h"
#include "product/product_records.h"
#include "support/adids_decode.h"
#include "support/program_runner.h"
#include "support/pseudo_terminal.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

// The shared configuration: log to the terminal and two PRODUCT lines. The product built by
// default matches only the second line, so every successful run below reports command code 5.
const std::vector<std::string> kConf = {"LOG TERM", "PRODUCT 7 OTHER PPI *", "PRODUCT 5 TEST* PPI T*"};

// Each test gets its own workspace directory, and the destructor removes it even when an ASSERT
// leaves the test early.
struct workspace {
    progrun::workspace w = progrun::make_workspace("adidsexport");
    ~workspace() { progrun::remove_workspace(w); }
    fs::path path(const std::string& name) const { return w.dir / name; }
    void conf(const std::vector<std::string>& lines) const { progrun::write_conf(w, "adidsexport.conf", lines); }
};

// Runs the program under test with the product file on standard input and the workspace's
// environment, plus any variables given in env.
progrun::run_spec spec_of(const workspace& w, const fs::path& input, const std::vector<std::string>& args = {},
                          const std::map<std::string, std::optional<std::string>>& env = {}) {
    progrun::run_spec spec;
    spec.program = ADIDSEXPORT_PROG;
    spec.args = args;
    spec.env = progrun::environment(w.w, env);
    spec.stdin_path = input.string();
    return spec;
}

bytes to_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

// Returns an empty string when the run printed no lines, so a comparison fails cleanly instead of
// touching an empty vector.
std::string last_line(const progrun::run_result& r) { return r.lines.empty() ? std::string() : r.lines.back(); }

// One refused product: the run must exit 1 and end with this line. Only cases that need another
// configuration replace the default kConf.
struct refusal {
    const char* name;
    std::vector<std::string> args;
    std::string line;
    std::vector<std::string> conf = kConf;
};

TEST(AdidsexportRuns, Refusals) {
    // Both serial configurations name a device that is empty or starts with a blank. Each must be
    // refused before anything is written.
    std::vector<std::string> serial_empty = kConf;
    serial_empty.insert(serial_empty.end(), {"OUTPUT SERIAL", "SERIAL_DEVICE \"\""});
    std::vector<std::string> serial_blank = kConf;
    serial_blank.insert(serial_blank.end(), {"OUTPUT SERIAL", "SERIAL_DEVICE \" /dev/ttyS0\""});
    const refusal cases[] = {
        {"no_product_line", {}, "ERROR: No PRODUCT line in the adidsexport.conf file\n", {"LOG TERM"}},
        {"bad_id", {"--negative", "bad-header-id"}, "ERROR: File header contains invalid ID.\n"},
        {"raw", {"--type", "RAW"}, "ERROR: Product type RAW (15) not supported.\n"},
        {"stat", {"--type", "STAT"}, "ERROR: Product type STAT (20) not supported.\n"},
        {"too_wide", {"--size", "325", "10"}, "ERROR: Product size of 325x10 pixels exceeds max of 324x240.\n"},
        {"too_high", {"--size", "10", "241"}, "ERROR: Product size of 10x241 pixels exceeds max of 324x240.\n"},
        {"second_site_name", {"--site", "TESTSITE", "--site2", "ELSEWHERE"},
         "ERROR, NIMB PPI product 'TEST' not found in config product list\n"},
        {"name", {"--name", "DBZ"}, "ERROR, NIMB PPI product 'DBZ' not found in config product list\n"},
        {"type", {"--type", "CAPPI"}, "ERROR, NIMB CAPPI product 'TEST' not found in config product list\n"},
        {"zero_pixel", {"--negative", "zero-pixel"}, "ERROR, product has invalid scale\n"},
        {"truncated", {"--negative", "size-mismatch"}, "ERROR: Bad read2, got80, wanted1080\n"},
        {"size_below_image", {"--negative", "short-data"},
         "ERROR: Product size 680 is below the 720 bytes of its 10 x 8 image\n"},
        {"short_header", {"--negative", "short-file"}, "ERROR: Bad read, got100, wanted640\n"},
        {"zero_rows", {"--size", "10", "0"}, "ERROR: Bad image size 10 x 0\n"},
        {"empty_serial_device", {}, "ERROR: Serial device '' gives no line to write to\n", serial_empty},
        {"blank_serial_device", {}, "ERROR: Serial device ' /dev/ttyS0' gives no line to write to\n", serial_blank},
    };
    // A fresh workspace per case keeps one case's configuration and product file from reaching the
    // next.
    for (const refusal& c : cases) {
        workspace w;
        w.conf(c.conf);
        const fs::path in = w.path("in.prd");
        progrun::build_product(in, c.args);
        const auto r = progrun::run(spec_of(w, in));
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
        EXPECT_EQ(last_line(r), c.line) << c.name << "\n" << r.err;
        // A refusal must not have sent any record to standard output.
        EXPECT_TRUE(r.out.empty()) << c.name;
    }
}

// No configuration is written at all. The run must fail as if the file lacked PRODUCT lines, and
// that message is looked for in adidsexport.log in the workspace.
TEST(AdidsexportRuns, NoConfigurationFileMeansNoProductLine) {
    workspace w;
    const fs::path in = w.path("in.prd");
    progrun::build_product(in, {});
    const auto r = progrun::run(spec_of(w, in));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    // The whole log is read through rdbuf. A substring search lets other lines come before or
    // after the message.
    std::ifstream log(w.path("adidsexport.log"));
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("ERROR: No PRODUCT line in the adidsexport.conf file\n"), std::string::npos)
        << text.str();
}

TEST(AdidsexportRuns, FullStandardOutputIsAFailure) {
    workspace w;
    w.conf(kConf);
    const fs::path in = w.path("in.prd");
    progrun::build_product(in, {});
    progrun::run_spec spec = spec_of(w, in);
    // The shell redirects standard output to /dev/full, where every write fails with ENOSPC. "$0"
    // is the program path passed after the script. The run must report the failed fwrite, exit 1
    // and never print its Converted line.
    spec.program = "/bin/sh";
    spec.args = {"-c", "exec \"$0\" > /dev/full", ADIDSEXPORT_PROG};
    const auto r = progrun::run(spec);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r), "fwrite: No space left on device\n") << r.err;
    EXPECT_EQ(r.err.find("Converted"), std::string::npos);
}

// The product's colours as the colour library maps them with the options
// of the run: the low four bits of each mapped byte.
bytes expected_colors(const bytes& product, const std::vector<std::string>& options) {
    // Builds an argv shaped like the program's, with a name first and then the options, so
    // parse_color_options reads the options the same way.
    std::vector<const char*> argv = {"adidsexport"};
    for (const auto& o : options) argv.push_back(o.c_str());
    color_options opts{};
    parse_color_options(static_cast<int>(argv.size()), argv.data(), &opts);
    // The expected colours are always computed with the top of the scale open, whatever the
    // options contain.
    opts.flags |= COLOR_SCALE_TOP_OPEN;
    // The product starts with a product_header. The size_x by size_y pixels follow at
    // PRODUCT_HEADER_SIZE.
    const auto& header = *reinterpret_cast<const product_header*>(product.data());
    color_lookup lookup{};
    render_levels_image(header.config.data_type, &header.end, &lookup, nullptr, &opts);
    const std::size_t n = static_cast<std::size_t>(header.config.size_x) * header.config.size_y;
    bytes colors(n);
    // Data type 9 stores 16-bit pixels and every other type 8-bit ones. For example, the 324 by
    // 240 dBZ2 case maps 77760 two-byte pixels.
    const int bits = header.config.data_type == 9 ? 16 : 8;
    EXPECT_TRUE(map_pixels_bytes(product.data() + PRODUCT_HEADER_SIZE, static_cast<int32_t>(n), &lookup, bits,
                                 colors.data()) == 1);
    for (uint8_t& c : colors) c &= 0x0F;
    return colors;
}

TEST(AdidsexportRuns, RecordsGiveTheColourImageBack) {
    struct image_case {
        const char* name;
        std::vector<std::string> product;
        std::vector<std::string> options;
        int width, height;
    };
    const image_case cases[] = {
        {"dBZ_default", {"--size", "37", "21", "--pattern", "random:5"}, {}, 37, 21},
        {"dBZ_five_colours", {"--size", "300", "4", "--pattern", "random:6"}, {"-colors:5"}, 300, 4},
        {"dBZ2_seams", {"--data-type", "9", "--size", "324", "240", "--pattern", "random:7"},
         {"-seams:30000:31000:32000:33000:34000:35000:36000:37000:38000:39000:40000:41000:42000:43000:44000:45000",
          "-colors:12"},
         324, 240},
        {"one_colour_rows", {"--size", "324", "3", "--pattern", "zero"}, {}, 324, 3},
    };
    for (const image_case& c : cases) {
        workspace w;
        w.conf(kConf);
        const fs::path in = w.path("in.prd");
        progrun::build_product(in, c.product);
        const auto r = progrun::run(spec_of(w, in, c.options));
        ASSERT_EQ(r.status, 0) << c.name << "\n" << r.err;
        // The records on standard output are decoded back into a width by height image. Any error
        // in runs or row order shows up as a mismatch with the library's own mapping.
        const auto records = adids::parse(to_bytes(r.out));
        EXPECT_EQ(adids::image(records, c.width, c.height), expected_colors(progrun::read_bytes(in), c.options))
            << c.name;
        // Every record carries the command code of the matching PRODUCT line.
        for (const auto& rec : records) EXPECT_EQ(rec.command_code, 5) << c.name;
        EXPECT_EQ(last_line(r), "Converted PPI product: TEST, Date: 12:00:00  1 JUN 2004, CommandCode:5\n") << c.name;
    }
}

TEST(AdidsexportRuns, FirstMatchingLineGivesTheCommandCode) {
    workspace w;
    // Both lines match a RAIN1 product named RAIN1HOUR, so the earlier line, with code 3, must be
    // the one used.
    w.conf({"LOG TERM", "PRODUCT 3 * RAIN1 RAIN*", "PRODUCT 4 * RAIN1 *"});
    const fs::path in = w.path("in.prd");
    progrun::build_product(in, {"--type", "RAIN1", "--name", "RAIN1HOUR", "--site", "KUM", "--site2", "ANYSITE"});
    const auto r = progrun::run(spec_of(w, in));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(adids::parse(to_bytes(r.out)).front().command_code, 3);
    EXPECT_EQ(last_line(r), "Converted RAIN1 product: RAIN1HOUR, Date: 12:00:00  1 JUN 2004, CommandCode:3\n");
}

// The largest product: random dBZ codes (many runs per row), and a bottom
// row of a run of 100 pixels of colour 0 and one of the top colour, so the
// last line record holds the byte 0x64 ('d') that upper-casing output would
// change, and no newline byte follows it.
fs::path build_large_product(const workspace& w) {
    const fs::path in = w.path("large.prd");
    progrun::build_product(in, {"--size", "324", "240", "--pattern", "random:11"});
    bytes product = progrun::read_bytes(in);
    // Overwrites the first stored row of pixels: 0 for x below 100 and 200 above. The record
    // checks below show this row comes out as row 0.
    for (int x = 0; x < 324; ++x) product[PRODUCT_HEADER_SIZE + x] = x < 100 ? 0 : 200;
    progrun::write_bytes(in, product);
    return in;
}

// The same product with OUTPUT FILE: the bytes the peer must receive.
std::string records_on_standard_output(const workspace& w, const fs::path& in) {
    // This run uses kConf, which has no OUTPUT line, so the records go to standard output and
    // become the reference byte stream.
    const auto r = progrun::run(spec_of(w, in));
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

bool has_exited(pid_t pid) {
    siginfo_t info{};
    // WNOHANG makes this a check that never blocks. WNOWAIT leaves the child waitable, so
    // progrun::finish can still reap it and read its status. si_pid stays 0 until the child has
    // exited.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Reads the descriptor until the run has ended and nothing more comes.
std::string read_until_exit(int fd, pid_t pid) {
    std::string got;
    char buffer[4096];
    for (;;) {
        const bool exited = has_exited(pid);
        pollfd p{fd, POLLIN, 0};
        // Before exit, the 20 ms poll keeps the exit check frequent. After exit, up to 100 ms is
        // allowed for bytes still buffered. The loop returns only when an exit seen before the
        // poll is followed by no data, so output written just before exit is drained. A read of 0
        // or an error also falls through to that check.
        if (poll(&p, 1, exited ? 100 : 20) == 1 && (p.revents & POLLIN) != 0) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
        }
        if (exited) return got;
    }
}

TEST(AdidsexportSerial, PseudoTerminalGetsTheRecordsExactlyAndIsGivenBack) {
    struct speed_case {
        const char* baud;
        speed_t during;
    };
    // A baud of 19200 must set that output speed. A baud of 0 must leave the line at 2400.
    const speed_case cases[] = {{"19200", B19200}, {"0", B2400}};
    for (const speed_case& c : cases) {
        workspace w;
        w.conf(kConf);
        const fs::path in = build_large_product(w);
        const std::string expected = records_on_standard_output(w, in);
        const auto records = adids::parse(to_bytes(expected));
        // Record 240 is row 0, the row build_large_product wrote. Its first run is 100 pixels
        // long, and 100 is the byte 0x64 at offset 7 of that record.
        ASSERT_EQ(records.size(), 242u);
        const adids::record& bottom = records[240];
        ASSERT_EQ(bottom.row, 0);
        EXPECT_EQ(bottom.runs.front().length, 100);
        EXPECT_EQ(static_cast<uint8_t>(expected[bottom.offset + 7]), 0x64);
        // No newline after it: on a line-buffered terminal it is still buffered at the close.
        EXPECT_EQ(expected.find('\n', bottom.offset), std::string::npos);

        pseudo_terminal pty;
        // The terminal is put in cooked mode before the run, so `before` shows whether the program
        // gives these settings back.
        pty.set_cooked();
        const termios before = pty.attributes();
        std::vector<std::string> conf = kConf;
        conf.insert(conf.end(), {"OUTPUT SERIAL", "SERIAL_DEVICE " + pty.slave, std::string("SERIAL_BAUD ") + c.baud});
        w.conf(conf);
        const auto started = progrun::start(spec_of(w, in));
        // The records fill the terminal's buffer before the run can end.
        ASSERT_TRUE(pty.readable(10000)) << c.baud;
        // While the run writes, the line must be raw: the case's speed, no output processing (so
        // no newline translation) and no local modes.
        const termios during = pty.attributes();
        EXPECT_EQ(cfgetospeed(&during), c.during) << c.baud;
        EXPECT_EQ(during.c_oflag, 0u) << c.baud;
        EXPECT_EQ(during.c_lflag, 0u) << c.baud;
        // Reading the master until the run ends lets the writer finish. The byte-for-byte
        // comparison catches any translated or lost byte, the unterminated tail included.
        const std::string got = read_until_exit(pty.master, started.pid);
        const auto r = progrun::finish(started);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(got.size(), expected.size()) << c.baud;
        EXPECT_TRUE(got == expected) << c.baud;
        EXPECT_EQ(last_line(r), "Converted PPI product: TEST, Date: 12:00:00  1 JUN 2004, CommandCode:5\n");
        // After a normal run, the terminal's attributes must match the cooked settings taken
        // before it.
        expect_same_line(pty.attributes(), before);
    }
}

TEST(AdidsexportSerial, NamedPipePairWithAReaderGetsTheRecordsExactly) {
    workspace w;
    const fs::path in = build_large_product(w);
    w.conf(kConf);
    const std::string expected = records_on_standard_output(w, in);
    const fs::path x = w.path("line-x");
    ASSERT_EQ(mkfifo(x.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(w.path("line-y").c_str(), 0600), 0);
    // The read end is opened first and with O_NONBLOCK, which succeeds without a writer. The
    // program's open for writing then finds a reader already present.
    const int reader = open(x.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::vector<std::string> conf = kConf;
    conf.insert(conf.end(), {"OUTPUT SERIAL", "SERIAL_DEVICE " + x.string()});
    w.conf(conf);
    const auto started = progrun::start(spec_of(w, in));
    const std::string got = read_until_exit(reader, started.pid);
    const auto r = progrun::finish(started);
    // The reader is closed only after the run has been reaped.
    close(reader);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(last_line(r), "Converted PPI product: TEST, Date: 12:00:00  1 JUN 2004, CommandCode:5\n");
}

TEST(AdidsexportSerial, ALineThatDoesNotOpenIsReported) {
    workspace w;
    const fs::path in = w.path("in.prd");
    progrun::build_product(in, {});
    { std::ofstream plain(w.path("plain")); }
    struct row {
        std::string device;
        std::string line;  // the reported status without a message catalogue
    };
    const row rows[] = {
        {w.path("missing").string(), "Message #101, Facility #107. <" + w.path("missing").string() + ">\n"},
        {w.path("plain").string(), "Message #57, Facility #107. <" + w.path("plain").string() + ">\n"},
    };
    // The workspace and product are shared by the rows. w.conf writes each row's configuration
    // before its run.
    for (const row& r : rows) {
        std::vector<std::string> conf = kConf;
        conf.insert(conf.end(), {"OUTPUT SERIAL", "SERIAL_DEVICE " + r.device});
        w.conf(conf);
        const auto run = progrun::run(spec_of(w, in));
        // A device that cannot be opened must end the run with status 1, the reported line and no
        // output.
        EXPECT_EQ(run.status, 1) << r.device;
        EXPECT_EQ(last_line(run), r.line) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

TEST(AdidsexportSerial, ASignalWhileTheWriterWaitsGivesTheLineBack) {
    workspace w;
    const fs::path in = build_large_product(w);
    pseudo_terminal pty;
    pty.set_cooked();
    const termios before = pty.attributes();
    std::vector<std::string> conf = kConf;
    conf.insert(conf.end(), {"OUTPUT SERIAL", "SERIAL_DEVICE " + pty.slave});
    w.conf(conf);
    // The signal may end the run inside an allocation.
    const auto started =
        progrun::start(spec_of(w, in, {}, {{"ASAN_OPTIONS", progrun::asan_options_with("detect_leaks=0")}}));
    ASSERT_TRUE(pty.readable(10000));
    // Nothing is read: the writer fills the terminal's buffer and waits.
    usleep(300 * 1000);
    ASSERT_FALSE(has_exited(started.pid));
    EXPECT_EQ(pty.attributes().c_oflag, 0u);
    // SIGTERM arrives while the writer is blocked. The run must exit 1 without its Converted line,
    // and the cooked settings must be back afterwards.
    ASSERT_EQ(kill(started.pid, SIGTERM), 0);
    // Draining the master lets any pending write complete, and the loop returns only once the run
    // has exited.
    read_until_exit(pty.master, started.pid);
    const auto r = progrun::finish(started);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.find("Converted"), std::string::npos);
    expect_same_line(pty.attributes(), before);
}

}  // namespace
