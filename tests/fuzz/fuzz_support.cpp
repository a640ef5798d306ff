/*
 * Creates one temporary directory per fuzz process on first use, removed at exit, and writes fuzz
 * inputs and configuration files into it for targets that read from a path. It also wraps byte
 * buffers and fixed texts as read-only streams for readers that take a FILE. Every file helper
 * builds its path by appending a name to private_dir(), which is why that path always ends in "/".
 * empty_private_dir() clears files between inputs but leaves the directory in place.
 */
#include "fuzz_support.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace fuzz {

const std::string& private_dir() {
    static std::string dir;
    if (dir.empty()) {
        const char* base = std::getenv("NIMB_TEMP");
        // An unset or empty NIMB_TEMP falls back to "/tmp/"; a set value is used as given, so it
        // must end in "/" itself.
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp/") + "nimbfuzzXXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir = pattern + "/";
        // Registered only on the first call, so the cleanup runs once; it calls private_dir()
        // again, which returns the already-filled path.
        std::atexit([] {
            empty_private_dir();
            rmdir(private_dir().c_str());
        });
    }
    return dir;
}

void empty_private_dir() {
    const std::string& dir = private_dir();
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    // Only files are removed: unlink fails on a subdirectory, and that failure is ignored.
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        unlink((dir + e->d_name).c_str());
    }
    closedir(d);
}

std::FILE* memory_stream(const uint8_t* data, std::size_t size) {
    // fmemopen refuses a buffer of size 0.
    if (size == 0) return std::fopen("/dev/null", "r");
    // The cast only satisfies fmemopen's signature; mode "r" keeps the bytes unwritten.
    return fmemopen(const_cast<uint8_t*>(data), size, "r");
}

std::string write_private_file(const char* name, const uint8_t* data, std::size_t size) {
    std::string path = private_dir() + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    if (std::fclose(file) != 0) std::abort();
    return path;
}

void write_private_config(const char* name, std::initializer_list<const char*> lines) {
    std::string path = private_dir() + name;
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) std::abort();
    for (const char* line : lines) std::fprintf(file, "%s\n", line);
    if (std::fclose(file) != 0) std::abort();
    // Overwrites NIMB_CONFIG, so a later call moves every reader to this same directory.
    if (setenv("NIMB_CONFIG", private_dir().c_str(), 1) != 0) std::abort();
}

std::FILE* text_stream(const char* text) { return memory_stream(reinterpret_cast<const uint8_t*>(text), std::strlen(text)); }

}  // namespace fuzz
