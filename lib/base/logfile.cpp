// Fixed names in shared directories, and the program log file.
#include "base/logfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool sticky_world_writable(const struct stat& directory) {
    return (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
}

// Closes fd keeping errno, and returns -1 with errno set to error.
int refuse(int fd, int error) {
    close(fd);
    errno = error;
    return -1;
}

}  // namespace

int open_fixed_file(const char* path, int access_flags, int create_mode) {
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return -1;
    }

    // The directory is opened first and the name looked up in it, so the
    // directory checked is the one the file was opened in.
    const char* slash = std::strrchr(path, '/');
    std::string directory(".");
    if (slash == path) {
        directory.assign(1, '/');
    } else if (slash != nullptr) {
        directory.assign(path, static_cast<std::size_t>(slash - path));
    }
    const char* name = slash == nullptr ? path : slash + 1;

    int dir_fd = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return -1;
    struct stat dir_stat {};
    if (fstat(dir_fd, &dir_stat) != 0) return refuse(dir_fd, errno);

    // O_TRUNC waits until the file has passed the checks; O_NONBLOCK keeps
    // a FIFO planted at the name from blocking the open.
    const bool truncate = (access_flags & O_TRUNC) != 0;
    const int flags = (access_flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = openat(dir_fd, name, flags, static_cast<mode_t>(create_mode));
    int open_error = errno;
    close(dir_fd);
    if (fd < 0) {
        errno = open_error;
        return -1;
    }

    struct stat file_stat {};
    if (fstat(fd, &file_stat) != 0) return refuse(fd, errno);
    if (!S_ISREG(file_stat.st_mode)) return refuse(fd, EPERM);
    if (sticky_world_writable(dir_stat) && (file_stat.st_uid != geteuid() || file_stat.st_nlink != 1)) {
        return refuse(fd, EPERM);
    }

    int status_flags = fcntl(fd, F_GETFL);
    if (status_flags < 0 || fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) return refuse(fd, errno);
    if (truncate && ftruncate(fd, 0) != 0) return refuse(fd, errno);
    return fd;
}

FILE* open_log_file(const char* program, bool append) {
    const char* directory = std::getenv("NIMB_LOG");
    if (directory == nullptr) directory = "/tmp/";
    if (std::strlen(directory) > static_cast<std::size_t>(LOG_DIRECTORY_LIMIT)) {
        std::fprintf(stderr, "NIMB_LOG is longer than %d characters\n", LOG_DIRECTORY_LIMIT);
        std::exit(1);
    }
    std::string path = std::string(directory) + program + ".log";

    int fd = open_fixed_file(path.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC));
    FILE* file = fd < 0 ? nullptr : fdopen(fd, append ? "a" : "w");
    if (file == nullptr) {
        if (fd >= 0) close(fd);
        std::fprintf(stderr, "Can not open log file: '%s'\n", path.c_str());
        std::exit(1);
    }
    return file;
}
