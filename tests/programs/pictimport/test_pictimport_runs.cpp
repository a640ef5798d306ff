// pictimport end to end: GIF input embedded as it is, other inputs
// rewritten as GIF at their path and embedded, the header fields, product
// names, refusals, and the input kept whole on every failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/gif_decoders.h"
#include "support/le_bytes.h"
#include "support/program_runner.h"
#include "support/run_command.h"

namespace {

namespace fs = std::filesystem;
using progrun::run_result;

// Each test gets its own fresh workspace, made in SetUp and removed in TearDown, so files and
// configuration never carry over between tests.
class Pictimport : public ::testing::Test {
protected:
    void SetUp() override { w = progrun::make_workspace("pictimport"); }
    void TearDown() override { progrun::remove_workspace(w); }

    std::string path(const std::string& name) const { return (w.dir / name).string(); }

    // The command runs in a subshell with standard error folded into the captured text, so a
    // failed picture tool shows both the command and its complaints; the assertion only returns
    // from this helper.
    void make(const std::string& command) {
        std::string output;
        ASSERT_EQ(run_command("(" + command + ") 2>&1", &output), 0) << command << "\n" << output;
    }

    // Runs pictimport, through a shell line that sets limits when prefix
    // is given ("ulimit ...; ").
    run_result run(const std::vector<std::string>& args, const std::string& prefix = "",
                   const std::vector<std::string>& conf = {"LOG TERM", "VERBOSE", "SITENAME PICSITE"}) {
        // The configuration is rewritten before every run, so each call uses exactly the lines it
        // passes; the default logs to the terminal, turns on verbose logging and sets the site
        // name the header tests read back.
        progrun::write_conf(w, "pictimport.conf", conf);
        if (prefix.empty()) return progrun::run({PICTIMPORT_PROG, args, progrun::environment(w), "", -1});
        // The program becomes $0 and its arguments $1 onward; exec replaces the shell, so the
        // status and signal seen are the program's own and the limits set by prefix apply to it
        // alone.
        std::vector<std::string> shell = {"-c", prefix + "exec \"$0\" \"$@\"", PICTIMPORT_PROG};
        shell.insert(shell.end(), args.begin(), args.end());
        return progrun::run({"/bin/sh", shell, progrun::environment(w), "", -1});
    }

    // Names come back in directory iteration order, which is unspecified, so callers compare them
    // as a set or as a single entry.
    std::vector<std::string> entries(const fs::path& dir) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    }

    progrun::workspace w;
};

std::string text_of(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The product is a 640-byte header followed by the GIF bytes unchanged; e.g. a 1000-byte GIF gives
// a 1640-byte product whose size is also stored at offset 4.
TEST_F(Pictimport, GifInputIsEmbeddedUnchanged) {
    make("pgmramp -diagonal 40 30 | pamtogif > '" + path("in.gif") + "'");
    const auto before = progrun::read_bytes(path("in.gif"));
    const run_result r = run({"-ip:" + path("in.gif"), "-op:" + path("out.prd")});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(progrun::read_bytes(path("in.gif")), before);
    const le::bytes product = progrun::read_bytes(path("out.prd"));
    ASSERT_EQ(product.size(), before.size() + 640);
    EXPECT_EQ(std::vector<uint8_t>(product.begin() + 640, product.end()), before);
    EXPECT_EQ(le::get_i32(product, 4), static_cast<int32_t>(before.size() + 640));
    EXPECT_EQ(le::get_i16(product, 24), 27);
    EXPECT_EQ(le::get_i32(product, 112), 40);
    EXPECT_EQ(le::get_i32(product, 116), 30);
    EXPECT_EQ(le::get_i32(product, 120), 1);
    // The 12-byte name field holds the input's base name, uppercased, without extension and padded
    // with spaces: "in.gif" gives "IN" plus ten spaces.
    EXPECT_EQ(le::get_text(product, 74, 12), "IN          ");
    // The SITENAME value from the configuration, padded to 16 bytes.
    EXPECT_EQ(le::get_text(product, 406, 16), "PICSITE         ");
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.front(), "Verbose Logging On.\n");
    // The final log line reports the number of bytes written, which must match the product file's
    // size.
    EXPECT_EQ(r.lines.back(), "Wrote " + std::to_string(product.size()) + " bytes, \n");
}

