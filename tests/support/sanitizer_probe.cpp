// A test-only program that makes a deliberate memory error or undefined
// behaviour, behind a switch, after the same signal start-up as the suite's
// programs: it shows that the sanitizer build reports such errors with an
// exit status of their own.
//
//   sanitizer_probe -heap     writes one int past a heap block
//   sanitizer_probe -signed   overflows a signed int
//   sanitizer_probe           exits 0
#include <cstdlib>
#include <cstring>

#include "base/frontend.h"
#include "base/signals.h"

int main(int argc, char** argv) {
    init_signals(log_status_callback, "sanitizer_probe");
    // Values the compiler cannot see through.
    volatile int count = argc + 3;
    if (argc > 1 && std::strcmp(argv[1], "-heap") == 0) {
        int* block = static_cast<int*>(std::malloc(sizeof(int) * static_cast<std::size_t>(count)));
        block[count] = 1;
        const int kept = block[0];
        std::free(block);
        return kept;
    }
    if (argc > 1 && std::strcmp(argv[1], "-signed") == 0) {
        volatile int big = 0x7FFFFFF0;
        const int sum = big + count * 8;
        return sum == 0 ? 2 : 3;
    }
    return 0;
}
