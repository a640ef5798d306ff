// asterixexport end to end: the scale line and its locale, the picture
// time, refusals, the blocks as tshark decodes them, and the image painted
// back from the vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "product/color_options.h"
#include "product/product_records.h"
#include "support/asterix_decode.h"
#include "support/program_runner.h"
#include "support/run_command.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

const std::vector<std::string> kConf = {"LOG TERM", "SITE 12 34 OTHER", "SITE 17 42 TEST*"};

struct workspace {
    progrun::workspace w = progrun::make_workspace("asterixexport");
    ~workspace() { progrun::remove_workspace(w); }
    fs::path path(const std::string& name) const { return w.dir / name; }
    void conf(const std::vector<std::string>& lines) const { progrun::write_conf(w, "asterixexport.conf", lines); }
};

void build_product(const fs::path& path, const std::vector<std::string>& args) {
    std::string command = "/usr/bin/python3 " NIMB_SOURCE_DIR "/tests/support/product_builder.py";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " -- '" + path.string() + "' 2>&1";
    std::string output;
    if (run_command(command, &output) != 0) throw std::runtime_error("product_builder: " + output);
}

// asterixexport with input on standard input; standard output to a file
// (read back into the result) or to output when given.
progrun::run_result run_asterix(const workspace& w, const fs::path& input,
                                const std::map<std::string, std::optional<std::string>>& env = {},
                                const std::vector<std::string>& args = {}, const std::string& output = {}) {
    progrun::run_spec spec;
    spec.env = progrun::environment(w.w, env);
    if (output.empty()) {
        spec.program = ASTERIXEXPORT_PROG;
        spec.args = args;
        spec.stdin_path = input.string();
        return progrun::run(spec);
    }
    spec.program = "/bin/sh";
    spec.args = {"-c", "exec \"$0\" < \"$1\" > \"$2\"", ASTERIXEXPORT_PROG, input.string(), output};
    return progrun::run(spec);
}

bytes to_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

std::string last_line(const progrun::run_result& r) { return r.lines.empty() ? std::string() : r.lines.back(); }

TEST(AsterixexportRuns, ScaleLineInEveryLocale) {
    workspace w;
    w.conf(kConf);
    struct row {
        int pixel;
        const char* locale;
        int f;
        const char* line;
    };
    const row rows[] = {
        {185200, "C", 6, "Output Scale 1.000000 nm/pixel, input 1.000000, 0% error\n"},
        {185200, "de_DE.UTF-8", 6, "Output Scale 1.000000 nm/pixel, input 1.000000, 0% error\n"},
        {100000, "de_DE.UTF-8", 5, "Output Scale 0.500000 nm/pixel, input 0.539957, 7% error\n"},
        {2000, "C", -1, "Output Scale 0.007812 nm/pixel, input 0.010799, 28% error\n"},
    };
    for (const row& r : rows) {
        const fs::path in = w.path("scale.prd");
        build_product(in, {"--pixel", std::to_string(r.pixel), std::to_string(r.pixel)});
        const auto run = run_asterix(w, in, {{"LC_ALL", r.locale}});
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_GE(run.lines.size(), 2u);
        EXPECT_EQ(run.lines[0], r.line) << r.locale;
        const asterix8::picture p = asterix8::decode(to_bytes(run.out));
        EXPECT_EQ(p.records.front().scale_f, r.f);
    }
}

TEST(AsterixexportRuns, PictureTimeUsesTheProductsZoneNotTheHosts) {
    workspace w;
    w.conf(kConf);
    const fs::path in = w.path("local.prd");
    build_product(in, {"--time", "2024-03-30T23:30:00", "--time-flags", "0", "--zone", "180"});
    for (const char* tz : {"CET-1CEST,M3.5.0,M10.5.0/3", "UTC0"}) {
        const auto r = run_asterix(w, in, {{"TZ", tz}});
        ASSERT_EQ(r.status, 0) << r.err;
        const asterix8::picture p = asterix8::decode(to_bytes(r.out));
        EXPECT_EQ(p.records.front().time_of_day, (2 * 3600 + 30 * 60) * 128L) << tz;
        EXPECT_EQ(p.records.back().time_of_day, (2 * 3600 + 30 * 60) * 128L) << tz;
        EXPECT_EQ(last_line(r), "Converted PPI product: TEST, Date: 23:30:00 30 MAR 2024\n");
    }
}

