/*
 * Opens a serial line either as a pair of named pipes or as a terminal device, and wraps its
 * descriptors in C streams. serial_open chooses the route from the device name's suffix.
 * open_pipe_pair or open_terminal then fills the stream's writer, reader and, for a terminal, fd
 * and saved attributes. serial_close undoes this in a fixed order: flush, drain, restore the
 * attributes, unlock, then close. The poll helpers at the end back serial_flush_input.
 */
#include "base/serial.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/status_codes.h"

namespace {

status_code errno_with(int error, const char* path) { return status_from_errno_text(error, 1, path); }

// One side of a pipe pair, opened read-write so that the open never waits
// for the peer; it must be a named pipe.
status_code open_pipe_side(const char* path, const char* mode, FILE** out) {
    const int fd = ::open(path, O_RDWR | O_NOCTTY);
    if (fd < 0) return errno_with(errno, path);
    struct stat info{};
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return errno_with(error, path);
    }
    // A path that opens but is not a FIFO, such as a regular file, is refused, and its descriptor
    // is closed.
    if (!S_ISFIFO(info.st_mode)) {
        ::close(fd);
        return attach_status_text(ST_NOT_A_FIFO, 1, path);
    }
    *out = fdopen(fd, mode);
    // fdopen failed, so no stream owns the descriptor yet and it must be closed here.
    if (*out == nullptr) {
        const int error = errno;
        ::close(fd);
        return errno_with(error, path);
    }
    return STATUS_OK;
}

status_code open_pipe_pair(serial_stream* s) {
    const serial_settings& set = s->settings;
    char other[SERIAL_DEVICE_SIZE];
    std::memcpy(other, set.device, sizeof other);
    const std::size_t n = std::strlen(other);
    // The reader side is the device name with its last letter swapped. "/tmp/line-x" writes to
    // "/tmp/line-x" and reads from "/tmp/line-y"; a "-y" name reverses the two. serial_open only
    // comes here when the name has at least three characters.
    other[n - 1] = other[n - 1] == 'x' ? 'y' : 'x';
    status_code st = STATUS_OK;
    // write_only is tested first, so it wins when both write_only and read_only are set.
    if (set.write_only) {
        st = open_pipe_side(set.device, "w", &s->writer);
    } else if (set.read_only) {
        st = open_pipe_side(other, "r", &s->reader);
    } else {
        st = open_pipe_side(set.device, "w", &s->writer);
        if (status_ok(st)) {
            st = open_pipe_side(other, "r", &s->reader);
            // Closes the writer so that a failure never leaves half a pair open.
            if (!status_ok(st)) {
                std::fclose(s->writer);
                s->writer = nullptr;
            }
        }
    }
    return st;
}

