/* Preloaded into the real program by the end-to-end tests to pin its clock.
 * SB_FAKE_CLOCK="HH:MM:SS.hh" makes every reading of the wall clock that time of
 * day (in UTC; the tests run the program with TZ=UTC0). "HH:MM:SS.hh+N" starts
 * there and moves the clock on by N microseconds at every reading, and a sleep
 * returns at once with the clock moved on by its length, so that pauses take no
 * real time. A pinned clock stands still through sleeps too. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

static int parsed;
static long long fake_us = -1; /* microseconds since the epoch */
static long long step_us;

static void parse(void)
{
    if (parsed)
        return;
    parsed = 1;
    const char *s = getenv("SB_FAKE_CLOCK");
    unsigned h, m, sec, hs;
    long long step = 0;
    if (!s || sscanf(s, "%u:%u:%u.%u+%lld", &h, &m, &sec, &hs, &step) < 4)
        return;
    /* 2026-01-01 00:00:00 UTC */
    long long day = 1767225600LL;
    fake_us = (day + h * 3600LL + m * 60LL + sec) * 1000000LL + hs * 10000LL;
    step_us = step;
}

static long long take(void)
{
    long long t = fake_us;
    fake_us += step_us;
    return t;
}

int clock_gettime(clockid_t id, struct timespec *ts)
{
    parse();
    if (fake_us >= 0 && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE)) {
        long long t = take();
        ts->tv_sec = (time_t)(t / 1000000LL);
        ts->tv_nsec = (long)(t % 1000000LL) * 1000L;
        return 0;
    }
    int (*real)(clockid_t, struct timespec *) =
        (int (*)(clockid_t, struct timespec *))dlsym(RTLD_NEXT, "clock_gettime");
    return real(id, ts);
}

static int fake_sleep(const struct timespec *d)
{
    if (step_us > 0)
        fake_us += (long long)d->tv_sec * 1000000LL + d->tv_nsec / 1000;
    return 0;
}

int clock_nanosleep(clockid_t id, int flags, const struct timespec *d, struct timespec *rem)
{
    parse();
    if (fake_us >= 0 && flags == 0)
        return fake_sleep(d);
    int (*real)(clockid_t, int, const struct timespec *, struct timespec *) =
        (int (*)(clockid_t, int, const struct timespec *, struct timespec *))dlsym(RTLD_NEXT,
                                                                                   "clock_nanosleep");
    return real(id, flags, d, rem);
}

int nanosleep(const struct timespec *d, struct timespec *rem)
{
    parse();
    if (fake_us >= 0)
        return fake_sleep(d);
    int (*real)(const struct timespec *, struct timespec *) =
        (int (*)(const struct timespec *, struct timespec *))dlsym(RTLD_NEXT, "nanosleep");
    return real(d, rem);
}

int gettimeofday(struct timeval *tv, void *tz)
{
    parse();
    if (fake_us >= 0) {
        long long t = take();
        tv->tv_sec = (time_t)(t / 1000000LL);
        tv->tv_usec = (suseconds_t)(t % 1000000LL);
        return 0;
    }
    int (*real)(struct timeval *, void *) =
        (int (*)(struct timeval *, void *))dlsym(RTLD_NEXT, "gettimeofday");
    return real(tv, tz);
}

time_t time(time_t *out)
{
    parse();
    if (fake_us >= 0) {
        time_t t = (time_t)(take() / 1000000LL);
        if (out)
            *out = t;
        return t;
    }
    time_t (*real)(time_t *) = (time_t(*)(time_t *))dlsym(RTLD_NEXT, "time");
    return real(out);
}
