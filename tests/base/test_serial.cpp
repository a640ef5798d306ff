// The serial line: the raw attributes, a pseudo-terminal as the device,
// named-pipe pairs, locking, and the readiness tests.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "base/serial.h"
#include "base/status_codes.h"
#include "support/forked_child.h"
#include "support/pseudo_terminal.h"

namespace {

namespace fs = std::filesystem;

// Zero-initialises every field, so copying at most size minus one bytes always leaves a
// terminating zero in device; a longer name is cut short rather than overrunning.
serial_settings settings_of(const std::string& device, int32_t baud = 9600) {
    serial_settings s{};
    std::strncpy(s.device, device.c_str(), sizeof s.device - 1);
    s.baud = baud;
    return s;
}

// Checks serial_attributes against a saved termios that starts in a cooked state (echo, canonical
// input, output post-processing and upper-casing). The result must be raw whatever that state was;
// only the speed, the parity and the interrupt character come from the settings.
TEST(SerialAttributes, SpeedParityInterruptAndRawFlags) {
    termios saved{};
    cfsetispeed(&saved, B2400);
    cfsetospeed(&saved, B4800);
    saved.c_lflag = ECHO | ICANON;
    saved.c_oflag = OPOST | OLCUC;
    struct row {
        int32_t baud;
        speed_t in, out;
    };
    // Baud 0 must give back the saved speeds, 2400 in and 4800 out, unchanged. The other rows map
    // each rate to a standard speed: 1 and 599 both become 300, 10000 becomes 9600, and anything
    // above 115200, such as 200000, stays at 115200.
    const row speeds[] = {{0, cfgetispeed(&saved), cfgetospeed(&saved)}, {599, B300, B300}, {1, B300, B300}, {600, B600, B600},
                          {10000, B9600, B9600}, {115200, B115200, B115200}, {200000, B115200, B115200}};
    for (const row& r : speeds) {
        serial_settings s = settings_of("/dev/x", r.baud);
        const termios t = serial_attributes(s, saved);
        EXPECT_EQ(cfgetispeed(&t), r.in) << r.baud;
        EXPECT_EQ(cfgetospeed(&t), r.out) << r.baud;
    }
    // Indexed by s.parity: 0 is none, 1 odd, 2 even, and 3 again none.
    const tcflag_t parity[] = {0, PARENB | PARODD, PARENB, 0};
    for (int p = 0; p < 4; ++p) {
        serial_settings s = settings_of("/dev/x");
        s.parity = static_cast<uint8_t>(p);
        const termios t = serial_attributes(s, saved);
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD), parity[p]) << p;
        // Every parity setting keeps 8 data bits, the receiver on and the modem control lines
        // ignored.
        EXPECT_EQ(t.c_cflag & (CSIZE | CREAD | CLOCAL), CS8 | CREAD | CLOCAL);
        EXPECT_EQ(t.c_iflag, static_cast<tcflag_t>(IGNPAR));
        EXPECT_EQ(t.c_oflag, 0u);
        EXPECT_EQ(t.c_lflag, 0u);
        // VMIN 1 with VTIME 0 makes a read wait for at least one byte, with no inter-byte timer.
        EXPECT_EQ(t.c_cc[VMIN], 1);
        EXPECT_EQ(t.c_cc[VTIME], 0);
        // With no interrupt character set, VINTR stays 0 and no local flag is on.
        EXPECT_EQ(t.c_cc[VINTR], 0);
    }
    serial_settings s = settings_of("/dev/x");
    s.interrupt_char = 3;
    const termios t = serial_attributes(s, saved);
    EXPECT_EQ(t.c_cc[VINTR], 3);
    // ISIG turns out to be the only local flag: signals from the interrupt character work while
    // echo and canonical input stay off.
    EXPECT_EQ(t.c_lflag, static_cast<tcflag_t>(ISIG));
}

// A pty with cooked attributes set on its held slave.
struct held_pty : pseudo_terminal {
    held_pty() { set_cooked(); }
    // Returns what read_into collects from the pty as one string, so a test can compare it byte
    // for byte.
    std::string read_all() const {
        std::string got;
        read_into(&got);
        return got;
    }
};