status_code open_terminal(serial_stream* s) {
    const serial_settings& set = s->settings;
    const int fd = ::open(set.device, O_RDWR | O_NOCTTY);
    if (fd < 0) return errno_with(errno, set.device);
    if (!isatty(fd)) {
        ::close(fd);
        return attach_status_text(ST_NOT_A_TERMINAL, 1, set.device);
    }
    // The steps run in order: open, terminal check, lock, attributes, then streams. fail undoes
    // whatever has succeeded so far.
    bool locked = false;
    auto fail = [&](int error) {
        if (locked) lockf(fd, F_ULOCK, 0);
        // The descriptor itself belongs to the first stream made on it.
        const bool fd_in_stream = s->writer != nullptr || (set.read_only && s->reader != nullptr);
        if (s->writer != nullptr) std::fclose(s->writer);
        if (s->reader != nullptr) std::fclose(s->reader);
        // With both streams, a writer that was made but a reader that failed means fclose of the
        // writer already closed fd; only the dup'd descriptor needs a separate close.
        if (!fd_in_stream) ::close(fd);
        s->writer = s->reader = nullptr;
        return errno_with(error, set.device);
    };
    if (set.lock) {
        if (lockf(fd, F_TLOCK, 0) != 0) {
            const int error = errno;
            ::close(fd);
            // F_TLOCK does not wait. EACCES or EAGAIN means another process holds the line, which
            // is reported as ST_LINE_LOCKED rather than as an errno status.
            if (error == EACCES || error == EAGAIN) return attach_status_text(ST_LINE_LOCKED, 1, set.device);
            return errno_with(error, set.device);
        }
        locked = true;
    }
    if (!set.keep_settings) {
        if (tcgetattr(fd, &s->saved) != 0) return fail(errno);
        const termios raw = serial_attributes(set, s->saved);
        // Both queues are flushed first, so bytes that arrived under the old settings are dropped.
        if (tcflush(fd, TCIOFLUSH) != 0 || tcsetattr(fd, TCSANOW, &raw) != 0) {
            const int error = errno;
            tcsetattr(fd, TCSANOW, &s->saved);
            return fail(error);
        }
    }
    if (set.write_only) {
        s->writer = fdopen(fd, "w");
        if (s->writer == nullptr) return fail(errno);
    } else if (set.read_only) {
        s->reader = fdopen(fd, "r");
        if (s->reader == nullptr) return fail(errno);
    } else {
        // Each stream gets its own descriptor, so closing both streams never closes the same
        // descriptor twice.
        const int second = dup(fd);
        if (second < 0) return fail(errno);
        s->writer = fdopen(fd, "w");
        if (s->writer == nullptr) {
            const int error = errno;
            ::close(second);
            return fail(error);
        }
        s->reader = fdopen(second, "r");
        if (s->reader == nullptr) {
            const int error = errno;
            ::close(second);
            return fail(error);
        }
    }
    // fd is set only on success; a pipe pair leaves it at -1.
    s->fd = fd;
    return STATUS_OK;
}

}  // namespace

speed_t serial_speed(int32_t baud) {
    static constexpr struct { int32_t baud; speed_t speed; } speeds[] = {
        {115200, B115200}, {57600, B57600}, {38400, B38400}, {19200, B19200}, {9600, B9600},
        {4800, B4800},     {2400, B2400},   {1200, B1200},   {600, B600},
    };
    // The table runs from fastest to slowest, so the first rate not above baud wins. For example,
    // 50000 gives B38400. Anything below 600, including 0 or a negative value, gives B300.
    for (const auto& s : speeds) {
        if (baud >= s.baud) return s.speed;
    }
    return B300;
}

termios serial_attributes(const serial_settings& settings, const termios& saved) {
    termios t;
    std::memset(&t, 0, sizeof t);
    // Zero speed bits would be B0, which hangs the line up: baud 0 keeps
    // the speeds the line had.
    t.c_cflag = CS8 | CREAD | CLOCAL;
    // Parity values other than 1 and 2 leave parity off.
    if (settings.parity == 1) t.c_cflag |= PARENB | PARODD;
    if (settings.parity == 2) t.c_cflag |= PARENB;
    t.c_iflag = IGNPAR;
    // A read waits until at least one byte has arrived, with no timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (settings.interrupt_char != 0) {
        t.c_cc[VINTR] = settings.interrupt_char;
        // ISIG is the only local flag, so canonical input and echo stay off.
        t.c_lflag = ISIG;
    }
    if (settings.baud != 0) {
        cfsetispeed(&t, serial_speed(settings.baud));
        cfsetospeed(&t, serial_speed(settings.baud));
    } else {
        // The speed bits and fields exactly as the line had them.
        t.c_cflag |= saved.c_cflag & (CBAUD | CIBAUD);
        t.c_ispeed = saved.c_ispeed;
        t.c_ospeed = saved.c_ospeed;
    }
    return t;
}