struct refusal {
    const char* name;
    std::vector<std::string> args;
    std::string line;
    std::vector<std::string> conf = kConf;
};

TEST(AsterixexportRuns, Refusals) {
    const refusal cases[] = {
        {"no_site_line", {}, "ERROR: No SITE line in the asterixexport.conf file\n", {"LOG TERM", "MAX_BLOCK_SIZE 780"}},
        {"bad_id", {"--negative", "bad-header-id"}, "ERROR: File header contains invalid ID.\n"},
        {"velocity", {"--data-type", "3"}, "ERROR: Data type V is not supported.\n"},
        {"rhi", {"--type", "RHI"}, "ERROR: Product type RHI (2) not supported.\n"},
        {"mercator", {"--projection", "MERCATOR"}, "ERROR: Projection type Mercator not supported.\n"},
        {"span", {"--size", "256", "256", "--radar", "128000", "128000"},
         "ERROR: Product span of (-128,-128) to (128,128) exceeds max of +/- 128.\n"},
        {"span_left", {"--size", "100", "10", "--radar", "128500", "5000"},
         "ERROR: Product span of (-129,-5) to (-29,5) exceeds max of +/- 128.\n"},
        {"second_site_name", {"--site", "TESTSITE", "--site2", "ELSEWHERE"},
         "ERROR, NIMB sitename 'ELSEWHERE' not found in config site list\n"},
        {"zero_pixel", {"--negative", "zero-pixel"}, "ERROR, product has invalid scale\n"},
        {"scale_too_large", {"--pixel", "200000000", "200000000"},
         "ERROR, Scale of 1079.913607 nm/pixel is out of range\n"},
        {"truncated", {"--negative", "size-mismatch"}, "ERROR: Bad read2, got80, wanted1080\n"},
        {"size_below_image", {"--negative", "short-data"},
         "ERROR: Product size 680 is below the 720 bytes of its 10 x 8 image\n"},
        {"short_header", {"--negative", "short-file"}, "ERROR: Bad read, got100, wanted640\n"},
        {"zero_rows", {"--size", "10", "0"}, "ERROR: Bad image size 10 x 0\n"},
    };
    for (const refusal& c : cases) {
        workspace w;
        w.conf(c.conf);
        const fs::path in = w.path("in.prd");
        build_product(in, c.args);
        const auto r = run_asterix(w, in);
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
        EXPECT_EQ(last_line(r), c.line) << c.name << "\n" << r.err;
        EXPECT_TRUE(r.out.empty()) << c.name;
    }
}

TEST(AsterixexportRuns, AcceptedEdges) {
    const std::vector<std::vector<std::string>> cases = {
        {"--size", "255", "255", "--radar", "128000", "128000"},
        {"--data-type", "8"},
        {"--type", "CAPPI"},
        {"--type", "SRI", "--data-type", "13"},
    };
    for (const auto& args : cases) {
        workspace w;
        w.conf(kConf);
        const fs::path in = w.path("in.prd");
        build_product(in, args);
        const auto r = run_asterix(w, in);
        EXPECT_EQ(r.status, 0) << args[0] << " " << args[1] << "\n" << r.err;
        EXPECT_FALSE(r.out.empty());
    }
}

TEST(AsterixexportRuns, NoConfigurationFileMeansNoSite) {
    workspace w;
    const fs::path in = w.path("in.prd");
    build_product(in, {});
    const auto r = run_asterix(w, in);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    std::ifstream log(w.path("asterixexport.log"));
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("ERROR: No SITE line in the asterixexport.conf file\n"), std::string::npos) << text.str();
}

TEST(AsterixexportRuns, FullStandardOutputIsAFailure) {
    workspace w;
    w.conf(kConf);
    const fs::path in = w.path("in.prd");
    build_product(in, {});
    const auto r = run_asterix(w, in, {}, {}, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r), "Errno 28 in fwrite\n") << r.err;
    EXPECT_EQ(r.err.find("Converted"), std::string::npos);
}

