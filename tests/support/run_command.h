// Runs a shell command from a test and collects what it prints.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

// Runs command through the shell and appends its standard output to
// *output (add "2>&1" to the command for standard error too).  Returns the
// command's exit status, or -1 when it could not be started or did not exit
// normally.
inline int run_command(const std::string& command, std::string* output) {
    output->clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
