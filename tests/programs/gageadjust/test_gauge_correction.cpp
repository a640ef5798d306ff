// gageadjust's corrections in process, on the 40 x 40 RAIN1 fixture: which
// gauges are usable and with what factor, the weights of the grid, the
// bilinear interpolation, and a failed write-back of the gauge product.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/mapfile.h"
#include "base/signals.h"
#include "fixtures.h"
#include "gageadjust_run.h"
#include "gauge_correction.h"
#include "product/angles.h"
#include "product/data_types.h"
#include "product/geometry.h"
#include "support/forked_child.h"
#include "support/gauge_product.h"
#include "support/program_runner.h"

namespace {

class Correction : public ::testing::Test {
protected:
    void SetUp() override {
        w = progrun::make_workspace("gagecorr");
        ASSERT_EQ(build_product((w.dir / "rain.prd").string(), kRainArgs), "");
        rain_bytes = progrun::read_bytes(w.dir / "rain.prd");
        rain.bytes = rain_bytes.data();
        rain.size = static_cast<int64_t>(rain_bytes.size());
        std::memcpy(&rain.header, rain.bytes, sizeof rain.header);
        ASSERT_EQ(geometry_from_header(params, geometry, rain.header, nullptr), STATUS_OK);
        std::memset(static_cast<void*>(&conf), 0, sizeof conf);
        conf.min_valid_gage = 3.0f;
        conf.min_valid_radar = 3.0f;
        conf.min_valid_coverage = 50.0f;
        conf.radar_average = 2.0f;
        conf.min_correction = 0.5f;
        conf.max_correction = 2.0f;
    }
    void TearDown() override { progrun::remove_workspace(w); }

    void set_code(int x, int y, uint16_t code) {
        std::memcpy(rain_bytes.data() + 640 + 2 * (y * 40 + x), &code, 2);
    }

    // A gauge record at pixel (x, y) of the fixture.
    gauge_record gauge_at(double x, double y, double rate, uint8_t flags = 0) {
        geo_point p{};
        EXPECT_EQ(mpj_pixel_to_latlon(params, geometry, map_point{x, y}, p), STATUS_OK);
        gauge_record r{};
        std::strcpy(r.name, "G");
        r.latitude = static_cast<int32_t>(rad_to_bin4(p.lat));
        r.longitude = static_cast<int32_t>(rad_to_bin4(p.lon));
        r.rain_code = rate < 0 ? GAUGE_CODE_NONE : gauge_file::r_code(rate);
        r.flags = flags;
        return r;
    }

    // compute_gauge_corrections over one gauge, which leaves the record as
    // it was; its work record and the code then stored into the record.
    std::pair<gauge_correction, uint16_t> correct_one(const gauge_record& record) {
        std::vector<uint8_t> bytes(640 + 40);
        product_block gauges{};
        gauges.header.end.gauge_count = 1;
        std::memcpy(bytes.data() + 640, &record, 40);
        gauges.bytes = bytes.data();
        gauges.size = static_cast<int64_t>(bytes.size());
        gauge_correction work{};
        const std::vector<uint8_t> before = bytes;
        compute_gauge_corrections(rain, gauges, &work, params, geometry, &conf);
        EXPECT_EQ(bytes, before);
        store_correction_codes(gauges, &work);
        gauge_record out;
        std::memcpy(&out, bytes.data() + 640, 40);
        return {work, out.correction_code};
    }

    // The names of a run over the fixture, a one-gauge product and out.prd.
    gageadjust_args args_with_gauge_file() {
        EXPECT_EQ(build_product((w.dir / "gauges.prd").string(), "--type GAGE --gauge G1,60,25,1234"), "");
        gageadjust_args args{};
        std::strcpy(args.rainfall, (w.dir / "rain.prd").c_str());
        std::strcpy(args.gauges, (w.dir / "gauges.prd").c_str());
        std::strcpy(args.output, (w.dir / "out.prd").c_str());
        return args;
    }