// The product's colour indices as the colour library maps them with the
// options of the run, held to the eight intensities.
bytes expected_intensities(const bytes& product, const std::vector<std::string>& options) {
    std::vector<const char*> argv = {"asterixexport"};
    for (const auto& o : options) argv.push_back(o.c_str());
    color_options opts{};
    parse_color_options(static_cast<int>(argv.size()), argv.data(), &opts);
    opts.flags |= COLOR_SCALE_TOP_OPEN;
    const auto& header = *reinterpret_cast<const product_header*>(product.data());
    color_lookup lookup{};
    render_levels_image(header.config.data_type, &header.end, &lookup, nullptr, &opts);
    const std::size_t n = static_cast<std::size_t>(header.config.size_x) * header.config.size_y;
    bytes colors(n);
    const int bits = header.config.data_type == 9 ? 16 : 8;
    EXPECT_TRUE(map_pixels_bytes(product.data() + PRODUCT_HEADER_SIZE, static_cast<int32_t>(n), &lookup, bits,
                                 colors.data()) == 1);
    for (uint8_t& c : colors) c = c > 7 ? 7 : c;
    return colors;
}

struct paint_case {
    const char* name;
    int data_type;
    std::vector<std::string> options;
    uint32_t echo50;  // the code of 50 dBZ
};

