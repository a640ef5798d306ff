// A serial line as a pair of C streams: a terminal device in raw mode at a
// chosen speed and parity, or, without hardware, a pair of named pipes
// whose names differ in their last letter ("...-x" written, "...-y" read).
#pragma once

#include <cstdint>
#include <cstdio>
#include <termios.h>

#include "base/status.h"

inline constexpr std::size_t SERIAL_DEVICE_SIZE = 160;

struct serial_settings {
    char device[SERIAL_DEVICE_SIZE];  // terminated
    int32_t baud;                     // 0: leave the speed as it is
    uint8_t parity;                   // 0 none, 1 odd, 2 even
    uint8_t interrupt_char;           // 0: none
    uint8_t lock;                     // take an exclusive lockf lock on the device
    uint8_t keep_settings;            // leave the terminal attributes alone
    uint8_t read_only;                // open only the reader
    uint8_t write_only;               // open only the writer
};

struct serial_stream {
    uint8_t open;
    uint8_t tty;  // a terminal device, not a pipe pair
    serial_settings settings;
    FILE* writer;
    FILE* reader;
    int32_t fd;  // the terminal's descriptor
    termios saved;
};

// The raw attributes of a run: built from zeros, the speed of the settings
// (the saved speeds when baud is 0), 8 data bits, receiver on, modem lines
// ignored, the parity, parity errors ignored, VMIN 1, VTIME 0, and the
// interrupt character with signals when one is given.
termios serial_attributes(const serial_settings& settings, const termios& saved);

// The speed constant for a baud rate: the largest standard speed from 600
// to 115200 not above it, 300 below 600.
speed_t serial_speed(int32_t baud);

// Clears the stream, copies the settings and opens the line.  A device
// that does not start with a graphic character opens nothing and gives 1
// (the stream stays closed).  1, or the status of the failure with the
// device or pipe path attached.
status_code serial_open(serial_stream* stream, const serial_settings* settings);

// Gives the line back: flushes the writer, waits for the output to leave,
// writes back the saved attributes, releases the lock, closes the reader
// and the writer, clears the record.  Every step is attempted; the result
// is 1 or the errno status of the last step that failed.  A stream that is
// not open gives 1.
status_code serial_close(serial_stream* stream);

// Waits until everything written to an open terminal line has left.
void serial_drain(serial_stream* stream);
// Reads and drops what input is ready on an open line, without waiting.
void serial_flush_input(serial_stream* stream);

// poll of one descriptor for events within timeout_ms; true when it
// reported one of them.  EINTR counts as not ready; another failure is
// reported with "lReadAvailFD()" and counts as not ready.
bool lReadAvailFD(int fd, int timeout_ms, short events);
bool fd_readable(int fd, int timeout_ms);
bool fd_writable(int fd, int timeout_ms);