// serial_open must switch the held slave to raw at 19200 and mark it as a terminal. serial_close
// must deliver everything written and then restore the attributes the slave had before.
TEST(SerialPty, RawWhileOpenAndGivenBackAtClose) {
    held_pty p;
    const termios before = p.attributes();
    serial_settings s = settings_of(p.slave, 19200);
    serial_stream line;
    ASSERT_EQ(serial_open(&line, &s), STATUS_OK);
    // tty is 1 for a terminal; the named-pipe test expects 0.
    EXPECT_EQ(line.tty, 1);
    const termios during = p.attributes();
    EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B19200));
    EXPECT_EQ(during.c_oflag, 0u);
    EXPECT_EQ(during.c_lflag, 0u);
    // Lower-case bytes must leave as they are: OLCUC of the old attributes
    // must not apply to what is still buffered at close.
    std::string record = "\xFD\xFE" "abcxyz";
    // The record is 2 + 6 + 100 = 108 bytes written through stdio without a flush. Some of it may
    // still be buffered when serial_close runs.
    for (int i = 0; i < 100; ++i) record += 'q';
    ASSERT_EQ(std::fwrite(record.data(), 1, record.size(), line.writer), record.size());
    ASSERT_EQ(serial_close(&line), STATUS_OK);
    // An exact match shows nothing was upper-cased or post-processed on the way out, even though
    // the cooked attributes come back at close.
    EXPECT_EQ(p.read_all(), record);
    // The restored flags and speed must equal the ones read before the open.
    const termios after = p.attributes();
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(line.open, 0);
}

// With baud 0 the slave keeps the output speed it already had, which this test expects to be 2400
// for a held_pty.
TEST(SerialPty, BaudZeroKeepsTheSpeed) {
    held_pty p;
    serial_settings s = settings_of(p.slave, 0);
    serial_stream line;
    ASSERT_EQ(serial_open(&line, &s), STATUS_OK);
    const termios during = p.attributes();
    EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B2400));
    EXPECT_EQ(serial_close(&line), STATUS_OK);
}

// Another process holds a lockf lock on the slave. With s.lock set, serial_open must fail with
// ST_LINE_LOCKED and leave the stream closed. Once that process is gone, the same open must
// succeed.
TEST(SerialPty, LockHeldElsewhere) {
    held_pty p;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        // F_TLOCK takes the lock without waiting. Length 0 covers the whole file.
        const int fd = open(p.slave.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0 || lockf(fd, F_TLOCK, 0) != 0) _exit(2);
        (void)!write(ready[1], "k", 1);
        pause();
        _exit(0);
    }
    char c = 0;
    // Blocks until the child has its lock, so serial_open below never races ahead of it.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    serial_settings s = settings_of(p.slave);
    s.lock = 1;
    serial_stream line;
    EXPECT_EQ(status_base(serial_open(&line, &s)), ST_LINE_LOCKED);
    EXPECT_EQ(line.open, 0);
    kill(child, SIGKILL);
    // Reaping the child guarantees it has exited, and its lock went with it, before the second
    // open.
    waitpid(child, nullptr, 0);
    ASSERT_EQ(serial_open(&line, &s), STATUS_OK);
    EXPECT_EQ(serial_close(&line), STATUS_OK);
    close(ready[0]);
    close(ready[1]);
}

// "/dev/tty" is the calling process's own terminal: a lock on it would shut
// out the rest of the session, so it is opened without one.  The child makes
// the pty its controlling terminal; another process of its session holds a
// lock through "/dev/tty".
TEST(SerialPty, DevTtyOpensWithoutTheLock) {
    held_pty p;
    // The lambda runs in a separate process. Its return value becomes r.status, and what it passes
    // to child_say becomes r.output.
    const child_result r = run_in_child([&](int out) {
        // Only a process without a controlling terminal can take one. setsid gives the child a new
        // session for that.
        if (setsid() < 0) return 2;
        const int fd = open(p.slave.c_str(), O_RDWR);
        // TIOCSCTTY makes the pty slave this session's controlling terminal, so "/dev/tty" in this
        // session and its children names the pty.
        if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) return 3;
        int ready[2];
        if (pipe(ready) != 0) return 4;
        // The holder inherits the session, so its "/dev/tty" is the same pty it then locks.
        const pid_t holder = fork();
        if (holder == 0) {
            const int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
            if (tty < 0 || lockf(tty, F_TLOCK, 0) != 0) _exit(2);
            (void)!write(ready[1], "k", 1);
            pause();
            _exit(0);
        }
        char c = 0;
        if (read(ready[0], &c, 1) != 1) return 5;
        // Despite the lock held through "/dev/tty", this open is expected to succeed and still
        // make the line raw.
        serial_settings s = settings_of("/dev/tty", 19200);
        s.lock = 1;
        serial_stream line;
        const status_code st = serial_open(&line, &s);
        termios during{};
        tcgetattr(fd, &during);
        // Read through fd, the direct handle on the same pty, to see what serial_open applied.
        const bool raw = cfgetospeed(&during) == B19200 && during.c_lflag == 0;
        // The expected report shows status 1, lock cleared to 0 in the stream's own copy of the
        // settings, and raw attributes.
        child_say(out, "open " + std::to_string(st) + " lock " + std::to_string(line.settings.lock) +
                           (raw ? " raw\n" : " not raw\n"));
        const status_code closed = serial_close(&line);
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        return closed == STATUS_OK ? 0 : 6;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "open 1 lock 0 raw\n");
}

