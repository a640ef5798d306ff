// Named status codes raised by the library and the programs.
#pragma once

#include "base/status.h"

inline constexpr status_code ST_LOCK_RANGE = 0x6B0001;          // lock number not below the set's lock count
inline constexpr status_code ST_FLAG_RANGE = 0x6B0002;          // event flag number not below the set's flag count
inline constexpr status_code ST_USER_SWITCH_FAILED = 0x6B0004;  // cannot switch to an account
inline constexpr status_code ST_ROOT_SWITCH_FAILED = 0x6B0005;  // cannot switch to root
inline constexpr status_code ST_NO_SUCH_USER = 0x6B0006;        // account not in the password database
inline constexpr status_code ST_SCAN_NOT_OPEN = 0x6B0008;       // directory scan ended while none is open
inline constexpr status_code ST_SEM_SET_NUMBER = 0x6B0009;      // semaphore set number above 8
inline constexpr status_code ST_SEM_SET_CREATE = 0x6B000A;      // one word: key name of a set not created
inline constexpr status_code ST_SEM_SET_MISMATCH = 0x6B000B;    // one word: key name; slot in use otherwise
inline constexpr status_code ST_SEM_SET_UNUSED = 0x6B000C;      // semaphore set slot not in use
inline constexpr status_code ST_LINE_LOCKED = 0x6B000D;         // one word: a terminal locked by another process
inline constexpr status_code ST_GENERAL_FAILURE = 0x6B000F;     // caller has logged its own message
inline constexpr status_code ST_LOCK_HELD = 0x6B0018;           // lock already held by this process
inline constexpr status_code ST_HDF5_FAILED = 0x6B0019;         // one word: text naming the HDF5 step
inline constexpr status_code ST_CONNECTION_REFUSED = 0x6B001B;  // one word: the accept check's refusal reason
inline constexpr status_code ST_PORT_BUSY = 0x6B0020;           // one word: minutes the listening port has been busy
inline constexpr status_code ST_ENV_NOT_SET = 0x6B0023;         // one word: the variable's name
inline constexpr status_code ST_KEY_FILE = 0x6B0024;            // one word: path of a key file without a key
inline constexpr status_code ST_SCAN_ALREADY_OPEN = 0x6B0025;   // directory scan started while one is open
inline constexpr status_code ST_LOCK_ORDER = 0x6B0028;          // lock below the highest lock held
inline constexpr status_code ST_LOCK_NOT_HELD = 0x6B0029;       // unlock of a lock this process does not hold
inline constexpr status_code ST_FREE_UNKNOWN = 0x6B002B;        // rdx_free of a block not in the table
inline constexpr status_code ST_ALLOC_TABLE_FULL = 0x6B002C;    // all tracked-allocation slots in use
inline constexpr status_code ST_LISTENER_STEP = 0x6B002E;       // one word: number of the listener step that failed
inline constexpr status_code ST_RAY_NO_END = 0x6B0030;          // coded ray without its end word
inline constexpr status_code ST_RAY_TOO_LONG = 0x6B0031;        // coded ray expands beyond its room
inline constexpr status_code ST_SIGNAL = 0x6B0032;              // one word: the signal's name
inline constexpr status_code ST_FLAG_WAITERS = 0x6B0035;        // one word: processes already waiting on the flag
inline constexpr status_code ST_NOT_A_FIFO = 0x6B0038;         // one word: a pipe-pair side that is not a named pipe
inline constexpr status_code ST_NOT_A_TERMINAL = 0x6B0039;     // one word: a serial device that is not a terminal
inline constexpr status_code ST_DAEMON_NULL_DEV = 0x6B0040;     // daemon could not open /dev/null
inline constexpr status_code ST_ENAMETOOLONG = 0x6B00A2;        // errno ENAMETOOLONG
inline constexpr status_code ST_ERRNO_UNMAPPED = 0x6B00A9;      // errno outside the map
