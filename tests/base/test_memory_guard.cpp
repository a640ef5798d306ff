// A failed C++ allocation ends the program like any other failure: the
// ENOMEM status reported with its context, the atexit clean-ups run, exit 1.
#include "base/memory_guard.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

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
            std::atexit(say_cleaned_up);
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

// Where the kernel grants any mapping (vm.overcommit_memory=1) a 64 TiB
// reservation can succeed: a limit on the address space, far above what the
// test uses, makes it fail on every host.
bool limit_address_space() {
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
            std::atexit(say_cleaned_up);
            if (!limit_address_space()) std::_Exit(3);
            std::vector<char> huge;
            huge.reserve(std::size_t{1} << 46);  // 64 TiB
            std::fputs("not reached\n", stderr);
        },
        ::testing::ExitedWithCode(1), EXHAUSTED);
#endif
}

}  // namespace