status_code serial_open(serial_stream* stream, const serial_settings* settings) {
    // A cleared record with fd -1 is the closed state that serial_close treats as nothing to do.
    // The record stays that way for a blank device or a failed open.
    std::memset(static_cast<void*>(stream), 0, sizeof *stream);
    stream->fd = -1;
    stream->settings = *settings;
    serial_settings& set = stream->settings;
    // Terminates the copy even when the caller's name filled the array.
    set.device[SERIAL_DEVICE_SIZE - 1] = '\0';
    if (set.lock && std::strcmp(set.device, "/dev/tty") == 0) set.lock = 0;
    // An empty name or one starting with a space or control character returns STATUS_OK with open
    // still 0.
    if (!std::isgraph(static_cast<unsigned char>(set.device[0]))) return STATUS_OK;

    const std::size_t n = std::strlen(set.device);
    status_code st;
    // For example, "line-x" has length 6, '-' at index 4 and 'x' at index 5, so it opens as a pipe
    // pair. Locking is cleared because pipes are never locked.
    if (n > 2 && set.device[n - 2] == '-' && (set.device[n - 1] == 'x' || set.device[n - 1] == 'y')) {
        set.lock = 0;
        st = open_pipe_pair(stream);
    } else {
        // tty is set before the attempt, so it stays 1 even when the open fails and open remains
        // 0.
        stream->tty = 1;
        st = open_terminal(stream);
    }
    if (status_ok(st)) stream->open = 1;
    return st;
}

status_code serial_close(serial_stream* stream) {
    if (!stream->open) return STATUS_OK;
    status_code result = STATUS_OK;
    const char* device = stream->settings.device;
    // A failing step records its errno status, and a later failure replaces an earlier one.
    auto step = [&result, device](bool ok) {
        if (!ok) result = errno_with(errno, device);
    };
    // The last records must leave at this run's speed and while the line is
    // still ours: flush and drain before the old attributes and the lock.
    if (stream->writer != nullptr) step(std::fflush(stream->writer) == 0);
    // A pipe pair has fd -1, so it skips the drain, the attribute restore and the unlock.
    const bool terminal = stream->tty && stream->fd >= 0;
    if (terminal && stream->writer != nullptr) step(tcdrain(stream->fd) == 0);
    if (terminal && !stream->settings.keep_settings) step(tcsetattr(stream->fd, TCSADRAIN, &stream->saved) == 0);
    if (terminal && stream->settings.lock) step(lockf(stream->fd, F_ULOCK, 0) == 0);
    if (stream->reader != nullptr) step(std::fclose(stream->reader) == 0);
    if (stream->writer != nullptr) step(std::fclose(stream->writer) == 0);
    // A second close of the same record returns STATUS_OK.
    std::memset(static_cast<void*>(stream), 0, sizeof *stream);
    stream->fd = -1;
    return result;
}

void serial_drain(serial_stream* stream) {
    if (stream->open && stream->tty && stream->writer != nullptr) {
        std::fflush(stream->writer);
        tcdrain(stream->fd);
    }
}

void serial_flush_input(serial_stream* stream) {
    if (!stream->open || stream->reader == nullptr) return;
    // Read the descriptor, not the stream: a stream read of 500 bytes would
    // wait for the rest of a shorter chunk.
    const int fd = fileno(stream->reader);
    char chunk[500];
    // A zero timeout never waits. The loop ends when nothing is ready, at end of file, or on a
    // read error.
    while (fd_readable(fd, 0)) {
        if (::read(fd, chunk, sizeof chunk) <= 0) break;
    }
}

bool lReadAvailFD(int fd, int timeout_ms, short events) {
    pollfd p{};
    p.fd = fd;
    p.events = events;
    const int n = poll(&p, 1, timeout_ms);
    if (n < 0) {
        if (errno != EINTR) report_status(status_from_errno_text(errno, 1, "lReadAvailFD()"));
        return false;
    }
    // True only when poll reported this descriptor with a requested event. POLLHUP or POLLERR
    // alone give false.
    return n == 1 && (p.revents & events) != 0;
}

bool fd_readable(int fd, int timeout_ms) { return lReadAvailFD(fd, timeout_ms, POLLIN); }
bool fd_writable(int fd, int timeout_ms) { return lReadAvailFD(fd, timeout_ms, POLLOUT); }
