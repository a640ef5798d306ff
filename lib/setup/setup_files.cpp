#include "setup/setup_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/status_codes.h"
#include "base/text.h"
#include "setup/setup_remote.h"

namespace {

// The local path of file_name in the variable's directory.
status_code local_path(const char* variable_name, const char* file_name, char* path, std::size_t size) {
    const char* directory = std::getenv(variable_name);
    if (directory == nullptr) return attach_status_text(ST_ENV_NOT_SET, 1, variable_name);
    const std::size_t directory_length = std::strlen(directory);
    const std::size_t length = directory_length + std::strlen(file_name);
    if (directory_length > static_cast<std::size_t>(SETUP_DIRECTORY_MAX) ||
        length > static_cast<std::size_t>(SETUP_PATH_MAX) || length >= size) {
        return attach_status_text(ST_ENAMETOOLONG, 1, variable_name);
    }
    std::memcpy(path, directory, directory_length);
    std::strcpy(path + directory_length, file_name);
    return STATUS_OK;
}

bool is_remote(const char* host) { return host != nullptr && host[0] != '\0'; }

// The path of file_name in the variable's directory on another host, left
// for that host to expand.
std::string remote_path_of(const char* variable_name, const char* file_name) {
    return std::string("${") + variable_name + "}" + file_name;
}

// Without a stream: the errno status of a failed start, or
// ST_GENERAL_FAILURE when it failed without one (NIMB_BIN unset or an
// argument refused, both already reported), with the path.
status_code open_remote(const char* host, const std::string& path, const char* mode, FILE** stream) {
    errno = 0;
    *stream = remote_fopen(host, path.c_str(), mode);
    if (*stream != nullptr) return STATUS_OK;
    if (errno != 0) return status_from_errno_text(errno, 1, path.c_str());
    return attach_status_text(ST_GENERAL_FAILURE, 1, path.c_str());
}

// A program that did not end well means a lost write or a missing file.
status_code close_remote(FILE* stream, status_code result, const std::string& path) {
    const status_code closed = remote_fclose(stream);
    if (!status_ok(closed) && status_ok(result)) return attach_status_text(ST_GENERAL_FAILURE, 1, path.c_str());
    return result;
}

// A file with a hidden value is readable by its owner at most.
status_code restrict_mode(int fd, const char* path) {
    struct stat now {};
    if (fstat(fd, &now) != 0 || fchmod(fd, now.st_mode & 0600) != 0) return status_from_errno_text(errno, 1, path);
    return STATUS_OK;
}

// The whole text of a write pass, made before anything is opened, so a
// pass that fails leaves no file behind, here or on another host.
struct written_text {
    char* bytes = nullptr;
    std::size_t size = 0;
    bool hidden = false;  // a non-empty hidden value is in it
    ~written_text() { std::free(bytes); }
};

status_code make_text(const char* name, void* structure, setup_processor processor, const char* path,
                      written_text* text) {
    FILE* memory = open_memstream(&text->bytes, &text->size);
    if (memory == nullptr) return status_from_errno_text(errno, 1, path);
    status_code result = processor(name, structure, LIM_WRITE, memory);
    text->hidden = setup_hidden_value_written();
    if (std::fclose(memory) != 0 && status_ok(result)) result = status_from_errno_text(errno, 1, path);
    if (!status_ok(result)) return attach_status_text(result, 1, path);
    return STATUS_OK;
}

status_code write_local(const char* path, const written_text& text) {
    replacing_file file{};
    status_code result = replacing_file_open(path, REPLACE_KEEP_TARGET_MODE, &file);
    if (status_ok(result)) {
        if (text.hidden) result = restrict_mode(file.fd, path);
        if (status_ok(result) && !write_whole(file.fd, text.bytes, text.size)) {
            result = status_from_errno_text(errno, 1, path);
        }
        result = replacing_file_finish(&file, result);
    }
    return result;
}

// A program that ended early makes the write fail with EPIPE (SIGPIPE is
// held while the stream is open).  That is the same lost write as a program
// that took the text and then failed, so it is reported the same way: which
// of the two a caller sees must not depend on how fast the program died.
status_code write_remote(const char* host, const std::string& path, const written_text& text) {
    FILE* stream = nullptr;
    status_code result = open_remote(host, path, "w", &stream);
    if (!status_ok(result)) return result;
    if (std::fwrite(text.bytes, 1, text.size, stream) != text.size || std::fflush(stream) != 0) {
        result = errno == EPIPE ? attach_status_text(ST_GENERAL_FAILURE, 1, path.c_str())
                                : status_from_errno_text(errno, 1, path.c_str());
    }
    return close_remote(stream, result, path);
}

}  // namespace

status_code lim_readFileVar(const char* host, const char* variable_name, const char* file_name, const char* name,
                            void* structure, setup_processor processor) {
    status_code result = processor(name, structure, LIM_DEFAULT, nullptr);
    if (!status_ok(result)) return result;
    if (is_remote(host)) {
        FILE* stream = nullptr;
        const std::string remote_path = remote_path_of(variable_name, file_name);
        result = open_remote(host, remote_path, "r", &stream);
        if (!status_ok(result)) return result;
        result = processor(name, structure, LIM_READ, stream);
        if (!status_ok(result)) result = attach_status_text(result, 1, remote_path.c_str());
        return close_remote(stream, result, remote_path);
    }
    char path[SETUP_PATH_MAX + 1];
    result = local_path(variable_name, file_name, path, sizeof path);
    if (!status_ok(result)) return result;
    FILE* stream = std::fopen(path, "re");
    if (stream == nullptr) return status_from_errno_text(errno, 1, path);
    result = processor(name, structure, LIM_READ, stream);
    std::fclose(stream);
    if (!status_ok(result)) return attach_status_text(result, 1, path);
    return STATUS_OK;
}

status_code lim_writeFileVar(const char* host, const char* variable_name, const char* file_name, const char* name,
                             void* structure, setup_processor processor) {
    char path[SETUP_PATH_MAX + 1];
    const bool remote = is_remote(host);
    if (!remote) {
        const status_code found = local_path(variable_name, file_name, path, sizeof path);
        if (!status_ok(found)) return found;
    }
    written_text text;
    const std::string remote_path = remote ? remote_path_of(variable_name, file_name) : std::string();
    const status_code made = make_text(name, structure, processor, remote ? remote_path.c_str() : path, &text);
    if (!status_ok(made)) return made;
    if (remote) return write_remote(host, remote_path, text);
    return write_local(path, text);
}

status_code lim_readFile(const char* host, const char* file_name, const char* name, void* structure,
                         setup_processor processor) {
    return lim_readFileVar(host, "NIMB_CONFIG", file_name, name, structure, processor);
}

status_code lim_writeFile(const char* host, const char* file_name, const char* name, void* structure,
                          setup_processor processor) {
    return lim_writeFileVar(host, "NIMB_CONFIG", file_name, name, structure, processor);
}

int64_t lim_fileTime(const char* file_name) {
    char path[SETUP_PATH_MAX + 1];
    if (!status_ok(local_path("NIMB_CONFIG", file_name, path, sizeof path))) return -1;
    struct stat st {};
    if (stat(path, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_mtime);
}
