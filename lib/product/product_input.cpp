/*
 * Loads a whole product, a fixed header plus a body whose total length is the header's size word,
 * from caller memory, a file or standard input, and records the outcome in a product_input.
 * Regular files are mapped read-only when possible; pipes and other inputs are read into a buffer
 * grown from header size to full size, and mapped tells release_whole_product whether to unmap or
 * free. On failure the fault, errno and got/wanted counts let product_check_failure_text phrase
 * the message, and the _or_exit helpers end the process with status 1 instead of returning.
 */
#include "product/product_input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/logline.h"
#include "base/text.h"
#include "product/ingest_records.h"
#include "product/product_records.h"

namespace {

constexpr std::size_t HEADER = static_cast<std::size_t>(PRODUCT_HEADER_SIZE);

// A fault without an errno still yields a failing status, built from EIO; an earlier error value
// is kept.
status_code failed(product_input* out, int fault, int error) {
    out->fault = fault;
    if (error != 0) out->error = error;
    return status_from_errno(error != 0 ? error : EIO);
}

int32_t size_word_of(const uint8_t* header) {
    int32_t size_word;
    // Copied out because the header may not be aligned for an int32 read.
    std::memcpy(&size_word, header + offsetof(structure_header, size), sizeof size_word);
    return size_word;
}

// The header's size word against what the whole input holds.
status_code check_size(std::size_t available, const uint8_t* header, product_input* out) {
    out->size_word = size_word_of(header);
    if (out->size_word < PRODUCT_HEADER_SIZE) return failed(out, PRODUCT_READ_SIZE_WORD, 0);
    out->wanted = static_cast<std::size_t>(out->size_word) - HEADER;
    // Callers ensure available >= HEADER first, so this subtraction cannot wrap. A size word of
    // 5000 with only 3000 bytes present gives wanted 5000 - HEADER, got 3000 - HEADER and a
    // short-data fault; bytes past the size word are ignored.
    if (available - HEADER < out->wanted) {
        out->got = available - HEADER;
        return failed(out, PRODUCT_READ_SHORT_DATA, 0);
    }
    out->size = static_cast<std::size_t>(out->size_word);
    return STATUS_OK;
}

// A regular file is mapped whole: a raw volume is read once, front to back,
// and a copy would cost as much as the walk itself.  false when the input is
// not a regular file or cannot be mapped (then it is read).
bool map_product(int fd, product_input* out, status_code* result) {
    struct stat info;
    // Returning false lets the caller fall back to reading, as for a pipe or a failed mmap.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const auto file_size = static_cast<std::size_t>(info.st_size);
    // Checked before mmap, which also covers an empty file; returning true keeps the read fallback
    // from trying again.
    if (file_size < HEADER) {
        out->got = file_size;
        out->wanted = HEADER;
        *result = failed(out, PRODUCT_READ_SHORT_HEADER, 0);
        return true;
    }
    void* map = mmap(nullptr, file_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED) return false;
    out->bytes = static_cast<const uint8_t*>(map);
    out->mapped = file_size;
    *result = check_size(file_size, out->bytes, out);
    if (!status_ok(*result)) {
        munmap(map, file_size);
        out->mapped = 0;
    }
    return true;
}

status_code read_product(int fd, product_input* out) {
    // The header is read first because its size word decides the final buffer size.
    auto* buffer = static_cast<uint8_t*>(std::malloc(HEADER));
    if (buffer == nullptr) return failed(out, PRODUCT_READ_MEMORY, ENOMEM);
    const ssize_t got = read_full(fd, buffer, HEADER);
    if (got < 0) {
        // errno is saved before free can change it.
        const int error = errno;
        std::free(buffer);
        out->wanted = HEADER;
        return failed(out, PRODUCT_READ_ERROR, error);
    }
    if (static_cast<std::size_t>(got) < HEADER) {
        std::free(buffer);
        out->got = static_cast<std::size_t>(got);
        out->wanted = HEADER;
        return failed(out, PRODUCT_READ_SHORT_HEADER, 0);
    }
    out->size_word = size_word_of(buffer);
    if (out->size_word < PRODUCT_HEADER_SIZE) {
        std::free(buffer);
        return failed(out, PRODUCT_READ_SIZE_WORD, 0);
    }
    // realloc keeps the header bytes already read; if it fails, the old buffer is still owned and
    // is freed below.
    auto* whole = static_cast<uint8_t*>(std::realloc(buffer, static_cast<std::size_t>(out->size_word)));
    if (whole == nullptr) {
        std::free(buffer);
        return failed(out, PRODUCT_READ_MEMORY, ENOMEM);
    }
    out->wanted = static_cast<std::size_t>(out->size_word) - HEADER;
    const ssize_t got2 = read_full(fd, whole + HEADER, out->wanted);
    if (got2 < 0 || static_cast<std::size_t>(got2) < out->wanted) {
        // A short body read leaves errno 0, so failed reports EIO and only the fault tells it
        // apart from a read error.
        const int error = got2 < 0 ? errno : 0;
        std::free(whole);
        out->got = got2 < 0 ? 0 : static_cast<std::size_t>(got2);
        return failed(out, got2 < 0 ? PRODUCT_READ_ERROR : PRODUCT_READ_SHORT_DATA, error);
    }
    out->bytes = whole;
    out->size = static_cast<std::size_t>(out->size_word);
    return STATUS_OK;
}

// A failure line through the caller's log writer (formatted as the
// programs' printf loggers format theirs), then exit status 1.
[[noreturn]] __attribute__((format(printf, 3, 4))) void log_and_exit(log_writer writer, const log_target* target,
                                                                     const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_vprintf_with(writer, target, format, args);
    va_end(args);
    std::exit(1);
}

}  // namespace