TEST_F(Pictimport, OtherInputsAreRewrittenAsGifAndEmbedded) {
    fs::create_directories(w.dir / "data" / "sat");
    const struct {
        const char* file;
        const char* command;  // writes the picture to standard output
        int width;
        int height;
        const char* name;
    } cases[] = {
        {"data/sat/Img_0815.jpg", "ppmpat -g3 -randomseed 1 70 50 | cjpeg", 70, 50, "IMG_0815    "},
        {"grey.jpg", "pgmramp -diagonal 33 21 | cjpeg -grayscale", 33, 21, "GREY        "},
        {"ramp.pgm", "pgmramp -lr 64 9", 64, 9, "RAMP        "},
        {"noise.ppm", "ppmpat -madras -randomseed 2 90 60", 90, 60, "NOISE       "},
        {"scan.tif", "ppmpat -g3 -randomseed 4 45 31 | pnmtotiff -lzw", 45, 31, "SCAN        "},
    };
    // Each case writes a picture of another type at its path, runs the program and then expects
    // that path to hold a GIF.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string input = path(c.file);
        make(std::string(c.command) + " > '" + input + "'");
        const run_result r = run({"-ip:" + input, "-op:" + path("out.prd")});
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        // The input path is read after the run: the program has replaced the original picture with
        // its GIF rewrite.
        const auto gif = progrun::read_bytes(input);
        ASSERT_GT(gif.size(), 20u);
        EXPECT_EQ(text_of(gif).substr(0, 6), "GIF89a");
        // Two independent decoders must both accept the GIF and agree on its size; at most 256
        // distinct colours is the GIF palette bound.
        for (const auto& d : {gifcheck::with_giftopnm(input), gifcheck::with_pil(input)}) {
            ASSERT_TRUE(d.ok) << d.error;
            EXPECT_EQ(d.width, c.width);
            EXPECT_EQ(d.height, c.height);
            std::set<uint32_t> colours;
            // Each RGB triple is packed into one 24-bit value, so the set counts distinct colours.
            for (std::size_t i = 0; i + 2 < d.rgb.size(); i += 3) {
                colours.insert(uint32_t{d.rgb[i]} << 16 | uint32_t{d.rgb[i + 1]} << 8 | d.rgb[i + 2]);
            }
            EXPECT_LE(colours.size(), 256u);
        }
        EXPECT_EQ(gifcheck::with_pil(input).comment, " ");
        const le::bytes product = progrun::read_bytes(path("out.prd"));
        ASSERT_EQ(product.size(), gif.size() + 640);
        EXPECT_EQ(std::vector<uint8_t>(product.begin() + 640, product.end()), gif);
        EXPECT_EQ(le::get_i32(product, 4), static_cast<int32_t>(product.size()));
        EXPECT_EQ(le::get_i16(product, 24), 27);
        EXPECT_EQ(le::get_i32(product, 112), c.width);
        EXPECT_EQ(le::get_i32(product, 116), c.height);
        EXPECT_EQ(le::get_i32(product, 120), 1);
        // Only the part after the last "/" counts: "data/sat/Img_0815.jpg" gives "IMG_0815" padded
        // to 12.
        EXPECT_EQ(le::get_text(product, 74, 12), c.name);
    }
    // A path without "/" names the product after the whole path.
    make("pgmramp -lr 8 8 > '" + path("plain.pgm") + "'");
    const std::vector<std::string> conf = {"LOG NONE"};
    // Changing the working directory lets the bare relative name "plain.pgm" resolve to the
    // workspace file.
    ASSERT_EQ(chdir(w.dir.c_str()), 0);
    const run_result r = run({"-ip:plain.pgm", "-op:" + path("out.prd")}, "", conf);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(le::get_text(progrun::read_bytes(path("out.prd")), 74, 12), "PLAIN       ");
}

