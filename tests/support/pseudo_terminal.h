// A pseudo-terminal for tests of serial lines: the master read by the test,
// the slave path given to the code under test as its device.  The slave is
// held open by one descriptor, so the attributes set on it stay between the
// opens of the code under test.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>

struct pseudo_terminal {
    int master = -1;
    int keep = -1;  // the slave, held open
    std::string slave;

    pseudo_terminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        slave = ptsname(master);
        keep = open(slave.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_GE(keep, 0);
    }
    ~pseudo_terminal() {
        close(keep);
        close(master);
    }
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;

    // Cooked attributes a run must not keep: output translation with
    // upper-casing, echo and canonical input, at 2400 baud.
    void set_cooked() const {
        termios t{};
        EXPECT_EQ(tcgetattr(keep, &t), 0);
        t.c_oflag = OPOST | OLCUC;
        t.c_lflag = ECHO | ICANON;
        cfsetispeed(&t, B2400);
        cfsetospeed(&t, B2400);
        EXPECT_EQ(tcsetattr(keep, TCSANOW, &t), 0);
    }

    termios attributes() const {
        termios t{};
        EXPECT_EQ(tcgetattr(keep, &t), 0);
        return t;
    }

    // Waits up to timeout_ms for data from the slave side.
    bool readable(int timeout_ms) const {
        pollfd p{master, POLLIN, 0};
        return poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN) != 0;
    }

    // Appends what arrives until nothing more comes within timeout_ms.
    void read_into(std::string* got, int timeout_ms = 200) const {
        char buffer[4096];
        while (readable(timeout_ms)) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            got->append(buffer, static_cast<std::size_t>(n));
        }
    }
};

// The attributes a serial run must give back unchanged.
inline void expect_same_line(const termios& after, const termios& before) {
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&before));
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}