    progrun::workspace w;
    std::vector<uint8_t> rain_bytes;
    product_block rain{};
    projection_params params{};
    product_geometry geometry{};
    gageadjust_conf conf{};
};

TEST_F(Correction, GaugeTable) {
    const uint16_t none = GAUGE_CODE_NONE;
    struct gauge_case {
        const char* what;
        double x, y, rate;
        uint8_t flags;
        int valid_cells;  // of the 5 x 5 box around (20, 20); -1: all rain at 4 mm
        bool valid;
        double factor;
        uint16_t code;
    } const cases[] = {
        {"x = 0 is outside", 0.0, 20.0, 4.0, 0, -1, false, 0, none},
        {"x = X is outside", 40.0, 20.0, 4.0, 0, -1, false, 0, none},
        {"6 mm/h over 2 mm: 3, clamped to 2", 20.0, 20.0, 6.0, 0, 25, true, 2.0, gauge_file::dbz2_code(3.01)},
        {"1 mm/h is below the smallest gauge rain", 20.0, 20.0, 1.0, 0, 25, false, 0, none},
        {"13 of 25 cells (52 %) pass", 20.0, 20.0, 3.0, 0, 13, true, 1.5, gauge_file::dbz2_code(1.76)},
        {"12 of 25 cells (48 %) fail", 20.0, 20.0, 3.0, 0, 12, false, 0, none},
        {"a skipped gauge", 20.0, 20.0, 6.0, GAUGE_FLAG_SKIP, 25, false, 0, none},
        {"a gauge without rain", 20.0, 20.0, -1.0, GAUGE_FLAG_NO_RAIN | GAUGE_FLAG_ZR, 25, false, 0, none},
    };
    conf.min_valid_radar = 1.0f;  // the box means of the table are 2 and 4 mm
    conf.min_valid_gage = 1.0f;   // 3 mm/h codes as 2.9999
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) set_code(x, y, c.valid_cells < 0 ? 4000 : 2000);
        }
        // Cells of the box beyond the valid count hold no data (code 0).
        int kept = 0;
        for (int y = 18; y <= 22 && c.valid_cells >= 0; ++y) {
            for (int x = 18; x <= 22; ++x) {
                if (kept++ >= c.valid_cells) set_code(x, y, 0);
            }
        }
        const auto [work, code] = correct_one(gauge_at(c.x, c.y, c.rate, c.flags));
        EXPECT_EQ(work.valid != 0, c.valid);
        if (c.valid) {
            EXPECT_NEAR(work.factor, c.factor, 1e-3);
        }
        EXPECT_EQ(code, c.code);
    }
}

// A pixel size of 0 makes the averaging box endless (a fuzzer's find: an
// infinite bound converted to an integer), and a tiny one makes it vast:
// the first has no mean, the second is averaged over the picture's cells
// alone, its coverage counting the whole box.
TEST_F(Correction, EndlessAndVastBoxes) {
    value_calib calib{};
    calib_from_header(&calib, &rain.header.end, 0);
    const gauge_record record = gauge_at(20.0, 20.0, 6.0);
    struct row { const char* what; double x_half_km; float radar_average; float coverage; bool valid; };
    const row rows[] = {
        {"zero pixel size", 0.0, 2.0f, 0.0f, false},
        {"vast box, whole coverage asked", 1e-9, 2.0f, 50.0f, false},
        {"vast box, no coverage asked", 1e-9, 2.0f, 0.0f, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        product_geometry g = geometry;
        g.x_half_km = g.y_half_km = r.x_half_km;
        conf.radar_average = r.radar_average;
        conf.min_valid_coverage = r.coverage;
        conf.min_valid_radar = 1.0f;
        gauge_correction work{};
        work.x = work.y = 20.0;
        correction_at_gauge(record, g, rain, calib, &work, &conf);
        EXPECT_EQ(work.valid != 0, r.valid);
    }
}

TEST_F(Correction, GridWeightsAndNodes) {
    EXPECT_EQ(correction_grid_nodes(480), 49);
    EXPECT_EQ(correction_grid_nodes(40), 5);
    EXPECT_EQ(correction_grid_nodes(5), 1);

    // Node (2, 2) is pixel (20, 20); one gauge 0.4 km east of it weighs as
    // if 1 km away, another 5 km north.
    gauge_correction gauges[2]{};
    for (int k = 0; k < 2; ++k) {
        geo_point p{};
        ASSERT_EQ(mpj_pixel_to_latlon(params, geometry, map_point{k == 0 ? 20.4 : 20.0, k == 0 ? 20.0 : 25.0}, p),
                  STATUS_OK);
        gauges[k].lat = p.lat;
        gauges[k].lon = p.lon;
        gauges[k].valid = 1;
        gauges[k].factor = k == 0 ? 2.0 : 0.5;
    }
    std::vector<double> grid(25);
    build_correction_grid(grid.data(), 5, 5, params, geometry, gauges, 2);
    EXPECT_NEAR(grid[2 * 5 + 2], (2.0 / 1.0 + 0.5 / 5.0) / (1.0 / 1.0 + 1.0 / 5.0), 1e-3);
}

TEST_F(Correction, BilinearInterpolation) {
    // A grid of 5 x 5 nodes with values that tell the nodes apart; every
    // pixel at 2 mm, pixel (39, 39) in the last partial cell.
    std::vector<double> grid(25);
    for (int j = 0; j < 5; ++j) {
        for (int i = 0; i < 5; ++i) grid[j * 5 + i] = 1.0 + 0.1 * i + 0.02 * j;
    }
    set_code(3, 3, 0);
    set_code(4, 3, 65535);
    product_block out = rain;
    apply_correction_grid(grid.data(), 5, 5, out, value_calib{});
    auto code = [&](int x, int y) {
        uint16_t c;
        std::memcpy(&c, rain_bytes.data() + 640 + 2 * (y * 40 + x), 2);
        return c;
    };
    EXPECT_EQ(code(20, 10), gauge_file::rain_code(2.0 * grid[1 * 5 + 2]));            // a node pixel: g(i, j)
    EXPECT_EQ(code(25, 10), gauge_file::rain_code(2.0 * (grid[7] + grid[8]) / 2));    // +5: the mean of two nodes
    EXPECT_EQ(code(20, 15), gauge_file::rain_code(2.0 * (grid[7] + grid[12]) / 2));
    EXPECT_EQ(code(3, 3), 0);
    EXPECT_EQ(code(4, 3), 65535);
    EXPECT_EQ(code(35, 35), gauge_file::rain_code(2.0 * (grid[18] + grid[19] + grid[23] + grid[24]) / 4));

    // A grid of 4 x 4 nodes, as a 35-pixel image has: pixels from 30 on
    // need node 4, which repeats node 3.
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) set_code(x, y, 2000);
    }
    std::vector<double> small(16);
    for (int n = 0; n < 16; ++n) small[n] = 1.0 + 0.05 * n;
    apply_correction_grid(small.data(), 4, 4, out, value_calib{});
    EXPECT_EQ(code(35, 35), gauge_file::rain_code(2.0 * small[15]));
    EXPECT_EQ(code(35, 20), gauge_file::rain_code(2.0 * small[2 * 4 + 3]));
}