// Covers four cases. A regular file is refused as not a terminal. A device name that is empty or
// starts with a blank or tab opens nothing but still succeeds. A missing path or a bare "-x" fails
// with the ENOENT status.
TEST(SerialOpen, DevicesThatAreNotLines) {
    char dir_template[] = "/tmp/serial_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const fs::path dir = dir_template;
    const fs::path plain = dir / "plain";
    { FILE* f = std::fopen(plain.c_str(), "w"); std::fclose(f); }
    serial_stream line;
    serial_settings s = settings_of(plain.string());
    EXPECT_EQ(status_base(serial_open(&line, &s)), ST_NOT_A_TERMINAL);
    EXPECT_EQ(line.open, 0);
    // For these names no descriptor is opened. Closing such a stream must also return STATUS_OK.
    for (const char* device : {"", " /dev/tty", "\t/dev/x"}) {
        s = settings_of(device);
        EXPECT_EQ(serial_open(&line, &s), STATUS_OK) << device;
        EXPECT_EQ(line.open, 0);
        EXPECT_EQ(line.writer, nullptr);
        EXPECT_EQ(line.reader, nullptr);
        EXPECT_EQ(serial_close(&line), STATUS_OK);
    }
    s = settings_of((dir / "missing").string());
    // status_base is compared on both sides, so only the base code has to match.
    EXPECT_EQ(status_base(serial_open(&line, &s)), status_base(status_from_errno(ENOENT)));
    // "-x" alone is a terminal name.
    s = settings_of("-x");
    EXPECT_EQ(status_base(serial_open(&line, &s)), status_base(status_from_errno(ENOENT)));
    fs::remove_all(dir);
}

// line-x and line-y form one pair: what one stream writes, the other reads. Each direction is
// checked, then write-only mode, then a pair whose other half is not a FIFO.
TEST(SerialPipes, PairsOfNamedPipes) {
    char dir_template[] = "/tmp/serial_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const fs::path dir = dir_template;
    const std::string x = (dir / "line-x").string();
    const std::string y = (dir / "line-y").string();
    ASSERT_EQ(mkfifo(x.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(y.c_str(), 0600), 0);

    serial_stream a, b;
    serial_settings sa = settings_of(x);
    serial_settings sb = settings_of(y);
    ASSERT_EQ(serial_open(&a, &sa), STATUS_OK);
    ASSERT_EQ(serial_open(&b, &sb), STATUS_OK);
    EXPECT_EQ(a.tty, 0);
    std::fputs("to y\n", a.writer);
    // The flush pushes the stdio buffer into the FIFO. Without it the partner's fgets would wait
    // for data still held in this process.
    std::fflush(a.writer);
    std::fputs("to x\n", b.writer);
    std::fflush(b.writer);
    char text[16] = {};
    ASSERT_NE(std::fgets(text, sizeof text, b.reader), nullptr);
    EXPECT_STREQ(text, "to y\n");
    ASSERT_NE(std::fgets(text, sizeof text, a.reader), nullptr);
    EXPECT_STREQ(text, "to x\n");
    EXPECT_EQ(serial_close(&a), STATUS_OK);
    EXPECT_EQ(serial_close(&b), STATUS_OK);

    sa.write_only = 1;
    ASSERT_EQ(serial_open(&a, &sa), STATUS_OK);
    // write_only opens only the writing side; reader stays null.
    EXPECT_NE(a.writer, nullptr);
    EXPECT_EQ(a.reader, nullptr);
    EXPECT_EQ(serial_close(&a), STATUS_OK);

    const std::string other = (dir / "other-x").string();
    { FILE* f = std::fopen((dir / "other-y").c_str(), "w"); std::fclose(f); }
    ASSERT_EQ(mkfifo(other.c_str(), 0600), 0);
    serial_settings so = settings_of(other);
    EXPECT_EQ(status_base(serial_open(&a, &so)), ST_NOT_A_FIFO);
    EXPECT_EQ(a.open, 0);
    fs::remove_all(dir);
}

// fd_readable and fd_writable take a descriptor and a timeout, and report whether it became ready
// within that time.
TEST(SerialReadiness, PipeReadyAndNotReady) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_FALSE(fd_readable(fds[0], 20));
    EXPECT_TRUE(fd_writable(fds[1], 20));
    ASSERT_EQ(write(fds[1], "z", 1), 1);
    EXPECT_TRUE(fd_readable(fds[0], 20));
    // Non-blocking writes let the loop stop when the pipe is full. Write returns -1 instead of
    // blocking forever.
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    char block[4096] = {};
    while (write(fds[1], block, sizeof block) > 0) {
    }
    // With the pipe buffer full and no reader draining it, the write end must not report ready
    // within the timeout.
    EXPECT_FALSE(fd_writable(fds[1], 20));
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
