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
    if (calls == 1 && !exit_in_progress()) {
        note_reported_exit();
        report_status(status_from_errno_text(ENOMEM, 1, "operator new()"));
        std::exit(1);
    }
    // Out of memory again in the report or a clean-up, or while the program
    // is already ending: exit() must not start inside exit().
    exit_after_cleanups(1);
}