// A short write-back of the gauge product: exit 1 and no output.
ssize_t short_write(int fd, const void* buffer, size_t count) {
    static bool first = true;
    if (first) {
        first = false;
        return write(fd, buffer, count / 2);
    }
    errno = ENOSPC;
    return -1;
}

TEST_F(Correction, ShortWriteBackLeavesNoOutput) {
    const gageadjust_args args = args_with_gauge_file();
    const child_result r = run_in_child([&](int fd) {
        dup2(fd, STDERR_FILENO);
        imap_set_io(nullptr, short_write);
        conf.log.to_terminal = 1;
        return gageadjust_run(&args, &conf);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output, "");
    EXPECT_FALSE(std::filesystem::exists(w.dir / "out.prd"));
    EXPECT_TRUE(progrun::temp_entries(w).empty());
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(w.dir)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"conf", "gauges.prd", "rain.prd", "temp"}));
}

// SIGTERM before the result goes in place (while the gauge product is read)
// ends the run with the report, nothing left and the gauge product as it
// was; once the codes go into the gauge product the signal waits, and the
// run ends with its own status, output in place.
ssize_t terminated_read(int fd, void* buffer, size_t count) {
    raise(SIGTERM);
    return read(fd, buffer, count);
}

ssize_t terminated_write(int fd, const void* buffer, size_t count) {
    raise(SIGTERM);
    return write(fd, buffer, count);
}

std::string bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Correction, TerminationBeforeOrAfterTheResultGoesInPlace) {
    const gageadjust_args args = args_with_gauge_file();
    const std::string gauges_before = bytes_of(w.dir / "gauges.prd");
    for (const bool at_read : {true, false}) {
        std::filesystem::remove(w.dir / "out.prd");
        const child_result r = run_in_child([&](int fd) {
            dup2(fd, STDERR_FILENO);
            set_log_writer(log_line, nullptr);
            init_signals(log_status_callback, "gageadjust");
            if (at_read) {
                imap_set_io(terminated_read, nullptr);
            } else {
                imap_set_io(nullptr, terminated_write);
            }
            return gageadjust_run(&args, &conf);
        });
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(w.dir)) left.push_back(e.path().filename());
        std::sort(left.begin(), left.end());
        if (at_read) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.output.find("Termin"), std::string::npos) << r.output;
            EXPECT_EQ(left, (std::vector<std::string>{"conf", "gauges.prd", "rain.prd", "temp"}));
            EXPECT_EQ(bytes_of(w.dir / "gauges.prd"), gauges_before);
        } else {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(r.output.find("Termin"), std::string::npos) << r.output;
            EXPECT_EQ(left, (std::vector<std::string>{"conf", "gauges.prd", "out.prd", "rain.prd", "temp"}));
        }
        EXPECT_TRUE(progrun::temp_entries(w).empty()) << at_read;
    }
}

}  // namespace
