#include "base/memory_guard.h"

#include "base/exit_cleanup.h"
#include "base/status.h"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <unistd.h>

namespace {

void* reserve = nullptr;
int calls = 0;

// Runs when the program is loaded, before main: from the first std::string
// of the start-up on, no allocation can end the program unreported.
[[maybe_unused]] const bool installed = [] {
    reserve = std::malloc(MEMORY_GUARD_RESERVE);
    std::set_new_handler(memory_exhausted);
    return true;
}();

}  // namespace

void memory_exhausted() {
    ++calls;
    std::free(reserve);
    reserve = nullptr;
    // The program ends through its registered clean-ups and _exit, never
    // exit(): memory may run out inside exit() itself (an exit handler, a
    // destructor), and exit() must not start again there.
    if (calls == 1) {
        note_reported_exit();
        report_status(status_from_errno_text(ENOMEM, 1, "operator new()"));
        exit_after_cleanups(1);
    }
    if (calls == 2) exit_after_cleanups(1);  // the report or a clean-up ran out again
    _exit(1);
}
