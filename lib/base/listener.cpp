// The forking TCP server, plain and driven by SIGIO and an event flag.
#include "base/ipc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/status_codes.h"
#include "base/ymds.h"

namespace {

// Listener steps named in 0x6B002E reports.
constexpr int STEP_FORK = 1001;
constexpr int STEP_LISTEN = 1005;
constexpr int STEP_CLOSE = 1007;

constexpr int BUSY_REPORT_MINUTES = 9;  // reported once busy for more whole minutes

// Consecutive calls that find the port in use: when the first of them was.
struct busy_watch {
    bool busy = false;
    bool reported = false;
    uint32_t since = 0;
};

busy_watch g_listen_watch;
busy_watch g_async_watch;

volatile int32_t g_async_flag = 0;

void note_busy(busy_watch& watch) {
    const uint32_t now = ms_clock(nullptr);
    if (!watch.busy) {
        watch = busy_watch{true, false, now};
        return;
    }
    const int32_t minutes = ms_elapsed(static_cast<int32_t>(now - watch.since)) / 60000;
    if (minutes > BUSY_REPORT_MINUTES && !watch.reported) {
        report_status_args(ST_PORT_BUSY, 1, minutes);
        watch.reported = true;
    }
}

void report_errno(int error, const char* text) { report_status(status_from_errno_text(error, 1, text)); }

void close_reported(int fd, const char* text) {
    if (close(fd) != 0) report_errno(errno, text);
}

// A TCP socket without Nagle's delay, or -1 after reporting "socket()".
int make_socket(status_code* failure) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) {
        *failure = status_from_errno_text(errno, 1, "socket()");
        report_status(*failure);
        return -1;
    }
    const int one = 1;
    if (setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) report_errno(errno, "setsockopt()");
    return s;
}

// 0, or the errno of a failed bind to the port on all local addresses.
int bind_port(int s, int port) {
    struct sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    return bind(s, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
}

// One accepted connection: checked, then handed to a child of its own.
void serve_connection(int listening, int connection, const struct sockaddr_in& peer, accept_check check,
                      listen_child_routine child, listen_parent_routine parent) {
    // Without a check nobody is known to be welcome.
    const int verdict = check != nullptr ? check(&peer) : 0;
    if (check == nullptr || verdict < 0) {
        report_status_args(ST_CONNECTION_REFUSED, 1, -verdict);
        close_reported(connection, "Parent(close2())");
        return;
    }
    std::fflush(nullptr);  // the child must not write the parent's buffers again
    const pid_t pid = fork();
    if (pid < 0) {
        report_errno(errno, "fork()");
        report_status_args(ST_LISTENER_STEP, 1, STEP_FORK);
        close_reported(connection, "Parent(close2())");
        return;
    }
    if (pid == 0) {
        close_reported(listening, "Child(close0())");
        if (child != nullptr) child(connection, &peer, verdict, listening);
        close_reported(connection, "Child(close1())");
        std::fflush(nullptr);
        _exit(0);
    }
    if (parent != nullptr) parent(pid, verdict);
    close_reported(connection, "Parent(close2())");
}

void raise_flag_on_sigio(int) {
    const int saved = errno;
    rdx_setef(g_async_flag);
    errno = saved;
}

}  // namespace

status_code SocketListen(int port, accept_check check, listen_child_routine child, listen_parent_routine parent) {
    status_code result = STATUS_OK;
    const int s = make_socket(&result);
    if (s < 0) return result;

    const int bind_error = bind_port(s, port);
    if (bind_error == EADDRINUSE) {
        note_busy(g_listen_watch);
        result = status_from_errno(bind_error);
    } else if (bind_error != 0) {
        result = status_from_errno_text(bind_error, 1, "SocketListen(bind())");
        report_status(result);
    } else {
        g_listen_watch = busy_watch{};
        if (listen(s, 5) != 0) {
            result = status_from_errno_text(errno, 1, "SocketListen()");
            report_status(result);
        } else {
            for (;;) {
                struct sockaddr_in peer {};
                socklen_t length = sizeof peer;
                const int connection = accept(s, reinterpret_cast<struct sockaddr*>(&peer), &length);
                if (connection < 0) {
                    if (errno != EINTR) report_errno(errno, "SocketListen()");
                    continue;
                }
                serve_connection(s, connection, peer, check, child, parent);
            }
        }
    }
    close_reported(s, "SocketListen(close())");
    return result;
}

int SocketListenAsync(int port, int32_t flag_handle, listen_keep_going keep_going, accept_check check,
                      listen_child_routine child, listen_parent_routine parent) {
    status_code failure = STATUS_OK;
    const int s = make_socket(&failure);
    if (s < 0) return 0;

    const int bind_error = bind_port(s, port);
    if (bind_error != 0) {
        if (bind_error == EADDRINUSE) {
            note_busy(g_async_watch);
        } else {
            report_errno(bind_error, "bind()");
        }
        close(s);
        return bind_error == EADDRINUSE ? 1 : 0;
    }
    g_async_watch = busy_watch{};

    // Signals are armed before the socket listens: a connection that came
    // between listen() and O_ASYNC would raise no SIGIO and wait, unserved,
    // for the next one.
    g_async_flag = flag_handle;
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = raise_flag_on_sigio;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGIO, &action, &previous) != 0) {
        report_errno(errno, "sigaction()");
        close(s);
        return 0;
    }
    if (fcntl(s, F_SETOWN, getpid()) != 0) report_errno(errno, "fcntl(F_SETOWN)");
    const int flags = fcntl(s, F_GETFL);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_ASYNC) != 0) report_errno(errno, "fcntl(F_SETFL)");
    int on = 1;
    if (ioctl(s, FIONBIO, &on) != 0) report_errno(errno, "ioctl(FIONBIO)");
    if (listen(s, 5) != 0) {
        report_errno(errno, "listen()");
        report_status_args(ST_LISTENER_STEP, 1, STEP_LISTEN);
        sigaction(SIGIO, &previous, nullptr);
        close(s);
        return 0;
    }

    bool going = true;
    while (going) {
        if (!status_ok(rdx_waitef(flag_handle))) break;  // a flag we cannot wait on ends the server
        rdx_clref(flag_handle);
        for (;;) {
            if (keep_going != nullptr && keep_going() == 0) {
                going = false;
                break;
            }
            struct sockaddr_in peer {};
            socklen_t length = sizeof peer;
            const int connection = accept(s, reinterpret_cast<struct sockaddr*>(&peer), &length);
            if (connection < 0) {
                if (errno == EINTR) continue;
                // Nothing pending: wait for the next signal.
                if (errno != EAGAIN && errno != EWOULDBLOCK) report_errno(errno, "accept()");
                break;
            }
            serve_connection(s, connection, peer, check, child, parent);
        }
    }
    sigaction(SIGIO, &previous, nullptr);
    if (close(s) != 0) {
        report_errno(errno, "Parent(close3())");
        report_status_args(ST_LISTENER_STEP, 1, STEP_CLOSE);
    }
    return 0;
}
