/* Preloaded into the programs that the memory-limit and signal tests run
 * (the latter built into its signal shim): the wall clock reads one fixed
 * instant, so that the generation times a program writes into its output
 * are the same in every run and two outputs can be compared byte for byte.
 * Other clocks are read as usual. */
#define _GNU_SOURCE
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

/* 2024-05-14 10:30:00 UTC */
static const time_t fixed_seconds = 1715682600;

int gettimeofday(struct timeval* restrict now, void* restrict zone) {
    (void)zone;
    now->tv_sec = fixed_seconds;
    now->tv_usec = 0;
    return 0;
}

time_t time(time_t* now) {
    if (now != NULL) *now = fixed_seconds;
    return fixed_seconds;
}

int clock_gettime(clockid_t clock, struct timespec* now) {
    if (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE) {
        now->tv_sec = fixed_seconds;
        now->tv_nsec = 0;
        return 0;
    }
    return (int)syscall(SYS_clock_gettime, clock, now);
}
