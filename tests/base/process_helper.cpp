// A program the process tests start.
//   helper ... -pipe R W   prints its argument vector on W, one entry a line,
//                          then copies what arrives on R to W
//   helper is-operator N   prints is_operator(N) and its effective gid
//   helper daemon:PATH     writes its working directory and parent pid to PATH
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/process.h"

int main(int argc, char** argv) {
    for (int i = 1; i + 2 < argc; ++i) {
        if (std::strcmp(argv[i], "-pipe") != 0) continue;
        const int in = std::atoi(argv[i + 1]);
        const int out = std::atoi(argv[i + 2]);
        std::string text;
        for (int k = 0; k < argc; ++k) text += std::string(argv[k]) + "\n";
        char buffer[512];
        ssize_t n;
        while ((n = read(in, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        return write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "is-operator") == 0) {
        std::printf("%d %d\n", is_operator(argv[2]), static_cast<int>(getegid()));
        return 0;
    }
    if (argc == 2 && std::strncmp(argv[1], "daemon:", 7) == 0) {
        const std::string path = argv[1] + 7;
        char cwd[256] = "";
        if (getcwd(cwd, sizeof cwd) == nullptr) return 1;
        FILE* out = std::fopen((path + ".tmp").c_str(), "w");
        if (out == nullptr) return 1;
        std::fprintf(out, "%s %d\n", cwd, static_cast<int>(getppid()));
        std::fclose(out);
        return std::rename((path + ".tmp").c_str(), path.c_str()) == 0 ? 0 : 1;
    }
    return 2;
}