status_code product_from_memory(const uint8_t* bytes, std::size_t size, product_input* out) {
    *out = product_input{};
    if (size < HEADER) {
        out->got = size;
        out->wanted = HEADER;
        return failed(out, PRODUCT_READ_SHORT_HEADER, 0);
    }
    // The bytes are borrowed, not copied, and mapped stays 0.
    out->bytes = bytes;
    return check_size(size, bytes, out);
}

status_code read_whole_product(const char* path, product_input* out) {
    *out = product_input{};
    // A null or empty path means standard input, which is not closed here.
    const bool from_stdin = path == nullptr || path[0] == '\0';
    const int fd = from_stdin ? STDIN_FILENO : open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failed(out, PRODUCT_READ_OPEN, errno);
    status_code result = STATUS_OK;
    if (!map_product(fd, out, &result)) result = read_product(fd, out);
    if (!from_stdin) close(fd);
    // After a failed size check map_product has already unmapped, so clearing bytes keeps
    // release_whole_product from touching released memory.
    if (!status_ok(result)) out->bytes = nullptr;
    return result;
}

bool product_check_failure_text(const product_input& in, const char* prefix, char* text, std::size_t size) {
    const int got = static_cast<int>(in.got);
    const int wanted = static_cast<int>(in.wanted);
    switch (in.fault) {
        case PRODUCT_READ_SHORT_HEADER:
            c_snprintf(text, size, "%sBad read, got%d, wanted%d\n", prefix, got, wanted);
            return true;
        case PRODUCT_READ_SIZE_WORD:
            c_snprintf(text, size, "%sProduct size %d is below the %d-byte header\n", prefix, in.size_word,
                       PRODUCT_HEADER_SIZE);
            return true;
        case PRODUCT_READ_SHORT_DATA:
            c_snprintf(text, size, "%sBad read2, got%d, wanted%d\n", prefix, got, wanted);
            return true;
        default:
            // Open, read and memory faults get empty text and false, leaving the message to the
            // caller.
            if (size > 0) text[0] = '\0';
            return false;
    }
}

const uint8_t* read_stdin_product_or_exit(const char* prefix, log_writer writer, const log_target* target) {
    product_input in{};
    if (status_ok(read_whole_product(nullptr, &in))) return in.bytes;
    char text[PRODUCT_CHECK_TEXT_SIZE];
    if (product_check_failure_text(in, prefix, text, sizeof text)) log_and_exit(writer, target, "%s", text);
    if (in.fault == PRODUCT_READ_MEMORY) {
        // size_word is 0 only when the header buffer itself could not be allocated, since the word
        // is set after that; otherwise the full-size realloc failed.
        report_status(in.size_word == 0 ? status_from_errno_text(ENOMEM, 1, "product header")
                                        : status_from_errno_text(ENOMEM, 2, "product of %d bytes", in.size_word));
        std::exit(1);
    }
    log_and_exit(writer, target, "Errno %d in fread\n", in.error);
}

std::size_t read_stdin_bytes(void* into, std::size_t bytes) {
    const ssize_t got = read_full(STDIN_FILENO, into, bytes);
    // A read error counts as 0 bytes, so callers treat it as a short read.
    return got < 0 ? 0 : static_cast<std::size_t>(got);
}

uint8_t* read_stdin_raw_product_rest_or_exit(const void* head, std::size_t have, int32_t size, log_writer writer,
                                             const log_target* target) {
    if (size < 2 * RAW_RECORD_SIZE) {
        log_and_exit(writer, target, "Product size %d is below the %d bytes of its two header records\n",
                     static_cast<int>(size), 2 * RAW_RECORD_SIZE);
    }
    auto* product = static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
    if (product == nullptr) {
        log_and_exit(writer, target, "No memory for a product of %d bytes: %s\n", static_cast<int>(size),
                     message_text_static(status_from_errno(ENOMEM), 0, nullptr));
    }
    // head holds the first have bytes already taken from stdin; have must not exceed size, or
    // wanted wraps.
    std::memcpy(product, head, have);
    const std::size_t wanted = static_cast<std::size_t>(size) - have;
    const std::size_t rest = read_stdin_bytes(product + have, wanted);
    if (rest < wanted) {
        log_and_exit(writer, target, "Bad read2, got%d, wanted%d\n", static_cast<int>(rest), static_cast<int>(wanted));
    }
    return product;
}

void release_whole_product(product_input* in) {
    if (in->bytes == nullptr) return;
    // A nonzero mapping length means munmap; 0 means a malloc or realloc buffer.
    if (in->mapped != 0) {
        munmap(const_cast<uint8_t*>(in->bytes), in->mapped);
    } else {
        std::free(const_cast<uint8_t*>(in->bytes));
    }
    in->bytes = nullptr;
}

int check_first_layer(std::size_t product_size, int32_t xsize, int32_t ysize, int value_bytes, long long* needed) {
    *needed = PRODUCT_HEADER_SIZE + static_cast<long long>(xsize) * ysize * value_bytes;
    if (xsize <= 0 || ysize <= 0) return 1;
    // Positive dimensions make needed positive, so the unsigned comparison is exact; 2 means the
    // product is too short.
    return static_cast<unsigned long long>(*needed) > product_size ? 2 : 0;
}
