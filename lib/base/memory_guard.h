// What a program does when memory runs out in the middle of a C++
// allocation (a std::vector, a std::string, a new expression).
//
// Every program of the suite carries this module (nimb_program links it in
// whole), and loading it installs the handler: a failed operator new never
// throws std::bad_alloc, which the programs do not catch and which would end
// them with an abort and no word on what ran out.  Instead the failure is
// reported as the ENOMEM status with "operator new()" as its context, through
// the program's own reporting path (its message callback and log, or standard
// error), and the program ends with status 1 through the clean-ups it
// registered (exit_cleanup.h), as on every other failure: private temporary
// directory removed, temporary output removed, serial line given back.  It
// ends with _exit, not exit(): memory may run out inside exit() itself.
//
// Allocations through malloc and rdx_malloc are not touched: where a routine
// returns a status for a failed allocation, that path stays.
#pragma once

#include <cstddef>

// Memory set aside when the module loads and given back before the report,
// so that the report (the catalogue open, the log line) has room to run.
// Large enough that the C library serves it as a mapping of its own, which
// returns address space and not only heap room when it is freed.
inline constexpr std::size_t MEMORY_GUARD_RESERVE = std::size_t{256} << 10;

// The new-handler itself: frees the reserve, reports the ENOMEM status, runs
// the registered clean-ups and ends the program with _exit(1).  Should the
// report or a clean-up run out of memory again, the clean-ups run once more
// without a report, and a third exhaustion ends the program at once.
[[noreturn]] void memory_exhausted();
