// Independent GIF decoders for tests: netpbm's giftopnm and python3-pil,
// each giving a file's first image as red-green-blue triples.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace gifcheck {

// A private directory under /tmp, removed with everything in it.
struct temp_dir {
    std::filesystem::path path;
    temp_dir();
    ~temp_dir();
    std::string at(const std::string& name) const { return (path / name).string(); }
};

struct decoded {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // width x height triples, row by row
    std::string comment;             // PIL only: info["comment"]
    std::string error;
};

decoded with_giftopnm(const std::string& path);
decoded with_pil(const std::string& path);

// Writes text to path (binary); false on failure.
bool write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

}  // namespace gifcheck
