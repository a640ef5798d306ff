// SetTimeYmds through the clock-setting seam: the machine's clock is never set.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/process.h"
#include "base/status_codes.h"
#include "base/ymds.h"
#include "support/forked_child.h"

namespace {

const char* const CET_ZONE = "CET-1CEST,M3.5.0,M10.5.0/3";
// Daylight time starts at local midnight on the last Sunday of March.
const char* const MIDNIGHT_ZONE = "XST-1XDT,M3.5.0/0,M10.5.0/0";

void use_zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
}

ymds_time stamp(int year, int mon, int day, int h, int m, int s, int ms = 0) {
    ymds_time t{};
    t.isec = static_cast<uint32_t>(h * 3600 + m * 60 + s);
    t.imills = static_cast<uint16_t>(ms);
    t.iyear = static_cast<uint16_t>(year);
    t.imon = static_cast<uint16_t>(mon);
    t.iday = static_cast<uint16_t>(day);
    return t;
}

time_t utc_epoch(int year, int mon, int day, int h, int m, int s) {
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    return timegm(&tm);
}

// The seam: records what would have been set; refuses unless the effective
// user is root when g_refuse_unless_root is on.
struct timeval g_set;
int g_calls = 0;
bool g_refuse_unless_root = false;
int recording_setter(const struct timeval* time) {
    ++g_calls;
    if (g_refuse_unless_root && geteuid() != 0) {
        errno = EPERM;
        return -1;
    }
    g_set = *time;
    return 0;
}

struct SetTime : ::testing::Test {
    void SetUp() override {
        g_calls = 0;
        g_refuse_unless_root = false;
        g_set = {};
        set_clock_setter(recording_setter);
    }
    void TearDown() override {
        set_clock_setter(nullptr);
        use_zone("UTC");
    }
};

TEST_F(SetTime, UtcStampGivesItsEpochInEveryZone) {
    struct {
        const char* zone;
        ymds_time time;
        time_t expected;
    } const cases[] = {
        {"UTC0", stamp(2024, 7, 15, 12, 34, 56, 789), utc_epoch(2024, 7, 15, 12, 34, 56)},
        {CET_ZONE, stamp(2024, 7, 15, 12, 34, 56, 789), utc_epoch(2024, 7, 15, 12, 34, 56)},
        {CET_ZONE, stamp(2024, 1, 31, 23, 59, 59, 789), utc_epoch(2024, 1, 31, 23, 59, 59)},
        // The move to local standard time crosses midnight into the day that
        // daylight time begins: an unflagged stamp would come out at 01:30
        // instead of 00:30 and the clock an hour late.
        {MIDNIGHT_ZONE, stamp(2024, 3, 30, 23, 30, 0, 789), utc_epoch(2024, 3, 30, 23, 30, 0)},
    };
    for (const auto& c : cases) {
        use_zone(c.zone);
        g_calls = 0;
        EXPECT_EQ(SetTimeYmds(&c.time, 1), STATUS_OK) << c.zone;
        EXPECT_EQ(g_calls, 1);
        EXPECT_EQ(g_set.tv_sec, c.expected) << c.zone << " " << c.time.iday << " " << c.time.isec;
        EXPECT_EQ(g_set.tv_usec, 789000);
    }
}

TEST_F(SetTime, LocalStampIsTakenAsStandardTime) {
    use_zone(CET_ZONE);
    const ymds_time july = stamp(2024, 7, 15, 12, 0, 0);
    EXPECT_EQ(SetTimeYmds(&july, 0), STATUS_OK);
    // 12:00 CET is 11:00 UTC; as daylight time it would be 10:00.
    EXPECT_EQ(g_set.tv_sec, utc_epoch(2024, 7, 15, 11, 0, 0));
}

// A process whose real user is nobody, with root still in its saved uid (a
// setuid program), gets the refusal and stays nobody.
TEST_F(SetTime, RefusedCallDoesNotRegainRootForOthers) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a setuid-like child";
    g_refuse_unless_root = true;
    child_result r = run_in_child([](int out) {
        if (setresgid(NOBODY_GID, NOBODY_GID, NOBODY_GID) != 0) return 3;
        if (setresuid(NOBODY_UID, NOBODY_UID, 0) != 0) return 3;
        const ymds_time t = stamp(2024, 7, 15, 12, 0, 0);
        const status_code time_status = SetTimeYmds(&t, 1);
        const int calls = g_calls;
        const status_code nice_status = rdx_setpriority(-5);
        char text[MESSAGE_TEXT_SIZE];
        std::string said = std::to_string(status_base(time_status)) + " " + std::to_string(calls) + " " +
                           std::to_string(geteuid()) + "\n" + message_text(time_status, 0, nullptr, text) + "\n";
        said += std::to_string(status_base(nice_status)) + " " + std::to_string(geteuid()) + "\n" +
                message_text(nice_status, 0, nullptr, text) + "\n";
        child_say(out, said);
        return 0;
    });
    EXPECT_EQ(r.status, 0);
    const std::string eperm = std::to_string(status_from_errno(EPERM));
    const std::string eacces = std::to_string(status_from_errno(EACCES));
    EXPECT_EQ(r.output, eperm + " 1 65534\nMessage #100, Facility #107. <SetTimeYmds()>\n" + eacces +
                            " 65534\nMessage #112, Facility #107. <rdx_setpriority(-5)>\n");
}

// The real user root regains root for the call, then goes to the operator
// account, or back where it was when there is no such account.
TEST_F(SetTime, RefusedCallIsRetriedForRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a setuid-like child";
    g_refuse_unless_root = true;
    const struct passwd* account = getpwnam("operator");
    const std::string expected = account == nullptr
                                     ? std::to_string(ST_NO_SUCH_USER) + " 2 65534"
                                     : "1 2 " + std::to_string(account->pw_uid);
    child_result r = run_in_child([](int out) {
        if (setresuid(0, NOBODY_UID, 0) != 0) return 3;
        const ymds_time t = stamp(2024, 7, 15, 12, 0, 0);
        const status_code status = SetTimeYmds(&t, 1);
        child_say(out, std::to_string(status) + " " + std::to_string(g_calls) + " " + std::to_string(geteuid()));
        return 0;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, expected);
}

}  // namespace
