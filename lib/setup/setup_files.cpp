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

namespace {

const setup_remote_road* g_remote = nullptr;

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

// Opens the remote stream; the path is left for the other host to expand.
status_code open_remote(const char* host, const char* variable_name, const char* file_name, const char* mode,
                        FILE** stream, std::string* remote_path) {
    const std::string& path = *remote_path = std::string("${") + variable_name + "}" + file_name;
    if (g_remote == nullptr || g_remote->open == nullptr) return attach_status_text(ST_GENERAL_FAILURE, 1, host);
    errno = 0;
    *stream = g_remote->open(host, path.c_str(), mode);
    if (*stream != nullptr) return STATUS_OK;
    if (errno != 0) return status_from_errno_text(errno, 1, path.c_str());
    return attach_status_text(ST_GENERAL_FAILURE, 1, path.c_str());
}

status_code close_remote(FILE* stream, status_code result, const char* host) {
    const int closed = g_remote->close != nullptr ? g_remote->close(stream) : std::fclose(stream);
    if (closed != 0 && status_ok(result)) return attach_status_text(ST_GENERAL_FAILURE, 1, host);
    return result;
}

bool write_whole(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A file with a hidden value is readable by its owner at most.
status_code restrict_mode(int fd, const char* path) {
    struct stat now {};
    if (fstat(fd, &now) != 0 || fchmod(fd, now.st_mode & 0600) != 0) return status_from_errno_text(errno, 1, path);
    return STATUS_OK;
}

status_code write_local(const char* path, const char* name, void* structure, setup_processor processor) {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* memory = open_memstream(&text, &size);
    if (memory == nullptr) return status_from_errno_text(errno, 1, path);
    status_code result = processor(name, structure, LIM_WRITE, memory);
    const bool hidden = setup_hidden_value_written();
    if (std::fclose(memory) != 0 && status_ok(result)) result = status_from_errno_text(errno, 1, path);
    if (!status_ok(result)) {
        std::free(text);
        return attach_status_text(result, 1, path);
    }
    replacing_file file{};
    result = replacing_file_open(path, REPLACE_KEEP_TARGET_MODE, &file);
    if (status_ok(result)) {
        if (hidden) result = restrict_mode(file.fd, path);
        if (status_ok(result) && !write_whole(file.fd, text, size)) result = status_from_errno_text(errno, 1, path);
        result = replacing_file_finish(&file, result);
    }
    std::free(text);
    return result;
}

}  // namespace

void set_setup_remote_road(const setup_remote_road* road) { g_remote = road; }

status_code lim_readFileVar(const char* host, const char* variable_name, const char* file_name, const char* name,
                            void* structure, setup_processor processor) {
    status_code result = processor(name, structure, LIM_DEFAULT, nullptr);
    if (!status_ok(result)) return result;
    if (is_remote(host)) {
        FILE* stream = nullptr;
        std::string remote_path;
        result = open_remote(host, variable_name, file_name, "r", &stream, &remote_path);
        if (!status_ok(result)) return result;
        result = processor(name, structure, LIM_READ, stream);
        if (!status_ok(result)) result = attach_status_text(result, 1, remote_path.c_str());
        return close_remote(stream, result, host);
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
    if (is_remote(host)) {
        FILE* stream = nullptr;
        std::string remote_path;
        status_code result = open_remote(host, variable_name, file_name, "w", &stream, &remote_path);
        if (!status_ok(result)) return result;
        result = processor(name, structure, LIM_WRITE, stream);
        if (!status_ok(result)) result = attach_status_text(result, 1, remote_path.c_str());
        return close_remote(stream, result, host);
    }
    char path[SETUP_PATH_MAX + 1];
    const status_code result = local_path(variable_name, file_name, path, sizeof path);
    if (!status_ok(result)) return result;
    return write_local(path, name, structure, processor);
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
