// vilconvert end to end: the header checks with their messages, the
// conversion against the power law written here, the name table, the layer
// thickness under a decimal-comma locale, and outputs that must not appear.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/le_bytes.h"
#include "support/program_runner.h"
#include "support/run_command.h"

namespace {

namespace fs = std::filesystem;
using progrun::run_result;

// Each test gets a fresh "vilconvert" workspace in SetUp, which TearDown removes, so files such as
// out.prd never carry over between tests.
class Vilconvert : public ::testing::Test {
protected:
    void SetUp() override { w = progrun::make_workspace("vilconvert"); }
    void TearDown() override { progrun::remove_workspace(w); }

    // Gives the path of a file directly inside the workspace directory, as a string for command
    // lines and -ip:/-op: arguments.
    std::string p(const std::string& name) const { return (w.dir / name).string(); }

    // A 16 x 16 VIL product: layer 0..10 km, a = 20, b = 1.5, every value
    // 10 kg/m2 (code 10001), then the changes asked for.
    std::vector<uint8_t> vil(const std::string& extra = "") {
        // Collects the builder's standard output and standard error (2>&1), so a failed build
        // shows its message with the EXPECT.
        std::string out;
        // The law and height options are scaled integers: 20000 1500 gives a = 20, b = 1.5, and
        // top=1000000 gives 10 km, as top=1000 gives 10 m. The extra options come after these
        // defaults and before the pattern.
        const std::string command = std::string("/usr/bin/python3 ") + NIMB_SOURCE_DIR +
                                    "/tests/support/product_builder.py --type VIL --data-type 33 --size 16 16 "
                                    "--law 20000 1500 --info bottom=0 --info top=1000000 --name VILPROD " +
                                    extra + " --pattern const:10001 " + p("in.prd") + " 2>&1";
        EXPECT_EQ(run_command(command, &out), 0) << out;
        return progrun::read_bytes(p("in.prd"));
    }

    // Rewrites conf/vilconvert.conf on every call, so each run sees only the lines given here.
    // Standard error comes back in r.err.
    run_result run(const std::vector<std::string>& conf, const std::vector<std::string>& args = {},
                   const std::map<std::string, std::optional<std::string>>& env = {}) {
        progrun::write_conf(w, "vilconvert.conf", conf);
        return progrun::run({VILCONVERT_PROG, args, progrun::environment(w, env), "", -1});
    }
    // The default table maps any name matching VIL* to DENSITY, which fits the builder's VILPROD.
    run_result convert(const std::vector<std::string>& conf = {"PNAME_TABLE VIL* DENSITY"}) {
        return run(conf, {"-ip:" + p("in.prd"), "-op:" + p("out.prd")});
    }

