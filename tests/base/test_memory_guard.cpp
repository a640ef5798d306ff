// A failed C++ allocation ends the program like any other failure: the
// ENOMEM status reported with its context, the atexit clean-ups run, exit 1.
#include "base/memory_guard.h"

#include <gtest/gtest.h>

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

TEST(MemoryGuard, AFailedContainerGrowthEndsTheSameWay) {
#ifdef NIMB_SANITIZED_BUILD
    GTEST_SKIP() << "the sanitizer's allocator refuses such a size with a report of its own";
#else
    EXPECT_EXIT(
        {
            std::atexit(say_cleaned_up);
            std::vector<char> huge;
            huge.reserve(std::size_t{1} << 46);  // 64 TiB: no machine maps that
            std::fputs("not reached\n", stderr);
        },
        ::testing::ExitedWithCode(1), EXHAUSTED);
#endif
}

}  // namespace
