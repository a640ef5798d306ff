// A failed C++ allocation ends the program like any other failure: the
// ENOMEM status reported with its context, the exit clean-ups run, exit 1.
#include "base/memory_guard.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "base/exit_cleanup.h"
#include "base/status.h"

namespace {

void say_cleaned_up() { std::fputs("clean-up ran\n", stderr); }

// The text of ENOMEM (message 111, facility 107) without a catalogue, then
// the clean-up's line.
constexpr const char* EXHAUSTED = "^Message #111, Facility #107\\. <operator new\\(\\)>\nclean-up ran\n$";

int32_t to_callback(status_code code, int32_t, const status_arg*) {
    std::fprintf(stderr, "callback %#x\n", static_cast<unsigned>(status_base(code)));
    return 1;
}

TEST(MemoryGuard, IsTheNewHandlerFromTheStart) {
    EXPECT_EQ(std::get_new_handler(), &memory_exhausted);
}

TEST(MemoryGuard, ReportsAndExitsThroughTheCleanUps) {
    EXPECT_EXIT(
        {
            register_exit_cleanup(say_cleaned_up);
            memory_exhausted();
        },
        ::testing::ExitedWithCode(1), EXHAUSTED);
    // With a registered callback the report goes there, as every other one.
    EXPECT_EXIT(
        {
            set_message_callback(to_callback);
            memory_exhausted();
        },
        ::testing::ExitedWithCode(1), "^callback 0x6b006f\n$");
}

// Out of memory inside exit() (an exit handler), and again inside the
// clean-ups: the program still ends at once with status 1, one report, and
// exit() never starts inside exit().
void exhausted_at_exit() { memory_exhausted(); }
int exhausted_cleanups = 0;
void exhausted_in_cleanup() {
    if (++exhausted_cleanups == 1) memory_exhausted();
}

TEST(MemoryGuard, ExhaustionWhileEndingEndsAtOnce) {
    EXPECT_EXIT(
        {
            register_exit_cleanup(say_cleaned_up);
            std::atexit(exhausted_at_exit);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), EXHAUSTED);
    EXPECT_EXIT(
        {
            register_exit_cleanup(say_cleaned_up);
            register_exit_cleanup(exhausted_in_cleanup);
            memory_exhausted();
        },
        ::testing::ExitedWithCode(1), EXHAUSTED);
}

// Where the kernel grants any mapping (vm.overcommit_memory=1) a 64 TiB
// reservation can succeed: a limit on the address space, far above what the
// test uses, makes it fail on every host.
[[maybe_unused]] bool limit_address_space() {
    const rlim_t one_tib = rlim_t{1} << 40;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) return false;
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > one_tib) limit.rlim_cur = one_tib;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

TEST(MemoryGuard, AFailedContainerGrowthEndsTheSameWay) {
#ifdef NIMB_SANITIZED_BUILD
    GTEST_SKIP() << "the sanitizer's allocator refuses such a size with a report of its own";
#else
    EXPECT_EXIT(
        {
            register_exit_cleanup(say_cleaned_up);
            if (!limit_address_space()) std::_Exit(3);
            std::vector<char> huge;
            huge.reserve(std::size_t{1} << 46);  // 64 TiB
            std::fputs("not reached\n", stderr);
        },
        ::testing::ExitedWithCode(1), EXHAUSTED);
#endif
}

}  // namespace
