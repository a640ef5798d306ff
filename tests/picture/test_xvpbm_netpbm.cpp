// The PBM-family reader against netpbm: raw greymaps and pixmaps of 8 and
// 16 bits made by netpbm read to the samples that netpbm's own plain
// rendering prints, brought below 256 by the reader's shift.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "picture/xvpbm.h"
#include "support/run_command.h"

namespace {

namespace fs = std::filesystem;

// The samples of a plain (ASCII) PBM-family text, header numbers excluded.
std::vector<int> plain_samples(const std::string& text, int* maxval) {
    std::istringstream in(text);
    std::string magic;
    int width = 0, height = 0;
    in >> magic >> width >> height >> *maxval;
    std::vector<int> samples;
    for (int v; in >> v;) samples.push_back(v);
    return samples;
}

struct netpbm_case {
    const char* name;
    const char* command;  // writes the raw file to standard output
    int is_24bit;
    int shift;            // of a sample to bring it below 256
};

const netpbm_case kNetpbm[] = {
    {"p5_8bit", "pgmramp -diagonal -maxval 255 37 23", 0, 0},
    {"p5_16bit", "pgmramp -diagonal -maxval 255 37 23 | pamdepth 65535", 0, 8},
    {"p5_10bit", "pgmramp -lr -maxval 1023 41 3", 0, 2},
    {"p6_8bit", "ppmpat -g3 -randomseed 7 29 17", 1, 0},
    {"p6_16bit", "ppmpat -madras -randomseed 3 29 17 | pamdepth 65535", 1, 8},
};

TEST(PbmNetpbm, RawFilesReadAsNetpbmPrintsThem) {
    char name[] = "/tmp/xvpbm_netpbm_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const fs::path dir = name;
    for (const auto& c : kNetpbm) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        std::string ignored;
        ASSERT_EQ(run_command(std::string("(") + c.command + ") > '" + file.string() + "'", &ignored), 0);
        std::string plain;
        ASSERT_EQ(run_command("pamtopnm -plain '" + file.string() + "'", &plain), 0);
        int maxval = 0;
        const std::vector<int> samples = plain_samples(plain, &maxval);
        ASSERT_FALSE(samples.empty());

        picture pic{};
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(LoadPBM(file.c_str(), &pic), 1);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(pic.is_24bit, c.is_24bit);
        const std::size_t count = static_cast<std::size_t>(pic.width) * pic.height * (c.is_24bit ? 3 : 1);
        ASSERT_EQ(count, samples.size());
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (pic.pixels[i] != samples[i] >> c.shift && wrong++ < 5) {
                ADD_FAILURE() << "sample " << i << ": " << int(pic.pixels[i]) << " vs " << samples[i];
            }
        }
        EXPECT_EQ(wrong, 0u);
        free_picture(&pic);
    }
    fs::remove_all(dir);
}

}  // namespace