TEST_F(Pictimport, RefusalsLeaveTheInputWhole) {
    make("ppmpat -g3 -randomseed 9 200 150 | cjpeg > '" + path("photo.jpg") + "'");
    std::string corrupt = gifcheck::read_file(path("photo.jpg"));
    // Cutting the file to a third and planting a marker at bytes 200 and 201 makes a JPEG whose
    // decoding fails partway through.
    corrupt.resize(corrupt.size() / 3);
    corrupt[200] = static_cast<char>(0xFF);
    corrupt[201] = static_cast<char>(0xC8);  // a marker no decoder takes inside the data
    ASSERT_TRUE(gifcheck::write_file(path("corrupt.jpg"), corrupt));
    ASSERT_TRUE(gifcheck::write_file(path("page.ps"), "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 10 10\nshowpage\n"));

    const struct {
        const char* name;
        std::string prefix;   // shell limits before the program
        std::string output;   // under the work directory
        std::string message;  // the last log line ("" for a library message)
    } cases[] = {
        {"page.ps", "", "out.prd", "ERROR: Unknown picture type\n"},
        // The program ignores SIGXFSZ itself: the write fails with EFBIG,
        // whose text (no catalogue here) follows the program's line.
        {"photo.jpg", "ulimit -f 1; ", "out.prd", "Message #126, Facility #107.\n"},
        // The GIF is complete by then, but takes the input's name only once
        // the product is in place.
        {"photo.jpg", "", "missing/out.prd", "ERROR: Can't open output file\n"},
    };
    // For each refusal the input's bytes are compared before and after, and no product may exist
    // under the output name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + (" to " + c.output));
        const auto before = progrun::read_bytes(path(c.name));
        const run_result r = run({"-ip:" + path(c.name), "-op:" + path(c.output)}, c.prefix);
        EXPECT_EQ(r.status, 1) << r.err;
        ASSERT_FALSE(r.lines.empty()) << r.err;
        EXPECT_EQ(r.lines.back(), c.message);
        EXPECT_EQ(progrun::read_bytes(path(c.name)), before);
        EXPECT_FALSE(fs::exists(path(c.output)));
    }
    // This failure comes from the JPEG library, so only the status, the untouched input and the
    // absent product are checked.
    const auto before = progrun::read_bytes(path("corrupt.jpg"));
    const run_result r = run({"-ip:" + path("corrupt.jpg"), "-op:" + path("out.prd")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(progrun::read_bytes(path("corrupt.jpg")), before);
    EXPECT_FALSE(fs::exists(path("out.prd")));

    // Nothing but the inputs and the configuration is left behind.
    std::set<std::string> left;
    // Any temporary GIF or partial product left by the failed runs would show up here as an extra
    // name.
    for (const auto& n : entries(w.dir)) left.insert(n);
    EXPECT_EQ(left, (std::set<std::string>{"conf", "temp", "photo.jpg", "corrupt.jpg", "page.ps"}));
}

TEST_F(Pictimport, ReadOnlyDirectoryKeepsTheOriginal) {
    const fs::path ro = w.dir / "ro";
    fs::create_directories(ro);
    make("pgmramp -lr 30 20 > '" + (ro / "in.pgm").string() + "'");
    const auto before = progrun::read_bytes(ro / "in.pgm");
    // With the directory read-only, the program cannot put a GIF in place of in.pgm there and must
    // refuse.
    ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
    // The workspace, configuration directory and file are opened up so that the unprivileged user
    // below can still read the configuration.
    ASSERT_EQ(chmod(w.dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod(w.conf.c_str(), 0755), 0);
    progrun::write_conf(w, "pictimport.conf", {"LOG TERM"});
    ASSERT_EQ(chmod((w.conf / "pictimport.conf").c_str(), 0644), 0);
    std::vector<std::string> args = {"-ip:" + (ro / "in.pgm").string(), "-op:" + path("out.prd")};
    // Root ignores directory modes: the child drops to nobody.
    std::vector<std::string> command = {PICTIMPORT_PROG};
    std::string program = PICTIMPORT_PROG;
    // setpriv switches the real and effective user and group to nobody and nogroup, drops
    // supplementary groups, then execs pictimport with the arguments that follow.
    if (geteuid() == 0) {
        program = "/usr/bin/setpriv";
        command = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", PICTIMPORT_PROG};
    } else {
        // Without root the program is run directly, so its argument list is only the pictimport
        // arguments.
        command.clear();
    }
    command.insert(command.end(), args.begin(), args.end());
    const run_result r = progrun::run({program, command, progrun::environment(w), "", -1});
    EXPECT_EQ(r.status, 1) << r.err;
    ASSERT_FALSE(r.lines.empty()) << r.err;
    EXPECT_EQ(r.lines.back(), "ERROR: Can't open input file. Trying to write GIF from a JPEG/TIFF/PBM\n");
    EXPECT_EQ(progrun::read_bytes(ro / "in.pgm"), before);
    // The directory must still hold only the original, with no temporary file left behind.
    EXPECT_EQ(entries(ro), std::vector<std::string>{"in.pgm"});
    // Write permission is restored so that TearDown can remove the directory.
    chmod(ro.c_str(), 0755);
}

}  // namespace