    progrun::workspace w;
};

// The output byte of a VIL code, written from the power law: M = VIL /
// thickness, Z = a M^b, dBZ code = 2 (dBZ + 32) rounded, within 0..254.
int expected_byte(uint16_t code, double thickness_km, double a, double b) {
    // Codes 0 and 1 give byte 0 and code 65535 gives 255. The test pins these with fixed values
    // rather than the formula.
    if (code == 0 || code == 1) return 0;
    if (code == 65535) return 255;
    // Code 10001 gives 10.0 kg/m2.
    const double vil = (code - 1) / 1000.0;
    // Tracing the 10 kg/m2 case over 10 km: M = 1, Z = 20 * 1^1.5 = 20, dBZ = 10 log10 20 = 13.01.
    const double dbz = 10 * std::log10(a * std::pow(vil / thickness_km, b));
    // Continuing the trace: floor(2 * 45.01 + 0.5) = floor(90.52) = 90, the byte expected for code
    // 10001.
    const double t = std::floor(2 * (dbz + 32) + 0.5);
    // Clamping to 254 leaves byte 255 for code 65535 alone.
    return static_cast<int>(t < 0 ? 0 : t > 254 ? 254 : t);
}

TEST_F(Vilconvert, ConvertsByThePowerLaw) {
    auto in = vil();
    // Codes 0, 1, 65535, the 13.0 dBZ example (10 kg/m2) and random codes.
    const std::vector<uint16_t> fixed = {0, 1, 65535, 10001};
    // The fixed seed makes the random codes repeatable. 2 + random % 65000 stays within 2..65001,
    // clear of codes 0, 1 and 65535.
    std::mt19937 random(7);
    for (int n = 0; n < 256; ++n) {
        const uint16_t code = n < 4 ? fixed[n] : static_cast<uint16_t>(2 + random() % 65000);
        // Values start at byte 640, after the header. Each of the 16 x 16 = 256 values is a
        // little-endian 2-byte code, so the data ends at 1152.
        le::put_u16(in, 640 + 2 * n, code);
    }
    progrun::write_bytes(p("in.prd"), in);
    // The table starts with a line that does not match and ends with a catch-all. The
    // DENSITY_OF_VIL name shows that the first matching line wins. VERBOSE adds the "Converted"
    // line.
    const run_result r = convert({"VERBOSE", "PNAME_TABLE OTHER X", "PNAME_TABLE VIL* DENSITY_OF_VIL", "PNAME_TABLE * Y"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Converted VIL product: VILPROD, date: 12:00  1 JUN 2004\n");
    const auto out = progrun::read_bytes(p("out.prd"));
    // The output is the 640-byte header plus one byte per value.
    ASSERT_EQ(out.size(), 640u + 256u);
    // The field at offset 4 holds the output's total byte count, 640 + 256.
    EXPECT_EQ(le::get_i32(out, 4), 896);
    // The data type goes from 33 to 2, the type the error messages call dBZ.
    EXPECT_EQ(le::get_u16(out, 142), 2);
    EXPECT_EQ(le::get_text(out, 74, 12), "DENSITY_OF_V");  // the first match, cut to 12
    // Everything else of the header as it was.
    auto header = std::vector<uint8_t>(out.begin(), out.begin() + 640);
    le::put_i32(header, 4, le::get_i32(in, 4));
    le::put_u16(header, 142, 33);
    le::put_text(header, 74, "VILPROD", 12);
    EXPECT_EQ(header, std::vector<uint8_t>(in.begin(), in.begin() + 640));
    EXPECT_EQ(out[640 + 0], 0);
    EXPECT_EQ(out[640 + 1], 0);
    EXPECT_EQ(out[640 + 2], 255);
    EXPECT_EQ(out[640 + 3], 90);  // 10 log10(20) = 13.0 dBZ
    for (int n = 4; n < 256; ++n) {
        const int want = expected_byte(le::get_u16(in, 640 + 2 * n), 10.0, 20.0, 1.5);
        // A tolerance of 1 allows rounding differences near .5. ASSERT stops at the first bad
        // value instead of flooding the log.
        ASSERT_NEAR(out[640 + n], want, 1) << "value " << n;
    }
}

// Each case rebuilds in.prd and expects every message its faults cause, in order. For example,
// 15x16 with Z = 60 logs three errors, and the short file holds 896 bytes against 640 + 16 * 16 *
// 2 = 1152.
TEST_F(Vilconvert, HeaderChecksLogEveryFault) {
    const struct {
        const char* what;
        std::string extra;
        std::string err;
    } cases[] = {
        {"unknown product type", "--negative unknown-type",
         "ERROR: Invalid product type ????? (99), must be VIL.\n"},
        {"wrong data type", "--data-type 2 --value-bytes 2", "ERROR: Invalid data type dBZ (2), must be VIL2.\n"},
        {"bad ids", "--negative bad-header-id",
         "ERROR: Bad product header ID.\n"},
        {"small and 3-D", "--size 15 16 60",
         "ERROR: Invalid product dimensions (15x16).\nERROR: Cannot run on 3D inputs.\nERROR: Invalid Z size of 60.\n"},
        {"two layers", "--size 16 16 2", "ERROR: Cannot run on 3D inputs.\n"},
        {"short file", "--negative short-data", "ERROR: File size of 896 cannot hold expected size of 1152.\n"},
        {"5 m layer and no law", "--info top=500 --law 0 5",
         "ERROR: VIL height span of 0.00 to 0.01 km is thinner than 10 meters.\n"
         "ERROR: Z/L constant of 0.000 in invalid.\nERROR: Z/L exponent of 0.005 in invalid.\n"},
        {"unknown name", "--name RAINFALL", "ERROR: Product name 'RAINFALL' not found in pname table.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vil(c.extra);
        const run_result r = convert();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        // A refused input must leave no output file.
        EXPECT_FALSE(fs::exists(p("out.prd")));
    }
}

// Sizes far past their limits multiply beyond 64 bits (a fuzzer's find):
// the expected size stands at the largest value, never a wrapped one.
TEST_F(Vilconvert, HugeSizesDoNotOverflowTheExpectedSize) {
    auto in = vil();
    // The three size fields sit at offsets 112, 116 and 120. Their product, about 4e26 values, is
    // far past what 64 bits hold.
    le::put_i32(in, 112, 538976325);
    le::put_i32(in, 116, 538976288);
    le::put_i32(in, 120, 1397052448);
    progrun::write_bytes(p("in.prd"), in);
    const run_result r = convert();
    EXPECT_EQ(r.status, 1);
    // 9223372036854775807 is the largest signed 64-bit value, the point where the expected size
    // stops.
    EXPECT_EQ(r.err,
              "ERROR: Invalid product dimensions (538976325x538976288).\nERROR: Cannot run on 3D inputs.\n"
              "ERROR: Invalid Z size of 1397052448.\n"
              "ERROR: File size of 1152 cannot hold expected size of 9223372036854775807.\n");
    EXPECT_FALSE(fs::exists(p("out.prd")));
}

// "Z = 0" is a label, not a builder option: the case writes 0 into the Z size field, and one 16 x
// 16 layer is still accepted.
TEST_F(Vilconvert, LayersAndThickness) {
    const struct {
        std::string extra;
        int status;
    } cases[] = {
        {"Z = 0", 0},  // counts as 1
        {"--info top=1000", 0},  // exactly 10 m
        {"--info top=999", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        // Each case removes the earlier output first, because an existing output file makes the
        // program refuse.
        fs::remove(p("out.prd"));
        auto in = vil(c.extra == "Z = 0" ? "" : c.extra);
        if (c.extra == "Z = 0") {
            le::put_i32(in, 120, 0);
            progrun::write_bytes(p("in.prd"), in);
        }
        const run_result r = convert();
        // top=1000 (exactly 10 m) passes and top=999 fails, so a 10 m layer counts as thick
        // enough.
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(fs::exists(p("out.prd")), c.status == 0);
        if (c.status == 0) {
            EXPECT_EQ(progrun::read_bytes(p("out.prd")).size(), 640u + 256u);
        }
    }
    // The message prints a point under a decimal-comma locale.
    vil("--info bottom=100000 --info top=100500");
    const run_result r =
        run({"PNAME_TABLE * D"}, {"-ip:" + p("in.prd"), "-op:" + p("out2.prd")}, {{"LC_ALL", "de_DE.UTF-8"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR: VIL height span of 1.00 to 1.00 km is thinner than 10 meters.\n");
}

TEST_F(Vilconvert, NameTableAndOutputs) {
    vil();
    std::vector<std::string> conf;
    for (int i = 0; i < 41; ++i) conf.push_back("PNAME_TABLE NOMATCH" + std::to_string(i) + " X");
    conf.push_back("PNAME_TABLE * STAR");
    run_result r = convert(conf);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Syntax error on config file line 41\nSyntax error on config file line 42\n"
              "ERROR: Product name 'VILPROD' not found in pname table.\n");

    // Without VERBOSE a success writes nothing to standard error. The name field is padded with
    // spaces to 12 bytes.
    r = convert({"PNAME_TABLE * STAR"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(le::get_text(progrun::read_bytes(p("out.prd")), 74, 12), "STAR        ");

    // An existing output is refused and left as it was.
    progrun::write_bytes(p("out.prd"), {9, 9});
    r = convert({"PNAME_TABLE * STAR"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR: Output file '" + p("out.prd") + "' already exists\n");
    EXPECT_EQ(progrun::read_bytes(p("out.prd")), (std::vector<uint8_t>{9, 9}));

    // LOG NONE: nothing anywhere; no LOG line: standard error only.
    r = run({"LOG NONE", "PNAME_TABLE X Y"}, {"-ip:" + p("in.prd"), "-op:" + p("o3.prd")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(w.dir / "vilconvert.log"));

    r = run({}, {"-device:x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Option -device: needs a device number, not 'x'\n");
    // "vilconvert options:" plus its newline is exactly 20 characters.
    r = run({}, {"-h"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, 20), "vilconvert options:\n");
    std::size_t files = 0;
    // The iterator does not recurse, so conf/ and temp/ and their contents are not counted. Only
    // in.prd and out.prd may remain, because the failed runs wrote neither out2.prd nor o3.prd.
    for (const auto& e : fs::directory_iterator(w.dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 2u) << "in.prd and out.prd, no temporary";
}

}  // namespace