TEST(AsterixexportRuns, VectorsPaintTheImageBack) {
    const paint_case cases[] = {
        {"dBZ_default", 2, {}, 164},
        {"dBZ2_default", 9, {}, 37768},
        {"dBZ_seven_colours", 2, {"-colors:7"}, 164},
        {"dBZ2_seams", 9, {"-seams:30000:31000:32000:33000:34000:35000:36000:37000:38000:39000:40000:41000:42000:"
                           "43000:44000:45000", "-colors:12"}, 37768},
    };
    for (const paint_case& c : cases) {
        workspace w;
        w.conf(kConf);
        const fs::path in = w.path("in.prd");
        const int width = 150, height = 120, rx = 40, ry = 70;
        build_product(in, {"--data-type", std::to_string(c.data_type), "--size", std::to_string(width),
                           std::to_string(height), "--radar", "40000", "70000", "--pattern", "random:7"});
        bytes product = progrun::read_bytes(in);
        const int width_bytes = c.data_type == 9 ? 2 : 1;
        // A block of 50 dBZ echo and a row of one value.
        for (int y = 10; y < 20; ++y) {
            for (int x = 30; x < 60; ++x) {
                const std::size_t at = PRODUCT_HEADER_SIZE + (static_cast<std::size_t>(y) * width + x) * width_bytes;
                product[at] = static_cast<uint8_t>(c.echo50);
                if (width_bytes == 2) product[at + 1] = static_cast<uint8_t>(c.echo50 >> 8);
            }
        }
        for (int x = 0; x < width * width_bytes; ++x) product[PRODUCT_HEADER_SIZE + 100 * width * width_bytes + x] = 0;
        progrun::write_bytes(in, product);

        const auto r = run_asterix(w, in, {}, c.options);
        ASSERT_EQ(r.status, 0) << c.name << "\n" << r.err;
        const asterix8::picture p = asterix8::decode(to_bytes(r.out));
        const bytes painted = asterix8::paint(p, width, height, rx, ry);
        const bytes expected = expected_intensities(product, c.options);
        EXPECT_EQ(painted, expected) << c.name;
        if (c.options.empty()) {
            EXPECT_EQ(painted[15 * width + 40], 7) << c.name;
        }
        int vectors = 0;
        for (const auto& rec : p.records) vectors += static_cast<int>(rec.vectors.size());
        EXPECT_EQ(p.records.back().message_type, 255);
        EXPECT_EQ(p.records.back().total, vectors);
        // The row of zeros is one vector of intensity 0 of the row's length.
        int zero_row = 0;
        for (const auto& rec : p.records) {
            for (const auto& v : rec.vectors) {
                if (v.y == 100 - ry) {
                    ++zero_row;
                    EXPECT_EQ(rec.intensity, 0);
                    EXPECT_EQ(v.length, width);
                    EXPECT_EQ(v.x, -rx);
                }
            }
        }
        EXPECT_EQ(zero_row, 1) << c.name;
        EXPECT_NE(last_line(r).find("Converted PPI product: "), std::string::npos) << r.err;
    }
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

// A field's values as tshark prints them (decimal or "0x" hexadecimal).
std::vector<long> numbers(const std::string& field) {
    std::vector<long> values;
    for (const std::string& t : split(field, ',')) values.push_back(std::stol(t, nullptr, 0));
    return values;
}

// Every block as one UDP packet to port 8600 (ASTERIX), decoded by tshark.
TEST(AsterixexportRuns, TsharkDecodesEveryBlockAsCategory8) {
    workspace w;
    std::vector<std::string> conf = kConf;
    conf.push_back("MAX_BLOCK_SIZE 780");
    w.conf(conf);
    const fs::path in = w.path("in.prd");
    build_product(in, {"--size", "200", "150", "--radar", "90000", "60000", "--pattern", "random:3", "--time",
                       "2004-06-01T12:00:00.500"});
    const auto r = run_asterix(w, in);
    ASSERT_EQ(r.status, 0) << r.err;
    const asterix8::picture p = asterix8::decode(to_bytes(r.out));
    ASSERT_GT(p.blocks.size(), 3u);

    {
        std::ofstream hex(w.path("blocks.txt"));
        for (const bytes& block : p.blocks) {
            for (std::size_t i = 0; i < block.size(); i += 16) {
                char offset[24];
                std::snprintf(offset, sizeof offset, "%06zx", i);
                hex << offset;
                for (std::size_t j = i; j < block.size() && j < i + 16; ++j) {
                    char byte[8];
                    std::snprintf(byte, sizeof byte, " %02x", block[j]);
                    hex << byte;
                }
                hex << "\n";
            }
        }
    }
    std::string out;
    ASSERT_EQ(run_command("text2pcap -q -u 1000,8600 '" + w.path("blocks.txt").string() + "' '" +
                              w.path("blocks.pcap").string() + "' 2>&1",
                          &out),
              0)
        << out;
    const char* fields[] = {"asterix.category", "asterix.008_010_SAC", "asterix.008_010_SIC",
                            "asterix.008_000_VALUE", "asterix.008_090_VALUE", "asterix.008_100_F",
                            "asterix.008_020_I", "asterix.008_036_X", "asterix.008_036_Y",
                            "asterix.008_036_LENGTH", "asterix.008_120_VALUE", "_ws.malformed"};
    std::string command = "tshark -r '" + w.path("blocks.pcap").string() + "' -T fields -E separator=/t";
    for (const char* f : fields) command += std::string(" -e ") + f;
    ASSERT_EQ(run_command(command + " 2>/dev/null", &out), 0) << out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    const std::vector<std::string> packets = split(out, '\n');
    ASSERT_EQ(packets.size(), p.blocks.size()) << out;

    long total = 0;
    for (std::size_t b = 0; b < p.blocks.size(); ++b) {
        std::vector<long> sac, sic, type, intensity, x, y, length, time, scale, count;
        for (const auto& rec : p.records) {
            if (rec.block != b) continue;
            sac.push_back(17);
            sic.push_back(42);
            type.push_back(rec.message_type);
            if (rec.message_type != 2) time.push_back(43200L * 128 + 64);
            if (rec.message_type == 254) scale.push_back(5);  // 100000 cm: 0.54 nm is nearest 2^-1
            if (rec.message_type == 255) count.push_back(total);
            if (rec.message_type == 2) {
                intensity.push_back(rec.intensity);
                for (const auto& v : rec.vectors) {
                    x.push_back(v.x & 0xFF);
                    y.push_back(v.y & 0xFF);
                    length.push_back(v.length);
                }
                total += static_cast<long>(rec.vectors.size());
            }
        }
        const std::vector<std::string> got = split(packets[b], '\t');
        ASSERT_EQ(got.size(), std::size(fields)) << packets[b];
        EXPECT_EQ(got[0], "8");
        EXPECT_EQ(numbers(got[1]), sac) << b;
        EXPECT_EQ(numbers(got[2]), sic) << b;
        EXPECT_EQ(numbers(got[3]), type) << b;
        std::vector<long> seconds;
        for (const std::string& t : split(got[4], ',')) seconds.push_back(std::lround(std::stod(t) * 128));
        EXPECT_EQ(seconds, time) << b;
        std::vector<long> f;
        for (const std::string& t : split(got[5], ',')) f.push_back(std::lround(std::stod(t)));
        EXPECT_EQ(f, scale) << b;
        EXPECT_EQ(numbers(got[6]), intensity) << b;
        EXPECT_EQ(numbers(got[7]), x) << b;
        EXPECT_EQ(numbers(got[8]), y) << b;
        EXPECT_EQ(numbers(got[9]), length) << b;
        EXPECT_EQ(numbers(got[10]), count) << b;
        EXPECT_EQ(got[11], "") << "malformed block " << b;
    }
    EXPECT_EQ(p.records.back().total, total);
    EXPECT_EQ(p.records.front().message_type, 254);
}

}  // namespace
